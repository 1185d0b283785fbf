// The binding of a program that links the grxlink library: its required entry points are the
// linked functions, its optional ones are looked up in the loaded library by name.
//
// The object is created on first use and lives for the whole run; use it from the
// user-interface thread only (see GRXApi).
#pragma once

#include "binding/grx_api.h"

namespace qx {

GRXApi& LinkedGRXApi();

}  // namespace qx
