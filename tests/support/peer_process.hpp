// Runs the peer scripts of tests/peers for the tests of every library: one-shot
// scripts through `run_node`, interactive ones (a document peer, a server that prints
// its port first) through `NodePeer`. Needs the varlo_test_paths library, which
// varlo_add_tests and varlo_add_benchmark link.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <varlo_test/paths.hpp>

extern char** environ;

namespace test_peers {

inline std::string peer_script(const std::string& name) { return varlo_test::peers_dir() + "/" + name; }

inline std::string run_node(const std::string& arguments) {
  const std::string command = "node " + arguments;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

inline std::vector<std::uint8_t> unhex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// An interactive peer script of tests/peers, one JSON request and answer per line; by
// default the yjs document peer. `program` runs the script (node, or python3 for the
// python peers). The script ends when its standard input closes.
class NodePeer {
 public:
  explicit NodePeer(const std::string& script_name = "yjs_peer.mjs", const std::vector<std::string>& arguments = {},
                    const std::string& program = "node") {
    int to_child[2];
    int from_child[2];
    // Close-on-exec, so that a peer started later does not inherit this one's ends and
    // keep its standard input open after the destructor closes it.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string script = peer_script(script_name);
    std::vector<std::string> words{program, script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("spawn " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    input_ = fdopen(to_child[1], "w");
    output_ = fdopen(from_child[0], "r");
  }
  // Closing standard input asks the peer to stop; one still running ten seconds later is
  // killed, so a peer stuck in its own shutdown fails its test instead of hanging the run.
  ~NodePeer() {
    fclose(input_);
    fclose(output_);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;

  nlohmann::json request(const nlohmann::json& message) { return request_line(message.dump()); }
  // The next line the peer writes on its own (a server peer's greeting with its port).
  nlohmann::json read_json_line() { return nlohmann::json::parse(next_line()); }
  // Keeps the message's key order (formatting attributes are applied in it).
  nlohmann::json request_ordered(const nlohmann::ordered_json& message) { return request_line(message.dump()); }

 private:
  nlohmann::json request_line(const std::string& text) {
    const std::string line = text + "\n";
    fwrite(line.data(), 1, line.size(), input_);
    fflush(input_);
    auto result = nlohmann::json::parse(next_line());
    if (result.contains("error")) throw std::runtime_error(result["error"].get<std::string>());
    return result;
  }

  std::string next_line() {
    char* line_buffer = nullptr;
    std::size_t capacity = 0;
    const ssize_t read = getline(&line_buffer, &capacity, output_);
    std::string line(line_buffer != nullptr && read > 0 ? line_buffer : "");
    free(line_buffer);
    return line;
  }

  pid_t pid_ = 0;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

}  // namespace test_peers
