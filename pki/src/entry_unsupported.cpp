// Entry points that this build does not offer: each answers VCERT_E_NOT_SUPPORTED and touches
// none of its arguments, so a loader that binds every name finds them all.
#include "zpki1.h"

extern "C" {

// Neither call adds anything to a profile. A context gets its stores only from the paths that
// VCERT_InitializeEx reads.
VCERT_RESULT VCERT_AddCRL(VCERT_HANDLE, const VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_AddCertificate(VCERT_HANDLE, const VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
// The file variants here and below take path strings. The offered signing, verification,
// encryption and decryption work only on memory blocks, in entry_cms.cpp.
VCERT_RESULT VCERT_DecryptAndVerifyFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_DecryptAndVerifyMem(VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_DecryptFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_EncryptFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
// These queries would hand a result through void**. Nothing is written there, so the caller's
// pointer keeps whatever it held.
VCERT_RESULT VCERT_EncryptedInfoFile(VCERT_HANDLE, const char*, void**) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_EncryptedInfoMem(VCERT_HANDLE, const VCERT_Buffer*, void**) { return VCERT_E_NOT_SUPPORTED; }
// None of these releases an output of the offered calls. A signer or sender record from
// VCERT_VerifyMem or VCERT_DecryptMem is released by VCERT_FreeCert, which calls ReleaseRecord.
VCERT_RESULT VCERT_FreeDecryptResult(VCERT_HANDLE, void*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_FreeEncryptedInfoResult(VCERT_HANDLE, void*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_FreeSignedInfoResult(VCERT_HANDLE, void*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_FreeVerifyResult(VCERT_HANDLE, void*) { return VCERT_E_NOT_SUPPORTED; }
// No hashing is offered, and the algorithm number is ignored like every other argument.
VCERT_RESULT VCERT_HashFile(VCERT_HANDLE, uint32_t, const char*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_HashMem(VCERT_HANDLE, uint32_t, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
// The version-less initializer fails and leaves the handle variable unchanged. Contexts come only
// from VCERT_InitializeEx.
VCERT_RESULT VCERT_Initialize(VCERT_HANDLE*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_Match(VCERT_HANDLE, const VCERT_CertRecord*, const VCERT_CertRecord*) { return VCERT_E_NOT_SUPPORTED; }
// VCERT_VerifyCert parses a DER encoding into a record, but only after the profile's check passes.
// There is no parse-only path.
VCERT_RESULT VCERT_ParseCert(VCERT_HANDLE, const VCERT_Buffer*, VCERT_CertRecord*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_ImportMem(VCERT_HANDLE, const VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_ImportFile(VCERT_HANDLE, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_ExportMem(VCERT_HANDLE, const VCERT_CertRecord*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_ExportFile(VCERT_HANDLE, const VCERT_CertRecord*, const char*) { return VCERT_E_NOT_SUPPORTED; }
// VCERT_SignMem also refuses a separate target block, while VCERT_VerifyMem does accept detached
// data.
VCERT_RESULT VCERT_DetachSignMem(VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_DetachSignFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_AttachSignMem(VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_AttachSignFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SignHashMem(VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_VerifyHashMem(VCERT_HANDLE, const VCERT_Buffer*, const VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
// Records are never copied. Each one is filled by FillRecord inside an offered call.
VCERT_RESULT VCERT_CopyCert(VCERT_HANDLE, const VCERT_CertRecord*, VCERT_CertRecord*) { return VCERT_E_NOT_SUPPORTED; }
// Only connection controls exist, through VCERT_ConnectionCtrl.
VCERT_RESULT VCERT_Ctrl(VCERT_HANDLE, uint32_t, void*) { return VCERT_E_NOT_SUPPORTED; }
// Sessions are not offered. A connection handle from VCERT_CreateConnection is not read here
// either, because no argument is touched.
VCERT_RESULT VCERT_CreateSession(VCERT_HANDLE, VCERT_HANDLE*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_FreeSession(VCERT_HANDLE, VCERT_HANDLE) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SessionExport(VCERT_HANDLE, VCERT_HANDLE, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SessionImport(VCERT_HANDLE, const VCERT_Buffer*, VCERT_HANDLE*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SessionDerive(VCERT_HANDLE, VCERT_HANDLE, const VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SessionEncrypt(VCERT_HANDLE, VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SessionDecrypt(VCERT_HANDLE, VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_EncodeMem(VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_DecodeMem(VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SetAuthData(VCERT_HANDLE, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_ShowCertificate(VCERT_HANDLE, const VCERT_CertRecord*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SignAndEncryptFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SignAndEncryptMem(VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SignFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SignedInfoFile(VCERT_HANDLE, const char*, void**) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_SignedInfoMem(VCERT_HANDLE, const VCERT_Buffer*, void**) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_VerifyAndSignFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_VerifyAndSignMem(VCERT_HANDLE, const VCERT_Buffer*, VCERT_Buffer*) { return VCERT_E_NOT_SUPPORTED; }
VCERT_RESULT VCERT_VerifyFile(VCERT_HANDLE, const char*, const char*) { return VCERT_E_NOT_SUPPORTED; }
// These return without Guard, so the thread's remembered failure stays as it was. A later
// VCERT_GetErrorText for VCERT_E_NOT_SUPPORTED still appends the detail of the thread's last
// guarded failure when that failure had the same code.
VCERT_RESULT VCERT_UpdateCRLs(VCERT_HANDLE) { return VCERT_E_NOT_SUPPORTED; }

}  // extern "C"
