/*
 * Keeps a test certificate issuer in a folder, using OpenSSL. CreateIssuer makes a self-signed CA
 * key and certificate plus an empty signed CRL. IssueCertificate loads that issuer, generates a
 * new key and returns a signed end-entity certificate and key as PEM. RevokeCertificate records
 * the serial in revoked.txt and re-signs crl.pem from the whole list. Files go through
 * os::WriteFileAtomic, and OpenSSL failures become std::runtime_error with OpenSSL's queued
 * reasons appended; ParseWhen turns time texts into seconds since 1970.
 */
#include "issuer.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <sstream>
#include <stdexcept>

#include "failure.h"
#include "os_files.h"
#include "ossl.h"

namespace zpki::tool {

namespace {

using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OsslDeleter<X509_EXTENSION_free>>;
using CrlPtr = X509CrlPtr;
using RevokedPtr = std::unique_ptr<X509_REVOKED, OsslDeleter<X509_REVOKED_free>>;

// The queued OpenSSL error texts, when there are any, are appended after a colon so the user sees
// why the call failed.
[[noreturn]] void Throw(const std::string& what) {
  const std::string reasons = TakeOpenSslErrors();
  throw std::runtime_error(reasons.empty() ? what : what + ": " + reasons);
}

std::string Join(const std::string& dir, const char* name) { return dir + "/" + name; }

std::string ReadOrThrow(const std::string& path) {
  std::string error;
  auto bytes = os::ReadFile(path, &error);
  if (!bytes) throw std::runtime_error(error);
  return *bytes;
}

void WriteOrThrow(const std::string& path, const std::string& bytes, unsigned mode) {
  std::string error;
  if (!os::WriteFileAtomic(path, bytes, mode, &error)) throw std::runtime_error(error);
}

PkeyPtr NewKey(KeyKind kind) {
  // RSA keys are 2048 bits and EC keys use curve P-256; a null result is reported with OpenSSL's
  // reasons.
  PkeyPtr key(kind == KeyKind::kRsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) Throw("key generation failed");
  return key;
}

std::string KeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher and no password, so the PEM key is unencrypted and is protected only by the mode its
  // file is written with.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    Throw("key encoding failed");
  const Bytes bytes = BioBytes(bio.get());
  return std::string(bytes.begin(), bytes.end());
}

std::string CertPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) Throw("certificate encoding failed");
  const Bytes bytes = BioBytes(bio.get());
  return std::string(bytes.begin(), bytes.end());
}

X509Ptr ReadCertPem(const std::string& pem, const std::string& what) {
  BioPtr bio = MemoryBio({reinterpret_cast<const uint8_t*>(pem.data()), pem.size()});
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) Throw(what + " holds no certificate");
  return cert;
}

// Password callback that always fails, so an encrypted key is refused instead of a prompt
// appearing on the terminal.
int NoPassword(char*, int, int, void*) { return -1; }

PkeyPtr ReadKeyPem(const std::string& pem, const std::string& what) {
  BioPtr bio = MemoryBio({reinterpret_cast<const uint8_t*>(pem.data()), pem.size()});
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
  if (!key) Throw(what + " holds no readable private key");
  return key;
}

void AddName(X509_NAME* name, const char* field, const std::string& value) {
  if (value.empty()) return;
  // Length -1 takes the length from the terminating NUL, location -1 appends and set 0 starts a
  // new RDN. Empty values are skipped before this, so an absent organization leaves no O entry.
  if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                 -1, 0) != 1)
    Throw(std::string("bad ") + field + " \"" + value + "\"");
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer certificate in the context is what subject and authority key identifiers are
  // derived from; for a self-signed issuer both arguments are the same certificate.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!extension || X509_add_ext(cert, extension.get(), -1) != 1) Throw("extension " + value);
}

void SetTime(ASN1_TIME* field, int64_t seconds) {
  if (ASN1_TIME_set(field, static_cast<time_t>(seconds)) == nullptr) Throw("bad certificate time");
}

void RandomSerial(X509* cert) {
  uint8_t bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) Throw("random serial");
  // Clearing the top bit keeps the DER integer positive, and setting the low bit makes the first
  // byte 0x01..0x7F. The serial therefore never loses leading bytes and is always 16 bytes long.
  bytes[0] &= 0x7F;  // positive
  bytes[0] |= 0x01;  // and of full length
  BignumPtr number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  if (!number || BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) == nullptr) Throw("serial number");
}

X509Ptr NewCertificate(const std::string& common_name, const std::string& organization, const Validity& validity,
                       EVP_PKEY* key) {
  // IssueCertificate and CreateIssuer can be given any Validity, so the order is checked here and
  // not only on the command line.
  if (validity.not_after <= validity.not_before) throw std::invalid_argument("the validity ends before it starts");
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) Throw("certificate");
  RandomSerial(cert.get());
  AddName(X509_get_subject_name(cert.get()), "CN", common_name);
  AddName(X509_get_subject_name(cert.get()), "O", organization);
  SetTime(X509_getm_notBefore(cert.get()), validity.not_before);
  SetTime(X509_getm_notAfter(cert.get()), validity.not_after);
  if (X509_set_pubkey(cert.get(), key) != 1) Throw("public key");
  return cert;
}

std::string UsageText(uint32_t usage, KeyKind key) {
  std::string text = "critical";
  if (usage & kUseSign) text += ",digitalSignature";
  if (usage & kUseNonRepudiation) text += ",nonRepudiation";
  // For keys other than RSA, the encrypt bit becomes keyAgreement instead of keyEncipherment.
  if (usage & kUseEncrypt) text += key == KeyKind::kRsa ? ",keyEncipherment" : ",keyAgreement";
  // Only the prefix left means no known bit was set. For example, usage 0 or usage 8 throws here.
  if (text == "critical") throw std::invalid_argument("a certificate needs at least one key usage");
  return text;
}

struct IssuerKeys {
  X509Ptr cert;
  PkeyPtr key;
};

IssuerKeys LoadIssuer(const std::string& dir) {
  std::string why;
  const std::string key_file = Join(dir, "issuer.key");
  // The key file's permissions are checked before anything is read. A missing file also fails
  // here, which is why a nonexistent issuer folder reports "issuer key refused".
  if (!os::IsOwnerOnly(key_file, &why)) throw std::runtime_error("issuer key refused: " + why);
  IssuerKeys issuer;
  issuer.cert = ReadCertPem(ReadOrThrow(Join(dir, "issuer.pem")), Join(dir, "issuer.pem"));
  issuer.key = ReadKeyPem(ReadOrThrow(key_file), key_file);
  return issuer;
}

struct RevokedEntry {
  std::string serial_hex;
  int64_t when;
};

std::vector<RevokedEntry> ReadRevoked(const std::string& dir) {
  std::vector<RevokedEntry> entries;
  const auto bytes = os::ReadFile(Join(dir, "revoked.txt"));
  // No revoked.txt means nothing has been revoked yet, so the list is empty.
  if (!bytes) return entries;
  std::istringstream in(*bytes);
  RevokedEntry entry;
  while (in >> entry.serial_hex >> entry.when) entries.push_back(entry);
  return entries;
}

void WriteCrl(const std::string& dir, const IssuerKeys& issuer, const std::vector<RevokedEntry>& revoked) {
  CrlPtr crl(X509_CRL_new());
  // Version value 1 denotes a v2 CRL.
  if (!crl || X509_CRL_set_version(crl.get(), 1) != 1 ||
      X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.cert.get())) != 1)
    Throw("revocation list");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  Asn1TimePtr last(ASN1_TIME_set(nullptr, static_cast<time_t>(now)));
  // nextUpdate lies 365 * 86400 = 31,536,000 seconds after lastUpdate.
  Asn1TimePtr next(ASN1_TIME_set(nullptr, static_cast<time_t>(now + 365 * 86400)));
  if (!last || !next || X509_CRL_set1_lastUpdate(crl.get(), last.get()) != 1 ||
      X509_CRL_set1_nextUpdate(crl.get(), next.get()) != 1)
    Throw("revocation list times");
  for (const auto& entry : revoked) {
    RevokedPtr item(X509_REVOKED_new());
    BIGNUM* raw = nullptr;
    // BN_hex2bn allocates the number into raw and returns the count of digits read; 0 means the
    // serial text was not hexadecimal.
    if (!item || BN_hex2bn(&raw, entry.serial_hex.c_str()) == 0) Throw("revoked serial " + entry.serial_hex);
    BignumPtr number(raw);
    Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
    Asn1TimePtr when(ASN1_TIME_set(nullptr, static_cast<time_t>(entry.when)));
    if (!serial || !when || X509_REVOKED_set_serialNumber(item.get(), serial.get()) != 1 ||
        X509_REVOKED_set_revocationDate(item.get(), when.get()) != 1 || X509_CRL_add0_revoked(crl.get(), item.get()) != 1)
      Throw("revoked entry");
    // X509_CRL_add0_revoked took ownership on success, so the unique_ptr must let go or the entry
    // would be freed twice.
    item.release();  // owned by the list now
  }
  // Orders the entries by serial before signing, whatever the order of revoked.txt.
  X509_CRL_sort(crl.get());
  if (X509_CRL_sign(crl.get(), issuer.key.get(), EVP_sha256()) <= 0) Throw("signing the revocation list");
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509_CRL(bio.get(), crl.get()) != 1) Throw("revocation list encoding");
  const Bytes bytes = BioBytes(bio.get());
  // crl.pem is meant to be handed out, so it gets mode 0644, unlike issuer.key.
  WriteOrThrow(Join(dir, "crl.pem"), std::string(bytes.begin(), bytes.end()), 0644);
}

std::string SerialHex(X509* cert) {
  BignumPtr number(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  // BN_bn2hex yields upper-case hex; that exact text is what revoked.txt stores and what
  // RevokeCertificate compares.
  char* hex = number ? BN_bn2hex(number.get()) : nullptr;
  if (hex == nullptr) Throw("serial number");
  std::string text(hex);
  OPENSSL_free(hex);
  return text;
}

}  // namespace

void CreateIssuer(const std::string& dir, const std::string& common_name, const Validity& validity, KeyKind key_kind) {
  if (common_name.empty()) throw std::invalid_argument("the issuer needs a name");
  std::string error;
  if (!os::MakeDirectories(dir, 0700, &error)) throw std::runtime_error(error);
  // Refuses to replace an existing issuer key, though the folder itself may already exist.
  if (os::Exists(Join(dir, "issuer.key"))) throw std::runtime_error(dir + " already holds an issuer");
  IssuerKeys issuer;
  issuer.key = NewKey(key_kind);
  issuer.cert = NewCertificate(common_name, {}, validity, issuer.key.get());
  // Self-signed: the issuer name is the certificate's own subject name.
  if (X509_set_issuer_name(issuer.cert.get(), X509_get_subject_name(issuer.cert.get())) != 1) Throw("issuer name");
  AddExtension(issuer.cert.get(), issuer.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(issuer.cert.get(), issuer.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(issuer.cert.get(), issuer.cert.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(issuer.cert.get(), issuer.key.get(), EVP_sha256()) <= 0) Throw("signing the issuer certificate");
  // The key is written first, then the certificate, then the empty CRL. If a later step fails,
  // issuer.key is already present and a repeated CreateIssuer on this folder is refused.
  WriteOrThrow(Join(dir, "issuer.key"), KeyPem(issuer.key.get()), 0600);
  WriteOrThrow(Join(dir, "issuer.pem"), CertPem(issuer.cert.get()), 0644);
  // An empty list is signed at once, so crl.pem exists before anything is revoked.
  WriteCrl(dir, issuer, {});
}

Issued IssueCertificate(const std::string& dir, const CertificateRequest& request) {
  if (request.common_name.empty()) throw std::invalid_argument("the certificate needs a name");
  const IssuerKeys issuer = LoadIssuer(dir);
  // Each certificate gets a newly generated key pair of the requested kind.
  PkeyPtr key = NewKey(request.key);
  X509Ptr cert = NewCertificate(request.common_name, request.organization, request.validity, key.get());
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.cert.get())) != 1) Throw("issuer name");
  AddExtension(cert.get(), issuer.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), issuer.cert.get(), NID_key_usage, UsageText(request.usage, request.key));
  AddExtension(cert.get(), issuer.cert.get(), NID_ext_key_usage,
               request.holder == Holder::kServer ? "serverAuth" : "clientAuth,emailProtection");
  AddExtension(cert.get(), issuer.cert.get(), NID_subject_key_identifier, "hash");
  // keyid:always takes the key identifier from the issuer certificate's subject key identifier,
  // which CreateIssuer always adds.
  AddExtension(cert.get(), issuer.cert.get(), NID_authority_key_identifier, "keyid:always");
  if (!request.email.empty()) AddExtension(cert.get(), issuer.cert.get(), NID_subject_alt_name, "email:" + request.email);
  if (X509_sign(cert.get(), issuer.key.get(), EVP_sha256()) <= 0) Throw("signing the certificate");
  return {CertPem(cert.get()), KeyPem(key.get())};
}

void RevokeCertificate(const std::string& dir, const std::string& certificate_file) {
  const IssuerKeys issuer = LoadIssuer(dir);
  X509Ptr cert = ReadCertPem(ReadOrThrow(certificate_file), certificate_file);
  // The issued-by check runs before revoked.txt is read, so a certificate of another issuer
  // changes no file.
  if (X509_check_issued(issuer.cert.get(), cert.get()) != X509_V_OK)
    throw std::runtime_error(certificate_file + " was not issued by the issuer in " + dir);
  std::vector<RevokedEntry> revoked = ReadRevoked(dir);
  const std::string serial = SerialHex(cert.get());
  bool known = false;
  // Serials are compared as text; both sides come from SerialHex, so equal numbers give equal
  // strings.
  for (const auto& entry : revoked) known = known || entry.serial_hex == serial;
  // revoked.txt is rewritten only for a new serial, keeping the first revocation time. The CRL is
  // re-signed either way, with fresh lastUpdate and nextUpdate times.
  if (!known) {
    revoked.push_back({serial, static_cast<int64_t>(std::time(nullptr))});
    std::string list;
    for (const auto& entry : revoked) list += entry.serial_hex + " " + std::to_string(entry.when) + "\n";
    WriteOrThrow(Join(dir, "revoked.txt"), list, 0644);
  }
  WriteCrl(dir, issuer, revoked);
}

std::string IssuerCertificatePem(const std::string& dir) { return ReadOrThrow(Join(dir, "issuer.pem")); }

std::string RevocationListPem(const std::string& dir) { return ReadOrThrow(Join(dir, "crl.pem")); }

int64_t ParseWhen(const std::string& text, int64_t now) {
  // Relative times count from the caller's now. For example, "+2d" with now 1000 gives 1000 + 2 *
  // 86400 = 173800.
  if (text == "now") return now;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    std::size_t used = 0;
    long long amount = 0;
    try {
      // stoll skips leading spaces and accepts its own sign, so "+-3d" reads as -3 and is refused
      // below by the amount < 0 test.
      amount = std::stoll(text.substr(1), &used);
    } catch (const std::exception&) {
      throw std::invalid_argument("bad time \"" + text + "\"");
    }
    const std::string unit = text.substr(1 + used);
    const int64_t scale = unit == "d" ? 86400 : unit == "h" ? 3600 : unit == "m" ? 60 : 0;
    // Capping the amount at 100000 keeps amount * scale at most 8.64e9 seconds, far from int64
    // overflow.
    if (scale == 0 || amount < 0 || amount > 100000) throw std::invalid_argument("bad time \"" + text + "\"");
    return text[0] == '+' ? now + amount * scale : now - amount * scale;
  }
  struct tm parts {};
  int consumed = 0;
  // %n records how many characters the date used. For "2030-01-02" that is 10, the whole text, so
  // the time of day stays 00:00:00.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &consumed) == 3) {
    // Any text after the date must parse as "THH:MM:SS" followed by Z, and the whole text must end
    // in 'Z'.
    if (static_cast<std::size_t>(consumed) != text.size() &&
        (std::sscanf(text.c_str() + consumed, "T%2d:%2d:%2dZ%n", &parts.tm_hour, &parts.tm_min, &parts.tm_sec,
                     &consumed) != 3 ||
         text.c_str()[text.size() - 1] != 'Z'))
      throw std::invalid_argument("bad time \"" + text + "\"");
    // Seconds up to 60 allow a leap second. Days are only checked to 1..31, and timegm carries a
    // day such as February 31 over into March.
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 60)
      throw std::invalid_argument("bad time \"" + text + "\"");
    // struct tm counts years from 1900 and months from 0.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&parts));
  }
  throw std::invalid_argument("bad time \"" + text + "\"");
}

}  // namespace zpki::tool
