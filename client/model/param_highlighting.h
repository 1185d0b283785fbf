// The tokens by which the logon dialog's editor marks the connection parameters as the user
// types: known keys at the start of a line in bold, placeholders in braces in red, the rest
// plain. Positions are byte offsets into the editor's text with every line followed by CR LF;
// the window maps them onto its own character positions.
// Pure; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qx {

enum class TParamTokenKind : uint8_t { kPlain, kKey, kPlaceholder };

struct TParamToken {
  std::size_t start = 0;
  std::size_t length = 0;
  TParamTokenKind kind = TParamTokenKind::kPlain;

  friend bool operator==(const TParamToken&, const TParamToken&) = default;
};

// The whole text as consecutive tokens: a placeholder runs from "{" to the next "}" (to the
// end of the text without one, across lines); a key is a known key word that begins the text
// or a line; everything between is plain. "#SYNCTIME" and a key after other text stay plain.
std::vector<TParamToken> TokenizeParams(std::string_view text);

}  // namespace qx
