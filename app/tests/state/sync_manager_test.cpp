// The sync manager over a real sync client on an in-memory store: the quit flush against a stopped and a hung engine
// (time paused, so the 3 s limit passes without waiting), the user search task against a scripted python3 server,
// the choice of the first collection with documents, and the pin operations landing in the log.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <scripted_http.hpp>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "native_app/sync_tasks.hpp"
#include "op_schema/records.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::state {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using sync_stack_local::StoreError;
using sync_stack_local::TransportMessage;
using sync_stack_local::TransportState;

// A transport whose connect never answers until released (then it fails): a sync engine stuck in it takes no stop
// signal, as one hung on a dead network would.
class HangingTransport final : public sync_stack_local::Transport {
 public:
  // The flag is set before the waiters are woken, because connect tests it again after each wake
  // and would go back to waiting if it were still false. A connect that begins after release sees
  // the flag and fails at once without waiting.
  void release() {
    released_ = true;
    released_notify_.notify_waiters();
  }

  // The coroutine ends only through release(), and then with a transport error, so no test here
  // ever gets a working connection from this transport.
  runtime::Task<std::expected<void, StoreError>> connect(std::string) override {
    while (!released_) co_await released_notify_.notified();
    co_return std::unexpected(StoreError::transport("released"));
  }
  runtime::Task<std::expected<void, StoreError>> close() override { co_return std::expected<void, StoreError>{}; }
  runtime::Task<std::expected<void, StoreError>> send(TransportMessage) override {
    co_return std::unexpected(StoreError::transport("not connected"));
  }
  runtime::Task<std::expected<std::optional<TransportMessage>, StoreError>> recv() override {
    // An empty optional is a successful result without a message, unlike send, which reports an
    // error.
    co_return std::optional<TransportMessage>{};
  }
  // The answer stays Connecting even after release(), since it does not depend on the flag.
  TransportState state() const override { return TransportState::Connecting; }

 private:
  bool released_ = false;
  runtime::Notify released_notify_;
};

// The constructor opens the client but does not start its engine; a test that needs a running
// engine calls start_engine itself. The runtime is declared before the client and the manager, so
// it is destroyed after both.
class SyncManagerTest : public ::testing::Test {
 protected:
  SyncManagerTest() {
    // One transport serves both roles, so a single release() frees a connect made for either. It
    // already exists here because member initialisers run before the constructor body.
    client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>(),
                                        {.sync_transport = transport, .collab_transport = transport})
                 .value();
    manager = std::make_shared<SyncManager>(client);
  }

  // Time is read from the runtime's own clock, not the system's, so differences between two
  // readings are paused time and can be compared exactly.
  std::chrono::steady_clock::time_point now() const { return rt.handle().clock().steady_now(); }

  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
  // calling test carries on with the operation missing.
  void submit(op_schema::Op op) { ASSERT_TRUE(client->local_store()->submit_op(std::move(op), "")); }

  std::shared_ptr<HangingTransport> transport = std::make_shared<HangingTransport>();
  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  sync_lib::SharedSyncClient client;
  SharedSyncManager manager;
};

// The lines of this application's own targets.
std::vector<std::string> app_lines(const base::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& event : log.events()) {
    // The prefix filter keeps lines of other libraries out of the exact comparisons below, so
    // their logging can change without breaking these tests.
    if (event.target.starts_with("app::")) lines.push_back(event.line());
  }
  return lines;
}

bool closes_window(const native_app::AppMessage& message) {
  return message.get_if<native_app::app_message::CloseWindow>() != nullptr;
}

// Nothing starts the engine here, so the flush has nothing to wait for. An elapsed time of exactly
// zero shows that it did not enter the timeout, and the empty log that it did not warn.
TEST_F(SyncManagerTest, QuitClosesAtOnceWhenTheEngineIsStopped) {
  base::LogCapture log;
  const auto before = now();
  const auto message = rt.block_on(native_app::flush_sync_on_quit(manager));
  EXPECT_TRUE(closes_window(message));
  EXPECT_EQ(now() - before, 0ns);
  EXPECT_TRUE(app_lines(log).empty());
}

TEST_F(SyncManagerTest, QuitWaitsThreeSecondsForAHungEngineThenWarnsAndCloses) {
  base::LogCapture log;
  // This is kept outside the coroutine because the coroutine's return value already carries the
  // message. The reference captures stay valid, as block_on returns only after the coroutine has
  // finished.
  std::chrono::nanoseconds waited{};
  const auto message = rt.block_on([&]() -> runtime::Task<native_app::AppMessage> {
    client->start_engine();
    // The reading is taken after the engine start, so that only the flush itself is measured.
    const auto before = now();
    auto closed = co_await native_app::flush_sync_on_quit(manager);
    waited = now() - before;
    co_return closed;
  }());
  EXPECT_TRUE(closes_window(message));
  EXPECT_EQ(waited, 3s);
  EXPECT_EQ(app_lines(log), std::vector<std::string>{"WARN app::native_app: Sync flush timed out after 3s during quit — "
                                                  "in-flight writes may be dropped"});
  // One owner means that only the fixture's member is left. A copy held by a leftover timer or
  // task would raise the count.
  EXPECT_EQ(manager.use_count(), 1) << "the task lets go of the manager";

  // The engine is still usable and stops once its connection attempt ends.
  transport->release();
  rt.block_on(manager->stop());
  EXPECT_FALSE(client->engine()->is_running());
}

TEST_F(SyncManagerTest, UserSearchTaskAsksTheServerAndKeepsOnlyUsablePictures) {
  test_peers::ScriptedHttp server;
  rt.block_on([&]() -> runtime::Task<void> {
    co_await client->set_auth_token("tok");
    co_await client->set_server_url("ws://" + server.base_url().substr(7) + "/sync");
  }());
  using Results = ui::database_view::DatabaseMessage::PersonSearchResults;
  auto search = [&] {
    const auto message = rt.block_on(native_app::user_search_task(client, "anne marie", "o/1", "anne marie"));
    // std::get throws if the task yields another kind of message, so a wrong alternative fails the
    // test here and not in a later comparison.
    return std::get<Results>(message.value);
  };

  // The three users cover a usable picture, an empty one and a missing field. The last two must
  // both come out as nullopt, while the people themselves stay in the list.
  server.script(json::array({{{"status", 200},
                              {"body", R"([{"id":"u1","name":"Anne","email":"a@x","picture":"https://p/a.png"},)"
                                       R"({"id":"u2","name":"Marie","email":"m@x","picture":""},)"
                                       R"({"id":"u3","name":"Ann-Marie","email":"am@x"}])"}}}));
  const Results found = search();
  EXPECT_EQ(found.query, "anne marie");
  const std::vector<ui::database_view::DatabaseMessage::FoundPerson> people = {
      {"u1", "Anne", "https://p/a.png"}, {"u2", "Marie", std::nullopt}, {"u3", "Ann-Marie", std::nullopt}};
  EXPECT_EQ(found.people, people);
  const json seen = server.requests().at(0);
  // The space becomes %20 and the slash in "o/1" becomes %2F, so neither value can break up the
  // query string.
  EXPECT_EQ(seen["path"], "/api/users/search?q=anne%20marie&org_id=o%2F1");
  EXPECT_EQ(seen["headers"]["authorization"], "Bearer tok");

  // The capture begins after the successful search, so the check at the end covers the two refused
  // requests only.
  base::LogCapture log;
  server.script(json::array({{{"status", 403}, {"body", "forbidden"}}}));
  // The client is called directly first, because it returns the error text that the task's message
  // does not carry.
  const auto refused = rt.block_on(client->search_users("anne marie", "o/1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "HTTP 403: forbidden");
  // The refusal is scripted again for the second request. The task turns it into an ordinary
  // result with the same query and no people.
  server.script(json::array({{{"status", 403}, {"body", "forbidden"}}}));
  const Results empty = search();
  EXPECT_EQ(empty.query, "anne marie");
  EXPECT_TRUE(empty.people.empty());
  EXPECT_TRUE(app_lines(log).empty()) << "a failed search is not logged";
}

TEST_F(SyncManagerTest, FirstCollectionWithDocumentsSkipsOtherWorkspacesAndEmptyOnes) {
  auto collection = [](std::string id, std::string org) {
    op_schema::Collection record;
    record.id = std::move(id);
    record.org_id = std::move(org);
    return record;
  };
  auto document_in = [](std::string id, std::string collection_id) {
    return op_schema::Op{op_schema::CreateDoc{std::move(id), std::move(collection_id), "Notes", "o1", ""}};
  };
  // The document in c-other makes that collection fail on its workspace alone, as it is not empty.
  // c1 gets no document and so fails on emptiness alone.
  submit(document_in("d1", "c-other"));
  submit(document_in("d2", "c2"));
  submit(document_in("d3", "c3"));

  const std::vector<op_schema::Collection> collections = {collection("c-other", "o2"), collection("c1", "o1"),
                                                          collection("c2", "o1"), collection("c3", "o1")};
  // Both c2 and c3 qualify, and the earlier one in the list wins. The two calls below find
  // nothing: o3 has no collection, and c1 has no document.
  const auto chosen = sync::first_collection_with_documents(collections, "o1", *manager);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, "c2");
  EXPECT_FALSE(sync::first_collection_with_documents(collections, "o3", *manager));
  EXPECT_FALSE(sync::first_collection_with_documents({collection("c1", "o1")}, "o1", *manager));
}

TEST_F(SyncManagerTest, PinsAreLoggedEachUnderItsOwnUndoGroup) {
  ASSERT_TRUE(manager->pin_tag("my_documents", "work/urgent", "o1"));
  ASSERT_TRUE(manager->unpin_tag("my_documents", "work/urgent", "o1"));
  const auto entries = sync_lib::local_store::load_op_log(*client->local_store()).value();
  // The size is asserted fatally because the entries are indexed below; entry 0 is the pin and
  // entry 1 the unpin, in the order of the calls.
  ASSERT_EQ(entries.size(), 2u);
  const auto* pinned = std::get_if<op_schema::PinTag>(&*entries[0].entry.op->op);
  const auto* unpinned = std::get_if<op_schema::UnpinTag>(&*entries[1].entry.op->op);
  // get_if gives null for another operation type, so both pointers are checked before they are
  // dereferenced.
  ASSERT_TRUE(pinned && unpinned);
  EXPECT_EQ(*pinned, (op_schema::PinTag{"my_documents", "work/urgent", "o1"}));
  EXPECT_EQ(*unpinned, (op_schema::UnpinTag{"my_documents", "work/urgent", "o1"}));
  EXPECT_TRUE(base::is_uuid_text(entries[0].entry.undo_group_id));
  // Different group ids show that the unpin did not join the group of the pin it reverses,
  // although both name the same tag, view and workspace.
  EXPECT_NE(entries[0].entry.undo_group_id, entries[1].entry.undo_group_id);
}

}  // namespace
}  // namespace app::state
