// The prefetch over a scripted transport on a runtime with paused time: which documents
// are fetched and in what batches, what is stored for each kind of answer, the time
// limit, documents that other owners hold, and the first-sync callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <base/log.hpp>
#include <runtime/time.hpp>

#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/hocuspocus.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

using namespace std::chrono_literals;
namespace hocuspocus = sync_lib::hocuspocus;
using sync_lib::CollaborationPool;
using sync_lib::ConnectionHandle;
using sync_lib::testing::FakeTransport;
using sync_lib::testing::TestRuntime;
using sync_stack_local::KvTable;
using sync_stack_local::TransportMessage;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A sync frame of the server with any step and raw payload bytes after the step.
TransportMessage server_sync(const std::string& document, std::uint8_t step, const Bytes& content) {
  return TransportMessage::binary(hocuspocus::encode_sync_message(document, step, content));
}

// How the scripted server answers a document's SyncStep1.
enum class Answer { Step2, Step1ThenStep2, AwarenessThenStep2, UpdateFirst, Undecodable, Silent };

class CollabPrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sync_lib::LocalStore::open(memory);
    ASSERT_TRUE(opened.has_value());
    store = *opened;
    pool.emplace(kUrl, "tok", store, transport);
  }
  void TearDown() override { rt.block_on(pool->disconnect(false)); }

  std::optional<Bytes> stored(const std::string& id) {
    return memory->get(KvTable::DocumentContent, bytes_of(id)).value();
  }
  void store_content(const std::string& id, const Bytes& content) {
    ASSERT_TRUE(memory->put(KvTable::DocumentContent, bytes_of(id), content));
  }
  static Bytes content_of(const std::string& id) { return bytes_of("state of " + id); }

  // The server's side: answers every SyncStep1 it has not answered yet as `answers`
  // says (Step2 by default), and records the frames it was sent.
  void serve() {
    const auto all = transport->sent();
    for (; served_ < all.size(); ++served_) {
      const auto& payload = all[served_].payload;
      const std::span<const std::uint8_t> frame(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
      const auto header = hocuspocus::decode_header(frame);
      ASSERT_TRUE(header.has_value());
      const std::string id(header->document_name);
      if (header->message_type == 2) {
        sent_log.push_back("auth " + id);
        continue;
      }
      if (header->message_type != 0) continue;
      const auto sync = hocuspocus::read_sync_message(header->payload);
      ASSERT_TRUE(sync.has_value());
      if (sync->step != 0) {
        sent_log.push_back("update " + id + " " + std::to_string(sync->content.size()));
        answered_updates[id] = Bytes(sync->content.begin(), sync->content.end());
        continue;
      }
      sent_log.push_back("step1 " + id);
      const auto how = answers.contains(id) ? answers[id] : Answer::Step2;
      switch (how) {
        case Answer::Step2: break;
        case Answer::Step1ThenStep2: transport->push_incoming(server_sync(id, 0, Bytes{0})); break;
        case Answer::AwarenessThenStep2:
          transport->push_incoming(TransportMessage::binary(hocuspocus::encode_awareness_message(id, Bytes{0})));
          break;
        case Answer::UpdateFirst: transport->push_incoming(server_sync(id, 2, content_of(id))); continue;
        case Answer::Undecodable:
          // Step 1 with a byte string announced longer than what follows.
          transport->push_incoming(TransportMessage::binary([&] {
            auto bytes = hocuspocus::encode_sync_message(id, 1, {});
            bytes.back() = 9;
            return bytes;
          }()));
          continue;
        case Answer::Silent: continue;
      }
      transport->push_incoming(server_sync(id, 1, content_of(id)));
    }
  }
  // Runs the tasks and the scripted server until the prefetch job has ended.
  void run_prefetch_job() {
    for (int i = 0; i < 5000 && !completed(); ++i) {
      rt.block_on(runtime::sleep(5ms));
      serve();
    }
    ASSERT_TRUE(completed()) << all_lines();
    rt.block_on(runtime::sleep(5ms));  // the released handles' background unsubscribes
  }
  bool completed() { return log.contains("INFO sync_lib::collab_pool: Prefetch completed for all documents"); }
  std::string all_lines() {
    std::string out;
    for (const auto& line : log.lines()) out += line + "\n";
    return out;
  }
  std::vector<std::string> matches(const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (const auto& line : log.lines()) {
      std::smatch m;
      if (std::regex_search(line, m, re)) out.push_back(m[1]);
    }
    return out;
  }

  static constexpr const char* kUrl = "ws://127.0.0.1:1234/collab";
  TestRuntime rt;
  base::LogCapture log{"sync_lib::collab_pool=debug,app::state::app_state=debug"};
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  std::shared_ptr<sync_lib::LocalStore> store;
  std::optional<CollaborationPool> pool;
  std::map<std::string, Answer> answers;
  std::map<std::string, Bytes> answered_updates;
  std::vector<std::string> sent_log;
  std::size_t served_ = 0;
};

TEST_F(CollabPrefetchTest, RequestFetchesTheFirstTwentyUncachedInBatchesAndStoresOnlySyncStep2) {
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(fmt::format("d{:02}", i));
  store_content("d01", {});  // empty content counts as stored
  store_content("d03", bytes_of("cached"));
  answers = {{"d02", Answer::Step1ThenStep2}, {"d04", Answer::AwarenessThenStep2}, {"d05", Answer::UpdateFirst},
             {"d06", Answer::Undecodable},   {"d07", Answer::Silent}};

  rt.block_on(sync_lib::request_document_prefetch(*pool, store, ids));
  EXPECT_TRUE(log.contains("INFO app::state::app_state: Prefetching 20 documents"));
  EXPECT_TRUE(log.contains("INFO sync_lib::collab_pool: Prefetching 20 documents (batch_size=5)"));
  run_prefetch_job();

  // The 20 uncached ones in list order, never more than 5 subscribed at once, and each
  // batch only after the one before has left.
  std::vector<std::string> expected_ids;
  for (const auto& id : ids)
    if (id != "d01" && id != "d03" && expected_ids.size() < 20) expected_ids.push_back(id);
  EXPECT_EQ(matches("Subscribed to document: (\\w+) "), expected_ids);
  for (const auto& total : matches("total subscriptions: (\\d+)")) EXPECT_LE(std::stoi(total), 5);
  const auto subscribed_lines = matches("(Subscribed to document: \\w+|Unsubscribed from document: \\w+)");
  for (std::size_t batch = 1; batch < 4; ++batch) {
    const auto first_of_batch = std::find(subscribed_lines.begin(), subscribed_lines.end(),
                                          "Subscribed to document: " + expected_ids[batch * 5]);
    for (std::size_t i = (batch - 1) * 5; i < batch * 5; ++i)
      EXPECT_LT(std::find(subscribed_lines.begin(), subscribed_lines.end(),
                          "Unsubscribed from document: " + expected_ids[i]),
                first_of_batch)
          << expected_ids[i];
  }
  EXPECT_EQ(matches("remaining subscriptions: (\\d+)").back(), "0");

  // What each answer left in the store.
  for (const auto& id : expected_ids) {
    const bool is_stored = !answers.contains(id) || answers[id] == Answer::Step1ThenStep2 ||
                           answers[id] == Answer::AwarenessThenStep2;
    EXPECT_EQ(stored(id), is_stored ? std::optional(content_of(id)) : std::nullopt) << id;
  }
  EXPECT_EQ(stored("d01"), Bytes{});
  EXPECT_EQ(stored("d03"), bytes_of("cached"));
  for (const auto& id : {"d22", "d23", "d24"}) EXPECT_EQ(stored(id), std::nullopt);

  // The server's own SyncStep1 is answered with the empty update, and nothing else is sent.
  EXPECT_EQ(answered_updates, (std::map<std::string, Bytes>{{"d02", Bytes{0, 0}}}));
  EXPECT_TRUE(log.contains("DEBUG sync_lib::collab_pool: Prefetch: responding to SyncStep1 for d02"));
  EXPECT_TRUE(log.contains("WARN sync_lib::collab_pool: Prefetch: unexpected sync type 2 for d05"));
  EXPECT_TRUE(log.contains(
      "ERROR sync_lib::collab_pool: Prefetch: failed to decode payload for d06: Other error: Failed to decode sync payload"))
      << all_lines();
  EXPECT_TRUE(log.contains("WARN sync_lib::collab_pool: Prefetch: timeout for d07 after 5000ms"));
  EXPECT_TRUE(log.contains("INFO sync_lib::collab_pool: Successfully prefetched and cached document: d00"));
}

TEST_F(CollabPrefetchTest, NothingToFetch) {
  store_content("a", {});
  for (const auto& ids : {std::vector<std::string>{}, std::vector<std::string>{"a"}}) {
    log.clear();
    rt.block_on(sync_lib::request_document_prefetch(*pool, store, ids));
    EXPECT_EQ(log.lines().size(), 0u) << all_lines();
    rt.block_on(pool->prefetch(ids));
    EXPECT_TRUE(log.contains("DEBUG sync_lib::collab_pool: No documents to prefetch (all cached or empty list)"));
  }
  EXPECT_TRUE(transport->sent().empty());
  // Without skip_cached a stored document is fetched again.
  rt.block_on(pool->prefetch({"a"}, sync_lib::PrefetchConfig{.skip_cached = false}));
  run_prefetch_job();
  EXPECT_EQ(stored("a"), content_of("a"));
}

// An editor's subscription survives a prefetch of its document, whether it was there
// first or arrived while the document was being fetched.
TEST_F(CollabPrefetchTest, DocumentsOfOtherOwnersKeepReceiving) {
  std::vector<Bytes> open_seen, late_seen;
  auto open = rt.block_on(pool->subscribe("open")).value();
  open->set_message_handler([&](hocuspocus::DocumentMessage m) { open_seen.push_back(std::move(m)); });
  answers["late"] = Answer::Silent;

  rt.block_on(pool->prefetch({"open", "late"}));
  rt.block_on(runtime::sleep(20ms));
  serve();
  ASSERT_THAT(sent_log, ::testing::ElementsAre("auth open", "auth late", "step1 late"));
  // The editor opens "late" while the prefetch waits for it.
  auto late = rt.block_on(pool->subscribe("late")).value();
  late->set_message_handler([&](hocuspocus::DocumentMessage m) { late_seen.push_back(std::move(m)); });
  run_prefetch_job();
  EXPECT_TRUE(log.contains("WARN sync_lib::collab_pool: Prefetch: timeout for late after 5000ms"));

  transport->push_incoming(server_sync("open", 2, Bytes{1}));
  transport->push_incoming(server_sync("late", 2, Bytes{2}));
  rt.block_on(runtime::sleep(5ms));
  EXPECT_EQ(open_seen, (std::vector<Bytes>{{0, 2, 1, 1}}));
  EXPECT_EQ(late_seen, (std::vector<Bytes>{{0, 2, 1, 2}}));
  EXPECT_EQ(stored("open"), std::nullopt);
  EXPECT_EQ(stored("late"), std::nullopt);
  open->set_message_handler(nullptr);
  late->set_message_handler(nullptr);
}

// A disconnect that drops the subscriptions (a stop, a sign-out) ends the job: the batch under way runs out its
// wait, no later batch subscribes, and nothing connects again for the session that ended.
TEST_F(CollabPrefetchTest, DisconnectEndsTheJob) {
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    ids.push_back(fmt::format("d{:02}", i));
    answers[ids.back()] = Answer::Silent;
  }
  rt.block_on(pool->prefetch(ids));
  rt.block_on(runtime::sleep(20ms));
  serve();
  ASSERT_EQ(matches("Subscribed to document: (\\w+) ").size(), 5u) << all_lines();
  rt.block_on(pool->disconnect(false));

  for (int i = 0; i < 2000 && !log.contains("INFO sync_lib::collab_pool: Prefetch stopped: the pool was disconnected");
       ++i) {
    rt.block_on(runtime::sleep(5ms));
    serve();
  }
  EXPECT_TRUE(log.contains("INFO sync_lib::collab_pool: Prefetch stopped: the pool was disconnected")) << all_lines();
  EXPECT_FALSE(completed());
  EXPECT_EQ(matches("Subscribed to document: (\\w+) "),
            (std::vector<std::string>{"d00", "d01", "d02", "d03", "d04"}));
  EXPECT_EQ(transport->connected_urls().size(), 1u);
}

TEST_F(CollabPrefetchTest, FirstSyncCallbackClearsTheCachedCopy) {
  store_content("d1", bytes_of("stale"));
  store_content("d2", bytes_of("other"));
  auto callback = sync_lib::first_sync_callback("d1", memory);
  callback();
  EXPECT_EQ(stored("d1"), std::nullopt);
  EXPECT_EQ(stored("d2"), bytes_of("other"));
  EXPECT_TRUE(log.contains("INFO sync_lib::collab_pool: First sync complete for d1, clearing cache"));
  callback();  // nothing left to delete is no failure
}

}  // namespace
