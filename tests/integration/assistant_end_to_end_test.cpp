// The assistant as the application runs it, end to end: init_chat_service over a sync
// client of the devserver (sync socket and the scripted chat proxy) and the collaboration
// server, a JavaScript client (yjs over ws) on the page the assistant edits, and a second
// sync client of the same user. Three turns of one conversation log a chapter in a
// database and on a page, mark it read and rename the page, and mend a call that names a
// document beyond the listing. Each layer is read by its own reader: the chat events and
// the chat state, the proxy's request log, the JavaScript client and node's yjs, protoc on
// the operation log, the second client's store and the sqlite3 tool on the assistant's
// datasource file.
#include <agent_tools/chat_setup/chat_service.hpp>
#include <agent_tools/chat_setup/tool_thread.hpp>

#include "devserver_program.hpp"
#include "eventually.hpp"
#include "peer_process.hpp"
#include "scripted_proxy.hpp"
#include "shell_command.hpp"
#include "sync_peer.hpp"

#include <devserver/server.hpp>
#include <llm_chat/chat_state.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_lib/database_controller.hpp>
#include <sync_lib/document_lists.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_lib/op_log.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>
#include <sync_stack_local/memory_kv_store.hpp>
#include <varlo_test/paths.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using llm_chat::ChatEvent;
using llm_chat::ChatItem;
using llm_chat::ChatItemKind;
namespace seed = devserver::testing;
namespace fs = std::filesystem;

// ---- Process bookkeeping ----

std::size_t thread_count() {
  // Linux lists one directory per live thread here, the calling one included, so the count is at
  // least 1.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// The processes whose parent is this one.
std::vector<std::string> child_processes() {
  std::vector<std::string> children;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the all-digit names in /proc are processes; entries such as "self" or "meminfo" are
    // passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // A process may exit between the listing and this read. The line is then empty, holds no ")",
    // and the check below skips it.
    std::getline(in, stat);
    // pid (comm) state ppid ...: the command may hold spaces, so read after its ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    std::string parent;
    // After the command comes text such as " S 4711 ...", so the first word is the state and the
    // second the parent's pid.
    rest >> state >> parent;
    // Keeps "pid (comm)", so that a failing check can name the process left over. One that has
    // exited but was not waited for still has its entry and still counts.
    if (parent == me) children.push_back(stat.substr(0, close + 1));
  }
  return children;
}

using varlo_test::eventually;

// ---- The operation log as protoc reads it ----

// One LogEntry of the op_log as protoc printed it, with the acknowledgement of its frame.
struct LoggedOp {
  std::string op_id;
  std::string undo_group_id;
  // The operation's field name in Op ("create_row", "update_cell", ...).
  std::string kind;
  // The operation's own fields, values as protoc printed them (texts unquoted).
  std::map<std::string, std::string> fields;
  bool acknowledged = false;
};

// Numbers, booleans and enum names carry no quotes and come back unchanged. In a quoted text the
// backslash is dropped and the character after it kept, so "{\"type\":1}" becomes {"type":1}.
std::string unquote(std::string value) {
  if (value.size() < 2 || value.front() != '"') return value;
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps the skip from landing on the closing quote, which sits at the last index.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

// Every entry of the op_log, read from the raw values: the frame's acknowledged flag and
// the LogEntry bytes (op-schema/FORMAT.md), the entries decoded together by protoc as the
// repeated field of one PushOps.
std::vector<LoggedOp> logged_ops(const sync_stack_local::KvStore& kv) {
  // The operations are returned in the order of this scan, and the comparison of the new row's
  // changes in the test rests on that order.
  const auto pairs = kv.scan_all(sync_stack_local::KvTable::OpLog).value();
  std::string wrapped;
  std::vector<bool> acknowledged;
  for (const auto& [key, value] : pairs) {
    EXPECT_GE(value.size(), 14u);
    // The frame's length field is little-endian at bytes 10 to 13 and the entry starts at byte 14:
    // 2C 01 00 00 gives 0x2C + 0x100 = 300. The cast keeps the top byte's shift unsigned.
    const std::uint32_t length = value[10] | (value[11] << 8) | (value[12] << 16) | (std::uint32_t(value[13]) << 24);
    // The protobuf tag for field 1 with a length-delimited value, (1 << 3) | 2. Repeating it
    // before each entry makes the joined bytes one message with a repeated field.
    wrapped += '\x0a';
    // Writes the length as a varint, seven bits at a time from the low end, with the high bit set
    // while more follow. For 300 that is AC 02. The exit test stands after the write because a
    // length of 0 still needs its one byte.
    for (std::uint32_t rest = length; ; rest >>= 7) {
      wrapped += static_cast<char>((rest & 0x7f) | (rest > 0x7f ? 0x80 : 0));
      if (rest <= 0x7f) break;
    }
    wrapped.append(reinterpret_cast<const char*>(value.data()) + 14, length);
    acknowledged.push_back(value[8] == 1);
  }
  // The pid keeps two runs on one machine apart. Repeated calls in this process reuse the name,
  // which works because each call removes its file.
  const fs::path file = fs::temp_directory_path() / fmt::format("assistant-e2e-oplog-{}", ::getpid());
  // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and the
  // file closed before protoc opens it.
  std::ofstream(file, std::ios::binary) << wrapped;
  const std::string text = test_peers::run_command(fmt::format(
      "protoc --decode=caldenmoor.sync.PushOps --proto_path={}/op-schema/tests sync_schema.proto < {}",
      varlo_test::source_dir(), file.string()));
  fs::remove(file);

  std::vector<LoggedOp> ops;
  std::istringstream lines(text);
  // Nesting level of the printed text: 0 outside an entry, 1 among the LogEntry's fields, 2 inside
  // its Op, 3 among the fields of the operation itself. A block opened at level 2 therefore bears
  // the operation's name, and the values read at level 3 are its arguments.
  int depth = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::string item = line.substr(start);
    if (item == "}") {
      --depth;
      continue;
    }
    if (item.ends_with(" {")) {
      const std::string name = item.substr(0, item.size() - 2);
      // Before the push, ops.size() is the index of the entry being opened, which is also the
      // index of its flag. More entries than were written would make at() throw.
      if (depth == 0) ops.push_back({.acknowledged = acknowledged.at(ops.size())});
      if (depth == 2) ops.back().kind = name;
      ++depth;
      continue;
    }
    // The first ": " is the separator, so a value that holds another one, as JSON text may, stays
    // whole.
    const auto colon = item.find(": ");
    if (colon == std::string::npos || ops.empty()) continue;
    const std::string field = item.substr(0, colon);
    std::string value = unquote(item.substr(colon + 2));
    if (depth == 1 && field == "op_id") ops.back().op_id = value;
    if (depth == 1 && field == "undo_group_id") ops.back().undo_group_id = value;
    if (depth == 3) ops.back().fields[field] = std::move(value);
  }
  // One decoded entry per stored pair; this is also what shows that the flags were matched to the
  // right entries.
  EXPECT_EQ(ops.size(), pairs.size()) << text;
  return ops;
}

// ---- The page and the database ----

Json cell(const std::string& text) { return {{"name", "table_cell"}, {"children", {{{"name", "paragraph"}, {"children", {{{"text", text}}}}}}}}; }
Json row(const std::string& first, const std::string& second) { return {{"name", "table_row"}, {"children", {cell(first), cell(second)}}}; }
// A brace list turns into a JSON object when all its elements are pairs led by a string, and into
// an array otherwise. The extra braces here thus give {"children":[{"text":"..."}]}, an array of
// one object.
Json paragraph(const std::string& text) { return {{"name", "paragraph"}, {"children", {{{"text", text}}}}}; }

// The scripted calls find their targets by these texts: the first paragraph as an anchor,
// "Egghead" for the bold mark, the task's text, and 1199 in the One Piece row. A change here has
// to be carried into the turns and into page_shows.
Json page_blocks() {
  return Json::array({
      {{"name", "title"}, {"children", {{{"text", "Reading log"}}}}},
      paragraph("Chapters I read this month."),
      paragraph("Next up: the Egghead arc."),
      {{"name", "task_list"},
       {"children", {{{"name", "task_item"}, {"attrs", {{"checked", false}}}, {"children", {paragraph("Read One Piece 1200")}}}}}},
      {{"name", "table"}, {"children", {row("Series", "Chapter"), row("One Piece", "1199"), row("Berserk", "374")}}},
  });
}

// Cells hold an option's id while the scripted model writes its label. The later checks rely on
// the two being different: "reading" must end up as opt-reading and "READ" as opt-read.
constexpr const char* kStatusOptions =
    R"({"options":[{"id":"opt-reading","label":"Reading","color":"blue"},{"id":"opt-read","label":"Read","color":"green"}]})";

// What the workspace holds before the conversation.
struct Workspace {
  std::string collection;
  std::string page;
  // The id for the store and the DatabaseController. The chat tools are given database_document
  // instead.
  std::string database;
  std::string database_document;
  std::string datasource;
  // Read back from the new database, unlike the fixed ids "c-chapter" and "c-status" that the
  // setup chooses itself.
  std::string name_column;
};

// ---- The scripted model ----

Json tool_call(const std::string& id, const std::string& name, const Json& arguments) {
  // The arguments travel as JSON text inside a string, not as a nested object, hence the dump().
  return {{"tool_call", {{"id", id}, {"name", name}, {"arguments", arguments.dump()}}}};
}

// A rule answering the request that carries exactly `calls` (and, when given, the user's
// text) with `frame`.
Json rule(const std::vector<std::string>& calls, const Json& frame, const std::string& user_text = "") {
  Json when = {{"tool_calls", calls}};
  if (!user_text.empty()) when["user_text"] = user_text;
  // Each reply holds a single frame before the closing one, so the model makes one call per
  // request. The request counts and log indexes in the test depend on this.
  return {{"when", when}, {"frames", {frame, {{"done", true}}}}};
}

// One scripted call. The id must be unique in the whole conversation, since rules are matched by
// the ids so far and results are looked up by id.
struct Step {
  std::string id;
  std::string tool;
  Json arguments;
};

// The rules of one turn: the user's text starts it, each step's call follows the results
// of all before it, and the text ends it.
void add_turn(Json& responses, std::vector<std::string>& calls, const std::string& user_text,
              const std::vector<Step>& steps, const std::string& answer) {
  // `calls` belongs to the caller and keeps growing from turn to turn. Turn 1 has six steps, so
  // its rules expect 0 to 5 earlier calls and its answer expects 6; turn 2 then starts from those
  // same 6.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    responses.push_back(rule(calls, tool_call(steps[i].id, steps[i].tool, steps[i].arguments), i == 0 ? user_text : ""));
    calls.push_back(steps[i].id);
  }
  // The user's text is needed here: this rule and the first rule of the next turn list the same
  // calls, and only the text tells them apart.
  responses.push_back(rule(calls, {{"delta", answer}}, user_text));
}

// ---- What the test keeps of the chat ----

std::string describe(const ChatEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ChatEvent::TextDelta>) return "text:" + e.text;
        if constexpr (std::is_same_v<E, ChatEvent::ToolCallStarted>) return "started:" + e.tool_name;
        // The text is the same for a call that failed. Success is checked through the chat items
        // and through the result sent to the model.
        if constexpr (std::is_same_v<E, ChatEvent::ToolCallCompleted>) return "completed:" + e.tool_name;
        if constexpr (std::is_same_v<E, ChatEvent::RestorePointRecorded>) return "restore point";
        if constexpr (std::is_same_v<E, ChatEvent::TurnComplete>) return "complete";
        if constexpr (std::is_same_v<E, ChatEvent::TurnStopped>) return "stopped";
        if constexpr (std::is_same_v<E, ChatEvent::Error>) return "error:" + e.message;
        if constexpr (std::is_same_v<E, ChatEvent::ToolCallLimitReached>) return "limit";
        return "restore finished";
      },
      event.value);
}

// The answer is one text event because the script sends it as one delta. The lists are compared
// whole, so an extra, missing or misplaced event fails the turn.
std::vector<std::string> expected_events(const std::vector<std::string>& tools, const std::string& answer) {
  std::vector<std::string> events;
  for (const auto& tool : tools) {
    events.push_back("started:" + tool);
    events.push_back("completed:" + tool);
  }
  events.push_back("text:" + answer);
  events.push_back("restore point");
  events.push_back("complete");
  return events;
}

// `failed` names the calls, by their place in `tools`, that fail: the panel shows them as failed.
std::vector<ChatItem> expected_items(const std::string& user_text, const std::vector<std::string>& tools,
                                     const std::string& answer, const std::set<std::size_t>& failed = {}) {
  // A turn gives the user's item, two items per call and the answer: 14 items for the six calls of
  // turn 1. The running item stays in the list beside the one that reports the end.
  std::vector<ChatItem> items{{user_text, {ChatItemKind::User{}}}};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const std::string& tool = tools[i];
    // Goes by place and not by name, because turn 3 calls toggle_mark twice and only the first
    // call fails.
    const bool success = !failed.contains(i);
    items.push_back({"Calling " + tool + "...", {ChatItemKind::ToolRunning{tool}}});
    items.push_back({tool + (success ? " completed" : " failed"), {ChatItemKind::ToolDone{tool, success}}});
  }
  items.push_back({answer, {ChatItemKind::Assistant{}}});
  return items;
}

// The text of the tool message that answers `call_id` in a logged request.
std::string tool_result_in(const Json& request, const std::string& call_id) {
  // A call's result first appears in the request after the one that was answered with that call.
  // An empty string means that this request does not carry it.
  for (const Json& message : request["messages"]) {
    if (message["role"] == "tool" && message.value("tool_call_id", "") == call_id) return message["content"];
  }
  return "";
}

// ---- The backend ----

// The devserver (sync socket and scripted chat proxy) and the collaboration server asking
// it about tokens, all on free ports of 127.0.0.1, and Alice's token from the devserver's
// token command.
class AssistantBackend {
 public:
  AssistantBackend() {
    // Port 0 lets the system choose, and port() tells the choice afterwards. The script's path is
    // handed over before the file exists; write_script creates it once the ids are known, ahead of
    // the first message.
    auto server = devserver::Server::start(devserver_runtime_.handle(), {.port = 0,
                                                                         .data_dir = dir_.path() / "server",
                                                                         .seed_file = seed::write_seed(dir_.path()),
                                                                         .chat_script = script_file(),
                                                                         .chat_log = dir_.path() / "chat.jsonl"});
    // gtest's ASSERT macros cannot be used in a constructor, so a failed start leaves as an
    // exception, which ends the test as failed.
    if (!server) throw std::runtime_error(server.error());
    devserver_ = std::move(*server);
    token_ = integration_testing::token_from_program(dir_.path() / "server", seed::kAlice);
    // Can start only now, because its arguments hold the devserver's URL and so the port chosen
    // above.
    collab_.emplace("collab_server.mjs",
                    std::vector<std::string>{"--port", "0", "--devserver", http_url(), "--database",
                                             (dir_.path() / "collab.sqlite3").string(), "--exit-with-stdin"});
    // The child chose its own port as well and reports it in a line of JSON. Until this is read,
    // collab_url() would give port 0.
    collab_port_ = collab_->read_json_line()["port"];
  }
  ~AssistantBackend() {
    // Takes things down in the reverse of their start: first the collaboration server, which asks
    // the devserver about tokens, then the devserver, then the runtime it runs on.
    collab_.reset();
    devserver_->stop();
    devserver_runtime_.shutdown();
  }

  std::string http_url() const { return "http://127.0.0.1:" + std::to_string(devserver_->port()); }
  std::string sync_url() const { return "ws://127.0.0.1:" + std::to_string(devserver_->port()) + "/sync"; }
  std::string collab_url() const { return "ws://127.0.0.1:" + std::to_string(collab_port_); }
  const std::string& token() const { return token_; }
  const fs::path& dir() const { return dir_.path(); }
  fs::path script_file() const { return dir_.path() / "script.json"; }

  // Each call replaces the whole file, so the test keeps adding to one array of rules and writes
  // all of it again. The stream is closed when the statement ends, before any message is sent.
  void write_script(const Json& responses) const { std::ofstream(script_file()) << Json{{"responses", responses}}.dump(); }

  std::vector<Json> request_log() const {
    // One JSON object per line, in the order of the requests. If the file does not exist yet, the
    // list is empty.
    std::vector<Json> log;
    std::ifstream in(dir_.path() / "chat.jsonl");
    for (std::string line; std::getline(in, line);) log.push_back(Json::parse(line));
    return log;
  }

 private:
  // Declared first and so destroyed last, since both servers keep their files in this folder.
  seed::TempDir dir_;
  runtime::Runtime devserver_runtime_{{.worker_threads = 2}};
  std::unique_ptr<devserver::Server> devserver_;
  std::string token_;
  // Optional because it cannot be built before the devserver is up, and so that the destructor can
  // end it first.
  std::optional<test_peers::NodePeer> collab_;
  int collab_port_ = 0;
};

// A sync client of Alice over a store in memory, connected to the devserver.
struct Device {
  Device(runtime::Runtime& rt, const AssistantBackend& backend) : rt(rt) {
    client = sync_lib::SyncClient::open(kv).value();
    // The coroutine gets its values as parameters, which its frame keeps, and captures nothing
    // that would depend on the lambda object staying alive.
    rt.block_on([](sync_lib::SyncClient& client, std::string token, std::string url) -> runtime::Task<void> {
      co_await client.set_auth_token(std::move(token));
      co_await client.set_server_url(std::move(url));
      // Started last, so that the engine has both the token and the address from its first attempt
      // to connect.
      client.start_engine();
    }(*client, backend.token(), backend.sync_url()));
  }
  // Stopping needs a runtime that still works, so the runtime has to be declared before the Device
  // and outlive it.
  ~Device() { rt.block_on(client->engine()->stop()); }

  bool is_connected() { return rt.block_on(client->engine()->status()) == sync_lib::SyncStatus::Connected; }
  sync_lib::LocalStore& store() { return *client->local_store(); }

  runtime::Runtime& rt;
  // Held here as well as by the client so that logged_ops can read the raw values. As a default
  // member initializer it exists before the constructor body opens the client on it.
  std::shared_ptr<sync_stack_local::MemoryKvStore> kv = std::make_shared<sync_stack_local::MemoryKvStore>();
  sync_lib::SharedSyncClient client;
};

// Fills the collection with two documents, the page and the one that belongs to the database. The
// numbers in the assistant's listing follow from that. A refused step throws through value().
Workspace make_workspace(Device& device) {
  sync_lib::SyncClient& client = *device.client;
  Workspace made;
  const std::string space = client.create_space(seed::kOrgA, "Home", "home").value();
  const std::string collection = client.create_collection(seed::kOrgA, space, "Books", "books").value();
  made.collection = collection;
  made.page = client.create_document(collection, "Reading log").value();
  sync_lib::LocalStore& store = device.store();
  made.database = store.create_database(collection, "Tracker", seed::kOrgA).value();
  made.database_document = sync_lib::local_store::get_database(store, made.database).value()->document_id;
  const auto datasources = sync_lib::local_store::list_datasources(store, made.database).value();
  // Relies on a new database having a datasource with a first column; at(0) throws if either is
  // absent.
  made.datasource = datasources.at(0).id;
  made.name_column = datasources.at(0).columns.at(0).id;
  const auto submit = [&](op_schema::op::Variant op) { EXPECT_TRUE(store.submit_op(op_schema::Op{std::move(op)}, "setup")); };
  // The order matters: columns first, then the row, then its cells, as each operation names by id
  // what an earlier one made.
  submit(op_schema::AddColumn{made.datasource, "c-chapter", "Chapter", "number", "{}", 1, false, "viewer", "editor"});
  submit(op_schema::AddColumn{made.datasource, "c-status", "Status", "select", kStatusOptions, 2, false, "viewer", "editor"});
  // A row the conversation never changes. It gives the query of turn 1 something to show, and its
  // operations must be filtered out of the log later.
  submit(op_schema::CreateRow{made.datasource, "r-berserk", 1, "", ""});
  submit(op_schema::UpdateCell{made.datasource, "r-berserk", made.name_column, R"({"type":"Text","value":"Berserk"})"});
  submit(op_schema::UpdateCell{made.datasource, "r-berserk", "c-chapter", R"({"type":"Number","value":374.0})"});
  submit(op_schema::UpdateCell{made.datasource, "r-berserk", "c-status", R"({"type":"Select","value":"opt-read"})"});
  return made;
}

TEST(AssistantEndToEndTest, AConversationEditsAPageAndADatabaseThroughEveryLayer) {
  // Taken before the setup, so the limit of 60 seconds at the end covers starting and stopping the
  // servers too.
  const auto started_at = std::chrono::steady_clock::now();
  const std::size_t threads_before = thread_count();
  {
    // This inner block ends everything the test starts before threads and child processes are
    // counted again. Locals go in reverse order, so the device stops its engine while app_runtime
    // and the backend are still there.
    AssistantBackend backend;
    runtime::Runtime app_runtime{{.worker_threads = 2}};
    // Used only to wait for chat events, apart from the runtime on which the application's own
    // work runs.
    runtime::Runtime test_runtime{{.worker_threads = 0}};
    Device device(app_runtime, backend);
    ASSERT_TRUE(eventually([&] { return device.is_connected(); })) << "the sync client did not connect";
    const Workspace workspace = make_workspace(device);

    // The JavaScript client writes the page; the assistant edits it as a second collaborator.
    test_peers::NodePeer js{"collab_js_client.mjs"};
    js.request({{"cmd", "open"}, {"url", backend.collab_url()}, {"token", backend.token()}, {"documents", {workspace.page}}});
    js.request({{"cmd", "page"}, {"document", workspace.page}, {"blocks", page_blocks()}});
    // Asks the client for its present state on each call. Edits by the assistant arrive there with
    // a delay, so a check on the result has to poll.
    const auto page_xml = [&] { return js.request({{"cmd", "state"}, {"document", workspace.page}})["xml"].get<std::string>(); };

    // ---- The script of the model, written once the ids exist ----
    // The model names the page by its number in the listing it is given (checked below).
    std::string page_ref;
    {
      const auto listed = sync_lib::local_store::list_collection_documents(device.store(), workspace.collection).value();
      for (std::size_t i = 0; i < listed.size(); ++i) {
        // The listing counts from 1, so the document at index 1 is "#2". The page is looked up
        // because its place is not assumed.
        if (listed[i].id == workspace.page) page_ref = "#" + std::to_string(i + 1);
      }
      // Exactly two, which makes "#3" in turn 3 the first number past the end.
      ASSERT_EQ(listed.size(), 2u);
      ASSERT_FALSE(page_ref.empty());
    }
    const std::string turn1_text = "Add One Piece chapter 1200 to my tracker and log it";
    const std::string turn1_answer = "Logged chapter 1200 in Tracker and in your reading log.";
    // The values are loose on purpose for the checks below: "chapter" must find the column
    // Chapter, the text "1200" must be stored as the number 1200.0, and "reading" as the option's
    // id. The inserted sentence differs from the task's text, so turn 2 can still name the task
    // without doubt.
    const std::vector<Step> turn1 = {
        {"t1-list", "list_documents", Json::object()},
        {"t1-rows", "db_query_rows", {{"database_id", workspace.database_document}}},
        {"t1-add", "db_add_row",
         {{"database_id", workspace.database_document},
          {"values", {{"Name", "One Piece"}, {"chapter", "1200"}, {"Status", "reading"}}}}},
        {"t1-read", "read_document", {{"document_id", page_ref}}},
        {"t1-insert", "insert_content",
         {{"document_id", page_ref}, {"content", "Read One Piece chapter 1200 on Monday."}, {"position", "after"},
          {"anchor", "Chapters I read this month."}}},
        {"t1-cell", "update_table_cell",
         {{"document_id", page_ref}, {"row_anchor", "One Piece"}, {"search", "1199"}, {"new_value", "1200"}}},
    };
    // Both lists live through all three turns: a later turn's rules have to name every call made
    // before it.
    Json responses = Json::array();
    std::vector<std::string> calls;
    add_turn(responses, calls, turn1_text, turn1, turn1_answer);
    backend.write_script(responses);

    // ---- The application's part: the holders, the service, the chat state ----
    auto token_holder = std::make_shared<llm_chat::SharedAccessToken>();
    token_holder->set(backend.token());
    auto workspace_holder = std::make_shared<llm_chat::SharedWorkspaceId>();
    workspace_holder->set(seed::kOrgA);
    const fs::path data_folder = backend.dir() / "data";
    std::optional<agent_tools::chat_setup::ChatServiceStart> chat;
    {
      // Makes app_runtime the current one on this thread while the service is set up; the guard
      // lets go at the end of the block.
      auto entered = app_runtime.handle().enter();
      chat.emplace(agent_tools::chat_setup::init_chat_service(
          {.collab_ws_url = backend.collab_url(), .search_api_url = backend.http_url() + "/"}, device.client,
          backend.token(), token_holder, workspace_holder, {.data_folder = data_folder}));
    }
    llm_chat::ChatState state;
    const std::string conversation = "conversation-1";
    std::vector<ChatEvent::RestorePointRecorded> restore_points;
    // Sends the user's text as the chat panel's send action does, then applies every event
    // of the turn to the chat state; returns the events as short texts.
    const auto run_turn = [&](const std::string& text) {
      chat->service.send({llm_chat::EngineRequest::SendMessage{conversation, text, workspace.page, false}});
      state.send_counter += 1;
      state.streaming = true;
      state.conversations[conversation].push_back({text, {ChatItemKind::User{}}});
      std::vector<std::string> seen;
      for (;;) {
        // The 20 seconds apply to each event, not to the turn. The outer value is empty when the
        // time runs out and the inner one when the channel yields no event. Both end the turn with
        // "no event", so the comparison fails and shows what had arrived, where a plain wait would
        // hang.
        auto event = test_runtime.block_on(runtime::timeout(20s, chat->events.recv()));
        if (!event || !*event) {
          seen.push_back("no event");
          return seen;
        }
        ChatEvent& value = **event;
        seen.push_back(describe(value));
        if (auto* point = std::get_if<ChatEvent::RestorePointRecorded>(&value.value)) restore_points.push_back(*point);
        // Worked out before the event is moved into the chat state. A restore point does not end
        // the turn, as TurnComplete still follows it.
        const bool ends = std::holds_alternative<ChatEvent::TurnComplete>(value.value) ||
                          std::holds_alternative<ChatEvent::TurnStopped>(value.value) ||
                          std::holds_alternative<ChatEvent::Error>(value.value);
        state.update(std::move(value));
        if (ends) return seen;
      }
    };

    // ---- Turn 1: list, query, add a row, read the page, insert a line, change a cell ----
    std::vector<std::string> turn1_tools;
    for (const auto& step : turn1) turn1_tools.push_back(step.tool);
    ASSERT_EQ(run_turn(turn1_text), expected_events(turn1_tools, turn1_answer));
    EXPECT_EQ(state.conversations[conversation], expected_items(turn1_text, turn1_tools, turn1_answer));
    EXPECT_FALSE(state.streaming);

    auto log = backend.request_log();
    // Six requests answered by a call and a seventh answered by the text.
    ASSERT_EQ(log.size(), turn1.size() + 1);
    // The request at index i carries the results of the first i calls of the conversation. The row
    // was added by the third call, so its result is first seen at index 3.
    const std::string added = tool_result_in(log[3], "t1-add");
    const auto row_at = added.find("row_id: ");
    ASSERT_NE(row_at, std::string::npos) << added;
    // Cuts out what lies between "row_id: ", which is 8 characters long, and the next ")". With
    // row_at 10 and the bracket at 21, that is 3 characters from position 18.
    const std::string new_row = added.substr(row_at + 8, added.find(')', row_at) - row_at - 8);

    // ---- Turn 2: the model read the row id in the first turn's result ----
    const std::string turn2_text = "Now mark it read and rename the log";
    const std::string turn2_answer = "Marked it read and renamed the log.";
    // Capitals throughout in "STATUS" and "READ" check that neither the column's name nor the
    // option's label depends on case.
    const std::vector<Step> turn2 = {
        {"t2-task", "toggle_task", {{"document_id", page_ref}, {"task_text", "Read One Piece 1200"}}},
        {"t2-row", "db_update_row",
         {{"database_id", workspace.database_document}, {"row_id", new_row}, {"values", {{"STATUS", "READ"}}}}},
        {"t2-title", "document_title", {{"document_id", page_ref}, {"new_title", "Reading log 2026"}}},
    };
    const std::string turn3_text = "Make Egghead bold";
    const std::string turn3_answer = "Egghead is bold now.";
    const auto bold = [](const std::string& document) {
      return Json{{"document_id", document}, {"text", "Egghead"}, {"mark", "bold"}, {"enable", true}};
    };
    // Only two documents were listed.
    const std::vector<Step> turn3 = {{"t3-wrong", "toggle_mark", bold("#3")}, {"t3-right", "toggle_mark", bold(page_ref)}};
    // These rules could not be written earlier, as turn 2 names the row id that turn 1 produced.
    // `calls` already holds the six ids of turn 1 here.
    add_turn(responses, calls, turn2_text, turn2, turn2_answer);
    add_turn(responses, calls, turn3_text, turn3, turn3_answer);
    backend.write_script(responses);

    std::vector<std::string> turn2_tools;
    for (const auto& step : turn2) turn2_tools.push_back(step.tool);
    ASSERT_EQ(run_turn(turn2_text), expected_events(turn2_tools, turn2_answer));
    const std::vector<std::string> turn3_tools{"toggle_mark", "toggle_mark"};
    ASSERT_EQ(run_turn(turn3_text), expected_events(turn3_tools, turn3_answer));
    std::vector<ChatItem> items = expected_items(turn1_text, turn1_tools, turn1_answer);
    // The first bold names a document that was not listed: it fails.
    for (auto more : {expected_items(turn2_text, turn2_tools, turn2_answer),
                      expected_items(turn3_text, turn3_tools, turn3_answer, {0})}) {
      items.insert(items.end(), more.begin(), more.end());
    }
    EXPECT_EQ(state.conversations[conversation], items);
    // One record per turn, also for turn 3 with its failed call.
    ASSERT_EQ(state.restore_records[conversation].size(), 3u);

    // ---- What the model was given ----
    log = backend.request_log();
    // One request per call and one more per turn for the answer: 6 + 3 + 2 + 3 = 14.
    ASSERT_EQ(log.size(), turn1.size() + turn2.size() + turn3.size() + 3);
    EXPECT_EQ(log[0]["org_id"], seed::kOrgA);
    EXPECT_EQ(log[0]["messages"][0]["role"], "system");
    // The page id was passed with SendMessage, and the system message must hand it on to the
    // model.
    EXPECT_THAT(log[0]["messages"][0]["content"].get<std::string>(),
                testing::HasSubstr("The user is currently viewing the document with id `" + workspace.page + "`"));
    // Confirms that the number computed from the store is the one the model is shown, on which all
    // the page calls rest.
    EXPECT_THAT(tool_result_in(log[1], "t1-list"),
                testing::AllOf(testing::HasSubstr(page_ref + " — Reading log (id: " + workspace.page + ")"),
                               testing::HasSubstr(" — Tracker (id: " + workspace.database_document + ")")));
    // The status appears as the label "Read", not as the stored opt-read. The pattern accepts the
    // chapter as 374 or 374.0.
    EXPECT_THAT(tool_result_in(log[2], "t1-rows"),
                testing::AllOf(testing::HasSubstr("Columns: row_id | Name | Chapter | Status"),
                               testing::ContainsRegex("r-berserk \\| Berserk \\| 374(\\.0)? \\| Read")));
    EXPECT_THAT(tool_result_in(log[4], "t1-read"),
                testing::AllOf(testing::HasSubstr("Chapters I read this month."), testing::HasSubstr("Read One Piece 1200"),
                               testing::HasSubstr("Berserk")));
    // The last request holds the whole conversation, so both results of turn 3 can be read from
    // it.
    const std::string refused = tool_result_in(log.back(), "t3-wrong");
    EXPECT_TRUE(refused.starts_with("[NOT_RETRYABLE]")) << refused;
    EXPECT_THAT(refused, testing::HasSubstr("Document #3 not found"));
    EXPECT_FALSE(tool_result_in(log.back(), "t3-right").starts_with("[")) << tool_result_in(log.back(), "t3-right");

    // ---- The page as the JavaScript client sees it ----
    const std::vector<std::string> page_shows = {
        "<title>Reading log 2026</title>",
        "<paragraph>Chapters I read this month.</paragraph><paragraph>Read One Piece chapter 1200 on Monday.</paragraph>",
        "<paragraph>Next up: the <bold>Egghead</bold> arc.</paragraph>",
        "checked=\"true\"",
        "<paragraph>One Piece</paragraph></table_cell><table_cell><paragraph>1200</paragraph>",
    };
    const auto shows_all = [&](const std::string& xml) {
      for (const auto& piece : page_shows) {
        if (xml.find(piece) == std::string::npos) return false;
      }
      return true;
    };
    std::string client_xml;
    // The assignment inside the condition keeps the latest page, so a failure prints what the
    // client had at the last try.
    EXPECT_TRUE(eventually([&] { return shows_all(client_xml = page_xml()); })) << client_xml;

    // ---- The database: the assistant's file, the log, the server, the second device ----
    const fs::path datasource_file =
        agent_tools::chat_setup::assistant_database_folder(data_folder) / (workspace.datasource + ".sqlite");
    // Sorting by the second column, the type, gives Number, Select, Text whatever the name
    // column's id is. The file is opened read-only because the chat service is still running.
    EXPECT_EQ(test_peers::run_command(fmt::format(
                  "sqlite3 -readonly '{}' \"SELECT column_id, json_extract(value_json, '$.type'), "
                  "json_extract(value_json, '$.value') FROM _cells WHERE row_id = '{}' ORDER BY 2\"",
                  datasource_file.string(), new_row)),
              fmt::format("c-chapter|Number|1200.0\nc-status|Select|opt-read\n{}|Text|One Piece\n", workspace.name_column));

    // Every entry reaches the server: the frames say acknowledged.
    std::vector<LoggedOp> ops;
    EXPECT_TRUE(eventually([&] {
      // Read afresh on every try, so `ops` ends up as the log of the last one, which the checks
      // below go on to use.
      ops = logged_ops(*device.kv);
      return std::ranges::all_of(ops, [](const LoggedOp& op) { return op.acknowledged; });
    }));
    std::vector<LoggedOp> row_ops;
    for (const LoggedOp& op : ops) {
      // A created row has its own id in "id", while cell operations point to it through "row_id".
      // When "row_id" is present it alone decides.
      if (op.fields.contains("row_id") ? op.fields.at("row_id") == new_row : op.fields.contains("id") && op.fields.at("id") == new_row) {
        row_ops.push_back(op);
      }
    }
    std::vector<std::string> row_changes;
    for (const LoggedOp& op : row_ops) {
      row_changes.push_back(op.kind == "create_row" ? "create_row"
                                                    : op.fields.at("column_id") + "=" + op.fields.at("value_json"));
    }
    // Status comes before chapter because the scripted arguments are dumped with sorted keys, and
    // capitals sort before small letters: Name, Status, chapter. The last entry is the update of
    // turn 2.
    EXPECT_EQ(row_changes, (std::vector<std::string>{"create_row", workspace.name_column + R"(={"type":"Text","value":"One Piece"})",
                                                     R"(c-status={"type":"Select","value":"opt-reading"})",
                                                     R"(c-chapter={"type":"Number","value":1200.0})",
                                                     R"(c-status={"type":"Select","value":"opt-read"})"}));
    ASSERT_EQ(row_ops.size(), 5u);
    EXPECT_EQ(restore_points.size(), 3u);

    // A second device of the same user receives and applies them.
    {
      // Starts with an empty store of its own, so whatever it shows of the row came through the
      // server.
      Device other(app_runtime, backend);
      sync_lib::DatabaseController controller(backend.dir() / "other-databases", other.client->local_store());
      std::vector<sync_lib::RowCell> cells;
      EXPECT_TRUE(eventually([&] {
        for (const LoggedOp& op : row_ops) {
          // Looks for the same op ids in this device's log before opening the database, so the
          // cells are not taken from a half-received row.
          auto found = sync_lib::op_log_reader::find_entry(other.store(), op.op_id);
          if (!found || !*found) return false;
        }
        auto opened = controller.open_database(workspace.database);
        if (!opened) return false;
        for (const auto& row : opened->rows) {
          if (row.id == new_row) cells = row.cells;
        }
        return true;
      })) << "the second device did not apply the assistant's operations";
      std::map<std::string, std::string> values;
      // A cell without a value is parsed as null and shows up as "null" instead of throwing.
      // dump() keeps the type visible: texts stay quoted and 1200.0 stays a float.
      for (const auto& cell : cells) values[cell.column_id] = Json::parse(cell.value_json.value_or("null"))["value"].dump();
      EXPECT_EQ(values, (std::map<std::string, std::string>{
                            {workspace.name_column, "\"One Piece\""}, {"c-chapter", "1200.0"}, {"c-status", "\"opt-read\""}}));
    }

    // ---- The end of the session: the page's cached state reads the same in node's yjs ----
    chat->service.shutdown();
    // Puts the sender of a fresh channel in place of the one held so far, so that the test no
    // longer keeps the old channel open while it waits for the threads.
    chat->restore = runtime::mpsc::unbounded<llm_chat::RestoreRequest>().first;
    EXPECT_TRUE(chat->service.wait_for_threads(20s));
    // The service is gone before the cached page is read, so nothing of the assistant can still be
    // writing it.
    chat.reset();
    const auto cached = sync_lib::local_store::get_document_content(device.store(), workspace.page).value();
    ASSERT_TRUE(cached.has_value());
    test_peers::NodePeer yjs{"yjs_peer.mjs"};
    yjs.request({{"cmd", "new"}, {"client", 1}, {"gc", true}});
    // The update is binary and the commands are JSON, so it crosses as hex.
    yjs.request({{"cmd", "apply"}, {"update", test_peers::hex(*cached)}});
    const std::string cached_xml = yjs.request({{"cmd", "body"}})["xml"];
    // The whole text must be equal, which is stricter than finding the expected pieces: the cache
    // may neither lack an edit nor hold one the other client does not have.
    EXPECT_EQ(cached_xml, page_xml());
    EXPECT_TRUE(shows_all(cached_xml)) << cached_xml;
  }

  // ---- Nothing left behind ----
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; }, 10s))
      << thread_count() << " threads, " << threads_before << " before";
  // Polled because the system may take a moment to clear away a process. The list must be empty,
  // so this also relies on the test program having no other children.
  EXPECT_TRUE(eventually([] { return child_processes().empty(); }, 10s)) << testing::PrintToString(child_processes());
  const auto took = std::chrono::steady_clock::now() - started_at;
  EXPECT_LT(took, 60s);
  std::printf("the conversation end to end took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
