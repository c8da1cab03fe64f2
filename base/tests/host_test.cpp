/*
 * Checks base::is_loopback_host against a table that pairs each host text with the answer wanted,
 * covering bare and bracketed IPv6, the spelled-out form of ::1, the 127.x.x.x range and names
 * that merely begin like a loopback address.
 */
#include <base/host.hpp>

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

TEST(LoopbackHostTest, OnlyHostsThatStayOnTheMachine) {
  const std::pair<std::string_view, bool> cases[] = {
      {"localhost", true},       {"127.0.0.1", true},   {"127.255.0.9", true}, {"::1", true},
      {"[::1]", true},           {"0:0:0:0:0:0:0:1", true},
      {"LOCALHOST.example", false}, {"localhost.", false}, {"128.0.0.1", false}, {"10.0.0.1", false},
      {"::2", false},            {"[::ffff:8.8.8.8]", false}, {"example.com", false}, {"", false},
      {"127.0.0.1.evil.com", false}, {"[::1", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(base::is_loopback_host(host), loopback) << host;
}

}  // namespace
