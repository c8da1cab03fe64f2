// A devserver in this process on a fresh folder, its chat proxy answering from the given
// script, and a long-lived token for the demo user: the fixture of the benchmarks that
// time requests through the proxy. Aborts when the server cannot start.
#pragma once

#include "devserver/server.hpp"
#include "devserver/token.hpp"

#include <runtime/runtime.hpp>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace devserver::testing {

class ScriptedChatServer {
 public:
  explicit ScriptedChatServer(std::string_view script) {
    std::string pattern = (std::filesystem::temp_directory_path() / "chat-server-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    std::ofstream(dir_ / "script.json") << script;
    auto started = Server::start(runtime_.handle(), {.port = 0, .data_dir = dir_, .chat_script = dir_ / "script.json"});
    if (!started) std::abort();
    server_ = std::move(*started);
    const auto key = SigningKey::load_or_create(dir_);
    if (!key) std::abort();
    token_ = issue_token(*key, kDemoUserId, 4'000'000'000);
    base_url_ = "http://127.0.0.1:" + std::to_string(server_->port());
  }
  ~ScriptedChatServer() {
    server_->stop();
    runtime_.shutdown();
    std::filesystem::remove_all(dir_);
  }
  ScriptedChatServer(const ScriptedChatServer&) = delete;
  ScriptedChatServer& operator=(const ScriptedChatServer&) = delete;

  const std::string& token() const { return token_; }
  // "http://127.0.0.1:{port}", without a trailing slash.
  const std::string& base_url() const { return base_url_; }

 private:
  std::filesystem::path dir_;
  runtime::Runtime runtime_{{.worker_threads = 2}};
  std::unique_ptr<Server> server_;
  std::string token_;
  std::string base_url_;
};

}  // namespace devserver::testing
