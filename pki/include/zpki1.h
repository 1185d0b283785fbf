/*
 * zpki1: the crypto library of the secure channel (profiles, certificates, CMS signing and
 * encryption, the authenticated secure connection), built on OpenSSL 3.
 *
 * Conventions, stated once for every function below:
 *  - Every function returns a VCERT_RESULT: 0 on success, else one of the VCERT_E_ codes
 *    below. VCERT_GetErrorText gives the text of a code. Functions that this build does not
 *    implement return VCERT_E_NOT_SUPPORTED and touch none of their arguments.
 *  - Contexts (from VCERT_InitializeEx) and connections (from VCERT_CreateConnection) are
 *    32-bit handles; 0 is never a valid handle. A stale or foreign handle gives
 *    VCERT_E_BAD_HANDLE, never a crash.
 *  - VCERT_Buffer passes memory blocks. An input is size bytes at data. An output is either
 *    {0, NULL} on entry, and the library then allocates the block (release it with
 *    VCERT_FreeMem), or a caller block of size bytes, into which the library writes and whose
 *    size it sets to the bytes written (VCERT_E_BUFFER_TOO_SMALL when they do not fit; the block
 *    is then left as it was). An output block may be the input block itself.
 *  - The fixed-layout records (certificate record 204 bytes, init record 20, search record 216,
 *    check record 48) are little-endian byte layouts with 32-bit addresses: every block such a
 *    record points to lies in the lowest 2 GiB of the address space. The library places the
 *    blocks it points to there; a caller that builds a record allocates its blocks with
 *    VCERT_AllocMem. The other parameter structures below are plain C structures with native
 *    pointers.
 *  - Texts are zero-terminated Windows-1251 strings.
 *  - Every function may be called from any thread. A context is read-only after
 *    VCERT_InitializeEx and may be shared; one connection serialises its own calls.
 *  - No function raises a signal or a C++ exception into the caller, and the library never
 *    ends the process.
 *
 * Record layouts, store formats and the wire form of the secure connection are described in
 * docs/zpki1.md.
 */
#ifndef ZPKI1_H
#define ZPKI1_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t VCERT_RESULT;
typedef uint32_t VCERT_HANDLE;
/* An address below 2 GiB, stored in a fixed-layout record. */
typedef uint32_t VCERT_ADDR32;

/* Result codes. */
#define VCERT_OK                     0x00000000u
#define VCERT_E_NOT_SUPPORTED        0xE0700001u /* function or option not offered by this build */
#define VCERT_E_INVALID_ARG          0xE0700002u /* null pointer, bad size or bad option */
#define VCERT_E_NO_MEMORY            0xE0700003u
#define VCERT_E_WRONG_SIDE           0xE0700004u /* step of the other side of a connection */
#define VCERT_E_BAD_HANDLE           0xE0700005u /* unknown context or connection */
#define VCERT_E_BUFFER_TOO_SMALL     0xE0700006u /* caller output block too small */
#define VCERT_E_BAD_POINTER          0xE0700007u /* block not allocated by the library */
#define VCERT_E_STORE_OPEN           0xE0700010u /* a store file cannot be read */
#define VCERT_E_STORE_FORMAT         0xE0700011u /* a store file is damaged */
#define VCERT_E_KEY_NOT_PRIVATE      0xE0700012u /* key store readable by others than its owner */
#define VCERT_E_NO_OWN_CERT          0xE0700013u /* no valid own certificate with a private key */
#define VCERT_E_BAD_STORE_PATH       0xE0700014u /* store path of an unknown form */
#define VCERT_E_BAD_CERT             0xE0700020u /* certificate cannot be decoded */
#define VCERT_E_CERT_UNTRUSTED       0xE0700021u /* no trusted issuer for the certificate */
#define VCERT_E_CERT_REVOKED         0xE0700022u
#define VCERT_E_CERT_TIME            0xE0700023u /* expired or not yet valid */
#define VCERT_E_KEY_USAGE            0xE0700024u /* certificate not meant for this use */
#define VCERT_E_CRL_INVALID          0xE0700025u /* revocation list with a bad signature */
#define VCERT_E_BAD_MESSAGE          0xE0700030u /* not a well-formed CMS message */
#define VCERT_E_BAD_SIGNATURE        0xE0700031u /* signature does not verify */
#define VCERT_E_NOT_RECIPIENT        0xE0700032u /* no own key can decrypt the data */
#define VCERT_E_DECRYPT              0xE0700033u /* data altered or damaged */
#define VCERT_E_SENDER_UNKNOWN       0xE0700034u /* sender not signed or not in the stores */
#define VCERT_E_NO_RECIPIENTS        0xE0700035u
#define VCERT_E_HANDSHAKE_STATE      0xE0700040u /* step out of order */
#define VCERT_E_HANDSHAKE_FORMAT     0xE0700041u /* malformed step data */
#define VCERT_E_PEER_AUTH            0xE0700042u /* peer's signature or confirmation wrong */
#define VCERT_E_PEER_CERT            0xE0700043u /* peer's certificate refused */
#define VCERT_E_NOT_ESTABLISHED      0xE0700044u /* connection not set up yet */
#define VCERT_E_CERT_NOT_FOUND       0xE0700046u /* no certificate matches the search */
#define VCERT_E_MESSAGE_AUTH         0xE0700047u /* message altered, damaged or misdirected */
#define VCERT_E_REPLAY               0xE0700048u /* message repeated or out of order */
#define VCERT_E_SEQUENCE_EXHAUSTED   0xE0700049u
/* Not returned by the library; its text serves a loader that finds no profile in the registry. */
#define VCERT_E_PROFILE_NOT_FOUND    0xE071002Au
#define VCERT_E_INTERNAL             0xE07000FFu /* failure inside the cryptographic engine */

/* A memory block (see the conventions above). */
typedef struct VCERT_Buffer {
  uint32_t size;
  void* data;
} VCERT_Buffer;

/* Certificate record, 204 bytes (offsets in docs/zpki1.md). Release with VCERT_FreeCert. */
#define VCERT_CERT_RECORD_SIZE 204
typedef struct VCERT_CertRecord {
  uint8_t bytes[VCERT_CERT_RECORD_SIZE];
} VCERT_CertRecord;

#define VCERT_CERT_HAS_REF2       0x00000001u /* reference at 8 */
#define VCERT_CERT_HAS_REF1       0x00000002u /* reference at 4 */
#define VCERT_CERT_HAS_KEYID      0x00008000u /* key identifier at 160 */
#define VCERT_CERT_HAS_ENCODING   0x00010000u /* DER encoding at 188 */
#define VCERT_CERT_HAS_KEYPAIR    0x00020000u /* key identifier pair at 196 */

/* Key usage word at offset 36 of a certificate record. */
#define VCERT_USAGE_SIGN          0x0001u /* digitalSignature */
#define VCERT_USAGE_NONREPUDIATE  0x0002u /* nonRepudiation */
#define VCERT_USAGE_ISSUE         0x0004u /* keyCertSign or cRLSign */
#define VCERT_USAGE_ENCRYPT       0x0008u /* keyEncipherment, keyAgreement or dataEncipherment */

/* Init record, 20 bytes: size (20), flags, addresses of the signed store path
 * ("pse://signed/<file>"), the local store path ("file://<file>") and the store name. */
#define VCERT_INIT_RECORD_SIZE 20
/* Search record, 216 bytes (offsets in docs/zpki1.md). */
#define VCERT_SEARCH_RECORD_SIZE 216
#define VCERT_SEARCH_OWN          0x01u /* byte 0: certificates with a private key */
#define VCERT_SEARCH_ALL          0x02u /* byte 0: own certificates and the local store */
#define VCERT_SEARCH_VALID_ONLY   0x04u /* byte 0: only certificates that verify now */
#define VCERT_SEARCH_ISSUERS      0x08u /* byte 0: issuer certificates as well */
/* Check record, 48 bytes: session reference at 4, checks at 44. */
#define VCERT_CHECK_RECORD_SIZE 48
#define VCERT_CHECK_TIME          0x01u
#define VCERT_CHECK_CHAIN         0x02u
#define VCERT_CHECK_REVOCATION    0x04u

/* Signing flags. Exactly one of ATTACHED and DETACHED. */
#define VCERT_SIGN_ATTACHED       0x01u /* the message carries the data */
#define VCERT_SIGN_DETACHED       0x02u /* the message is the signature only */
#define VCERT_SIGN_TARGET         0x04u /* signature into a separate target: not supported */
#define VCERT_SIGN_NO_CERT        0x08u /* leave the signer's certificate out */
typedef struct VCERT_SignParams {
  uint32_t flags;
  uint32_t session; /* 0 */
} VCERT_SignParams;

typedef struct VCERT_VerifyParams {
  uint32_t flags;   /* 0 */
  uint32_t session; /* 0 */
} VCERT_VerifyParams;

/* Encryption flags. */
#define VCERT_ENCRYPT_TO_SELF     0x01u /* the sender's own certificate is a recipient too */
#define VCERT_ENCRYPT_SIGNED      0x40u /* sign inside, sender identified by key identifier */
typedef struct VCERT_EncryptParams {
  uint32_t flags;
  uint32_t session; /* 0 */
  uint32_t count;   /* recipients */
  const VCERT_CertRecord* recipients;
} VCERT_EncryptParams;

typedef struct VCERT_DecryptParams {
  uint32_t flags;   /* 0 */
  uint32_t session; /* 0 */
  uint32_t fields;  /* record fields wanted, 0x7FFFF */
} VCERT_DecryptParams;

/* Connection sides for VCERT_CreateConnection. */
#define VCERT_CLIENT_SIDE 0u
#define VCERT_SERVER_SIDE 1u
/* VCERT_ConnectionCtrl codes. */
#define VCERT_CONN_PEER_CERT 1u /* arg: VCERT_CertRecord* that receives the peer's certificate */
#define VCERT_CONN_STATE     2u /* arg: uint32_t* that receives 1 when established, else 0 */

/* Entry points, in the order in which a loader resolves them. */
VCERT_RESULT VCERT_AddCRL(VCERT_HANDLE ctx, const VCERT_Buffer* crl);
VCERT_RESULT VCERT_AddCertificate(VCERT_HANDLE ctx, const VCERT_Buffer* cert);
/* A block below 2 GiB; ctx may be 0. */
VCERT_RESULT VCERT_AllocMem(VCERT_HANDLE ctx, uint32_t size, void** block);
VCERT_RESULT VCERT_DecryptAndVerifyFile(VCERT_HANDLE ctx, const char* in, const char* out);
VCERT_RESULT VCERT_DecryptAndVerifyMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_DecryptFile(VCERT_HANDLE ctx, const char* in, const char* out);
/* Decrypts a message of VCERT_EncryptMem; sender (may be NULL) receives the verified signer. */
VCERT_RESULT VCERT_DecryptMem(VCERT_HANDLE ctx, const VCERT_DecryptParams* params,
                              const VCERT_Buffer* in, VCERT_Buffer* out, VCERT_CertRecord* sender);
VCERT_RESULT VCERT_EncryptFile(VCERT_HANDLE ctx, const char* in, const char* out);
/* CMS enveloped data (AES-256-GCM) for the recipients' certificates. */
VCERT_RESULT VCERT_EncryptMem(VCERT_HANDLE ctx, const VCERT_EncryptParams* params,
                              const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_EncryptedInfoFile(VCERT_HANDLE ctx, const char* in, void** info);
VCERT_RESULT VCERT_EncryptedInfoMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, void** info);
/* The records array is library memory: release each record with VCERT_FreeCert and the array
 * with VCERT_FreeMem, or both with VCERT_FreeFindResult. */
VCERT_RESULT VCERT_FindCert(VCERT_HANDLE ctx, const void* search, uint32_t* count,
                            VCERT_CertRecord** records);
VCERT_RESULT VCERT_FreeCert(VCERT_HANDLE ctx, VCERT_CertRecord* record);
/* Releases one reference block of a record (offset 4 or 8). */
VCERT_RESULT VCERT_FreeCertId(VCERT_HANDLE ctx, void* reference);
VCERT_RESULT VCERT_FreeDecryptResult(VCERT_HANDLE ctx, void* result);
VCERT_RESULT VCERT_FreeEncryptedInfoResult(VCERT_HANDLE ctx, void* info);
VCERT_RESULT VCERT_FreeFindResult(VCERT_HANDLE ctx, uint32_t count, VCERT_CertRecord* records);
/* ctx may be 0. */
VCERT_RESULT VCERT_FreeMem(VCERT_HANDLE ctx, void* block);
VCERT_RESULT VCERT_FreeSignedInfoResult(VCERT_HANDLE ctx, void* info);
VCERT_RESULT VCERT_FreeVerifyResult(VCERT_HANDLE ctx, void* result);
VCERT_RESULT VCERT_GenRandom(VCERT_HANDLE ctx, void* block, uint32_t size);
/* Zero-terminated text of a code, cut to size - 1 bytes. */
VCERT_RESULT VCERT_GetErrorText(VCERT_RESULT code, char* text, uint32_t size);
VCERT_RESULT VCERT_HashFile(VCERT_HANDLE ctx, uint32_t algorithm, const char* file, VCERT_Buffer* out);
VCERT_RESULT VCERT_HashMem(VCERT_HANDLE ctx, uint32_t algorithm, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_Initialize(VCERT_HANDLE* ctx);
/* version 1 and an init record; opens the profile's two stores. */
VCERT_RESULT VCERT_InitializeEx(uint32_t version, const void* init, VCERT_HANDLE* ctx);
VCERT_RESULT VCERT_Match(VCERT_HANDLE ctx, const VCERT_CertRecord* a, const VCERT_CertRecord* b);
VCERT_RESULT VCERT_ParseCert(VCERT_HANDLE ctx, const VCERT_Buffer* encoding, VCERT_CertRecord* record);
VCERT_RESULT VCERT_ImportMem(VCERT_HANDLE ctx, const VCERT_Buffer* in);
VCERT_RESULT VCERT_ImportFile(VCERT_HANDLE ctx, const char* file);
VCERT_RESULT VCERT_ExportMem(VCERT_HANDLE ctx, const VCERT_CertRecord* record, VCERT_Buffer* out);
VCERT_RESULT VCERT_ExportFile(VCERT_HANDLE ctx, const VCERT_CertRecord* record, const char* file);
VCERT_RESULT VCERT_DetachSignMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_DetachSignFile(VCERT_HANDLE ctx, const char* in, const char* out);
VCERT_RESULT VCERT_AttachSignMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_AttachSignFile(VCERT_HANDLE ctx, const char* in, const char* out);
/* Resizes a block of VCERT_AllocMem; ctx may be 0. */
VCERT_RESULT VCERT_ReallocMem(VCERT_HANDLE ctx, void* block, uint32_t size, void** resized);
VCERT_RESULT VCERT_SignHashMem(VCERT_HANDLE ctx, const VCERT_Buffer* hash, VCERT_Buffer* out);
VCERT_RESULT VCERT_VerifyHashMem(VCERT_HANDLE ctx, const VCERT_Buffer* hash, const VCERT_Buffer* sig);
VCERT_RESULT VCERT_CopyCert(VCERT_HANDLE ctx, const VCERT_CertRecord* from, VCERT_CertRecord* to);
VCERT_RESULT VCERT_Ctrl(VCERT_HANDLE ctx, uint32_t code, void* arg);
VCERT_RESULT VCERT_CreateSession(VCERT_HANDLE ctx, VCERT_HANDLE* session);
VCERT_RESULT VCERT_FreeSession(VCERT_HANDLE ctx, VCERT_HANDLE session);
VCERT_RESULT VCERT_SessionExport(VCERT_HANDLE ctx, VCERT_HANDLE session, VCERT_Buffer* out);
VCERT_RESULT VCERT_SessionImport(VCERT_HANDLE ctx, const VCERT_Buffer* in, VCERT_HANDLE* session);
VCERT_RESULT VCERT_SessionDerive(VCERT_HANDLE ctx, VCERT_HANDLE session, const VCERT_Buffer* in);
VCERT_RESULT VCERT_SessionEncrypt(VCERT_HANDLE ctx, VCERT_HANDLE session, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_SessionDecrypt(VCERT_HANDLE ctx, VCERT_HANDLE session, const VCERT_Buffer* in, VCERT_Buffer* out);
/* side: VCERT_CLIENT_SIDE or VCERT_SERVER_SIDE. */
VCERT_RESULT VCERT_CreateConnection(VCERT_HANDLE ctx, uint32_t side, VCERT_HANDLE* conn);
VCERT_RESULT VCERT_FreeConnection(VCERT_HANDLE ctx, VCERT_HANDLE conn);
/* server: the certificate the server must present, or NULL for any server the stores trust. */
VCERT_RESULT VCERT_ClientStep1(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_CertRecord* server,
                               VCERT_Buffer* out);
VCERT_RESULT VCERT_ServerStep2(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_ClientStep3(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_ServerStep4(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_ClientStep5(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in);
VCERT_RESULT VCERT_ConnectionEncrypt(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_ConnectionDecrypt(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_ConnectionCtrl(VCERT_HANDLE ctx, VCERT_HANDLE conn, uint32_t code, void* arg);
VCERT_RESULT VCERT_EncodeMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_DecodeMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_SetAuthData(VCERT_HANDLE ctx, const char* secret);
VCERT_RESULT VCERT_ShowCertificate(VCERT_HANDLE ctx, const VCERT_CertRecord* record);
VCERT_RESULT VCERT_SignAndEncryptFile(VCERT_HANDLE ctx, const char* in, const char* out);
VCERT_RESULT VCERT_SignAndEncryptMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_SignFile(VCERT_HANDLE ctx, const char* in, const char* out);
/* CMS signed data. target: must be NULL (VCERT_SIGN_TARGET is not supported). */
VCERT_RESULT VCERT_SignMem(VCERT_HANDLE ctx, const VCERT_SignParams* params, const VCERT_Buffer* in,
                           VCERT_Buffer* target, VCERT_Buffer* out);
VCERT_RESULT VCERT_SignedInfoFile(VCERT_HANDLE ctx, const char* in, void** info);
VCERT_RESULT VCERT_SignedInfoMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, void** info);
VCERT_RESULT VCERT_Uninitialize(VCERT_HANDLE ctx);
VCERT_RESULT VCERT_VerifyAndSignFile(VCERT_HANDLE ctx, const char* in, const char* out);
VCERT_RESULT VCERT_VerifyAndSignMem(VCERT_HANDLE ctx, const VCERT_Buffer* in, VCERT_Buffer* out);
VCERT_RESULT VCERT_VerifyFile(VCERT_HANDLE ctx, const char* in, const char* data);
/* Verifies a message of VCERT_SignMem. detached: the signed data for a detached signature,
 * NULL for an attached one, whose data go to content (may be NULL). signer (may be NULL)
 * receives the signer's certificate. */
VCERT_RESULT VCERT_VerifyMem(VCERT_HANDLE ctx, const VCERT_VerifyParams* params, const VCERT_Buffer* in,
                             const VCERT_Buffer* detached, VCERT_Buffer* content, VCERT_CertRecord* signer);
VCERT_RESULT VCERT_UpdateCRLs(VCERT_HANDLE ctx);
/* check: a check record; encoding: DER certificate; out: its record (release with
 * VCERT_FreeCert) when the checks pass. */
VCERT_RESULT VCERT_VerifyCert(VCERT_HANDLE ctx, const void* check, const VCERT_Buffer* encoding,
                              VCERT_CertRecord* out);

#ifdef __cplusplus
}
#endif

#endif /* ZPKI1_H */
