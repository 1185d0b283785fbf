// A test key infrastructure made by the zpki tool in a temporary folder, and the environment
// that points the binding at it: an issuer; certificates "user", "server", "revoked" (revoked
// in the issuer's list), "expired" (valid until yesterday) and "signonly" (a server
// certificate without the encryption usage); profiles "user", "server", "revoked" and
// "expired" registered in the folder's registry file, "user" the current one.
//
// The binding loads the library named by $ZPKI_LIBRARY once per process, so the variable is
// set for the whole process before the first test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace grx::testing {

class TestPki {
 public:
  TestPki() {
    setenv("ZPKI_LIBRARY", ZPKI1_TEST_LIBRARY, 1);
    setenv("GRXLINK_REGISTRY", Registry().c_str(), 1);
    const std::string d = dir_.Path();
    Tool("issuer create --dir " + d + "/issuer --name 'Test Issuer'");
    Issue("user", "user", "--days 30");
    Issue("server", "server", "--days 30");
    Issue("revoked", "user", "--days 30");
    Issue("expired", "user", "--from -10d --to -1d");
    Issue("signonly", "server", "--days 30 --usage sign");
    Tool("revoke --issuer " + d + "/issuer --cert " + d + "/revoked.pem");
    const std::string trust = " --add " + d + "/issuer/issuer.pem --add " + d + "/issuer/crl.pem";
    Tool("profile create --dir " + d + "/p/user --key " + d + "/user.key --cert " + d + "/user.pem" + trust +
         " --add " + d + "/server.pem --add " + d + "/signonly.pem --register user --select --registry " + Registry());
    Tool("profile create --dir " + d + "/p/server --key " + d + "/server.key --cert " + d + "/server.pem" + trust +
         " --add " + d + "/user.pem --add " + d + "/revoked.pem --register server --registry " + Registry());
    Tool("profile create --dir " + d + "/p/revoked --key " + d + "/revoked.key --cert " + d + "/revoked.pem" + trust +
         " --add " + d + "/server.pem --register revoked --registry " + Registry());
    Tool("profile create --dir " + d + "/p/expired --key " + d + "/expired.key --cert " + d + "/expired.pem" + trust +
         " --add " + d + "/server.pem --register expired --registry " + Registry());
  }

  const std::string& Dir() const { return dir_.Path(); }
  std::string Registry() const { return dir_.File("registry.ini"); }
  std::string ProfileDir(const std::string& name) const { return dir_.Path() + "/p/" + name + "/"; }

  // Runs the tool; a failure fails the test that asked.
  void Tool(const std::string& arguments) const {
    const std::string command = std::string("'") + ZPKI_TOOL + "' " + arguments + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

 private:
  void Issue(const std::string& name, const std::string& type, const std::string& validity) {
    Tool("issue --issuer " + dir_.Path() + "/issuer --type " + type + " --name " + name + " --out " + dir_.Path() +
         "/" + name + " " + validity);
  }

  TempDir dir_;
};

// One infrastructure per test program run: making keys is the slow part of these tests.
inline TestPki& SharedPki() {
  static TestPki pki;
  return pki;
}

}  // namespace grx::testing
