// The machine description of the machine the tests run on: every text is there and has its
// form. The registry stand-in is pointed at a temporary file so that the user's own file
// does not answer.
#include "coding/machine_description.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/machine_facts.h"
#include "testing/temp_dir.h"

namespace grx::machine {
namespace {

using grx::testing::ScopedEnv;
using grx::testing::TempDir;
using grx::testing::WriteFile;

class ThisMachineTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv registry_{"GRXLINK_REGISTRY", dir_.File("registry.ini")};
};

// Four dot-separated parts: major, minor, release and build.
TEST_F(ThisMachineTest, LibraryVersionIsTheProjectVersion) { EXPECT_EQ(GetLibraryVersion(), "6.64.1.0"); }

TEST_F(ThisMachineTest, ProcessorNameAndClock) {
  // On other architectures the name is empty and both speed calls return their failure values.
  if (!platform::IsX86Processor()) {
    EXPECT_EQ(GetProcessorName(), "");
    EXPECT_EQ(GetProcessorSpeed(), -1);
    EXPECT_EQ(GetProcessorSpeedText(), "");
    return;
  }
  EXPECT_FALSE(GetProcessorName().empty());
  const int32_t mhz = GetProcessorSpeed();
  // Loose bounds that catch a failed or misscaled measurement rather than check the exact clock.
  EXPECT_GT(mhz, 100);
  EXPECT_LT(mhz, 100'000);
  // The dot in the gigahertz pattern is unescaped, so any decimal separator matches.
  EXPECT_TRUE(std::regex_match(GetProcessorSpeedText(), std::regex(R"(\d+ MHz|\d+.\d\d GHz)")))
      << GetProcessorSpeedText();
}

TEST_F(ThisMachineTest, SystemAndMemoryTexts) {
  EXPECT_TRUE(std::regex_match(GetWindowsVersion(), std::regex(R"(\d+\.\d+\.\d+(:.+)?)"))) << GetWindowsVersion();
  // Without a ProductName in the file, the system name falls back to the operating system's pretty
  // name.
  EXPECT_EQ(GetWindowsName(), platform::OsPrettyName());
  const std::string size = GetMemorySize();
  // The unescaped dot lets any thousands separator group the megabytes, and a leading zero never
  // matches.
  EXPECT_TRUE(std::regex_match(size, std::regex(R"([1-9]\d{0,2}(.\d{3})* MB)"))) << size;
  const std::string load = GetMemoryLoad();
  ASSERT_TRUE(std::regex_match(load, std::regex(R"(\d{1,3}%)"))) << load;
  EXPECT_LE(std::stoi(load), 100);
}

TEST_F(ThisMachineTest, RegistryFileOverridesStandIns) {
  // With the file not yet written, RegisteredOwner falls back to the account's full name and
  // RegisteredOrganization to empty.
  EXPECT_EQ(ReadWindowsValue("RegisteredOwner"), platform::AccountFullName());
  EXPECT_EQ(ReadWindowsValue("RegisteredOrganization"), "");
  WriteFile(dir_.File("registry.ini"),
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
            "ProductName=Trading Host 1\r\n"
            "RegisteredOrganization=Exchange\r\n");
  // The file written mid-test is seen by the next call, and its ProductName now names the system.
  EXPECT_EQ(GetWindowsName(), "Trading Host 1");
  EXPECT_EQ(ReadWindowsValue("RegisteredOrganization", nullptr), "Exchange");
}

}  // namespace
}  // namespace grx::machine
