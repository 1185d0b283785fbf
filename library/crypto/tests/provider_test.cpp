/*
 * Tests how the crypto provider opens a key profile from the registry, describes its session
 * certificate and searches certificates. The fixture points GRXLINK_REGISTRY at the shared test
 * PKI's registry; some tests repoint it at a temporary file they write through platform::Registry.
 * Since each provider reads the registry file when it is created, later writes take effect at the
 * next CreateLocal. Failures are checked by error code, by reporting function name, and sometimes
 * by message text.
 */
#include "crypto/validata_provider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crypto/tests/test_pki.h"
#include "crypto/validata_error.h"
#include "platform/registry.h"
#include "platform/win1251.h"
#include "zpki1.h"

namespace grx {
namespace {

using testing::SharedPki;

// Profiles key written directly in the registry edge-case tests.
constexpr char kProfiles[] = "HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles";

// Expects CreateLocal to fail with an EValidataError of the code and function name.
void ExpectCreateLocalFails(const std::string& name, uint32_t code, const std::string& function) {
  try {
    TValidataCryptoProvider::CreateLocal(name, 12);
    // Reached only when no exception was thrown, which counts as a failure.
    ADD_FAILURE() << "profile \"" << name << "\" opened";
  } catch (const EValidataError& e) {
    EXPECT_EQ(e.ErrorCode(), code) << e.what();
    EXPECT_EQ(e.FunctionName(), function);
  }
}

class Provider : public ::testing::Test {
 protected:
  void SetUp() override {
    SharedPki();
    setenv("GRXLINK_REGISTRY", SharedPki().Registry().c_str(), 1);
  }
};

TEST_F(Provider, ChoosesTheProfileByNameIgnoringCaseOrByCurrentSelection) {
  struct Case {
    std::string requested;
    std::string chosen;
  };
  // An empty request falls to CurSel in the shared registry, which selects the user profile.
  for (const Case& c : {Case{"user", "user"}, Case{"SERVER", "server"}, Case{"", "user"}}) {
    auto provider = TValidataCryptoProvider::CreateLocal(c.requested, 12);
    EXPECT_EQ(provider->ProfileName(), c.chosen) << c.requested;
    // Both store paths are built from the profile's base path, which ends in a separator.
    EXPECT_EQ(provider->SignedStorePath(), "pse://signed/" + SharedPki().ProfileDir(c.chosen) + "local.pse");
    EXPECT_EQ(provider->LocalStorePath(), "file://" + SharedPki().ProfileDir(c.chosen) + "local.gdbm");
    EXPECT_TRUE(provider->IsLocal());
    EXPECT_NE(provider->Context(), 0u);
  }
}

TEST_F(Provider, SessionCertificateDescribesTheUsersCertificate) {
  auto provider = TValidataCryptoProvider::CreateLocal("user", 12);
  const auto certificate = provider->SessionCertificate();
  EXPECT_EQ(certificate->Text(), "CN=user");
  ASSERT_GE(certificate->TextList().size(), 2u);
  EXPECT_EQ(certificate->TextList()[0], "CN=Test Issuer");
  EXPECT_EQ(certificate->TextList()[1], "user");
  EXPECT_EQ(certificate->KeyUsage() & 9, 9);
  // The validity span is checked as thirty days plus 300 seconds, within five seconds either way.
  EXPECT_NEAR(static_cast<double>(certificate->ValidTo() - certificate->ValidFrom()), 30 * 86400.0 + 300, 5);
  EXPECT_FALSE(certificate->IsExpired());
  EXPECT_FALSE(certificate->IsRevoked());
  EXPECT_EQ(certificate->Key().kind, 2u);  // own certificates name their store and place
  EXPECT_EQ(provider->Certificates().Count(), 1u);
  // The provider's own list holds exactly one certificate, and the returned handle is its only
  // reference.
  EXPECT_EQ(certificate->RefCount(), 1);
}

TEST_F(Provider, NoMatchingProfileNamesTheRequestedOne) {
  const uint32_t code = VCERT_E_PROFILE_NOT_FOUND;
  // The reported function name quotes the requested profile name.
  ExpectCreateLocalFails("nosuch", code, "CryptoProvider.CreateLocal('nosuch')");

  testing::TempDir dir;
  // With no profiles key the lookup finds nothing, so the error matches that of an unknown name.
  setenv("GRXLINK_REGISTRY", dir.File("empty.ini").c_str(), 1);  // no profiles key at all
  ExpectCreateLocalFails("user", code, "CryptoProvider.CreateLocal('user')");
}

TEST_F(Provider, RegistryEdgeCases) {
  testing::TempDir dir;
  const std::string file = dir.File("registry.ini");
  setenv("GRXLINK_REGISTRY", file.c_str(), 1);
  platform::Registry registry(file);
  const std::string base = SharedPki().ProfileDir("server");
  registry.WriteValue(kProfiles, "Count", "2");
  registry.WriteValue(std::string(kProfiles) + "\\0", "ProfileName", "first");
  registry.WriteValue(std::string(kProfiles) + "\\0", "BasePath", SharedPki().ProfileDir("user"));
  registry.WriteValue(std::string(kProfiles) + "\\1", "ProfileName", "MAIN");
  // Drops the trailing separator so the provider has to add it back.
  registry.WriteValue(std::string(kProfiles) + "\\1", "BasePath", base.substr(0, base.size() - 1));

  // A base path without a trailing separator gets one; the name matches ignoring case.
  auto main = TValidataCryptoProvider::CreateLocal("Main", 12);
  EXPECT_EQ(main->SignedStorePath(), "pse://signed/" + base + "local.pse");
  EXPECT_EQ(main->ProfileName(), "MAIN");
  // Without CurSel an empty name matches only a profile whose name is empty.
  ExpectCreateLocalFails("", VCERT_E_PROFILE_NOT_FOUND, "CryptoProvider.CreateLocal('')");
  // With CurSel 1 an empty name chooses profile 1.
  registry.WriteValue(kProfiles, "CurSel", "1");
  // The later writes go straight to the file, and each CreateLocal reads them.
  EXPECT_EQ(TValidataCryptoProvider::CreateLocal("", 12)->ProfileName(), "MAIN");
  // With profile 0 renamed to empty, an empty request matches profile 0 by name before profile 1
  // is reached by CurSel, so the user certificate is opened.
  registry.WriteValue(std::string(kProfiles) + "\\0", "ProfileName", "");
  EXPECT_EQ(TValidataCryptoProvider::CreateLocal("", 12)->SessionCertificate()->Text(), "CN=user");

  registry.WriteValue(kProfiles, "CurSel", "one");
  // A CurSel that exists but is not an integer throws, even though the value is optional.
  EXPECT_THROW(TValidataCryptoProvider::CreateLocal("", 12), ERegistryValueError);
  registry.WriteValue(kProfiles, "Count", "two");
  // A bad Count throws before any name is compared, even with a name requested.
  EXPECT_THROW(TValidataCryptoProvider::CreateLocal("main", 12), ERegistryValueError);
}

TEST_F(Provider, StoreNameIsReadUnlessFlagFourIsGiven) {
  testing::TempDir dir;
  const std::string file = dir.File("registry.ini");
  setenv("GRXLINK_REGISTRY", file.c_str(), 1);
  platform::Registry registry(file);
  registry.WriteValue("HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\store\\2", "name", "trading");
  registry.WriteValue(kProfiles, "Count", "1");
  registry.WriteValue(std::string(kProfiles) + "\\0", "ProfileName", "user");
  registry.WriteValue(std::string(kProfiles) + "\\0", "BasePath", SharedPki().ProfileDir("user"));
  // Flags 12 include the 4 bit and 8 does not, so only the call with 8 reads the store name.
  EXPECT_EQ(TValidataCryptoProvider::CreateLocal("user", 8)->StoreName(), "trading");
  EXPECT_EQ(TValidataCryptoProvider::CreateLocal("user", 12)->StoreName(), "");
}

TEST_F(Provider, RefusesRevokedAndExpiredKeys) {
  try {
    TValidataCryptoProvider::CreateLocal("revoked", 12);
    ADD_FAILURE() << "revoked key accepted";
  } catch (const EValidataError& e) {
    // The revoked certificate is found, but the provider's own check refuses it with this code and
    // message.
    EXPECT_EQ(e.ErrorCode(), 9u);
    EXPECT_EQ(std::string(e.what()), "Сертификат находится в списке отозванных"_w1251);
    EXPECT_EQ(e.FunctionName(), "TValidataCryptoProvider.CheckSessionCertificate");
  }
  // The expired certificate never reaches the session-certificate check: the search for own
  // certificates leaves expired ones out, and finding none is the failure.
  ExpectCreateLocalFails("expired", VCERT_E_CERT_NOT_FOUND, "VCERT_FindCert");
}

TEST_F(Provider, RefusesAKeyStoreThatOthersCanRead) {
  testing::TempDir dir;
  SharedPki().Tool("profile create --dir " + dir.Path() + "/open --key " + SharedPki().Dir() + "/user.key --cert " +
                   SharedPki().Dir() + "/user.pem --add " + SharedPki().Dir() + "/issuer/issuer.pem");
  // Group and world read access on the key store is refused, and the message names the mode 644.
  ASSERT_EQ(chmod((dir.Path() + "/open/local.pse").c_str(), 0644), 0);
  try {
    TValidataCryptoProvider::CreateFromBasePath(dir.Path() + "/open", 12);
    ADD_FAILURE() << "world-readable key accepted";
  } catch (const EValidataError& e) {
    EXPECT_EQ(e.ErrorCode(), VCERT_E_KEY_NOT_PRIVATE);
    EXPECT_EQ(e.FunctionName(), "VCERT_InitializeEx");
    EXPECT_NE(std::string(e.what()).find("644"), std::string::npos) << e.what();
  }
}

TEST_F(Provider, FindsServerCertificatesThatAreValidAndAllowEncryption) {
  auto provider = TValidataCryptoProvider::CreateLocal("user", 12);
  const std::string issuer = provider->SessionCertificate()->TextList()[0];
  std::unique_ptr<TValidataCertificates> found;
  // The name criterion matches "CN=server" despite the different letter case.
  provider->FindAllCertificates(found, {2, 10}, {"Server", issuer}, true, false, false);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->Count(), 1u);
  EXPECT_EQ((*found)[0]->Text(), "CN=server");

  // The sign-only server certificate matches the name but lacks the encryption usage.
  provider->FindAllCertificates(found, {2}, {"signonly"}, true, false, false);
  EXPECT_EQ(found->Count(), 1u);
  // Unknown criterion types are ignored; nothing found is an error only when strict.
  std::unique_ptr<TValidataCertificates> none;
  // Type 99 is skipped, and the result is an empty list rather than null.
  provider->FindAllCertificates(none, {2, 99}, {"nobody", "x"}, true, false, false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Empty());
  try {
    // The final true makes an empty result an error reported by the library's find call.
    provider->FindAllCertificates(none, {2}, {"nobody"}, true, false, true);
    ADD_FAILURE() << "strict search found nothing and did not fail";
  } catch (const EValidataError& e) {
    EXPECT_EQ(e.ErrorCode(), VCERT_E_CERT_NOT_FOUND);
    EXPECT_EQ(e.FunctionName(), "VCERT_FindCert");
  }
}

}  // namespace
}  // namespace grx
