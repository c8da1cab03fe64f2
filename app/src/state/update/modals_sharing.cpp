// The access dialog's messages in the modal dispatch: opening it on a workspace, space, collection or document,
// the offline guard, what its own update answers, and its loads' answers, each applied only while the dialog
// still shows the resource it was asked for.
#include <algorithm>
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "state/app_state.hpp"
#include "state/update/modal_handlers.hpp"

namespace app::state::update::modals {

namespace {

namespace sm = state_message;

// Linear search by `id`, for record types whose id converts to a string view. The result points
// into the vector, so it holds only until that list is changed; null means not listed.
template <class Record>
const Record* listed(const std::vector<Record>& records, std::string_view id) {
  const auto found = std::ranges::find(records, id, [](const Record& record) -> std::string_view { return record.id; });
  return found == records.end() ? nullptr : &*found;
}

// Empty when no workspace is current, which leaves the workspace line of a target blank instead of
// failing.
std::string workspace_name(const AppState& state) {
  const auto* workspace = state.current_organization();
  return workspace == nullptr ? std::string{} : workspace->name;
}

// What the dialog shows of the resource: the names the lists hold now, the message's own name where they hold none.
ResourceTarget target_of(const AppState& state, const AccessResource& resource) {
  // The kind words are compared exactly, and a word other than "org", "space" or "collection" ends
  // in the document branch at the bottom.
  if (resource.kind == "org") {
    const auto* workspace = listed(state.organizations, resource.id);
    return {resource_target::Workspace{resource.id, workspace ? workspace->name : resource.name}};
  }
  if (resource.kind == "space") {
    const auto* space = listed(state.spaces, resource.id);
    return {resource_target::Space{resource.id, space ? space->name : resource.name, workspace_name(state)}};
  }
  if (resource.kind == "collection") {
    // Starts from what the message knows, with the space id and space name empty. They stay empty
    // when the collection is not listed.
    resource_target::Collection target{resource.id, resource.name, {}, {}, workspace_name(state)};
    if (const auto* collection = listed(state.collections, resource.id)) {
      target.name = collection->name;
      target.space_id = collection->space_id;
      const auto* space = listed(state.spaces, collection->space_id);
      // The listed space gives its present name; the copy carried by the collection serves only
      // when that space is not in the list.
      target.space_name = space ? space->name : collection->space_name;
    }
    return {std::move(target)};
  }
  resource_target::Document target{resource.id, resource.name, workspace_name(state), {}, {}};
  if (const auto* entry = listed(state.documents, resource.id)) {
    // The order is the reverse of the branches above: the message's own text wins and the listed
    // title only fills a gap. A message with "Plan" shows "Plan" even if the list says "Draft";
    // one with an empty text shows "Draft".
    if (target.display_text.empty()) target.display_text = entry->title;
    // The collection and space names are reached through the document's entry, so both stay empty
    // when either the entry or its collection is not listed.
    if (const auto* collection = listed(state.collections, entry->collection_id)) {
      target.collection_name = collection->name;
      const auto* space = listed(state.spaces, collection->space_id);
      target.space_name = space ? space->name : collection->space_name;
    }
  }
  return {std::move(target)};
}

// The open dialog shows the resource an answer was asked for.
InviteDialogState* showing(AppState& state, const ResourceKey& resource) {
  auto& dialog = state.invite_dialog;
  // Both kind and id must match, since ids are compared here as plain text and the kind tells
  // which list they come from.
  if (!dialog || dialog->target.kind_word() != resource.kind || dialog->target.id() != resource.id) return nullptr;
  return &*dialog;
}

// The open share dialog shows the document an answer was asked for.
ShareDialogState* sharing(AppState& state, const ResourceKey& resource) {
  auto& dialog = state.share_dialog;
  // This dialog handles documents only, so an answer about another kind is turned away before its
  // id is compared.
  if (!dialog || resource.kind != "document" || dialog->document_id != resource.id) return nullptr;
  return &*dialog;
}

toolkit::Task dialog_message(AppState& state, InviteDialogMessage message) {
  if (!state.invite_dialog) return toolkit::Task::none();
  auto& dialog = *state.invite_dialog;
  // This must run before the message is moved into update(). A refused message ends here and never
  // reaches the dialog's own update.
  if (dialog.refuse_offline(message, state.is_online())) return toolkit::Task::none();
  // The action is held apart from the dialog, so the branches below may reset the dialog and still
  // use what the action carries.
  auto action = dialog.update(std::move(message), state.sync_manager, state.current_org_id);
  return std::visit(
      base::Overloaded{
          [](modal_action::Run& run) { return std::move(run.task); },
          [&](modal_action::Close&) {
            state.invite_dialog.reset();
            return toolkit::Task::none();
          },
          [&](modal_action::Back&) {
            state.invite_dialog.reset();
            // Back returns to the management panel: an open one is already there once the dialog
            // is gone, otherwise a new one is opened through the dispatch.
            if (state.management_panel) return toolkit::Task::none();
            return state.update(sm::OpenManagementPanel{});
          },
          [&](modal_action::OpenAccess& open) { return invite_dialog::retarget(state, std::move(open.target)); },
      },
      action.value);
}

// ManageAccessFor: the resource when the lists know it (and, for a space or collection, a workspace is current).
std::optional<AccessResource> managed_resource(const AppState& state, const std::string& kind, const std::string& id) {
  if (kind == "collection") {
    const auto* collection = listed(state.collections, id);
    // Without a current workspace the target would have no workspace name, so the request is
    // dropped just as for an unknown collection.
    if (collection == nullptr || state.current_organization() == nullptr) return std::nullopt;
    return AccessResource{"collection", id, collection->name};
  }
  if (kind == "space") {
    const auto* space = listed(state.spaces, id);
    if (space == nullptr || state.current_organization() == nullptr) return std::nullopt;
    return AccessResource{"space", id, space->name};
  }
  // Every remaining kind is looked up among the workspaces and, if found, goes out as "org". A
  // document id finds nothing there and gives nullopt.
  const auto* workspace = listed(state.organizations, id);
  if (workspace == nullptr) return std::nullopt;
  return AccessResource{"org", id, workspace->name};
}

}  // namespace

// Resolves the names once, at opening time, and passes the finished target on.
toolkit::Task open_invite_dialog(AppState& state, const AccessResource& resource) {
  return invite_dialog::open(state, target_of(state, resource));
}

// Tried first by update(). Nullopt passes the message on unchanged; an engaged result, even with
// the empty task, means it was handled here. The branches spell out their return type because
// std::visit needs the same one from each.
std::optional<toolkit::Task> handle_sharing(AppState& state, StateMessage& message) {
  auto none = [] { return std::optional<toolkit::Task>{toolkit::Task::none()}; };
  return std::visit(
      base::Overloaded{
          [&](sm::OpenInviteDialog& open) -> std::optional<toolkit::Task> {
            return open_invite_dialog(state, open.resource);
          },
          [&](sm::CloseInviteDialog&) {
            state.invite_dialog.reset();
            return none();
          },
          [&](sm::InviteDialogMessage& dialog) -> std::optional<toolkit::Task> {
            return dialog_message(state, std::move(dialog.message));
          },
          [&](sm::AccessListLoaded& loaded) {
            // The share dialog and the access dialog may both show the same document. The share
            // dialog reads the outcome first and the access dialog then takes it by move; in the
            // reverse order the share dialog would be given a moved-from value.
            if (auto* share = sharing(state, loaded.resource)) share->apply_access_list(loaded.outcome, state.user_id);
            if (auto* dialog = showing(state, loaded.resource)) dialog->apply_access_list(std::move(loaded.outcome), state.user_id);
            return none();
          },
          [&](sm::AccessChangesSaved& saved) -> std::optional<toolkit::Task> {
            auto reload = toolkit::Task::none();
            // Same order as for the list: read here, moved below. Only the share dialog can answer
            // with a task, so `reload` stays the empty task when it is closed or on another
            // document.
            if (auto* share = sharing(state, saved.resource)) reload = share->apply_save_results(saved.outcome, state.sync_manager);
            if (auto* dialog = showing(state, saved.resource)) {
              // The access dialog decides from the results whether it is finished. It is reset
              // only after its method has returned, and `reload` is unaffected by that.
              if (dialog->apply_save_results(std::move(saved.outcome)).is_close()) state.invite_dialog.reset();
            }
            return reload;
          },
          [&](sm::RoleAccessLoaded& loaded) {
            // An answer for a resource the dialog has since moved away from finds no dialog here
            // and is dropped.
            if (auto* dialog = showing(state, loaded.resource)) dialog->apply_role_overrides(std::move(loaded.outcome));
            return none();
          },
          [&](sm::RoleAccessChangeCompleted& changed) -> std::optional<toolkit::Task> {
            auto* dialog = showing(state, changed.resource);
            if (dialog == nullptr) return toolkit::Task::none();
            return dialog->apply_role_override_change(std::move(changed.error), state.sync_manager);
          },
          [&](sm::InviteDialogMembersLoaded& loaded) {
            // The roles of the workspace that was current when the dialog asked.
            if (state.invite_dialog && state.current_org_id == loaded.org_id) {
              // InviteDialogMembersLoaded names a workspace and no resource, so the current
              // workspace is compared instead. The roles therefore still apply after the dialog
              // has moved to another resource of that workspace.
              state.invite_dialog->apply_workspace_roles(std::move(loaded.outcome));
            }
            return none();
          },
          [&](sm::OpenInvitePrompt&) { return none(); },
          [&](sm::CloseInvitePrompt&) {
            state.invite_prompt.reset();
            return none();
          },
          [&](sm::ManageAccessFor& manage) -> std::optional<toolkit::Task> {
            // The prompt closes first, so it goes away even when the resource turns out to be
            // unknown and nothing opens.
            state.invite_prompt.reset();
            auto resource = managed_resource(state, manage.kind, manage.id);
            if (!resource) return toolkit::Task::none();
            // Goes back through the dispatch, so the dialog opens by the same OpenInviteDialog
            // branch as a direct request.
            return state.update(sm::OpenInviteDialog{std::move(*resource)});
          },
          [&](sm::ShareSpace& share) -> std::optional<toolkit::Task> {
            // Unlike ManageAccessFor, a space that is not listed still opens the dialog, with an
            // empty name.
            const auto* space = listed(state.spaces, share.space_id);
            return state.update(
                sm::OpenInviteDialog{AccessResource{"space", share.space_id, space ? space->name : std::string{}}});
          },
          [&](sm::ShareCollection& share) -> std::optional<toolkit::Task> {
            // As for a space, the lookup only supplies a name; target_of adds the collection's
            // space when it resolves the resource again.
            const auto* collection = listed(state.collections, share.collection_id);
            return state.update(sm::OpenInviteDialog{
                AccessResource{"collection", share.collection_id, collection ? collection->name : std::string{}}});
          },
          [](auto&) -> std::optional<toolkit::Task> { return std::nullopt; },
      },
      message.value);
}

}  // namespace app::state::update::modals
