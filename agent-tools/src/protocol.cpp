/*
 * Wraps a tool's text in a result object with a one-element content array and an error flag, and
 * turns it into JSON text.
 */
#include <agent_tools/protocol.hpp>

#include <utility>

namespace agent_tools::protocol {

namespace {

ToolResult envelope(std::string text, bool is_error) {
  ToolResult content = ToolResult::object();
  content["type"] = "text";
  content["text"] = std::move(text);
  ToolResult result = ToolResult::object();
  result["content"] = ToolResult::array({std::move(content)});
  result["isError"] = is_error;
  return result;
}

}  // namespace

ToolResult text_result(std::string text) { return envelope(std::move(text), false); }
ToolResult error_result(std::string text) { return envelope(std::move(text), true); }

std::string serialize(const ToolResult& result) {
  // An indent of -1 keeps the output on one line. With the replace handler, invalid UTF-8 becomes
  // U+FFFD; the default handler would throw.
  return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace agent_tools::protocol
