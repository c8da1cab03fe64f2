// Test support: a devserver in this process on a fresh data folder, and node clients
// (tests/peers/sync_client_peer.mjs: `ws` + protobufjs over the .proto transcription)
// driven one JSON command at a time.
#pragma once

#include "devserver/server.hpp"
#include "devserver/token.hpp"

#include <base/uuid.hpp>
#include <runtime/runtime.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <varlo_test/paths.hpp>

#include "line_process.hpp"
#include "seeded_server.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace devserver::testing {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The node client pool, one child process for a whole test suite.
class NodeClients {
 public:
  NodeClients()
      : process_({"node", varlo_test::peers_dir() + "/sync_client_peer.mjs",
                  varlo_test::source_dir() + "/op-schema/tests/sync_schema.proto"}) {}

  // Sends one command and waits (at most 30 s) for its answer.
  Json call(Json command) {
    command["id"] = ++next_id_;
    if (!process_.write_line(command.dump())) return Json{{"error", "the node peer is gone"}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto line = process_.read_line(std::max(left, std::chrono::milliseconds(0)));
      if (!line) return Json{{"error", "no answer from the node peer"}};
      auto answer = Json::parse(*line);
      if (answer.value("id", 0) == next_id_) return answer;
    }
  }

 private:
  test_peers::LineProcess process_;
  int next_id_ = 0;
};

// ---- message builders (protobufjs object form) ----

inline Json entry(const std::string& op_id, Json op, const std::string& user_id = "") {
  Json value = {{"schema_version", 1}, {"op_id", op_id}, {"client_id", "test-client"}, {"timestamp_hlc", "65536"}};
  if (!op.is_null()) value["op"] = std::move(op);
  if (!user_id.empty()) value["user_id"] = user_id;
  return value;
}

inline Json push(std::vector<Json> entries) { return {{"push_ops", {{"ops", std::move(entries)}}}}; }

inline Json resume(const std::map<std::string, std::uint64_t>& cursors = {}) {
  Json map = Json::object();
  for (const auto& [org, cursor] : cursors) map[org] = std::to_string(cursor);
  return {{"resume_from", {{"org_cursors", map}}}};
}

inline Json create_space(const std::string& id, const std::string& org_id) {
  return {{"create_space", {{"id", id}, {"org_id", org_id}, {"name", "Space " + id.substr(0, 4)}, {"slug", "s"}}}};
}
inline Json create_doc(const std::string& id, const std::string& org_id, const std::string& title = "Doc") {
  return {{"create_doc", {{"id", id}, {"org_id", org_id}, {"title", title}, {"doc_kind", "regular"}}}};
}
inline Json rename_doc(const std::string& id, const std::string& title) {
  return {{"rename_doc", {{"id", id}, {"title", title}}}};
}
inline Json mark_doc_read(const std::string& document_id) {
  return {{"mark_doc_read", {{"document_id", document_id}, {"read_hlc", "65536"}}}};
}
inline Json create_org(const std::string& id, const std::string& name) {
  return {{"create_org", {{"id", id}, {"name", name}, {"slug", "new"}}}};
}

inline std::string uuid() { return base::new_uuid_v4(); }

// A devserver in this process, seeded with kSeed, and the node clients.
class SyncSocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { clients_ = new NodeClients(); }
  static void TearDownTestSuite() {
    delete clients_;
    clients_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(key_.has_value()) << key_.error();
    auto server = Server::start(runtime_.handle(), {.port = 0, .data_dir = dir_.path(), .seed_file = write_seed(dir_.path())});
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
  }
  void TearDown() override {
    for (const auto& name : opened_) clients_->call({{"cmd", "terminate"}, {"conn", name}});
    if (server_) server_->stop();
    runtime_.shutdown();
  }

  std::string token_for(const std::string& user_id, std::int64_t lifetime_seconds = 3600) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    return issue_token(*key_, user_id, now + lifetime_seconds);
  }
  std::string url_with_token(const std::string& token) {
    return "ws://127.0.0.1:" + std::to_string(server_->port()) + "/sync?token=" + token + "&v=0.1.0";
  }

  // Opens `conn` as `user_id`; fails the test when the upgrade is refused.
  void open(const std::string& conn, const std::string& user_id) {
    const auto answer = clients_->call({{"cmd", "open"}, {"conn", conn}, {"url", url_with_token(token_for(user_id))}});
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    opened_.push_back(conn);
  }
  // Opens and resumes with `cursors`; the answers stay queued for recv.
  void connect(const std::string& conn, const std::string& user_id, const std::map<std::string, std::uint64_t>& cursors) {
    open(conn, user_id);
    send(conn, resume(cursors));
  }
  void send(const std::string& conn, Json message) {
    const auto answer = clients_->call({{"cmd", "send"}, {"conn", conn}, {"message", std::move(message)}});
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  }
  Json recv(const std::string& conn) {
    auto answer = clients_->call({{"cmd", "recv"}, {"conn", conn}, {"timeout_ms", 10000}});
    EXPECT_TRUE(answer.contains("message")) << conn << ": " << answer.dump();
    return answer.value("message", Json::object());
  }
  std::vector<Json> recv_n(const std::string& conn, std::size_t count) {
    auto answer = clients_->call({{"cmd", "recv_n"}, {"conn", conn}, {"count", count}, {"timeout_ms", 20000}});
    auto messages = answer.value("messages", std::vector<Json>{});
    EXPECT_EQ(messages.size(), count) << conn << ": " << answer.dump().substr(0, 2000);
    return messages;
  }
  // Proves that nothing is queued for `conn`: an entry without an operation is answered
  // by a Reject, and the connection's queue is first in, first out.
  void expect_quiet(const std::string& conn) {
    const auto probe = "probe-" + uuid();
    send(conn, push({entry(probe, nullptr)}));
    const auto next = recv(conn);
    EXPECT_EQ(next.value("message", ""), "reject") << conn << " got " << next.dump();
    EXPECT_EQ(next.value("reject", Json::object()).value("op_id", ""), probe) << next.dump();
  }

  runtime::Runtime runtime_{{.worker_threads = 2}};
  TempDir dir_;
  std::expected<SigningKey, std::string> key_ = SigningKey::load_or_create(dir_.path());
  std::unique_ptr<Server> server_;
  std::vector<std::string> opened_;
  static inline NodeClients* clients_ = nullptr;
};

// Shorthands for the fields of received messages.
inline std::string kind_of(const Json& message) { return message.value("message", ""); }
inline std::string cursor_of(const Json& message) { return message[kind_of(message)].value("cursor", "0"); }

}  // namespace devserver::testing
