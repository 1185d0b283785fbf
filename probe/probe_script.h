// The probe's one scripted session: connect, structure, open QXSYSTIME, five refreshes,
// close, one ORDER transaction, disconnect; every result printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace grx::probe {

// The library entry points 1 to 9, bound when the program is loaded.
struct ProbeApi {
  int32_t (*open_table)(int32_t, const char*, const char*, int32_t, void**);
  int32_t (*add_table)(int32_t, int32_t, int32_t);
  int32_t (*exec_trans)(int32_t, const char*, const char*, char*);
  int32_t (*structure)(int32_t, void**);
  int32_t (*connect)(const char*, char*);
  int32_t (*refresh)(int32_t, void**);
  int32_t (*close_table)(int32_t, int32_t);
  int32_t (*disconnect)(int32_t);
  const char* (*error_msg)(int32_t);
};

// The fixed ORDER parameter string: 94 characters of fixed-width fields.
extern const char kOrderParams[];

// Runs the script and gives the exit status: the negative result of a failed connect, else 0.
// Library texts are converted for the console; the parameter text is printed as data.
int RunProbe(const ProbeApi& api, const std::string& parameter_text, std::FILE* out);

}  // namespace grx::probe
