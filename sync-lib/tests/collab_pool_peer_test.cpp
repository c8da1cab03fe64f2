// The collaboration pool against @hocuspocus/server on 127.0.0.1 (tests/peers/
// hocuspocus_peer.mjs), with a JavaScript client on the same server: what the server
// sees of our Auth and sync frames, updates and presence in both directions, several
// documents on one socket, and the recovery after the server closes the connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include "crdt/doc.hpp"
#include "crdt/encoding.hpp"
#include "peer_process.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/hocuspocus.hpp"

namespace {

using namespace std::chrono_literals;
namespace hocuspocus = sync_lib::hocuspocus;
using sync_lib::CollaborationPool;
using sync_lib::ConnectionHandle;
using sync_lib::ConnectionStatus;
using HandlePtr = std::shared_ptr<ConnectionHandle>;

// The frames the server saw, as "auth d1 tok", "step1 d1", "step2 d1", "update d1".
std::vector<std::string> seen_frames(test_peers::NodePeer& server) {
  std::vector<std::string> out;
  const auto answer = server.request({{"cmd", "seen"}});
  for (const auto& frame : answer["seen"]) {
    const std::string document = frame["document"];
    const int type = frame["type"];
    if (type == 2) out.push_back("auth " + document + " " + frame.value("token", ""));
    else if (type == 0) out.push_back(std::string(frame["step"] == 0 ? "step1 " : frame["step"] == 1 ? "step2 " : "update ") + document);
    else out.push_back("type " + std::to_string(type) + " " + document);
  }
  return out;
}

// One document's editor stand-in: a Yjs document fed by the handle's sync messages.
struct Editor {
  explicit Editor(HandlePtr document_handle) : handle(std::move(document_handle)) {
    handle->set_message_handler([this](hocuspocus::DocumentMessage message) {
      if (message.empty() || message[0] != hocuspocus::kSyncDocumentMessage) return;
      const auto sync = hocuspocus::read_sync_message(std::span(message).subspan(1));
      if (!sync || sync->step == 0) return;
      std::lock_guard lock(mutex);
      if (sync->step == 1) ++state_answers;
      (void)doc.apply_update(sync->content);
    });
    handle->set_status_handler([this](ConnectionStatus status) {
      std::lock_guard lock(mutex);
      statuses.push_back(status);
    });
  }
  // The handlers point here: they go before the editor does.
  ~Editor() {
    handle->set_message_handler(nullptr);
    handle->set_status_handler(nullptr);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  std::string text() {
    std::lock_guard lock(mutex);
    return doc.get_text("t").to_string();
  }
  void type(const std::string& text) {
    std::vector<std::uint8_t> update;
    {
      std::lock_guard lock(mutex);
      const auto before = doc.encode_state_vector();
      doc.get_text("t").insert(doc.get_text("t").length(), text);
      update = doc.encode_state_as_update(before);
    }
    ASSERT_TRUE(handle->send_update(std::move(update)).has_value());
  }

  HandlePtr handle;
  std::mutex mutex;
  crdt::Doc doc;
  int state_answers = 0;
  std::vector<ConnectionStatus> statuses;
};

class CollabPoolPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = server.read_json_line()["port"];
    url = "ws://127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    if (pool) rt.block_on(pool->disconnect(false));
  }

  CollaborationPool& make_pool(std::string token = "tok") {
    sync_lib::CollaborationPoolOptions options;
    options.first_reconnect_delay = 50ms;  // the back-off's timing has its own tests
    pool.emplace(url, std::move(token), nullptr, options);
    return *pool;
  }
  HandlePtr subscribe(const std::string& document_id) {
    auto handle = rt.block_on(pool->subscribe(document_id));
    EXPECT_TRUE(handle.has_value()) << handle.error().to_string();
    return handle ? *handle : nullptr;
  }
  // Waits, in real time and up to a few seconds, until `done` holds.
  bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      rt.block_on(runtime::sleep(10ms));
    }
    return done();
  }

  test_peers::NodePeer server{"hocuspocus_peer.mjs"};
  int port = 0;
  std::string url;
  runtime::Runtime rt{{.worker_threads = 1}};
  std::optional<CollaborationPool> pool;
};

std::vector<std::uint8_t> presence_update(std::uint64_t client_id, const std::string& state_json) {
  crdt::Encoder encoder;
  encoder.write_var_uint(1);
  encoder.write_var_uint(client_id);
  encoder.write_var_uint(1);
  encoder.write_var_string(state_json);
  return encoder.take();
}

TEST_F(CollabPoolPeerTest, DocumentsTalkToTheServerAndItsOtherClients) {
  make_pool();
  Editor d1(subscribe("d1"));
  rt.block_on(pool->send_sync_step1("d1"));
  ASSERT_TRUE(eventually([&] { return d1.state_answers == 1; }));
  auto seen = seen_frames(server);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "auth d1 tok") << "the server sees the Auth frame before step 1";
  EXPECT_EQ(seen[1], "step1 d1");

  // A second subscribe, and a leave and return, send no Auth; a new token does.
  d1.handle->set_message_handler(nullptr);
  Editor again(subscribe("d1"));
  rt.block_on(pool->unsubscribe("d1"));
  Editor back(subscribe("d1"));
  rt.block_on(pool->refresh_auth_token_soft("tok2"));
  Editor renewed(subscribe("d1"));
  rt.block_on(pool->send_sync_step1("d1"));
  ASSERT_TRUE(eventually([&] { return renewed.state_answers == 1; }));
  std::vector<std::string> auths;
  for (const auto& frame : seen_frames(server))
    if (frame.starts_with("auth d1")) auths.push_back(frame);
  EXPECT_THAT(auths, ::testing::ElementsAre("auth d1 tok", "auth d1 tok2"));

  // Updates both ways with a JavaScript client of the same document.
  server.request({{"cmd", "client_open"}, {"document", "d1"}});
  server.request({{"cmd", "client_insert"}, {"document", "d1"}, {"text", "from js. "}});
  ASSERT_TRUE(eventually([&] { return renewed.text() == "from js. "; })) << renewed.text();
  renewed.type("from varlo.");
  ASSERT_TRUE(eventually([&] {
    return server.request({{"cmd", "client_text"}, {"document", "d1"}})["text"] == "from js. from varlo.";
  }));

  // Presence reaches the other client.
  ASSERT_TRUE(renewed.handle->send_awareness(presence_update(4242, R"({"user":{"name":"Ada"}})")).has_value());
  ASSERT_TRUE(eventually([&] {
    return server.request({{"cmd", "client_presence"}, {"document", "d1"}})["states"].dump() ==
           R"([{"user":{"name":"Ada"}}])";
  }));

  // Three documents share the one socket: the server holds ours and the JS client's.
  Editor d2(subscribe("d2"));
  Editor d3(subscribe("d3"));
  for (const char* id : {"d2", "d3"}) rt.block_on(pool->send_sync_step1(id));
  ASSERT_TRUE(eventually([&] { return d2.state_answers == 1 && d3.state_answers == 1; }));
  EXPECT_EQ(server.request({{"cmd", "sockets"}})["sockets"], 2);
}

TEST_F(CollabPoolPeerTest, AfterTheServerClosesEveryDocumentAuthenticatesAndSyncsAgain) {
  make_pool();
  Editor b(subscribe("doc-b"));
  Editor a(subscribe("doc-a"));
  for (const char* id : {"doc-a", "doc-b"}) rt.block_on(pool->send_sync_step1(id));
  ASSERT_TRUE(eventually([&] { return a.state_answers == 1 && b.state_answers == 1; }));
  const auto before = seen_frames(server).size();

  server.request({{"cmd", "close_all"}});
  ASSERT_TRUE(eventually([&] { return a.state_answers == 2 && b.state_answers == 2; }));
  const auto seen = seen_frames(server);
  const std::vector<std::string> after(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end());
  EXPECT_THAT(after, ::testing::ElementsAre("auth doc-a tok", "auth doc-b tok", "step1 doc-a", "step1 doc-b"));
  for (auto* editor : {&a, &b}) {
    std::lock_guard lock(editor->mutex);
    EXPECT_EQ(std::count(editor->statuses.begin(), editor->statuses.end(), ConnectionStatus::Disconnected), 1);
    EXPECT_EQ(editor->statuses.back(), ConnectionStatus::Connected);
  }
  EXPECT_EQ(rt.block_on(pool->status()), ConnectionStatus::Connected);
}

}  // namespace
