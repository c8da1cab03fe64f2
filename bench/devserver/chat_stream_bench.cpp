// The chat proxy's scripted stream: 10,000 delta frames read by the shared HTTP client,
// as the script serves them by default and cut into one chunk per frame. Baseline in the
// same run: the same bytes served by the devserver as one prepared body. Counters: frames
// per second and the delay to the first chunk.
#include "devserver/server.hpp"
#include "devserver/token.hpp"

#include <http/client.hpp>
#include <runtime/runtime.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kFrames = 10'000;

struct ChatServer {
  ChatServer() {
    std::string pattern = (fs::temp_directory_path() / "chat-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    json frames = json::array();
    std::string bytes;
    for (int i = 0; i < kFrames; ++i) {
      frames.push_back({{"delta", "token "}});
      bytes += "data: {\"content\":\"token \",\"type\":\"delta\"}\n\n";
    }
    const std::size_t frame_size = bytes.size() / kFrames;
    const json script = {
        {"responses",
         {{{"when", {{"user_text", "frames"}}}, {"frames", frames}},
          {{"when", {{"user_text", "chunked"}}}, {"frames", frames}, {"chunk_sizes", {frame_size}}},
          {{"when", {{"user_text", "prepared"}}}, {"status", 200}, {"body", bytes}}}}};
    std::ofstream(dir / "script.json") << script.dump();
    server = std::move(*devserver::Server::start(
        server_runtime.handle(), {.port = 0, .data_dir = dir, .chat_script = dir / "script.json"}));
    auto key = devserver::SigningKey::load_or_create(dir);
    token = devserver::issue_token(*key, devserver::kDemoUserId, 4'000'000'000);
    url = "http://127.0.0.1:" + std::to_string(server->port()) + "/api/ai/chat/completions";
  }
  ~ChatServer() {
    server->stop();
    server_runtime.shutdown();
    fs::remove_all(dir);
  }

  fs::path dir;
  runtime::Runtime server_runtime{{.worker_threads = 2}};
  std::unique_ptr<devserver::Server> server;
  std::string token;
  std::string url;
};

ChatServer& chat_server() {
  static ChatServer server;
  return server;
}

void run(benchmark::State& state, const std::string& trigger) {
  auto& server = chat_server();
  runtime::Runtime client_runtime({.worker_threads = 0});
  const http::Client client;
  const std::string body = json{{"org_id", ""}, {"model", "m"}, {"messages", {{{"role", "user"}, {"content", trigger}}}}}.dump();
  double first_chunk_seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    client_runtime.block_on([&]() -> runtime::Task<void> {
      const auto started = std::chrono::steady_clock::now();
      http::Request request{.method = "POST", .url = server.url, .headers = {}, .body = body};
      request.headers.push_back({"authorization", "Bearer " + server.token});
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
