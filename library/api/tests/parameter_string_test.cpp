/*
 * Checks how parameter text is split and read, and how decimal values fall back to defaults. It
 * also checks how Configure turns parameters into connection kind, address, service, time
 * synchronisation and numeric settings, and how the log file name is built from cleaned parts.
 */
#include "api/parameter_string.h"

#include <gtest/gtest.h>

#include "api/connection.h"
#include "api/session_log.h"

namespace grx {
namespace {

TEST(ParameterString, KeysAreCaseInsensitiveUntrimmedAndFirstWins) {
  // Mixes CR LF, LF and lone CR breaks. "PORT = 1" defines "PORT " with the value " 1", and
  // "#SYNCTIME" is a key of its own that SYNCTIME does not find.
  const ParameterString p("host=a\r\nHOST=b\nPORT = 1\r#SYNCTIME=1\nnoequals\nEMPTY=\nV=x=y ");
  EXPECT_EQ(p.Value("HOST"), "a");
  EXPECT_EQ(p.Value("PORT"), "");
  EXPECT_EQ(p.Value("PORT "), " 1");
  EXPECT_EQ(p.Value("SYNCTIME"), "");
  EXPECT_TRUE(p.Has("#SYNCTIME"));
  EXPECT_FALSE(p.Has("noequals"));
  EXPECT_TRUE(p.Has("EMPTY"));
  EXPECT_FALSE(p.Has("MISSING"));
  EXPECT_EQ(p.Value("V"), "x=y ");
}

TEST(ParameterString, IntegersTakeDefaultsWhenNotDecimal) {
  // C fails on its trailing letter, E on its leading blank and F on exceeding 32 bits, while G's
  // plus sign is accepted.
  const ParameterString p("A=42\nB=-7\nC=12x\nD=\nE= 5\nF=99999999999\nG=+3");
  EXPECT_EQ(p.IntValue("A", 0), 42);
  EXPECT_EQ(p.IntValue("B", 0), -7);
  EXPECT_EQ(p.IntValue("C", 10), 10);
  EXPECT_EQ(p.IntValue("D", 10), 10);
  EXPECT_EQ(p.IntValue("E", 10), 10);
  EXPECT_EQ(p.IntValue("F", 10), 10);
  EXPECT_EQ(p.IntValue("G", 10), 3);
  EXPECT_EQ(p.IntValue("H", -1), -1);
}

// One row: the parameter text, and the kind, address, service and sync flag that Configure is
// expected to set.
struct KindCase {
  const char* params;
  ConnectionKind kind;
  const char* address;
  const char* service;
  bool sync_time;
};

class ConnectionKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ConnectionKinds, ParametersChooseKindAddressAndService) {
  const KindCase& c = GetParam();
  TConnection session;
  session.Configure(ParameterString(c.params));
  EXPECT_EQ(session.kind, c.kind);
  EXPECT_EQ(session.address, c.address);
  EXPECT_EQ(session.service, c.service);
  EXPECT_EQ(session.sync_time, c.sync_time);
}

// PORT chooses a serial line with BAUDRATE as service, even beside HOST and SERVICE. HOST alone
// chooses a named pipe, named by PIPE when given, and SERVICE chooses TCP. USERID chooses an
// access point whose service is SERVICE, or else SERVER. Access points start with sync off unless
// SYNCTIME=yes; elsewhere "n", "F" or "0" turn it off, and "#SYNCTIME=0" changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionKinds,
    ::testing::Values(
        KindCase{"PORT=COM2\nHOST=srv\nSERVICE=7001\nBAUDRATE=9600", ConnectionKind::kSerial, "COM2", "9600", true},
        KindCase{"HOST=srv", ConnectionKind::kNamedPipe, "srv", "", true},
        KindCase{"HOST=srv\nPIPE=qx", ConnectionKind::kNamedPipe, "srv", "qx", true},
        KindCase{"HOST=srv\nSERVICE=7001", ConnectionKind::kTcp, "srv", "7001", true},
        KindCase{"HOST=srv\nSERVER=ap1\nUSERID=u", ConnectionKind::kAccessPoint, "srv", "ap1", false},
        KindCase{"HOST=srv\nSERVICE=7001\nSERVER=ap1\nUSERID=u", ConnectionKind::kAccessPoint, "srv", "7001", false},
        KindCase{"HOST=srv\nSERVICE=1\nSYNCTIME=n", ConnectionKind::kTcp, "srv", "1", false},
        KindCase{"HOST=srv\nSERVICE=1\nSYNCTIME=F", ConnectionKind::kTcp, "srv", "1", false},
        KindCase{"HOST=srv\nSERVICE=1\nSYNCTIME=0", ConnectionKind::kTcp, "srv", "1", false},
        KindCase{"HOST=srv\nSERVICE=1\n#SYNCTIME=0", ConnectionKind::kTcp, "srv", "1", true},
        KindCase{"HOST=srv\nSERVICE=1\nUSERID=u\nSYNCTIME=yes", ConnectionKind::kAccessPoint, "srv", "1", true}));

TEST(ConnectionSettings, NumbersLevelsAndProfileFlags) {
  TConnection session;
  // LOGGING=0 is expected to read as level 1, CONNECTTIME=0 to stay 0, and an empty PROFILENAME
  // still to count as given.
  session.Configure(ParameterString("HOST=h\nSERVICE=1\nLOGGING=0\nTIMEOUT=10000\nRETRIES=3\nCONNECTTIME=0\nPROFILENAME="));
  EXPECT_EQ(session.log_level, 1);
  EXPECT_EQ(session.read_timeout, 10000);
  EXPECT_EQ(session.retries, 3);
  EXPECT_EQ(session.connect_time, 0);
  EXPECT_TRUE(session.profile_given);

  TConnection defaults;
  // A non-decimal TIMEOUT falls back to -1, and absent RETRIES and CONNECTTIME give 10 and 60000.
  defaults.Configure(ParameterString("HOST=h\nSERVICE=1\nLOGGING=2\nTIMEOUT=abc"));
  EXPECT_EQ(defaults.log_level, 2);
  EXPECT_EQ(defaults.read_timeout, -1);
  EXPECT_EQ(defaults.retries, 10);
  EXPECT_EQ(defaults.connect_time, 60000);
  EXPECT_FALSE(defaults.profile_given);
}

TEST(LogFileName, CleanedPartsAndUserSuffix) {
  EXPECT_EQ(CleanNamePart("  \\\\.\\COM12 "), "COM12");
  EXPECT_EQ(CleanNamePart("10.1.2.3:7001,10.1.2.4"), "10_1_2_3_7001_10_1_2_4");
  EXPECT_EQ(CleanNamePart("a-b c\xE9"), "a_b_c_");

  auto name_of = [](const char* params) {
    TConnection session;
    session.Configure(ParameterString(params));
    const std::string path = session.LogFileName();
    // Only the file part after the last "/" is compared.
    return path.substr(path.rfind('/') + 1);
  };
  EXPECT_EQ(name_of("HOST=10.1.2.3:7001,10.1.2.4\nSERVICE=tradesvc"), "GrxLink_10_1_2_3_7001_10_1_2_4_tradesvc.log");
  EXPECT_EQ(name_of("PORT=\\\\.\\COM12\nBAUDRATE=9600"), "GrxLink_COM12_9600.log");
  // The hyphen survives here, so the expected user part is not cleaned the way the host and server
  // parts are.
  EXPECT_EQ(name_of("HOST=h\nSERVER=ap\nUSERID=trader-1"), "GrxLink_h_ap_trader-1.log");
}

}  // namespace
}  // namespace grx
