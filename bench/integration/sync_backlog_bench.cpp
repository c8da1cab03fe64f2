// A backlog made offline, then a reconnect: the time until the server has acknowledged
// every operation of the device that made them and the other device has applied them
// all. Both devices are sync_driver processes (the real SyncClient on store files) at the
// product's engine timings, against the devserver in this process. Baseline in the same
// run: the node protocol client (tests/peers/sync_client_peer.mjs: `ws` and protobufjs)
// pushing the same log entries, as one PushOps, to a fresh devserver, until it has every
// acknowledgement and a second node connection every broadcast.
//
// The engine re-sends every pending entry after each server message it handles, so the
// cost of a backlog may grow with its square: the figures at 1,000 and 10,000 show it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <op_schema/codec.hpp>
#include <op_schema/local_log_entry.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_lib/op_log.hpp>
#include <sync_stack_local/file_kv_store.hpp>

#include "peer_process.hpp"
#include "sync_e2e_support.hpp"

namespace {

using namespace sync_e2e;
using Clock = std::chrono::steady_clock;

std::string driver_program() { return varlo_test::executable_dir() + "/../../tests/integration/sync_driver"; }

// The entries of the device's own backlog, read from its store file once it has quit.
std::vector<op_schema::LogEntry> logged_entries(const fs::path& store_path) {
  auto kv = sync_stack_local::FileKvStore::open(store_path);
  if (!kv) throw std::runtime_error("cannot open " + store_path.string());
  auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::FileKvStore>(std::move(*kv)));
  if (!store) throw std::runtime_error("cannot open the local store");
  std::vector<op_schema::LogEntry> entries;
  auto all = sync_lib::local_store::load_op_log(**store);
  if (!all) throw std::runtime_error("cannot read the log");
  for (auto& logged : *all) {
    if (logged.entry.client_id == (*store)->client_id()) entries.push_back(std::move(logged.entry));
  }
  return entries;
}

// The driver's reconnect: seconds from its engine's start until quiet.
double driver_backlog(int operations, std::vector<op_schema::LogEntry>& entries) {
  Folder folder;
  SyncBackend backend;
  const std::string url = "ws://127.0.0.1:" + std::to_string(backend.port()) + "/sync";
  Driver a(folder.path(), "A", url, backend.alice_token(), false, driver_program());
  Driver b(folder.path(), "B", url, backend.alice_token(), false, driver_program());
  a.start(1);
  a.wait_connected();
  a.call({{"cmd", "stop"}});
  a.call({{"cmd", "backlog"}, {"ops", operations}}, 600s);
  b.start(2);
  b.wait_connected();
  const auto started = Clock::now();
  a.call({{"cmd", "start"}});
  if (!wait_until_quiet(backend, {&a, &b}, 900s, 2ms)) throw std::runtime_error("the backlog did not settle");
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (backend.head() != static_cast<std::uint64_t>(operations)) throw std::runtime_error("wrong head");
  a.quit();
  b.quit();
  entries = logged_entries(a.store_path());
  return seconds;
}

// The node client's push of the same entries: seconds until every acknowledgement and
// every broadcast arrived.
double node_backlog(const std::vector<op_schema::LogEntry>& entries) {
  Folder folder;
  SyncBackend backend;
  test_peers::NodePeer peer("sync_client_peer.mjs", {varlo_test::source_dir() + "/op-schema/tests/sync_schema.proto"});
  const std::string url = "ws://127.0.0.1:" + std::to_string(backend.port()) + "/sync?token=" + backend.alice_token() +
                          "&v=0.1.0";
  const Json resume = {{"resume_from", {{"org_cursors", Json::object()}}}};
  for (const char* conn : {"pusher", "receiver"}) {
    peer.request({{"id", 1}, {"cmd", "open"}, {"conn", conn}, {"url", url}});
    peer.request({{"id", 2}, {"cmd", "send"}, {"conn", conn}, {"message", resume}});
    peer.request({{"id", 3}, {"cmd", "recv"}, {"conn", conn}, {"timeout_ms", 10000}});
  }
  op_schema::ClientMessage push;
  push.message = op_schema::PushOps{entries};
  const std::string hex = test_peers::hex(push.encode());
  const int count = static_cast<int>(entries.size());
  const auto started = Clock::now();
  peer.request({{"id", 4}, {"cmd", "send_raw"}, {"conn", "pusher"}, {"hex", hex}});
  const auto acks = peer.request({{"id", 5}, {"cmd", "drain"}, {"conn", "pusher"}, {"count", count}, {"timeout_ms", 600000}});
  const auto broadcasts =
      peer.request({{"id", 6}, {"cmd", "drain"}, {"conn", "receiver"}, {"count", count}, {"timeout_ms", 600000}});
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (acks.value("received", 0) != count || broadcasts.value("received", 0) != count) {
    throw std::runtime_error("the node client missed answers: " + acks.dump() + " " + broadcasts.dump());
  }
  return seconds;
}

void BM_BacklogAfterReconnect(benchmark::State& state) {
  const int operations = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<op_schema::LogEntry> entries;
    const double driver = driver_backlog(operations, entries);
    const double node = node_backlog(entries);
    state.SetIterationTime(driver);
    state.counters["driver_s"] = driver;
    state.counters["node_s"] = node;
    state.counters["ratio"] = driver / node;
  }
}
BENCHMARK(BM_BacklogAfterReconnect)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
