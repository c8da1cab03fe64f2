// Runs a python3 script as an independent oracle for the tests of every library: the
// script reads the file named by its first argument and prints its answers, which the
// test compares with ours. Failing to run it fails the calling test.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace test_peers {

// The interpreter: the system's own when there is one, since a version manager's shim
// in front of it can cost a second per start.
inline const char* python3() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline std::string run_python(std::string_view script, std::string_view input) {
  static int counter = 0;
  const auto base = std::filesystem::temp_directory_path() / fmt::format("oracle-{}-{}", ::getpid(), ++counter);
  const auto script_path = base.string() + ".py";
  const auto input_path = base.string() + ".txt";
  std::ofstream(script_path, std::ios::binary) << script;
  std::ofstream(input_path, std::ios::binary) << input;
  const std::string command = fmt::format("{} {} {}", python3(), script_path, input_path);
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe != nullptr) {
    char buffer[4096];
    while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
    EXPECT_EQ(::pclose(pipe), 0) << "python3 failed";
  } else {
    ADD_FAILURE() << "cannot start python3";
  }
  std::filesystem::remove(script_path);
  std::filesystem::remove(input_path);
  return output;
}

}  // namespace test_peers
