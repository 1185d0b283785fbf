/*
 * Builds the program's one binding object: the required entry points are the addresses of the
 * linked library's functions, and the optional ones come from a lookup in the library the process
 * has already loaded.
 */
#include "binding/linked_grx_api.h"

#include "binding/loaded_library.h"
#include "grxlink.h"

namespace qx {

GRXApi& LinkedGRXApi() {
  // Created on the first call only; later calls return the same object.
  static GRXApi api(
      TRequiredEntryPoints{
          .GRXConnect = &::GRXConnect,
          .GRXDisconnect = &::GRXDisconnect,
          .GRXStructure = &::GRXStructure,
          .GRXOpenTable = &::GRXOpenTable,
          .GRXCloseTable = &::GRXCloseTable,
          .GRXAddTable = &::GRXAddTable,
          .GRXRefresh = &::GRXRefresh,
          .GRXExecTrans = &::GRXExecTrans,
          .GRXErrorMsg = &::GRXErrorMsg,
          .GRXFreeBuffer = &::GRXFreeBuffer,
          .GRXGetSnapshot = &::GRXGetSnapshot,
          .GRXSetSnapshot = &::GRXSetSnapshot,
      },
      &FindLoadedGrxlink);
  return api;
}

}  // namespace qx
