// How a parameter string is kept in a settings file: fixed-width values carry leading and
// trailing blanks and may hold control characters, which the file format would lose. So the
// string is escaped (every character below code 32 as "%" and two upper-case hexadecimal
// digits, "%" as "%%") and put in double quotes with inner quotes doubled.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace qx {

std::string EscapeParams(std::string_view params);
// "%%" gives "%", "%" and two hexadecimal digits the character of that code; an invalid or
// cut-off pair gives a blank.
std::string UnescapeParams(std::string_view stored);

// Enclosed in double quotes, inner ones doubled.
std::string QuoteValue(std::string_view text);
// The inverse of QuoteValue for a value as written in the file; a value that is not enclosed
// in quotes is returned as it is.
std::string UnquoteValue(std::string_view written);

// The whole way into and out of the file.
std::string StoredParams(std::string_view params);
std::string ParamsFromStored(std::string_view written);

}  // namespace qx
