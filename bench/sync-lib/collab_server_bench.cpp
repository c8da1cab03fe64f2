// The collaboration pool against the collaboration server, side by side with node
// clients (tests/peers/collab_js_client.mjs: yjs and y-protocols over ws) in the same run.
//
// Keystroke: one typed character's update, from the C++ client (a crdt document bound to
// the pool's handle) through the server to a JavaScript client, against the same from a
// second JavaScript client; the two alternate, and the times are read from the system's
// monotonic clock in both processes. Counters: median and p99 of each path in
// microseconds, and their ratios (C++ / JavaScript).
//
// Prefetch: 20 documents of 100 KB each fetched into a fresh local store by
// request_document_prefetch (a new pool and connection each time), against a node client
// on a new socket fetching the same documents the same way, five at a time. Counters:
// the median of each in milliseconds and their ratio.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <base/log.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "collab_backend.hpp"

namespace {

using namespace std::chrono_literals;
using collab_testing::CollabBackend;
using collab_testing::DocBinding;
using Json = nlohmann::json;

double monotonic_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void BM_KeystrokeThroughServer(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  CollabBackend backend;
  runtime::Runtime rt{{.worker_threads = 1}};
  test_peers::NodePeer receiver{"collab_js_client.mjs"};
  test_peers::NodePeer js_sender{"collab_js_client.mjs"};
  const Json open = {{"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", {"k"}}};
  receiver.request(open);
  js_sender.request(open);
  sync_lib::CollaborationPool pool(backend.url(), backend.token(), nullptr);
  auto handle = rt.block_on(pool.subscribe("k"));
  if (!handle) {
    state.SkipWithError(handle.error().to_string().c_str());
    return;
  }
  DocBinding cpp_sender(*handle, 7);
  rt.block_on(pool.send_sync_step1("k"));
  while (!cpp_sender.has_synced()) std::this_thread::sleep_for(1ms);

  constexpr int kSamples = 500;
  std::vector<double> cpp_us;
  std::vector<double> js_us;
  int keystroke = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      for (const bool is_cpp : {true, false}) {
        // A unique piece, so that the arrival is this keystroke's.
        const std::string typed = "<" + std::to_string(keystroke++) + ">";
        receiver.request({{"cmd", "expect"}, {"document", "k"}, {"piece", typed}});
        double sent_at = 0;
        if (is_cpp) {
          cpp_sender.with_doc([&](crdt::Doc& doc) {
            auto text = doc.get_text("t");
            sent_at = monotonic_ms();
            text.insert(text.length(), typed);
          });
        } else {
          sent_at = js_sender.request({{"cmd", "type"}, {"document", "k"}, {"text", typed}})["at"];
        }
        const double arrived_at = receiver.request({{"cmd", "arrival"}, {"document", "k"}})["at"];
        (is_cpp ? cpp_us : js_us).push_back((arrived_at - sent_at) * 1000);
      }
    }
  }
  state.counters["cpp_median_us"] = percentile(cpp_us, 0.5);
  state.counters["cpp_p99_us"] = percentile(cpp_us, 0.99);
  state.counters["js_median_us"] = percentile(js_us, 0.5);
  state.counters["js_p99_us"] = percentile(js_us, 0.99);
  state.counters["median_ratio"] = percentile(cpp_us, 0.5) / percentile(js_us, 0.5);
  state.counters["p99_ratio"] = percentile(cpp_us, 0.99) / percentile(js_us, 0.99);
  rt.block_on(pool.disconnect(false));
}
BENCHMARK(BM_KeystrokeThroughServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrefetchTwentyDocuments(benchmark::State& state) {
  base::LogCapture log{"sync_lib::collab_pool=info"};
  CollabBackend backend;
  runtime::Runtime rt{{.worker_threads = 2}};
  std::vector<std::string> ids;
  // About 100 KB of text each, typed in 100 pieces. The writer stays connected, so that
  // the server keeps the documents loaded and both clients are timed against the same.
  test_peers::NodePeer writer{"collab_js_client.mjs"};
  for (int i = 0; i < 20; ++i) ids.push_back("p" + std::to_string(i));
  writer.request({{"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", ids}});
  std::string piece(1000, 'x');
  for (std::size_t at = 0; at < piece.size(); at += 80) piece[at] = '\n';
  for (const auto& id : ids) {
    for (int block = 0; block < 100; ++block) writer.request({{"cmd", "type"}, {"document", id}, {"text", piece}});
  }
  test_peers::NodePeer fetcher{"collab_js_client.mjs"};
  const Json fetch = {{"cmd", "fetch"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", ids}, {"batch", 5}};
  // Until the server has every byte written.
  while (fetcher.request(fetch)["bytes"].get<std::size_t>() < 20 * 100'000) std::this_thread::sleep_for(10ms);

  constexpr int kRounds = 25;
  std::vector<double> cpp_ms;
  std::vector<double> cpp_without_pause_ms;
  std::vector<double> node_ms;
  std::size_t stored_bytes = 0;
  const auto prefetch = [&](sync_lib::CollaborationPoolOptions options) {
    log.clear();
    auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    const double started = monotonic_ms();
    sync_lib::CollaborationPool pool(backend.url(), backend.token(), store, options);
    rt.block_on(sync_lib::request_document_prefetch(pool, store, ids));
    while (!log.contains("INFO sync_lib::collab_pool: Prefetch completed for all documents")) std::this_thread::sleep_for(200us);
    const double elapsed = monotonic_ms() - started;
    stored_bytes = 0;
    for (const auto& id : ids) stored_bytes += sync_lib::local_store::get_document_content(*store, id).value()->size();
    rt.block_on(pool.disconnect(false));
    return elapsed;
  };
  // The pool pauses after each document's Auth frame (10 ms by default), which the node
  // client does not: the run without it shows what the rest costs.
  sync_lib::CollaborationPoolOptions without_pause;
  without_pause.auth_pause = std::chrono::nanoseconds(0);
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      cpp_ms.push_back(prefetch({}));
      cpp_without_pause_ms.push_back(prefetch(without_pause));
      node_ms.push_back(fetcher.request(fetch)["ms"]);
    }
  }
  state.counters["stored_kb"] = static_cast<double>(stored_bytes) / 1024;
  state.counters["cpp_median_ms"] = percentile(cpp_ms, 0.5);
  state.counters["cpp_no_pause_median_ms"] = percentile(cpp_without_pause_ms, 0.5);
  state.counters["node_median_ms"] = percentile(node_ms, 0.5);
  state.counters["median_ratio"] = percentile(cpp_ms, 0.5) / percentile(node_ms, 0.5);
  state.counters["no_pause_median_ratio"] = percentile(cpp_without_pause_ms, 0.5) / percentile(node_ms, 0.5);
}
BENCHMARK(BM_PrefetchTwentyDocuments)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
