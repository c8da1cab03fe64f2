// The devserver program of the same build tree, and the token its token command prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <varlo_test/paths.hpp>

namespace integration_testing {

// The devserver program, built in its own folder of the same build tree.
inline std::string devserver_program() { return varlo_test::executable_dir() + "/../../tools/devserver/devserver"; }

// What the token command prints for `user_id` (the token alone on one line), with the
// signing key of the devserver whose data folder is `data_dir`.
inline std::string token_from_program(const std::filesystem::path& data_dir, const std::string& user_id) {
  const std::string command = devserver_program() + " token --user " + user_id + " --ttl 600 --data " + data_dir.string();
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  char chunk[512];
  while (pipe != nullptr && std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0) << command;
  if (output.ends_with('\n')) output.pop_back();
  return output;
}

}  // namespace integration_testing
