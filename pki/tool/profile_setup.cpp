/*
 * Builds a profile folder from PEM files, merges further PEM items into its local.gdbm store, and
 * records profiles in the registry file. Every input is parsed into OpenSSL X509_INFO stacks by
 * ReadItems. Store collects certificates and revocation lists from those stacks and writes them
 * back out as PEM through Pem. Registry work loads the file with LoadRegistry, edits it with
 * RegistryIni::SetValue and then writes the whole text once. Every failure surfaces as an
 * exception carrying a text for the user.
 */
#include "profile_setup.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <charconv>
#include <stdexcept>

#include "failure.h"
#include "os_files.h"
#include "ossl.h"
#include "registry_ini.h"
#include "text_cp1251.h"

namespace zpki::tool {

namespace {

// Turns the error-text style of os::ReadFile into an exception, so callers can chain reading and
// parsing in one expression.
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

void FreeInfos(STACK_OF(X509_INFO) * stack) { sk_X509_INFO_pop_free(stack, X509_INFO_free); }
using InfosPtr = std::unique_ptr<STACK_OF(X509_INFO), OsslDeleter<FreeInfos>>;

// Password callback that returns -1, which OpenSSL takes as failure, so reading an encrypted item
// never waits on a prompt.
int NoPassword(char*, int, int, void*) { return -1; }

// The PEM items of a file or text; throws when it holds none.
InfosPtr ReadItems(const std::string& pem, const std::string& what) {
  BioPtr bio = MemoryBio({reinterpret_cast<const uint8_t*>(pem.data()), pem.size()});
  InfosPtr infos(PEM_X509_INFO_read_bio(bio.get(), nullptr, NoPassword, nullptr));
  if (!infos) throw std::runtime_error(what + ": not readable PEM (" + TakeOpenSslErrors() + ")");
  return infos;
}

// Runs write into a memory BIO and returns the text. write is any callable that takes a BIO* and
// returns 1 on success, as the PEM_write_bio functions do; any other result throws.
std::string Pem(auto write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) throw std::runtime_error("PEM encoding failed");
  const Bytes bytes = BioBytes(bio.get());
  return std::string(bytes.begin(), bytes.end());
}

// In-memory certificate store. Through Add, certs keeps first-seen order without duplicates and
// crls keeps one list per issuer name, the one added last. Serialize writes every certificate
// first, then every list.
struct Store {
  std::vector<X509Ptr> certs;
  std::vector<X509CrlPtr> crls;

  void Add(const InfosPtr& infos) {
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
      if (info->x509 != nullptr) {
        bool present = false;
        // Linear scan with X509_cmp, so a certificate met again in another file, or twice in one
        // file, is stored once.
        for (const auto& cert : certs) present = present || X509_cmp(cert.get(), info->x509) == 0;
        if (!present) certs.push_back(ShareCertificate(info->x509));
      }
      if (info->crl != nullptr) {
        // A newer list replaces an older one of the same issuer. With lists A1 then A2 from issuer
        // A, A1 is erased and A2 appended, so the last one read wins.
        std::erase_if(crls, [&](const X509CrlPtr& crl) {
          return X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_CRL_get_issuer(info->crl)) == 0;
        });
        // The X509_INFO stack drops its own reference when infos is freed, so a reference is taken
        // here before the list is kept in crls.
        X509_CRL_up_ref(info->crl);
        crls.emplace_back(info->crl);
      }
    }
  }

  std::string Serialize() const {
    std::string out;
    for (const auto& cert : certs) out += Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
    for (const auto& crl : crls) out += Pem([&](BIO* bio) { return PEM_write_bio_X509_CRL(bio, crl.get()); });
    return out;
  }
};

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A missing or unreadable registry file parses as an empty one, so the first registration starts
// from nothing instead of failing.
RegistryIni LoadRegistry(const std::string& file) {
  const auto bytes = os::ReadFile(file);
  return RegistryIni::Parse(bytes ? *bytes : std::string());
}

// Gives missing when the key is absent and throws unless the whole value is a decimal int. For
// example, "3" gives 3, while "3x" or "+3" throws, since from_chars must reach the end and takes
// no plus sign.
int ReadInteger(const RegistryIni& ini, const std::string& section, const char* key, int missing) {
  const auto text = ini.Value(section, key);
  if (!text) return missing;
  int value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size())
    throw std::runtime_error(std::string("registry value ") + key + " is not an integer: \"" + *text + "\"");
  return value;
}

}  // namespace

// All inputs are read and checked before the folder is created, so a bad key, certificate or other
// file leaves the disk untouched.
void CreateProfile(const std::string& folder, const std::string& key_file, const std::string& cert_file,
                   const std::vector<std::string>& other_files) {
  const InfosPtr key_items = ReadItems(ReadOrThrow(key_file), key_file);
  const InfosPtr cert_items = ReadItems(ReadOrThrow(cert_file), cert_file);
  // key borrows the pointer inside key_items and stays valid only while that stack lives, which is
  // to the end of this function. The first item holding a key wins, and cert below is found the
  // same way in cert_items.
  EVP_PKEY* key = nullptr;
  for (int i = 0; i < sk_X509_INFO_num(key_items.get()) && key == nullptr; ++i) {
    X509_INFO* info = sk_X509_INFO_value(key_items.get(), i);
    if (info->x_pkey != nullptr) key = info->x_pkey->dec_pkey;
  }
  if (key == nullptr) throw std::runtime_error(key_file + " holds no readable private key");
  X509* cert = nullptr;
  for (int i = 0; i < sk_X509_INFO_num(cert_items.get()) && cert == nullptr; ++i)
    cert = sk_X509_INFO_value(cert_items.get(), i)->x509;
  if (cert == nullptr) throw std::runtime_error(cert_file + " holds no certificate");
  // A mismatch leaves OpenSSL errors queued; they are cleared so they do not appear in a later
  // TakeOpenSslErrors text.
  if (X509_check_private_key(cert, key) != 1) {
    ERR_clear_error();
    throw std::runtime_error(key_file + " is not the key of " + cert_file);
  }
  Store others;
  for (const auto& file : other_files) others.Add(ReadItems(ReadOrThrow(file), file));

  std::string error;
  if (!os::MakeDirectories(folder, 0700, &error)) throw std::runtime_error(error);
  // local.pse is the key, written with no cipher, followed by the certificate; the file's 0600
  // mode is what guards it.
  const std::string pse =
      Pem([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); }) +
      Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
  WriteOrThrow(WithSlash(folder) + "local.pse", pse, 0600);
  // Written even when no other files were given; the store then holds no items.
  WriteOrThrow(WithSlash(folder) + "local.gdbm", others.Serialize(), 0644);
}

// The existing local.gdbm is read before the new files, so stored certificates keep their place
// and a list from a new file replaces a stored list of the same issuer. A missing store throws
// before anything is written.
void ImportIntoProfile(const std::string& folder, const std::vector<std::string>& files) {
  const std::string path = WithSlash(folder) + "local.gdbm";
  Store store;
  store.Add(ReadItems(ReadOrThrow(path), path));
  for (const auto& file : files) store.Add(ReadItems(ReadOrThrow(file), file));
  WriteOrThrow(path, store.Serialize(), 0644);
}

int RegisterProfile(const std::string& registry_file, const std::string& name_utf8, const std::string& folder,
                    bool select) {
  if (registry_file.empty()) throw std::runtime_error("no registry file: set GRXLINK_REGISTRY or HOME");
  // Profile names are Windows-1251 text like every text the client library compares.
  const std::string name = Utf8ToCp1251(name_utf8);
  if (name.empty()) throw std::invalid_argument("a profile needs a name");
  RegistryIni ini = LoadRegistry(registry_file);
  const std::string key = kProfilesKey;
  const int count = ReadInteger(ini, key, "Count", 0);
  // A negative Count is refused, since index would otherwise start below 0.
  if (count < 0) throw std::runtime_error("registry value Count is negative");
  // index starts at count, meaning a new entry; a name matched without regard to case in sections
  // 0 to count-1 reuses that slot. With Count=2 and entries Main and Test, registering main gives
  // 0 and Count stays 2, while registering New gives 2 and Count becomes 3.
  int index = count;
  for (int i = 0; i < count; ++i) {
    const auto existing = ini.Value(key + "\\" + std::to_string(i), "ProfileName");
    if (existing && EqualNoCaseCp1251(*existing, name)) {
      index = i;
      break;
    }
  }
  const std::string entry = key + "\\" + std::to_string(index);
  if (index == count) ini.SetValue(key, "Count", std::to_string(count + 1));
  if (select) ini.SetValue(key, "CurSel", std::to_string(index));
  ini.SetValue(entry, "ProfileName", name);
  // BasePath is stored absolute and with a trailing slash, so a later reader does not depend on
  // this process's current directory.
  ini.SetValue(entry, "BasePath", WithSlash(os::AbsolutePath(folder)));
  std::string error;
  const auto slash = registry_file.rfind('/');
  // Creates the registry file's parent folder; a file name with no slash, or one directly under
  // the root, needs none.
  if (slash != std::string::npos && slash > 0 && !os::MakeDirectories(registry_file.substr(0, slash), 0700, &error))
    throw std::runtime_error(error);
  WriteOrThrow(registry_file, ini.Serialize(), 0600);
  return index;
}

ProfileList ListProfiles(const std::string& registry_file) {
  if (registry_file.empty()) throw std::runtime_error("no registry file: set GRXLINK_REGISTRY or HOME");
  const RegistryIni ini = LoadRegistry(registry_file);
  const std::string key = kProfilesKey;
  ProfileList list;
  const int count = ReadInteger(ini, key, "Count", 0);
  list.current = ReadInteger(ini, key, "CurSel", -1);
  // Indexes run up to Count. A missing section is skipped while the others keep their own index,
  // and current stays -1 when CurSel is absent. A negative Count yields an empty list.
  for (int i = 0; i < count; ++i) {
    const std::string entry = key + "\\" + std::to_string(i);
    if (!ini.HasSection(entry)) continue;
    list.profiles.push_back({i, ini.Value(entry, "ProfileName").value_or(""), ini.Value(entry, "BasePath").value_or("")});
  }
  return list;
}

}  // namespace zpki::tool
