/*
 * Tests the zlib wrappers, using seeded generators so every run sees the same bytes.
 * CompressBuffer is compared byte for byte with zlib's compress2 at the default level, including
 * from several threads at once. DecompressBuffer's output room is checked against its estimate and
 * growth step, and damaged input must raise EDecompressionError with zlib's message.
 * CheckZlibResult's mapping of result codes to exception class and text is tabled.
 */
#include "coding/gzlib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"

namespace grx {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(engine());
  return out;
}

// Text that compresses well, like the fixed-width rows of a table reply.
Bytes TableText(std::size_t n) {
  // The 53-byte row is walked with stride 7 and shifted by one every 53 bytes. Consecutive bytes
  // are therefore not a plain copy of the row, yet they draw on the same 53 characters and stay
  // highly compressible.
  static const std::string row = "SBER    TQBR    0000271550000000100 20240115103015 B ";
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(row[(i * 7 + i / 53) % row.size()]);
  return out;
}

Bytes ToVector(const ByteBlock& block) {
  return {block.Bytes().begin(), block.Bytes().end()};
}

// zlib's own one-shot compression at the default level: the bytes a fresh stream gives.
Bytes ReferenceCompress(const Bytes& input) {
  // compressBound gives the worst-case size, and compress2 then lowers size to the bytes actually
  // written.
  uLongf size = compressBound(input.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, input.data(), input.size(), Z_DEFAULT_COMPRESSION), Z_OK);
  out.resize(size);
  return out;
}

std::size_t CeilSteps(std::size_t n, std::size_t step) {
  return (n + step - 1) / step;
}

TEST(CompressBuffer, EmptyInputGivesAValidStreamInTheInitialRoom) {
  const ByteBlock packed = CompressBuffer({});
  // The initial room is the input length plus a 512th of it plus 12, rounded up to 256: for no
  // input, 12 becomes 256.
  EXPECT_EQ(packed.Capacity(), 256u);
  ASSERT_GE(packed.Size(), 2u);
  EXPECT_EQ(packed.Data()[0], 0x78);  // deflate, 32 KB window
  EXPECT_EQ(packed.Data()[1], 0x9C);  // default level
  // An estimate of 0 means the plain size is unknown.
  EXPECT_EQ(DecompressBuffer(packed.Bytes(), 0).Size(), 0u);
}

// Each thread reuses one stream; every body must still come out as from a fresh stream, in
// any order of bodies and on any number of threads at once.
TEST(CompressBuffer, ReusedStreamGivesTheBytesOfAFreshOne) {
  // The empty body between larger ones checks that no state from the previous body carries into
  // the next.
  const std::vector<Bytes> bodies = {TableText(1024),        {},
                                     RandomBytes(100000, 1), TableText(513),
                                     TableText(70000),       RandomBytes(700, 2)};
  std::vector<Bytes> expected;
  for (const Bytes& body : bodies) expected.push_back(ReferenceCompress(body));

  auto run = [&](std::size_t rounds) {
    for (std::size_t r = 0; r < rounds; ++r) {
      for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(ToVector(CompressBuffer(bodies[i])), expected[i]) << "body " << i;
      }
    }
  };
  // Two rounds run on this thread first, then three threads run three rounds each, every result
  // compared with the same references.
  run(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(run, 3);
  for (auto& thread : threads) thread.join();
}

TEST(CompressBuffer, IncompressibleInputFitsTheInitialRoomAndRoundTrips) {
  const Bytes input = RandomBytes(100000, 3);
  const ByteBlock packed = CompressBuffer(input);
  // 100000 + 100000 / 512 + 12 = 100207, rounded up to 256.
  EXPECT_EQ(packed.Capacity(), 100352u);
  // Random bytes grow under deflate, yet still fit the initial room, so no growth step is taken.
  EXPECT_GT(packed.Size(), input.size());
  EXPECT_EQ(ToVector(DecompressBuffer(packed.Bytes(), static_cast<int32_t>(input.size()))), input);
}

// An initial room that is no multiple of 256 shows the step size in the final capacity.
TEST(CompressBuffer, GrowsIn256ByteStepsWhenTheRoomRunsOut) {
  const Bytes input = RandomBytes(100000, 4);
  // A room of 100 bytes forces growth. Were the stream 100250 bytes, the 100150 past the room need
  // 392 steps of 256, for a capacity of 100452.
  const ByteBlock packed = detail::CompressBufferWithRoom(input, 100);
  ASSERT_GT(packed.Size(), 100u);
  EXPECT_EQ(packed.Capacity(), 100 + CeilSteps(packed.Size() - 100, 256) * 256);
  EXPECT_EQ(ToVector(packed), ReferenceCompress(input));
}

struct EstimateCase {
  const char* name;
  int32_t estimate;  // -1 stands for the exact size
  friend void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }
};

class DecompressGrowth : public ::testing::TestWithParam<EstimateCase> {};

// 10000 bytes of table text pack into far less than 256 bytes, so the growth step is 256.
TEST_P(DecompressGrowth, StartsWithTheEstimateAndGrowsByTheRoundedInputLength) {
  const Bytes input = TableText(10000);
  const ByteBlock packed = CompressBuffer(input);
  // The growth step is the packed length rounded up to 256; for a packed size under 256 bytes, as
  // here, it is 256.
  const std::size_t step = (packed.Size() + 255) / 256 * 256;
  const int32_t estimate = GetParam().estimate == -1 ? 10000 : GetParam().estimate;

  const ByteBlock plain = DecompressBuffer(packed.Bytes(), estimate);

  EXPECT_EQ(ToVector(plain), input);
  // A zero or negative estimate counts as unknown and starts from one step.
  const std::size_t first = estimate >= 1 ? static_cast<std::size_t>(estimate) : step;
  if (first >= input.size()) {
    // Room for everything at once; at most one step more for the stream trailer.
    EXPECT_LE(plain.Capacity(), first + step);
    EXPECT_GE(plain.Capacity(), first);
  } else {
    // With estimate 300, 9700 bytes remain, needing 38 steps of 256, so capacity is 300 + 9728 =
    // 10028. With an unknown estimate it is 256 + 39 * 256 = 10240.
    EXPECT_EQ(plain.Capacity(), first + CeilSteps(input.size() - first, step) * step);
  }
}

INSTANTIATE_TEST_SUITE_P(Estimates, DecompressGrowth,
                         ::testing::Values(EstimateCase{"unknown_zero", 0},
                                           EstimateCase{"unknown_negative", -5},
                                           EstimateCase{"too_small", 300},
                                           EstimateCase{"exact", -1},
                                           EstimateCase{"too_large", 20000}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DecompressBuffer, ExactEstimateReturnsExactlyThatManyBytes) {
  const Bytes input = RandomBytes(5000, 5);
  const ByteBlock plain = DecompressBuffer(CompressBuffer(input).Bytes(), 5000);
  // Size equals the estimate when the estimate matches the plain length.
  EXPECT_EQ(plain.Size(), 5000u);
  EXPECT_EQ(ToVector(plain), input);
}

struct DamageCase {
  const char* name;
  void (*damage)(Bytes&);
  const char* message;
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

class DecompressDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DecompressDamage, RaisesDecompressionErrorWithZlibText) {
  Bytes packed = ToVector(CompressBuffer(TableText(4000)));
  GetParam().damage(packed);
  // An unknown and an exact estimate must both fail with the same text, so the error does not
  // depend on how the room was sized.
  for (const int32_t estimate : {0, 4000}) {
    try {
      DecompressBuffer(packed, estimate);
      ADD_FAILURE() << "no exception with estimate " << estimate;
    } catch (const EDecompressionError& e) {
      EXPECT_STREQ(e.what(), GetParam().message) << "estimate " << estimate;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DecompressDamage,
    ::testing::Values(DamageCase{"last_byte_removed", [](Bytes& b) { b.pop_back(); },
                                 "ZLib error -5: 'buffer error' in inflate"},
                      DamageCase{"half_removed", [](Bytes& b) { b.resize(b.size() / 2); },
                                 "ZLib error -5: 'buffer error' in inflate"},
                      DamageCase{"empty", [](Bytes& b) { b.clear(); },
                                 "ZLib error -5: 'buffer error' in inflate"},
                      DamageCase{"bad_header", [](Bytes& b) { b[1] = 0x00; },
                                 "ZLib error -3: 'data error' in inflate"},
                      DamageCase{"bad_checksum", [](Bytes& b) { b.back() ^= 0xFF; },
                                 "ZLib error -3: 'data error' in inflate"},
                      DamageCase{"garbage",
                                 [](Bytes& b) {
                                   // Random bytes behind a valid header, so the failure comes from
                                   // the deflate data rather than the header check.
                                   b = RandomBytes(b.size(), 6);
                                   b[0] = 0x78;
                                   b[1] = 0x9C;
                                 },
                                 "ZLib error -3: 'data error' in inflate"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CheckZlibResult, ReturnsSuccessfulResultsUnchanged) {
  // 0, 1 and 2 are zlib's Z_OK, Z_STREAM_END and Z_NEED_DICT; they come back as given whichever
  // direction is named.
  for (const int result : {0, 1, 2}) EXPECT_EQ(CheckZlibResult(result, "deflate", true), result);
}

struct ZlibErrorCase {
  int result;
  const char* message;
};

TEST(CheckZlibResult, FormatsZlibFailuresAndPicksTheClassByDirection) {
  // Codes -2 to -6 carry zlib's text in quotes, while -7 and -1000 give only the number.
  const ZlibErrorCase cases[] = {
      {-2, "ZLib error -2: 'stream error' in op"},
      {-3, "ZLib error -3: 'data error' in op"},
      {-4, "ZLib error -4: 'insufficient memory' in op"},
      {-5, "ZLib error -5: 'buffer error' in op"},
      {-6, "ZLib error -6: 'incompatible version' in op"},
      {-7, "ZLib error -7 in op"},
      {-1000, "ZLib error -1000 in op"},
  };
  for (const auto& c : cases) {
    // The inner catch checks the message and rethrows, so EXPECT_THROW still checks the class:
    // true gives ECompressionError, false gives EDecompressionError.
    EXPECT_THROW(
        {
          try {
            CheckZlibResult(c.result, "op", true);
          } catch (const ECompressionError& e) {
            EXPECT_STREQ(e.what(), c.message);
            throw;
          }
        },
        ECompressionError);
    EXPECT_THROW(
        {
          try {
            CheckZlibResult(c.result, "op", false);
          } catch (const EDecompressionError& e) {
            EXPECT_STREQ(e.what(), c.message);
            throw;
          }
        },
        EDecompressionError);
  }
}

TEST(CheckZlibResult, SystemErrorCarriesTheLastSystemErrorAndItsText) {
  // -1 is Z_ERRNO, so the message reports the last system error set here, with its system text,
  // instead of a zlib text.
  platform::SetLastError(ENOENT);
  try {
    CheckZlibResult(-1, "inflate", false);
    FAIL() << "no exception";
  } catch (const EDecompressionError& e) {
    const std::string expected = "Zlib: WinApi error " + std::to_string(ENOENT) + ": '" +
                                 platform::SystemErrorText(ENOENT) + "' in inflate";
    EXPECT_EQ(e.what(), expected);
    EXPECT_THAT(e.what(), HasSubstr("No such file"));
  }
}

}  // namespace
}  // namespace grx
