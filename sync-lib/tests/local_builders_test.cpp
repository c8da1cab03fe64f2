// The sync client's local side: the change channel with its four outcomes and their log
// lines, every builder's submitted operation and announcement, the announcement rules
// after failed submissions and read-backs, and the four-step database creation.
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "op_schema/local_log_entry.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "store_fixture.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib {

// Failure messages show events as the debug logs do.
void PrintTo(const SyncEvent& event, std::ostream* out) { *out << event.debug_string(); }

namespace testing {
namespace {

using Kind = SyncError::Kind;
using namespace op_schema;
using sync_stack_local::KvOperation;
using sync_stack_local::StoreError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using EventReceiver = runtime::broadcast::Receiver<SyncEvent>;

// Captures may hold lines from other targets, and client_lines keeps just those with exactly this
// one, so a renamed target would make the log assertions here see an empty list.
constexpr std::string_view client_target = "sync_lib::sync_client";

// A client over a memory store seeded with one organisation, space, collection, two
// documents (d-2 in the trash) and three tags, of which d-1 carries t-1 and t-2.
struct World {
  // The client is opened on an empty store and the records are written afterwards straight through
  // the store, so seeding sends nothing over the local change channel.
  World() {
    client = SyncClient::open(memory, {.clock = std::make_shared<Hlc>(wall)}).value();
    auto& s = store();
    EXPECT_TRUE(s.put_organization({"o-1", "Acme", "acme", "owner"}));
    EXPECT_TRUE(local_store::put_space(s, {"s-1", "o-1", "Plans", "plans", "owner", 0, 0}));
    Collection collection;
    collection.id = "c-1";
    collection.org_id = "o-1";
    collection.space_id = "s-1";
    collection.name = "Notes";
    EXPECT_TRUE(local_store::put_collection(s, collection));
    Document draft;
    draft.id = "d-1";
    draft.collection_id = "c-1";
    draft.org_id = "o-1";
    draft.title = "Draft";
    EXPECT_TRUE(s.put_document(draft));
    // The copy shares every field with d-1 except its id and trash time. The two documents let the
    // cases cover both sides of the trash rule: delete_document submits an operation for d-2 but
    // not for d-1.
    Document trashed = draft;
    trashed.id = "d-2";
    trashed.trashed_at = 5;
    EXPECT_TRUE(s.put_document(trashed));
    // The order of the tag ids matters: the expected slug lists, such as urgent, q3, later, follow
    // t-1, t-2, t-3 and not the alphabet.
    EXPECT_TRUE(s.put_tag({"t-1", "c-1", "Urgent", "urgent", "#f00", 0, "o-1"}));
    EXPECT_TRUE(s.put_tag({"t-2", "c-1", "Q3", "q3", "", 0, "o-1"}));
    EXPECT_TRUE(s.put_tag({"t-3", "c-1", "Later", "later", "", 0, "o-1"}));
    EXPECT_TRUE(local_store::put_document_tag(s, "d-1", "t-1"));
    EXPECT_TRUE(local_store::put_document_tag(s, "d-1", "t-2"));
    // Seeding calls must not count: calls() reports everything since this point, and the failed
    // read-back test uses that number as the position of the call to fail.
    memory->clear_call_log();
  }

  LocalStore& store() { return *client->local_store(); }
  // The client itself keeps only an inactive receiver, which holds the channel open but gets no
  // events. Cloning and activating it makes a real subscriber, and dropping the returned receiver
  // ends the subscription.
  EventReceiver subscribe() { return client->local_change_keepalive().activate_cloned(); }

  // Reads the log from the memory store directly, in key order, which the tests rely on as the
  // order of submission. A failed scan or an entry that does not decode makes value() throw, so a
  // damaged log cannot pass for a shorter one.
  std::vector<LocalLogEntry> op_log() const {
    std::vector<LocalLogEntry> entries;
    const auto stored_entries = memory->scan_all(KvTable::OpLog).value();
    for (const auto& [key, value] : stored_entries) {
      entries.push_back(LocalLogEntry::decode(value).value());
    }
    return entries;
  }
  // Counts calls of one kind since the log was last cleared. Call it before op_log() when counting
  // scans, since that helper scans a table of the same store.
  std::size_t calls(KvOperation operation) const {
    std::size_t count = 0;
    for (const auto& call : memory->call_log()) count += call.operation == operation ? 1 : 0;
    return count;
  }

  // Members are destroyed in reverse order of declaration, so this must stay above the client.
  base::ManualClock wall;  // outlives the client's clock
  std::shared_ptr<MemoryKvStore> memory = std::make_shared<MemoryKvStore>();
  SharedSyncClient client;
};

// Takes what is queued now and stops at the first empty read without waiting. It also empties the
// queue, so a second drain on the same receiver shows only events sent in between.
std::vector<SyncEvent> drain(EventReceiver& receiver) {
  std::vector<SyncEvent> events;
  while (auto event = receiver.try_recv()) events.push_back(std::move(*event));
  return events;
}

std::vector<std::string> client_lines(const base::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& event : capture.events()) {
    if (event.target == client_target) lines.push_back(event.line());
  }
  return lines;
}

// Built from the event's own short form, so these tests fix the wording around it and the choice
// of form, not the form itself.
std::string info_line(const SyncEvent& event) {
  return "INFO sync_lib::sync_client: 🔔 Emitting local change notification: " + event.short_string();
}
// The outcome is the word the client logs for a drop: inactive, full or closed. All three share
// the rest of the line.
std::string warning(std::string_view outcome, const SyncEvent& event) {
  return fmt::format("WARN sync_lib::sync_client: Change notification channel {}, dropping: {}", outcome,
                     event.short_string());
}

// Lets builders with different result types fit the one signature of BuilderCase::build. A success
// becomes an empty string, which the tests read as "no new id", and an error passes through
// unchanged.
template <class T>
SyncResult<std::string> without_id(SyncResult<T> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return std::string();
}

// ---- The channel ----

TEST(LocalChangeChannelTest, QueuedEventsLogTheirShortFormAtInfoAndTheWholeRecordAtDebug) {
  World world;
  auto receiver = world.subscribe();
  // With no filter given, the capture includes debug lines, which this test needs for the second
  // and third line.
  base::LogCapture capture;
  const SyncEvent event = sync_event::UserCreated{{"u-1", "ada@example.com", "Ada Lovelace", ""}};
  world.client->emit_local_change(event);
  EXPECT_THAT(client_lines(capture),
              ElementsAre(info_line(event),
                          "DEBUG sync_lib::sync_client: Local change notification: " + event.debug_string(),
                          "DEBUG sync_lib::sync_client: Local change notification sent successfully"));
  // The info line must not carry the user's email address. Only the debug line holds the full
  // record, so a change to the short form that adds personal fields fails here.
  EXPECT_THAT(client_lines(capture)[0], Not(HasSubstr("ada@example.com")));
  EXPECT_THAT(client_lines(capture)[1], HasSubstr("ada@example.com"));
  EXPECT_THAT(drain(receiver), ElementsAre(event));
}

// The client's inactive receiver keeps the channel from being closed, so the drop is reported as
// inactive. Nothing stays queued, so a later subscriber does not receive events from before it
// subscribed.
TEST(LocalChangeChannelTest, WithoutASubscriberEveryEventIsDroppedAsInactive) {
  World world;
  base::LogCapture capture("info");
  const SyncEvent event = sync_event::DocumentDeleted{"d-1"};
  world.client->emit_local_change(event);
  EXPECT_THAT(client_lines(capture), ElementsAre(info_line(event), warning("inactive", event)));
  EXPECT_EQ(world.client->local_change_tx().queued(), 0u);
}

TEST(LocalChangeChannelTest, AReceiverThatNeverReadsGetsTheFirstHundredInOrderAndThe101stIsDropped) {
  World world;
  auto receiver = world.subscribe();
  base::LogCapture capture("warn");
  // The timestamp numbers the events, so the warning shows which one was lost. The channel holds
  // 100: events 1 to 100 are queued, and 101 finds it full and is dropped itself instead of
  // pushing out the oldest.
  for (std::int64_t i = 1; i <= 101; ++i) world.client->emit_local_change(sync_event::DocumentMarkedRead{"d-1", i});
  EXPECT_THAT(client_lines(capture), ElementsAre(warning("full", sync_event::DocumentMarkedRead{"d-1", 101})));

  const auto events = drain(receiver);
  // The size has to be asserted first, because the loop below indexes the vector up to element 99.
  ASSERT_EQ(events.size(), 100u);
  for (std::int64_t i = 1; i <= 100; ++i) {
    EXPECT_EQ(events[static_cast<std::size_t>(i - 1)], (SyncEvent{sync_event::DocumentMarkedRead{"d-1", i}}));
  }
  // Reading frees the queue: the next event is queued again.
  world.client->emit_local_change(sync_event::SnapshotReceived{});
  EXPECT_THAT(drain(receiver), ElementsAre(SyncEvent{sync_event::SnapshotReceived{}}));
  // Still the one warning from event 101: the event sent after draining was queued without a
  // complaint.
  EXPECT_EQ(client_lines(capture).size(), 1u);
}

// The client holds both ends for its whole life, so a closed channel is made by hand: with
// every receiver gone it is closed and without an active one, and closed is reported.
TEST(LocalChangeChannelTest, AClosedChannelDropsWithTheClosedWarning) {
  base::LogCapture capture("info");
  const SyncEvent event = sync_event::SpaceDeleted{"s-1"};
  // Moving the receiver into the inner scope destroys it at the closing brace, which leaves the
  // sender with no receiver of either sort. The free function is then called with this sender, as
  // the client's method would use its own channel.
  auto [sender, receiver] = runtime::broadcast::channel<SyncEvent>(1);
  { auto gone = std::move(receiver); }
  sync_client::emit_local_change(sender, event);
  EXPECT_THAT(client_lines(capture), ElementsAre(info_line(event), warning("closed", event)));
}

// The engine's channel: room for 512, and an awaiting send with nobody listening fails at
// once instead of waiting for a receiver.
TEST(LocalChangeChannelTest, TheEnginesChannelHolds512AndAnAwaitingSendDoesNotWaitForAReceiver) {
  World world;
  auto& remote = world.client->remote_change_tx();
  // With no worker threads the task runs inside block_on on the test's own thread, so the locals
  // captured by reference stay valid until it returns.
  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  const SyncEvent event = sync_event::SnapshotReceived{};
  rt.block_on([&]() -> runtime::Task<void> {
    // Paused time: a send that waited would meet the limit at once instead of hanging.
    auto send = remote.send(event);
    // Two results are nested here: the outer one says whether the time limit was met, the inner
    // one is what the send itself returned. The test needs the outer to succeed and the inner to
    // fail.
    auto unheard = co_await runtime::timeout(std::chrono::seconds(1), std::move(send));
    if (!unheard) {
      // The fatal gtest assertions leave with a plain return, which a coroutine may not contain,
      // so the failure is added by hand and followed by co_return.
      ADD_FAILURE() << "the send waited for a receiver";
      co_return;
    }
    EXPECT_FALSE(unheard->has_value());
    if (!*unheard) {
      EXPECT_EQ(unheard->error().kind, runtime::broadcast::SendErrorKind::NoActiveReceiver);
    }
  }());
  // The receiver is activated only now, after the send that had to find nobody listening. From
  // here on try_send has a subscriber and can fill the queue.
  auto receiver = world.client->remote_change_keepalive().activate_cloned();
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(remote.try_send(event)) << i;
  const auto refused = remote.try_send(event);
  ASSERT_FALSE(refused.has_value());
  // The 513th event is the one refused, and it must be refused as full, not as lacking a receiver.
  EXPECT_EQ(refused.error().kind, runtime::broadcast::TrySendErrorKind::Full);
  // Exactly 512 also shows that neither the unheard send nor the refused one left anything in the
  // queue.
  EXPECT_EQ(drain(receiver).size(), 512u);
  EXPECT_EQ(world.client->local_change_tx().queued(), 0u) << "the two channels are separate";
}

// ---- Builders ----

struct BuilderCase {
  std::string name;
  // Runs the builder; the new id for creations, else empty.
  std::function<SyncResult<std::string>(SyncClient&)> build;
  // A function of the new id, because creations draw theirs at random and the expected operation
  // can only be put together after the call.
  std::function<Op(const std::string& new_id)> operation;
  // The announcement, from the store as it is after the call.
  std::function<SyncEvent(LocalStore&, const std::string& new_id)> event;
};

// Unwraps a read that must have found a record. When the read failed or found nothing, it records
// a failure and returns an empty record, so the calling test goes on to its comparison without
// dereferencing an empty optional.
template <class Record>
Record stored(const SyncResult<std::optional<Record>>& record) {
  EXPECT_TRUE(record.has_value() && record->has_value());
  return record && *record ? **record : Record{};
}

// One row per builder, plus extra rows where the stored state or an argument changes the outcome.
// Each row runs against a fresh World, so rows may rename or delete the same seeded records
// without affecting one another. A new builder gets the success, unsubscribed and failed
// submission checks by adding a row.
std::vector<BuilderCase> builder_cases() {
  using namespace sync_event;
  using local_store::get_collection;
  using local_store::get_document;
  using local_store::get_space;
  return {
      {"create_space", [](SyncClient& c) { return c.create_space("o-1", "Roadmap", "roadmap"); },
       [](const std::string& id) { return Op{CreateSpace{id, "o-1", "Roadmap", "roadmap", 0}}; },
       [](LocalStore& s, const std::string& id) { return SyncEvent{SpaceCreated{stored(get_space(s, id))}}; }},
      {"rename_space", [](SyncClient& c) { return without_id(c.rename_space("s-1", "Plans 2", "plans-2")); },
       [](const std::string&) { return Op{RenameSpace{"s-1", "Plans 2", "plans-2"}}; },
       [](LocalStore& s, const std::string&) { return SyncEvent{SpaceUpdated{stored(get_space(s, "s-1"))}}; }},
      {"delete_space", [](SyncClient& c) { return without_id(c.delete_space("s-1")); },
       [](const std::string&) { return Op{DeleteSpace{"s-1"}}; },
       [](LocalStore&, const std::string&) { return SyncEvent{SpaceDeleted{"s-1"}}; }},
      {"create_collection", [](SyncClient& c) { return c.create_collection("o-1", "s-1", "Ideas", "ideas"); },
       [](const std::string& id) { return Op{CreateCollection{id, "o-1", "s-1", "Ideas", "ideas", 0, "Plans"}}; },
       [](LocalStore& s, const std::string& id) {
         return SyncEvent{CollectionCreated{stored(get_collection(s, id))}};
       }},
      {"create_collection in a space not stored",
       [](SyncClient& c) { return c.create_collection("o-1", "s-404", "Ideas", "ideas"); },
       [](const std::string& id) {
         // The operation carries the name of the space, which the builder reads from the store
         // before submitting. For s-1 that is "Plans"; a space that is not stored does not stop
         // the creation and gives this fallback name instead.
         return Op{CreateCollection{id, "o-1", "s-404", "Ideas", "ideas", 0, "Unknown Space"}};
       },
       [](LocalStore& s, const std::string& id) {
         return SyncEvent{CollectionCreated{stored(get_collection(s, id))}};
       }},
      {"rename_collection", [](SyncClient& c) { return without_id(c.rename_collection("c-1", "Notes 2", "n2")); },
       [](const std::string&) { return Op{RenameCollection{"c-1", "Notes 2", "n2"}}; },
       [](LocalStore& s, const std::string&) {
         return SyncEvent{CollectionUpdated{stored(get_collection(s, "c-1"))}};
       }},
      {"delete_collection", [](SyncClient& c) { return without_id(c.delete_collection("c-1")); },
       [](const std::string&) { return Op{DeleteCollection{"c-1"}}; },
       [](LocalStore&, const std::string&) { return SyncEvent{CollectionDeleted{"c-1"}}; }},
      {"create_document", [](SyncClient& c) { return c.create_document("c-1", "Hello"); },
       [](const std::string& id) { return Op{CreateDoc{id, "c-1", "Hello", "", "regular"}}; },
       [](LocalStore& s, const std::string& id) { return SyncEvent{DocumentCreated{stored(get_document(s, id))}}; }},
      {"create_standalone_document", [](SyncClient& c) { return c.create_standalone_document("Solo", "o-1"); },
       [](const std::string& id) { return Op{CreateDoc{id, "", "Solo", "o-1", "regular"}}; },
       [](LocalStore& s, const std::string& id) { return SyncEvent{DocumentCreated{stored(get_document(s, id))}}; }},
      {"rename_document", [](SyncClient& c) { return without_id(c.rename_document("d-1", "Final")); },
       [](const std::string&) { return Op{RenameDoc{"d-1", "Final"}}; },
       [](LocalStore& s, const std::string&) {
         return SyncEvent{DocumentUpdated{stored(get_document(s, "d-1"))}};
       }},
      {"trash_document", [](SyncClient& c) { return without_id(c.trash_document("d-1")); },
       [](const std::string&) { return Op{TrashDoc{"d-1"}}; },
       [](LocalStore& s, const std::string&) {
         // Trashing is announced as an update, not a deletion, because the document stays in the
         // store and can be restored. DocumentDeleted is left to delete_document.
         return SyncEvent{DocumentUpdated{stored(get_document(s, "d-1"))}};
       }},
      {"restore_document", [](SyncClient& c) { return without_id(c.restore_document("d-2")); },
       [](const std::string&) { return Op{RestoreDoc{"d-2"}}; },
       [](LocalStore& s, const std::string&) {
         return SyncEvent{DocumentUpdated{stored(get_document(s, "d-2"))}};
       }},
      {"delete_document in the trash", [](SyncClient& c) { return without_id(c.delete_document("d-2")); },
       [](const std::string&) { return Op{DeleteDoc{"d-2"}}; },
       [](LocalStore&, const std::string&) { return SyncEvent{DocumentDeleted{"d-2"}}; }},
      {"create_tag in a collection",
       [](SyncClient& c) { return without_id(c.create_tag("c-1", "Blocked", "blocked", "#00f", "o-1")); },
       [](const std::string&) { return Op{CreateTag{"c-1", "Blocked", "blocked", "#00f", "o-1"}}; },
       [](LocalStore& s, const std::string&) {
         // The CreateTag operation has no tag id, so the new record can only be found by
         // organisation, slug and collection.
         const auto tag = stored(local_store::find_tag(s, "o-1", "blocked", "c-1"));
         EXPECT_EQ(tag.collection_id, std::optional<std::string>("c-1"));
         return SyncEvent{TagCreated{tag}};
       }},
      {"create_tag without a collection",
       [](SyncClient& c) { return without_id(c.create_tag("", "Global", "urgent", "", "o-1")); },
       [](const std::string&) { return Op{CreateTag{"", "Global", "urgent", "", "o-1"}}; },
       [](LocalStore& s, const std::string&) {
         // The slug is the same as that of t-1 in collection c-1 on purpose. Looking it up with no
         // collection must find the new tag, and a read-back by slug alone could announce t-1
         // instead.
         const auto tag = stored(local_store::find_tag(s, "o-1", "urgent", std::nullopt));
         // The operation writes "no collection" as an empty string, while the stored tag has an
         // absent value, so the two forms must not be compared directly.
         EXPECT_EQ(tag.collection_id, std::nullopt);
         EXPECT_EQ(tag.name, "Global") << "not the collection's tag of the same slug";
         return SyncEvent{TagCreated{tag}};
       }},
      {"add_tag_to_document", [](SyncClient& c) { return without_id(c.add_tag_to_document("d-1", "later")); },
       [](const std::string&) { return Op{AddTagToDoc{"d-1", "later"}}; },
       [](LocalStore&, const std::string&) {
         // The event lists all slugs the document has after the change, not just the one added:
         // urgent and q3 from the seed, then later. Removing urgent from the same seed leaves q3
         // alone.
         return SyncEvent{DocumentTagsChanged{"d-1", {"urgent", "q3", "later"}}};
       }},
      {"remove_tag_from_document",
       [](SyncClient& c) { return without_id(c.remove_tag_from_document("d-1", "urgent")); },
       [](const std::string&) { return Op{RemoveTagFromDoc{"d-1", "urgent"}}; },
       [](LocalStore&, const std::string&) { return SyncEvent{DocumentTagsChanged{"d-1", {"q3"}}}; }},
  };
}

// Runs every row through the full path: the builder submits one operation, the operation is
// applied and logged, and the builder then reads the record back and announces it.
TEST(LocalBuildersTest, EachBuilderLogsItsOperationUnderANewUndoGroupAndAnnouncesTheStoredResult) {
  for (const auto& c : builder_cases()) {
    SCOPED_TRACE(c.name);
    World world;
    auto receiver = world.subscribe();
    const auto built = c.build(*world.client);
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    const std::string& new_id = *built;
    // The empty string comes from rows wrapped in without_id; creations that return an id must
    // return a UUID.
    EXPECT_TRUE(new_id.empty() || base::is_uuid_text(new_id)) << new_id;

    const auto log = world.op_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].entry.op, c.operation(new_id));
    EXPECT_TRUE(base::is_uuid_text(log[0].entry.undo_group_id)) << "a bare UUID: " << log[0].entry.undo_group_id;
    // The undo group is drawn separately from the entity's id, so undo can group operations
    // without referring to a record.
    EXPECT_NE(log[0].entry.undo_group_id, new_id);

    // The expected event is read from the store after the call, so the announcement has to match
    // what was really stored, including fields the operation does not carry.
    EXPECT_THAT(drain(receiver), ElementsAre(c.event(world.store(), new_id)));
  }
}

// A dropped announcement must not turn into an error for the caller, since the change is already
// in the store by the time it is sent.
TEST(LocalBuildersTest, BeforeAnySubscriptionEachBuilderSucceedsAndLogsTheInactiveWarning) {
  for (const auto& c : builder_cases()) {
    SCOPED_TRACE(c.name);
    World world;
    base::LogCapture capture("info");
    const auto built = c.build(*world.client);
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    const SyncEvent event = c.event(world.store(), *built);
    EXPECT_THAT(client_lines(capture), ElementsAre(info_line(event), warning("inactive", event)));
    EXPECT_EQ(world.op_log().size(), 1u) << "the operation stays applied and logged";
  }
}

TEST(LocalBuildersTest, TwoIdenticalCallsDrawDifferentIdsAndUndoGroups) {
  World world;
  const auto first = world.client->create_document("c-1", "Same").value();
  const auto second = world.client->create_document("c-1", "Same").value();
  ASSERT_TRUE(world.client->rename_space("s-1", "P", "p"));
  ASSERT_TRUE(world.client->rename_space("s-1", "P", "p"));
  EXPECT_NE(first, second);
  // Entries 0 and 1 are the two creations, 2 and 3 the two renames. Equal arguments must still
  // give separate undo groups, or undoing one call would take the other with it.
  const auto log = world.op_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[0].entry.undo_group_id, log[1].entry.undo_group_id);
  EXPECT_NE(log[2].entry.undo_group_id, log[3].entry.undo_group_id);
}

// The call reports success but submits nothing, so the builder decides by looking at the document
// afterwards: still stored means no announcement, absent means DocumentDeleted.
TEST(LocalBuildersTest, DeletingADocumentOutsideTheTrashKeepsItAndAnnouncesNothing) {
  World world;
  auto receiver = world.subscribe();
  ASSERT_TRUE(world.client->delete_document("d-1"));
  EXPECT_EQ(world.op_log().size(), 0u) << "the server would refuse it";
  EXPECT_TRUE(local_store::get_document(world.store(), "d-1").value().has_value());
  EXPECT_THAT(drain(receiver), IsEmpty());

  // A document that is not stored at all is gone afterwards as well.
  ASSERT_TRUE(world.client->delete_document("d-404"));
  EXPECT_THAT(drain(receiver), ElementsAre(SyncEvent{sync_event::DocumentDeleted{"d-404"}}));
}

// Renaming a missing record still submits and logs its operation, hence two entries. There is just
// no record to put into an event, so the builders stay silent and succeed.
TEST(LocalBuildersTest, AReadBackThatFindsNothingAnnouncesNothing) {
  World world;
  auto receiver = world.subscribe();
  ASSERT_TRUE(world.client->rename_space("s-404", "X", "x"));
  ASSERT_TRUE(world.client->rename_document("d-404", "X"));
  EXPECT_EQ(world.op_log().size(), 2u);
  EXPECT_THAT(drain(receiver), IsEmpty());
}

// The read-back is the builder's last call of its kind, so a twin run counts where it
// falls and the real run fails exactly that call.
TEST(LocalBuildersTest, AFailedReadBackIsSuccessWithoutAnnouncementExceptTagsAnnounceNoSlugs) {
  struct Case {
    std::string name;
    // The kind of store call that carries the read-back: Get for a record fetched by id, ScanAll
    // where the builder has to search tags or links.
    KvOperation read_back;
    std::function<SyncResult<std::string>(SyncClient&)> build;
    // What must still be announced although the read-back fails. Record events need the record and
    // are left out, while a tag change is announced with an empty slug list.
    std::vector<SyncEvent> events;
  };
  const std::vector<Case> cases = {
      {"rename_space", KvOperation::Get,
       [](SyncClient& c) { return without_id(c.rename_space("s-1", "P", "p")); }, {}},
      {"create_document", KvOperation::Get, [](SyncClient& c) { return c.create_document("c-1", "T"); }, {}},
      {"delete_document", KvOperation::Get, [](SyncClient& c) { return without_id(c.delete_document("d-2")); }, {}},
      {"create_tag", KvOperation::ScanAll,
       [](SyncClient& c) { return without_id(c.create_tag("c-1", "B", "b", "", "o-1")); }, {}},
      {"add_tag_to_document", KvOperation::ScanAll,
       [](SyncClient& c) { return without_id(c.add_tag_to_document("d-1", "later")); },
       {sync_event::DocumentTagsChanged{"d-1", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The twin starts from the same seed and makes the same calls, so its count applies to the
    // second world. If the twin makes three Gets, for example, the third Get of the real run is
    // told to fail.
    World twin;
    ASSERT_TRUE(c.build(*twin.client));
    const std::size_t last = twin.calls(c.read_back);

    World world;
    auto receiver = world.subscribe();
    // Counting starts when the failure is armed, so this must come after the World is built and
    // directly before the builder runs.
    world.memory->fail_call(c.read_back, last, StoreError::storage("read-back"));
    const auto built = c.build(*world.client);
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    // One logged entry proves that the failure struck after the submission and not before it;
    // otherwise the test would pass for the wrong reason.
    EXPECT_EQ(world.op_log().size(), 1u);
    EXPECT_EQ(drain(receiver), c.events);
  }
}

TEST(LocalBuildersTest, ADamagedLinkedTagAnnouncesTheTagChangeWithNoSlugs) {
  World world;
  auto receiver = world.subscribe();
  // d-9 is not stored, so removing a tag from it walks its links and skips the damaged
  // tag; reading its slugs afterwards fails on the same record.
  ASSERT_TRUE(world.memory->put(KvTable::Tags, bytes("t-bad"), corrupt_record()));
  // The link is written directly, with no document d-9 behind it, since links do not require their
  // document to exist.
  ASSERT_TRUE(local_store::put_document_tag(world.store(), "d-9", "t-bad"));
  ASSERT_TRUE(world.client->remove_tag_from_document("d-9", "urgent"));
  EXPECT_THAT(drain(receiver), ElementsAre(SyncEvent{sync_event::DocumentTagsChanged{"d-9", {}}}));
}

// The first write batch is the submission, so failing it must leave no trace: no log entry, no
// event and, even at trace level, no line from the client.
TEST(LocalBuildersTest, AFailedSubmissionReturnsItsErrorAndAnnouncesNothing) {
  for (const auto& c : builder_cases()) {
    SCOPED_TRACE(c.name);
    World world;
    auto receiver = world.subscribe();
    base::LogCapture capture("trace");
    world.memory->fail_call(KvOperation::WriteBatch, 1, StoreError::storage("boom"));
    EXPECT_TRUE(fails_with(c.build(*world.client), Kind::Other, "storage error: boom"));
    EXPECT_THAT(world.op_log(), IsEmpty());
    EXPECT_THAT(drain(receiver), IsEmpty());
    EXPECT_THAT(client_lines(capture), IsEmpty());
  }
}

// A space that is absent and one that cannot be read are treated differently. Absence falls back
// to a placeholder name, whereas a damaged record ends the call with its decode error before
// anything is submitted.
TEST(LocalBuildersTest, CreateCollectionReturnsAFailedSpaceReadAndSubmitsNothing) {
  World world;
  auto receiver = world.subscribe();
  ASSERT_TRUE(world.memory->put(KvTable::Spaces, bytes("s-bad"), corrupt_record()));
  EXPECT_TRUE(fails_with(world.client->create_collection("o-1", "s-bad", "N", "n"), Kind::ProtobufDecode));
  EXPECT_THAT(world.op_log(), IsEmpty());
  EXPECT_THAT(drain(receiver), IsEmpty());
}

// ---- create_database ----

TEST(CreateDatabaseTest, FourOperationsInOneUndoGroupAndNoAnnouncement) {
  World world;
  auto receiver = world.subscribe();
  // Called on the store and not on the client, so the four operations pass no builder and the
  // client's subscriber hears nothing.
  const auto database_id = world.store().create_database("c-1", "Inventory", "o-1");
  ASSERT_TRUE(database_id.has_value()) << database_id.error().to_string();

  const auto log = world.op_log();
  ASSERT_EQ(log.size(), 4u);
  const std::string& group = log[0].entry.undo_group_id;
  EXPECT_TRUE(base::is_uuid_text(group));
  for (const auto& logged : log) EXPECT_EQ(logged.entry.undo_group_id, group);

  // Each get_if gives null when the entry holds another kind of operation, so the assertion below
  // checks the order document, datasource, column. Entry 1, the database, is compared as a whole
  // further down.
  const auto* document = std::get_if<CreateDoc>(&*log[0].entry.op->op);
  const auto* datasource = std::get_if<CreateDatasource>(&*log[2].entry.op->op);
  const auto* column = std::get_if<AddColumn>(&*log[3].entry.op->op);
  ASSERT_TRUE(document && datasource && column);
  // A set drops duplicates, so five elements mean that no id was used twice, the undo group
  // included.
  const std::set<std::string> ids = {*database_id, document->id, datasource->id, column->id, group};
  EXPECT_EQ(ids.size(), 5u) << "five distinct new ids";
  EXPECT_EQ(*document, (CreateDoc{document->id, "c-1", "Inventory", "o-1", "database"}));
  EXPECT_EQ(log[1].entry.op->op, (op::Variant{CreateDatabase{*database_id, "o-1", "c-1", "Inventory", document->id}}));
  EXPECT_EQ(*datasource, (CreateDatasource{datasource->id, *database_id, "Table 1", 0.0}));
  EXPECT_EQ(*column, (AddColumn{datasource->id, column->id, "Name", "text", "{}", 0.0, true, "viewer", "editor"}));

  // The link has to hold in both directions: the document names its database and the database
  // names its document. Opening the store repairs the first direction when it is missing.
  EXPECT_EQ(stored(local_store::get_document(world.store(), document->id)).database_id, *database_id);
  EXPECT_EQ(stored(local_store::get_database(world.store(), *database_id)).document_id, document->id);
  EXPECT_EQ(stored(local_store::get_datasource(world.store(), datasource->id)).columns.size(), 1u);
  EXPECT_THAT(drain(receiver), IsEmpty());
}

// The steps are separate submissions and not one transaction, so a failure part way keeps what
// came before it and returns the error.
TEST(CreateDatabaseTest, AFailedThirdSubmissionLeavesTheDocumentAndTheDatabase) {
  World world;
  // Reads the next sequence number without using it up. If it is 1, the document takes 1, the
  // database 2 and the datasource 3, so first_seq + 2 names the log entry of the third step.
  const auto first_seq = local_store::next_local_seq(world.store()).value();
  const auto third_key = LocalLogEntry::key(first_seq + 2);
  world.memory->fail_writes_of(KvTable::OpLog, Bytes(third_key.begin(), third_key.end()), StoreError::storage("full"));

  EXPECT_TRUE(fails_with(world.store().create_database("c-1", "Inventory", "o-1"), Kind::Other, "storage error: full"));
  const auto log = world.op_log();
  ASSERT_EQ(log.size(), 2u);
  const auto& document = std::get<CreateDoc>(*log[0].entry.op->op);
  const auto& database = std::get<CreateDatabase>(*log[1].entry.op->op);
  EXPECT_EQ(stored(local_store::get_document(world.store(), document.id)).doc_kind, "database");
  EXPECT_TRUE(local_store::get_database(world.store(), database.id).value().has_value());
  // The datasource record and its log entry stand or fall together: with the log write refused,
  // the table stays empty.
  EXPECT_THAT(world.memory->scan_all(KvTable::Datasources).value(), IsEmpty());
}

}  // namespace
}  // namespace testing
}  // namespace sync_lib
