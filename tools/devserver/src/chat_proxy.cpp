/*
 * Checks a chat request and picks a scripted response for it. The checks return their first
 * complaint as text, or nothing. check_wrapper proves the shapes that check_conversation and
 * ChatScript::answer then index without testing, so it has to pass before either is called.
 * ChatScript::answer reloads a changed script, chooses a response by its `when` or by script
 * order, turns it into bytes and hands out a copy. ChatLog works apart from this, under a lock of
 * its own.
 */
#include "chat_proxy.hpp"

#include <base/log.hpp>

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace devserver::chat {
namespace {

constexpr base::Logger kChatProxyLog{"devserver::chat"};

using nlohmann::json;

// Tells only that nothing unexpected is present: an empty object passes, so required members are
// tested separately.
bool has_only(const json& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) return false;
  }
  return true;
}

bool is_string_member(const json& object, const char* key) {
  // find rather than operator[], which on a const object must not be given a missing key. For a
  // value that is no object find yields end(), so the answer is then false.
  const auto found = object.find(key);
  return found != object.end() && found->is_string();
}

std::optional<std::string> check_message(const json& message, std::size_t index) {
  const std::string where = fmt::format("messages[{}]", index);
  if (!message.is_object()) return where + " is not an object";
  if (!has_only(message, {"role", "content", "tool_calls", "tool_call_id"})) return where + " has an unknown member";
  if (!is_string_member(message, "role")) return where + ".role must be a string";
  const std::string role = message["role"];
  if (role != "system" && role != "user" && role != "assistant" && role != "tool") {
    return where + ".role must be system, user, assistant or tool";
  }
  // Content is required even of an assistant message that only carries tool calls: null is
  // refused, an empty string passes.
  if (!is_string_member(message, "content")) return where + ".content must be a string";
  if (message.contains("tool_call_id") && !message["tool_call_id"].is_string()) {
    return where + ".tool_call_id must be a string";
  }
  if (message.contains("tool_calls")) {
    const json& calls = message["tool_calls"];
    if (!calls.is_array()) return where + ".tool_calls must be an array";
    for (const json& call : calls) {
      if (!call.is_object() || !has_only(call, {"id", "name", "arguments"}) || !is_string_member(call, "id") ||
          !is_string_member(call, "name") || !is_string_member(call, "arguments")) {
        return where + ".tool_calls holds a call that is not {id, name, arguments} of strings";
      }
      // Arguments are JSON text inside a JSON string, so they are parsed on their own. With
      // exceptions off a failed parse gives a discarded value: "{}" passes, an empty string does
      // not.
      if (json::parse(call["arguments"].get<std::string>(), nullptr, false).is_discarded()) {
        return where + ".tool_calls holds arguments that are not JSON text";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_tool(const json& tool, std::size_t index) {
  const std::string where = fmt::format("tools[{}]", index);
  // value() throws on anything but an object, so is_object() must come first. A missing type reads
  // as null, which differs from "function", so absent and wrong types are refused together.
  if (!tool.is_object() || tool.value("type", json()) != "function" || !tool.contains("function") ||
      !tool["function"].is_object()) {
    return where + " is not a function tool";
  }
  const json& function = tool["function"];
  if (!is_string_member(function, "name")) return where + ".function.name must be a string";
  const auto parameters = function.find("parameters");
  // "type" must be there and say "object"; "properties" and "required" may be absent but must have
  // the right kind when present.
  if (parameters == function.end() || !parameters->is_object() || parameters->value("type", json()) != "object" ||
      (parameters->contains("properties") && !(*parameters)["properties"].is_object()) ||
      (parameters->contains("required") && !(*parameters)["required"].is_array())) {
    return where + ".function.parameters must be an object schema";
  }
  return std::nullopt;
}

// A plain string or "data" goes out verbatim, so a script can also send text that is not JSON. The
// other kinds become an object with a "type": {"delta": "Hi"} gives
// {"content":"Hi","type":"delta"}. When a frame has several of these members, the first one tested
// here wins.
std::string frame_payload(const json& frame) {
  if (frame.is_string()) return frame.get<std::string>();
  if (frame.contains("data")) return frame["data"].get<std::string>();
  json payload;
  if (frame.contains("delta")) {
    payload = {{"type", "delta"}, {"content", frame["delta"]}};
  } else if (frame.contains("tool_call")) {
    payload = frame["tool_call"];
    // Set after the copy, so it replaces a "type" the script's own object may hold.
    payload["type"] = "tool_call";
  } else if (frame.contains("error")) {
    payload = frame["error"];
    payload["type"] = "error";
  } else if (frame.contains("done")) {
    payload = {{"type", "done"}};
  } else {
    // ChatScript::answer catches this and turns it into a 500 with the text.
    throw std::runtime_error("unknown frame " + frame.dump());
  }
  return payload.dump();
}

// The scripted stream as pieces: frames between stalls form one run of bytes, cut into
// chunks of the given sizes in turn.
std::vector<Answer::Piece> stream_pieces(const json& response) {
  // A blank line ends a server-sent event, in either line-ending style.
  const std::string separator = response.value("crlf", false) ? "\r\n\r\n" : "\n\n";
  std::vector<std::size_t> sizes;
  if (response.contains("chunk_sizes")) sizes = response["chunk_sizes"].get<std::vector<std::size_t>>();
  // Counts on across runs, so the sizes cycle over the whole stream and do not restart after a
  // stall.
  std::size_t next_size = 0;
  std::vector<Answer::Piece> pieces;
  Answer::Piece run;
  // Turns the gathered run into pieces and empties it. With sizes [3, 5] a run of 10 bytes becomes
  // pieces of 3, 5 and 2, and the next run begins with a 5.
  auto flush = [&] {
    std::string_view bytes = run.bytes;
    std::chrono::milliseconds stall = run.stall;
    if (sizes.empty()) {
      pieces.push_back({stall, std::string(bytes)});
    } else {
      while (!bytes.empty()) {
        // At least 1, since a size of 0 would take nothing off the run and the loop would never
        // end.
        const std::size_t size = std::max<std::size_t>(1, sizes[next_size++ % sizes.size()]);
        pieces.push_back({stall, std::string(bytes.substr(0, size))});
        // Only the first piece of a run waits; the rest follow at once.
        stall = std::chrono::milliseconds(0);
        // substr cuts an oversized count by itself, but remove_prefix must not be given more than
        // is left.
        bytes.remove_prefix(std::min(size, bytes.size()));
      }
    }
    // Last, because `bytes` is a view into run.bytes.
    run = {};
  };
  for (const json& frame : response.value("frames", json::array())) {
    const auto stall = frame.is_object() ? std::chrono::milliseconds(frame.value("stall_ms", 0)) : std::chrono::milliseconds(0);
    // A stall closes the run before it, so those bytes go out without waiting. Frames a, b and
    // then c with stall_ms 50 make two runs: a and b together, then c after 50 ms.
    if (stall.count() > 0) {
      if (!run.bytes.empty()) flush();
      run.stall = stall;
    }
    run.bytes += "data: " + frame_payload(frame) + separator;
  }
  if (!run.bytes.empty() || run.stall.count() > 0) flush();
  return pieces;
}

Answer answer_of(const json& response) {
  Answer answer;
  answer.status = response.value("status", 200);
  // "frames" decides the kind of answer; a "body" beside it is not read. A member of the wrong
  // JSON type throws, which ChatScript::answer handles.
  if (response.contains("frames")) {
    answer.is_stream = true;
    answer.content_type = "text/event-stream";
    answer.pieces = stream_pieces(response);
  } else {
    // A string is sent as it stands, as plain text; any other value is sent as JSON. No body at
    // all gives empty plain text.
    const json body = response.value("body", json(""));
    answer.content_type = body.is_string() ? "text/plain; charset=utf-8" : "application/json";
    answer.body = body.is_string() ? body.get<std::string>() : body.dump();
  }
  return answer;
}

// Returns a pointer into `messages`, valid only as long as that array is, or null when no message
// has the role.
const json* last_with_role(const json& messages, std::string_view role) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if ((*it)["role"] == role) return &*it;
  }
  return nullptr;
}

// The name of the tool whose result the last message is, if it is one.
std::optional<std::string> last_tool_result(const json& messages) {
  // The empty test comes first because back() must not be called on an empty array.
  if (messages.empty() || messages.back()["role"] != "tool" || !messages.back().contains("tool_call_id")) {
    return std::nullopt;
  }
  const std::string id = messages.back()["tool_call_id"];
  // Searched from the end, so if an id occurs in several calls the latest one gives the name.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    for (const json& call : it->value("tool_calls", json::array())) {
      if (call["id"] == id) return call["name"].get<std::string>();
    }
  }
  return std::nullopt;
}

// The ids of every tool call the request carries, in the order of its messages.
std::vector<std::string> tool_call_ids(const json& messages) {
  std::vector<std::string> ids;
  for (const json& message : messages) {
    for (const json& call : message.value("tool_calls", json::array())) ids.push_back(call["id"].get<std::string>());
  }
  return ids;
}

// Every condition `when` names must hold; a `when` naming none matches nothing.
bool matches(const json& when, const json& messages, std::uint64_t request_number) {
  if (!when.contains("user_text") && !when.contains("tool_result") && !when.contains("request") &&
      !when.contains("tool_calls")) {
    return false;
  }
  if (when.contains("user_text")) {
    // Only the latest user message is searched, for the text anywhere in it; earlier ones do not
    // count.
    const json* user = last_with_role(messages, "user");
    if (user == nullptr ||
        (*user)["content"].get<std::string>().find(when["user_text"].get<std::string>()) == std::string::npos) {
      return false;
    }
  }
  // An empty optional equals no string, so a conversation that does not end in a tool result fails
  // here.
  if (when.contains("tool_result") && last_tool_result(messages) != when["tool_result"].get<std::string>()) return false;
  if (when.contains("request") && when["request"].get<std::uint64_t>() != request_number) return false;
  // The whole list must agree in ids, order and length; an empty list matches a conversation
  // without tool calls.
  if (when.contains("tool_calls") && tool_call_ids(messages) != when["tool_calls"].get<std::vector<std::string>>()) {
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> check_wrapper(const json& body) {
  if (!body.is_object()) return "the body must be a JSON object";
  if (!has_only(body, {"org_id", "model", "messages", "tools"})) return "the body has an unknown member";
  if (!is_string_member(body, "org_id")) return "org_id must be a string";
  if (!is_string_member(body, "model")) return "model must be a string";
  if (!body.contains("messages") || !body["messages"].is_array()) return "messages must be an array";
  // An absent "tools" is accepted but an empty array is not; an empty "messages" passes.
  if (body.contains("tools") && (!body["tools"].is_array() || body["tools"].empty())) {
    return "tools must be a non-empty array when present";
  }
  std::size_t index = 0;
  for (const json& message : body["messages"]) {
    if (auto refused = check_message(message, index++)) return refused;
  }
  index = 0;
  for (const json& tool : body.value("tools", json::array())) {
    if (auto refused = check_tool(tool, index++)) return refused;
  }
  return std::nullopt;
}

// Needs a body that check_wrapper has accepted. One pass in message order collects the ids called
// and the ids answered, and what was called but never answered is found at the end.
std::optional<std::string> check_conversation(const json& body) {
  const json& messages = body["messages"];
  std::set<std::string> called;
  std::set<std::string> answered;
  for (const json& message : messages) {
    if (message["role"] == "tool") {
      const std::string id = message.value("tool_call_id", "");
      // `called` holds only ids from earlier messages at this point, so a result placed before its
      // call is refused.
      if (!called.contains(id)) return fmt::format("tool message for '{}' answers no earlier tool call", id);
      answered.insert(id);
    }
    for (const json& call : message.value("tool_calls", json::array())) called.insert(call["id"].get<std::string>());
  }
  for (const std::string& id : called) {
    if (!answered.contains(id)) return fmt::format("tool call '{}' has no tool message with its result", id);
  }
  return std::nullopt;
}

Answer message_answer(int status, std::string_view message) {
  Answer answer;
  answer.status = status;
  answer.content_type = "application/json";
  answer.body = json{{"message", message}}.dump();
  return answer;
}

// The caller must hold mutex_.
void ChatScript::reload_if_changed() {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(file_, error);
  const auto size = error ? 0 : std::filesystem::file_size(file_, error);
  if (error) {
    load_error_ = "cannot read the chat script " + file_.string();
    // Forgetting the time forces a load once the file is readable again, even if its time and size
    // are as before; otherwise the error would stay.
    loaded_time_.reset();
    return;
  }
  if (loaded_time_ == time && loaded_size_ == size) return;
  // Noted before parsing, so a malformed script is not parsed at every request: its error is
  // answered until the file changes.
  loaded_time_ = time;
  loaded_size_ = size;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  json script = json::parse(text.str(), nullptr, false);
  // A failed parse gives a discarded value, which is no object, so this one test covers it too.
  if (!script.is_object() || !script.contains("responses") || !script["responses"].is_array()) {
    load_error_ = "the chat script is not {\"responses\": [...]}";
    return;
  }
  load_error_.reset();
  // responses_, used_ and built_ share one index and must be replaced together.
  responses_ = script["responses"];
  used_.assign(responses_.size(), false);
  built_.assign(responses_.size(), std::nullopt);
  requests_ = 0;
  kChatProxyLog.info("chat script loaded: {} responses", responses_.size());
}

Answer ChatScript::answer(const json& body) {
  std::lock_guard lock(mutex_);
  reload_if_changed();
  if (load_error_) return message_answer(500, *load_error_);
  // Counts from 1 after each load, including requests that find no response.
  const std::uint64_t number = ++requests_;
  const json& messages = body["messages"];
  std::optional<std::size_t> chosen;
  // Conditional responses are tried first, in script order, and can be used again; the others
  // serve once each, in order. For the script A, B with `when` {"request": 2}, C, the first three
  // requests get A, B, C and a fourth gets the 500.
  for (std::size_t i = 0; !chosen && i < responses_.size(); ++i) {
    if (responses_[i].contains("when") && matches(responses_[i]["when"], messages, number)) chosen = i;
  }
  for (std::size_t i = 0; !chosen && i < responses_.size(); ++i) {
    if (responses_[i].contains("when") || used_[i]) continue;
    used_[i] = true;
    chosen = i;
  }
  if (!chosen) return message_answer(500, "no scripted response left");
  if (!built_[*chosen]) {
    try {
      built_[*chosen] = answer_of(responses_[*chosen]);
    } catch (const std::exception& error) {
      // A failure is not kept in built_, but a response without `when` is already marked used, so
      // the next request moves on.
      return message_answer(500, std::string("bad scripted response: ") + error.what());
    }
  }
  return *built_[*chosen];
}

void ChatLog::append(std::string_view body) {
  // One line per request: the body as compact JSON, or as a JSON string when it is not JSON.
  json parsed = json::parse(body, nullptr, false);
  // Compact output escapes line breaks inside strings, which keeps one request to one line.
  // `replace` is needed because dump() otherwise throws on bytes that are not UTF-8.
  const std::string line =
      (parsed.is_discarded() ? json(std::string(body)) : parsed).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(mutex_);
  // Declared after the lock and so closed before it is released: a line is handed over whole
  // before another thread writes.
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out << line;
}

}  // namespace devserver::chat
