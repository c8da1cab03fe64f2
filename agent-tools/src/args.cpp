/*
 * Turns the JSON text of a tool call into argument values. parse gives the root value, the
 * read_value overloads copy a string, a flag or a list of strings out of a value, and
 * invalid_request carries a JSON error's message into a tool error. A read_value that fails leaves
 * `out` as it was.
 */
#include <agent_tools/args.hpp>

#include <utility>

namespace agent_tools::args::detail {

std::expected<void, base::json::Error> read_value(base::json::Value value, std::string& out) {
  auto text = base::json::read_string(value);
  if (!text) return std::unexpected(std::move(text).error());
  out.assign(*text);
  return {};
}

std::expected<void, base::json::Error> read_value(base::json::Value value, bool& out) {
  auto flag = base::json::read_bool(value);
  if (!flag) return std::unexpected(std::move(flag).error());
  out = *flag;
  return {};
}

std::expected<void, base::json::Error> read_value(base::json::Value value, std::vector<std::string>& out) {
  auto texts = base::json::read_string_list(value);
  if (!texts) return std::unexpected(std::move(texts).error());
  out = std::move(*texts);
  return {};
}

ToolError invalid_request(base::json::Error error) {
  return ToolError(ToolErrorKind::InvalidRequest, std::move(error.message));
}

std::expected<base::json::Value, ToolError> parse(std::string_view arguments) {
  // Reused so that reading many small argument texts allocates little.
  thread_local base::json::Document document;
  // Each call on this thread reparses the same document, so read everything needed from one root
  // before parsing again.
  auto root = document.reparse(arguments);
  if (!root) return std::unexpected(invalid_request(std::move(root).error()));
  return *root;
}

}  // namespace agent_tools::args::detail
