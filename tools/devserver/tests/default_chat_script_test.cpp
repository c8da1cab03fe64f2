// The chat script scripts/backend gives the devserver: read by the devserver's own script
// reader, one conversation is played through it as the assistant would, answering every
// tool call, and each call is held against the tool manifest the assistant offers.
#include "chat_proxy.hpp"

#include <agent_tool_manifest/tool_registry.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <varlo_test/paths.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace devserver::chat {
namespace {

using Json = nlohmann::json;
namespace manifest = agent_tool_manifest;

const std::filesystem::path kScript =
    std::filesystem::path(varlo_test::source_dir()) / "tools" / "devserver" / "chat" / "default_script.json";

// The JSON payloads of a streamed answer's events, in order ("data: ..." blocks).
std::vector<Json> events(const Answer& answer) {
  std::string bytes;
  for (const Answer::Piece& piece : answer.pieces) bytes += piece.bytes;
  std::vector<Json> payloads;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\n\n", start);
    const std::string block = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_TRUE(block.starts_with("data: ")) << block;
    payloads.push_back(Json::parse(block.substr(6)));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return payloads;
}

// Whether `value` is of the JSON type the manifest gives the parameter.
bool has_type(const Json& value, manifest::ToolParamType type) {
  switch (type) {
    case manifest::ToolParamType::String: return value.is_string();
    case manifest::ToolParamType::Integer: return value.is_number_integer();
    case manifest::ToolParamType::Boolean: return value.is_boolean();
    case manifest::ToolParamType::Array: return value.is_array();
    case manifest::ToolParamType::Object: return value.is_object();
  }
  return false;
}

// Every argument is one the tool takes, of its type, and every required one is there.
void expect_valid_call(const Json& call) {
  const manifest::ToolRegistryEntry* tool = manifest::find_tool(call.at("name").get<std::string>());
  ASSERT_NE(tool, nullptr) << call.dump();
  const Json arguments = Json::parse(call.at("arguments").get<std::string>());
  ASSERT_TRUE(arguments.is_object()) << call.dump();
  for (const auto& [name, value] : arguments.items()) {
    const auto param = std::ranges::find(tool->params(), name, &manifest::ToolParam::name);
    ASSERT_NE(param, tool->params().end()) << name << " in " << call.dump();
    EXPECT_TRUE(has_type(value, param->param_type)) << name << " in " << call.dump();
  }
  for (const manifest::ToolParam& param : tool->params()) {
    EXPECT_TRUE(!param.required || arguments.contains(param.name)) << param.name << " missing in " << call.dump();
  }
}

struct Turn {
  std::vector<std::string> tools;
  std::string text;
};

// One user turn: requests until the model answers with text, each tool call answered with
// a result, as the assistant does (a failure is a result too: the script goes on either
// way). Stops after a bounded number of requests.
Turn play_turn(ChatScript& script, Json& messages, const std::string& user_text) {
  messages.push_back({{"role", "user"}, {"content", user_text}});
  Turn turn;
  for (int request = 0; request < 20 && turn.text.empty(); ++request) {
    const Json body = {{"org_id", ""}, {"model", "m"}, {"messages", messages}};
    EXPECT_EQ(check_wrapper(body), std::nullopt);
    EXPECT_EQ(check_conversation(body), std::nullopt);
    const Answer answer = script.answer(body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    if (answer.status != 200) break;
    EXPECT_TRUE(answer.is_stream);
    const std::vector<Json> payloads = events(answer);
    EXPECT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back(), Json({{"type", "done"}}));
    for (const Json& payload : payloads) {
      if (payload["type"] == "delta") turn.text += payload["content"].get<std::string>();
      if (payload["type"] != "tool_call") continue;
      expect_valid_call(payload);
      const Json call = {{"id", payload["id"]}, {"name", payload["name"]}, {"arguments", payload["arguments"]}};
      messages.push_back({{"role", "assistant"}, {"content", ""}, {"tool_calls", {call}}});
      messages.push_back({{"role", "tool"}, {"content", "ok"}, {"tool_call_id", payload["id"]}});
      turn.tools.push_back(payload["name"]);
    }
  }
  return turn;
}

TEST(DefaultChatScriptTest, EveryMessageRunsTheToolsInTurnAndEndsInText) {
  ASSERT_TRUE(std::filesystem::exists(kScript)) << kScript;
  ChatScript script(kScript);
  // Whatever the user writes, in a new chat or a later message of the same one.
  Json messages = Json::array();
  for (const std::string text : {"hello", "Write me a note", "and again?"}) {
    SCOPED_TRACE(text);
    const Turn turn = play_turn(script, messages, text);
    EXPECT_EQ(turn.tools, (std::vector<std::string>{"create_document", "list_documents", "insert_content",
                                                    "document_title", "search_workspace"}));
    EXPECT_NE(turn.text.find("Assistant notes"), std::string::npos) << turn.text;
  }
}

}  // namespace
}  // namespace devserver::chat
