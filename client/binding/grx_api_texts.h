// The texts that the binding gives in place of a missing optional function. They are the
// program's own texts, kept together here so that a translation replaces them in one place.
#pragma once

#include <string_view>

namespace qx {

inline constexpr std::string_view kExecTransIPNotSupported =
    "GRXExecTransIP() function is not supported by GRXLINK.DLL library";
inline constexpr std::string_view kGetExtDataNotSupported =
    "GRXGetExtData() function is not supported by GRXLINK.DLL library";
inline constexpr std::string_view kGetServInfoNotSupported =
    "GRXGetServInfo() function is not supported by GRXLINK.DLL library";
inline constexpr std::string_view kSoftConnectNotSupported =
    "GRXSoftConnect() function is not supported by GRXLINK.DLL library";

}  // namespace qx
