// The prefetch against @hocuspocus/server (tests/peers/hocuspocus_peer.mjs): what the
// server sends around its SyncStep2 is passed over, and the stored bytes, applied by the
// JavaScript yjs, give the server's document.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <base/log.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include "peer_process.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

using namespace std::chrono_literals;

// Seeds a live server process with seven documents, prefetches them and one unknown id into an
// in-memory store, then hands each stored update back to that process to compare with its own
// copy. The prefetch request returns before the fetching ends, so the captured log line is what
// tells the test that the store can be read.
TEST(CollabPrefetchPeer, StoredContentIsTheServersDocument) {
  base::LogCapture log{"sync_lib::collab_pool=info"};
  test_peers::NodePeer server{"hocuspocus_peer.mjs"};
  const int port = server.read_json_line()["port"];
  auto memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  auto store = sync_lib::LocalStore::open(memory).value();
  runtime::Runtime rt{{.worker_threads = 1}};
  sync_lib::CollaborationPool pool("ws://127.0.0.1:" + std::to_string(port), "tok", store);

  // Seven documents with content and one the server has never seen (stored empty).
  std::vector<std::string> ids;
  for (int i = 0; i < 7; ++i) {
    ids.push_back("p" + std::to_string(i));
    // The text grows by 300 characters a document, from the bare suffix at i = 0 to 1800 x's
    // before it at i = 6, so from i = 1 its length needs more than one varint byte.
    server.request({{"cmd", "server_hold"},
                    {"document", ids.back()},
                    {"text", std::string(static_cast<std::size_t>(i) * 300, 'x') + "héllo 😀"},
                    {"blocks", {"first " + ids.back(), "second"}}});
  }
  ids.push_back("unknown");

  rt.block_on(sync_lib::request_document_prefetch(pool, store, ids));
  const auto completed = [&] { return log.contains("INFO sync_lib::collab_pool: Prefetch completed for all documents"); };
  // Waits at most 1000 × 10 ms, about ten seconds, so a stalled job fails the assertion below
  // instead of hanging.
  for (int i = 0; i < 1000 && !completed(); ++i) rt.block_on(runtime::sleep(10ms));
  ASSERT_TRUE(completed());

  for (const auto& id : ids) {
    const auto content = sync_lib::local_store::get_document_content(*store, id).value();
    ASSERT_TRUE(content.has_value()) << id;
    // Two zero bytes are the empty Yjs update: no structs and no deletions.
    if (id == "unknown") {
      EXPECT_EQ(*content, (std::vector<std::uint8_t>{0, 0}));
      continue;
    }
    const auto answer = server.request({{"cmd", "same_as_server"}, {"document", id}, {"update", *content}});
    EXPECT_TRUE(answer["same"].get<bool>()) << id << " " << answer.dump();
  }
  rt.block_on(pool.disconnect(false));
}

}  // namespace
