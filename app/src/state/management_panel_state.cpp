/*
 * Keeps the state of the workspace management panel and turns each panel message into a change of
 * that state, a store operation or an answer for the dispatch. Opening builds the structure rows
 * from the application's lists together with the caller's role, and update later works on those
 * rows. A rename or creation runs from a start message, which sets the form, through text changes
 * into the name buffer to a commit, which checks the name, calls the sync client and only then
 * patches the row. Deletion likewise needs an ask before the confirm. Messages for the members and
 * roles tabs are passed on to the states of those tabs.
 */
#include "state/management_panel_state.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "slug_validator.hpp"
#include "state/app_state.hpp"
#include "state/update/modal_tasks.hpp"

namespace app::state {

namespace {

constexpr base::Logger kPanelLog{"app::state::management_panel_state"};

constexpr const char* kTooShort = "Name must be at least 2 characters";
constexpr const char* kTaken = "This name is already taken";

namespace tasks = update::modals;

// Only logs: the form and the error texts stay as they are. It returns void so that the void
// lambdas below can leave with "return refuse(...)".
void refuse(std::string_view action) {
  kPanelLog.warn("Refusing to {}: the workspace's structure is read-only for this user", action);
}

// The member messages that need the server. The others, such as typing an address or scrolling,
// change local state only and still reach the tab without a connection.
bool offline_member_change(const MembersMessage& message) {
  return message.get_if<members_message::SendInvite>() || message.get_if<members_message::ChangeRole>() ||
         message.get_if<members_message::RemoveMember>() || message.get_if<members_message::RevokeInvite>();
}

// Any roles message not listed here is handed to the roles tab even while offline, so a new
// message that needs the server has to be added.
bool offline_role_change(const RolesMessage& message) {
  return message.get_if<roles_message::SetDefaultRole>() || message.get_if<roles_message::CreateRole>() ||
         message.get_if<roles_message::CreateRoleNamed>() || message.get_if<roles_message::SaveRoleName>() ||
         message.get_if<roles_message::AddRoleMember>() || message.get_if<roles_message::RemoveRoleMember>() ||
         message.get_if<roles_message::RequestDeleteRole>() || message.get_if<roles_message::ConfirmDeleteRole>();
}

}  // namespace

// An empty optional compares unequal to every string, so an unknown role falls through to Member,
// the role with the fewest rights.
WorkspaceRole ManagementPanelState::workspace_role(const std::optional<std::string>& role_text) {
  if (role_text == "owner") return WorkspaceRole::Owner;
  if (role_text == "editor") return WorkspaceRole::Editor;
  return WorkspaceRole::Member;
}

// Goes through all collections once per space. A collection whose space is not in the list gets no
// row, and a space without collections still gets one.
std::vector<StructureSpaceRow> ManagementPanelState::build_structure(
    const std::vector<op_schema::Space>& spaces, const std::vector<op_schema::Collection>& collections,
    const std::string& workspace_id, WorkspaceRole caller_role) {
  std::vector<StructureSpaceRow> rows;
  for (const auto& space : spaces) {
    if (space.org_id != workspace_id) continue;
    // Filled by position, so the order must match the fields of StructureSpaceRow. The document
    // count starts at 0 and is summed up in the loop below.
    StructureSpaceRow row{space.id, space.name, {}, 0, space.member_count, caller_role == WorkspaceRole::Member};
    for (const auto& collection : collections) {
      if (collection.org_id != workspace_id || collection.space_id != space.id) continue;
      // An owner may edit whatever the collection's own role says, while an editor needs "editor"
      // or "owner" on that collection too. For a member this is false even if the collection's
      // role is "owner".
      const bool editable =
          caller_role == WorkspaceRole::Owner ||
          (caller_role == WorkspaceRole::Editor &&
           (collection.effective_role == "editor" || collection.effective_role == "owner"));
      // Clamped before it is added, so that one negative count cannot lower the space's total:
      // counts of 5 and -1 give 5, not 4.
      const std::int64_t documents = std::max<std::int64_t>(collection.document_count, 0);
      row.collections.push_back({collection.id, collection.name, documents, collection.member_count, !editable});
      row.document_count += documents;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Uses the workspace id and caller role stored when the panel opened; the role is not determined
// anew here. The form and the pending deletion go because they refer to rows by ids that the new
// structure may no longer hold. The last structure error and the scroll offset stay.
void ManagementPanelState::refresh_structure(const std::vector<op_schema::Space>& spaces,
                                             const std::vector<op_schema::Collection>& collections) {
  structure = build_structure(spaces, collections, workspace_id, caller_role);
  structure_loading = false;
  form = panel_form::None{};
  name_buffer.clear();
  form_error.reset();
  pending_deletion.reset();
}

// The lambdas hold the rights checks, lookups and commits, and the visit at the end picks what
// runs for the message. They capture by reference and are all called before update returns.
ModalAction ManagementPanelState::update(ManagementPanelMessage message,
                                         const std::optional<SharedSyncManager>& sync_manager) {
  namespace msg = panel_message;

  // The pointer leads into the structure vector, so adding or erasing rows invalidates it. The
  // commits therefore look the row up again when they need it instead of keeping it.
  auto find_space = [&](const std::string& id) -> StructureSpaceRow* {
    const auto found = std::ranges::find(structure, id, &StructureSpaceRow::id);
    return found == structure.end() ? nullptr : &*found;
  };
  // The first collection row with the id, spaces in order, with its space.
  auto find_collection = [&](const std::string& id) -> std::pair<StructureSpaceRow*, StructureCollectionRow*> {
    for (auto& space : structure) {
      const auto found = std::ranges::find(space.collections, id, &StructureCollectionRow::id);
      if (found != space.collections.end()) return {&space, &*found};
    }
    return {nullptr, nullptr};
  };
  // What the view offers the caller: spaces (and new ones) to owners and editors; a collection as its row says,
  // one that is not listed like a space.
  auto may_change_spaces = [&] { return caller_role != WorkspaceRole::Member; };
  // For a listed collection its row alone decides, so an editor can be refused one collection and
  // allowed the next.
  auto may_change_collection = [&](const std::string& id) {
    const auto [space, collection] = find_collection(id);
    return collection != nullptr ? !collection->read_only : may_change_spaces();
  };
  // Both conditions count: a member is refused even for a space that is not listed, and a listed
  // read-only space refuses whoever asks.
  auto may_add_collection = [&](const std::string& space_id) {
    const auto* space = find_space(space_id);
    return may_change_spaces() && (space == nullptr || !space->read_only);
  };
  // Leaves the pending deletion and the structure error alone; a caller that wants those gone
  // clears them itself.
  auto reset_form = [&] {
    form = panel_form::None{};
    name_buffer.clear();
    form_error.reset();
  };
  // Drops a pending deletion, just as asking for a deletion resets the form, so that the panel
  // never waits for a name and a confirmation at once.
  auto start_form = [&](PanelForm next, std::string buffer) {
    pending_deletion.reset();
    form = std::move(next);
    name_buffer = std::move(buffer);
    form_error.reset();
  };
  // Null without a sync manager. The pointer is not owned here, and the commits test it before
  // each store operation.
  auto client = [&]() -> sync_lib::SyncClient* { return sync_manager ? (*sync_manager)->client().get() : nullptr; };
  // Slugs are computed from the names shown, since the rows store none. A rename passes its own id
  // as except_id, otherwise a space that keeps its slug would clash with itself; a creation passes
  // null.
  auto slug_taken_among_spaces = [&](const std::string& slug, const std::string* except_id) {
    return std::ranges::any_of(structure, [&](const StructureSpaceRow& space) {
      return (except_id == nullptr || space.id != *except_id) && slug_validator::slugify(space.name) == slug;
    });
  };
  // Looks at one space only, so two spaces may each hold a collection with the same slug.
  // Collections use name_to_slug where spaces use slugify; the check must use the same function as
  // the slug sent to the client, or the two would not compare.
  auto slug_taken_in_space = [&](const StructureSpaceRow& space, const std::string& slug, const std::string* except_id) {
    return std::ranges::any_of(space.collections, [&](const StructureCollectionRow& collection) {
      return (except_id == nullptr || collection.id != *except_id) && slug_validator::name_to_slug(collection.name) == slug;
    });
  };

  // Checks length, right and slug in that order, then writes to the store, and changes the row and
  // closes the form only after the write succeeded. On an error the form stays open with the typed
  // text. With no rename form open, a long enough name has no effect.
  auto commit_rename = [&]() {
    // The trimmed text is what gets measured, slugged and stored: "  a " shrinks to "a", whose
    // size of 1 is refused, while " ab " passes as "ab".
    const std::string trimmed{base::unicode::trim_white_space(name_buffer)};
    if (trimmed.size() < 2) {
      form_error = kTooShort;
      return;
    }
    if (const auto* renaming = std::get_if<panel_form::RenamingSpace>(&form)) {
      // Copied because renaming points into form, whose alternative reset_form replaces.
      const std::string id = renaming->space_id;
      if (!may_change_spaces()) return refuse("rename a space");
      const std::string slug = slug_validator::slugify(trimmed);
      if (slug_taken_among_spaces(slug, &id)) {
        form_error = kTaken;
        return;
      }
      // Without a client the name has been checked, but nothing is written and the form stays
      // open.
      if (client() == nullptr) return;
      if (auto renamed = client()->rename_space(id, trimmed, slug); !renamed) {
        form_error = "Failed to rename: " + renamed.error().to_string();
        return;
      }
      if (auto* space = find_space(id)) space->name = trimmed;
      reset_form();
    } else if (const auto* renaming = std::get_if<panel_form::RenamingCollection>(&form)) {
      const std::string id = renaming->collection_id;
      if (!may_change_collection(id)) return refuse("rename a collection");
      const std::string slug = slug_validator::name_to_slug(trimmed);
      // Collection slugs must also pass the validator; for spaces only the clash is checked here.
      if (auto valid = slug_validator::validate(slug); !valid) {
        form_error = std::string(slug_validator::to_string(valid.error()));
        return;
      }
      // A collection that is not listed has no known siblings, so the clash check is skipped for
      // it.
      if (const auto [space, collection] = find_collection(id); space != nullptr && slug_taken_in_space(*space, slug, &id)) {
        form_error = kTaken;
        return;
      }
      if (client() == nullptr) return;
      if (auto renamed = client()->rename_collection(id, trimmed, slug); !renamed) {
        form_error = "Failed to rename: " + renamed.error().to_string();
        return;
      }
      if (auto [space, collection] = find_collection(id); collection != nullptr) collection->name = trimmed;
      reset_form();
    }
  };

  // Follows the same order as commit_rename, but a failed store operation is reported in
  // structure_error, not form_error. The form stays open in that case, so the commit can be
  // repeated.
  auto commit_add = [&]() {
    const std::string trimmed{base::unicode::trim_white_space(name_buffer)};
    if (trimmed.size() < 2) {
      form_error = kTooShort;
      return;
    }
    if (std::holds_alternative<panel_form::CreatingSpace>(form)) {
      if (!may_change_spaces()) return refuse("create a space");
      const std::string slug = slug_validator::slugify(trimmed);
      if (slug_taken_among_spaces(slug, nullptr)) {
        form_error = kTaken;
        return;
      }
      if (client() == nullptr) return;
      auto created = client()->create_space(workspace_id, trimmed, slug);
      if (!created) {
        structure_error = "Failed to create space: " + created.error().to_string();
        return;
      }
      // The client returns the new id, which becomes the row's id. The row goes to the end with
      // zero counts, and it is editable because the right to change spaces was checked above.
      structure.push_back({std::move(*created), trimmed, {}, 0, 0, false});
      reset_form();
      structure_error.reset();
    } else if (const auto* creating = std::get_if<panel_form::CreatingCollection>(&form)) {
      const std::string space_id = creating->space_id;
      if (!may_add_collection(space_id)) return refuse("create a collection");
      const std::string slug = slug_validator::name_to_slug(trimmed);
      if (auto valid = slug_validator::validate(slug); !valid) {
        form_error = std::string(slug_validator::to_string(valid.error()));
        return;
      }
      if (const auto* space = find_space(space_id); space != nullptr && slug_taken_in_space(*space, slug, nullptr)) {
        form_error = kTaken;
        return;
      }
      if (client() == nullptr) return;
      auto created = client()->create_collection(workspace_id, space_id, trimmed, slug);
      if (!created) {
        structure_error = "Failed to create collection: " + created.error().to_string();
        return;
      }
      // If the space is not listed, the collection has been created all the same, but no row is
      // added.
      if (auto* space = find_space(space_id)) space->collections.push_back({std::move(*created), trimmed, 0, 0, false});
      reset_form();
      structure_error.reset();
    }
  };

  auto confirm_deletion = [&]() {
    // Moving out of an optional leaves it engaged, hence the reset. The request is consumed before
    // anything can fail, so a second confirm finds nothing to delete, and a retry after an error
    // has to ask again.
    auto deletion = std::move(pending_deletion);
    pending_deletion.reset();
    if (!deletion || client() == nullptr) return;
    if (deletion->kind == PendingDeletion::Kind::Collection) {
      // The right is checked again here and not only when the deletion was asked for, because this
      // is the step that writes.
      if (!may_change_collection(deletion->id)) return refuse("delete a collection");
      if (auto deleted = client()->delete_collection(deletion->id); !deleted) {
        structure_error = "Failed to delete collection: " + deleted.error().to_string();
        return;
      }
      for (auto& space : structure) std::erase_if(space.collections, [&](const auto& row) { return row.id == deletion->id; });
    } else {
      if (!may_change_spaces()) return refuse("delete a space");
      if (auto deleted = client()->delete_space(deletion->id); !deleted) {
        structure_error = "Failed to delete space: " + deleted.error().to_string();
        return;
      }
      // The collection rows live inside the space's row and vanish with it.
      std::erase_if(structure, [&](const auto& row) { return row.id == deletion->id; });
    }
    structure_error.reset();
  };

  // The alternative is passed as a mutable reference, so the branches can move texts and inner
  // messages out of the message, which update owns.
  return std::visit(
      [&](auto& variant) -> ModalAction {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, msg::Close>) {
          return ModalAction::close();
        } else if constexpr (std::is_same_v<V, msg::SelectTab>) {
          tab = variant.tab;
          reset_form();
          pending_deletion.reset();
        } else if constexpr (std::is_same_v<V, msg::StartRenameSpace>) {
          if (!may_change_spaces()) {
            refuse("rename a space");
          } else {
            const auto* space = find_space(variant.space_id);
            start_form(panel_form::RenamingSpace{variant.space_id}, space != nullptr ? space->name : std::string{});
          }
        } else if constexpr (std::is_same_v<V, msg::StartRenameCollection>) {
          if (!may_change_collection(variant.collection_id)) {
            refuse("rename a collection");
          } else {
            const auto [space, collection] = find_collection(variant.collection_id);
            start_form(panel_form::RenamingCollection{variant.collection_id},
                       collection != nullptr ? collection->name : std::string{});
          }
        } else if constexpr (std::is_same_v<V, msg::RenameTextChanged> || std::is_same_v<V, msg::NewNameChanged>) {
          // Text over the limit is ignored as a whole, not cut, and the buffer keeps its previous
          // content. The limit counts bytes: 128 ASCII letters fit, but 43 characters of three
          // bytes each make 129 and do not.
          if (variant.text.size() <= kMaxNameBytes) name_buffer = std::move(variant.text);
          form_error.reset();
        } else if constexpr (std::is_same_v<V, msg::CommitRename>) {
          commit_rename();
        } else if constexpr (std::is_same_v<V, msg::CancelRename> || std::is_same_v<V, msg::CancelAdd>) {
          reset_form();
        } else if constexpr (std::is_same_v<V, msg::AskDeleteSpace>) {
          if (!may_change_spaces()) {
            refuse("delete a space");
          } else {
            reset_form();
            // The name and document count are copied for the confirmation. For a space that is not
            // listed nothing becomes pending, though the form is closed anyway.
            if (const auto* space = find_space(variant.space_id)) {
              pending_deletion = PendingDeletion{space->id, space->name, space->document_count, PendingDeletion::Kind::Space};
            }
          }
        } else if constexpr (std::is_same_v<V, msg::AskDeleteCollection>) {
          if (!may_change_collection(variant.collection_id)) {
            refuse("delete a collection");
          } else {
            reset_form();
            if (const auto [space, collection] = find_collection(variant.collection_id); collection != nullptr) {
              pending_deletion = PendingDeletion{collection->id, collection->name, collection->document_count,
                                                 PendingDeletion::Kind::Collection};
            }
          }
        } else if constexpr (std::is_same_v<V, msg::ConfirmDelete>) {
          confirm_deletion();
        } else if constexpr (std::is_same_v<V, msg::CancelDelete>) {
          pending_deletion.reset();
        } else if constexpr (std::is_same_v<V, msg::StartAddSpace>) {
          if (!may_change_spaces()) {
            refuse("create a space");
          } else {
            start_form(panel_form::CreatingSpace{}, {});
          }
        } else if constexpr (std::is_same_v<V, msg::StartAddCollection>) {
          if (!may_add_collection(variant.space_id)) {
            refuse("create a collection");
          } else {
            start_form(panel_form::CreatingCollection{variant.space_id}, {});
          }
        } else if constexpr (std::is_same_v<V, msg::CommitAdd>) {
          commit_add();
        } else if constexpr (std::is_same_v<V, msg::OpenSpaceAccess>) {
          const auto* space = find_space(variant.space_id);
          return {modal_action::OpenAccess{ResourceTarget{resource_target::Space{
              variant.space_id, space != nullptr ? space->name : std::string{}, workspace_name}}}};
        } else if constexpr (std::is_same_v<V, msg::OpenCollectionAccess>) {
          const auto [space, collection] = find_collection(variant.collection_id);
          // A collection that is not listed still opens the dialog, with its id and the workspace
          // name but empty names and space id.
          resource_target::Collection target{variant.collection_id, {}, {}, {}, workspace_name};
          if (collection != nullptr) {
            target.name = collection->name;
            target.space_id = space->id;
            target.space_name = space->name;
          }
          return {modal_action::OpenAccess{ResourceTarget{std::move(target)}}};
        } else if constexpr (std::is_same_v<V, msg::StructureScrolled>) {
          structure_offset = variant.offset;
        } else if constexpr (std::is_same_v<V, msg::Members>) {
          // Stopped before the tab sees the message, so that the tab is not marked busy for a
          // request that never starts.
          if (!connected && offline_member_change(variant.message)) {
            members_tab.action_error = "You're offline. Reconnect to manage members.";
            return ModalAction::none();
          }
          auto answer = members_tab.update(std::move(variant.message), sync_manager);
          // Closing the members tab leads back to the structure tab, number 0, and leaves the
          // panel open.
          if (answer.is_close()) {
            tab = 0;
            return ModalAction::none();
          }
          return ModalAction::run(answer.take_task());
        } else {
          // Breaks the build when a message kind is added without a branch above, instead of
          // treating it as a roles message.
          static_assert(std::is_same_v<V, msg::Roles>);
          if (!connected && offline_role_change(variant.message)) {
            roles_tab.action_error = "You're offline. Reconnect to manage roles.";
            return ModalAction::none();
          }
          auto answer = roles_tab.update(std::move(variant.message), sync_manager);
          if (answer.is_close()) {
            tab = 0;
            return ModalAction::none();
          }
          return ModalAction::run(answer.take_task());
        }
        return ModalAction::none();
      },
      message.value);
}

namespace management_panel {

// Replaces a panel that is already open, along with its form and errors. Without a current
// workspace it returns before touching the application state.
toolkit::Task open(AppState& state, std::uint8_t tab) {
  const auto* workspace = state.current_organization();
  if (workspace == nullptr) return toolkit::Task::none();
  ManagementPanelState panel;
  panel.tab = tab;
  panel.workspace_id = workspace->id;
  panel.workspace_name = workspace->name;
  // Has to come before build_structure, which sets the rows' read-only flags from this role.
  panel.caller_role = ManagementPanelState::workspace_role(state.effective_role_for("org", workspace->id));
  panel.structure =
      ManagementPanelState::build_structure(state.spaces, state.collections, panel.workspace_id, panel.caller_role);
  panel.members_tab = MembersModalState::open(panel.workspace_id, panel.workspace_name);
  panel.roles_tab = PreferencesModalState::open(panel.workspace_id);
  panel.connected = state.is_online();
  // Needs both structure and connected to be set already. An empty workspace opened online counts
  // as loaded and simply has no rows.
  panel.structure_loading = panel.structure.empty() && !panel.connected;
  // Taken before the panel is moved into the application state, since the moved-from panel should
  // not be read afterwards.
  const WorkspaceRole panel_role = panel.caller_role;
  state.management_panel = std::move(panel);
  // The panel is already in place here, so without a sync manager it still opens with its
  // structure and only the loads are left out.
  if (!state.sync_manager) return toolkit::Task::none();
  std::vector<toolkit::Task> loads;
  loads.push_back(tasks::load_members_data_task(*state.sync_manager, workspace->id));
  // Only the owner has a roles tab.
  if (panel_role == WorkspaceRole::Owner) loads.push_back(tasks::load_preferences_task(*state.sync_manager, workspace->id));
  return toolkit::Task::batch(std::move(loads));
}

}  // namespace management_panel

// Does nothing while no panel is open, so it can be called after any change of the lists.
void AppState::refresh_management_structure() {
  if (management_panel) management_panel->refresh_structure(spaces, collections);
}

}  // namespace app::state
