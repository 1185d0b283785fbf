// The test issuer of the zpki tool: a folder with the issuer's key and certificate, the list
// of revoked serial numbers and the current revocation list.
//
//     issuer.key   the issuer's private key (PEM, mode 600)
//     issuer.pem   its self-signed certificate
//     revoked.txt  one revoked serial number (hexadecimal) and time (seconds since 1970) a line
//     crl.pem      the revocation list, signed anew after every change
//
// Functions throw std::runtime_error with a text for the user. Not thread-safe for the same
// folder.
#pragma once

#include <cstdint>
#include <string>

namespace zpki::tool {

enum class KeyKind { kEc, kRsa };

struct Validity {
  int64_t not_before = 0;  // seconds since 1970
  int64_t not_after = 0;
};

// Usage bits of a certificate to issue.
inline constexpr uint32_t kUseSign = 1;
inline constexpr uint32_t kUseNonRepudiation = 2;
inline constexpr uint32_t kUseEncrypt = 4;

enum class Holder { kUser, kServer };

struct CertificateRequest {
  Holder holder = Holder::kUser;
  std::string common_name;   // UTF-8
  std::string organization;  // UTF-8, may be empty
  std::string email;         // may be empty
  Validity validity;
  uint32_t usage = kUseSign | kUseNonRepudiation | kUseEncrypt;
  KeyKind key = KeyKind::kEc;
};

struct Issued {
  std::string certificate_pem;
  std::string key_pem;
};

void CreateIssuer(const std::string& dir, const std::string& common_name, const Validity& validity, KeyKind key);

Issued IssueCertificate(const std::string& dir, const CertificateRequest& request);

// Adds the certificate in the PEM file to the revoked list and signs a new list. Revoking a
// certificate twice is no error.
void RevokeCertificate(const std::string& dir, const std::string& certificate_file);

// The issuer's certificate and current revocation list, PEM.
std::string IssuerCertificatePem(const std::string& dir);
std::string RevocationListPem(const std::string& dir);

// Parses "now", "+N" / "-N" with a unit d, h or m (days, hours, minutes from now), or a UTC
// date "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SSZ". Throws std::invalid_argument.
int64_t ParseWhen(const std::string& text, int64_t now);

}  // namespace zpki::tool
