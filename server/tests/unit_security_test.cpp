// Secrets and tokens: password hashes, table cookies and snapshots must refuse anything a
// client could make up.
#include <gtest/gtest.h>

#include "protocol/snapshot_codec.h"
#include "protocol/table_cookie.h"
#include "security/base64url.h"
#include "security/password_hash.h"
#include "security/server_keys.h"

namespace qx {
namespace {

TEST(PasswordHash, SaltedAndChecked) {
  const std::string a = HashPassword("s3cret pass", 1000);
  const std::string b = HashPassword("s3cret pass", 1000);
  EXPECT_NE(a, b);  // a fresh salt each time
  EXPECT_EQ(a.find("s3cret"), std::string::npos);
  EXPECT_TRUE(VerifyPassword("s3cret pass", a));
  EXPECT_TRUE(VerifyPassword("s3cret pass", b));
  EXPECT_FALSE(VerifyPassword("s3cret pas", a));
  EXPECT_FALSE(VerifyPassword("", a));

  // "pbkdf2-sha256" is 13 characters, so searching from 14 finds the '$' after the count field.
  // salt_and_hash is that '$' and everything after it.
  const std::string salt_and_hash = a.substr(a.find('$', 14));
  // The cases are empty text, a bare password, another scheme name, counts of 0 and 99999999999, a
  // cut-off hash and an extra field. Each must be malformed and must never verify.
  for (const std::string& bad : {std::string(), std::string("s3cret pass"), "md5" + a.substr(13),
                                 "pbkdf2-sha256$0" + salt_and_hash, "pbkdf2-sha256$99999999999" + salt_and_hash,
                                 a.substr(0, a.size() - 2), a + "$x"}) {
    EXPECT_FALSE(IsWellFormedPasswordHash(bad)) << bad;
    EXPECT_FALSE(VerifyPassword("s3cret pass", bad)) << bad;
  }
}

TEST(TableCookie, OnlyTheServerRunAndUserThatMadeItAreBelieved) {
  const ServerKeys keys;
  // The state holds a table index, a position and a parameter string.
  const CookieState state{3, 0x0102030405060708ull, "PEQBREESR       "};
  const std::string cookie = MakeCookie(keys, state, "TRADER1");
  // At most 255 bytes, so the cookie fits the short string the open-table reply carries it in.
  EXPECT_LE(cookie.size(), 255u);
  const auto back = ReadCookie(keys, cookie, "TRADER1");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->table_index, 3);
  EXPECT_EQ(back->position, 0x0102030405060708ull);
  EXPECT_EQ(back->params, state.params);

  EXPECT_FALSE(ReadCookie(keys, cookie, "TRADER2"));
  // A new ServerKeys has other keys, so a cookie made before a restart is refused.
  EXPECT_FALSE(ReadCookie(ServerKeys(), cookie, "TRADER1"));  // a restarted server
  for (std::size_t i = 0; i < cookie.size(); ++i) {
    std::string altered = cookie;
    // Every character is changed in turn, to 'A' or, if it already is 'A', to 'B'.
    altered[i] = altered[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ReadCookie(keys, altered, "TRADER1")) << i;
  }
  EXPECT_FALSE(ReadCookie(keys, cookie.substr(0, cookie.size() - 1), "TRADER1"));
  EXPECT_FALSE(ReadCookie(keys, "", "TRADER1"));
  // Even with the largest position and 200 characters of parameters, the cookie stays within 255
  // bytes.
  EXPECT_LE(MakeCookie(keys, CookieState{1, ~0ull, std::string(200, 'x')}, "U").size(), 255u);
}

TEST(Snapshot, RoundTripsAndRefusesAlteredBytes) {
  const ServerKeys keys;
  const std::vector<SnapshotTable> tables{{1, "SECURITIES", "", 17}, {4, "ORDERBOOK", "PEQBREESR", 1ull << 40}};
  const std::vector<uint8_t> bytes = EncodeSnapshot(keys, tables);
  const auto back = DecodeSnapshot(keys, bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].position, 1ull << 40);
  EXPECT_EQ((*back)[1].params, "PEQBREESR");

  // Every seventh byte is flipped in turn, one bit each time, which spreads the check over the
  // whole encoding.
  for (std::size_t i = 0; i < bytes.size(); i += 7) {
    std::vector<uint8_t> altered = bytes;
    altered[i] ^= 0x01;
    EXPECT_FALSE(DecodeSnapshot(keys, altered)) << i;
  }
  EXPECT_FALSE(DecodeSnapshot(ServerKeys(), bytes));
  // Only the first ten bytes are passed, and the cut snapshot is refused.
  EXPECT_FALSE(DecodeSnapshot(keys, std::span<const uint8_t>(bytes).first(10)));
}

TEST(Base64Url, RoundTripsAndHasOneSpellingPerValue) {
  for (std::size_t n = 0; n < 8; ++n) {
    std::vector<uint8_t> bytes(n);
    // 0xF7 times (i + 1), cut to a byte, gives varied bit patterns. n from 0 to 7 covers all three
    // byte counts modulo 3, so every tail length is encoded.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(0xF7 * (i + 1));
    const std::string text = Base64UrlEncode(bytes);
    EXPECT_EQ(text.find('='), std::string::npos);
    EXPECT_EQ(Base64UrlDecode(text), bytes) << n;
  }
  EXPECT_FALSE(Base64UrlDecode("AB"));   // 'B' leaves bits set past the one byte it holds
  EXPECT_TRUE(Base64UrlDecode("AA"));
  EXPECT_FALSE(Base64UrlDecode("A"));
  // Padding is refused, as are '+' and '/' from the standard alphabet in the next case.
  EXPECT_FALSE(Base64UrlDecode("AA=="));
  EXPECT_FALSE(Base64UrlDecode("a+b/"));
}

}  // namespace
}  // namespace qx
