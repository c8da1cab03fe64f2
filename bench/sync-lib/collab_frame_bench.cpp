// The collaboration frame codec: 1M sync-update frames carrying 1 KB updates, encoded
// (what every queued update costs on its way out) and decoded (the frame head and the
// sync sub-message, as views; then with the copy into the DocumentMessage a document
// receives). lib0 in node runs the same frames in the same run; the vs_lib0 counters
// are how many times faster we are.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "peer_process.hpp"
#include "sync_lib/hocuspocus.hpp"

namespace {

namespace hocuspocus = sync_lib::hocuspocus;

constexpr std::int64_t kFrames = 1'000'000;
const std::string kName = "3f0c2a8e-5b7d-4c1e-9a6f-0d2b4e8c1a7f";

const std::vector<std::uint8_t>& update() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(1024);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 31) & 0xff);
    return out;
  }();
  return bytes;
}

const nlohmann::json& lib0() {
  static const nlohmann::json figures = nlohmann::json::parse(
      test_peers::run_node(test_peers::peer_script("hocuspocus_frames_bench.mjs") + " " + std::to_string(kFrames)),
      nullptr, false);
  return figures;
}

// Times the loop itself, so that the ratio compares nanoseconds per frame on both sides.
template <class F>
void run(benchmark::State& state, const char* lib0_key, F&& one_frame) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) one_frame();
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  const double theirs = lib0().is_discarded() ? 0.0 : lib0().value(lib0_key, 0.0);
  state.counters["ns_per_frame"] = ns;
  state.counters["lib0_ns"] = theirs;
  if (theirs > 0 && ns > 0) state.counters["vs_lib0"] = theirs / ns;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(update().size()));
}

void BM_EncodeSyncUpdate(benchmark::State& state) {
  run(state, "encode_ns", [] {
    auto frame = hocuspocus::encode_sync_update(kName, update());
    benchmark::DoNotOptimize(frame.data());
  });
}
BENCHMARK(BM_EncodeSyncUpdate)->Iterations(kFrames)->Unit(benchmark::kNanosecond);

void BM_DecodeSyncUpdate(benchmark::State& state) {
  const auto frame = hocuspocus::encode_sync_update(kName, update());
  run(state, "decode_ns", [&] {
    auto header = hocuspocus::decode_header(frame);
    auto message = hocuspocus::read_sync_message(header->payload);
    benchmark::DoNotOptimize(message->content.data());
  });
}
BENCHMARK(BM_DecodeSyncUpdate)->Iterations(kFrames)->Unit(benchmark::kNanosecond);

// As the receive path goes: the head, then the payload copied into the message the
// document's handler gets, which reads the sub-message from it.
void BM_DecodeAndRouteSyncUpdate(benchmark::State& state) {
  const auto frame = hocuspocus::encode_sync_update(kName, update());
  run(state, "decode_ns", [&] {
    auto header = hocuspocus::decode_header(frame);
    auto routed = hocuspocus::sync_document_message(header->payload);
    auto message = hocuspocus::read_sync_message(std::span(routed).subspan(1));
    benchmark::DoNotOptimize(message->content.data());
  });
}
BENCHMARK(BM_DecodeAndRouteSyncUpdate)->Iterations(kFrames)->Unit(benchmark::kNanosecond);

}  // namespace
