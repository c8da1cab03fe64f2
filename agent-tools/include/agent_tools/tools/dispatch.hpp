// The tool set's single entry: a tool call routed by its exact name to the body that
// serves it. The application calls it for every tool it does not answer itself; an
// unrouted name is reported as such, never as a tool error. Tool thread only.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <runtime/task.hpp>

#include <nlohmann/json.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace agent_tools::tools {

namespace dispatch_outcome {
// The tool succeeded with this text.
struct Text {
  std::string text;
};
// No tool of this name is routed here.
struct UnknownTool {};
// The tool failed.
struct Failed {
  ToolError error;
};
}  // namespace dispatch_outcome

using DispatchOutcome = std::variant<dispatch_outcome::Text, dispatch_outcome::UnknownTool, dispatch_outcome::Failed>;

// A tool body: the call's JSON arguments as text, read into the tool's own record.
using ToolBody = runtime::Task<std::expected<std::string, ToolError>> (*)(DocumentManager& manager,
                                                                           std::string arguments);

struct ToolRoute {
  std::string_view name;
  ToolBody body;
};

// Every routed tool, by name (compared exactly, letter case included).
std::span<const ToolRoute> tool_routes();

// Runs the tool named `name` on `arguments`; `manager` outlives the task. The name is
// routed before this returns, so it need not outlive the call.
runtime::Task<DispatchOutcome> dispatch(std::string_view name, nlohmann::json arguments, DocumentManager& manager);

}  // namespace agent_tools::tools
