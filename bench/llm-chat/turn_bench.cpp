// A two-tool turn against the devserver's scripted proxy (two requests: the calls, then
// the answer), against ProxyProvider making the same two requests and reading them in
// the same run; the difference is the turn's own work (budget, gate, events).
#include <llm_chat/proxy_provider.hpp>
#include <llm_chat/remote_engine.hpp>

#include "fixed_token.hpp"

#include <base/log.hpp>

#include "scripted_chat_server.hpp"

#include <runtime/runtime.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace llm_chat;

using llm_chat::testing::FixedToken;

// Runs a complete turn against a scripted server and, as its baseline, sends the turn's two
// requests straight through the provider. Both benchmarks share one server and the same opening
// messages. The tools answer at once with fixed text, so no real tool work enters the turn's time.
// The baseline's second request is written out by hand and has to agree with the script and with
// these tool results.
class InstantTools final : public ToolDispatcher {
 public:
  // Finishes without suspending. The text, such as "ran list_documents", is repeated in the
  // baseline's second request, so a change here needs the same change there.
  runtime::Task<ToolCallOutcome> dispatch(std::string_view name, const nlohmann::json&) override {
    co_return ToolCallOutcome{"ran " + std::string(name), "", {}, std::nullopt, true, false};
  }
};

struct Fixture {
  // Must stay ahead of endpoint, whose initializer calls server.base_url(); members are
  // initialized in the order they are declared. The second request still carries the user text
  // "hi", and the rule for the tool result is listed ahead of the one for that text.
  devserver::testing::ScriptedChatServer server{R"({"responses": [
      {"when": {"tool_result": "list_documents"}, "frames": [{"delta": "Here is the answer."}, {"done": true}]},
      {"when": {"user_text": "hi"}, "frames": [
        {"tool_call": {"id": "a", "name": "search_workspace", "arguments": "{\"query\":\"x\"}"}},
        {"tool_call": {"id": "b", "name": "list_documents", "arguments": "{}"}}, {"done": true}]}]})"};
  std::string endpoint = ProxyProvider::endpoint_for(server.base_url());
};

// The server is made on first use and then serves both benchmarks.
Fixture& fixture() {
  static Fixture f;
  return f;
}

const std::vector<ChatMessage>& opening() {
  static const std::vector<ChatMessage> messages{{MessageRole::System, "sys", {}, std::nullopt},
                                                 {MessageRole::User, "hi", {}, std::nullopt}};
  return messages;
}

void BM_TwoToolTurn(benchmark::State& state) {
  auto& f = fixture();
  runtime::Runtime rt({.worker_threads = 0});
  // One workspace object is shared by the provider and the gate's authority.
  auto workspace = std::make_shared<SharedWorkspaceId>("");
  ProxyProvider provider(f.endpoint, std::make_shared<FixedToken>(f.server.token()), workspace);
  auto tools = std::make_shared<const std::vector<ToolSpec>>(registry_tool_specs());
  const DispatchGate gate(std::make_shared<PermissiveClientAuthority>(workspace), std::make_shared<AutoApprove>(),
                          std::make_shared<InstantTools>(), tools);
  const EngineConfig config;
  const std::map<std::string, std::string> keys;
  const remote_engine::TurnSetup setup{config, provider, gate, *tools, keys};
  const ToolCallContext context{"", "", {}, false};
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Keeps log lines below the error level out of the measured time.
  base::log::set_filter(base::LogFilter(base::LogLevel::Error));
  for (auto _ : state) {
    // A new channel for each turn. Its receiver is never read, which an unbounded channel allows:
    // the sender does not have to wait for room.
    auto [sender, receiver] = runtime::mpsc::unbounded<TurnEvent>();
    auto result = rt.block_on(remote_engine::run_turn(opening(), context, setup, std::move(sender), cancel));
    // Six messages: system, user, the assistant's two calls in one message, two tool results and
    // the final answer. Any other count means the script was not followed, and its time would mean
    // nothing.
    if (!result || result->size() != 6) std::abort();
  }
}
// Wall time, because the thread's CPU time would leave out the waiting for the server.
BENCHMARK(BM_TwoToolTurn)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same two requests, with the bodies the turn sends, read to their end.
void BM_SameRequestsThroughTheProvider(benchmark::State& state) {
  auto& f = fixture();
  runtime::Runtime rt({.worker_threads = 0});
  ProxyProvider provider(f.endpoint, std::make_shared<FixedToken>(f.server.token()), std::make_shared<SharedWorkspaceId>(""));
  const auto tools = registry_tool_specs();
  // The conversation as it stands after both tools have run: five messages, with the ids "a" and
  // "b" that the script gives its calls.
  std::vector<ChatMessage> second = opening();
  second.push_back({MessageRole::Assistant, "",
                    {{"a", "search_workspace", {{"query", "x"}}}, {"b", "list_documents", nlohmann::json::object()}},
                    std::nullopt});
  second.push_back({MessageRole::Tool, "ran search_workspace", {}, "a"});
  second.push_back({MessageRole::Tool, "ran list_documents", {}, "b"});
  const ChatRequest first_request{"openai.gpt-oss-120b", "", "", chat_completions_api::request_body(opening(), tools)};
  const ChatRequest second_request{"openai.gpt-oss-120b", "", "", chat_completions_api::request_body(second, tools)};
  for (auto _ : state) {
    // The coroutine uses the lambda's captures, and the lambda is a temporary that lives until
    // this full statement ends. block_on returns before that, so the captures stay valid; starting
    // the task here and running it in a later statement would break this.
    rt.block_on([&]() -> runtime::Task<void> {
      // One after the other, as in the turn, where the second request depends on the first one's
      // answer.
      for (const ChatRequest* request : {&first_request, &second_request}) {
        auto completion = co_await provider.complete(*request);
        if (!completion) std::abort();
      }
    }());
  }
}
BENCHMARK(BM_SameRequestsThroughTheProvider)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
