/*
 * Turns each switcher message into state changes and one action that tells the caller what to do
 * next; no switch or load is carried out here. A chosen workspace is remembered in the state,
 * which lets Retry tell a failed switch from a failed load. A Reload action sets `refreshing`, and
 * apply_user_organizations must be called with the answer, failed or not, to clear it again.
 */
#include "state/workspace_switcher_state.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"

namespace app::state {

namespace {

constexpr base::Logger kSwitcherLog{"app::state::workspace_switcher_state"};

}  // namespace

SwitcherAction WorkspaceSwitcherState::update(WorkspaceSwitcherMessage message,
                                              const std::optional<SharedSyncManager>& sync_manager) {
  return std::visit(
      [&](auto& variant) -> SwitcherAction {
        using Variant = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<Variant, switcher_message::Close>) {
          if (busy) return switcher_action::None{};
          return switcher_action::Close{};
        } else if constexpr (std::is_same_v<Variant, switcher_message::SwitchTo>) {
          // With no current workspace the optional is empty and equals no id, so any choice goes
          // on.
          if (current_org_id == variant.org_id) return switcher_action::None{};
          if (sync_manager) {
            if (auto stored = (*sync_manager)->local_store()->set_current_org_id(variant.org_id); !stored) {
              kSwitcherLog.warn("Failed to store the chosen workspace: {}", stored.error().to_string());
            }
          }
          switcher_action::Switch chosen{variant.org_id, {}, {}, {}};
          // The texts are copied from the row now, so the action stays valid if the rows are
          // replaced later.
          if (const auto row = std::ranges::find(entries, variant.org_id, &WorkspaceEntry::id); row != entries.end()) {
            chosen.name = row->name;
            chosen.slug = row->slug;
            chosen.role = row->role;
          }
          switching = true;
          // current_org_id itself is left alone here; update only notes what to go back to.
          previous_org_id = current_org_id;
          chosen_org_id = variant.org_id;
          error.reset();
          return chosen;
        } else if constexpr (std::is_same_v<Variant, switcher_message::InputChanged>) {
          input = std::move(variant.text);
          return switcher_action::None{};
        } else if constexpr (std::is_same_v<Variant, switcher_message::CreateNew>) {
          return switcher_action::NewWorkspace{};
        } else {
          static_assert(std::is_same_v<Variant, switcher_message::Retry>);
          // Answering with a SwitchTo sends the retry through the whole branch above, including
          // the store write and the fresh flags.
          if (chosen_org_id) {
            return switcher_action::FollowUp{WorkspaceSwitcherMessage{switcher_message::SwitchTo{*chosen_org_id}}};
          }
          // No switch failed: what failed was loading the workspaces.
          if (refreshing) return switcher_action::None{};
          // Until the answer arrives, `refreshing` makes further Retry messages do nothing, so
          // loads do not pile up.
          error.reset();
          refreshing = true;
          return switcher_action::Reload{};
        }
      },
      message.value);
}

void WorkspaceSwitcherState::apply_user_organizations(Outcome<std::vector<sync_lib::UserOrgEntry>> outcome) {
  // Cleared before the outcome is looked at: left set after a failure, it would block Retry for
  // good.
  refreshing = false;
  if (!outcome) {
    // Rows already shown stay useful; the error only shows when there is nothing else.
    if (entries.empty()) error = fmt::format("Failed to load workspaces: {}", outcome.error());
    return;
  }
  // An empty list keeps the old rows but still counts as success and clears the error.
  if (!outcome->empty()) {
    entries.clear();
    entries.reserve(outcome->size());
    for (auto& org : *outcome) {
      entries.push_back(WorkspaceEntry{std::move(org.org_id), std::move(org.org_name), std::move(org.org_slug),
                                       std::move(org.role_slug)});
    }
  }
  error.reset();
}

}  // namespace app::state
