// The envelope every tool call ends in: {"content": [{"type": "text", "text": ...}],
// "isError": ...}. Objects keep their keys in byte order, so the envelope serialises as
// "content" before "isError" and "text" before "type". Plain values.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace agent_tools::protocol {

using ToolResult = nlohmann::json;

ToolResult text_result(std::string text);
ToolResult error_result(std::string text);

// The compact JSON text of an envelope; bytes that are not UTF-8 become U+FFFD.
std::string serialize(const ToolResult& result);

}  // namespace agent_tools::protocol
