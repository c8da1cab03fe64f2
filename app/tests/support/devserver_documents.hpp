// A devserver in the test's process, seeded with the devserver tests' people and workspaces (plus what a test adds
// to the seed), and a node sync client signed in as Alice that creates documents in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "sync_peer.hpp"

namespace app::testing {

class DevserverDocuments : public ::testing::Test {
 protected:
  // `extra_seed`: members merged into the seed's object.
  explicit DevserverDocuments(const nlohmann::json& extra_seed = nlohmann::json::object())
      : server(seed_with(extra_seed)) {}

  void SetUp() override {
    namespace seed = devserver::testing;
    ASSERT_TRUE(clients.call({{"cmd", "open"}, {"conn", "pusher"},
                              {"url", server.sync_url() + "?token=" + server.token_for(seed::kAlice) + "&v=0.1.0"}})
                    .value("ok", false));
    ASSERT_TRUE(clients.call({{"cmd", "send"}, {"conn", "pusher"}, {"message", seed::resume()}}).value("ok", false));
    (void)clients.call({{"cmd", "recv"}, {"conn", "pusher"}, {"timeout_ms", 20000}});  // the snapshot
  }

  // Creates a document in `org`, stamped `stamp` (a logical clock value), and waits for its acknowledgement.
  void push_document(const std::string& id, const std::string& title, const std::string& org, std::uint64_t stamp) {
    namespace seed = devserver::testing;
    nlohmann::json entry = seed::entry(seed::uuid(), seed::create_doc(id, org, title));
    entry["timestamp_hlc"] = std::to_string(stamp);
    ASSERT_TRUE(clients.call({{"cmd", "send"}, {"conn", "pusher"}, {"message", seed::push({entry})}}).value("ok", false));
    const auto ack = clients.call({{"cmd", "recv"}, {"conn", "pusher"}, {"timeout_ms", 20000}});
    ASSERT_EQ(ack.value("message", nlohmann::json::object()).value("message", ""), "ack") << ack.dump();
  }

  static std::string seed_with(const nlohmann::json& extra) {
    auto seed = nlohmann::json::parse(devserver::testing::kSeed);
    seed.update(extra);
    return seed.dump();
  }

  devserver::testing::SeededServer server;
  devserver::testing::NodeClients clients;
};

}  // namespace app::testing
