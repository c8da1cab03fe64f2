// The collaboration pool's receive path: 100k sync frames (100-byte updates) spread over
// 100 subscribed documents, read from the transport by the receive loop, routed by name
// to each document's channel and delivered to its handler. Baseline in the same run:
// decode_header alone over the same frames, the least any routing must do. The frames
// go in batches that fit the documents' channels, so none is dropped.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <base/log.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include "fake_transport.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/hocuspocus.hpp"

namespace {

namespace hocuspocus = sync_lib::hocuspocus;
using sync_stack_local::TransportMessage;

constexpr int kDocuments = 100;
constexpr int kFrames = 100'000;
constexpr int kPerDocumentBatch = 200;  // below the incoming channel's 256

std::string document_id(int n) { return "3f0c2a8e-5b7d-4c1e-9a6f-" + std::to_string(100000000000 + n); }

const std::vector<std::vector<std::uint8_t>>& frames() {
  static const auto all = [] {
    std::vector<std::vector<std::uint8_t>> out;
    const std::vector<std::uint8_t> update(100, 0x5a);
    for (int i = 0; i < kFrames; ++i) out.push_back(hocuspocus::encode_sync_update(document_id(i % kDocuments), update));
    return out;
  }();
  return all;
}

void BM_DecodeHeaderOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& frame : frames()) {
      auto header = hocuspocus::decode_header(frame);
      benchmark::DoNotOptimize(header->payload.data());
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeHeaderOnly)->Unit(benchmark::kMillisecond);

void BM_ReceiveLoopRouting(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Warn));
  runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
  auto transport = std::make_shared<sync_lib::testing::FakeTransport>();
  sync_lib::CollaborationPool pool("ws://127.0.0.1:1/collab", "token", nullptr, transport);
  std::atomic<std::int64_t> delivered = 0;
  std::vector<std::shared_ptr<sync_lib::ConnectionHandle>> handles;
  for (int n = 0; n < kDocuments; ++n) {
    auto handle = rt.block_on(pool.subscribe(document_id(n))).value();
    handle->set_message_handler([&delivered](hocuspocus::DocumentMessage message) {
      benchmark::DoNotOptimize(message.data());
      delivered.fetch_add(1, std::memory_order_relaxed);
    });
    handles.push_back(std::move(handle));
  }
  // The messages are built before the clock starts; only the routing is timed.
  std::vector<TransportMessage> messages;
  for (const auto& frame : frames()) messages.push_back(TransportMessage::binary(frame));

  std::int64_t target = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto batch = messages;
    state.ResumeTiming();
    for (std::size_t start = 0; start < batch.size(); start += kDocuments * kPerDocumentBatch) {
      const auto end = std::min(batch.size(), start + kDocuments * kPerDocumentBatch);
      for (auto i = start; i < end; ++i) transport->push_incoming(std::move(batch[i]));
      target += static_cast<std::int64_t>(end - start);
      while (delivered.load() < target) rt.block_on(runtime::sleep(std::chrono::microseconds(1)));
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
  for (auto& handle : handles) handle->set_message_handler(nullptr);
  rt.block_on(pool.disconnect(false));
}
BENCHMARK(BM_ReceiveLoopRouting)->Unit(benchmark::kMillisecond);

}  // namespace
