// Texts that describe the library build and the machine, for the header of every session
// log. Every function queries the system afresh, never fails and never throws: a fact that
// cannot be had gives an empty text (GetProcessorSpeed: -1). Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace grx::machine {

std::string GetLibraryVersion();      // "%d.%d.%d.%d" or empty
std::string GetProcessorName();       // brand string, or the processor class text
int32_t GetProcessorSpeed();          // whole MHz, or -1
std::string GetProcessorSpeedText();  // "... MHz", "x.xx GHz" or empty
std::string GetWindowsName();         // operating-system product name, or empty
std::string GetWindowsVersion();      // "%d.%d.%d" or "%d.%d.%d:%s"
std::string GetMemorySize();          // "24,000 MB"
std::string GetMemoryLoad();          // "37%"

// A value under the system's current-version key of the registry stand-in, or empty.
// alternate_name may be null.
std::string ReadWindowsValue(const char* value_name, const char* alternate_name = nullptr);

}  // namespace grx::machine
