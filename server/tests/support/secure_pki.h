// The key infrastructure of the secure-channel tests, made by the zpki tool in a temporary
// folder, and the environment that points the crypto library at it (for this process and the
// qxserver it starts):
//   - certificates "user", "other" (a second user), "server", and "revoked" (revoked in the
//     issuer's list);
//   - profiles "server" (it knows every user certificate and the revocation list), "user" and
//     "other", and "stale", the revoked key with stores that have never seen the revocation
//     list, so that only the server can tell.
// Making keys is the slow part (about half a second per tool run): one per test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace qx::testing {

class SecurePki {
 public:
  SecurePki() {
    setenv("ZPKI_LIBRARY", ZPKI1_TEST_LIBRARY, 1);
    setenv("GRXLINK_REGISTRY", Registry().c_str(), 1);
    const std::string d = dir_.Path();
    Tool("issuer create --dir " + d + "/issuer --name 'Test Issuer'");
    Issue("user", "user");
    Issue("other", "user");
    Issue("server", "server");
    Issue("revoked", "user");
    Tool("revoke --issuer " + d + "/issuer --cert " + d + "/revoked.pem");
    const std::string issuer = " --add " + d + "/issuer/issuer.pem";
    const std::string crl = " --add " + d + "/issuer/crl.pem";
    const std::string server = " --add " + d + "/server.pem";
    Profile("server", "server", issuer + crl + " --add " + d + "/user.pem --add " + d + "/other.pem --add " + d +
                                    "/revoked.pem");
    Profile("user", "user", issuer + crl + server);
    Profile("other", "other", issuer + crl + server);
    Profile("stale", "revoked", issuer + server);
  }

  std::string Registry() const { return dir_.File("registry.ini"); }

 private:
  void Tool(const std::string& arguments) const {
    const std::string command = std::string("'") + ZPKI_TOOL + "' " + arguments + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void Issue(const std::string& name, const std::string& type) {
    Tool("issue --issuer " + dir_.Path() + "/issuer --type " + type + " --name " + name + " --out " + dir_.Path() +
         "/" + name + " --days 30");
  }
  void Profile(const std::string& name, const std::string& key, const std::string& adds) {
    const std::string d = dir_.Path();
    Tool("profile create --dir " + d + "/p/" + name + " --key " + d + "/" + key + ".key --cert " + d + "/" + key +
         ".pem" + adds + " --register " + name + " --registry " + Registry());
  }

  grx::testing::TempDir dir_;
};

inline SecurePki& SharedSecurePki() {
  static SecurePki pki;
  return pki;
}

}  // namespace qx::testing
