// The server's clock as the session sees it: the 16-byte time stamp of the wire, the
// measured server-minus-local difference, and the estimate of the server's time now.
#pragma once

#include <cstdint>
#include <string>

#include "api/connection.h"
#include "platform/clock.h"
#include "platform/locale_format.h"

namespace grx {

platform::DateTime DecodeTimeStamp(const uint8_t* raw16);
void EncodeTimeStamp(const platform::DateTime& value, uint8_t* raw16);

// Local time plus the session's measured difference.
platform::DateTime EstimatedServerTime(const TConnection& session);

// time_diff = server_time (as a date and time) minus local time, in days. Throws
// grx::Exception when server_time is not a valid date and time.
void MeasureTimeDiff(TConnection& session);

// A difference in days shown as a time of day ("-" in front when the server is behind).
std::string TimeDiffText(double days, const platform::LocaleFormats& formats);

}  // namespace grx
