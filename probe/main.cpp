// grxprobe: runs one scripted session through libgrxlink and prints every result. Its only
// input is the settings file named after the executable (grxprobe.ini beside it).
#include <clocale>
#include <cstdio>

#include "grxlink.h"
#include "platform/paths.h"
#include "probe_script.h"
#include "probe_settings.h"

int main() {
  std::setlocale(LC_ALL, "");  // the console's charset, for the library's Russian texts
  const grx::probe::ProbeApi api{GRXOpenTable, GRXAddTable,   GRXExecTrans,  GRXStructure, GRXConnect,
                                 GRXRefresh,   GRXCloseTable, GRXDisconnect, GRXErrorMsg};
  const std::string settings = grx::probe::SettingsPathFor(grx::platform::ExecutablePath());
  return grx::probe::RunProbe(api, grx::probe::ReadParameterText(settings), stdout);
}
