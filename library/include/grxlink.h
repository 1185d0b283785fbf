/*
 * grxlink: client library of the trading server.
 *
 * Conventions, stated once for every function below:
 *  - A session handle is the index of the session's slot (0 or greater). Every function that
 *    returns int32_t returns 0 (or a handle) on success and a negative error code -1 to -20
 *    on failure; GRXErrorMsg gives the text of a code.
 *  - Texts are zero-terminated Windows-1251 strings. A null text argument counts as the empty
 *    text.
 *  - A message buffer is a caller array of at least 256 bytes; the library writes at most 255
 *    characters and a terminating zero.
 *  - A result pointer is the address of a caller variable that receives the address of a
 *    result block: a 32-bit little-endian byte count N followed by N bytes. The library owns
 *    the block. It stays valid until the next call on the same session that exchanges a
 *    message with the server, GRXFreeBuffer or GRXDisconnect; copy what you keep.
 *  - Calls on different sessions may run on different threads at the same time; two calls on
 *    the same session must not overlap.
 *  - No function raises a signal or an exception into the caller, and the library never ends
 *    the process.
 *
 * Ordinals (the numbers under which a loader may bind the functions):
 *    1 GRXOpenTable      2 GRXAddTable      3 GRXExecTrans     4 GRXStructure
 *    5 GRXConnect        6 GRXRefresh       7 GRXCloseTable    8 GRXDisconnect
 *    9 GRXErrorMsg      10 GRXFreeBuffer   11 GRXGetSnapshot  12 GRXSetSnapshot
 *   20 GRXGetExtData    21 GRXExecTransIP
 *
 * The wire protocol behind these calls is described in docs/protocol.md.
 */
#ifndef GRXLINK_H
#define GRXLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GRX_MESSAGE_BUFFER_SIZE 256

/* Error codes. */
#define GRX_OK 0
#define GRX_E_SETUP (-1)              /* error setting up the connection */
#define GRX_E_REJECTED (-2)           /* connection request rejected */
#define GRX_E_LOGFILE (-3)            /* error opening the log file */
#define GRX_E_HANDLE (-4)             /* invalid connection number */
#define GRX_E_NOT_CONNECTED (-5)      /* connection not established */
#define GRX_E_WRITE (-6)              /* error writing to the connection */
#define GRX_E_READ (-7)               /* error reading from the connection */
#define GRX_E_SERVER (-8)             /* the trading server returned an error code */
#define GRX_E_MEMORY (-9)             /* out of memory */
#define GRX_E_ZLIB (-10)              /* compression error */
#define GRX_E_REFRESH_PENDING (-11)   /* a refresh request is being assembled */
#define GRX_E_REFRESH_EMPTY (-12)     /* empty refresh request */
#define GRX_E_LOGON (-13)             /* logon refused by the server */
#define GRX_E_TABLE (-14)             /* invalid table handle */
#define GRX_E_TIMEOUT (-15)           /* connection broken (reply time-out) */
#define GRX_E_UNKNOWN (-16)           /* unknown error */
#define GRX_E_POINTER (-17)           /* invalid pointer argument */
#define GRX_E_TRANS_REJECTED (-18)    /* transaction rejected by the trading server */
#define GRX_E_SLOW (-19)              /* connection too slow */
#define GRX_E_CRYPTO (-20)            /* cryptography error */

/* 1: opens a table; gives the table handle. complete != 0 asks for the complete table. */
int32_t GRXOpenTable(int32_t handle, const char* name, const char* params, int32_t complete, void** result);
/* 2: puts a table into the next refresh request; ref comes back with the table's data. */
int32_t GRXAddTable(int32_t handle, int32_t table_handle, int32_t ref);
/* 3: executes a transaction; its result text goes into message. */
int32_t GRXExecTrans(int32_t handle, const char* name, const char* params, char* message);
/* 4: fetches the interface description. */
int32_t GRXStructure(int32_t handle, void** result);
/* 5: opens a session with a parameter string of key=value lines; gives the session handle. */
int32_t GRXConnect(const char* params, char* message);
/* 6: sends the refresh request collected by GRXAddTable. */
int32_t GRXRefresh(int32_t handle, void** result);
/* 7: closes a table. */
int32_t GRXCloseTable(int32_t handle, int32_t table_handle);
/* 8: logs off and frees the session. */
int32_t GRXDisconnect(int32_t handle);
/* 9: the constant text of an error code. */
const char* GRXErrorMsg(int32_t code);
/* 10: releases the session's reply buffer; every result block handed out becomes invalid. */
int32_t GRXFreeBuffer(int32_t handle);
/* 11: the refresh state of the session's tables as opaque bytes owned by the session. */
int32_t GRXGetSnapshot(int32_t handle, void** data, int32_t* length);
/* 12: restores a refresh state taken by GRXGetSnapshot. */
int32_t GRXSetSnapshot(int32_t handle, const void* data, int32_t length, char* message);
/* 20: downloads a file of a data set. */
int32_t GRXGetExtData(int32_t handle, const char* dataset, const char* file_name, void** result);
/* 21: GRXExecTrans with the client's IPv4 address in network byte order (0 for none). */
int32_t GRXExecTransIP(int32_t handle, const char* name, const char* params, char* message, int32_t client_address);

#ifdef __cplusplus
}
#endif

#endif /* GRXLINK_H */
