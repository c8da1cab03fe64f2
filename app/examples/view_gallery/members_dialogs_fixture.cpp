// The members dialog and the preferences dialog fixtures, each in the modal overlay. In the members dialog, for
// the workspace's owner, typing sets the e-mail as the dialog's update would. In the preferences dialog "Edit"
// opens the role editor on that role. Every message prints its name and payload.
#include <string>
#include <variant>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "state/members_modal_state.hpp"
#include "state/preferences_modal_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/members_modal.hpp"
#include "ui/modal_overlay.hpp"
#include "ui/preferences_modal.hpp"

namespace view_gallery {

using namespace toolkit;
using app::state::MembersMessage;
using app::state::RolesMessage;
namespace members = app::state::members_message;
namespace roles = app::state::roles_message;

namespace {

Said said_of(const MembersMessage& message) {
  if (const auto* changed = message.get_if<members::EmailChanged>()) {
    return Said{"EmailChanged " + changed->text, [text = changed->text](GalleryState& state) { state.texts["email"] = text; }};
  }
  if (message.get_if<members::SendInvite>() != nullptr) return Said{"SendInvite", nullptr};
  if (const auto* change = message.get_if<members::ChangeRole>()) {
    return Said{fmt::format("ChangeRole {} {}", change->user_id, change->role_id), nullptr};
  }
  return Said{"other members message", nullptr};
}

Said said_of(const RolesMessage& message) {
  if (const auto* edit = message.get_if<roles::EditRole>()) {
    return Said{"EditRole " + edit->role_id, [](GalleryState& state) { state.switches["editing"] = true; }};
  }
  if (message.get_if<roles::RequestDeleteRole>() != nullptr) return Said{"RequestDeleteRole", nullptr};
  return Said{"other roles message", nullptr};
}

sync_lib::OrgMemberEntry member(std::string id, std::string name, std::string email, std::string role_id,
                                std::string role_name, std::string slug) {
  return {std::move(id), std::move(name), std::move(email), std::nullopt, std::move(role_id), std::move(role_name),
          std::move(slug)};
}

}  // namespace

// Layout at 640 × 600: the 500-wide dialog from x 70; its e-mail field from (94, 145) to (307, 181); Bob's role
// chooser, on the second member row, from (397, 262) to (505, 297) (used by xvfb_members_dialogs.sh).
Element members_dialog_fixture(const GalleryState& gallery) {
  auto state = app::state::MembersModalState::open("w1", "Acme");
  state.loading = false;
  state.caller_is_owner = true;
  state.roles = {{"r-own", "Owner", "owner", true}, {"r-mem", "Member", "member", true}, {"r-rev", "Reviewer", "reviewer", false}};
  state.invite_role_id = "r-mem";
  state.invite_email = std::string{gallery.text("email")};
  state.members = {member("u-olga", "Olga Owner", "olga@example.com", "r-own", "Owner", "owner"),
                   member("u-bob", "Bob Stone", "bob@example.com", "r-mem", "Member", "member")};
  state.pending_invitations = {{"i-1", "new@example.com", "r-rev", "Reviewer", "reviewer", ""}};
  Element dialog = app::ui::members_modal::view(state).map([](MembersMessage message) { return said_of(message); });
  return app::ui::main_view::modal_overlay(std::move(dialog), Said{"CloseMembers", nullptr}, Said{"Noop", nullptr});
}

// The roles list for the owner; after "Edit" the editor of "Reviewer", which may be deleted.
Element preferences_fixture(const GalleryState& gallery) {
  auto state = app::state::PreferencesModalState::open("w1");
  state.loading = false;
  state.caller_is_owner = true;
  state.default_role_id = "r-mem";
  state.roles = {{"r-mem", "Member", "member", 2, true}, {"r-rev", "Reviewer", "reviewer", 1, false}};
  Element dialog = [&] {
    if (!gallery.is_on("editing")) return app::ui::preferences_modal::view(state);
    state.selected_role_id = "r-rev";
    app::state::RoleEditor editor;
    editor.role_id = "r-rev";
    editor.loaded_name = "Reviewer";
    editor.name_input = "Reviewer";
    editor.members = {{"u-bob", "bob@example.com", "Bob Stone", std::nullopt}};
    state.role_editor = std::move(editor);
    return app::ui::preferences_modal::role_editor(state);
  }();
  return app::ui::main_view::modal_overlay(
      std::move(dialog).map([](RolesMessage message) { return said_of(message); }), Said{"ClosePreferences", nullptr},
      Said{"Noop", nullptr});
}

}  // namespace view_gallery
