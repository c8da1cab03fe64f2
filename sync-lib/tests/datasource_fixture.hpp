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

#include <shell_command.hpp>

#include "sync_lib/datasource_store.hpp"

namespace sync_lib::testing {

// The sqlite3 tool is the peer that reads and writes the files.
using test_peers::run_command;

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
