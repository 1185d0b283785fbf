// Binding of the crypto library libzpki1.so, loaded at run time.
//
// LoadCryptoLibrary loads the library once per process ("libzpki1.so" on the loader's path,
// or the file named by $ZPKI_LIBRARY) and resolves its 75 entry points in the order of
// VCERT1_PROCS, stopping at the first missing one. The outcome is kept for the life of the
// process: 0, kNotLoaded (-1, with the loader's reason) or kMissingFunction (-2, with the
// missing name). The library is never unloaded.
//
// Thread-safety: LoadCryptoLibrary may be called from any thread; the first call loads and
// the others wait for it. Procs() and the remembered texts are read-only afterwards.
//
// Record layouts and codes: pki/include/zpki1.h and docs/zpki1.md.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace grx::vcert1 {

using Result = int32_t;  // 0 success; the library's codes are 0xE07xxxxx bit patterns
using Handle = uint32_t;

inline constexpr Result kNotLoaded = -1;
inline constexpr Result kMissingFunction = -2;

// A memory block passed to and from the library: an output passed as {0, nullptr} is
// allocated by the library and released with FreeMem.
struct CryptoBuffer {
  uint32_t size = 0;
  void* data = nullptr;
};

inline constexpr std::size_t kCertRecordSize = 204;
using CertRecord = std::array<uint8_t, kCertRecordSize>;

struct SignParams {
  uint32_t flags;
  uint32_t session;
};
struct VerifyParams {
  uint32_t flags;
  uint32_t session;
};
struct EncryptParams {
  uint32_t flags;
  uint32_t session;
  uint32_t count;
  const CertRecord* recipients;
};
struct DecryptParams {
  uint32_t flags;
  uint32_t session;
  uint32_t fields;
};

// The library's codes that the binding itself raises or tests for.
inline constexpr uint32_t kCertNotFound = 0xE0700046u;
inline constexpr uint32_t kClientSideOnly = 0xE0700004u;
inline constexpr uint32_t kProfileNotFound = 0xE071002Au;

// Entry points in binding order: X(name, type).
#define VCERT1_PROCS(X)                                                                                          \
  X(AddCRL, Result (*)(Handle, const CryptoBuffer*))                                                             \
  X(AddCertificate, Result (*)(Handle, const CryptoBuffer*))                                                     \
  X(AllocMem, Result (*)(Handle, uint32_t, void**))                                                             \
  X(DecryptAndVerifyFile, Result (*)(Handle, const char*, const char*))                                          \
  X(DecryptAndVerifyMem, Result (*)(Handle, const CryptoBuffer*, CryptoBuffer*))                                 \
  X(DecryptFile, Result (*)(Handle, const char*, const char*))                                                   \
  X(DecryptMem, Result (*)(Handle, const DecryptParams*, const CryptoBuffer*, CryptoBuffer*, uint8_t*))          \
  X(EncryptFile, Result (*)(Handle, const char*, const char*))                                                   \
  X(EncryptMem, Result (*)(Handle, const EncryptParams*, const CryptoBuffer*, CryptoBuffer*))                    \
  X(EncryptedInfoFile, Result (*)(Handle, const char*, void**))                                                  \
  X(EncryptedInfoMem, Result (*)(Handle, const CryptoBuffer*, void**))                                           \
  X(FindCert, Result (*)(Handle, const void*, uint32_t*, uint8_t**))                                             \
  X(FreeCert, Result (*)(Handle, uint8_t*))                                                                      \
  X(FreeCertId, Result (*)(Handle, void*))                                                                       \
  X(FreeDecryptResult, Result (*)(Handle, void*))                                                                \
  X(FreeEncryptedInfoResult, Result (*)(Handle, void*))                                                          \
  X(FreeFindResult, Result (*)(Handle, uint32_t, uint8_t*))                                                      \
  X(FreeMem, Result (*)(Handle, void*))                                                                          \
  X(FreeSignedInfoResult, Result (*)(Handle, void*))                                                             \
  X(FreeVerifyResult, Result (*)(Handle, void*))                                                                 \
  X(GenRandom, Result (*)(Handle, void*, uint32_t))                                                              \
  X(GetErrorText, Result (*)(uint32_t, char*, uint32_t))                                                         \
  X(HashFile, Result (*)(Handle, uint32_t, const char*, CryptoBuffer*))                                          \
  X(HashMem, Result (*)(Handle, uint32_t, const CryptoBuffer*, CryptoBuffer*))                                   \
  X(Initialize, Result (*)(Handle*))                                                                             \
  X(InitializeEx, Result (*)(uint32_t, const void*, Handle*))                                                    \
  X(Match, Result (*)(Handle, const uint8_t*, const uint8_t*))                                                   \
  X(ParseCert, Result (*)(Handle, const CryptoBuffer*, uint8_t*))                                                \
  X(ImportMem, Result (*)(Handle, const CryptoBuffer*))                                                          \
  X(ImportFile, Result (*)(Handle, const char*))                                                                 \
  X(ExportMem, Result (*)(Handle, const uint8_t*, CryptoBuffer*))                                                \
  X(ExportFile, Result (*)(Handle, const uint8_t*, const char*))                                                 \
  X(DetachSignMem, Result (*)(Handle, const CryptoBuffer*, CryptoBuffer*))                                       \
  X(DetachSignFile, Result (*)(Handle, const char*, const char*))                                                \
  X(AttachSignMem, Result (*)(Handle, const CryptoBuffer*, CryptoBuffer*))                                       \
  X(AttachSignFile, Result (*)(Handle, const char*, const char*))                                                \
  X(ReallocMem, Result (*)(Handle, void*, uint32_t, void**))                                                     \
  X(SignHashMem, Result (*)(Handle, const CryptoBuffer*, CryptoBuffer*))                                         \
  X(VerifyHashMem, Result (*)(Handle, const CryptoBuffer*, const CryptoBuffer*))                                 \
  X(CopyCert, Result (*)(Handle, const uint8_t*, uint8_t*))                                                      \
  X(Ctrl, Result (*)(Handle, uint32_t, void*))                                                                   \
  X(CreateSession, Result (*)(Handle, Handle*))                                                                  \
  X(FreeSession, Result (*)(Handle, Handle))                                                                     \
  X(SessionExport, Result (*)(Handle, Handle, CryptoBuffer*))                                                    \
  X(SessionImport, Result (*)(Handle, const CryptoBuffer*, Handle*))                                             \
  X(SessionDerive, Result (*)(Handle, Handle, const CryptoBuffer*))                                              \
  X(SessionEncrypt, Result (*)(Handle, Handle, const CryptoBuffer*, CryptoBuffer*))                              \
  X(SessionDecrypt, Result (*)(Handle, Handle, const CryptoBuffer*, CryptoBuffer*))                              \
  X(CreateConnection, Result (*)(Handle, uint32_t, Handle*))                                                     \
  X(FreeConnection, Result (*)(Handle, Handle))                                                                  \
  X(ClientStep1, Result (*)(Handle, Handle, const uint8_t*, CryptoBuffer*))                                      \
  X(ServerStep2, Result (*)(Handle, Handle, const CryptoBuffer*, CryptoBuffer*))                                 \
  X(ClientStep3, Result (*)(Handle, Handle, const CryptoBuffer*, CryptoBuffer*))                                 \
  X(ServerStep4, Result (*)(Handle, Handle, const CryptoBuffer*, CryptoBuffer*))                                 \
  X(ClientStep5, Result (*)(Handle, Handle, const CryptoBuffer*))                                                \
  X(ConnectionEncrypt, Result (*)(Handle, Handle, const CryptoBuffer*, CryptoBuffer*))                           \
  X(ConnectionDecrypt, Result (*)(Handle, Handle, const CryptoBuffer*, CryptoBuffer*))                           \
  X(ConnectionCtrl, Result (*)(Handle, Handle, uint32_t, void*))                                                 \
  X(EncodeMem, Result (*)(Handle, const CryptoBuffer*, CryptoBuffer*))                                           \
  X(DecodeMem, Result (*)(Handle, const CryptoBuffer*, CryptoBuffer*))                                           \
  X(SetAuthData, Result (*)(Handle, const char*))                                                                \
  X(ShowCertificate, Result (*)(Handle, const uint8_t*))                                                         \
  X(SignAndEncryptFile, Result (*)(Handle, const char*, const char*))                                            \
  X(SignAndEncryptMem, Result (*)(Handle, const CryptoBuffer*, CryptoBuffer*))                                   \
  X(SignFile, Result (*)(Handle, const char*, const char*))                                                      \
  X(SignMem, Result (*)(Handle, const SignParams*, const CryptoBuffer*, CryptoBuffer*, CryptoBuffer*))           \
  X(SignedInfoFile, Result (*)(Handle, const char*, void**))                                                     \
  X(SignedInfoMem, Result (*)(Handle, const CryptoBuffer*, void**))                                              \
  X(Uninitialize, Result (*)(Handle))                                                                            \
  X(VerifyAndSignFile, Result (*)(Handle, const char*, const char*))                                             \
  X(VerifyAndSignMem, Result (*)(Handle, const CryptoBuffer*, CryptoBuffer*))                                    \
  X(VerifyFile, Result (*)(Handle, const char*, const char*))                                                    \
  X(VerifyMem,                                                                                                   \
    Result (*)(Handle, const VerifyParams*, const CryptoBuffer*, const CryptoBuffer*, CryptoBuffer*, uint8_t*))  \
  X(UpdateCRLs, Result (*)(Handle))                                                                              \
  X(VerifyCert, Result (*)(Handle, const void*, const CryptoBuffer*, uint8_t*))

// The resolved entry points; each member has the library's name without "VCERT_".
struct TDLLProcs {
#define VCERT1_DECLARE(name, type) std::type_identity_t<type> name = nullptr;
  VCERT1_PROCS(VCERT1_DECLARE)
#undef VCERT1_DECLARE
};

// Loads and resolves once per process; gives 0, kNotLoaded or kMissingFunction.
Result LoadCryptoLibrary();

// True once LoadCryptoLibrary has given 0; never loads by itself.
bool IsLoaded();

// The entry points; valid only when IsLoaded().
const TDLLProcs& Procs();

// The file the binding loads (or tried to load): $ZPKI_LIBRARY when set and not empty, else
// "libzpki1.so".
std::string LibraryFileName();

// The loader's reason after kNotLoaded, and the missing entry point's name after
// kMissingFunction ("VCERT_..."); empty otherwise.
std::string LoadErrorText();
std::string MissingFunctionName();

}  // namespace grx::vcert1
