// The devserver answering chat requests from a script (its FORMAT.md, "Chat script"),
// with Alice's token and the log of every request body; and the chat events of one turn
// as short texts, for the tests that drive the engine against it.
#pragma once

#include <llm_chat/chat_event.hpp>

#include "sync_peer.hpp"

#include <runtime/mpsc.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace integration_testing {

using devserver::testing::Json;

class ScriptedProxy {
 public:
  explicit ScriptedProxy(const Json& script) : server_runtime_({.worker_threads = 2}) {
    std::ofstream(dir_.path() / "script.json") << script.dump();
    auto server = devserver::Server::start(server_runtime_.handle(), {.port = 0,
                                                                      .data_dir = dir_.path(),
                                                                      .seed_file = devserver::testing::write_seed(dir_.path()),
                                                                      .chat_script = dir_.path() / "script.json",
                                                                      .chat_log = dir_.path() / "chat.jsonl"});
    EXPECT_TRUE(server.has_value()) << server.error();
    if (!server) return;
    server_ = std::move(*server);
    const auto key = devserver::SigningKey::load_or_create(dir_.path());
    token_ = devserver::issue_token(*key, devserver::testing::kAlice, 4'000'000'000);
  }

  bool is_running() const { return server_ != nullptr; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  // A bearer token of Alice, a member of organisation A.
  const std::string& token() const { return token_; }
  // A folder that lives as long as the proxy.
  const std::filesystem::path& dir() const { return dir_.path(); }

  // The bodies the proxy was sent, in order.
  std::vector<Json> request_log() const {
    std::vector<Json> log;
    std::ifstream in(dir_.path() / "chat.jsonl");
    for (std::string line; std::getline(in, line);) log.push_back(Json::parse(line));
    return log;
  }

 private:
  devserver::testing::TempDir dir_;
  runtime::Runtime server_runtime_;
  std::unique_ptr<devserver::Server> server_;
  std::string token_;
};

// The events of `events` up to the one that closes a turn: deltas as
// "{conversation}:{text}", tool events as "started:{tool}" and "completed:{tool}",
// "limit", "stopped", "error:{message}"; "no event" when none comes within 10 s.
inline std::vector<std::string> turn_events(runtime::Runtime& runtime, runtime::mpsc::Receiver<llm_chat::ChatEvent>& events) {
  using llm_chat::ChatEvent;
  std::vector<std::string> seen;
  for (;;) {
    auto event = runtime.block_on(runtime::timeout(std::chrono::seconds(10), events.recv()));
    if (!event || !*event) {
      seen.push_back("no event");
      return seen;
    }
    const auto& value = (*event)->value;
    if (auto* delta = std::get_if<ChatEvent::TextDelta>(&value)) seen.push_back(delta->conversation_id + ":" + delta->text);
    if (auto* started = std::get_if<ChatEvent::ToolCallStarted>(&value)) seen.push_back("started:" + started->tool_name);
    if (auto* completed = std::get_if<ChatEvent::ToolCallCompleted>(&value)) seen.push_back("completed:" + completed->tool_name);
    if (std::holds_alternative<ChatEvent::ToolCallLimitReached>(value)) seen.push_back("limit");
    if (auto* error = std::get_if<ChatEvent::Error>(&value)) {
      seen.push_back("error:" + error->message);
      return seen;
    }
    if (std::holds_alternative<ChatEvent::TurnStopped>(value)) {
      seen.push_back("stopped");
      return seen;
    }
    if (std::holds_alternative<ChatEvent::TurnComplete>(value)) return seen;
  }
}

}  // namespace integration_testing
