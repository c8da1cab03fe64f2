// Entity records, the server's messages (decoded) and the client's message (encoded).
#include <gtest/gtest.h>

#include "op_schema/codec.hpp"
#include "test_support.hpp"

namespace op_schema {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex;
using testing::to_hex;

// Shared start of the decode error texts; the error table below lists only what follows it.
constexpr std::string_view kPrefix = "failed to decode Protobuf message: ";

// ---- Entity records ----

TEST(EntityRecords, TagCollectionIdPresence) {
  // collection_id is optional, so "not set" and "set to empty" are different values. A plain
  // string could not tell them apart.
  const Tag absent{.id = "t"};
  const Tag empty{.id = "t", .collection_id = ""};
  const Tag set{.id = "t", .collection_id = "c"};
  EXPECT_EQ(to_hex(encode(absent)), "0A 01 74");
  // The set but empty id is written as 12 00, while the absent one leaves no trace. Dropping the
  // empty one as a default would turn it into an absent one after a round trip.
  EXPECT_EQ(to_hex(encode(empty)), "0A 01 74 12 00");
  EXPECT_EQ(to_hex(encode(set)), "0A 01 74 12 01 63");
  for (const Tag& tag : {absent, empty, set}) {
    auto decoded = decode<Tag>(encode(tag));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->collection_id, tag.collection_id);
  }
  // Guards the comparison itself: if it treated a missing id and an empty one as equal,
  // whole-record checks elsewhere would miss the loss.
  EXPECT_NE(*decode<Tag>(encode(absent)), *decode<Tag>(encode(empty)));
}

TEST(EntityRecords, ByteVectors) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::string expected;
  };
  // Values equal to their default are left out, as with order_key 0.0, but elements of a repeated
  // field are kept even when empty: the tag "" gives 52 00 and the empty column 32 00. The number
  // -1 is widened to 64 bits and so takes ten varint bytes. Doubles are eight bytes, lowest first:
  // 2.5 is 0x4004000000000000 and ends in 04 40.
  const Case cases[] = {
      {"Space display_order -1", encode(Space{.display_order = -1}), "30 FF FF FF FF FF FF FF FF FF 01"},
      {"DatasourceEntity order_key 0.0", encode(DatasourceEntity{.id = "d"}), "0A 01 64"},
      {"DatasourceEntity order_key 2.5", encode(DatasourceEntity{.order_key = 2.5}), "21 00 00 00 00 00 00 04 40"},
      {"Document tags in order", encode(Document{.tags = {"a", "b"}}), "52 01 61 52 01 62"},
      {"Document with an empty tag", encode(Document{.tags = {""}}), "52 00"},
      {"Document permission and flag",
       encode(Document{.permissions = {{.user_id = "u", .granted_at = 7}}, .has_body_content = true}),
       "8A 01 05 0A 01 75 28 07 B0 01 01"},
      {"ColumnDef flag and order key", encode(ColumnDef{.order_key = 1.0, .is_primary = true}),
       "29 00 00 00 00 00 00 F0 3F 30 01"},
      {"DatasourceEntity columns and cursor",
       encode(DatasourceEntity{.columns = {{.id = "c"}, {}}, .snapshot_cursor = 300}), "32 03 0A 01 63 32 00 38 AC 02"},
      {"UserProfile", encode(UserProfile{.id = "u", .picture = "p"}), "0A 01 75 22 01 70"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
  for (const auto& test : cases) EXPECT_EQ(to_hex(test.bytes), test.expected) << test.name;

  // The way back for the negative number: the ten-byte varint must be cut to a signed value, not
  // refused as too large.
  auto space = decode<Space>(hex("30 FF FF FF FF FF FF FF FF FF 01"));
  ASSERT_TRUE(space);
  EXPECT_EQ(space->display_order, -1);
}

TEST(EntityRecords, UnknownFieldsAreIgnoredAndEveryRecordRoundTrips) {
  // Fields 5 and 7 lie between the id and the name, so the decoder must step over each by its wire
  // type to find the name again.
  auto organization = decode<Organization>(hex("0A 01 6F 28 05 3A 01 78 12 01 6E"));
  ASSERT_TRUE(organization);
  EXPECT_EQ(*organization, (Organization{.id = "o", .name = "n"}));

  testing::RandomRecords random(5, /*every_field=*/true);
  // Takes the record by value because fill() overwrites it, and deduces R so that one body serves
  // every record type in the lists below.
  const auto round_trip = [&]<class R>(R record) {
    random.fill(record);
    auto decoded = decode<R>(encode(record));
    // ASSERT returns only from this lambda, so a record that fails to decode does not keep the
    // following types from being tested.
    ASSERT_TRUE(decoded) << R::kMessageName << ": " << decoded.error().to_string();
    EXPECT_EQ(*decoded, record) << R::kMessageName;
    EXPECT_EQ(encoded_len(record), encode(record).size());
  };
// The record lists call this macro once for each name, giving one round_trip call per type. A
// record added to either list is covered without touching the test, provided that it has
// kMessageName and that fill() supports it.
#define OP_SCHEMA_TEST_ROUND_TRIP_(Name) round_trip(Name{});
  OP_SCHEMA_ENTITY_RECORDS(OP_SCHEMA_TEST_ROUND_TRIP_)
  OP_SCHEMA_MESSAGE_RECORDS(OP_SCHEMA_TEST_ROUND_TRIP_)
#undef OP_SCHEMA_TEST_ROUND_TRIP_
}

// ---- ServerMessage ----

Bytes server_bytes(server_message::Message message) { return encode(ServerMessage{.message = std::move(message)}); }

// Returns a value, so it cannot use ASSERT, which needs a void function. It records the failure
// with EXPECT and hands back an empty message, sparing callers a dereference of a failed result.
ServerMessage decoded_server(const Bytes& bytes) {
  auto result = ServerMessage::decode(bytes);
  EXPECT_TRUE(result) << result.error().to_string();
  return result ? *result : ServerMessage{};
}

TEST(ServerMessageDecode, Cases) {
  struct Case {
    std::string name;
    Bytes bytes;
    ServerMessage expected;
  };
  // The held case follows the same rule as an op's kind: the same case again merges, another one
  // replaces it. In the double Ack, op_id goes from "a" to "b" while org_id "o1" stays. Field 6 is
  // skipped both at the top level and inside a Snapshot. A cursor map entry may lack its key or
  // value, which then read as "" and 0, so 62 00 still adds an entry.
  const Case cases[] = {
      {"empty payload", {}, {}},
      {"only an unknown field", hex("40 01"), {}},
      {"only field 6", hex("32 02 0A 00"), {}},
      {"Ack with an empty org_id", hex("0A 05 0A 01 'a' 10 07"), {Ack{.op_id = "a", .cursor = 7}}},
      {"Ack twice merges", hex("0A 07 0A 01 'a' 1A 02 'o1' 0A 03 0A 01 'b'"),
       {Ack{.op_id = "b", .org_id = "o1"}}},
      {"unknown field before an Ack", hex("42 00 0A 03 0A 01 'a'"), {Ack{.op_id = "a"}}},
      {"another case replaces the held one", hex("0A 03 0A 01 'a' 12 03 12 01 'r'"), {Reject{.reason = "r"}}},
      {"Reject", hex("12 14 0A 01 'a' 12 0B 'clock_drift' 1A 02 'zz'"),
       {Reject{.op_id = "a", .reason = "clock_drift", .detail = "zz"}}},
      {"OpBroadcast without a log entry", hex("1A 05 10 09 1A 01 'o'"), {OpBroadcast{.cursor = 9, .org_id = "o"}}},
      {"OpBroadcast with a log entry", hex("1A 09 0A 05 12 01 'x' 22 00 10 03"),
       {OpBroadcast{.op = LogEntry{.op_id = "x", .op = Op{}}, .cursor = 3}}},
      {"UpdateAvailable", hex("2A 05 0A 03 '1.2'"), {UpdateAvailable{.version = "1.2"}}},
      {"negative member count", hex("3A 10 0A 0E 0A 01 's' 18 FF FF FF FF FF FF FF FF FF 01"),
       {EntityUpdate{.member_counts = {{.resource_type = "s", .member_count = -1}}}}},
      {"Snapshot skips field 6", hex("22 08 32 02 0A 00 52 02 'me'"), {Snapshot{.current_user_id = "me"}}},
      {"duplicate cursor keys keep the later value", hex("22 10 62 06 0A 02 'o1' 10 01 62 06 0A 02 'o1' 10 02"),
       {Snapshot{.org_cursors = {{"o1", 2}}}}},
      {"cursor entry without key or value", hex("22 02 62 00"), {Snapshot{.org_cursors = {{"", 0}}}}},
      {"cursor entry skips unknown fields", hex("22 07 62 05 18 01 10 AC 02"), {Snapshot{.org_cursors = {{"", 300}}}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(decoded_server(test.bytes), test.expected);
  }
}

TEST(ServerMessageDecode, TwoSnapshotsMerge) {
  // Each snapshot is encoded as a complete message. Joining the bytes puts three field 4 values in
  // one payload, which the decoder must treat as parts of one Snapshot.
  const Snapshot first{.organizations = {{.id = "o1"}},
                       .documents = {{.id = "d1", .tags = {"a"}}},
                       .current_user_id = "u1",
                       .org_cursors = {{"o1", 1}, {"o2", 2}}};
  // Shares only the key "o2" with the first snapshot: its cursor goes from 2 to 5, while "o1"
  // keeps 1.
  const Snapshot second{.organizations = {{.id = "o2"}},
                        .documents = {{.id = "d2"}},
                        .current_user_id = "u2",
                        .org_cursors = {{"o2", 5}}};
  const Snapshot third{.tags = {{.id = "t"}}};  // no current_user_id: the earlier one stays
  const ServerMessage merged = decoded_server(concat({server_bytes(first), server_bytes(second), server_bytes(third)}));
  // Repeated fields are appended in order and not matched by id, so d1 and d2 both remain. Scalars
  // take the latest value present, and maps are merged by key.
  const Snapshot expected{.organizations = {{.id = "o1"}, {.id = "o2"}},
                          .documents = {{.id = "d1", .tags = {"a"}}, {.id = "d2"}},
                          .tags = {{.id = "t"}},
                          .current_user_id = "u2",
                          .org_cursors = {{"o1", 1}, {"o2", 5}}};
  EXPECT_EQ(merged, ServerMessage{expected});
}

TEST(ServerMessageDecode, LogEntryInsideABroadcastHasTwoLevelsLess) {
  // ServerMessage starts with 100 levels, OpBroadcast has 99 and its LogEntry 98.
  const auto broadcast_with_groups = [](std::size_t depth) {
    // 98 groups make 196 bytes, so both surrounding lengths need more than one varint byte.
    Bytes groups = concat({testing::repeat(0x7B, depth), testing::repeat(0x7C, depth)});
    // Writes a key, the length as a varint and then the body. It takes any length, unlike a header
    // with a fixed number of length bytes.
    const auto delimited = [](std::uint8_t key, const Bytes& body) {
      Bytes out = {key};
      // The loop has no condition because a length of 0 must still write one byte. For 196 it
      // writes C4, the low seven bits with the continuation bit, and then 01.
      for (std::size_t length = body.size();; length >>= 7) {
        out.push_back(static_cast<std::uint8_t>((length & 0x7F) | (length >= 0x80 ? 0x80 : 0)));
        // Tests the length before the shift: below 0x80 the byte just written was the last one and
        // carried no continuation bit.
        if (length < 0x80) break;
      }
      out.insert(out.end(), body.begin(), body.end());
      return out;
    };
    // Built from the inside out, since each length must count the finished bytes within it: the
    // groups form the LogEntry, 0A wraps it in an OpBroadcast and 1A in a ServerMessage.
    return delimited(0x1A, delimited(0x0A, groups));
  };
  EXPECT_TRUE(ServerMessage::decode(broadcast_with_groups(98)));
  auto too_deep = ServerMessage::decode(broadcast_with_groups(99));
  ASSERT_FALSE(too_deep);
  // The groups are unknown fields of the LogEntry, so the contexts start at OpBroadcast.op, the
  // field that holds the entry.
  EXPECT_EQ(too_deep.error().to_string(),
            std::string(kPrefix) + "OpBroadcast.op: ServerMessage.message: recursion limit reached");
}

TEST(ServerMessageDecode, Errors) {
  // The expected text comes first in each pair. Errors in a top-level key carry no context, as in
  // 0A 00 00, where an empty Ack is followed by the key 0. Errors inside a cursor map entry are
  // reported at Snapshot.org_cursors, with no separate pair for the key or value.
  const std::pair<std::string, Bytes> cases[] = {
      {"ServerMessage.message: invalid wire type: Varint (expected LengthDelimited)", hex("08 01")},
      {"ServerMessage.message: buffer underflow", hex("0A 05 0A")},
      {"invalid tag value: 0", hex("0A 00 00")},
      {"invalid wire type value: 6", hex("0E")},
      {"Document.title: Snapshot.documents: ServerMessage.message: invalid string value: data is not UTF-8 encoded",
       hex("22 05 22 03 1A 01 FF")},
      {"DocumentPermission.user_email: Document.permissions: Snapshot.documents: ServerMessage.message: invalid "
       "string value: data is not UTF-8 encoded",
       hex("22 08 22 06 8A 01 03 1A 01 FF")},
      {"Snapshot.org_cursors: ServerMessage.message: invalid string value: data is not UTF-8 encoded",
       hex("22 05 62 03 0A 01 FF")},
      {"Snapshot.org_cursors: ServerMessage.message: invalid wire type: LengthDelimited (expected Varint)",
       hex("22 04 62 02 12 00")},
      {"Snapshot.org_cursors: ServerMessage.message: invalid wire type: Varint (expected LengthDelimited)",
       hex("22 02 60 01")},
      {"CreateOrg.name: Op.op: LogEntry.op: OpBroadcast.op: ServerMessage.message: invalid string value: data is "
       "not UTF-8 encoded",
       hex("1A 09 0A 07 22 05 0A 03 12 01 FF")},
      {"MemberCountUpdate.member_count: EntityUpdate.member_counts: ServerMessage.message: invalid varint",
       hex("3A 04 0A 02 18 80")},
      {"Tag.collection_id: Snapshot.tags: ServerMessage.message: invalid wire type: Varint (expected LengthDelimited)",
       hex("22 04 2A 02 10 01")},
      {"ColumnDef.order_key: DatasourceEntity.columns: Snapshot.datasources: ServerMessage.message: buffer underflow",
       hex("22 07 72 05 32 03 29 00 00")},
  };
  for (const auto& [error, bytes] : cases) {
    // Rows have no name of their own, so the expected text identifies the failing one.
    SCOPED_TRACE(error);
    auto result = ServerMessage::decode(bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), std::string(kPrefix) + error);
  }
}

// ---- ClientMessage ----

TEST(ClientMessageEncode, ByteVectors) {
  struct Case {
    std::string name;
    ClientMessage message;
    std::string bytes;
  };
  // Empty parts are kept wherever presence has a meaning: an empty PushOps gives 1A 00 and an
  // empty log entry 0A 00, whereas no case at all gives no bytes. Inside a cursor entry defaults
  // are dropped, so cursor 0 leaves just the id, and an empty id with cursor 0 leaves 12 00.
  // Cursors are written in key order whatever the order given, which keeps the bytes reproducible.
  const Case cases[] = {
      {"no case", {}, ""},
      {"empty ResumeFrom", {ResumeFrom{}}, "22 00"},
      {"empty PushOps", {PushOps{}}, "1A 00"},
      {"one organisation", {ResumeFrom{.org_cursors = {{"abc", 5}}}}, "22 09 12 07 0A 03 61 62 63 10 05"},
      {"cursor 0", {ResumeFrom{.org_cursors = {{"abc", 0}}}}, "22 07 12 05 0A 03 61 62 63"},
      {"cursor 300", {ResumeFrom{.org_cursors = {{"a", 300}}}}, "22 08 12 06 0A 01 61 10 AC 02"},
      {"empty id and cursor 0", {ResumeFrom{.org_cursors = {{"", 0}}}}, "22 02 12 00"},
      {"entries in key order", {ResumeFrom{.org_cursors = {{"b", 1}, {"a", 2}}}},
       "22 0E 12 05 0A 01 61 10 02 12 05 0A 01 62 10 01"},
      {"a log entry whose op holds no kind", {PushOps{.ops = {LogEntry{.op = Op{}}}}}, "1A 04 0A 02 22 00"},
      {"log entries in order", {PushOps{.ops = {LogEntry{.op_id = "a"}, LogEntry{}, LogEntry{.op = Op{.op = Undo{}}}}}},
       "1A 0E 0A 03 12 01 61 0A 00 0A 05 22 03 A2 06 00"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const Bytes bytes = test.message.encode();
    EXPECT_EQ(to_hex(bytes), test.bytes);
    // Checks the computed length on these small messages too, where empty parts add only a key and
    // a zero length.
    EXPECT_EQ(encoded_len(test.message), bytes.size());
  }
}

TEST(ClientMessageEncode, LengthEqualsComputedLengthForLargePushes) {
  testing::RandomRecords random(3);
  // The sizes make the nested length prefixes grow. An entry in a push takes at least two bytes,
  // so 200 entries need over 127 bytes and the length of the push no longer fits in one varint
  // byte.
  for (const std::size_t count : {1u, 10u, 200u, 2000u}) {
    PushOps push;
    for (std::size_t i = 0; i < count; ++i) push.ops.push_back(random.entry());
    const ClientMessage message{push};
    const Bytes bytes = message.encode();
    // An error in one entry's length would also shift every enclosing length, so comparing the
    // total exposes it; decoding below then checks the content.
    ASSERT_EQ(bytes.size(), encoded_len(message));
    // Clients only send this message, but decoding it here shows that the prefixes split the bytes
    // back into the same entries in the same order.
    auto decoded = decode<ClientMessage>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, message);
  }
}

}  // namespace
}  // namespace op_schema
