// A streamed reply reaching the chat state: 100,000 text deltas applied while the reply
// streams, with the panel's flush every 16 ms of injected time (a delta every 50 µs, so
// about 320 deltas per flush), against appending the same pieces to one string.
#include <llm_chat/chat_state.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Plays a whole streamed reply through the chat state on a clock worked out from the loop index,
// so the run neither sleeps nor reads real time. The cached pieces feed both benchmarks: one wraps
// each in an event and applies it, the other only joins them. Building the events and taking the
// finished chat apart happen with the timer stopped.
constexpr std::size_t kDeltas = 100'000;
constexpr std::int64_t kDeltaEveryUs = 50;
constexpr std::int64_t kFlushEveryUs = 16'000;

// Built once, on the first call. Ten words repeat, 45 bytes a round in UTF-8, so the whole reply
// is 450,000 bytes with line breaks and multi-byte characters in it.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = [] {
    const std::string words[] = {"The", " plan", " has", " three", " steps", ":", "\n- ", "réunion", " 🙂", " and"};
    std::vector<std::string> out;
    out.reserve(kDeltas);
    for (std::size_t i = 0; i < kDeltas; ++i) out.push_back(words[i % std::size(words)]);
    return out;
  }();
  return all;
}

void BM_ChatStateStreamedReply(benchmark::State& state) {
  std::size_t flushes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Made anew for each pass, because the timed loop moves every event out.
    std::vector<llm_chat::ChatEvent> events;
    events.reserve(kDeltas);
    for (const std::string& piece : pieces()) events.push_back({llm_chat::ChatEvent::TextDelta{"conversation-1", piece}});
    llm_chat::ChatState chat;
    chat.send_counter = 1;
    chat.streaming = true;
    chat.conversations["conversation-1"].push_back({"tell me the plan", {llm_chat::ChatItemKind::User{}}});
    state.ResumeTiming();

    std::int64_t next_flush_us = kFlushEveryUs;
    for (std::size_t i = 0; i < kDeltas; ++i) {
      const std::int64_t now_us = static_cast<std::int64_t>(i) * kDeltaEveryUs;
      // The flush comes before delta i is applied: the first falls at i = 320 and follows deltas 0
      // to 319. The last, the 312th, falls at i = 99,840, so 160 more deltas arrive before the
      // turn completes.
      if (now_us >= next_flush_us) {
        chat.flush_stream_buffer();
        next_flush_us += kFlushEveryUs;
        ++flushes;
      }
      chat.update(std::move(events[i]));
    }
    chat.update({llm_chat::ChatEvent::TurnComplete{"conversation-1"}});
    benchmark::DoNotOptimize(chat.conversations);

    state.PauseTiming();
    // One item is the user's message put in above, the other the reply; more would mean the deltas
    // were split over several items.
    if (chat.conversations["conversation-1"].size() != 2) state.SkipWithError("the reply is not one item");
    { auto freed = std::move(chat); }
    state.ResumeTiming();
  }
  state.counters["flushes"] = static_cast<double>(flushes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChatStateStreamedReply)->Unit(benchmark::kMillisecond);

void BM_AppendPiecesToOneString(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    for (const std::string& piece : pieces()) text += piece;
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_AppendPiecesToOneString)->Unit(benchmark::kMillisecond);

}  // namespace
