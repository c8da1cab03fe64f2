// The proxy stream's parser against a plain split of the same bytes at "\n\n"; the
// request body of a long conversation against dumping the same prebuilt JSON value; and
// fitting a 2,000-message conversation over the budget against building its body.
#include <llm_chat/chat_provider.hpp>
#include <llm_chat/context.hpp>
#include <llm_chat/sse_frames.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

// Holds two groups of benchmarks that share their inputs. The stream rows cut one cached text into
// chunks of this size, which do not line up with the events, so both sides must carry a partial
// event over to the next chunk. The other rows work on made-up conversations built before their
// timed loops, so only the fitting, body building or dumping is measured.
constexpr std::size_t kChunk = 1024;

// Whole events are added until the text reaches 10 MiB, so it never ends inside one. Six events
// take 268 bytes, which gives about 235,000 events in all and roughly 23 in a chunk.
const std::string& stream_bytes() {
  static const std::string bytes = [] {
    std::string out;
    const std::string pieces[] = {"Hello", " world", ", this is", " a streamed", " answer \xC3\xA9\xF0\x9F\x98\x80", "."};
    for (std::size_t i = 0; out.size() < 10 * 1024 * 1024; ++i) {
      out += "data: {\"type\":\"delta\",\"content\":\"" + pieces[i % 6] + "\"}\n\n";
    }
    return out;
  }();
  return bytes;
}

void BM_SseParser(benchmark::State& state) {
  const std::string& bytes = stream_bytes();
  std::size_t events = 0;
  for (auto _ : state) {
    // A new parser for each pass, so nothing buffered in one pass reaches the next.
    llm_chat::proxy::SseParser parser;
    std::deque<llm_chat::StreamEvent> queue;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      // substr shortens the last chunk to what is left, so the text's length need not be a
      // multiple of kChunk.
      parser.feed(std::string_view(bytes).substr(at, kChunk), queue);
      events += queue.size();
      // Emptied after each chunk, so no event is counted twice and the queue stays small.
      queue.clear();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SseParser)->Unit(benchmark::kMillisecond);

// The baseline: buffer the chunks and cut out each block at "\n\n", nothing more.
void BM_SplitBaseline(benchmark::State& state) {
  const std::string& bytes = stream_bytes();
  std::size_t blocks = 0;
  for (auto _ : state) {
    std::string buffer;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      buffer.append(std::string_view(bytes).substr(at, kChunk));
      std::size_t from = 0;
      // Each search starts just past the last separator. With "ab\n\ncd" in the buffer, end is 2,
      // the block is "ab", from becomes 4, and the next search finds nothing.
      for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n", from)) {
        std::string block = buffer.substr(from, end - from);
        benchmark::DoNotOptimize(block);
        ++blocks;
        from = end + 2;
      }
      // One erase per chunk removes all finished blocks together and keeps the tail. A separator
      // split between two chunks is still found, since its first "\n" stays in the buffer.
      buffer.erase(0, from);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  // Named like the parser's counter so that the two rows can be checked for the same number of
  // events.
  state.counters["events"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SplitBaseline)->Unit(benchmark::kMillisecond);

// The length is tested only between rounds of four messages, so it is a minimum: 200 gives 1 + 50
// * 4 = 201 messages and 2,000 gives 2,001. Whole rounds mean that no tool call is left without
// its result.
std::vector<llm_chat::ChatMessage> conversation(std::size_t length = 200) {
  std::vector<llm_chat::ChatMessage> messages{{llm_chat::MessageRole::System, std::string(3000, 's'), {}, std::nullopt}};
  for (int i = 0; messages.size() < length; ++i) {
    messages.push_back({llm_chat::MessageRole::User, "Please look at document #" + std::to_string(i), {}, std::nullopt});
    messages.push_back({llm_chat::MessageRole::Assistant,
                        "",
                        {{"call-" + std::to_string(i), "read_document", {{"document_id", "#" + std::to_string(i)}}}},
                        std::nullopt});
    messages.push_back(
        {llm_chat::MessageRole::Tool, "A document body of some length. " + std::string(400, 'x'), {}, "call-" + std::to_string(i)});
    messages.push_back({llm_chat::MessageRole::Assistant, "Here is what I found: " + std::string(200, 'y'), {}, std::nullopt});
  }
  return messages;
}

void BM_RequestBody(benchmark::State& state) {
  const auto messages = conversation();
  const auto tools = llm_chat::registry_tool_specs();
  for (auto _ : state) {
    std::string text = llm_chat::chat_completions_api::request_body(messages, tools).dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RequestBody)->Unit(benchmark::kMicrosecond);

// The body is built once, outside the loop; the gap to BM_RequestBody is the cost of building the
// JSON value.
void BM_DumpPrebuiltBody(benchmark::State& state) {
  const auto body = llm_chat::chat_completions_api::request_body(conversation(), llm_chat::registry_tool_specs());
  for (auto _ : state) {
    std::string text = body.dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DumpPrebuiltBody)->Unit(benchmark::kMicrosecond);

// 2,000 messages of about 1,000 bytes each come to some 500k estimated tokens.
std::vector<llm_chat::ChatMessage> long_conversation() {
  auto messages = conversation(2000);
  // Taking the larger size means that content is padded but never cut: the system message keeps
  // its 3,000 bytes, and the others grow to 1,000.
  for (auto& message : messages) message.content.resize(std::max<std::size_t>(message.content.size(), 1000), 'z');
  return messages;
}

void BM_FitToBudget(benchmark::State& state) {
  const auto messages = long_conversation();
  const auto tools = llm_chat::registry_tool_specs();
  const llm_chat::EngineConfig config;
  for (auto _ : state) {
    auto chosen = llm_chat::context::fit_to_budget(messages, tools, config);
    benchmark::DoNotOptimize(chosen);
  }
}
BENCHMARK(BM_FitToBudget)->Unit(benchmark::kMicrosecond);

// Uses the same messages and tools as BM_FitToBudget, so the two times can be set side by side.
void BM_LongConversationBody(benchmark::State& state) {
  const auto messages = long_conversation();
  const auto tools = llm_chat::registry_tool_specs();
  for (auto _ : state) {
    std::string text = llm_chat::chat_completions_api::request_body(messages, tools).dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_LongConversationBody)->Unit(benchmark::kMicrosecond);

}  // namespace
