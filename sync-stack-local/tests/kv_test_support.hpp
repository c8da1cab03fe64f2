// Small helpers shared by the key-value store tests: byte literals, a temporary folder and
// a runner for the sqlite3 command-line shell, the independent reader of our files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sync_stack_local/kv_store.hpp"

namespace sync_stack_local::testing {

// "a\0"_b is two bytes: the literal keeps embedded zero bytes.
inline Bytes operator""_b(const char* text, std::size_t size) { return Bytes(text, text + size); }

inline std::string hex(const Bytes& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += fmt::format("{:02X}", byte);
  }
  return text;
}

// Renders entries as key=value with non-printable bytes escaped, for readable failures.
inline std::string show(const Bytes& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (byte >= 0x20 && byte < 0x7f) {
      text += static_cast<char>(byte);
    } else {
      text += fmt::format("\\x{:02x}", byte);
    }
  }
  return text;
}

inline std::vector<std::string> show(const std::vector<KvPair>& entries) {
  std::vector<std::string> lines;
  for (const auto& [key, value] : entries) {
    lines.push_back(show(key) + "=" + show(value));
  }
  return lines;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varlo-kv-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Runs a program without a shell and collects what it prints.
inline CommandResult run_command(const std::vector<std::string>& arguments) {
  std::array<int, 2> pipe_ends{};
  if (::pipe(pipe_ends.data()) != 0) {
    std::abort();
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::dup2(pipe_ends[1], STDERR_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  CommandResult result;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = ::read(pipe_ends[0], buffer.data(), buffer.size());
    if (count <= 0) {
      break;
    }
    result.output.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The sqlite3 shell on our file; fails the test when the shell reports an error.
inline std::string sqlite3_shell(const std::filesystem::path& database, const std::string& sql) {
  const CommandResult result =
      run_command({"sqlite3", "-batch", "-bail", database.string(), sql});
  EXPECT_EQ(result.exit_code, 0) << "sqlite3 said: " << result.output;
  return result.output;
}

}  // namespace sync_stack_local::testing
