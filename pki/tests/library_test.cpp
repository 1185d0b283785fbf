// The library through its C interface, as any loader sees it.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "tool_runner.h"
#include "zpki1.h"

namespace zpki {
namespace {

// Reads 4 bytes little-endian; p[3] is widened first, since a byte promoted to int and shifted by
// 24 could exceed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void PutLe32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }  // x86-64 is little-endian

// A text in a library block, as fixed-layout records need.
struct LibraryText {
  // Allocates one byte more so the copy includes the terminating zero.
  explicit LibraryText(const std::string& text) {
    EXPECT_EQ(VCERT_AllocMem(0, static_cast<uint32_t>(text.size() + 1), &block), VCERT_OK);
    std::memcpy(block, text.c_str(), text.size() + 1);
  }
  ~LibraryText() { VCERT_FreeMem(0, block); }
  // Keeps the low 32 bits of the block's address, the width of the record fields, so it works only
  // for blocks below that limit.
  uint32_t Address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)); }
  void* block = nullptr;
};

// The init record carries its own size at offset 0 and the addresses of the signed store path at
// 8, the local store path at 12 and an empty text at 16; the three texts stay allocated until
// InitializeEx returns.
VCERT_RESULT Open(const std::string& signed_store, const std::string& local_store, VCERT_HANDLE* ctx) {
  LibraryText pse(signed_store), gdbm(local_store), name("");
  uint8_t init[VCERT_INIT_RECORD_SIZE] = {};
  PutLe32(init, VCERT_INIT_RECORD_SIZE);
  PutLe32(init + 8, pse.Address());
  PutLe32(init + 12, gdbm.Address());
  PutLe32(init + 16, name.Address());
  return VCERT_InitializeEx(1, init, ctx);
}

class Library : public ::testing::Test {
 protected:
  // Runs the demo tool once for the whole suite, creating the profiles and a registry file in a
  // temporary directory.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<grx::testing::TempDir>();
    ASSERT_EQ(testing::RunTool("demo --dir " + dir_->Path() + " --registry " + dir_->File("reg.ini")).status, 0);
  }
  static void TearDownTestSuite() {
    dir_.reset();
  }
  static std::string Profile(const std::string& name) { return dir_->Path() + "/" + name + "/"; }
  static VCERT_HANDLE OpenProfile(const std::string& name) {
    VCERT_HANDLE ctx = 0;
    EXPECT_EQ(Open("pse://signed/" + Profile(name) + "local.pse", "file://" + Profile(name) + "local.gdbm", &ctx), 0u);
    return ctx;
  }

  static std::unique_ptr<grx::testing::TempDir> dir_;
};
std::unique_ptr<grx::testing::TempDir> Library::dir_;

TEST_F(Library, CertificateRecordsPointIntoLowLibraryMemory) {
  const VCERT_HANDLE ctx = OpenProfile("user");
  uint8_t search[VCERT_SEARCH_RECORD_SIZE] = {};
  // Only the search kind is set, asking for own certificates.
  search[0] = VCERT_SEARCH_OWN;
  uint32_t count = 0;
  VCERT_CertRecord* records = nullptr;
  ASSERT_EQ(VCERT_FindCert(ctx, search, &count, &records), VCERT_OK);
  ASSERT_EQ(count, 1u);
  // The copy's pointers are read after the array is freed, so they must stay valid until FreeCert.
  VCERT_CertRecord record = records[0];
  EXPECT_EQ(VCERT_FreeMem(ctx, records), VCERT_OK);

  const uint8_t* r = record.bytes;
  const uint32_t flags = Le32(r);
  EXPECT_EQ(flags & 0x38003u, 0x38003u);
  // Each address field at these offsets must lie below 0x80000000.
  for (const std::size_t offset : {4, 8, 12, 176, 192}) EXPECT_LT(Le32(r + offset), 0x80000000u) << offset;
  EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(Le32(r + 12))), "CN=user");
  const auto* der = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Le32(r + 192)));
  X509* cert = d2i_X509(nullptr, &der, Le32(r + 188));
  ASSERT_NE(cert, nullptr);
  // The value at 44 must be the one at 40 plus 365 days of 86400 seconds plus 300; 1000 at 40
  // requires 31537300 at 44.
  EXPECT_EQ(static_cast<int64_t>(Le32(r + 44)), static_cast<int64_t>(Le32(r + 40)) + 365 * 86400 + 300);
  X509_free(cert);

  EXPECT_EQ(VCERT_FreeCert(ctx, &record), VCERT_OK);
  record = VCERT_CertRecord{};
  // A zeroed record, and memory not from the library, are refused as bad pointers.
  EXPECT_EQ(VCERT_FreeCert(ctx, &record), VCERT_E_BAD_POINTER);
  int local = 0;
  EXPECT_EQ(VCERT_FreeMem(ctx, &local), VCERT_E_BAD_POINTER);
  EXPECT_EQ(VCERT_Uninitialize(ctx), VCERT_OK);
  // A handle is invalid once uninitialized.
  EXPECT_EQ(VCERT_Uninitialize(ctx), VCERT_E_BAD_HANDLE);
}

TEST_F(Library, InitializeRefusesBadStores) {
  struct Case {
    std::string signed_store;
    std::string local_store;
    VCERT_RESULT code;
  };
  const std::string user = Profile("user");
  // No scheme on the signed store, an unknown scheme on the local store, a missing file on either
  // side, and the local file given as the signed store.
  const Case cases[] = {
      {user + "local.pse", "file://" + user + "local.gdbm", VCERT_E_BAD_STORE_PATH},
      {"pse://signed/" + user + "local.pse", "gdbm://" + user + "local.gdbm", VCERT_E_BAD_STORE_PATH},
      {"pse://signed/" + user + "missing.pse", "file://" + user + "local.gdbm", VCERT_E_STORE_OPEN},
      {"pse://signed/" + user + "local.pse", "file://" + user + "missing.gdbm", VCERT_E_STORE_OPEN},
      {"pse://signed/" + user + "local.gdbm", "file://" + user + "local.gdbm", VCERT_E_KEY_NOT_PRIVATE},
  };
  for (const Case& c : cases) {
    VCERT_HANDLE ctx = 0;
    EXPECT_EQ(Open(c.signed_store, c.local_store, &ctx), c.code) << c.signed_store << " " << c.local_store;
  }
  // Addresses outside the library's blocks are not followed.
  const std::string path = "pse://signed/" + user + "local.pse";
  uint8_t init[VCERT_INIT_RECORD_SIZE] = {};
  PutLe32(init, VCERT_INIT_RECORD_SIZE);
  // 0x1000 is no library block, so the path address is refused without being read.
  PutLe32(init + 8, 0x1000);
  VCERT_HANDLE ctx = 0;
  EXPECT_EQ(VCERT_InitializeEx(1, init, &ctx), VCERT_E_INVALID_ARG);
  // The same record with version 2 gives VCERT_E_NOT_SUPPORTED, so the version is checked before
  // the addresses.
  EXPECT_EQ(VCERT_InitializeEx(2, init, &ctx), VCERT_E_NOT_SUPPORTED);
}

TEST_F(Library, ErrorTextsCarryTheDetailOfTheLastFailure) {
  VCERT_HANDLE ctx = 0;
  ASSERT_EQ(Open("pse://signed/" + Profile("user") + "missing.pse", "file://x", &ctx), VCERT_E_STORE_OPEN);
  char text[1024];
  // The text for a code includes the detail of its last failure, here the missing file's name.
  ASSERT_EQ(VCERT_GetErrorText(VCERT_E_STORE_OPEN, text, sizeof text), VCERT_OK);
  EXPECT_NE(std::string(text).find("missing.pse"), std::string::npos) << text;
  char small[8];
  ASSERT_EQ(VCERT_GetErrorText(VCERT_E_STORE_OPEN, small, sizeof small), VCERT_OK);
  // An 8-byte buffer gets the first 7 characters and the terminating zero.
  EXPECT_EQ(std::strlen(small), 7u);
  // A code the library doesn't define still gets a text naming it in hex.
  ASSERT_EQ(VCERT_GetErrorText(0xE07000EEu, text, sizeof text), VCERT_OK);
  EXPECT_NE(std::string(text).find("0xE07000EE"), std::string::npos) << text;
  EXPECT_EQ(VCERT_SignAndEncryptMem(0, nullptr, nullptr), VCERT_E_NOT_SUPPORTED);
  EXPECT_EQ(VCERT_CreateSession(0, nullptr), VCERT_E_NOT_SUPPORTED);
}

TEST_F(Library, ConnectionStepsMustComeInOrderOnTheirSide) {
  const VCERT_HANDLE client_ctx = OpenProfile("user");
  const VCERT_HANDLE server_ctx = OpenProfile("server");
  VCERT_HANDLE client = 0, server = 0;
  ASSERT_EQ(VCERT_CreateConnection(client_ctx, VCERT_CLIENT_SIDE, &client), VCERT_OK);
  ASSERT_EQ(VCERT_CreateConnection(server_ctx, VCERT_SERVER_SIDE, &server), VCERT_OK);
  // Side values other than client and server are refused.
  EXPECT_EQ(VCERT_CreateConnection(client_ctx, 7, &client), VCERT_E_INVALID_ARG);
  // A connection belongs to its context.
  EXPECT_EQ(VCERT_FreeConnection(server_ctx, client), VCERT_E_BAD_HANDLE);

  // Magic and step 1, but the length bytes declare a payload the 64-byte block cannot supply, so
  // the server refuses it as malformed.
  uint8_t junk[64] = {'Z', 'K', '1', 1, 0, 0, 0, 200};
  VCERT_Buffer in{sizeof junk, junk};
  VCERT_Buffer out{0, nullptr};
  EXPECT_EQ(VCERT_ConnectionEncrypt(client_ctx, client, &in, &out), VCERT_E_NOT_ESTABLISHED);
  // Step 4 before step 2 is out of order.
  EXPECT_EQ(VCERT_ServerStep4(server_ctx, server, &in, &out), VCERT_E_HANDSHAKE_STATE);
  EXPECT_EQ(VCERT_ServerStep2(client_ctx, client, &in, &out), VCERT_E_WRONG_SIDE);
  EXPECT_EQ(VCERT_ServerStep2(server_ctx, server, &in, &out), VCERT_E_HANDSHAKE_FORMAT);
  // A failed step ends the connection's handshake.
  EXPECT_EQ(VCERT_ServerStep2(server_ctx, server, &in, &out), VCERT_E_HANDSHAKE_STATE);

  ASSERT_EQ(VCERT_ClientStep1(client_ctx, client, nullptr, &out), VCERT_OK);
  VCERT_Buffer again{0, nullptr};
  // Step 1 can run only once per connection.
  EXPECT_EQ(VCERT_ClientStep1(client_ctx, client, nullptr, &again), VCERT_E_HANDSHAKE_STATE);
  VCERT_FreeMem(0, out.data);
  uint32_t state = 7;
  // Starting at 7 shows that the call wrote the value.
  EXPECT_EQ(VCERT_ConnectionCtrl(client_ctx, client, VCERT_CONN_STATE, &state), VCERT_OK);
  EXPECT_EQ(state, 0u);

  // Uninitialize takes the context's connections with it.
  EXPECT_EQ(VCERT_Uninitialize(client_ctx), VCERT_OK);
  // The client connection went with its context, so its handle is no longer valid.
  EXPECT_EQ(VCERT_FreeConnection(client_ctx, client), VCERT_E_BAD_HANDLE);
  EXPECT_EQ(VCERT_FreeConnection(server_ctx, server), VCERT_OK);
  EXPECT_EQ(VCERT_Uninitialize(server_ctx), VCERT_OK);
}

TEST_F(Library, CallerBlocksTooSmallAreLeftAlone) {
  const VCERT_HANDLE ctx = OpenProfile("user");
  uint8_t data[100] = {};
  VCERT_Buffer in{sizeof data, data};
  std::vector<uint8_t> block(50, 0xAB);
  VCERT_Buffer out{static_cast<uint32_t>(block.size()), block.data()};
  const VCERT_SignParams params{VCERT_SIGN_ATTACHED, 0};
  // The 50-byte block is too small; its size and contents must stay as the caller set them.
  EXPECT_EQ(VCERT_SignMem(ctx, &params, &in, nullptr, &out), VCERT_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(out.size, 50u);
  EXPECT_EQ(block, std::vector<uint8_t>(50, 0xAB));
  const VCERT_SignParams both{VCERT_SIGN_ATTACHED | VCERT_SIGN_DETACHED, 0};
  VCERT_Buffer fresh{0, nullptr};
  // Attached and detached at once are refused.
  EXPECT_EQ(VCERT_SignMem(ctx, &both, &in, nullptr, &fresh), VCERT_E_INVALID_ARG);
  VCERT_Buffer target{0, nullptr};
  EXPECT_EQ(VCERT_SignMem(ctx, &params, &in, &target, &fresh), VCERT_E_NOT_SUPPORTED);
  EXPECT_EQ(VCERT_Uninitialize(ctx), VCERT_OK);
}

// Gives the bytes of a library output and releases it.
std::vector<uint8_t> Take(VCERT_Buffer& out) {
  const auto* data = static_cast<const uint8_t*>(out.data);
  std::vector<uint8_t> bytes(data, data + out.size);
  EXPECT_EQ(VCERT_FreeMem(0, out.data), VCERT_OK);
  // Reset so the same buffer can receive the next output.
  out = {0, nullptr};
  return bytes;
}

TEST_F(Library, ABlockTooSmallForAMessageCostsNoSequenceNumber) {
  const VCERT_HANDLE client_ctx = OpenProfile("user");
  const VCERT_HANDLE server_ctx = OpenProfile("server");
  VCERT_HANDLE client = 0, server = 0;
  ASSERT_EQ(VCERT_CreateConnection(client_ctx, VCERT_CLIENT_SIDE, &client), VCERT_OK);
  ASSERT_EQ(VCERT_CreateConnection(server_ctx, VCERT_SERVER_SIDE, &server), VCERT_OK);
  VCERT_Buffer out{0, nullptr};
  // The full handshake through the C interface, each step's output becoming the next step's input.
  ASSERT_EQ(VCERT_ClientStep1(client_ctx, client, nullptr, &out), VCERT_OK);
  std::vector<uint8_t> step = Take(out);
  VCERT_Buffer in{static_cast<uint32_t>(step.size()), step.data()};
  ASSERT_EQ(VCERT_ServerStep2(server_ctx, server, &in, &out), VCERT_OK);
  step = Take(out);
  in = {static_cast<uint32_t>(step.size()), step.data()};
  ASSERT_EQ(VCERT_ClientStep3(client_ctx, client, &in, &out), VCERT_OK);
  step = Take(out);
  in = {static_cast<uint32_t>(step.size()), step.data()};
  ASSERT_EQ(VCERT_ServerStep4(server_ctx, server, &in, &out), VCERT_OK);
  step = Take(out);
  in = {static_cast<uint32_t>(step.size()), step.data()};
  ASSERT_EQ(VCERT_ClientStep5(client_ctx, client, &in), VCERT_OK);

  uint8_t message[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  VCERT_Buffer plain{sizeof message, message};
  uint8_t block[33];
  VCERT_Buffer small{sizeof block, block};
  // 10 plain bytes seal to 8 + 10 + 16 = 34 bytes, so 33 is one short.
  EXPECT_EQ(VCERT_ConnectionEncrypt(client_ctx, client, &plain, &small), VCERT_E_BUFFER_TOO_SMALL);
  uint8_t exact[34];
  VCERT_Buffer fits{sizeof exact, exact};
  ASSERT_EQ(VCERT_ConnectionEncrypt(client_ctx, client, &plain, &fits), VCERT_OK);
  EXPECT_EQ(fits.size, 34u);
  // Decrypted in place on the server: the block becomes the message.
  uint8_t tiny[4];
  VCERT_Buffer too_small{sizeof tiny, tiny};
  // A 4-byte block cannot hold the 10-byte message; fits must stay intact for the next call.
  EXPECT_EQ(VCERT_ConnectionDecrypt(server_ctx, server, &fits, &too_small), VCERT_E_BUFFER_TOO_SMALL);
  // The server expects sequence 0, so this success shows the failed Encrypt above consumed no
  // number.
  ASSERT_EQ(VCERT_ConnectionDecrypt(server_ctx, server, &fits, &fits), VCERT_OK);
  EXPECT_EQ(std::vector<uint8_t>(exact, exact + fits.size), std::vector<uint8_t>(message, message + sizeof message));

  VCERT_CertRecord peer{};
  // Once established, the server reports the client's certificate.
  ASSERT_EQ(VCERT_ConnectionCtrl(server_ctx, server, VCERT_CONN_PEER_CERT, &peer), VCERT_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(Le32(peer.bytes + 12))), "CN=user");
  EXPECT_EQ(VCERT_FreeCert(0, &peer), VCERT_OK);
  EXPECT_EQ(VCERT_Uninitialize(client_ctx), VCERT_OK);
  EXPECT_EQ(VCERT_Uninitialize(server_ctx), VCERT_OK);
}

// Sessions run on their callers' threads: connections of one shared context at once.
TEST_F(Library, ConnectionsOfSharedContextsRunInParallel) {
  const VCERT_HANDLE client_ctx = OpenProfile("user");
  const VCERT_HANDLE server_ctx = OpenProfile("server");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    // Each thread runs its own client and server pair over the two shared contexts.
    threads.emplace_back([&] {
      VCERT_HANDLE client = 0, server = 0;
      if (VCERT_CreateConnection(client_ctx, VCERT_CLIENT_SIDE, &client) != 0 ||
          VCERT_CreateConnection(server_ctx, VCERT_SERVER_SIDE, &server) != 0)
        return;
      VCERT_Buffer out{0, nullptr};
      std::vector<uint8_t> step;
      VCERT_Buffer in{};
      // On success, copies the output, frees it and points in at the copy, so each output feeds
      // the next call.
      const auto next = [&](VCERT_RESULT result) {
        if (result != 0) return false;
        const auto* data = static_cast<const uint8_t*>(out.data);
        step.assign(data, data + out.size);
        VCERT_FreeMem(0, out.data);
        out = {0, nullptr};
        in = {static_cast<uint32_t>(step.size()), step.data()};
        return true;
      };
      bool ok = next(VCERT_ClientStep1(client_ctx, client, nullptr, &out)) &&
                next(VCERT_ServerStep2(server_ctx, server, &in, &out)) &&
                next(VCERT_ClientStep3(client_ctx, client, &in, &out)) &&
                next(VCERT_ServerStep4(server_ctx, server, &in, &out)) && VCERT_ClientStep5(client_ctx, client, &in) == 0;
      // The first byte carries i, so a lost, reordered or wrong message fails the check.
      for (int i = 0; ok && i < 50; ++i) {
        uint8_t message[64] = {static_cast<uint8_t>(i)};
        VCERT_Buffer plain{sizeof message, message};
        ok = next(VCERT_ConnectionEncrypt(client_ctx, client, &plain, &out)) &&
             next(VCERT_ConnectionDecrypt(server_ctx, server, &in, &out)) && step.size() == sizeof message &&
             step[0] == i;
      }
      VCERT_FreeConnection(client_ctx, client);
      VCERT_FreeConnection(server_ctx, server);
      if (ok) ++good;
    });
  }
  for (auto& thread : threads) thread.join();
  // All four threads must finish the handshake and all 50 messages.
  EXPECT_EQ(good.load(), 4);
  EXPECT_EQ(VCERT_Uninitialize(client_ctx), VCERT_OK);
  EXPECT_EQ(VCERT_Uninitialize(server_ctx), VCERT_OK);
}

}  // namespace
}  // namespace zpki
