// The binding's optional entry points: what a missing function answers, how the lookup fills
// the availability set, and that the lookup happens once.
#include "binding/grx_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "binding/grx_api_texts.h"
#include "binding/loaded_library.h"
#include "binding/tests/test_entry_points.h"

namespace qx {
namespace {

TRequiredEntryPoints Required() { return test::UnreachableEntryPoints(); }

// A loaded library that exports the given names.
class TFakeModule : public TLoadedModule {
 public:
  explicit TFakeModule(std::map<std::string, void*> symbols) : symbols_(std::move(symbols)) {}
  void* Symbol(const char* name) override {
    const auto found = symbols_.find(name);
    return found == symbols_.end() ? nullptr : found->second;
  }

 private:
  std::map<std::string, void*> symbols_;
};

TModuleFinder Finds(std::map<std::string, void*> symbols, int* calls = nullptr) {
  return [symbols, calls] {
    if (calls != nullptr) ++*calls;
    return std::make_unique<TFakeModule>(symbols);
  };
}

TModuleFinder FindsNothing(int* calls = nullptr) {
  return [calls]() -> std::unique_ptr<TLoadedModule> {
    if (calls != nullptr) ++*calls;
    return nullptr;
  };
}

int32_t StatusSeven(int32_t handle) { return handle == 3 ? 7 : -1; }
const char* NullVersion() { return nullptr; }

TEST(GRXApiTest, MissingFunctionsAnswerWithTheirFallbacks) {
  GRXApi api(Required(), FindsNothing());
  EXPECT_EQ(api.OptionalFunctions(), 0);

  char message[GRX_MESSAGE_BUFFER_SIZE];
  std::memset(message, 'x', sizeof message);
  EXPECT_EQ(api.GRXExecTransIP(0, "ORDER", "p", message, 0x0100007F), -18);
  EXPECT_EQ(std::string(message), kExecTransIPNotSupported);

  std::memset(message, 'x', sizeof message);
  EXPECT_EQ(api.GRXSoftConnect("HOST=h", message), -1);
  EXPECT_EQ(std::string(message), kSoftConnectNotSupported);

  void* block = nullptr;
  EXPECT_EQ(api.GRXGetExtData(0, "DATA", "FILE", &block), -18);
  ASSERT_NE(block, nullptr);
  int32_t count = 0;
  std::memcpy(&count, block, 4);
  EXPECT_EQ(count, static_cast<int32_t>(kGetExtDataNotSupported.size()));
  EXPECT_EQ(std::string(static_cast<const char*>(block) + 4, static_cast<std::size_t>(count)), kGetExtDataNotSupported);

  const void* info = nullptr;
  int32_t length = 0;
  EXPECT_EQ(api.GRXGetServInfo(0, &info, &length), -34);
  EXPECT_EQ(std::string(static_cast<const char*>(info), static_cast<std::size_t>(length)), kGetServInfoNotSupported);

  TGRXConnectionStats stats;
  stats.Sent1 = 42;
  EXPECT_EQ(api.GRXConnectionStats(0, &stats), -34);
  EXPECT_EQ(stats.Sent1, 42);  // left as the caller prepared it
  EXPECT_EQ(stats.StructSize, 116);
  TGRXCertRecord client;
  TGRXCertRecord server;
  EXPECT_EQ(api.GRXConnectionCerts(0, &client, &server), -34);
  EXPECT_EQ(api.GRXConnectionStatus(0), -34);
  EXPECT_EQ(api.GRXLogon(0, true), -34);
  ASSERT_NE(api.GRXGetVersion(), nullptr);
  EXPECT_STREQ(api.GRXGetVersion(), "");
}

TEST(GRXApiTest, LookupSetsOneBitPerExportedNameInItsOrder) {
  int anything = 0;
  GRXApi api(Required(), Finds({{"GRXGetVersion", &anything}, {"GRXGetExtDataRange", &anything},
                                {"GRXConnectionStatus", reinterpret_cast<void*>(&StatusSeven)},
                                {"NotOurs", &anything}}));
  EXPECT_EQ(api.OptionalFunctions(), ofGetVersion | ofGetExtDataRange | ofConnectionStatus);
  EXPECT_TRUE(api.Offers(ofGetVersion | ofConnectionStatus));
  EXPECT_FALSE(api.Offers(ofGetVersion | ofLogon));
  // A present function is called and its result passed through unchanged.
  EXPECT_EQ(api.GRXConnectionStatus(3), 7);
}

TEST(GRXApiTest, PresentVersionFunctionThatAnswersNullGivesTheEmptyText) {
  GRXApi api(Required(), Finds({{"GRXGetVersion", reinterpret_cast<void*>(&NullVersion)}}));
  EXPECT_STREQ(api.GRXGetVersion(), "");
}

// A library that is loaded only after the first lookup stays unseen for the rest of the run.
TEST(GRXApiTest, LookupRunsOnceWhateverItsOutcome) {
  int anything = 0;
  int calls = 0;
  const TModuleFinder loaded_later = [&]() -> std::unique_ptr<TLoadedModule> {
    if (++calls == 1) return nullptr;
    return std::make_unique<TFakeModule>(std::map<std::string, void*>{{"GRXExecTransIP", &anything}});
  };
  GRXApi api(Required(), loaded_later);
  char message[GRX_MESSAGE_BUFFER_SIZE];
  EXPECT_EQ(api.GRXExecTransIP(0, "T", "", message, 0), -18);  // any wrapper looks up
  EXPECT_EQ(api.OptionalFunctions(), 0);
  EXPECT_EQ(api.GRXExecTransIP(0, "T", "", message, 0), -18);
  EXPECT_EQ(calls, 1);
}

TEST(GRXApiTest, RequiredEntryPointsMustAllBeGiven) {
  TRequiredEntryPoints required = Required();
  required.GRXSetSnapshot = nullptr;
  EXPECT_THROW(GRXApi(required, FindsNothing()), std::invalid_argument);
}

// The real lookup in a process that has not loaded the library finds nothing and loads
// nothing (a program that links the library is tested in linked_binding_test.cpp).
TEST(GRXApiTest, RealLookupWithoutTheLibraryFindsNothing) {
  EXPECT_EQ(FindLoadedGrxlink(), nullptr);
  GRXApi api(Required(), &FindLoadedGrxlink);
  EXPECT_EQ(api.OptionalFunctions(), 0);
  EXPECT_EQ(FindLoadedGrxlink(), nullptr);
}

}  // namespace
}  // namespace qx
