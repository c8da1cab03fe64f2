// Every tool call the model asks for passes the dispatch gate before anything runs: it
// applies, in a fixed order, the tool list, the per-tool policy, the user's
// confirmation, the read-only context, write access, the target's workspace,
// administrator rights and column access levels, then dispatches the call or refuses it
// with a fixed message. Rights come from a ToolAuthority, approval from a ToolConfirmer.
//
// Thread-safety: the gate is immutable and shared; check runs on the engine thread.
#pragma once

#include <llm_chat/chat_provider.hpp>
#include <llm_chat/shared_workspace_id.hpp>
#include <llm_chat/tool_dispatcher.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace llm_chat {

// Ask 0 (the confirmer decides), Allow 1, Deny 2; any other value refuses like Deny.
enum class ToolPolicy : std::uint8_t { Ask = 0, Allow = 1, Deny = 2 };

enum class ColumnAccess : std::uint8_t { Hidden = 0, View = 1, Edit = 2 };

// "Hidden", "View", "Edit".
std::string_view column_access_text(ColumnAccess access);
// From "hidden", "view" or "edit" (lower case only).
std::optional<ColumnAccess> parse_column_access(std::string_view text);

struct ToolCallContext {
  std::string workspace_id;
  std::string principal_id;
  std::map<std::string, ToolPolicy> tool_policies;
  bool read_only = false;
};

class ToolAuthority {
 public:
  virtual ~ToolAuthority() = default;
  virtual bool is_workspace_admin(std::string_view principal_id, std::string_view workspace_id) = 0;
  virtual bool can_write(std::string_view principal_id, std::string_view target_id) = 0;
  virtual ColumnAccess column_access(std::string_view principal_id, std::string_view database_id,
                                     std::string_view property_id) = 0;
  // The workspace that holds the document or database, or nothing when it does not exist.
  virtual std::optional<std::string> target_workspace(std::string_view target_id) = 0;
  virtual bool defers_to_server() = 0;
};

class ToolConfirmer {
 public:
  virtual ~ToolConfirmer() = default;
  // True when the user approves the call.
  virtual runtime::Task<bool> confirm(const ToolCall& call) = 0;
};

class AutoApprove final : public ToolConfirmer {
 public:
  runtime::Task<bool> confirm(const ToolCall& call) override;
};

// Grants everything on the client, logging that the server enforces authorization;
// every target is in the engine's current workspace.
class PermissiveClientAuthority final : public ToolAuthority {
 public:
  explicit PermissiveClientAuthority(std::shared_ptr<const SharedWorkspaceId> workspace)
      : workspace_(std::move(workspace)) {}

  bool is_workspace_admin(std::string_view principal_id, std::string_view workspace_id) override;
  bool can_write(std::string_view principal_id, std::string_view target_id) override;
  ColumnAccess column_access(std::string_view, std::string_view, std::string_view) override { return ColumnAccess::Edit; }
  std::optional<std::string> target_workspace(std::string_view target_id) override;
  bool defers_to_server() override { return true; }

 private:
  std::shared_ptr<const SharedWorkspaceId> workspace_;
};

class DispatchGate {
 public:
  DispatchGate(std::shared_ptr<ToolAuthority> authority, std::shared_ptr<ToolConfirmer> confirmer,
               std::shared_ptr<ToolDispatcher> dispatcher, std::shared_ptr<const std::vector<ToolSpec>> tools)
      : authority_(std::move(authority)), confirmer_(std::move(confirmer)), dispatcher_(std::move(dispatcher)),
        tools_(std::move(tools)) {}

  // Never fails: a refusal is an outcome with the call's id, no content and the refusal
  // as its error.
  runtime::Task<ToolCallOutcome> check(const ToolCallContext& context, const ToolCall& call) const;
  bool defers_to_server() const { return authority_->defers_to_server(); }

 private:
  std::optional<std::string> refusal_before_dispatch(const ToolCallContext& context, const ToolCall& call) const;

  std::shared_ptr<ToolAuthority> authority_;
  std::shared_ptr<ToolConfirmer> confirmer_;
  std::shared_ptr<ToolDispatcher> dispatcher_;
  std::shared_ptr<const std::vector<ToolSpec>> tools_;
};

}  // namespace llm_chat
