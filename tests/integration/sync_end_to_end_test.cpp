// Sync as users meet it: two devices of one user, each a sync_driver process with its own
// store file running the real SyncClient, talk to the devserver through a proxy that drops,
// repeats, holds back and cuts (tests/peers/fault_proxy.mjs); one of them is killed again
// and again while it pushes. Once the faults stop and both are quiet, their stores must
// agree and the server's log must hold every operation they made exactly once.
//
// Each scenario draws a seed (VARLO_E2E_SEED fixes it) and names it on failure; the
// proxy's decisions and each driver's log lines are kept in the scenario's folder, which
// a failure leaves in place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "sync_e2e_support.hpp"

namespace {

using namespace sync_e2e;

std::uint64_t scenario_seed() {
  if (const char* fixed = std::getenv("VARLO_E2E_SEED")) return std::stoull(fixed);
  return std::random_device{}();
}

class SyncEndToEnd : public ::testing::Test {
 protected:
  SyncEndToEnd() {
    proxy_.emplace(std::vector<std::string>{"node", varlo_test::peers_dir() + "/fault_proxy.mjs", "--upstream",
                                            "127.0.0.1:" + std::to_string(backend_.port()), "--seed",
                                            std::to_string(seed), "--log", (folder_.path() / "proxy.log").string()});
    const auto greeting = proxy_->read_line(10s);
    if (!greeting) throw std::runtime_error("the proxy did not start");
    proxy_port_ = Json::parse(*greeting)["port"].get<int>();
  }

  void TearDown() override {
    if (HasFailure()) {
      folder_.keep();
      std::cerr << "seed " << seed << " (VARLO_E2E_SEED); proxy decisions and driver logs kept in " << folder_.path()
                << ", the server's state in " << backend_.keep() << "\n";
    }
  }

  std::unique_ptr<Driver> driver(const std::string& name) {
    return std::make_unique<Driver>(folder_.path(), name, "ws://127.0.0.1:" + std::to_string(proxy_port_) + "/sync",
                                    backend_.alice_token());
  }

  Json proxy(const Json& command) {
    EXPECT_TRUE(proxy_->write_line(command.dump()));
    const auto answer = proxy_->read_line(10s);
    return answer ? Json::parse(*answer) : Json::object();
  }

  void expect_quiet(Driver& a, Driver& b) {
    ASSERT_TRUE(wait_until_quiet(backend_, {&a, &b}, 120s))
        << "not quiet: " << a.name() << " " << a.last_status.dump() << ", " << b.name() << " "
        << b.last_status.dump() << ", server head " << backend_.head();
  }

  // Both dumps equal, table by table; every op_id either device reported is in the
  // server's log exactly once and in both logs; the server holds nothing else.
  void expect_converged(Driver& a, Driver& b) {
    const Json dump_a = a.call({{"cmd", "dump"}})["dump"];
    const Json dump_b = b.call({{"cmd", "dump"}})["dump"];
    ASSERT_TRUE(dump_a.is_object());
    ASSERT_TRUE(dump_b.is_object());
    for (const auto& [table, rows] : dump_a.items()) {
      EXPECT_EQ(rows, dump_b[table]) << "table " << table << " differs:\n"
                                     << a.name() << ": " << rows.dump() << "\n"
                                     << b.name() << ": " << dump_b[table].dump();
    }
    EXPECT_TRUE(dump_a["pending"].empty());

    const auto counts = backend_.op_counts();
    std::set<std::string> recorded = a.ops;
    recorded.insert(b.ops.begin(), b.ops.end());
    for (const auto& op_id : recorded) {
      const auto found = counts.find(op_id);
      EXPECT_TRUE(found != counts.end() && found->second == 1)
          << op_id << " is in the server's log " << (found == counts.end() ? 0 : found->second) << " times";
      EXPECT_TRUE(dump_a["op_log"].contains(op_id)) << op_id << " is missing from the devices' logs";
    }
    for (const auto& [op_id, count] : counts) {
      EXPECT_TRUE(recorded.contains(op_id)) << "the server holds " << op_id << ", which neither device made";
    }
    std::cout << "[ converged ] seed " << seed << ": " << recorded.size() << " operations, "
              << dump_a["documents"].size() << " documents, " << dump_a["rows"].size() << " databases\n";
  }

  const std::uint64_t seed = scenario_seed();
  Folder folder_;
  SyncBackend backend_;

 private:
  std::optional<test_peers::LineProcess> proxy_;
  int proxy_port_ = 0;
};

// Two devices work at the same time through drops, repeats, delays and cut connections;
// then the network heals.
TEST_F(SyncEndToEnd, TwoDevicesUnderFaultsConverge) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  auto a = driver("A");
  auto b = driver("B");
  a->start(seed);
  b->start(seed + 1);
  // A new device works once the server's first answer has told it who it is.
  a->wait_connected();
  b->wait_connected();
  ASSERT_EQ(proxy({{"cmd", "faults"}, {"on", true}}).value("ok", false), true);
  for (int round = 0; round < 12; ++round) {
    a->send({{"cmd", "work"}, {"steps", 15}});
    b->send({{"cmd", "work"}, {"steps", 15}});
    a->read_until_answer(60s);
    b->read_until_answer(60s);
    if (rng() % 4 == 0) proxy({{"cmd", "cut"}});
  }
  const Json stats = proxy({{"cmd", "stats"}});
  ASSERT_EQ(proxy({{"cmd", "faults"}, {"on", false}}).value("ok", false), true);
  std::cout << "[ faults ] seed " << seed << ": " << stats.dump() << "\n";
  expect_quiet(*a, *b);
  ASSERT_FALSE(HasFatalFailure());
  expect_converged(*a, *b);
  a->quit();
  b->quit();
}

// One device is killed with SIGKILL again and again while it pushes, and restarted on the
// same store file each time; the other works on.
TEST_F(SyncEndToEnd, AKilledDeviceLosesAndRepeatsNothing) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  auto a = driver("A");
  auto b = driver("B");
  b->start(seed + 1000);
  a->start(seed);
  a->wait_connected();
  b->wait_connected();
  int appended_before_ack = 0;
  constexpr int kKills = 22;
  for (int run = 0; run < kKills; ++run) {
    const auto pending = a->start(seed + static_cast<std::uint64_t>(run));
    // Entries the server had appended when the killed run stopped short of their
    // acknowledgement.
    const auto counts = backend_.op_counts();
    for (const auto& op_id : pending) appended_before_ack += counts.contains(op_id) ? 1 : 0;
    a->send({{"cmd", "work"}, {"steps", 40}});
    b->send({{"cmd", "work"}, {"steps", 3}});
    a->kill_after(std::chrono::milliseconds(20 + rng() % 250));
    b->read_until_answer(60s);
  }
  a->start(seed + 99);
  std::cout << "[ kills ] seed " << seed << ": " << kKills << " kills; " << appended_before_ack
            << " entries were on the server but unacknowledged at a restart\n";
  expect_quiet(*a, *b);
  ASSERT_FALSE(HasFatalFailure());
  expect_converged(*a, *b);
  a->quit();
  b->quit();
}

// A thousand operations made offline reach the server once the device reconnects, and
// the other device applies them all (the benchmark measures this at 10,000 too).
TEST_F(SyncEndToEnd, AnOfflineBacklogArrivesWhole) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  auto a = driver("A");
  auto b = driver("B");
  a->start(seed);
  b->start(seed + 1);
  a->wait_connected();
  b->wait_connected();
  a->call({{"cmd", "stop"}});
  a->call({{"cmd", "backlog"}, {"ops", 1000}});
  ASSERT_EQ(a->ops.size(), 1000u);
  a->call({{"cmd", "start"}});
  expect_quiet(*a, *b);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(backend_.head(), 1000u);
  expect_converged(*a, *b);
  a->quit();
  b->quit();
}

}  // namespace
