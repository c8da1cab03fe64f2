// lib0 encodings checked against lib0 itself: the bytes it writes for a fixed
// list of values must be what we write, and must read back to the values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crdt/any.hpp"
#include "crdt/encoding.hpp"
#include "crdt/id.hpp"
#include "node_peer.hpp"

namespace {

using crdt::Any;
using crdt_test::hex;
using crdt_test::unhex;

// Checks this library's encoder and decoder against bytes and failures. The fixture runs a Node
// script once, before its first test, and keeps the parsed JSON in a static pointer. Each fixture
// test takes one list of hex strings from it, pairs the list with its own values by position,
// compares what it encodes and decodes the script's bytes back. The remaining tests need no
// script: one feeds bad bytes to the decoder, one merges deleted ranges.
class Lib0Values : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    expected_ = new nlohmann::json(nlohmann::json::parse(crdt_test::run_node(crdt_test::peer_script("lib0_values.mjs"))));
  }
  static void TearDownTestSuite() {
    delete expected_;
    expected_ = nullptr;
  }
  // A key the script did not print becomes null here, and converting null to a vector throws, so a
  // misspelled key fails the test.
  static std::vector<std::string> hexes(const char* key) { return (*expected_)[key].get<std::vector<std::string>>(); }
  static nlohmann::json* expected_;
};
nlohmann::json* Lib0Values::expected_ = nullptr;

TEST_F(Lib0Values, VarUint) {
  // The values sit on both sides of the 7-bit steps: 127 is the one byte 7f, 128 becomes 8001, and
  // 16384 is the first to need three bytes. The last is the largest integer JavaScript holds
  // safely.
  const std::vector<std::uint64_t> values{0, 1, 127, 128, 255, 300, 16383, 16384, (1ull << 31) - 1, 1ull << 32, (1ull << 53) - 1};
  const auto want = hexes("var_uint");
  ASSERT_EQ(want.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    crdt::Encoder encoder;
    encoder.write_var_uint(values[i]);
    EXPECT_EQ(hex(encoder.bytes()), want[i]) << values[i];
    const auto bytes = unhex(want[i]);
    crdt::Decoder decoder(bytes);
    EXPECT_EQ(decoder.read_var_uint(), values[i]);
    EXPECT_FALSE(decoder.failed());
  }
}

TEST_F(Lib0Values, VarInt) {
  const std::int64_t max53 = (1ll << 53) - 1;
  // The first byte gives one bit to the sign and one to continuation, leaving six for the value:
  // 63 fits as 3f, while 64 becomes 8001 and -64 c001. Two bytes hold 13 bits, so 8191 fits and
  // -8192 needs a third.
  const std::vector<std::int64_t> values{0, 1, -1, 63, -63, 64, -64, 8191, -8192, 1ll << 31, -(1ll << 31), max53, -max53};
  const auto want = hexes("var_int");
  ASSERT_EQ(want.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    crdt::Encoder encoder;
    encoder.write_var_int(values[i]);
    EXPECT_EQ(hex(encoder.bytes()), want[i]) << values[i];
    const auto bytes = unhex(want[i]);
    crdt::Decoder decoder(bytes);
    EXPECT_EQ(decoder.read_var_int(), values[i]);
  }
}

TEST_F(Lib0Values, Strings) {
  const std::vector<std::string> values{"", "a", "héllo", "中文", "😀 emoji"};
  const auto want = hexes("string");
  for (std::size_t i = 0; i < values.size(); ++i) {
    crdt::Encoder encoder;
    encoder.write_var_string(values[i]);
    EXPECT_EQ(hex(encoder.bytes()), want[i]);
    const auto bytes = unhex(want[i]);
    crdt::Decoder decoder(bytes);
    EXPECT_EQ(decoder.read_var_string(), values[i]);
  }
}

TEST_F(Lib0Values, AnyValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // 2147483647 is the last whole number lib0 writes as an integer; 2147483648 goes out as a float.
  // The big integer is -(2^53 + 1), which a double cannot hold, so it would come back changed if
  // it passed through one.
  const std::vector<Any> values{
      Any::undefined(), Any::null(), Any::boolean(true), Any::boolean(false), Any::number(0), Any::number(-0.0),
      Any::number(1), Any::number(-1), Any::number(2147483647), Any::number(2147483648.0), Any::number(-2147483648.0),
      Any::number(1.5), Any::number(0.1), Any::number(-2.25), Any::number(1e300), Any::number(std::nan("")),
      Any::number(inf), Any::string("text"), Any::string(""),
      Any::array({Any::number(1), Any::string("two"), Any::array({Any::number(3)})}),
      Any::object({"a", "b"}, {Any::number(1), Any::object({"c"}, {Any::null()})}), Any::bytes({0, 1, 255}),
      Any::big_int(-9007199254740993ll)};
  const auto want = hexes("any");
  ASSERT_EQ(want.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    crdt::Encoder encoder;
    values[i].encode(encoder);
    EXPECT_EQ(hex(encoder.bytes()), want[i]);
    const auto bytes = unhex(want[i]);
    crdt::Decoder decoder(bytes);
    const Any back = Any::decode(decoder);
    EXPECT_FALSE(decoder.failed());
    // Leftover bytes would mean the decoder stopped early even though the value looked right.
    EXPECT_FALSE(decoder.has_content());
    // NaN never equals itself, so it needs its own check.
    if (values[i].kind() == Any::Kind::Number && std::isnan(values[i].as_number())) {
      EXPECT_TRUE(std::isnan(back.as_number()));
    } else {
      EXPECT_EQ(back, values[i]);
    }
  }
}

TEST(Decoder, TruncatedOrOversizedInputFailsWithoutReadingPastTheEnd) {
  const std::vector<std::vector<std::uint8_t>> cases{
      {0x80},                                                        // unfinished varuint
      {0x05, 'a', 'b'},                                              // string longer than the data
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // more than 64 bits
      {117, 0x03, 125},                                              // array cut short
      {200},                                                         // unknown value tag
  };
  for (const auto& bytes : cases) {
    crdt::Decoder decoder(bytes);
    if (bytes.front() >= 116) {
      Any::decode(decoder);
    } else if (bytes.size() > 1 && bytes[1] == 'a') {
      decoder.read_var_string();
    } else {
      decoder.read_var_uint();
    }
    EXPECT_TRUE(decoder.failed()) << hex(bytes);
  }
  // Nesting deeper than any real document is refused instead of exhausting the stack.
  std::vector<std::uint8_t> deep(100000, 117);
  crdt::Decoder decoder(deep);
  Any::decode(decoder);
  EXPECT_TRUE(decoder.failed());
}

TEST(DeleteSetTest, SortAndMergeJoinsTouchingAndOverlappingRanges) {
  crdt::DeleteSet set;
  set.add(1, 10, 2);
  set.add(1, 0, 3);
  set.add(1, 3, 1);   // touches [0,3)
  set.add(1, 11, 5);  // overlaps [10,12)
  set.add(2, 4, 1);
  set.sort_and_merge();
  // [0,3) and [3,4) join into {0, 4}; [10,12) and [11,16) join into {10, 6}, since the second
  // number is a length. Clock 15 is therefore the last one contained.
  EXPECT_EQ(set.clients().at(1), (std::vector<crdt::DeleteRange>{{0, 4}, {10, 6}}));
  EXPECT_TRUE(set.contains({1, 15}));
  EXPECT_FALSE(set.contains({1, 16}));
  EXPECT_FALSE(set.contains({2, 3}));
  crdt::Encoder encoder;
  set.encode(encoder);
  // Higher client ids first, as JavaScript peers write them.
  EXPECT_EQ(hex(encoder.bytes()), "0202010401010200040a06");
}

}  // namespace
