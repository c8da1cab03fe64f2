// What one message of the sync server does to the store and what it announces: the
// acknowledgement, each rejection reason, broadcasts, member counts and damaged frames.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "server_frames.hpp"
#include "op_schema/codec.hpp"
#include "store_fixture.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/read_state.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"

namespace sync_lib::testing {
namespace {

using namespace op_schema;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Joins framed fields into one message: fields of an envelope simply follow each other, so
// ack(...) + ack(...) is a single message with two fields, not two messages. The left side is
// taken by value and grown, which lets calls chain.
Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}
// With the default empty org_id the acknowledgement names no organisation, so it can settle an
// entry but has no cursor to move.
Bytes ack(std::string op_id, std::uint64_t cursor, std::string org_id = "") {
  return server_field(1, encode(Ack{std::move(op_id), cursor, std::move(org_id)}));
}
// The reason is matched by the engine as an exact string. The detail is free text for most
// reasons, but for clock_drift it carries the server's time as decimal digits.
Bytes reject(std::string op_id, std::string reason, std::string detail = "") {
  return server_field(2, encode(Reject{std::move(op_id), std::move(reason), std::move(detail)}));
}
Bytes member_counts(std::vector<MemberCountUpdate> counts) { return server_field(7, encode(EntityUpdate{std::move(counts)})); }

// Runs a real client and engine over an in-memory store, with a fake transport in place of the
// network. Tests feed encoded messages through handle() and then look at three things: the store,
// the events and the log lines. GoogleTest builds a new fixture for each test, so no entry, cursor
// or event carries over.
class ServerMessageTest : public ::testing::Test {
 public:
  ServerMessageTest() {
    // The default initialiser of memory has already run when this body starts, so the store exists
    // before the client opens it.
    client = SyncClient::open(memory).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), std::make_shared<FakeTransport>(),
                                          client->remote_change_tx());
    // Subscribed before a test handles its first message, so that announced() can read what that
    // message causes.
    receiver.emplace(client->remote_change_keepalive().activate_cloned());
  }
  LocalStore& store() { return *client->local_store(); }
  // Blocks until the engine has finished with the message, so the checks that follow see its
  // complete effect.
  SyncResult<void> handle(Bytes bytes) { return rt.block_on(engine->handle_server_message(std::move(bytes))); }
  // Drains the receiver: a call returns what was announced since the previous call. Tests that
  // check events step by step depend on this, and a skipped call leaves its events to turn up in
  // the next check.
  std::vector<SyncEvent> announced() {
    std::vector<SyncEvent> events;
    while (auto event = receiver->try_recv()) events.push_back(std::move(*event));
    return events;
  }
  // Submits an operation and returns its op_id.
  std::string submit(Op op, std::string group = "") {
    // submit_op returns the local sequence number, not the op_id, so the op_id is found by looking
    // for that number among the unsynced entries. This works because a new entry has not been
    // acknowledged yet.
    const auto seq = store().submit_op(std::move(op), group).value();
    const auto pending = op_log_reader::read_unsynced_entries(store()).value();
    for (const auto& logged : pending) {
      if (logged.local_seq == seq) return logged.entry.op_id;
    }
    // Marks the test as failed but does not stop it; the caller goes on with an empty op_id.
    ADD_FAILURE() << "submitted entry not pending";
    return {};
  }
  // False for an acknowledged entry and for a dropped one alike. Tests that must tell them apart
  // also call find_entry, which still finds an acknowledged entry but not a dropped one.
  bool is_pending(const std::string& op_id) {
    const auto pending = op_log_reader::read_unsynced_entries(store()).value();
    for (const auto& logged : pending) {
      if (logged.entry.op_id == op_id) return true;
    }
    return false;
  }
  // An organisation without a cursor gives nullopt, which keeps "never moved" distinct from a
  // cursor of 0.
  std::optional<std::uint64_t> cursor_of(const std::string& org_id) {
    const auto cursors = local_store::load_org_cursors(store()).value();
    const auto found = cursors.find(org_id);
    if (found == cursors.end()) return std::nullopt;
    return found->second;
  }

  std::shared_ptr<MemoryKvStore> memory = std::make_shared<MemoryKvStore>();
  std::shared_ptr<SyncClient> client;
  std::shared_ptr<SyncEngine> engine;
  std::optional<runtime::broadcast::Receiver<SyncEvent>> receiver;
  // Declared last and therefore destroyed first, before the receiver, engine, client and store.
  TestRuntime rt;
};

// Settling an entry and moving a cursor are separate effects: the first needs a known op_id, the
// second an organisation, and either can happen without the other.
TEST_F(ServerMessageTest, AnAckSettlesTheEntryAndMovesTheCursorOfItsOrganisation) {
  const auto first = submit(Op{CreateOrg{"o", "Org", "org"}});
  const auto second = submit(Op{RenameOrg{"o", "Org 2", "org"}});
  ASSERT_TRUE(handle(ack(first, 7)));
  EXPECT_FALSE(is_pending(first));
  // The entry stays in the log after it is settled, now carrying the cursor of its
  // acknowledgement.
  EXPECT_EQ(op_log_reader::find_entry(store(), first).value()->server_cursor, 7u);
  EXPECT_EQ(cursor_of("o"), std::nullopt) << "no organisation, no cursor";
  ASSERT_TRUE(handle(ack(second, 8, "o")));
  EXPECT_EQ(cursor_of("o"), 8u);
  ASSERT_TRUE(handle(ack("unknown", 9, "o")));
  EXPECT_EQ(cursor_of("o"), 9u) << "an unknown op_id still moves the cursor";
  // The same case twice merges (the later op_id wins), and a field the envelope does not
  // define is skipped.
  const auto third = submit(Op{RenameOrg{"o", "Org 3", "org"}});
  // The merged acknowledgement has op_id third from the second part, and cursor 10 and
  // organisation "o" from the first. The 0 and the empty organisation of the second part do not
  // replace them, or the cursor would have stayed at 9.
  ASSERT_TRUE(handle(server_field(8, Bytes{1, 2}) + ack("not-this-one", 10, "o") + ack(third, 0)));
  EXPECT_FALSE(is_pending(third));
  EXPECT_EQ(cursor_of("o"), 10u);
  EXPECT_THAT(announced(), IsEmpty());
}

// The first four reasons drop the entry and announce a refresh. An unknown reason, or a
// clock_drift whose detail is not a usable number, leaves the entry pending, the clock unchanged
// and nothing announced.
TEST_F(ServerMessageTest, RejectionsByReason) {
  // What a dropped PinTag is announced as: a repeated Connected status instead of an event
  // carrying a record.
  const SyncEvent refresh = sync_event::SyncStatusChanged{SyncStatus::Connected};
  struct Case {
    std::string reason;
    std::string detail;
    bool is_dropped;
    // The lines expected after the general one that every rejection logs; "{}" stands for the
    // op_id, which is not known until the entry is submitted.
    std::vector<std::string> lines;
  };
  // Reasons are case-sensitive, so "Conflict" counts as unknown. Among the details, "12a" has
  // trailing text, "-5" is negative, "+" has no digits, and 99999999999999999999 is above the
  // largest 64-bit value, 18446744073709551615.
  const std::vector<Case> cases = {
      {"conflict", "stale", true, {"ERROR sync_lib::sync_engine: Op {} rejected: conflict - stale"}},
      {"invalid_op", "bad", true, {"ERROR sync_lib::sync_engine: Op {} rejected: invalid_op - bad"}},
      {"permission_denied", "no", true, {"ERROR sync_lib::sync_engine: Op {} rejected: permission_denied - no"}},
      {"internal_error", "boom", true, {"ERROR sync_lib::sync_engine: Op {} rejected with internal error: boom"}},
      {"Conflict", "", false, {"WARN sync_lib::sync_engine: Unknown rejection reason: Conflict"}},
      {"clock_drift", "12a", false, {}},
      {"clock_drift", "-5", false, {}},
      {"clock_drift", "", false, {}},
      {"clock_drift", "+", false, {}},
      {"clock_drift", "99999999999999999999", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason + " " + c.detail);
    // Every case needs an entry of its own, since a dropped one cannot be rejected again. Entries
    // of the cases that keep theirs stay pending, which is why the checks below go by op_id and
    // not by count.
    const auto op_id = submit(Op{PinTag{"home", "urgent", "o"}});
    // Read after the submission, so that whatever submitting does to the clock is not taken for an
    // effect of the rejection.
    const auto clock_before = store().clock()->current();
    base::LogCapture capture("off,sync_lib::sync_engine=info");
    ASSERT_TRUE(handle(reject(op_id, c.reason, c.detail)));
    std::vector<std::string> expected = {"ERROR sync_lib::sync_engine: Op REJECTED by server: op_id=" + op_id +
                                         ", reason='" + c.reason + "', detail='" + c.detail + "'"};
    for (auto line : c.lines) {
      if (const auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, op_id);
      expected.push_back(line);
    }
    // Compared as a whole and in order, so an extra line fails too. It is checked before the
    // rejection is repeated below, because the capture is still open and would pick up those lines
    // as well.
    EXPECT_THAT(capture.lines(), ::testing::ElementsAreArray(expected));
    EXPECT_EQ(is_pending(op_id), !c.is_dropped);
    EXPECT_EQ(op_log_reader::find_entry(store(), op_id).value().has_value(), !c.is_dropped);
    EXPECT_EQ(announced(), c.is_dropped ? std::vector<SyncEvent>{refresh} : std::vector<SyncEvent>{});
    EXPECT_EQ(store().clock()->current(), clock_before);
    // The same rejection again: nothing left to drop, nothing announced.
    ASSERT_TRUE(handle(reject(op_id, c.reason, c.detail)));
    EXPECT_THAT(announced(), IsEmpty());
  }
}

TEST_F(ServerMessageTest, AClockDriftRejectionLiftsTheClockAndKeepsTheEntry) {
  const auto op_id = submit(Op{PinTag{"home", "urgent", "o"}});
  // Set ahead of the local clock, so that reaching it proves the rejection moved the clock.
  const std::uint64_t server_time = store().clock()->current() + 1000;
  base::LogCapture capture("warn");
  // A leading plus sign before the digits is accepted, unlike the lone "+" among the cases above.
  ASSERT_TRUE(handle(reject(op_id, "clock_drift", "+" + std::to_string(server_time))));
  EXPECT_TRUE(capture.contains("WARN sync_lib::sync_engine: Clock drift detected, syncing to server time: " +
                               std::to_string(server_time)));
  // At least, not equal: the clock may end up past the time it was given.
  EXPECT_GE(store().clock()->current(), server_time);
  EXPECT_TRUE(is_pending(op_id));
  EXPECT_THAT(announced(), IsEmpty());
}

TEST_F(ServerMessageTest, ARejectedChangeDisappearsLocallyAndItsEntityIsRefreshed) {
  ASSERT_TRUE(store().put_organization(Organization{.id = "o"}));
  ASSERT_TRUE(local_store::put_collection(store(), Collection{.id = "c", .org_id = "o", .name = "Col"}));
  // The tables and the rebuild base start out with the same records, so the state without the two
  // entries submitted below is well defined: a collection named "Col" and no document.
  ASSERT_TRUE(local_store::save_rebuild_base(store(), Snapshot{.organizations = {Organization{.id = "o"}},
                                                               .collections = {Collection{.id = "c", .org_id = "o", .name = "Col"}}}));
  const auto create = submit(Op{CreateDoc{"d", "c", "Mine", "o", ""}});
  const auto rename = submit(Op{RenameCollection{"c", "Renamed", "col"}});
  ASSERT_TRUE(handle(reject(create, "permission_denied", "")));
  EXPECT_EQ(local_store::get_document(store(), "d").value(), std::nullopt);
  EXPECT_EQ(local_store::get_collection(store(), "c").value()->name, "Renamed") << "later entries stay applied";
  // The document is gone, so there is no record to send along and the general refresh is
  // announced. The rejected rename below leaves a collection to show, and its event carries the
  // restored record.
  EXPECT_EQ(announced(), std::vector<SyncEvent>{sync_event::SyncStatusChanged{SyncStatus::Connected}});
  ASSERT_TRUE(handle(reject(rename, "conflict", "")));
  const auto collection = local_store::get_collection(store(), "c").value().value();
  EXPECT_EQ(collection.name, "Col");
  EXPECT_EQ(announced(), std::vector<SyncEvent>{sync_event::CollectionUpdated{collection}});
}

TEST_F(ServerMessageTest, ABroadcastAppliesItsEntryAndMovesTheCursor) {
  // The entry creates "o-2" while the broadcast belongs to "o". The cursor that moves is that of
  // the broadcast's organisation, not of the one the entry creates.
  LogEntry entry = entry_of(CreateOrg{"o-2", "Two", "two"}, 500, "u-other");
  entry.op_id = "remote";
  ASSERT_TRUE(handle(server_field(3, encode(OpBroadcast{entry, 41, "o"}))));
  EXPECT_TRUE(local_store::get_organization(store(), "o-2").value().has_value());
  EXPECT_EQ(cursor_of("o"), 41u);
  EXPECT_EQ(announced().size(), 1u);
  // Without an entry only the cursor moves.
  ASSERT_TRUE(handle(server_field(3, encode(OpBroadcast{std::nullopt, 42, "o"}))));
  EXPECT_EQ(cursor_of("o"), 42u);
  EXPECT_THAT(announced(), IsEmpty());
}

// An operation of this device that the server replays after its acknowledgement was lost
// with the connection, or a broadcast the server sends twice: what came after it stays
// (a later rename of the same record, an undo of its group), and the broadcast's cursor
// settles the entry as the acknowledgement would have.
TEST_F(ServerMessageTest, ABroadcastOfAnOperationAlreadyLoggedIsNotAppliedAgain) {
  ASSERT_TRUE(store().put_organization(Organization{.id = "o", .effective_role = "owner"}));
  const auto create = submit(Op{CreateSpace{"s", "o", "First", "s", 0}}, "g-create");
  const auto rename = submit(Op{RenameSpace{"s", "Second", "s"}}, "g-rename");
  // Taken from the log with its op_id intact, because that id is how the replay is recognised as
  // already logged.
  const auto first_rename = op_log_reader::find_entry(store(), rename).value()->entry;
  const auto later = submit(Op{RenameSpace{"s", "Third", "s"}}, "g-later");
  ASSERT_TRUE(handle(server_field(3, encode(OpBroadcast{first_rename, 12, "o"}))));
  // Applying the replayed rename again would have turned the name back to "Second".
  EXPECT_EQ(local_store::get_space(store(), "s").value()->name, "Third");
  EXPECT_FALSE(is_pending(rename)) << "settled by the broadcast";
  EXPECT_EQ(op_log_reader::find_entry(store(), rename).value()->server_cursor, 12u);
  // Cursor 12 settles the entry named in the broadcast, not the others that were pending at that
  // moment.
  EXPECT_TRUE(is_pending(later));
  EXPECT_EQ(cursor_of("o"), 12u);

  // The space's group undone here; its creation replayed afterwards, twice.
  ASSERT_TRUE(handle(ack(create, 11, "o")));
  // The undo is itself a logged operation and refers to the group given when the space was
  // created, not to an op_id.
  submit(Op{Undo{"g-create"}});
  ASSERT_EQ(local_store::get_space(store(), "s").value(), std::nullopt);
  const auto creation = op_log_reader::find_entry(store(), create).value()->entry;
  ASSERT_TRUE(handle(server_field(3, encode(OpBroadcast{creation, 11, "o"}))));
  ASSERT_TRUE(handle(server_field(3, encode(OpBroadcast{creation, 11, "o"}))));
  EXPECT_EQ(local_store::get_space(store(), "s").value(), std::nullopt) << "an undone creation stays undone";
  // The four are the creation, the two renames and the undo; the three broadcasts added none.
  EXPECT_EQ(local_store::load_op_log(store()).value().size(), 4u) << "nothing logged twice";
}

// After a reconnect the resume delivers the broadcasts the device missed, and the ops it
// pushes again (their first acknowledgement was lost with the connection) are acknowledged
// afterwards with the cursors they had the first time. The device holds everything up to
// the broadcasts' cursor; resting at the older one, it would stay behind the server while
// connected, with nothing left to move it.
TEST_F(ServerMessageTest, ALateAcknowledgementDoesNotMoveTheCursorBack) {
  const auto first = submit(Op{CreateOrg{"o", "Org", "org"}});
  const auto second = submit(Op{RenameOrg{"o", "Org 2", "org"}});
  LogEntry entry = entry_of(CreateOrg{"o-2", "Two", "two"}, 500, "u-other");
  entry.op_id = "remote";
  ASSERT_TRUE(handle(server_field(3, encode(OpBroadcast{entry, 9, "o"}))));
  // The entry records 7, the cursor it was given, while the organisation stays at 9: the entry's
  // own cursor may be lower than the organisation's.
  ASSERT_TRUE(handle(ack(first, 7, "o")));
  EXPECT_FALSE(is_pending(first));
  EXPECT_EQ(op_log_reader::find_entry(store(), first).value()->server_cursor, 7u);
  EXPECT_EQ(cursor_of("o"), 9u);

  // The same within one run of queued messages.
  LogEntry other = entry_of(CreateOrg{"o-3", "Three", "three"}, 501, "u-other");
  other.op_id = "remote-2";
  // The organisation goes from 9 to 12 and stays there through both acknowledgements at 8. The
  // second of these finds its entry already settled and changes nothing.
  ASSERT_TRUE(rt.block_on(engine->handle_server_messages(
      {server_field(3, encode(OpBroadcast{other, 12, "o"})), ack(second, 8, "o"), ack(second, 8, "o")})));
  EXPECT_FALSE(is_pending(second));
  EXPECT_EQ(cursor_of("o"), 12u);
}

TEST_F(ServerMessageTest, MemberCountsUpdateStoredSpacesAndCollections) {
  ASSERT_TRUE(local_store::put_space(store(), Space{.id = "s", .name = "S"}));
  ASSERT_TRUE(local_store::put_collection(store(), Collection{.id = "c", .name = "C", .member_count = 2}));
  base::LogCapture capture("off,sync_lib::sync_engine=info");
  // The usable collection count comes last on purpose for the checks: the negative count, the
  // unknown type and the unknown space before it must not end the update.
  ASSERT_TRUE(handle(member_counts({{"space", "s", -3},
                                    {"document", "d", 4},
                                    {"space", "s-unknown", 4},
                                    {"collection", "c", 5}})));
  // The 4 counts all entries received, including those that change nothing. An unknown resource
  // type is warned about, an unknown space id is not.
  EXPECT_THAT(capture.lines(),
              ElementsAre("INFO sync_lib::sync_engine: Received EntityUpdate with 4 member_count entries",
                          "WARN sync_lib::sync_engine: EntityUpdate: unknown resource_type 'document'"));
  const auto collection = local_store::get_collection(store(), "c").value().value();
  EXPECT_EQ(collection.member_count, 5);
  // A count of -3 is never stored as such; the space shows 0 and no event is announced for it.
  EXPECT_EQ(local_store::get_space(store(), "s").value()->member_count, 0);
  EXPECT_EQ(announced(), std::vector<SyncEvent>{sync_event::CollectionUpdated{collection}});
}

TEST_F(ServerMessageTest, AMemberCountSurvivesAnUndo) {
  ASSERT_TRUE(local_store::put_space(store(), Space{.id = "s", .name = "S"}));
  // Saved before the count arrives, so this base has no member count. Undoing the rename must
  // bring back the name "S" without also bringing back the old count.
  ASSERT_TRUE(local_store::save_rebuild_base(store(), Snapshot{.spaces = {Space{.id = "s", .name = "S"}}}));
  ASSERT_TRUE(handle(member_counts({{"space", "s", 6}})));
  submit(Op{RenameSpace{"s", "Renamed", "s"}}, "g");
  submit(Op{Undo{"g"}});
  const auto space = local_store::get_space(store(), "s").value().value();
  EXPECT_EQ(space.name, "S");
  EXPECT_EQ(space.member_count, 6);
}

TEST_F(ServerMessageTest, EmptyUpdateAndUndecodableMessages) {
  {
    // Scoped to this block so that the capture ends before the next messages are handled.
    base::LogCapture capture("warn");
    ASSERT_TRUE(handle({}));
    EXPECT_THAT(capture.lines(), ElementsAre("WARN sync_lib::sync_engine: Received empty ServerMessage"));
  }
  ASSERT_TRUE(handle(server_field(5, encode(UpdateAvailable{"2.0.0"}))));
  EXPECT_EQ(announced(), std::vector<SyncEvent>{sync_event::UpdateAvailable{"2.0.0"}});
  // 0x0e is 14, that is 1 * 8 + 6: field 1 with wire type 6, which the encoding does not define.
  // Unlike the empty message, which is warned about and succeeds, this one returns an error.
  const auto broken = handle(Bytes{0x0e});  // wire type 6
  // Must stop the test on failure, since error() may not be called on a result that holds a value.
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().text().starts_with("Failed to decode ServerMessage: ")) << broken.error().text();
}

}  // namespace
}  // namespace sync_lib::testing
