/*
 * Checks the JSON body built for chat completions in three ways: against hand-written strings,
 * against a second implementation in Python fed with random conversations, and by compiling the
 * registry's tool schemas in Node and validating sample arguments with them. The first two compare
 * exact text, so key order, escaping and omitted fields all count. The last asks only whether the
 * schemas accept and reject the right arguments. The random and registry tests start external
 * processes and read back one line of output per conversation or tool.
 */
#include <llm_chat/chat_provider.hpp>

#include <agent_tool_manifest/tool_registry.hpp>

#include <gtest/gtest.h>
#include <peer_process.hpp>
#include <python_oracle.hpp>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace llm_chat {
namespace {

using nlohmann::json;

// The dump has no spaces and sorts the keys of each object, which is why the expected strings list
// "content" before "role" whatever order the builder used.
std::string body_text(const std::vector<ChatMessage>& messages, const std::vector<ToolSpec>& tools) {
  return chat_completions_api::request_body(messages, tools).dump();
}

TEST(RequestBodyTest, WritesMessagesAndToolsInTheChatCompletionsForm) {
  const ToolSpec search{"search", "Find", {{"query", "What to find", std::nullopt, true, ParamType::String}}, false};
  const struct {
    std::vector<ChatMessage> messages;
    std::vector<ToolSpec> tools;
    // Empty tool calls, an absent tool call id and an empty tool list leave their keys out, but
    // "properties" and "required" are written even when empty. Arguments are JSON text inside a
    // string, so a null argument becomes "null" in quotes. The last field of a tool, true for
    // "count", leaves no trace in the body.
    std::string expected;
  } cases[] = {
      {{{MessageRole::User, "hi", {}, std::nullopt}}, {}, R"({"messages":[{"content":"hi","role":"user"}]})"},
      {{{MessageRole::Assistant, "", {{"c1", "read_document", json{{"document_id", "#3"}}}}, std::nullopt}},
       {},
       R"({"messages":[{"content":"","role":"assistant","tool_calls":[{"arguments":"{\"document_id\":\"#3\"}","id":"c1","name":"read_document"}]}]})"},
      {{{MessageRole::Assistant, "x", {{"c2", "noop", json(nullptr)}}, std::nullopt}},
       {},
       R"({"messages":[{"content":"x","role":"assistant","tool_calls":[{"arguments":"null","id":"c2","name":"noop"}]}]})"},
      {{{MessageRole::Tool, "done", {}, "c1"}, {MessageRole::System, "s", {}, std::nullopt}},
       {},
       R"({"messages":[{"content":"done","role":"tool","tool_call_id":"c1"},{"content":"s","role":"system"}]})"},
      {{},
       {search},
       R"({"messages":[],"tools":[{"function":{"description":"Find","name":"search","parameters":{"properties":{"query":{"description":"What to find","type":"string"}},"required":["query"],"type":"object"}},"type":"function"}]})"},
      {{},
       {{"list", "", {}, false},
        {"count",
         "Count",
         {{"n", std::nullopt, std::nullopt, false, ParamType::Integer},
          {"mode", "How", std::vector<std::string>{"a", "b"}, false, ParamType::String}},
         true}},
       R"({"messages":[],"tools":[{"function":{"description":"","name":"list","parameters":{"properties":{},"required":[],"type":"object"}},"type":"function"},)"
       R"({"function":{"description":"Count","name":"count","parameters":{"properties":{"mode":{"description":"How","enum":["a","b"],"type":"string"},"n":{"type":"integer"}},"required":[],"type":"object"}},"type":"function"}]})"},
      // The later of two same-named parameters wins; both stay required.
      {{},
       {{"twice",
         "",
         {{"a", "first", std::nullopt, true, ParamType::String}, {"a", "second", std::nullopt, true, ParamType::Boolean}},
         false}},
       R"({"messages":[],"tools":[{"function":{"description":"","name":"twice","parameters":{"properties":{"a":{"description":"second","type":"boolean"}},"required":["a","a"],"type":"object"}},"type":"function"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_text(c.messages, c.tools), c.expected);
}

// Texts with what a JSON writer has to get right.
std::string random_text(std::mt19937& random) {
  // Each piece is valid UTF-8 by itself, so any concatenation is too; dump() throws on invalid
  // UTF-8.
  static const std::vector<std::string> kPieces = {"a",  "Z",      " ",    "\"",   "\\",         "/",
                                                   "\n", "\t",     "\x01", "\x1f", "\x7f",       "\xC3\xA9",
                                                   "<",  "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "{}", "#3"};
  std::string text;
  // Joins 0 to 7 pieces, so empty texts occur as well, both as values and as object keys.
  for (std::uint32_t n = random() % 8; n > 0; --n) text += kPieces[random() % kPieces.size()];
  return text;
}

json random_value(std::mt19937& random, int depth) {
  // Bounds the recursion: at depth 3 only the four scalar cases can be drawn, so containers nest
  // at most three deep, at depths 0 to 2.
  switch (random() % (depth > 2 ? 4 : 6)) {
    case 0:
      return random_text(random);
    case 1:
      // The cast comes before the subtraction because the generator's result is unsigned; a draw
      // of 5 has to give -995 and not wrap around. The range is -1000 to 999.
      return static_cast<std::int64_t>(random() % 2000) - 1000;
    case 2:
      return random() % 2 == 0;
    case 3:
      return nullptr;
    case 4: {
      json array = json::array();
      for (std::uint32_t n = random() % 4; n > 0; --n) array.push_back(random_value(random, depth + 1));
      return array;
    }
    default: {
      json object = json::object();
      // A key drawn twice overwrites the earlier value, so the object may end up with fewer
      // entries than n. The value on the right is drawn before the key, as assignment evaluates
      // its right side first.
      for (std::uint32_t n = random() % 4; n > 0; --n) object[random_text(random)] = random_value(random, depth + 1);
      return object;
    }
  }
}

TEST(RequestBodyTest, RandomConversationsMatchPythonsSortedCompactDump) {
  // With a fixed seed the conversations are the same in every run, so a failure can be repeated.
  // Adding or removing a draw anywhere changes all that follow it.
  std::mt19937 random(52);
  std::string input;
  std::vector<std::string> ours;
  for (int round = 0; round < 60; ++round) {
    std::vector<ChatMessage> messages;
    for (std::uint32_t n = random() % 6; n > 0; --n) {
      // Roles are drawn as numbers, and the Python list of roles must keep the order of the enum.
      // Calls and ids are attached whatever the role is, so the body has to write them by presence
      // and not by role.
      ChatMessage message{static_cast<MessageRole>(random() % 4), random_text(random), {}, std::nullopt};
      for (std::uint32_t calls = random() % 3; calls > 0; --calls) {
        message.tool_calls.push_back({random_text(random), random_text(random), random_value(random, 0)});
      }
      if (random() % 3 == 0) message.tool_call_id = random_text(random);
      messages.push_back(std::move(message));
    }
    std::vector<ToolSpec> tools;
    for (std::uint32_t n = random() % 3; n > 0; --n) {
      // The random last field is not passed to the oracle, so the two bodies match only if it has
      // no effect on the output.
      ToolSpec tool{random_text(random), random_text(random), {}, random() % 2 == 0};
      for (std::uint32_t params = random() % 4; params > 0; --params) {
        // The type is a number from 0 to 5 that indexes the Python list of types, so the two
        // orders have to agree.
        ToolSpecParam param{random_text(random), std::nullopt, std::nullopt, random() % 2 == 0,
                            static_cast<ParamType>(random() % 6)};
        if (random() % 2 == 0) param.description = random_text(random);
        if (random() % 3 == 0) param.enum_values = std::vector<std::string>{random_text(random), random_text(random)};
        tool.params.push_back(std::move(param));
      }
      tools.push_back(std::move(tool));
    }
    // The same conversation as plain data, for the oracle to build its own body from.
    json description = {{"messages", json::array()}, {"tools", json::array()}};
    for (const ChatMessage& m : messages) {
      json calls = json::array();
      for (const ToolCall& call : m.tool_calls) calls.push_back({call.id, call.name, call.arguments});
      // The braces make a JSON array here, not an object, because the elements are not all pairs
      // that start with a string. Python unpacks it by position, so the order is part of the
      // contract with the script.
      description["messages"].push_back(
          {static_cast<int>(m.role), m.content, calls, m.tool_call_id ? json(*m.tool_call_id) : json(nullptr)});
    }
    for (const ToolSpec& t : tools) {
      json params = json::array();
      for (const ToolSpecParam& p : t.params) {
        params.push_back({p.name, p.description ? json(*p.description) : json(nullptr),
                          p.enum_values ? json(*p.enum_values) : json(nullptr), p.required,
                          static_cast<int>(p.param_type)});
      }
      description["tools"].push_back({t.name, t.description, params});
    }
    // One conversation per line works because dump() escapes line breaks inside strings.
    input += description.dump() + "\n";
    // Hex lets the bodies be compared byte for byte without depending on the encoding Python uses
    // for its output.
    ours.push_back(test_peers::hex(
        [&] {
          const std::string text = body_text(messages, tools);
          return std::vector<std::uint8_t>(text.begin(), text.end());
        }()));
  }
  // Rebuilds each body from the plain data. Python sorts keys by code point and the C++ side by
  // bytes, which is the same order for UTF-8. Turning off ASCII escapes keeps other characters as
  // they are, as dump() does. Assigning to properties[pname] lets the later of two equal names
  // win, while required keeps both.
  const std::string output = test_peers::run_python(
      R"(import json, sys
roles = ["system", "user", "assistant", "tool"]
types = ["string", "number", "integer", "boolean", "array", "object"]
def dumps(v):
    return json.dumps(v, sort_keys=True, separators=(',', ':'), ensure_ascii=False)
for line in open(sys.argv[1], encoding='utf-8'):
    d = json.loads(line)
    messages = []
    for role, content, calls, call_id in d["messages"]:
        m = {"role": roles[role], "content": content}
        if calls:
            m["tool_calls"] = [{"id": i, "name": n, "arguments": dumps(a)} for i, n, a in calls]
        if call_id is not None:
            m["tool_call_id"] = call_id
        messages.append(m)
    body = {"messages": messages}
    tools = []
    for name, description, params in d["tools"]:
        properties = {}
        required = []
        for pname, pdesc, penum, preq, ptype in params:
            prop = {"type": types[ptype]}
            if pdesc is not None:
                prop["description"] = pdesc
            if penum:
                prop["enum"] = penum
            properties[pname] = prop
            if preq:
                required.append(pname)
        tools.append({"type": "function", "function": {"name": name, "description": description,
                      "parameters": {"type": "object", "properties": properties, "required": required}}})
    if tools:
        body["tools"] = tools
    print(dumps(body).encode('utf-8').hex())
)",
      input);
  std::istringstream lines(output);
  std::string expected;
  for (const std::string& mine : ours) {
    // Stops at the first missing line; otherwise getline would fail and each later body would be
    // compared with useless text.
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(mine, expected);
  }
}

// Gives one fixed value that fits the declared type. The return after the switch is reached only
// for a value outside the listed types.
json sample_value(agent_tool_manifest::ToolParamType type) {
  using agent_tool_manifest::ToolParamType;
  switch (type) {
    case ToolParamType::String:
      return "x";
    case ToolParamType::Integer:
      return 3;
    case ToolParamType::Boolean:
      return true;
    case ToolParamType::Array:
      return json::array({"a"});
    case ToolParamType::Object:
      return json::object();
  }
  return nullptr;
}

TEST(RequestBodyTest, RegistryToolsAreValidSchemasThatAcceptTheirArguments) {
  const auto specs = registry_tool_specs();
  ASSERT_EQ(specs.size(), agent_tool_manifest::kToolCount);
  json samples = json::object();
  // For each tool this collects arguments its schema must accept, namely all parameters and the
  // required ones alone, and arguments it must reject.
  for (const auto& entry : agent_tool_manifest::TOOL_REGISTRY) {
    json all = json::object();
    json required_only = json::object();
    json invalid = json::array();
    for (const auto& param : entry.params()) {
      all[std::string(param.name)] = sample_value(param.param_type);
      if (param.required) required_only[std::string(param.name)] = sample_value(param.param_type);
      // A value of another JSON type.
      json wrong = all;
      wrong[std::string(param.name)] = param.param_type == agent_tool_manifest::ToolParamType::String ? json(1) : json("1");
      invalid.push_back(wrong);
    }
    // A second loop, because "all" is complete only after the first. Each sample here lacks
    // exactly one required parameter; optional ones are skipped, as leaving them out is valid.
    for (const auto& param : entry.params()) {
      if (!param.required) continue;
      json missing = all;
      missing.erase(std::string(param.name));
      invalid.push_back(missing);
    }
    // Keyed by tool name, which is how samples and schemas can be matched. A tool without
    // parameters gets two empty objects as valid samples and no invalid ones.
    samples[std::string(entry.name)] = {{"valid", {all, required_only}}, {"invalid", invalid}};
  }
  const json body = chat_completions_api::request_body({}, specs);
  ASSERT_EQ(body["tools"].size(), agent_tool_manifest::kToolCount);
  for (const json& tool : body["tools"]) {
    const auto* entry = agent_tool_manifest::find_tool(tool["function"]["name"].get<std::string>());
    ASSERT_NE(entry, nullptr);
    for (const auto& param : entry->params()) {
      if (param.param_type == agent_tool_manifest::ToolParamType::Integer) {
        // The builder writes "integer" for ParamType::Integer, as the fixed cases above show, so
        // registry_tool_specs has to turn the registry's integers into plain numbers.
        EXPECT_EQ(tool["function"]["parameters"]["properties"][std::string(param.name)]["type"], "number");
      }
    }
  }

  const std::string input = json{{"tools", body["tools"]}, {"samples", samples}}.dump();
  const std::string path = ::testing::TempDir() + "ajv_tools_input.json";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(input.data(), 1, input.size(), file);
    // Closing flushes the buffered text, so it has to happen before Node is started on the file.
    std::fclose(file);
  }
  std::istringstream lines(test_peers::run_node(test_peers::peer_script("ajv_tools.mjs") + " < " + path));
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) {
    const json result = json::parse(line);
    ++count;
    EXPECT_TRUE(result["compiled"].get<bool>()) << result.dump();
    for (const json& valid : result["valid"]) EXPECT_TRUE(valid.get<bool>()) << result.dump();
    // These are the validator's verdicts on the samples that must fail, so each has to be false.
    for (const json& accepted : result["invalid"]) EXPECT_FALSE(accepted.get<bool>()) << result.dump();
  }
  // Without this count, a script that printed nothing would pass, since the checks in the loop
  // would not run at all.
  EXPECT_EQ(count, agent_tool_manifest::kToolCount);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace llm_chat
