// The binding of a program that links libgrxlink.so: the required entry points are the
// library's, and the optional ones are found in the library the program has loaded.
#include "binding/linked_grx_api.h"

#include <gtest/gtest.h>

#include <string>

#include "binding/loaded_library.h"

namespace qx {
namespace {

// A linked program records the library under its versioned name, which the lookup must try:
// the plain file name alone does not find a library loaded that way.
TEST(LinkedGRXApiTest, FindsExactlyTheOptionalFunctionsOfThisEdition) {
  EXPECT_NE(FindLoadedGrxlink(), nullptr);
  GRXApi& api = LinkedGRXApi();
  EXPECT_EQ(api.OptionalFunctions(), ofExecTransIP | ofGetExtData);
  EXPECT_STREQ(api.GRXGetVersion(), "");
  EXPECT_EQ(api.GRXConnectionStatus(0), kNotSupportedCode);
}

TEST(LinkedGRXApiTest, CallsReachTheLibrary) {
  GRXApi& api = LinkedGRXApi();
  // No session 7 exists: the library itself answers with its invalid-handle code.
  void* block = nullptr;
  EXPECT_EQ(api.GRXGetExtData(7, "DATA", "FILE", &block), -4);
  char message[GRX_MESSAGE_BUFFER_SIZE] = {};
  EXPECT_EQ(api.GRXExecTransIP(7, "ORDER", "", message, 0), -4);
  EXPECT_EQ(api.GRXDisconnect(7), -4);
  EXPECT_NE(std::string(api.GRXErrorMsg(-4)), "");
}

}  // namespace
}  // namespace qx
