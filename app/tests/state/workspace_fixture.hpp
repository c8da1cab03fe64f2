// A sync manager whose REST calls go to a scripted HTTP server, an application runtime entered on the test thread
// so that the screens can build their tasks, and a runner that starts a task and collects the StateMessages it
// yields.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <scripted_http.hpp>

#include "support/task_runner.hpp"

#include "runtime/runtime.hpp"
#include "state/state_message.hpp"
#include "state/sync_manager_fixture.hpp"
#include "toolkit/task.hpp"

namespace app::state::testing {

// Starts every action of `task` and waits (10 s at most) for one message per action, in arrival order.
inline std::vector<StateMessage> run_task(toolkit::Task task) {
  auto run = app_test::run_task_actions(std::move(task), std::chrono::seconds(10));
  if (run.operations + run.others > 0) ADD_FAILURE() << "a screen's task only runs work";
  if (!run.complete) {
    ADD_FAILURE() << "the task yielded " << run.messages.size() << " of " << run.expected << " messages";
  }
  std::vector<StateMessage> messages;
  for (auto& message : run.messages) messages.push_back(std::any_cast<StateMessage>(std::move(message)));
  return messages;
}

// A sync manager over a store in memory, signed in with `token` to the server at `sync_url`; its engine runs when
// `start_engine` says so.
inline SharedSyncManager signed_in_manager(runtime::Runtime& rt, std::string token, std::string sync_url,
                                           bool start_engine) {
  auto manager = std::make_shared<SyncManager>(
      sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value());
  rt.block_on([](sync_lib::SyncClient& client, std::string token, std::string url, bool start) -> runtime::Task<void> {
    co_await client.set_auth_token(std::move(token));
    co_await client.set_server_url(std::move(url));
    if (start) client.start_engine();
  }(*manager->client(), std::move(token), std::move(sync_url), start_engine));
  return manager;
}

class WorkspaceFixture : public SyncManagerFixture {
 protected:
  WorkspaceFixture() {
    rt.block_on([](sync_lib::SyncClient& client, std::string url) -> runtime::Task<void> {
      co_await client.set_auth_token("tok");
      co_await client.set_server_url(std::move(url));
    }(*sync_manager->client(), "ws://" + server.base_url().substr(7) + "/sync"));
  }

  std::optional<SharedSyncManager> manager() const { return sync_manager; }

  // Serves `answers` to the task's requests, runs it and returns its one message.
  StateMessage answer(toolkit::Task task, nlohmann::json answers = nlohmann::json::array({{{"status", 204}}})) {
    server.script(std::move(answers));
    auto messages = run_task(std::move(task));
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? StateMessage{state_message::NoOp{}} : std::move(messages.front());
  }

  // "METHOD path body" of each request the server received since the last call (the server forgets them).
  std::vector<std::string> sent() {
    std::vector<std::string> lines;
    for (const auto& request : server.requests()) {
      std::string line = request["method"].get<std::string>() + " " + request["path"].get<std::string>();
      if (const auto body = request["body"].get<std::string>(); !body.empty()) line += " " + body;
      lines.push_back(std::move(line));
    }
    return lines;
  }

  test_peers::ScriptedHttp server;
  runtime::Runtime rt{{.worker_threads = 1}};
  runtime::EnterGuard entered = rt.handle().enter();
};

}  // namespace app::state::testing
