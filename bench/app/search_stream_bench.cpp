// The search stream's decoder over 10 MB of search events cut into random chunks of 1 to 4096 bytes, as a socket
// hands them over, against the least any reader must do with the same chunks: carry the bytes over and split them at
// blank lines. Counters: bytes per second and events.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "native_app/search_subscription.hpp"

namespace {

using app::search_subscription::SearchEvent;
using app::search_subscription::SearchStreamDecoder;

constexpr std::size_t kBodyBytes = 10 * 1024 * 1024;

// Document sources with excerpts of mixed scripts, text pieces between them, one complete at the end.
std::string body() {
  std::mt19937 random(1015);
  static const std::vector<std::string> kWords{"quarterly", "plan", "Grüße", "日本語の", "notes", "🌍", "budget",
                                                "review", "naïve", "roadmap", "\\\"quoted\\\"", "team"};
  auto words = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += kWords[random() % kWords.size()] + " ";
    return text;
  };
  std::string out;
  out.reserve(kBodyBytes + 4096);
  for (int index = 0; out.size() < kBodyBytes; ++index) {
    if (index % 4 == 3) {
      out += fmt::format("data: {{\"type\":\"text\",\"content\":\"{}\"}}\n\n", words(12));
    } else {
      out += fmt::format(
          "data: {{\"type\":\"source\",\"source\":{{\"type\":\"document\",\"id\":\"{:08x}-0000-4000-8000-000000000000\","
          "\"title\":\"{}\",\"excerpt\":\"{}\",\"score\":{}.{},\"doc_kind\":\"regular\"}}}}\n\n",
          index, words(4), words(30), random() % 3, random() % 1000);
    }
  }
  out += "data: {\"type\":\"complete\"}\n\n";
  return out;
}

std::vector<std::string_view> chunks(const std::string& bytes) {
  std::mt19937 random(4096);
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size = std::min<std::size_t>(1 + random() % 4096, bytes.size() - at);
    out.push_back(std::string_view(bytes).substr(at, size));
    at += size;
  }
  return out;
}

const std::string& shared_body() {
  static const std::string bytes = body();
  return bytes;
}

void BM_SearchStreamDecoder(benchmark::State& state) {
  const auto pieces = chunks(shared_body());
  std::size_t events = 0;
  for (auto _ : state) {
    SearchStreamDecoder decoder;
    std::vector<SearchEvent> out;
    events = 0;
    for (const auto piece : pieces) {
      out.clear();
      decoder.feed(piece, out);
      events += out.size();
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shared_body().size()));
  state.counters["events"] = static_cast<double>(events);
}

// The baseline: blocks found at blank lines, nothing decoded.
void BM_SplitAtBlankLines(benchmark::State& state) {
  const auto pieces = chunks(shared_body());
  std::size_t blocks = 0;
  for (auto _ : state) {
    std::string buffer;
    blocks = 0;
    for (const auto piece : pieces) {
      buffer.append(piece);
      std::size_t start = 0;
      for (;;) {
        const auto end = buffer.find("\n\n", start);
        if (end == std::string::npos) break;
        benchmark::DoNotOptimize(buffer.data() + start);
        ++blocks;
        start = end + 2;
      }
      buffer.erase(0, start);
    }
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shared_body().size()));
  state.counters["events"] = static_cast<double>(blocks);
}

BENCHMARK(BM_SplitAtBlankLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchStreamDecoder)->Unit(benchmark::kMillisecond);

}  // namespace
