// One scripted chat turn of three tool calls end to end, against the same three calls made
// directly, in the same run, on the same page of the real collaboration server
// (tests/peers/collab_server.mjs, tokens checked by the devserver):
// - the turn: the chat service as the application starts it (init_chat_service over the
//   devserver's scripted chat proxy and the collaboration server), asked by SendMessage as
//   the chat panel's send action asks it; the model calls insert_content and
//   document_title on the page, then list_documents, then answers in text. Every chat event
//   goes to the chat state (ChatState::update, as the application applies it) and the chat
//   panel's frame is built and drawn after the send and after each event, as the program's
//   loop draws it. The clock stops once the frame that shows list_documents completed has
//   been drawn; the rest of the turn (the answer, the restore point) is taken in and drawn
//   with the clock paused, so that the next turn starts on an idle engine;
// - the calls alone: the same three calls through the application's dispatch on the tool
//   thread's state alone, on a single-threaded runtime as on the tool thread.
// Turns alternate between two scripts that set the page's title to one of two texts, so
// that every title call changes the page; each insert adds one short paragraph at the end,
// which, with the clock paused, a replace_content by nothing takes out again (in the turn,
// through a second scripted turn of one call), so that the page keeps its size.
//
// Beside the turn's time, where it goes, per turn: the wait for each of the model's answers
// that calls a tool (the proxy's round trip and the engine), the wait for each tool's
// completion (the gate, the bridge, the tool thread and the call), and the frames (the chat
// state's update, the panel's view built, laid out and drawn).
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <agent_tools/chat_setup/chat_service.hpp>
#include <agent_tools/chat_setup/dispatch_tool_call.hpp>
#include <agent_tools/chat_setup/tool_loop_state.hpp>
#include <agent_tools/chat_setup/tool_thread.hpp>
#include <base/log.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>
#include <llm_chat/chat_state.hpp>
#include <llm_chat/tool_dispatcher.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "peer_process.hpp"
#include "seeded_server.hpp"
#include "state/chat_panel.hpp"
#include "ui/chat_panel/chat_panel.hpp"
#include "view_frame.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = editor_core::test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using llm_chat::ChatEvent;

constexpr const char* kPage = "0d1a7e00-0000-4000-8000-000000000003";
constexpr const char* kCollection = "col-1";
constexpr const char* kInsertedLine = "Went through the open items with the team on Monday.";
constexpr const char* kAnswer = "Added the line, renamed the page and listed the collection.";
// Between two measured turns, with the clock paused, the line is taken out again, so that
// the page keeps its size however many turns run.
constexpr const char* kRemoveText = "Take the line out again";
constexpr const char* kRemoveAnswer = "Took it out.";
// Rounds of each repetition, the same on both sides. Every insert and removal leaves its
// deleted items in the page's history, which the calls grow slower with (about twice as
// slow after some 5,000 rounds): a fixed count keeps the two sides on pages of about the
// same history.
constexpr int kRounds = 50;
// The chat panel's size in the window.
constexpr toolkit::Size kPanel{320, 875};

// One of the model's calls.
struct Call {
  std::string id;
  std::string name;
  json arguments;
};

// The calls of turn number `turn`: the two variants differ in the title they set.
std::array<Call, 3> turn_calls(std::size_t turn) {
  const std::string variant = turn % 2 == 0 ? "a" : "b";
  const std::string title = turn % 2 == 0 ? "Weekly plan" : "Plan for the week";
  return {Call{variant + "-insert", "insert_content", {{"document_id", kPage}, {"content", kInsertedLine}, {"position", "end"}}},
          Call{variant + "-title", "document_title", {{"document_id", kPage}, {"new_title", title}}},
          Call{variant + "-list", "list_documents", {{"collection_id", kCollection}}}};
}

// The call that takes the inserted line out: a replacement by nothing of a whole block's
// text removes the block.
Call removal() {
  return {"r-remove", "replace_content", {{"document_id", kPage}, {"search", kInsertedLine}, {"replacement", ""}}};
}

std::string user_text(std::size_t turn) {
  return turn % 2 == 0 ? "Log the review on the plan, then rename it (first)"
                       : "Log the review on the plan, then rename it (second)";
}

// The model's script: for each variant, the user's text and the calls before a request
// choose the next call, and the text once the three results are in.
json turn_script() {
  json responses = json::array();
  for (std::size_t variant = 0; variant < 2; ++variant) {
    std::vector<std::string> before;
    const auto rule = [&](const json& frame) {
      return json{{"when", {{"user_text", user_text(variant)}, {"tool_calls", before}}}, {"frames", {frame, {{"done", true}}}}};
    };
    for (const Call& call : turn_calls(variant)) {
      responses.push_back(rule({{"tool_call", {{"id", call.id}, {"name", call.name}, {"arguments", call.arguments.dump()}}}}));
      before.push_back(call.id);
    }
    responses.push_back(rule({{"delta", kAnswer}}));
  }
  const Call remove = removal();
  responses.push_back({{"when", {{"user_text", kRemoveText}, {"tool_calls", json::array()}}},
                       {"frames", {{{"tool_call", {{"id", remove.id}, {"name", remove.name}, {"arguments", remove.arguments.dump()}}}},
                                   {{"done", true}}}}});
  responses.push_back({{"when", {{"user_text", kRemoveText}, {"tool_calls", {remove.id}}}},
                       {"frames", {{{"delta", kRemoveAnswer}}, {{"done", true}}}}});
  return {{"responses", responses}};
}

// What each of the three calls answers when it succeeds.
bool is_expected_result(const std::string& tool, const std::string& content) {
  if (tool == "insert_content") return content == "Content inserted successfully.";
  if (tool == "document_title") return content.starts_with("Title set to: ");
  if (tool == "replace_content") return content == "Replaced content successfully.";
  return tool == "list_documents" && content.find(std::string("(id: ") + kPage + ")") != std::string::npos;
}

// A page as a note of a few screens: its title and forty paragraphs.
editor_core::model::Node small_page() {
  std::vector<t::Child> children;
  children.emplace_back(t::title("Plan"));
  for (int i = 0; i < 40; ++i) {
    children.emplace_back(t::p("Item ", std::to_string(i), ": ", t::bold("review"),
                               " the notes of the last meeting and write down who answers which open question."));
  }
  editor_core::model::Node built = t::node("doc", {}, std::move(children));
  if (!built.validate_tree()) std::abort();
  return built;
}

fs::path written_script(const fs::path& folder) {
  const fs::path file = folder / "script.json";
  std::ofstream(file) << turn_script().dump();
  return file;
}

// The devserver (its scripted chat proxy and token check), the collaboration server asking
// it about tokens, and Alice's sync client over a store in memory that holds the page in
// collection col-1 of organisation A, its body as a prefetch leaves it.
class Setting {
 public:
  Setting() {
    editor_core::yjs::CollaborationPlugin plugin(t::schema());
    if (!plugin.populate_from_doc(small_page())) std::abort();
    auto& store = *client_->local_store();
    if (!store.submit_op(op_schema::Op{op_schema::CreateDoc{kPage, kCollection, "Plan", devserver::testing::kOrgA, "regular"}}, "")) {
      std::abort();
    }
    if (!sync_lib::local_store::put_document_content(store, kPage, plugin.get_yjs_state())) std::abort();
  }

  std::string http_url() const { return devserver_.http_url(); }
  std::string collab_url() const { return "ws://127.0.0.1:" + std::to_string(collab_port_); }
  const std::string& token() const { return token_; }
  const sync_lib::SharedSyncClient& client() const { return client_; }
  fs::path data_folder() const { return dir_.path() / "data"; }

  // The bodies the proxy was sent, oldest first.
  std::vector<json> request_log() const {
    std::vector<json> log;
    std::ifstream in(dir_.path() / "chat.jsonl");
    for (std::string line; std::getline(in, line);) log.push_back(json::parse(line));
    return log;
  }

 private:
  devserver::testing::TempDir dir_;
  devserver::testing::SeededServer devserver_{devserver::testing::kSeed,
                                              {.chat_script = written_script(dir_.path()),
                                               .chat_log = dir_.path() / "chat.jsonl"}};
  std::string token_ = devserver_.token_for(devserver::testing::kAlice, 24 * 3600);
  test_peers::NodePeer collab_{"collab_server.mjs",
                               {"--port", "0", "--devserver", devserver_.http_url(), "--database",
                                (dir_.path() / "collab.sqlite3").string(), "--exit-with-stdin"}};
  int collab_port_ = collab_.read_json_line()["port"];
  sync_lib::SharedSyncClient client_ =
      sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
};

Setting& setting() {
  static Setting made;
  return made;
}

// Every call's result as the proxy was sent it: empty when each is what its call answers
// on success, else the first that is not.
std::string fault_in_log() {
  const auto log = setting().request_log();
  if (log.empty()) return "the proxy was sent nothing";
  std::vector<Call> calls = {removal()};
  for (std::size_t variant = 0; variant < 2; ++variant) {
    for (Call& call : turn_calls(variant)) calls.push_back(std::move(call));
  }
  for (const json& request : log) {
    for (const json& message : request["messages"]) {
      if (message["role"] != "tool") continue;
      const std::string id = message.value("tool_call_id", "");
      const std::string content = message.value("content", "");
      const auto call = std::ranges::find(calls, id, &Call::id);
      if (call == calls.end() || !is_expected_result(call->name, content)) return "call " + id + " answered: " + content;
    }
  }
  return "";
}

// ---- The turn ----

// The application's part: the chat state, the chat panel's state and its frame.
struct Panel {
  llm_chat::ChatState chat;
  app::state::ChatPanelState panel;
  varlo_bench::FrameTarget target{kPanel, toolkit::Font{"Figtree"}};

  void draw() {
    target.build(app::ui::chat_panel::view(chat, panel));
    target.draw();
  }
};

enum class Wait { ForCall, ForResult };

struct TurnTimes {
  Clock::duration model{};
  Clock::duration tools{};
  Clock::duration frames{};
};

void BM_TurnOfThreeCallsDrawn(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  bench_app::register_app_fonts();
  runtime::Runtime app_runtime({.worker_threads = 2});
  runtime::Runtime reader({.worker_threads = 0});
  auto token_holder = std::make_shared<llm_chat::SharedAccessToken>(setting().token());
  auto workspace_holder = std::make_shared<llm_chat::SharedWorkspaceId>(devserver::testing::kOrgA);
  std::optional<agent_tools::chat_setup::ChatServiceStart> chat;
  {
    auto entered = app_runtime.handle().enter();
    chat.emplace(agent_tools::chat_setup::init_chat_service(
        {.collab_ws_url = setting().collab_url(), .search_api_url = setting().http_url() + "/"}, setting().client(),
        setting().token(), token_holder, workspace_holder, {.data_folder = setting().data_folder()}));
  }
  Panel panel;
  static std::size_t turns = 0;
  static std::size_t conversations = 0;
  TurnTimes times;

  // One turn: the send action, then every event applied and drawn until the turn ends.
  // With `pause_at_last`, the clock is paused once the frame that shows the last call's
  // completion has been drawn (and left paused).
  const auto run_turn = [&](const std::string& text, std::size_t calls, const std::string& answer,
                            bool pause_at_last) -> std::string {
    const std::string conversation = "conversation-" + std::to_string(conversations++);
    // As the chat panel's send action does: the request, the user's item, the frame.
    chat->service.send({llm_chat::EngineRequest::SendMessage{conversation, text, std::string(kPage), false}});
    auto frame_start = Clock::now();
    panel.panel.conversation_id = conversation;
    ++panel.chat.send_counter;
    panel.chat.streaming = true;
    panel.chat.conversations[conversation].push_back({text, {llm_chat::ChatItemKind::User{}}});
    panel.draw();
    auto waited_from = Clock::now();
    if (pause_at_last) times.frames += waited_from - frame_start;
    Wait waiting = Wait::ForCall;
    std::size_t completed = 0;
    bool counting = pause_at_last;
    std::string fault;
    for (;;) {
      auto event = reader.block_on(runtime::timeout(std::chrono::seconds(20), chat->events.recv()));
      if (!event || !*event) {
        fault = "no chat event within 20 s";
        break;
      }
      const auto received = Clock::now();
      if (counting) (waiting == Wait::ForCall ? times.model : times.tools) += received - waited_from;
      const auto& value = (*event)->value;
      const bool is_completion = std::holds_alternative<ChatEvent::ToolCallCompleted>(value);
      const bool ends = std::holds_alternative<ChatEvent::TurnComplete>(value) ||
                        std::holds_alternative<ChatEvent::TurnStopped>(value) ||
                        std::holds_alternative<ChatEvent::Error>(value);
      if (std::holds_alternative<ChatEvent::Error>(value)) fault = "the turn ended on an error";
      if (std::holds_alternative<ChatEvent::ToolCallStarted>(value)) waiting = Wait::ForResult;
      if (is_completion) {
        waiting = Wait::ForCall;
        ++completed;
      }
      panel.chat.update(std::move(**event));
      panel.draw();
      waited_from = Clock::now();
      if (counting) times.frames += waited_from - received;
      if (completed == calls && is_completion && counting) {
        const auto& items = panel.chat.conversations[conversation];
        if (!std::holds_alternative<llm_chat::ChatItemKind::ToolDone>(items.back().kind.value)) {
          fault = "the last frame does not show the last call completed";
          break;
        }
        state.PauseTiming();
        counting = false;
      }
      if (ends) break;
    }
    if (fault.empty() && completed != calls) fault = "the turn completed " + std::to_string(completed) + " calls";
    if (fault.empty() && std::ranges::find(panel.chat.conversations[conversation], answer, &llm_chat::ChatItem::text) ==
                             panel.chat.conversations[conversation].end()) {
      fault = "the turn did not answer in text";
    }
    if (counting && pause_at_last) state.PauseTiming();
    return fault;
  };
  // A measured turn and, with the clock paused, the line taken out again.
  const auto turn_and_removal = [&]() -> std::string {
    const std::size_t turn = turns++;
    std::string fault = run_turn(user_text(turn), 3, kAnswer, true);
    if (fault.empty()) fault = run_turn(kRemoveText, 1, kRemoveAnswer, false);
    state.ResumeTiming();
    return fault;
  };

  // The first turn opens the page's session and the proxy's connection.
  std::string first = run_turn(user_text(turns++), 3, kAnswer, false);
  if (first.empty()) first = run_turn(kRemoveText, 1, kRemoveAnswer, false);
  if (first.empty()) first = fault_in_log();
  if (!first.empty()) {
    state.SkipWithError(("the first turn failed: " + first).c_str());
  } else {
    times = {};
    for (auto _ : state) {
      if (auto fault = turn_and_removal(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        break;
      }
    }
    if (auto fault = fault_in_log(); !fault.empty()) state.SkipWithError(fault.c_str());
    const auto per_turn = [](Clock::duration total) {
      return benchmark::Counter(std::chrono::duration<double, std::milli>(total).count(),
                                benchmark::Counter::kAvgIterations);
    };
    state.counters["model_ms"] = per_turn(times.model);
    state.counters["tools_ms"] = per_turn(times.tools);
    state.counters["frames_ms"] = per_turn(times.frames);
  }
  // The tool thread ends once the restore sender is gone too.
  const agent_tools::chat_setup::ChatService service = chat->service;
  chat.reset();
  service.shutdown();
  (void)service.wait_for_threads(std::chrono::seconds(30));
}
BENCHMARK(BM_TurnOfThreeCallsDrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRounds)->Repetitions(5);

// ---- The calls alone ----

void BM_ThreeCallsOnTheToolThreadAlone(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  std::optional<agent_tools::chat_setup::ToolLoopState> loop;
  loop.emplace(agent_tools::chat_setup::make_tool_loop_state(
      {.messages = runtime::mpsc::unbounded<llm_chat::ToolThreadMessage>().second,
       .search_base_url = setting().http_url(),
       .pool = sync_lib::CollaborationPool(setting().collab_url(), setting().token(), setting().client()->local_store()),
       .sync_client = setting().client(),
       .access_token = std::make_shared<llm_chat::SharedAccessToken>(setting().token()),
       .workspace = std::make_shared<llm_chat::SharedWorkspaceId>(devserver::testing::kOrgA),
       .data_folder = setting().data_folder()}));
  runtime::Runtime tool_runtime({.worker_threads = 0});
  static std::size_t turns = 0;
  const auto dispatch = [&](const Call& call) -> std::string {
      const llm_chat::ToolReply reply =
          tool_runtime.block_on(agent_tools::chat_setup::dispatch_tool_call(*loop, call.name, call.arguments));
      const auto* success = std::get_if<llm_chat::ToolReply::Success>(&reply.value);
      if (success == nullptr) return call.name + " failed: " + std::get<llm_chat::ToolReply::Failure>(reply.value).message;
      if (const std::string content = llm_chat::envelope_content(success->envelope); !is_expected_result(call.name, content)) {
        return call.name + " answered: " + content;
      }
      return "";
  };
  const auto three_calls = [&]() -> std::string {
    for (const Call& call : turn_calls(turns++)) {
      if (auto fault = dispatch(call); !fault.empty()) return fault;
    }
    return "";
  };
  // The first calls open the page's session.
  // Between two measured rounds, with the clock paused, the line is taken out again.
  if (auto fault = three_calls(); !fault.empty() || !(fault = dispatch(removal())).empty()) {
    state.SkipWithError(("the first calls failed: " + fault).c_str());
  } else {
    for (auto _ : state) {
      auto fault = three_calls();
      state.PauseTiming();
      if (fault.empty()) fault = dispatch(removal());
      state.ResumeTiming();
      if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        break;
      }
    }
  }
  loop.reset();
}
BENCHMARK(BM_ThreeCallsOnTheToolThreadAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRounds)->Repetitions(5);

}  // namespace
