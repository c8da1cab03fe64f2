// Runs a shell command for the tests of every library (the sqlite3 tool as a peer that
// reads and writes files, say) and returns what it printed; the command must succeed.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace test_peers {

inline std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start";
  char buffer[4096];
  while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

}  // namespace test_peers
