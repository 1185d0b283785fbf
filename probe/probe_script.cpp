/*
 * Drives one fixed session through the library entry points held in ProbeApi and prints each
 * result to out. Connect must succeed first. After it, the structure call, the table passes and
 * the transaction each run whatever the others returned, and disconnect follows.
 */
#include "probe_script.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/console_text.h"
#include "probe_settings.h"

namespace grx::probe {

const char kOrderParams[] =
    "L01-00000F00BMS PEQBREESR        00000000000000000000000000001/$iqi$249435                    ";

namespace {

// Reads the first four bytes of a returned block as its size in host byte order. memcpy avoids any
// alignment demand on the block, and a null block gives 0.
int32_t BlockSize(const void* block) {
  int32_t n = 0;
  if (block != nullptr) std::memcpy(&n, block, sizeof n);
  return n;
}

void Print(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string ConsoleText(const char* library_text) {
  return platform::Cp1251ToConsole(library_text == nullptr ? "" : library_text);
}

}  // namespace

int RunProbe(const ProbeApi& api, const std::string& parameter_text, std::FILE* out) {
  Print(out, MaskedParameterText(parameter_text));
  Print(out, "Connecting to localhost...\n");
  // Zeroed so that a library which writes no text still leaves an empty string to print.
  char message[256] = {};
  const int32_t session = api.connect(parameter_text.c_str(), message);
  if (session < 0) {
    std::fprintf(out, "Error %d: '%s'\n", session, ConsoleText(message).c_str());
    return session;
  }
  Print(out, "Connected\n");

  void* result = nullptr;
  const int32_t structure = api.structure(session, &result);
  if (structure != 0)
    std::fprintf(out, "GRXStructure(): %d: '%s'\n", structure, ConsoleText(api.error_msg(structure)).c_str());
  else
    std::fprintf(out, "GRXStructure() returned %d bytes\n", BlockSize(result));

  const int32_t table = api.open_table(session, "QXSYSTIME", nullptr, 1, &result);
  if (table < 0) {
    std::fprintf(out, "GRXOpenTable('QXSYSTIME'): %d\n", table);
  } else {
    std::fprintf(out, "QXSYSTIME table opened, %d bytes received\n", BlockSize(result));
    // Five passes, 50 ms apart; only a refresh returning 0 is reported.
    for (int pass = 0; pass < 5; ++pass) {
      platform::SleepMs(50);
      api.add_table(session, table, 0x12345678);
      if (api.refresh(session, &result) == 0)
        std::fprintf(out, "GRXRefresh() returned %d bytes\n", BlockSize(result));
    }
    api.close_table(session, table);
  }

  // Cleared so that a text left by connect is not printed as the transaction's message.
  std::memset(message, 0, sizeof message);
  const int32_t trans = api.exec_trans(session, "ORDER", kOrderParams, message);
  std::fprintf(out, "Error %d: '%s'\n", trans, ConsoleText(message).c_str());
  api.disconnect(session);
  Print(out, "Disconnected");
  std::fflush(out);
  // Failures after connect still give 0; only a failed connect changes the exit status.
  return 0;
}

}  // namespace grx::probe
