// The chat proxy's scripted stream: 10,000 delta frames read by the shared HTTP client,
// as the script serves them by default and cut into one chunk per frame. Baseline in the
// same run: the same bytes served by the devserver as one prepared body. Counters: frames
// per second and the delay to the first chunk.
#include "scripted_chat_server.hpp"

#include <http/client.hpp>
#include <runtime/runtime.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using nlohmann::json;

constexpr int kFrames = 10'000;

// The script: one streamed answer of kFrames delta frames, served whole or in one chunk
// per frame, and the same bytes as one prepared body.
std::string script() {
  json frames = json::array();
  std::string bytes;
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back({{"delta", "token "}});
    bytes += "data: {\"content\":\"token \",\"type\":\"delta\"}\n\n";
  }
  const std::size_t frame_size = bytes.size() / kFrames;
  return json{{"responses",
               {{{"when", {{"user_text", "frames"}}}, {"frames", frames}},
                {{"when", {{"user_text", "chunked"}}}, {"frames", frames}, {"chunk_sizes", {frame_size}}},
                {{"when", {{"user_text", "prepared"}}}, {"status", 200}, {"body", bytes}}}}}
      .dump();
}

devserver::testing::ScriptedChatServer& chat_server() {
  static devserver::testing::ScriptedChatServer server(script());
  return server;
}

void run(benchmark::State& state, const std::string& trigger) {
  auto& server = chat_server();
  const std::string url = server.base_url() + "/api/ai/chat/completions";
  runtime::Runtime client_runtime({.worker_threads = 0});
  const http::Client client;
  const std::string body = json{{"org_id", ""}, {"model", "m"}, {"messages", {{{"role", "user"}, {"content", trigger}}}}}.dump();
  double first_chunk_seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    client_runtime.block_on([&]() -> runtime::Task<void> {
      const auto started = std::chrono::steady_clock::now();
      http::Request request{.method = "POST", .url = url, .headers = {}, .body = body};
      request.headers.push_back({"authorization", "Bearer " + server.token()});
      auto response = co_await client.send_streamed(std::move(request));
      if (!response || response->status != 200) std::abort();
      bool first = true;
      while (auto chunk = co_await response->body.next()) {
        if (!*chunk) std::abort();
        if (first) {
          first_chunk_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
          first = false;
        }
        bytes += (*chunk)->size();
      }
    }());
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  state.counters["first_chunk_ms"] = first_chunk_seconds * 1000 / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ScriptedFrames(benchmark::State& state) { run(state, "frames"); }
BENCHMARK(BM_ScriptedFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScriptedFrameChunks(benchmark::State& state) { run(state, "chunked"); }
BENCHMARK(BM_ScriptedFrameChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreparedBody(benchmark::State& state) { run(state, "prepared"); }
BENCHMARK(BM_PreparedBody)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
