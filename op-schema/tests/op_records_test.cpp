// The 59 operation records inside the Op union: byte layouts, field rules and errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "op_schema/codec.hpp"
#include "test_support.hpp"

namespace op_schema {
namespace {

using testing::Bytes;
using testing::hex;
using testing::to_hex;

// Wraps the bare kind in an Op before encoding, so the hex text starts with the kind's own key and
// length rather than with its first field.
std::string encode_op(op::Variant kind) { return to_hex(encode(Op{.op = std::move(kind)})); }

// Gives a fixed word on success, so bytes that unexpectedly decode show up as a plain text
// mismatch in the caller, and error() is only read when there is an error.
std::string error_of(const Bytes& bytes) {
  auto result = decode<Op>(bytes);
  return result ? "decoded" : result.error().to_string();
}

// One record and its exact bytes. A row is checked in both directions, so it may hold only bytes
// that the encoder itself writes; other readable forms belong in DecodeRules.
struct ByteCase {
  std::string name;
  op::Variant kind;
  std::string bytes;
};

// A row reads as key, length, fields. In "AA 02 05 0A 01 64 10 01", AA 02 is the varint 298 = 37
// << 3 | 2, so field 37, length-delimited; 05 counts the bytes that follow; 0A 01 64 is field 1
// holding "d" and 10 01 is field 2 holding 1.
TEST(OpRecords, EncodeAndDecodeByteVectors) {
  // Fields at their default are left out, so has_content false shrinks the body from 5 bytes to 3.
  // Elements of a repeated field are kept even when empty: the second grant is still written as 12
  // 00, which makes the body 3 + 8 + 2 = 13 (0D). A display_order of -1 is sign-extended to 64
  // bits and fills ten varint bytes.
  const ByteCase cases[] = {
      {"DeleteOrg with an empty id", DeleteOrg{}, "1A 00"},
      {"DeleteOrg", DeleteOrg{.id = "o"}, "1A 03 0A 01 6F"},
      {"SetDocHasContent true", SetDocHasContent{.id = "d", .has_content = true}, "AA 02 05 0A 01 64 10 01"},
      {"SetDocHasContent false", SetDocHasContent{.id = "d"}, "AA 02 03 0A 01 64"},
      {"CreateSpace with display_order -1", CreateSpace{.id = "s", .display_order = -1},
       "52 0E 0A 01 73 28 FF FF FF FF FF FF FF FF FF 01"},
      {"CreateCollection writes display_order between slug and space_name",
       CreateCollection{.id = "c", .slug = "k", .display_order = 2, .space_name = "S"},
       "A2 01 0B 0A 01 63 2A 01 6B 30 02 3A 01 53"},
      {"CreateTag has no field 1", CreateTag{.name = "n", .slug = "s", .org_id = "o"},
       "C2 02 09 1A 01 6E 22 01 73 32 01 6F"},
      {"UpdateDocThumbnail", UpdateDocThumbnail{.id = "d", .modified = 5, .thumbnail_dark_url = "x"},
       "92 02 08 0A 01 64 18 05 22 01 78"},
      {"UpdateDocThumbnail with a negative stamp", UpdateDocThumbnail{.modified = -2},
       "92 02 0B 18 FE FF FF FF FF FF FF FF FF 01"},
      {"BulkShareDoc with an empty grant", BulkShareDoc{.document_id = "d", .grants = {{"u", "r"}, {}}},
       "FA 03 0D 0A 01 64 12 06 0A 01 75 12 01 72 12 00"},
      {"SubscribeDoc with an empty document_id", SubscribeDoc{}, "C2 04 00"},
      {"MarkDocRead at stamp 0", MarkDocRead{.document_id = "d"}, "B2 04 03 0A 01 64"},
      {"MarkDocRead at stamp 1", MarkDocRead{.document_id = "d", .read_hlc = 1}, "B2 04 05 0A 01 64 10 01"},
      {"MarkDocRead at stamp -1", MarkDocRead{.read_hlc = -1}, "B2 04 0B 10 FF FF FF FF FF FF FF FF FF 01"},
      {"AddColumn without flag and order key writes only strings",
       AddColumn{.datasource_id = "a", .column_type = "t", .edit_role = "e"},
       "82 06 09 0A 01 61 22 01 74 4A 01 65"},
      {"AddColumn writes is_primary between order_key and visibility_role",
       AddColumn{.order_key = 1.0, .is_primary = true, .visibility_role = "v"},
       "82 06 0E 31 00 00 00 00 00 00 F0 3F 38 01 42 01 76"},
      {"an order key of -0.0 is left out", ReorderColumn{.id = "c", .order_key = -0.0}, "9A 06 03 12 01 63"},
      {"CreateRow writes order_key between id and access_role",
       CreateRow{.datasource_id = "s", .id = "r", .order_key = 2.5, .access_role = "a", .document_id = "d"},
       "F2 06 15 0A 01 73 12 01 72 19 00 00 00 00 00 00 04 40 22 01 61 2A 01 64"},
      {"CreateDatasource order key", CreateDatasource{.order_key = -1.5}, "EA 05 09 21 00 00 00 00 00 00 F8 BF"},
      {"Undo", Undo{.target_group_id = "g"}, "A2 06 03 0A 01 67"},
      {"SetDatasourceMeta", SetDatasourceMeta{.key = "k"}, "92 08 03 12 01 6B"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(encode_op(test.kind), test.bytes);
    // The expected length includes the outer key and length prefix: "1A 03 0A 01 6F" counts as 5,
    // not as its 3 body bytes.
    EXPECT_EQ(encoded_len(Op{.op = test.kind}), hex(test.bytes).size());
    auto decoded = decode<Op>(hex(test.bytes));
    // A failure leaves the whole test, not just this row, because the next line dereferences the
    // result.
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, Op{.op = test.kind});
  }
}

TEST(OpRecords, KeysOfEveryKind) {
  // An empty kind is still written: its key and a zero length.
  const std::pair<op::Variant, std::string> keys[] = {
      {CreateOrg{}, "0A"},         {RenameOrg{}, "12"},           {DeleteOrg{}, "1A"},
      {CreateSpace{}, "52"},       {RenameSpace{}, "5A"},         {DeleteSpace{}, "62"},
      {CreateCollection{}, "A2 01"}, {CreateDoc{}, "F2 01"},      {DeleteDoc{}, "82 02"},
      {MoveDoc{}, "8A 02"},        {SetDocHasContent{}, "AA 02"}, {CreateTag{}, "C2 02"},
      {GrantAccess{}, "92 03"},    {BulkShareDoc{}, "FA 03"},     {MarkDocRead{}, "B2 04"},
      {AddColumn{}, "82 06"},      {Undo{}, "A2 06"},             {CreateRow{}, "F2 06"},
      {SetColumnRbacRule{}, "C2 07"}, {SetDatasourceMeta{}, "92 08"},
  };
  for (const auto& [kind, key] : keys) EXPECT_EQ(encode_op(kind), key + " 00");
  // Depends on kTags and random.kind() using the same index order; a tag moved in one but not the
  // other fails here.
  for (std::size_t i = 0; i < op::kTags.size(); ++i) {
    testing::RandomRecords random(i);
    op::Variant kind = random.kind(i);
    const Bytes bytes = encode(Op{.op = kind});
    // Reads the key back as a varint of one or two bytes, low seven bits first: C2 02 gives 0x42 |
    // 2 << 7 = 322, which is tag 40 << 3 | 2. Two bytes reach tag 2047; a larger tag would need a
    // third byte here.
    const std::uint64_t key = bytes[0] < 0x80 ? bytes[0] : (bytes[0] & 0x7F) | (bytes[1] << 7);
    EXPECT_EQ(key, (std::uint64_t{op::kTags[i]} << 3) | 2) << i;
  }
}

// These inputs are readable but are not what the encoder writes for the same record, so they are
// only decoded and never compared with encoded output.
TEST(OpRecords, DecodeRules) {
  struct Case {
    std::string name;
    std::string bytes;
    op::Variant kind;
  };
  // In the int32 row, 85 80 80 80 10 is 5 + (16 << 28) = 2^32 + 5, and dropping the high half
  // leaves 5. In the merged grants row the kind's key FA 03 occurs twice: the second body adds to
  // the first record instead of replacing it, so both grants stay, in wire order, beside the later
  // document_id.
  const Case cases[] = {
      {"bool from varint 2", "AA 02 02 10 02", SetDocHasContent{.has_content = true}},
      {"is_primary from varint 2", "82 06 02 38 02", AddColumn{.is_primary = true}},
      {"int32 keeps the low 32 bits", "52 06 28 85 80 80 80 10", CreateSpace{.display_order = 5}},
      {"CreateTag skips a field 1", "C2 02 0C 0A 01 61 1A 01 6E 22 01 73 32 01 6F",
       CreateTag{.name = "n", .slug = "s", .org_id = "o"}},
      {"UpdateColumn skips a field 9", "8A 06 06 4A 01 39 0A 01 64", UpdateColumn{.datasource_id = "d"}},
      {"RenameDoc keeps the later title", "FA 01 06 12 01 61 12 01 62", RenameDoc{.title = "b"}},
      {"RenameDatasource keeps the later name", "F2 05 06 12 01 61 12 01 62", RenameDatasource{.name = "b"}},
      {"a -0.0 on the wire reads as 0.0", "9A 06 09 19 00 00 00 00 00 00 00 80", ReorderColumn{}},
      {"grants append across merged occurrences",
       "FA 03 05 12 03 0A 01 61 FA 03 08 0A 01 64 12 03 0A 01 62",
       BulkShareDoc{.document_id = "d", .grants = {{.user_id = "a"}, {.user_id = "b"}}}},
      {"a UserRole skips unknown fields", "FA 03 06 12 04 18 01 12 00", BulkShareDoc{.grants = {{}}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto decoded = decode<Op>(hex(test.bytes));
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, Op{.op = test.kind});
  }
  // -0.0 reads back as a zero; its sign is not kept on the wire by our encoder.
  auto negative_zero = decode<Op>(hex("9A 06 09 19 00 00 00 00 00 00 00 80"));
  // Holds for either sign, since -0.0 == 0.0, so it pins the value but not the sign bit.
  EXPECT_EQ(std::get<ReorderColumn>(*negative_zero->op).order_key, 0.0);
}

TEST(OpRecords, NanOrderKeyIsWritten) {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  // A double is left out when it compares equal to 0.0. NaN compares equal to nothing, so it must
  // be written.
  const Bytes bytes = encode(Op{.op = ReorderRow{.order_key = nan}});
  EXPECT_EQ(to_hex(bytes), "8A 07 09 19 00 00 00 00 00 00 F8 7F");
  auto decoded = decode<Op>(bytes);
  ASSERT_TRUE(decoded);
  // Tested with isnan because NaN differs even from itself; comparing the decoded record with the
  // original would fail.
  EXPECT_TRUE(std::isnan(std::get<ReorderRow>(*decoded->op).order_key));
}

// The low three bits of a key are its wire type, so each row keeps a real field number and changes
// only those bits. For access_level, field 4, the right key is 22; 23 makes it a start group and
// 20 a varint.
TEST(OpRecords, WrongWireTypePerScalarType) {
  constexpr std::string_view kPrefix = "failed to decode Protobuf message: ";
  struct Case {
    std::string type;
    std::string bytes;
    std::string error;
  };
  // The path in the message runs from the innermost field outwards. In the last row the kind's own
  // key is wrong, so no record has been entered and only Op.op is named.
  const Case cases[] = {
      {"string", "0A 02 08 01", "CreateOrg.id: Op.op: invalid wire type: Varint (expected LengthDelimited)"},
      {"int32", "52 02 2A 00", "CreateSpace.display_order: Op.op: invalid wire type: LengthDelimited (expected Varint)"},
      {"int64", "92 02 02 1A 00",
       "UpdateDocThumbnail.modified: Op.op: invalid wire type: LengthDelimited (expected Varint)"},
      {"int64 as fixed64", "B2 04 09 11 00 00 00 00 00 00 00 00",
       "MarkDocRead.read_hlc: Op.op: invalid wire type: SixtyFourBit (expected Varint)"},
      {"bool", "AA 02 05 15 01 00 00 00",
       "SetDocHasContent.has_content: Op.op: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"double", "8A 07 05 1D 00 00 00 00",
       "ReorderRow.order_key: Op.op: invalid wire type: ThirtyTwoBit (expected SixtyFourBit)"},
      {"double as varint", "82 06 02 30 01", "AddColumn.order_key: Op.op: invalid wire type: Varint (expected SixtyFourBit)"},
      {"repeated record", "FA 03 02 10 01", "BulkShareDoc.grants: Op.op: invalid wire type: Varint (expected LengthDelimited)"},
      {"string as start group", "C2 07 02 23 24",
       "SetColumnRbacRule.access_level: Op.op: invalid wire type: StartGroup (expected LengthDelimited)"},
      {"string as varint (SetColumnRbacRule)", "C2 07 02 20 01",
       "SetColumnRbacRule.access_level: Op.op: invalid wire type: Varint (expected LengthDelimited)"},
      {"kind not length-delimited", "1B 1C", "Op.op: invalid wire type: StartGroup (expected LengthDelimited)"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.type);
    EXPECT_EQ(error_of(hex(test.bytes)), std::string(kPrefix) + test.error);
  }
}

// An error is named after the deepest field whose key could be read. In "FA 03 03 12 01 0E" the
// key 0E has wire type 6, so no UserRole field is known and the path begins at
// BulkShareDoc.grants. Underflow rows declare more than remains: "0A 02 0A 05" promises a 5-byte
// string with nothing after it. C3 28 fails because C3 needs a continuation byte and 28 is not
// one.
TEST(OpRecords, FieldErrors) {
  constexpr std::string_view kPrefix = "failed to decode Protobuf message: ";
  const std::pair<std::string, std::string> cases[] = {
      {"FA 03 05 12 03 12 01 FF",
       "UserRole.role: BulkShareDoc.grants: Op.op: invalid string value: data is not UTF-8 encoded"},
      {"FA 03 03 12 01 0E", "BulkShareDoc.grants: Op.op: invalid wire type value: 6"},
      {"FA 03 03 12 03 0A", "BulkShareDoc.grants: Op.op: buffer underflow"},
      {"9A 06 05 19 00 00 00 00", "ReorderColumn.order_key: Op.op: buffer underflow"},
      {"FA 06 06 22 04 7B 22 22 FF", "UpdateCell.value_json: Op.op: invalid string value: data is not UTF-8 encoded"},
      {"FA 06 04 22 02 C3 28", "UpdateCell.value_json: Op.op: invalid string value: data is not UTF-8 encoded"},
      {"0A 02 0A 05", "CreateOrg.id: Op.op: buffer underflow"},
      {"0A 01 0F", "Op.op: invalid wire type value: 7"},
  };
  for (const auto& [bytes, error] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(error_of(hex(bytes)), std::string(kPrefix) + error);
  }
}

TEST(OpRecords, EveryKindRoundTripsWithAllFieldsSet) {
  // The fixed seed makes a failure repeatable. One generator serves all kinds, so changing the
  // loop bounds also changes the values that later kinds receive.
  testing::RandomRecords random(2024, /*every_field=*/true);
  for (std::size_t i = 0; i < op::kTags.size(); ++i) {
    for (int round = 0; round < 20; ++round) {
      const Op op{.op = random.kind(i)};
      const Bytes bytes = encode(op);
      ASSERT_EQ(encoded_len(op), bytes.size());
      auto decoded = decode<Op>(bytes);
      ASSERT_TRUE(decoded) << "kind " << i << ": " << decoded.error().to_string();
      ASSERT_EQ(*decoded, op) << "kind " << i;
      // Checked apart from equality: it also proves that random.kind(i) built alternative i,
      // without which some kinds could go untested.
      ASSERT_EQ(decoded->op->index(), i);
    }
  }
}

}  // namespace
}  // namespace op_schema
