// The log entry, the Op union and the wire rules every record follows.
#include <gtest/gtest.h>

#include <variant>

#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "test_support.hpp"

namespace op_schema {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex;
using testing::repeat;
using testing::to_hex;

// Folds both outcomes into one string, so a test can compare the result directly whether the bytes
// were accepted or refused. A successful decode gives the fixed word "decoded", which no error
// text can equal because error texts start with kPrefix.
std::string decode_error_text(const Bytes& bytes) {
  auto result = LogEntry::decode(bytes);
  if (result) return "decoded";
  return result.error().to_string();
}

// Comes first in the error text, ahead of the field contexts. The table leaves it out of its
// expected strings and ByteVectors puts it back before comparing.
constexpr std::string_view kPrefix = "failed to decode Protobuf message: ";

// One row of the byte table. The alternative held by `expected` decides which branch ByteVectors
// takes, so a row cannot ask for an entry and an error at once.
struct DecodeCase {
  std::string name;
  Bytes input;
  std::variant<LogEntry, std::string> expected;  // the entry, or the error after kPrefix
};

// Wraps a bare kind in an Op so that table rows stay short. An Op without a kind is written as
// Op{} instead, because that is a separate state.
Op op_of(op::Variant kind) { return Op{.op = std::move(kind)}; }

// Unknown groups of field 15 nested `depth` deep, each closed in turn.
Bytes nested_groups(std::size_t depth) {
  // A key is field number * 8 + wire type: 15 * 8 + 3 = 0x7B opens a group and 15 * 8 + 4 = 0x7C
  // closes it. Since the groups share one number, the run of closers matches the openers from the
  // innermost outwards. The result is 2 * depth bytes long.
  return concat({repeat(0x7B, depth), repeat(0x7C, depth)});
}

// Accepted inputs come first, then refused ones. In hex() a quoted part stands for its characters,
// so 12 01 'a' is field 2, length 1, byte 61. Merging can be traced in the RenameDoc row: the
// first Op sets id "a" and title "t", the second carries only title "u", so the id survives and
// the title is overwritten. A different kind discards the held one instead.
std::vector<DecodeCase> decode_cases() {
  // Two overflow rows differ by position. As a value, 85 80 80 80 10 is 5 + 2^32 and is cut to 5;
  // as a key, 80 80 80 80 10 is 2^32 and is refused. Length errors differ too: a kind that ends
  // beyond its Op but within the input gives "delimited length exceeded", while running out of
  // input gives "buffer underflow".
  return {
      {"empty input", {}, LogEntry{}},
      {"op of length 0 is present without a kind", hex("22 00"), LogEntry{.op = Op{}}},
      {"op holding only field 64", hex("22 03 82 04 00"), LogEntry{.op = Op{}}},
      {"op holding only field 131 (varint)", hex("22 03 98 08 01"), LogEntry{.op = Op{}}},
      {"every scalar field", hex("08 01 12 01 'a' 1A 01 'c' 28 96 01 32 01 'g' 3A 01 'u'"),
       LogEntry{.schema_version = 1, .op_id = "a", .client_id = "c", .timestamp_hlc = 150,
                .undo_group_id = "g", .user_id = "u"}},
      {"schema_version keeps the low 32 bits", hex("08 85 80 80 80 10"), LogEntry{.schema_version = 5}},
      {"largest ten-byte varint", hex("28 FF FF FF FF FF FF FF FF FF 01"),
       LogEntry{.timestamp_hlc = UINT64_MAX}},
      {"later scalar wins", hex("12 01 'a' 12 01 'b'"), LogEntry{.op_id = "b"}},
      {"another kind replaces the held one", hex("22 03 C2 02 00 22 03 D2 02 00"),
       LogEntry{.op = op_of(DeleteTag{})}},
      {"the same kind merges", hex("22 09 FA 01 06 0A 01 'a' 12 01 't' 22 06 FA 01 03 12 01 'u'"),
       LogEntry{.op = op_of(RenameDoc{.id = "a", .title = "u"})}},
      {"the same kind twice inside one Op merges", hex("22 0C FA 01 03 0A 01 'a' FA 01 03 12 01 'u'"),
       LogEntry{.op = op_of(RenameDoc{.id = "a", .title = "u"})}},
      {"unknown fields of every wire type are skipped",
       hex("40 01 49 01 02 03 04 05 06 07 08 42 02 00 00 43 40 05 44 4D 01 02 03 04 12 01 'x'"),
       LogEntry{.op_id = "x"}},
      {"unknown fields inside Op and inside a kind are skipped",
       hex("22 09 20 07 1A 05 0A 01 'o' 10 09"), LogEntry{.op = op_of(DeleteOrg{.id = "o"})}},
      {"100 nested groups", nested_groups(100), LogEntry{}},

      {"truncated varint", hex("08 80"), "LogEntry.schema_version: invalid varint"},
      {"eleven-byte varint", hex("28 FF FF FF FF FF FF FF FF FF FF 01"), "LogEntry.timestamp_hlc: invalid varint"},
      {"tenth varint byte above 1", hex("28 FF FF FF FF FF FF FF FF FF 02"),
       "LogEntry.timestamp_hlc: invalid varint"},
      {"truncated key", hex("80"), "invalid varint"},
      {"key above 32 bits", hex("80 80 80 80 10"), "invalid key value: 4294967296"},
      {"wire type 6", hex("0E"), "invalid wire type value: 6"},
      {"wire type 7", hex("0F 01"), "invalid wire type value: 7"},
      {"field number 0", hex("00"), "invalid tag value: 0"},
      {"field number 0, length-delimited", hex("02 00"), "invalid tag value: 0"},
      {"op_id not UTF-8", hex("12 01 FF"),
       "LogEntry.op_id: invalid string value: data is not UTF-8 encoded"},
      {"op_id with a surrogate", hex("12 03 ED A0 80"),
       "LogEntry.op_id: invalid string value: data is not UTF-8 encoded"},
      {"op as a varint", hex("20 01"), "LogEntry.op: invalid wire type: Varint (expected LengthDelimited)"},
      {"timestamp as a string", hex("2A 00"),
       "LogEntry.timestamp_hlc: invalid wire type: LengthDelimited (expected Varint)"},
      {"schema_version as fixed32", hex("0D 00 00 00 00"),
       "LogEntry.schema_version: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"string longer than the input", hex("12 05 'a'"), "LogEntry.op_id: buffer underflow"},
      {"op longer than the input", hex("22 05 00"), "LogEntry.op: buffer underflow"},
      {"unknown length-delimited field longer than the input", hex("42 05 'a'"), "buffer underflow"},
      {"unknown fixed64 cut short", hex("49 01 02"), "buffer underflow"},
      {"unknown fixed32 cut short", hex("4D 01"), "buffer underflow"},
      {"kind running past the Op's length", hex("22 02 1A 03 0A 01 'o'"), "LogEntry.op: delimited length exceeded"},
      {"name of a CreateOrg not UTF-8", hex("22 05 0A 03 12 01 FF"),
       "CreateOrg.name: Op.op: LogEntry.op: invalid string value: data is not UTF-8 encoded"},
      {"kind as a varint", hex("22 02 08 01"), "Op.op: LogEntry.op: invalid wire type: Varint (expected LengthDelimited)"},
      {"bad key inside a kind adds no pair of the kind", hex("22 03 1A 01 0E"),
       "Op.op: LogEntry.op: invalid wire type value: 6"},
      {"a failing replacement fails the decode", hex("22 03 C2 02 00 22 05 D2 02 02 0A 05"),
       "DeleteTag.id: Op.op: LogEntry.op: buffer underflow"},
      {"101 nested groups", nested_groups(101), "recursion limit reached"},
      {"end group without a group", hex("7C"), "unexpected end group tag"},
      {"group closed by another field number", hex("7B 74"), "unexpected end group tag"},
      {"unterminated group", hex("7B 40 01"), "invalid varint"},
  };
}

// Runs each row through LogEntry::decode and compares either the whole entry or the whole error
// text. A changed word or a changed context order in an error therefore fails here.
TEST(LogEntryDecode, ByteVectors) {
  for (const auto& test : decode_cases()) {
    // Rows share the same assertions, so the row's name has to be attached to a failure to tell
    // which input caused it.
    SCOPED_TRACE(test.name);
    auto result = LogEntry::decode(test.input);
    if (const auto* entry = std::get_if<LogEntry>(&test.expected)) {
      // Must come before the dereference below, since a failed result holds no entry. The streamed
      // error text is only evaluated when the assertion fails, which is the only time error() may
      // be read.
      ASSERT_TRUE(result.has_value()) << result.error().to_string();
      EXPECT_EQ(*result, *entry);
    } else {
      // The mirror of the check above: error() may only be read once the result is known to hold
      // no entry.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().to_string(), std::string(kPrefix) + std::get<std::string>(test.expected));
    }
  }
}

// Checks the parts of the error separately from the joined text. Each enclosing decoder appends
// its own message and field after the inner one has failed, so the list reads outwards from the
// bad field.
TEST(LogEntryDecode, ErrorCarriesContextsInnermostFirst) {
  // 22 05 opens the Op, 0A 03 the CreateOrg and 12 01 its one-byte name. The byte FF can never
  // occur in UTF-8, so the failure happens three levels deep.
  auto result = LogEntry::decode(hex("22 05 0A 03 12 01 FF"));
  ASSERT_FALSE(result);
  using Context = DecodeError::Context;
  EXPECT_EQ(result.error().contexts(),
            (std::vector<Context>{{"CreateOrg", "name"}, {"Op", "op"}, {"LogEntry", "op"}}));
  // The description is the bare cause, without the prefix and the contexts that to_string() adds.
  EXPECT_EQ(result.error().description(), "invalid string value: data is not UTF-8 encoded");
}

TEST(LogEntryDecode, NestingLimitCountsFromTheStartingMessage) {
  // Inside Op (one level down) the budget is one smaller: 99 groups pass, 100 do not.
  const auto in_op = [](std::size_t depth) {
    // Two bytes per group: 99 groups make 198 bytes and 100 make 200. Both need a two-byte length
    // varint, which is why the header below has a fixed size.
    Bytes groups = nested_groups(depth);
    // Key 22 is the op field, followed by the low and the high seven bits of the length. For 198
    // these are 46 and 01.
    Bytes bytes = {0x22, static_cast<std::uint8_t>(groups.size() & 0x7F),
                   static_cast<std::uint8_t>(groups.size() >> 7)};
    // Marks the low length byte as continued, turning 46 01 into C6 01. Without this bit the
    // decoder would take 46 as the whole length and read 01 as the first key inside the Op.
    bytes[1] |= 0x80;
    bytes.insert(bytes.end(), groups.begin(), groups.end());
    return bytes;
  };
  EXPECT_EQ(decode_error_text(in_op(99)), "decoded");
  // The skipped group belongs to no known field, so only the enclosing LogEntry.op appears as a
  // context.
  EXPECT_EQ(decode_error_text(in_op(100)), std::string(kPrefix) + "LogEntry.op: recursion limit reached");
}

TEST(LogEntryEncode, FieldsInNumberOrderWithDefaultsLeftOut) {
  // The empty undo_group_id is set on purpose: a plain string equal to its default is not written,
  // so no key 32 shows up between the timestamp and the user id.
  const LogEntry entry{.schema_version = 1, .op_id = "a", .client_id = "c",
                       .op = Op{.op = DeleteOrg{.id = "o"}}, .timestamp_hlc = 300,
                       .undo_group_id = "", .user_id = "u"};
  // The timestamp 300 is 44 + 2 * 128, which gives the varint AC 02. The op takes 22 05 plus five
  // bytes, and the whole adds up to the 21 bytes checked next.
  EXPECT_EQ(to_hex(entry.encode()), "08 01 12 01 61 1A 01 63 22 05 1A 03 0A 01 6F 28 AC 02 3A 01 75");
  EXPECT_EQ(entry.encoded_len(), 21u);
}

// Three states have to stay distinct on the wire: no op writes nothing, an op without a kind
// writes a zero length, and a kind without fields still writes its own key and a zero length.
// Collapsing the first two would lose whether the op was present.
TEST(LogEntryEncode, OpStates) {
  EXPECT_EQ(to_hex(LogEntry{}.encode()), "");
  EXPECT_EQ(to_hex(LogEntry{.op = Op{}}.encode()), "22 00");
  EXPECT_EQ(to_hex(LogEntry{.op = Op{.op = Undo{}}}.encode()), "22 03 A2 06 00");
}

TEST(LogEntryEncode, LengthMatchesAndRoundTripsOverRandomEntries) {
  testing::RandomRecords random(7);
  for (int i = 0; i < 3000; ++i) {
    const LogEntry entry = random.entry();
    const Bytes bytes = entry.encode();
    // The encoder sizes its buffer from encoded_len() before writing, so a mismatch here means
    // that the length calculation and the writer disagree about some field.
    ASSERT_EQ(entry.encoded_len(), bytes.size());
    auto decoded = LogEntry::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    // Prints the encoded bytes on failure, so that a random entry that broke the round trip can be
    // turned into a fixed row of the table.
    ASSERT_EQ(*decoded, entry) << to_hex(bytes);
  }
}

// ---- LocalLogEntry ----

std::string local_error(const Bytes& value) {
  auto result = LocalLogEntry::decode(value);
  // These texts open with the kind of failure, "Other error: " for a bad frame or "Protobuf decode
  // error: " for a bad entry inside a good frame, so kPrefix is not at the front.
  return result ? "decoded" : result.error().to_string();
}

// Builds the stored value by hand instead of calling encode(), so malformed values can be made as
// well. The header is 14 bytes: sequence (8), acknowledged (1), undone (1) and entry length (4).
// `tail` is the marker byte and cursor, left to the caller so that it can be absent, short or too
// long.
Bytes frame(std::uint64_t seq, std::uint8_t acknowledged, std::uint8_t undone, const Bytes& entry, const Bytes& tail) {
  Bytes value;
  // Least significant byte first: sequence 0x0102 becomes 02 01 followed by six zeros.
  for (int i = 0; i < 8; ++i) value.push_back(static_cast<std::uint8_t>(seq >> (8 * i)));
  value.push_back(acknowledged);
  value.push_back(undone);
  for (int i = 0; i < 4; ++i) value.push_back(static_cast<std::uint8_t>(entry.size() >> (8 * i)));
  return concat({value, entry, tail});
}

TEST(LocalLogEntry, EncodesTheFrame) {
  // The smallest frame is 15 bytes: the 14-byte header, an empty entry and marker 0 for the
  // missing cursor.
  EXPECT_EQ(to_hex(LocalLogEntry{}.encode()), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // Gives 14 + 3 + 9 = 26 bytes. The length 03 covers only 12 01 61, and marker 01 announces the
  // eight cursor bytes 0B 0A 00 and so on.
  const LocalLogEntry entry{.local_seq = 0x0102, .acknowledged = true, .undone = false,
                            .entry = LogEntry{.op_id = "a"}, .server_cursor = 0x0A0B};
  EXPECT_EQ(to_hex(entry.encode()),
            "02 01 00 00 00 00 00 00 01 00 03 00 00 00 12 01 61 01 0B 0A 00 00 00 00 00 00");
}

TEST(LocalLogEntry, WorkedExampleOfTheFormatPage) {
  // `undone` is not set and must come out as the 00 after the acknowledged byte 01. The entry is
  // 25 bytes long, hence the length 19 00 00 00 in the frame.
  const LocalLogEntry local{
      .local_seq = 7,
      .acknowledged = true,
      .entry = LogEntry{.schema_version = 1, .op_id = "o1", .client_id = "c",
                        .op = Op{.op = SetDocHasContent{.id = "d", .has_content = true}},
                        .timestamp_hlc = 300, .user_id = "u"},
      .server_cursor = 42};
  EXPECT_EQ(to_hex(local.entry.encode()), "08 01 12 02 6F 31 1A 01 63 22 08 AA 02 05 0A 01 64 10 01 28 AC 02 3A 01 75");
  EXPECT_EQ(to_hex(local.encode()),
            "07 00 00 00 00 00 00 00 01 00 19 00 00 00 "
            "08 01 12 02 6F 31 1A 01 63 22 08 AA 02 05 0A 01 64 10 01 28 AC 02 3A 01 75 "
            "01 2A 00 00 00 00 00 00 00");
  // The key stores the sequence with the most significant byte first, unlike the same number at
  // the start of the value.
  const auto key = LocalLogEntry::key(7);
  EXPECT_EQ(to_hex(Bytes(key.begin(), key.end())), "00 00 00 00 00 00 00 07");
}

TEST(LocalLogEntry, DecodesFramesAndRejectsShortOnes) {
  const Bytes entry = hex("12 01 'a'");
  // The cursor stands before the flags, and the flags default to false, so rows that don't test
  // flags can stop at the cursor.
  struct Case {
    std::string name;
    Bytes value;
    std::optional<std::uint64_t> cursor;
    bool acknowledged = false;
    bool undone = false;
  };
  // Only the marker 1 followed by at least eight bytes yields a cursor. A missing marker, another
  // marker or a short cursor leaves it empty without failing the decode. Flags count as true only
  // for the byte 1, as the row with 2 shows.
  const Case cases[] = {
      {"no marker byte at all", frame(9, 1, 0, entry, {}), std::nullopt, true, false},
      {"marker 0", frame(9, 0, 1, entry, hex("00")), std::nullopt, false, true},
      {"marker 1 with a cursor", frame(9, 1, 1, entry, hex("01 05 00 00 00 00 00 00 80")), 0x8000000000000005ull,
       true, true},
      {"marker 1 with fewer than 8 bytes", frame(9, 0, 0, entry, hex("01 05 00 00 00 00 00 00")), std::nullopt},
      {"marker 2 with 8 bytes", frame(9, 0, 0, entry, hex("02 05 00 00 00 00 00 00 00")), std::nullopt},
      {"flag byte 2 reads as false", frame(9, 2, 2, entry, hex("00")), std::nullopt, false, false},
      {"bytes after the cursor are ignored", frame(9, 0, 0, entry, hex("01 07 00 00 00 00 00 00 00 FF FF")), 7},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto decoded = LocalLogEntry::decode(test.value);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    // Every row uses sequence 9 and the same entry, so a wrong tail must not disturb what was read
    // before it.
    EXPECT_EQ(decoded->local_seq, 9u);
    EXPECT_EQ(decoded->acknowledged, test.acknowledged);
    EXPECT_EQ(decoded->undone, test.undone);
    EXPECT_EQ(decoded->entry, LogEntry{.op_id = "a"});
    EXPECT_EQ(decoded->server_cursor, test.cursor);
  }

  // One byte short of the 14-byte header, so the entry length cannot be read in full.
  EXPECT_EQ(local_error(repeat(0, 13)), "Other error: Invalid LocalLogEntry format");
  // Starts as a valid frame with entry length 0; byte 10 is the lowest byte of that length.
  Bytes claims_100 = frame(1, 0, 0, {}, repeat(0, 20));
  claims_100[10] = 100;  // 20 bytes follow the header
  EXPECT_EQ(local_error(claims_100), "Other error: Invalid LocalLogEntry format");
  Bytes huge_length = frame(1, 0, 0, {}, {});
  // Claims 4294967295 bytes with none following. In 32-bit arithmetic, adding the 14-byte header
  // would wrap to 13 and look as if it fitted, so this row guards the bounds check against
  // overflow.
  huge_length[10] = huge_length[11] = huge_length[12] = huge_length[13] = 0xFF;
  EXPECT_EQ(local_error(huge_length), "Other error: Invalid LocalLogEntry format");
  // The frame itself is sound here, so the error must come from the entry and keep its full
  // Protobuf text behind the outer prefix.
  EXPECT_EQ(local_error(frame(1, 0, 0, hex("12 01 FF"), hex("00"))),
            "Protobuf decode error: failed to decode Protobuf message: LogEntry.op_id: invalid string value: data "
            "is not UTF-8 encoded");
}

TEST(LocalLogEntry, RoundTripsRandomEntries) {
  testing::RandomRecords random(11);
  for (int i = 0; i < 500; ++i) {
    // Raw 64-bit values from the generator exercise all eight bytes of the sequence, not just
    // small numbers.
    LocalLogEntry entry{.local_seq = random.rng()(), .acknowledged = random.pick(2) == 0,
                        .undone = random.pick(2) == 0, .entry = random.entry()};
    if (random.pick(2) == 0) entry.server_cursor = random.rng()();
    const Bytes value = entry.encode();
    // 15 is the header plus the marker, which is present even without a cursor; a cursor adds its
    // eight bytes.
    ASSERT_EQ(value.size(), 15 + entry.entry.encoded_len() + (entry.server_cursor ? 8 : 0));
    auto decoded = LocalLogEntry::decode(value);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    ASSERT_EQ(*decoded, entry);
  }
}

TEST(LocalLogEntry, KeyIsBigEndianSequence) {
  // Eight different bytes make any swap in the byte order visible.
  const auto key = LocalLogEntry::key(0x0102030405060708ull);
  EXPECT_EQ(to_hex(Bytes(key.begin(), key.end())), "01 02 03 04 05 06 07 08");
  EXPECT_EQ(LocalLogEntry::seq_from_key(key), 0x0102030405060708ull);
  // A key of the wrong size gives an empty result rather than a partly filled number. Big-endian
  // order matters for the next check: 255 ends in 00 FF and 256 in 01 00, so comparing bytes
  // agrees with comparing numbers, which little-endian keys would not do.
  EXPECT_EQ(LocalLogEntry::seq_from_key(hex("01 02")), std::nullopt);
  // Key order is sequence order.
  EXPECT_LT(LocalLogEntry::key(255), LocalLogEntry::key(256));
}

}  // namespace
}  // namespace op_schema
