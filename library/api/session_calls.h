// The library's calls behind the exports, after the exports have checked every caller
// pointer. Each gives 0 (or a handle) or an error code; none throws. Result pointers are
// written as each call documents. The session has been found by TConnectList::Lookup.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/connection.h"

namespace grx {

// GRXConnect after its argument checks: params is the whole parameter string.
int32_t ConnectSession(std::string_view params, char* message);
// The logoff of GRXDisconnect (its result is ignored by the caller).
void SendLogoff(TConnection& session);

int32_t RequestStructure(TConnection& session, void** result);
int32_t ExecTransaction(TConnection& session, std::string_view name, std::string_view params, char* message,
                        int32_t client_address);
int32_t DownloadFile(TConnection& session, std::string_view dataset, std::string_view file_name, void** result);

int32_t OpenTable(TConnection& session, std::string_view name, std::string_view params, int32_t complete,
                  void** result);
int32_t AddTable(TConnection& session, int32_t table_handle, int32_t ref);
int32_t Refresh(TConnection& session, void** result);
int32_t CloseTable(TConnection& session, int32_t table_handle);

int32_t GetSnapshot(TConnection& session, void** data, int32_t* length);
int32_t SetSnapshot(TConnection& session, const void* data, int32_t length, char* message);

// Maps an exception raised inside a call to its error code and fills text with the message
// the caller may show; crypto errors get their "%s [%s: 0x%x]" form. Call inside a catch.
int32_t MapCurrentException(std::string& text, bool connecting);

}  // namespace grx
