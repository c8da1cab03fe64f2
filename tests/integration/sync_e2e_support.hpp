// What the end-to-end sync tests and the backlog benchmark share: a devserver in this
// process on a fresh folder with a token for Alice, the server's log read back with the
// sqlite3 tool, and a device (sync_driver, tests/integration/sync_driver.cpp) run as a
// child process on its own store file. Failures throw std::runtime_error with what went
// wrong, so that the tests and the benchmark report them alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <varlo_test/paths.hpp>

#include "devserver/server.hpp"
#include "devserver/token.hpp"
#include "line_process.hpp"
#include "sync_peer.hpp"

namespace sync_e2e {

using Json = nlohmann::json;
namespace fs = std::filesystem;
namespace seed_data = devserver::testing;
using namespace std::chrono_literals;

// What a command run through the shell printed; throws when it fails.
inline std::string shell_output(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return output;
}

using Folder = seed_data::TempDir;

// The devserver on a free port of 127.0.0.1, seeded with the test seed (Alice owns
// organisation A).
class SyncBackend {
 public:
  SyncBackend() : alice_token_(server_.token_for(seed_data::kAlice)) {}

  std::uint16_t port() const { return server_.port(); }
  // Leaves the server's folder in place and names it.
  const fs::path& keep() {
    server_.keep();
    return server_.folder();
  }
  const std::string& alice_token() const { return alice_token_; }

  // The server's log: how many times it holds each op_id.
  std::map<std::string, int> op_counts() const {
    std::map<std::string, int> counts;
    std::istringstream lines(query("SELECT op_id, COUNT(*) FROM op_log GROUP BY op_id"));
    for (std::string line; std::getline(lines, line);) {
      const auto bar = line.find('|');
      if (bar != std::string::npos) counts[line.substr(0, bar)] = std::stoi(line.substr(bar + 1));
    }
    return counts;
  }
  // The cursor of the last operation of organisation A; 0 for an empty log.
  std::uint64_t head() const {
    return std::stoull(
        query(std::string("SELECT COALESCE(MAX(cursor), 0) FROM op_log WHERE org_id = '") + seed_data::kOrgA + "'"));
  }

 private:
  std::string query(const std::string& sql) const {
    return shell_output("sqlite3 -readonly '" + (server_.data_dir() / "state.sqlite3").string() + "' \"" + sql + "\"");
  }

  seed_data::SeededServer server_;
  std::string alice_token_;
};

// One device: a sync_driver process on `folder`/NAME.store, restartable on the same file.
// Its log lines go to `folder`/NAME.log. The program is found beside the running one
// unless `program` names it.
class Driver {
 public:
  Driver(fs::path folder, std::string name, std::string url, std::string token, bool is_fast = true,
         std::string program = varlo_test::executable_dir() + "/sync_driver")
      : folder_(std::move(folder)), name_(std::move(name)), url_(std::move(url)), token_(std::move(token)),
        is_fast_(is_fast), program_(std::move(program)) {}

  // Starts the program. The operations of this device already in its log join `ops`;
  // returns those it still had to push when it started.
  std::vector<std::string> start(std::uint64_t seed) {
    process_.reset();
    std::vector<std::string> argv{program_, "--store",
                                  (folder_ / (name_ + ".store")).string(), "--url", url_, "--org",
                                  seed_data::kOrgA, "--name", name_, "--seed", std::to_string(seed)};
    if (is_fast_) argv.push_back("--fast");
    process_.emplace(std::move(argv), std::vector<std::string>{"SYNC_DRIVER_TOKEN=" + token_, "VARLO_LOG=warn"},
                     (folder_ / (name_ + ".log")).string());
    return read_until_answer(30s, "ready").value("pending", std::vector<std::string>{});
  }

  void send(const Json& command) {
    if (!process_ || !process_->write_line(command.dump())) throw std::runtime_error(name_ + " is not running");
  }

  // Reads lines until one carrying `key`, keeping every reported op_id.
  Json read_until_answer(std::chrono::milliseconds limit, const std::string& key = "ok") {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto line = process_->read_line(std::max(left, std::chrono::milliseconds(1)));
      if (!line) break;
      Json value = Json::parse(*line);
      if (value.contains("op")) {
        ops.insert(value["op"].get<std::string>());
        continue;
      }
      if (value.contains(key)) return value;
      throw std::runtime_error(name_ + " answered " + *line);
    }
    throw std::runtime_error(name_ + " gave no answer with \"" + key + "\" (its log: " +
                             (folder_ / (name_ + ".log")).string() + ")");
  }

  Json call(const Json& command, std::chrono::milliseconds limit = 120s) {
    send(command);
    return read_until_answer(limit);
  }

  // Reads op lines for `limit`, then kills the program with SIGKILL.
  void kill_after(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto take = [&](const std::string& line) {
      const Json value = Json::parse(line, nullptr, false);
      if (value.is_object() && value.contains("op")) ops.insert(value["op"].get<std::string>());
    };
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto line = process_->read_line(std::max(left, std::chrono::milliseconds(1)));
      if (!line) break;
      take(*line);
    }
    process_->kill_now();
    // Lines printed just before the kill may still wait in the pipe.
    while (const auto line = process_->read_line(std::chrono::milliseconds(0))) take(*line);
    process_.reset();
  }

  void quit() {
    if (!process_) return;
    send({{"cmd", "quit"}});
    process_.reset();
  }

  // Nothing to push, connected, and the cursor at `head`.
  bool is_quiet_at(std::uint64_t head) {
    last_status = call({{"cmd", "status"}});
    return last_status.value("pending", -1) == 0 && last_status.value("status", "") == "Connected" &&
           last_status["cursors"].value(seed_data::kOrgA, std::uint64_t{0}) == head;
  }

  // Waits until the engine reports Connected: the server's first answer (for a new
  // device its snapshot, with the signed-in user and the organisations) is installed.
  void wait_connected(std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      last_status = call({{"cmd", "status"}});
      if (last_status.value("status", "") == "Connected") return;
      std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error(name_ + " did not connect: " + last_status.dump());
  }

  const std::string& name() const { return name_; }
  fs::path store_path() const { return folder_ / (name_ + ".store"); }

  // Every op_id this device reported as logged, across its restarts.
  std::set<std::string> ops;
  Json last_status;

 private:
  fs::path folder_;
  std::string name_;
  std::string url_;
  std::string token_;
  bool is_fast_;
  std::string program_;
  std::optional<test_peers::LineProcess> process_;
};

// Waits (at most `limit`) until every device is quiet at the server's head; false when
// the time runs out.
inline bool wait_until_quiet(const SyncBackend& backend, const std::vector<Driver*>& drivers,
                             std::chrono::milliseconds limit, std::chrono::milliseconds poll = 20ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto head = backend.head();
    bool is_quiet = head > 0;
    for (Driver* driver : drivers) is_quiet = driver->is_quiet_at(head) && is_quiet;
    if (is_quiet && backend.head() == head) return true;
    std::this_thread::sleep_for(poll);
  }
  return false;
}

}  // namespace sync_e2e
