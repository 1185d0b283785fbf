/*
 * Checks the dynamic binding to the crypto library against the library's own header and its
 * behaviour. Static assertions tie the binding's structures and error constants to the header's
 * layout. One test loads the library named by $ZPKI_LIBRARY, counts the resolved entry points, and
 * checks error texts and exceptions. Three death tests each load a broken library in a child
 * process, because the binding keeps the outcome of its first load for the whole process and a
 * failing load must not spoil the successful one.
 */
#include "crypto/vcert1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "crypto/validata_error.h"
#include "crypto/validata_provider.h"
#include "crypto/vcerterr.h"
#include "platform/win1251.h"
#include "testing/temp_dir.h"
#include "zpki1.h"

namespace grx {
namespace {

// The binding and the library's header describe one interface.
static_assert(sizeof(vcert1::CryptoBuffer) == sizeof(VCERT_Buffer));
// Matching sizes alone would not catch fields in a different order; pinning the data offset fixes
// the layout the library reads through the binding's structures.
static_assert(offsetof(vcert1::CryptoBuffer, data) == offsetof(VCERT_Buffer, data));
static_assert(sizeof(vcert1::CertRecord) == sizeof(VCERT_CertRecord));
static_assert(sizeof(vcert1::EncryptParams) == sizeof(VCERT_EncryptParams));
static_assert(offsetof(vcert1::EncryptParams, recipients) == offsetof(VCERT_EncryptParams, recipients));
static_assert(sizeof(vcert1::DecryptParams) == sizeof(VCERT_DecryptParams));
// Codes the layer raises itself equal the library's codes, so an error code means the same
// whichever of the two raised it.
static_assert(vcert1::kCertNotFound == VCERT_E_CERT_NOT_FOUND && vcert1::kClientSideOnly == VCERT_E_WRONG_SIDE &&
              vcert1::kProfileNotFound == VCERT_E_PROFILE_NOT_FOUND);

TEST(CryptoBinding, ResolvesEveryEntryPointOfTheLibrary) {
  // Set here as well, so this test does not depend on the shared infrastructure having been built
  // first.
  setenv("ZPKI_LIBRARY", ZPKI1_TEST_LIBRARY, 1);
  ASSERT_EQ(vcert1::LoadCryptoLibrary(), 0) << vcert1::LoadErrorText();
  EXPECT_EQ(vcert1::LoadCryptoLibrary(), 0);  // kept, not loaded again
  const auto& procs = vcert1::Procs();
  int resolved = 0;
// X-macro: VCERT1_PROCS expands this once per entry point, adding one for each non-null pointer,
// and the total is compared with the expected number of entry points.
#define COUNT_RESOLVED(name, type) resolved += procs.name != nullptr ? 1 : 0;
  VCERT1_PROCS(COUNT_RESOLVED)
#undef COUNT_RESOLVED
  EXPECT_EQ(resolved, 75);
  // The resolved pointer is called, not only found: this call must come back with the
  // not-supported code rather than crash.
  EXPECT_EQ(static_cast<uint32_t>(procs.HashMem(0, 1, nullptr, nullptr)), VCERT_E_NOT_SUPPORTED);

  // Library codes get the library's text, trimmed.
  char text[1024];
  ASSERT_EQ(procs.GetErrorText(VCERT_E_CERT_NOT_FOUND, text, sizeof text), 0);
  // CryptoErrorText must return exactly what GetErrorText wrote, and that text is also compared
  // with a fixed Windows-1251 string.
  EXPECT_EQ(CryptoErrorText(static_cast<int32_t>(VCERT_E_CERT_NOT_FOUND)), text);
  EXPECT_EQ(CryptoErrorText(static_cast<int32_t>(VCERT_E_CERT_NOT_FOUND)), std::string("Сертификат не найден"_w1251));

  try {
    // The exception must carry the library code unchanged and the function name given, and its log
    // line is the message followed by the name and the hexadecimal code.
    CheckCryptoResult(static_cast<int32_t>(VCERT_E_REPLAY), "VCERT_ConnectionDecrypt");
    FAIL() << "no exception";
  } catch (const EValidataError& e) {
    EXPECT_EQ(e.ErrorCode(), VCERT_E_REPLAY);
    EXPECT_EQ(e.FunctionName(), "VCERT_ConnectionDecrypt");
    EXPECT_EQ(ValidataErrorLogText(e), std::string(e.what()) + " [VCERT_ConnectionDecrypt: 0xe0700048]");
  }
}

// The outcome of loading is kept for the life of the process, so each failing load runs in a
// fresh process of its own (the "threadsafe" death-test style starts the program anew).
class CryptoBindingLoadFailure : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CryptoBindingLoadFailure, UnloadableLibraryGivesMinusOneWithTheFileName) {
  testing::TempDir dir;
  // A file that exists but is not a shared object makes the load fail as unloadable (-1) rather
  // than as a library with missing entry points.
  const std::string path = dir.File("libzpki1.so");
  testing::WriteFile(path, "not a shared library");
  // The child sets the variable, loads the library, and reports only through its exit status;
  // std::_Exit leaves at once, without running the child's destructors or exit handlers.
  EXPECT_EXIT(
      {
        setenv("ZPKI_LIBRARY", path.c_str(), 1);
        const bool code_ok = vcert1::LoadCryptoLibrary() == vcert1::kNotLoaded && !vcert1::IsLoaded();
        const std::string expected =
            std::string("Не найдена библиотека ПКЗИ \"ВАЛИДАТА\" "_w1251) + path +
            std::string(" или один из ее компонентов: "_w1251) + vcert1::LoadErrorText();
        const bool text_ok = CryptoErrorText(-1) == expected && !vcert1::LoadErrorText().empty();
        // Other codes have no text while the library is missing.
        const bool unknown_ok = CryptoErrorText(static_cast<int32_t>(VCERT_E_REPLAY)) == "Неизвестная ошибка"_w1251;
        std::_Exit(code_ok && text_ok && unknown_ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CryptoBindingLoadFailure, ProviderReportsTheUnloadableLibrary) {
  testing::TempDir dir;
  // The temporary folder exists but its subfolder does not, so the library path names a file the
  // loader cannot find.
  const std::string path = dir.File("missing/libzpki1.so");
  EXPECT_EXIT(
      {
        setenv("ZPKI_LIBRARY", path.c_str(), 1);
        bool ok = false;
        try {
          TValidataCryptoProvider::CreateFromBasePath(dir.Path(), 12);
        } catch (const EValidataError& e) {
          // The -1 from the load, kept as uint32_t, reads 0xFFFFFFFF. The provider raises it under
          // VCERT_InitializeEx because Initialize checks the load under that name, and the message
          // must contain the path.
          ok = e.ErrorCode() == 0xFFFFFFFFu && e.FunctionName() == "VCERT_InitializeEx" &&
               std::string(e.what()).find(path) != std::string::npos;
        }
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CryptoBindingLoadFailure, LibraryWithoutTheEntryPointsGivesMinusTwoWithTheFirstName) {
  // The loader finds libc.so.6 by its normal search, so only the lookup of names fails. The result
  // is -2, and the text names the first name the binding could not resolve.
  EXPECT_EXIT(
      {
        // The C library loads, but has none of the names.
        setenv("ZPKI_LIBRARY", "libc.so.6", 1);
        const bool ok = vcert1::LoadCryptoLibrary() == vcert1::kMissingFunction &&
                        vcert1::MissingFunctionName() == "VCERT_AddCRL" &&
                        CryptoErrorText(-2) == std::string("В библиотеке ПКЗИ \"ВАЛИДАТА\" libc.so.6 отсутствует "
                                                           "функция VCERT_AddCRL"_w1251);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace grx
