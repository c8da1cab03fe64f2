/*
 * Decides whether a tool call requested by the model may run, and passes it to the dispatcher if
 * so. DispatchGate::check applies the per-tool policy first, then asks the confirmer where needed,
 * then runs the authority rules in refusal_before_dispatch. A refusal comes back as an ordinary
 * outcome with an error text, so the turn can go on. The permissive authority grants admin and
 * write rights locally, logs a warning each time and leaves enforcement to the server.
 */
#include <llm_chat/dispatch_gate.hpp>

#include <agent_tool_manifest/tool_registry.hpp>

#include <base/log.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace llm_chat {
namespace {

constexpr base::Logger kGateLog{"llm_chat::dispatch_gate"};
constexpr base::Logger kAuthorityLog{"llm_chat::authority"};

// The target of a call: "document_id" when the arguments have one (a target only when it
// is a string), else "database_id" alike.
std::optional<std::string> target_of(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  for (const char* key : {"document_id", "database_id"}) {
    const auto member = arguments.find(key);
    if (member == arguments.end()) continue;
    if (member->is_string()) return member->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

// The pointer refers into `arguments` and is valid only as long as that value lives unchanged. A
// missing member and one of another type both give nullptr.
const nlohmann::json* string_member(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  const auto member = arguments.find(key);
  return member != arguments.end() && member->is_string() ? &*member : nullptr;
}

}  // namespace

// These capitalized names are for messages to the reader; parse_column_access accepts the
// lowercase forms, so the two are not inverses.
std::string_view column_access_text(ColumnAccess access) {
  switch (access) {
    case ColumnAccess::Hidden:
      return "Hidden";
    case ColumnAccess::View:
      return "View";
    case ColumnAccess::Edit:
      return "Edit";
  }
  // Reached only for a value outside the enumerators, which is then shown as the lowest level.
  return "Hidden";
}

// The match is exact and case-sensitive: "view" is accepted, while "View" gives nullopt.
std::optional<ColumnAccess> parse_column_access(std::string_view text) {
  if (text == "hidden") return ColumnAccess::Hidden;
  if (text == "view") return ColumnAccess::View;
  if (text == "edit") return ColumnAccess::Edit;
  return std::nullopt;
}

runtime::Task<bool> AutoApprove::confirm(const ToolCall&) { co_return true; }

bool PermissiveClientAuthority::is_workspace_admin(std::string_view, std::string_view workspace_id) {
  kAuthorityLog.event(base::LogLevel::Warn,
                      "admin-gated tool dispatched under permissive client authority; authorization is enforced "
                      "server-side by the inference proxy",
                      {{"workspace_id", workspace_id}});
  return true;
}

bool PermissiveClientAuthority::can_write(std::string_view, std::string_view target_id) {
  kAuthorityLog.event(base::LogLevel::Warn,
                      "write tool dispatched under permissive client authority; authorization is enforced "
                      "server-side by the inference proxy",
                      {{"target_id", target_id}});
  return true;
}

// Answers with the shared workspace id whatever the target is, so the gate's comparison holds as
// long as that id equals the one in the call context.
std::optional<std::string> PermissiveClientAuthority::target_workspace(std::string_view) { return workspace_->get(); }

// Returns the text of the first rule that refuses the call, or nullopt when none does. The order
// decides which message is reported when several rules would refuse.
std::optional<std::string> DispatchGate::refusal_before_dispatch(const ToolCallContext& context,
                                                                 const ToolCall& call) const {
  const auto spec = std::find_if(tools_->begin(), tools_->end(), [&](const ToolSpec& tool) { return tool.name == call.name; });
  const auto target = target_of(call.arguments);
  if (spec != tools_->end() && spec->write) {
    // The context's read-only flag is tested before the authority is asked, so it refuses write
    // tools even for a principal who has write access.
    if (context.read_only) return "read-only: write tools are not available in this context";
    if (target && !authority_->can_write(context.principal_id, *target)) {
      return "read-only: you do not have write access to this target";
    }
  }
  // web_search is exempt from the workspace test, so an id among its arguments does not refuse it.
  // For other tools the test applies to reads as well as writes.
  if (call.name != "web_search") {
    if (target) {
      const auto workspace = authority_->target_workspace(*target);
      if (!workspace) return "target does not exist or is outside the active workspace";
      if (*workspace != context.workspace_id) return "target is outside the active workspace";
    }
  }
  // Admin rights are looked up in the manifest, not in the offered tool specs, so this rule does
  // not depend on what tools_ holds.
  const auto* entry = agent_tool_manifest::find_tool(call.name);
  if (entry != nullptr && entry->admin_only) {
    if (!authority_->is_workspace_admin(context.principal_id, context.workspace_id)) {
      return "permission denied: workspace administrator rights required";
    }
    if (call.name == "set_column_permission") {
      const auto* database_id = string_member(call.arguments, "database_id");
      const auto* property_id = string_member(call.arguments, "property_id");
      const auto* level = string_member(call.arguments, "access_level");
      if (database_id != nullptr && property_id != nullptr && level != nullptr) {
        const auto requested = parse_column_access(level->get_ref<const std::string&>());
        if (!requested) return "invalid access level: must be hidden, view, or edit";
        const auto own = authority_->column_access(context.principal_id, database_id->get_ref<const std::string&>(),
                                                   property_id->get_ref<const std::string&>());
        // The comparison relies on the enumerators rising from Hidden through View to Edit. A
        // caller with View who asks to grant Edit is refused; granting View or Hidden passes.
        if (*requested > own) {
          return fmt::format("cannot grant {} access — your own access is {}", column_access_text(*requested),
                             column_access_text(own));
        }
      }
    }
  }
  return std::nullopt;
}

runtime::Task<ToolCallOutcome> DispatchGate::check(const ToolCallContext& context, const ToolCall& call) const {
  // Builds a refusal that carries the id of the call, so the answer can be matched to its request.
  auto refuse = [&](std::string message) {
    ToolCallOutcome outcome;
    outcome.tool_call_id = call.id;
    outcome.error = std::move(message);
    outcome.server_enforced = authority_->defers_to_server();
    return outcome;
  };
  const bool is_offered =
      std::any_of(tools_->begin(), tools_->end(), [&](const ToolSpec& tool) { return tool.name == call.name; });
  // A name that is not offered is only logged here; the policy, confirmation and authority steps
  // below still apply to it.
  if (!is_offered) {
    kGateLog.event(base::LogLevel::Warn,
                   "tool call for a name not present in the registry reached the dispatch gate; it is not "
                   "write/admin-classified locally and relies on backend enforcement",
                   {{"tool", call.name}});
  }
  // A tool without a policy entry is treated like Ask. Allow skips the confirmation, and a policy
  // other than these two refuses at once.
  bool needs_confirmation = true;
  if (const auto policy = context.tool_policies.find(call.name); policy != context.tool_policies.end()) {
    if (policy->second == ToolPolicy::Allow) {
      needs_confirmation = false;
    } else if (policy->second != ToolPolicy::Ask) {
      co_return refuse("tool denied by permission policy");
    }
  }
  // The confirmer is awaited only when needed. The authority rules run after it, so they see the
  // state after any wait, and a confirmed call can still be refused.
  if (needs_confirmation && !co_await confirmer_->confirm(call)) co_return refuse("tool call declined by user");
  if (auto refusal = refusal_before_dispatch(context, call)) co_return refuse(std::move(*refusal));

  ToolCallOutcome outcome = co_await dispatcher_->dispatch(call.name, call.arguments);
  // The dispatcher receives just the name and the arguments, so the call id has to be filled in
  // here.
  outcome.tool_call_id = call.id;
  outcome.server_enforced = authority_->defers_to_server();
  co_return outcome;
}

}  // namespace llm_chat
