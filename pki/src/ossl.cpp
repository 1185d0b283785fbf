/*
 * Small helpers around OpenSSL: wrapping spans in memory BIOs, converting certificates to and from
 * DER, sharing references, and turning times, names and bytes into plain values, throwing Failure
 * when OpenSSL cannot do the work.
 */
#include "ossl.h"

#include <openssl/bio.h>

#include <ctime>

#include "failure.h"
#include "zpki1.h"

namespace zpki {

BioPtr MemoryBio(std::span<const uint8_t> bytes) {
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) FailOpenSsl(VCERT_E_NO_MEMORY, "memory BIO");
  return bio;
}

Bytes BioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // An empty BIO gives empty bytes; the data is copied out, so the result outlives the BIO.
  if (size <= 0 || data == nullptr) return {};
  return Bytes(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size);
}

Bytes CertificateDer(X509* cert) {
  // Two passes: the first call with a null output only measures and the second writes. i2d
  // advances its output pointer, so a copy of the data pointer is passed.
  const int size = i2d_X509(cert, nullptr);
  if (size <= 0) FailOpenSsl(VCERT_E_BAD_CERT, "certificate encoding");
  Bytes der(static_cast<std::size_t>(size));
  uint8_t* out = der.data();
  i2d_X509(cert, &out);
  return der;
}

X509Ptr CertificateFromDer(std::span<const uint8_t> der) {
  const uint8_t* in = der.data();
  X509Ptr cert(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
  // Bytes left over after one certificate also count as a decoding failure.
  if (!cert || in != der.data() + der.size()) FailOpenSsl(VCERT_E_BAD_CERT, "certificate decoding");
  return cert;
}

X509Ptr ShareCertificate(X509* cert) {
  // The extra reference balances the free the returned owner performs, so the caller's own
  // reference stays valid.
  X509_up_ref(cert);
  return X509Ptr(cert);
}

PkeyPtr ShareKey(EVP_PKEY* key) {
  EVP_PKEY_up_ref(key);
  return PkeyPtr(key);
}

int64_t EpochSeconds(const ASN1_TIME* time) {
  struct tm parts {};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) Fail(VCERT_E_BAD_CERT, "certificate time");
  // timegm reads the broken-down time as UTC, which is how ASN.1 times are given.
  return static_cast<int64_t>(timegm(&parts));
}

std::string NameText(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) FailOpenSsl(VCERT_E_NO_MEMORY, "memory BIO");
  // RFC 2253 form with the UTF-8 bytes kept as they are instead of escaped.
  const unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
  if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) FailOpenSsl(VCERT_E_BAD_CERT, "name text");
  const Bytes bytes = BioBytes(bio.get());
  return std::string(bytes.begin(), bytes.end());
}

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace zpki
