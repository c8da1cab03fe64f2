/*
 * Builds the JSON body of a chat request from the conversation and the tool specs, and produces
 * those specs from the tool registry. request_body turns each message and each spec into one
 * object and keeps the order of both inputs; the specs from registry_tool_specs can be passed to
 * it as they are. The functions here keep no state between calls.
 */
#include <llm_chat/chat_provider.hpp>

#include <agent_tool_manifest/tool_registry.hpp>

namespace llm_chat {

std::string_view role_text(MessageRole role) {
  switch (role) {
    case MessageRole::System:
      return "system";
    case MessageRole::User:
      return "user";
    case MessageRole::Assistant:
      return "assistant";
    case MessageRole::Tool:
      return "tool";
  }
  // Reached only by a value outside the enumerators. The switch has no default case, so a compiler
  // can warn when a new role is left without its text.
  return "user";
}

std::string_view param_type_text(ParamType type) {
  switch (type) {
    case ParamType::String:
      return "string";
    case ParamType::Number:
      return "number";
    case ParamType::Integer:
      return "integer";
    case ParamType::Boolean:
      return "boolean";
    case ParamType::Array:
      return "array";
    case ParamType::Object:
      return "object";
  }
  return "string";
}

namespace chat_completions_api {

// Gives compact JSON text, not a nested object: an argument a of 1 becomes {"a":1} inside a
// string. The fallback is still a valid object, so the call keeps its id and name but loses its
// arguments.
std::string arguments_text(const nlohmann::json& arguments) {
  try {
    return arguments.dump();
  } catch (const nlohmann::json::type_error&) {
    // A string that is not UTF-8 cannot be written.
    return "{}";
  }
}

namespace {

nlohmann::json message_object(const ChatMessage& message) {
  nlohmann::json object = nlohmann::json::object();
  object["role"] = role_text(message.role);
  object["content"] = message.content;
  // A message without calls has no "tool_calls" key at all, rather than an empty array.
  if (!message.tool_calls.empty()) {
    nlohmann::json calls = nlohmann::json::array();
    for (const ToolCall& call : message.tool_calls) {
      // Here id, name and arguments sit directly in the call, unlike a tool spec, whose fields are
      // nested under "function".
      calls.push_back({{"id", call.id}, {"name", call.name}, {"arguments", arguments_text(call.arguments)}});
    }
    object["tool_calls"] = std::move(calls);
  }
  if (message.tool_call_id) object["tool_call_id"] = *message.tool_call_id;
  return object;
}

nlohmann::json tool_object(const ToolSpec& tool) {
  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const ToolSpecParam& param : tool.params) {
    nlohmann::json property = {{"type", param_type_text(param.param_type)}};
    if (param.description) property["description"] = *param.description;
    // An empty list is left out because an "enum" without values would allow no value.
    if (param.enum_values && !param.enum_values->empty()) property["enum"] = *param.enum_values;
    properties[param.name] = std::move(property);
    // "required" keeps the order of the parameters and is written even when it stays empty.
    if (param.required) required.push_back(param.name);
  }
  // nlohmann reads a braced list as an object only if each element is a pair starting with a
  // string; one element of another shape would turn that level into an array.
  return {{"type", "function"},
          {"function",
           {{"name", tool.name},
            {"description", tool.description},
            {"parameters", {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}}}}}};
}

}  // namespace

nlohmann::json request_body(std::span<const ChatMessage> messages, std::span<const ToolSpec> tools) {
  nlohmann::json body = nlohmann::json::object();
  nlohmann::json& message_array = body["messages"] = nlohmann::json::array();
  message_array.get_ref<nlohmann::json::array_t&>().reserve(messages.size());
  for (const ChatMessage& message : messages) message_array.push_back(message_object(message));
  if (!tools.empty()) {
    nlohmann::json& tool_array = body["tools"] = nlohmann::json::array();
    tool_array.get_ref<nlohmann::json::array_t&>().reserve(tools.size());
    for (const ToolSpec& tool : tools) tool_array.push_back(tool_object(tool));
  }
  return body;
}

}  // namespace chat_completions_api

std::vector<ToolSpec> registry_tool_specs() {
  using agent_tool_manifest::ToolParamType;
  std::vector<ToolSpec> specs;
  specs.reserve(agent_tool_manifest::TOOL_REGISTRY.size());
  for (const auto& entry : agent_tool_manifest::TOOL_REGISTRY) {
    ToolSpec spec{std::string(entry.name), std::string(entry.description), {}, entry.writes};
    for (const auto& param : entry.params()) {
      // A registry type without a case below would stay String.
      ParamType type = ParamType::String;
      switch (param.param_type) {
        case ToolParamType::String:
          type = ParamType::String;
          break;
        // Deliberately "number", not "integer": the tools read whole numbers themselves.
        case ToolParamType::Integer:
          type = ParamType::Number;
          break;
        case ToolParamType::Boolean:
          type = ParamType::Boolean;
          break;
        case ToolParamType::Array:
          type = ParamType::Array;
          break;
        case ToolParamType::Object:
          type = ParamType::Object;
          break;
      }
      spec.params.push_back(ToolSpecParam{std::string(param.name), std::string(param.description), std::nullopt,
                                          param.required, type});
    }
    specs.push_back(std::move(spec));
  }
  return specs;
}

}  // namespace llm_chat
