// The document group of the state dispatcher over a store in memory: creating documents and databases where the
// user is, trashing, restoring and renaming, read marks, following and muting. A failed store operation shows its
// text to the user and is not logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "crdt/doc.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_manager_fixture.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;
namespace message = state_message;
using namespace std::string_literals;
using sync_stack_local::BytesView;
using sync_stack_local::KvTable;

// What the document handlers logged, as "LEVEL target: message" lines.
std::vector<std::string> handler_lines(const base::LogCapture& capture) {
  // The capture may hold events of other targets too, so only an exact match of the handlers' own
  // target counts. An empty result therefore speaks for the handlers alone.
  std::vector<std::string> lines;
  for (const auto& event : capture.events()) {
    if (event.target == "app::state::update::documents") lines.push_back(event.line());
  }
  return lines;
}

// The store in memory whose writes fail while `fail_writes` is set, as on a full disk.
class FailingWritesKvStore final : public sync_stack_local::KvStore {
 public:
  // Reads go through even while writes fail, so a handler can still look up what it is about to
  // change and fails at the write itself.
  sync_stack_local::KvResult<std::optional<sync_stack_local::Bytes>> get(KvTable table, BytesView key) const override {
    return inner_.get(table, key);
  }
  sync_stack_local::KvResult<void> put(KvTable table, BytesView key, BytesView value) const override {
    // The flag is checked before the inner store is reached, so a refused write leaves the stored
    // data exactly as it was.
    if (fail_writes) return refused();
    return inner_.put(table, key, value);
  }
  sync_stack_local::KvResult<void> remove(KvTable table, BytesView key) const override {
    if (fail_writes) return refused();
    return inner_.remove(table, key);
  }
  sync_stack_local::KvResult<std::vector<sync_stack_local::KvPair>> scan_all(KvTable table) const override {
    return inner_.scan_all(table);
  }
  sync_stack_local::KvResult<std::vector<sync_stack_local::KvPair>> range(KvTable table, BytesView start,
                                                                          BytesView end) const override {
    return inner_.range(table, start, end);
  }
  sync_stack_local::KvResult<void> write_batch(std::vector<sync_stack_local::BatchOp> steps) const override {
    // The whole batch is refused before its first step, so no part of it is applied.
    if (fail_writes) return refused();
    return inner_.write_batch(std::move(steps));
  }
  sync_stack_local::KvResult<void> clear_table(KvTable table) const override {
    if (fail_writes) return refused();
    return inner_.clear_table(table);
  }

  // Read by const methods and switched by the test through the shared pointer, without reopening
  // the client. Being atomic, it may be read from another thread while the test sets it.
  std::atomic<bool> fail_writes = false;

 private:
  // Returned as std::unexpected, so that it converts to the result type of each writer above. Its
  // text is what the tests look for at the end of the message shown to the user.
  static std::unexpected<sync_stack_local::StoreError> refused() {
    return std::unexpected(sync_stack_local::StoreError::storage("disk full"));
  }
  sync_stack_local::MemoryKvStore inner_;
};

// The id of a document the store refuses to name: a key holding a zero byte.
const std::string kRefused = "bad\0id"s;

// Drives AppState::update directly, over a sync client opened on the store with switchable
// failures. A test arranges the fields of `state`, sends one message, then compares three things:
// what was yielded, what the state holds, and what the store and its operation log hold.
class DocumentHandlersTest : public testing::SyncManagerFixture {
 protected:
  // `failing` already exists here, because its member initialiser runs before this body. The
  // manager is held twice, by the fixture and by `state`, so a test can take it away from the
  // state and put the same one back.
  DocumentHandlersTest() {
    sync_manager = std::make_shared<SyncManager>(sync_lib::SyncClient::open(failing).value());
    state.sync_manager = sync_manager;
    state.current_org_id = "o1";
  }

  // The ready messages of the task `message` returns.
  std::vector<StateMessage> send(StateMessage message) {
    // The handler has run by the time update returns. What is left in the task is only what it
    // wants done next, and that is collected here without being executed.
    auto task = state.update(std::move(message));
    std::vector<StateMessage> yielded;
    for (auto& action : task.actions()) {
      auto* ready = std::get_if<toolkit::Task::Message>(&action.kind);
      if (ready == nullptr) {
        // A non-fatal failure: the test is marked as failed, but the remaining actions are still
        // gathered, so the later expectations report on them as well.
        ADD_FAILURE() << "the document handlers start no background work";
        continue;
      }
      // The any_cast throws if the ready value holds any type other than StateMessage, which ends
      // the test instead of passing a wrong message on.
      yielded.push_back(std::any_cast<StateMessage>(std::move(ready->value)));
    }
    return yielded;
  }
  // Exactly one NoOp is required. An empty list is a different outcome, and the tests tell the two
  // apart.
  static bool is_no_op(const std::vector<StateMessage>& yielded) {
    return yielded.size() == 1 && yielded[0].get_if<message::NoOp>() != nullptr;
  }
  // Gives nothing when there is no message, more than one, or a single one of another kind, so a
  // value proves that opening was the only request.
  static std::optional<std::string> opened(const std::vector<StateMessage>& yielded) {
    if (yielded.size() != 1) return std::nullopt;
    const auto* open = yielded[0].get_if<message::OpenDocument>();
    return open == nullptr ? std::nullopt : std::optional{open->document_id};
  }

  // With the defaults this is an entry outside every collection with stamp 0. The title stays
  // empty, which lets tests see whether a handler has touched it.
  static document_list::DocumentListItem entry(std::string id, std::int64_t modified = 0, std::string collection = "") {
    document_list::DocumentListItem item;
    item.id = std::move(id);
    item.modified_hlc = modified;
    item.collection_id = std::move(collection);
    return item;
  }
  // Keeps list order and duplicates, since several tests list one document twice on purpose.
  std::vector<std::string> listed_ids() const {
    std::vector<std::string> ids;
    for (const auto& item : state.documents) ids.push_back(item.id);
    return ids;
  }
  // A failed read throws through value(), while a document that is not there comes back as
  // nullopt.
  std::optional<op_schema::Document> stored(const std::string& id) const {
    return sync_lib::local_store::get_document(store(), id).value();
  }
  // The logged operations of one kind, each rendered by `render`.
  template <class Kind>
  std::vector<std::string> logged(const std::function<std::string(const Kind&)>& render) const {
    // Callers must name Kind themselves, as it cannot be deduced from a lambda. Operations of
    // other kinds are skipped and the order of the log is kept.
    std::vector<std::string> lines;
    for (const auto& op : logged_ops()) {
      if (const auto* kind = std::get_if<Kind>(&*op.op)) lines.push_back(render(*kind));
    }
    return lines;
  }
  // Written as "id@stamp", so one comparison covers which documents were marked, up to which stamp
  // and in which order.
  std::vector<std::string> read_marks() const {
    return logged<op_schema::MarkDocRead>(
        [](const op_schema::MarkDocRead& mark) { return fmt::format("{}@{}", mark.document_id, mark.read_hlc); });
  }

  // Shared between the opened client and the test, so setting the flag here changes the outcome of
  // the client's very next write.
  std::shared_ptr<FailingWritesKvStore> failing = std::make_shared<FailingWritesKvStore>();
  AppState state;
};

// ---- Creating ----

TEST_F(DocumentHandlersTest, ANewDocumentGoesWhereTheUserIsEntersTheListAndOpens) {
  // `arrange` runs after the common set-up and changes only what its row is about. A row with
  // `failure` set leaves `org` and `collection` empty, as no document is stored.
  struct Row {
    const char* name;
    std::function<void(AppState&)> arrange;
    std::optional<std::string> org;         // of the stored document, when one is created
    std::optional<std::string> collection;  // likewise
    std::optional<std::string> failure;
  };
  // Place decides which of the two ids is filled in. In My documents the workspace id is stored
  // and the collection is empty; in a collection it is the other way round, with an empty org_id
  // even though "o1" is the current workspace.
  const Row rows[] = {
      {"My documents of the workspace", [](AppState& s) { s.selected_view = view::MyDocuments{}; }, "o1", "",
       std::nullopt},
      {"My documents without a workspace",
       [](AppState& s) {
         s.selected_view = view::MyDocuments{};
         s.current_org_id.reset();
       },
       "", "", std::nullopt},
      {"a collection",
       [](AppState& s) {
         s.selected_view = view::Collection{"c1"};
         s.selected_collection_id = "c1";
       },
       "", "c1", std::nullopt},
      {"the store refuses the collection",
       [](AppState& s) {
         s.selected_view = view::Collection{kRefused};
         s.selected_collection_id = kRefused;
       },
       std::nullopt, std::nullopt, "Failed to create document: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh state keeps the list and error of one row out of the next. The store is shared by
    // all rows and keeps the earlier documents, so the check for a single listed id also shows
    // that the list is not reloaded from it.
    state = AppState{};
    state.sync_manager = sync_manager;
    state.current_org_id = "o1";
    row.arrange(state);
    // Must exist before the message is sent in order to see what the handler logs.
    base::LogCapture capture("app::state::update::documents=warn");
    const auto yielded = send(message::NewDocument{});
    EXPECT_THAT(handler_lines(capture), IsEmpty()) << "a failure is shown, not logged";
    // A refused creation yields no message, so nothing tries to open a document that does not
    // exist, and no entry is left in the list.
    if (row.failure) {
      EXPECT_THAT(yielded, IsEmpty());
      ASSERT_TRUE(state.error_message);
      EXPECT_THAT(*state.error_message, StartsWith(*row.failure));
      EXPECT_THAT(state.documents, IsEmpty());
      continue;
    }
    // The id is made during creation, so the yielded message is the only place where the test can
    // learn it.
    const auto id = opened(yielded);
    ASSERT_TRUE(id) << "the new document opens at once";
    const auto document = stored(*id);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title, "Untitled Document");
    EXPECT_EQ(document->org_id, row.org);
    EXPECT_EQ(document->collection_id, row.collection);
    EXPECT_THAT(listed_ids(), ElementsAre(*id)) << "listed as if another device had created it";
    EXPECT_FALSE(state.error_message);
    // Its body holds its title line before anybody typed, so that it reaches the server and other readers with it.
    const auto body = sync_lib::local_store::get_document_content(*sync_manager->local_store(), *id);
    // The read may fail, or succeed and find no content. Both are ruled out here before the double
    // dereference below reaches the bytes.
    ASSERT_TRUE(body && *body);
    // An empty document is the base, so everything in the fragment checked below comes from the
    // stored update alone.
    crdt::Doc page;
    ASSERT_TRUE(page.apply_update(**body));
    EXPECT_EQ(page.get_xml_fragment("prosemirror").to_string(), "<title></title><paragraph></paragraph>");

    (void)state.update(yielded[0]);
    // The message was fed back through update itself and not through send, because send fails the
    // test on any action that is not a ready message.
    EXPECT_EQ(state.open_document_id, *id);
  }
}

// Covers two separate conditions for both kinds of creation: a view that has no place for new
// documents, and a state without a sync manager. Either one ends quietly, with no message, no
// logged operation and no error text.
TEST_F(DocumentHandlersTest, NothingIsCreatedOutsideMyDocumentsAndACollectionOrWithoutAStore) {
  // Each message is sent twice. That works because send takes its argument by value and so moves
  // from a copy.
  for (const auto& message : {StateMessage{message::NewDocument{}}, StateMessage{message::NewDatabase{}}}) {
    state.selected_view = view::Trash{};
    EXPECT_THAT(send(message), IsEmpty());
    state.selected_view = view::MyDocuments{};
    // Only the state's pointer is dropped. The fixture's own keeps the manager alive, and it is
    // put back below for the next kind of message.
    state.sync_manager.reset();
    EXPECT_THAT(send(message), IsEmpty());
    state.sync_manager = sync_manager;
  }
  EXPECT_THAT(logged_ops(), IsEmpty());
  EXPECT_FALSE(state.error_message);
}

// Follows the links in a circle: the yielded id names the listed document, that entry names the
// database, and the database names the document again.
TEST_F(DocumentHandlersTest, ANewDatabaseIsListedWithItsIdAndOpensAtItsDocument) {
  struct Row {
    const char* name;
    std::function<void(AppState&)> arrange;
    std::string collection;
  };
  // The second row sets no view at all, so the collection id alone is enough to create a database
  // there.
  const Row rows[] = {
      {"in My documents", [](AppState& s) { s.selected_view = view::MyDocuments{}; }, ""},
      {"in a collection", [](AppState& s) { s.selected_collection_id = "c1"; }, "c1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one state, so the list and both selections are cleared by hand. A selection
    // left over from the row before would decide where the database goes.
    state.documents.clear();
    state.selected_view.reset();
    state.selected_collection_id.reset();
    row.arrange(state);
    const auto id = opened(send(message::NewDatabase{}));
    ASSERT_TRUE(id);
    ASSERT_EQ(state.documents.size(), 1u);
    const auto& listed = state.documents[0];
    EXPECT_EQ(listed.id, *id);
    ASSERT_TRUE(listed.database_id);
    const auto database = sync_lib::local_store::get_database(store(), *listed.database_id).value();
    ASSERT_TRUE(database);
    EXPECT_EQ(database->name, "Untitled Database");
    // The workspace id is stored in both rows, also for a database in a collection, unlike the
    // org_id of a plain document created in a collection.
    EXPECT_EQ(database->org_id, "o1");
    EXPECT_EQ(database->collection_id, row.collection);
    EXPECT_EQ(database->document_id, *id);
  }

  // The view is still unset after the last row, so this id is what leads to the store, and its
  // zero byte is what makes the store refuse.
  state.selected_collection_id = kRefused;
  EXPECT_THAT(send(message::NewDatabase{}), IsEmpty());
  ASSERT_TRUE(state.error_message);
  EXPECT_THAT(*state.error_message, StartsWith("Failed to create database: "));
}

// ---- Trash, restore, rename ----

TEST_F(DocumentHandlersTest, TrashingAndRestoringTakeTheDocumentOffTheListAndItsTagsWithIt) {
  // Builds the stored side of a tagged document: the document, its tag and the link between them.
  // The ASSERTs return from this lambda only, not from the test.
  auto put = [&](const std::string& id, const std::string& slug, std::int64_t trashed_at) {
    put_document({.id = id, .title = id, .trashed_at = trashed_at, .org_id = "o1"});
    ASSERT_TRUE(store().put_tag(op_schema::Tag{.id = "tag-" + slug, .slug = slug, .org_id = "o1"}));
    ASSERT_TRUE(sync_lib::local_store::put_document_tag(store(), id, "tag-" + slug));
  };
  put("d1", "solo", 0);
  put("d2", "kept", 0);
  put("d3", "back", 5);
  // The listed side of the same document. The state's list is filled by hand, so its tags have to
  // repeat what `put` stored.
  auto tagged = [](std::string id, std::string slug) {
    auto item = entry(std::move(id));
    item.tags = {std::move(slug)};
    return item;
  };
  // "d1" appears twice in order to show that trashing removes every entry of the id and not just
  // the first.
  state.documents = {tagged("d1", "solo"), tagged("d2", "kept"), tagged("d1", "solo")};
  // Gives the tag tree its starting content, "solo" and "kept". Without it the later size of 1
  // would not show that a tag had gone.
  state.rebuild_tag_list();

  EXPECT_THAT(send(message::TrashDocument{"d1"}), IsEmpty());
  EXPECT_THAT(listed_ids(), ElementsAre("d2")) << "every entry of the document";
  ASSERT_EQ(state.tag_tree.size(), 1u);
  EXPECT_EQ(state.tag_tree[0].full_path, "kept") << "the last document with the tag took it along";
  // Only compared with 0, which stands for not trashed, because the time written depends on when
  // the test runs.
  EXPECT_NE(stored("d1")->trashed_at, 0);

  // Now the list plays the trash view. "d3" was stored with a trash time of 5, so both the 0 below
  // and the shorter list are effects of restoring.
  state.documents = {tagged("d3", "back"), tagged("d2", "kept")};
  EXPECT_THAT(send(message::RestoreDocument{"d3"}), IsEmpty());
  EXPECT_THAT(listed_ids(), ElementsAre("d2")) << "the trash on screen no longer holds it";
  EXPECT_EQ(stored("d3")->trashed_at, 0);
  EXPECT_FALSE(state.error_message);
}

// The store and the list are updated independently: a document that is not listed is still renamed
// in the store, and no entry is added for it.
TEST_F(DocumentHandlersTest, RenamingChangesTheStoreAndTheListedTitle) {
  put_document({.id = "d1", .title = "Old", .org_id = "o1"});
  put_document({.id = "d2", .title = "Unlisted", .org_id = "o1"});
  // Both entries start with an empty title, so the second one staying empty shows that the search
  // stops at its first match.
  state.documents = {entry("d1"), entry("d1")};
  EXPECT_TRUE(is_no_op(send(message::RenameDocument{"d1", "New"})));
  EXPECT_EQ(stored("d1")->title, "New");
  EXPECT_EQ(state.documents[0].title, "New");
  EXPECT_EQ(state.documents[1].title, "") << "the first entry only";

  EXPECT_TRUE(is_no_op(send(message::RenameDocument{"d2", "Renamed"})));
  EXPECT_EQ(stored("d2")->title, "Renamed");
  EXPECT_THAT(listed_ids(), ElementsAre("d1", "d1"));

  state.sync_manager.reset();
  EXPECT_TRUE(is_no_op(send(message::RenameDocument{"d1", "Offline"}))) << "without a store too";
  // Without a store the listed title is left alone as well, so the list never shows a name that
  // was not saved.
  EXPECT_EQ(state.documents[0].title, "New");
}

// Every store operation of the group failing: the text shown starts with the handler's words and carries the store's
// error; the state is otherwise unchanged and nothing is logged.
TEST_F(DocumentHandlersTest, AFailedOperationIsShownNotLogged) {
  // Stored while writes still work. The trash time makes restoring a real change, and the title
  // "Kept" is compared again after all rows.
  put_document({.id = "d1", .title = "Kept", .trashed_at = 5, .org_id = "o1"});
  struct Row {
    StateMessage message;
    std::string failure;
    bool yields_no_op;
  };
  // Ids are picked so that success would be visible. Both sets start as {"d1"}: subscribing or
  // muting "d2" would add to them, and undoing either for "d1" would empty them. Creating in My
  // documents has its own wording, "standalone document", which differs from the text for a
  // collection.
  const Row rows[] = {
      {message::TrashDocument{"d1"}, "Failed to trash document: ", false},
      {message::RestoreDocument{"d1"}, "Failed to restore document: ", false},
      {message::RenameDocument{"d1", "x"}, "Failed to update title: ", true},
      {message::MarkCollectionAsRead{"c1", 9}, "Failed to mark collection as read: ", true},
      {message::SubscribeDocument{"d2"}, "Failed to subscribe: ", false},
      {message::UnsubscribeDocument{"d1"}, "Failed to unsubscribe: ", false},
      {message::MuteDocument{"d2"}, "Failed to mute document: ", false},
      {message::UnmuteDocument{"d1"}, "Failed to unmute document: ", false},
      {message::NewDocument{}, "Failed to create standalone document: ", false},
      {message::NewDatabase{}, "Failed to create database: ", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failure);
    // Everything a row may change is set again, so an error text left by the previous row cannot
    // satisfy this one.
    state.error_message.reset();
    state.selected_view = view::MyDocuments{};
    state.documents = {entry("d1")};
    state.subscribed_documents = {"d1"};
    state.muted_documents = {"d1"};
    // Writes fail only around the one send, after all preparation is done.
    failing->fail_writes = true;
    // Captures from the lowest level up, so even a trace line from the handlers would fail the
    // row.
    base::LogCapture capture("app::state::update::documents=trace");
    const auto yielded = send(row.message);
    failing->fail_writes = false;
    EXPECT_EQ(is_no_op(yielded), row.yields_no_op);
    EXPECT_THAT(handler_lines(capture), IsEmpty());
    ASSERT_TRUE(state.error_message);
    EXPECT_THAT(*state.error_message, StartsWith(row.failure));
    EXPECT_THAT(*state.error_message, ::testing::HasSubstr("disk full"));
    EXPECT_THAT(listed_ids(), ElementsAre("d1"));
    EXPECT_EQ(state.documents[0].title, "");
    EXPECT_THAT(state.subscribed_documents, ElementsAre("d1"));
    EXPECT_THAT(state.muted_documents, ElementsAre("d1"));
    EXPECT_THAT(state.collection_read_marks, IsEmpty());
  }
  // Checked once for all rows: a change that the store refused leaves no operation in the log that
  // could later be sent.
  EXPECT_THAT(logged_ops(), IsEmpty());
  EXPECT_EQ(stored("d1")->title, "Kept");
}

// ---- Read marks ----

TEST_F(DocumentHandlersTest, MarkingMyDocumentsReadSkipsTheReadTrashedAndCollectedAndGoesOnAfterAFailure) {
  auto trashed = entry("trashed", 10);
  trashed.trashed_at = document_list::millis_time(1);
  // Of these only "unread", the refused id and "after-failure" qualify. The refused id stands
  // before "after-failure", so the mark of the latter proves that the loop went on.
  state.documents = {entry("unread", 10), entry("read", 10), trashed, entry("collected", 10, "c1"),
                     entry(kRefused, 5), entry("after-failure", 7), entry("older-than-read", 3)};
  // A mark covers a document when it is at least as high as the modified stamp: 10 against 10 is
  // read, and so is 4 against 3.
  state.read_states = {{"read", 10}, {"older-than-read", 4}};
  base::LogCapture capture("app::state::update::documents=error");
  EXPECT_TRUE(is_no_op(send(message::MarkMyDocumentsRead{})));
  // The stamp logged is the document's own modified stamp, not the current time, and the marks
  // follow list order.
  EXPECT_THAT(read_marks(), ElementsAre("unread@10", "after-failure@7"));
  // Listed in key order. The refused id is absent: a mark enters the state only when the store has
  // taken it, and the older 4 is not lowered to 3.
  EXPECT_THAT(state.read_states,
              ElementsAre(Pair("after-failure", 7u), Pair("older-than-read", 4u), Pair("read", 10u), Pair("unread", 10u)));
  const auto lines = handler_lines(capture);
  ASSERT_EQ(lines.size(), 1u);
  // The text is matched only as far as the id's zero byte.
  EXPECT_THAT(lines[0], ::testing::HasSubstr("Failed to mark document bad"));
  EXPECT_FALSE(state.error_message) << "the bulk marks only log";

  state.sync_manager.reset();
  state.documents = {entry("offline", 10)};
  EXPECT_TRUE(is_no_op(send(message::MarkMyDocumentsRead{})));
  // Without a store nothing is marked in memory either, so the document still counts as unread.
  EXPECT_FALSE(state.read_states.contains("offline"));
}

TEST_F(DocumentHandlersTest, SharedDocumentsCountANewerCollectionMarkAsRead) {
  // A set permission source is what makes an entry count as shared, whether it came by role or
  // directly. The plain `entry` named "own" has none and is skipped.
  auto shared = [](std::string id, std::int64_t modified, std::string collection, std::string source = "role") {
    auto item = entry(std::move(id), modified, std::move(collection));
    item.permission_source = std::move(source);
    return item;
  };
  auto trashed = shared("trashed", 10, "");
  trashed.trashed_at = document_list::millis_time(1);
  state.documents = {shared("marked-by-collection", 10, "c1"), shared("unread", 10, "c2"), entry("own", 10),
                     trashed, shared("read-itself", 10, "", "direct")};
  // Both documents in collections have stamp 10. The mark 12 of "c1" covers it and the mark 3 of
  // "c2" does not, so one is skipped and the other marked.
  state.collection_read_marks = {{"c1", 12}, {"c2", 3}};
  state.read_states = {{"read-itself", 10}};
  EXPECT_TRUE(is_no_op(send(message::MarkSharedDocumentsRead{})));
  EXPECT_THAT(read_marks(), ElementsAre("unread@10"));
}

TEST_F(DocumentHandlersTest, MarkingACollectionReadLogsTheMarkAndRaisesIt) {
  // One message has three effects: the mark in the state, the operation in the log with the same
  // stamp 42, and the flag that has the unread counts worked out again.
  EXPECT_TRUE(is_no_op(send(message::MarkCollectionAsRead{"c1", 42})));
  EXPECT_THAT(state.collection_read_marks, ElementsAre(Pair("c1", 42u)));
  EXPECT_THAT(logged<op_schema::MarkCollectionRead>([](const op_schema::MarkCollectionRead& mark) {
                return fmt::format("{}@{}", mark.collection_id, mark.marked_read_hlc);
              }),
              ElementsAre("c1@42"));
  EXPECT_TRUE(state.unread_counts_dirty);
}

// ---- Following and muting ----

TEST_F(DocumentHandlersTest, FollowingAndMutingLogTheirOperationAndKeepTheSets) {
  (void)send(message::SubscribeDocument{"d1"});
  (void)send(message::SubscribeDocument{"d1"});
  // The second subscription changes nothing in the set but is still logged, as the list of kinds
  // below shows.
  EXPECT_THAT(state.subscribed_documents, ElementsAre("d1"));
  (void)send(message::UnsubscribeDocument{"d2"});
  EXPECT_THAT(state.subscribed_documents, ElementsAre("d1")) << "an id not followed stays not followed";
  (void)send(message::MuteDocument{"d1"});
  EXPECT_THAT(state.muted_documents, ElementsAre("d1"));
  (void)send(message::UnmuteDocument{"d1"});
  (void)send(message::UnsubscribeDocument{"d1"});
  EXPECT_THAT(state.muted_documents, IsEmpty());
  EXPECT_THAT(state.subscribed_documents, IsEmpty());

  std::vector<std::string> kinds;
  for (const auto& op : logged_ops()) {
    // Each operation is named by its type, so this list covers all kinds in log order. The decay
    // is needed because the visitor receives a const reference.
    std::visit([&](const auto& kind) { kinds.push_back(std::string{std::decay_t<decltype(kind)>::kMessageName}); },
               *op.op);
  }
  EXPECT_THAT(kinds, ElementsAre("SubscribeDoc", "SubscribeDoc", "UnsubscribeDoc", "MuteDoc", "UnmuteDoc",
                                 "UnsubscribeDoc"));
  // Each is an undo step of its own.
  const auto log = sync_lib::local_store::load_op_log(store()).value();
  // As many distinct groups as log entries means that no two operations share one, including the
  // two identical subscriptions.
  std::set<std::string> groups;
  for (const auto& entry : log) groups.insert(entry.entry.undo_group_id);
  EXPECT_EQ(groups.size(), log.size());
}

// These messages change only fields of the state. The empty operation log at the end shows that
// none of them is synced or stored as an operation.
TEST_F(DocumentHandlersTest, HighlightShareDialogAndLayoutAreListFields) {
  (void)send(message::HighlightDocument{"d1"});
  EXPECT_EQ(state.highlighted_document_id, "d1");
  (void)send(message::ClearHighlightedDocument{});
  EXPECT_FALSE(state.highlighted_document_id);
  state.share_dialog = ShareDialogState::opened("d1");
  (void)send(message::CloseShareDialog{});
  EXPECT_FALSE(state.share_dialog);
  (void)send(message::SetListLayout{true});
  EXPECT_TRUE(state.list_layout);
  EXPECT_THAT(logged_ops(), IsEmpty());
}

}  // namespace
}  // namespace app::state
