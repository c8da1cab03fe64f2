// The tool thread: its loop (one message at a time, each to its end), the undo
// submissions of a restore, the restore worker's outcomes, and where the assistant's
// database folder lies.
#include "agent_tools/chat_setup/restore_worker.hpp"
#include "agent_tools/chat_setup/tool_thread.hpp"

#include <gtest/gtest.h>

#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/op_log.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace agent_tools::chat_setup {
namespace {

using llm_chat::ChatEvent;
using llm_chat::RestoreReply;
using llm_chat::RestoreRequest;
using llm_chat::ToolReply;
using llm_chat::ToolThreadMessage;
using namespace std::chrono_literals;

// Gives any reply that is not a Failure a text of its own, so comparing it with an expected
// "done:..." text shows a readable mismatch.
std::string failure_text(const ToolReply& reply) {
  const auto* failure = std::get_if<ToolReply::Failure>(&reply.value);
  return failure ? failure->message : "<success>";
}

// A local store whose log tells which undo groups were reverted.
class StoreFixture {
 protected:
  // value() throws when the store does not open, so a test does not start on a broken store.
  StoreFixture() : store(sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value()) {}

  // "undo:{target} in {group}" for every Undo in the log, in order.
  std::vector<std::string> logged_undos() const {
    std::vector<std::string> out;
    const auto entries = sync_lib::local_store::load_op_log(*store).value();
    for (const auto& entry : entries) {
      // Both the entry's operation and the variant inside it can be absent, so each is tested
      // before the dereference. Entries that hold another kind of operation are skipped.
      const auto* undo = entry.entry.op && entry.entry.op->op ? std::get_if<op_schema::Undo>(&*entry.entry.op->op) : nullptr;
      if (undo) out.push_back("undo:" + undo->target_group_id + " in " + entry.entry.undo_group_id);
    }
    return out;
  }

  std::shared_ptr<sync_lib::LocalStore> store;
};

// The loop on a single-threaded runtime with paused time, fed by the test, its calls
// served by a handler that waits until the test releases each one.
class ToolLoopTest : public ::testing::Test, protected StoreFixture {
 protected:
  // The loop gets its turns while the test sits in rt.block_on, so messages sent before the first
  // settle() are all queued when it starts.
  ToolLoopTest() {
    auto [sender, receiver] = runtime::mpsc::unbounded<ToolThreadMessage>();
    // Kept in an optional so that a test can drop the sender with reset() and so close the
    // channel.
    messages.emplace(std::move(sender));
    // Both handlers capture `this` and write to the fixture's members, so the fixture must not
    // move or end while the loop runs.
    ToolCallHandler handler = [this](std::string name, nlohmann::json) { return serve(std::move(name)); };
    RestoreHandler restorer = [this](std::vector<std::string> groups) { return undo(std::move(groups)); };
    rt.handle().spawn(watch(run_tool_loop(std::move(receiver), std::move(handler), std::move(restorer))));
  }

  // One Undo per group, logged in that group.
  runtime::Task<RestoreReply> undo(std::vector<std::string> groups) {
    // The reference stays good across suspensions because `groups` is a by-value parameter and
    // lives in the coroutine's frame.
    for (const std::string& group : groups) {
      // The group id serves twice, as the target of the Undo and as the group it is logged in:
      // "g1" gives "undo:g1 in g1" in logged_undos().
      auto submitted = store->submit_op(op_schema::Op{op_schema::Undo{group}}, group);
      // The first refusal ends the loop with its text. Undos submitted before it stay in the log,
      // and the groups after it are not tried.
      if (!submitted) co_return std::unexpected(submitted.error().to_string());
    }
    co_return RestoreReply{};
  }

  // Logs the start, leaves a sender under the call's name and suspends until release() uses it.
  // The name is taken by value because it is needed again after the suspension.
  runtime::Task<ToolReply> serve(std::string name) {
    log.push_back("start:" + name);
    auto [release, released] = runtime::oneshot::channel<bool>();
    // Must come before the wait, as release() looks the sender up here. emplace keeps an existing
    // entry, so calls waiting at the same time need different names.
    releases.emplace(name, std::move(release));
    (void)co_await released.recv();
    // Written after the wake-up, so a "start:" without its "end:" in the log means the call is
    // still held.
    log.push_back("end:" + name);
    // A Failure carries plain text, which lets a test tell through failure_text() which call was
    // answered.
    co_return ToolReply{ToolReply::Failure{"done:" + name}};
  }

  // Owns the loop's task for as long as it runs and sets the flag after its end, which gives tests
  // something to check without a join handle.
  runtime::Task<void> watch(runtime::Task<void> loop) {
    co_await std::move(loop);
    loop_ended = true;
  }

  // Queues a call and hands back the receiving end of its answer. A test that lets this receiver
  // go abandons the call.
  runtime::oneshot::Receiver<ToolReply> call(std::string name) {
    auto [reply, answer] = runtime::oneshot::channel<ToolReply>();
    EXPECT_TRUE(messages->try_send(ToolThreadMessage{ToolThreadMessage::Call{name, nlohmann::json::object(), std::move(reply)}}));
    // The move is required: `answer` is a structured binding, which a return statement does not
    // move by itself.
    return std::move(answer);
  }

  runtime::oneshot::Receiver<RestoreReply> restore(std::vector<std::string> groups) {
    auto [reply, answer] = runtime::oneshot::channel<RestoreReply>();
    EXPECT_TRUE(messages->try_send(ToolThreadMessage{ToolThreadMessage::Restore{std::move(groups), std::move(reply)}}));
    return std::move(answer);
  }

  // Lets one held call finish, then settles, so that on return the loop has also gone on to
  // whatever was queued behind it.
  void release(const std::string& name) {
    auto found = releases.find(name);
    // A fatal assertion in a helper leaves the helper but not the test, so the caller's next
    // expectations still run.
    ASSERT_NE(found, releases.end()) << name << " has not started";
    (void)std::move(found->second).send(true);
    releases.erase(found);
    settle();
  }

  // With time paused the clock moves on once no task can proceed, so ready work is done before
  // this sleep ends and no real millisecond is spent.
  void settle() { rt.block_on(runtime::sleep(1ms)); }

  template <class T>
  std::optional<T> answer_of(runtime::oneshot::Receiver<T>& receiver) {
    // Two layers can be empty: the outer one when the second runs out, the inner one when the
    // reply's sender was dropped. Both become nullopt, and since the second is paused time a
    // missing answer does not hang the test.
    auto answer = rt.block_on(runtime::timeout(1s, receiver.recv()));
    if (!answer || !*answer) return std::nullopt;
    return std::move(**answer);
  }

  // Without worker threads, handlers and test code share one thread, which is why the log and the
  // map below need no lock.
  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::optional<runtime::mpsc::Sender<ToolThreadMessage>> messages;
  std::vector<std::string> log;
  std::map<std::string, runtime::oneshot::Sender<bool>> releases;
  bool loop_ended = false;
};

// Queues a call, a restore and a call while the first is held, then checks that a single release
// carries the loop through the restore and into the second call.
TEST_F(ToolLoopTest, CallsAndRestoresRunOneAtATimeInArrivalOrder) {
  auto first = call("a");
  auto undo = restore({"g1"});
  auto second = call("b");
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"start:a"}));
  // The restore's handler has nothing to wait for, so an empty undo log shows that the loop itself
  // holds it back behind "a".
  EXPECT_TRUE(logged_undos().empty());

  // One settle covers three steps: "a" ends, the undo of g1 is submitted, and "b" starts and
  // waits.
  release("a");
  EXPECT_EQ(log, (std::vector<std::string>{"start:a", "end:a", "start:b"}));
  EXPECT_EQ(logged_undos(), (std::vector<std::string>{"undo:g1 in g1"}));
  // Fetched long after it was sent: the oneshot channel keeps the value until the receiver asks.
  auto answer = answer_of(first);
  ASSERT_TRUE(answer);
  EXPECT_EQ(failure_text(*answer), "done:a");
  auto restored = answer_of(undo);
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->has_value());

  release("b");
  answer = answer_of(second);
  ASSERT_TRUE(answer);
  EXPECT_EQ(failure_text(*answer), "done:b");
}

TEST_F(ToolLoopTest, ACallWhoseAnswerNobodyWaitsForRunsToItsEnd) {
  {
    // The receiver dies at the end of this scope. The settle() before that makes sure the call is
    // already running when its listener goes.
    auto abandoned = call("slow");
    settle();
  }
  auto next = call("next");
  settle();
  // With the answer unwanted, "slow" still holds the loop, so "next" has not started.
  EXPECT_EQ(log, (std::vector<std::string>{"start:slow"}));
  release("slow");
  EXPECT_EQ(log, (std::vector<std::string>{"start:slow", "end:slow", "start:next"}));
  release("next");
  const auto answer = answer_of(next);
  ASSERT_TRUE(answer);
  EXPECT_EQ(failure_text(*answer), "done:next");
}

TEST_F(ToolLoopTest, EndsWhenEverySenderIsGone) {
  // Queued before the sender goes, so its answer proves that a closed channel still hands over
  // what it holds. With no groups the handler's loop has nothing to do and reports success.
  auto answer = restore({});
  messages.reset();
  ASSERT_TRUE(answer_of(answer));
  // The answer arrives before the loop has seen the closed channel, so it needs another turn to
  // end and let watch() set the flag.
  settle();
  EXPECT_TRUE(loop_ended);
}

// The restore worker in front of a tool side the test plays.
class RestoreWorkerTest : public ::testing::Test {
 protected:
  // Three channels surround the worker. The test keeps the sending end of the requests and the
  // receiving ends of the tool messages and events, each in an optional, so that resetting one
  // plays that side going away.
  RestoreWorkerTest() {
    auto [request_sender, request_receiver] = runtime::mpsc::unbounded<RestoreRequest>();
    auto [tool_sender, tool_receiver] = runtime::mpsc::unbounded<ToolThreadMessage>();
    auto [event_sender, event_receiver] = runtime::mpsc::unbounded<ChatEvent>();
    requests.emplace(std::move(request_sender));
    tool_channel.emplace(std::move(tool_receiver));
    events.emplace(std::move(event_receiver));
    rt.handle().spawn(watch(restore_worker(std::move(request_receiver), std::move(tool_sender), std::move(event_sender))));
  }

  runtime::Task<void> watch(runtime::Task<void> worker) {
    co_await std::move(worker);
    worker_ended = true;
  }

  // The key comes back in the finished event, which is how two requests for the same conversation
  // are told apart.
  void send(std::string conversation, std::vector<std::string> groups, std::uint64_t key) {
    EXPECT_TRUE(requests->try_send(RestoreRequest{std::move(conversation), std::move(groups), key}));
  }

  // Plays the tool thread taking its next message. The caller then owns the reply sender, so it
  // decides whether to answer or to drop it. std::get throws if the worker sent anything but a
  // Restore.
  std::optional<ToolThreadMessage::Restore> next_restore() {
    auto message = rt.block_on(runtime::timeout(1s, tool_channel->recv()));
    if (!message || !*message) return std::nullopt;
    return std::get<ToolThreadMessage::Restore>(std::move((*message)->value));
  }

  // Returns nullopt when no event comes within a second of paused time or the worker's end of the
  // channel is gone.
  std::optional<ChatEvent::RestoreFinished> next_event() {
    auto event = rt.block_on(runtime::timeout(1s, events->recv()));
    if (!event || !*event) return std::nullopt;
    return std::get<ChatEvent::RestoreFinished>(std::move((*event)->value));
  }

  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::optional<runtime::mpsc::Sender<RestoreRequest>> requests;
  std::optional<runtime::mpsc::Receiver<ToolThreadMessage>> tool_channel;
  std::optional<runtime::mpsc::Receiver<ChatEvent>> events;
  bool worker_ended = false;
};

TEST_F(RestoreWorkerTest, EveryOutcomeBecomesOneEventInRequestOrder) {
  // All four requests are queued at once. "c1" appears twice, with keys 7 and 9, so the expected
  // events also fix which request each one answers.
  send("c1", {"g1", "g2"}, 7);
  send("c2", {}, 8);
  send("c1", {"g3"}, 9);
  send("c3", {"g4"}, 10);

  auto restore = next_restore();
  ASSERT_TRUE(restore);
  EXPECT_EQ(restore->undo_group_ids, (std::vector<std::string>{"g1", "g2"}));
  // The next request waits for this one's outcome.
  rt.block_on(runtime::sleep(1ms));
  // Request 8 is already queued, yet nothing has been forwarded while request 7 is unanswered.
  EXPECT_FALSE(tool_channel->try_recv().has_value());
  ASSERT_TRUE(std::move(restore->reply).send(RestoreReply{}));
  EXPECT_EQ(next_event(), (ChatEvent::RestoreFinished{"c1", std::nullopt, 7, true}));

  restore = next_restore();
  ASSERT_TRUE(restore);
  EXPECT_TRUE(restore->undo_group_ids.empty());
  // The tool side's own error text must reach the event unchanged.
  ASSERT_TRUE(std::move(restore->reply).send(RestoreReply(std::unexpect, "Invalid operation: undo target group is empty")));
  EXPECT_EQ(next_event(),
            (ChatEvent::RestoreFinished{"c2", "Invalid operation: undo target group is empty", 8, false}));

  restore = next_restore();
  ASSERT_TRUE(restore);
  // Destroys the reply sender without using it. The worker sees its wait end with no value and
  // supplies a text of its own.
  restore.reset();
  EXPECT_EQ(next_event(), (ChatEvent::RestoreFinished{"c1", "restore worker dropped without responding", 9, false}));

  // The tool thread is gone: this request and every later one.
  ASSERT_TRUE(next_restore());
  // The message for "c3" was already taken, and its reply sender died with the temporary, so that
  // request reports a dropped reply. Requests after this line cannot be sent on at all and get the
  // "channel closed" text.
  tool_channel.reset();
  EXPECT_EQ(next_event(), (ChatEvent::RestoreFinished{"c3", "restore worker dropped without responding", 10, false}));
  send("c4", {"g5"}, 11);
  send("c5", {}, 12);
  EXPECT_EQ(next_event(), (ChatEvent::RestoreFinished{"c4", "restore channel closed (tool thread gone)", 11, false}));
  EXPECT_EQ(next_event(), (ChatEvent::RestoreFinished{"c5", "restore channel closed (tool thread gone)", 12, false}));
  // A tool thread that is gone does not end the worker; it goes on to turn each request into a
  // failed event.
  EXPECT_FALSE(worker_ended);
}

TEST_F(RestoreWorkerTest, EndsWhenTheRestoreChannelClosesAndDrains) {
  send("c1", {"g1"}, 1);
  events.reset();  // the application no longer listens: the event is dropped
  requests.reset();
  // The request was queued before its sender was dropped, so it is still served.
  auto restore = next_restore();
  ASSERT_TRUE(restore);
  // The request channel is closed by now, but the worker still waits for the outstanding reply.
  EXPECT_FALSE(worker_ended);
  ASSERT_TRUE(std::move(restore->reply).send(RestoreReply{}));
  rt.block_on(runtime::sleep(1ms));
  EXPECT_TRUE(worker_ended);
  // Here the outer value means that the second did not run out, and the empty inner one that the
  // channel is closed: the worker took its sender with it.
  auto closed = rt.block_on(runtime::timeout(1s, tool_channel->recv()));
  ASSERT_TRUE(closed);
  EXPECT_FALSE(*closed);
}

// Sets or clears one environment variable for the life of the object.
class ScopedVariable {
 public:
  // The old value is copied at once, because a later setenv may invalidate the pointer getenv
  // returned. A null `value` asks for the variable to be unset.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty saved_ means the variable did not exist before, so it is removed again and not left
  // set.
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a bare pointer, so the name must outlive the object; the string literals passed in
  // this document do.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(AssistantDatabaseFolderTest, SitsUnderTheStoreFolderOfTheDataFolder) {
  struct Case {
    const char* data_folder;
    const char* store_dir;
    const char* folder;
  };
  // Unset gives the default "com.varlo.editor", and "varlo-dev" takes its place. "caf\xe9" is not
  // valid UTF-8 and falls back to the default as well.
  const Case cases[] = {
      {"/home/u/.local/share", nullptr, "/home/u/.local/share/com.varlo.editor/databases-ai"},
      {"/home/u/.local/share", "varlo-dev", "/home/u/.local/share/varlo-dev/databases-ai"},
      {"/home/u/.local/share", "", "/home/u/.local/share/databases-ai"},
      {"/home/u/.local/share", "caf\xe9", "/home/u/.local/share/com.varlo.editor/databases-ai"},
      // No home folder known: the platform layer answers ".".
      {".", nullptr, "./com.varlo.editor/databases-ai"},
  };
  for (const Case& c : cases) {
    // Lives for one round of the loop, so a case does not pass its value on to the next.
    ScopedVariable variable("NOTE_STORE_DIR", c.store_dir);
    EXPECT_EQ(assistant_database_folder(c.data_folder), std::filesystem::path(c.folder))
        << c.data_folder << " " << (c.store_dir ? c.store_dir : "(unset)");
  }
}

// The whole thread: it creates the database folder before taking a message, takes back a
// structure change by its group as the application names it, fails a restore of a group
// it does not know, and ends once its channel closes.
TEST(ToolThreadTest, StartsItsStateServesARestoreAndEndsWithItsChannel) {
  // Set before the thread starts and, being declared first, restored after the join, as changing
  // the environment while another thread reads it is a data race.
  ScopedVariable variable("NOTE_STORE_DIR", nullptr);
  // The process id keeps test runs at the same time out of each other's folder.
  const auto data_folder = std::filesystem::temp_directory_path() / ("tool-thread-test-" + std::to_string(::getpid()));
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  auto [sender, receiver] = runtime::mpsc::unbounded<ToolThreadMessage>();
  // The thread gets the same client the test holds, so a document created here is visible to the
  // restore there.
  ToolThreadInputs inputs{.messages = std::move(receiver),
                          .search_base_url = "http://127.0.0.1:1",
                          .pool = sync_lib::CollaborationPool("ws://127.0.0.1:1", "", client->local_store()),
                          .sync_client = client,
                          .access_token = std::make_shared<llm_chat::SharedAccessToken>(),
                          .workspace = std::make_shared<llm_chat::SharedWorkspaceId>(),
                          .data_folder = data_folder};
  // The inputs own the channel's receiver and are moved in; `mutable` lets the lambda move them
  // on.
  std::thread thread([inputs = std::move(inputs)]() mutable { tool_thread_main(std::move(inputs)); });

  const std::string document_id = client->create_standalone_document("Notes", "org-1").value();
  // The creation just above is the newest entry, so back() yields its group. The id is copied
  // before the temporary log is destroyed.
  const std::string group = sync_lib::local_store::load_op_log(*client->local_store()).value().back().entry.undo_group_id;

  // This runtime keeps real time, as the answers come from another thread doing real work. The ten
  // seconds below are therefore a real upper limit.
  runtime::Runtime rt({.worker_threads = 0});
  // The stated return type is needed: one return gives an error wrapper and the other a full
  // reply, which would not deduce to one type.
  const auto restore = [&](std::vector<std::string> groups) -> RestoreReply {
    auto [reply, answer] = runtime::oneshot::channel<RestoreReply>();
    EXPECT_TRUE(sender.try_send(ToolThreadMessage{ToolThreadMessage::Restore{std::move(groups), std::move(reply)}}));
    auto restored = rt.block_on(runtime::timeout(10s, answer.recv()));
    if (!restored || !*restored) return std::unexpected("no answer");
    return std::move(**restored);
  };
  // The log holds the bare group id, while the restore names it with the prefix "meta:".
  EXPECT_EQ(restore({"meta:" + group}), RestoreReply{});
  EXPECT_FALSE(sync_lib::local_store::get_document(*client->local_store(), document_id).value());
  const std::string unknown = "meta:00000000-0000-4000-8000-000000000001";
  EXPECT_EQ(restore({unknown}), RestoreReply(std::unexpect, "Nothing to restore for " + unknown +
                                                               ": the change is no longer known (made before the "
                                                               "assistant restarted?)"));
  // Checked after two answers have come back, so the thread has finished its setup by now.
  EXPECT_TRUE(std::filesystem::is_directory(data_folder / "com.varlo.editor" / "databases-ai"));

  { auto closed = std::move(sender); }
  // The sender had to go first: the thread ends when its channel closes, and this join would
  // otherwise wait forever. The folder is removed afterwards, when the thread can no longer use
  // it.
  thread.join();
  std::filesystem::remove_all(data_folder);
}

}  // namespace
}  // namespace agent_tools::chat_setup
