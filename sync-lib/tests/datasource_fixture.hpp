// A test with a datasource file of its own: opened in a fresh folder before the test,
// closed and removed with the folder after it. Shared by the datasource store's tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sync_lib/datasource_store.hpp"

namespace sync_lib::testing {

// Runs a shell command (the sqlite3 tool, as a peer that reads and writes the files) and
// returns what it printed; the command must succeed.
inline std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start";
  char buffer[4096];
  while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

class DatasourceFileTestBase : public ::testing::Test {
 public:
  // The folder is "<name>-test-<process>-<count>"; the file in it is
  // "<datasource_id>.sqlite", opened for that datasource.
  DatasourceFileTestBase(std::string_view name, std::string datasource_id)
      : folder(std::filesystem::temp_directory_path() / fmt::format("{}-test-{}-{}", name, ::getpid(), counter()++)),
        path(folder / (datasource_id + ".sqlite")) {
    std::filesystem::create_directories(folder);
    store = datasource_store::open(path.string(), std::move(datasource_id)).value();
  }
  ~DatasourceFileTestBase() override {
    store.connection.reset();
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path folder;
  std::filesystem::path path;
  DatasourceStore store;

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }
};

}  // namespace sync_lib::testing
