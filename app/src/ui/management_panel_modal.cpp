/*
 * Builds the management panel's card: a header, the tab bar, a notice when offline, and a page of
 * fixed height. `view` lays these out and `tab_content` picks the page from the chosen tab, the
 * loading flags and the caller's role. The members and roles pages publish message types of their
 * own, which are mapped into `ManagementPanelMessage` on the way out, so the card as a whole
 * publishes one type; the structure page needs no mapping. The spinner, the plain label and the
 * text input stay outside the unnamed namespaces because the panel's other pages share them.
 */
#include "ui/management_panel_modal.hpp"

#include <chrono>

#include "base/unicode.hpp"
#include "state/management_panel_state.hpp"
#include "state/members_modal_state.hpp"
#include "state/preferences_modal_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/dialog_style.hpp"
#include "ui/management_panel_parts.hpp"
#include "ui/members_modal.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/spinner.hpp"

namespace app::ui::management_panel_modal {

using namespace toolkit;
using state::ManagementPanelMessage;
using state::ManagementPanelState;
using state::MembersMessage;
using state::MembersModalState;
using state::PreferencesModalState;
using state::RolesMessage;
namespace message = state::members_message;
namespace roles = state::roles_message;
namespace panel = state::panel_message;

// The "?" stands in only for an absent e-mail; one that is present but empty is returned as it is.
std::string display_name(const sync_lib::OrgMemberEntry& member) {
  if (!member.name.empty()) return member.name;
  return member.email.value_or("?");
}

// Falling back to the slug gives the row a role text even when `roles` is empty or lacks the
// member's role.
std::string role_label(const sync_lib::OrgMemberEntry& member, const std::vector<sync_lib::OrgRoleEntry>& roles) {
  for (const auto& role : roles) {
    if (role.id == member.role_id) return role.name;
  }
  return member.role_slug;
}

namespace {

// Takes the finished message, so the same cross serves both the removal of a member and the
// revoking of an invitation.
Element remove_button(MembersMessage on_press, const DialogColors& colors) {
  return Element{button(dialog_icon("x", colors.icon, 12))
                     .padding({2, 4})
                     .on_press(std::move(on_press))
                     .style(ghost_button_style(colors.hover, 4))};
}

// Called once the line has all its children. Members and invitations both pass through here, so
// their rows share padding and alignment.
Element tab_row(Flex line) {
  return Element{container(Element{std::move(line).padding({6, 8}).align_items(Alignment::Center).width(Fill)}).width(Fill)};
}

}  // namespace

Element members_tab(const MembersModalState& state) {
  const auto& colors = DialogColors::current();
  auto tab = column().width(Fill);
  // A failed load ends the page here, so neither the invitation row nor an empty list that would
  // read as "No members yet" appears under the error.
  if (state.load_error) {
    tab.push(label(*state.load_error, 14, colors.error));
    return Element{std::move(tab)};
  }
  if (state.caller_is_owner) {
    tab.push(row(members_modal::email_field(state.invite_email), space(fixed(8), Shrink),
                 members_modal::invite_button("Invite", state))
                 .align_items(Alignment::Center)
                 .width(Fill));
    tab.push(space(Shrink, fixed(12)));
  }
  // Unlike a load error, a failed action leaves the page in place: its text goes between the
  // invitation row and the list.
  if (state.action_error) {
    tab.push(label(*state.action_error, 12, colors.error));
    tab.push(space(Shrink, fixed(8)));
  }
  // Both lists must be empty: a single pending invitation is enough to show the list. An owner
  // still has the invitation row here, since it has already been pushed.
  if (state.members.empty() && state.pending_invitations.empty()) {
    tab.push(label("No members yet", 14, colors.muted));
    return Element{std::move(tab)};
  }
  auto list = column().spacing(2).width(Fill);
  for (const auto& member : state.members) {
    auto line = row(label(display_name(member), 14, colors.text), horizontal_space(),
                    label(role_label(member, state.roles), 12, colors.muted));
    // Tests the slug, not the label shown, which comes from the role's name and may read
    // differently. An owner sees a cross beside a member with the slug "editor" but none beside
    // one with "owner", and so none on their own row if they hold that slug.
    if (state.caller_is_owner && member.role_slug != "owner") {
      line.push(space(fixed(8), Shrink));
      line.push(remove_button(MembersMessage{message::RemoveMember{member.user_id}}, colors));
    }
    list.push(tab_row(std::move(line)));
  }
  // Added to the same column as the members, so that both scroll together.
  for (const auto& invitation : state.pending_invitations) {
    auto line = row(label(invitation.email, 14, colors.muted), space(fixed(4), Shrink), label("(pending)", 11, colors.muted),
                    horizontal_space());
    if (state.caller_is_owner) line.push(remove_button(MembersMessage{message::RevokeInvite{invitation.id}}, colors));
    list.push(tab_row(std::move(line)));
  }
  // The panel gives its page 420, so this fixed height leaves 140 for the invitation row and the
  // action error above the list.
  tab.push(shared_scroll_area(Element{std::move(list)}).width(Fill).height(fixed(280)));
  return Element{std::move(tab)};
}

// Fills the room it is given, which in this panel is the page's fixed box, and centres within it.
// The colours are fixed and don't follow the dialog palette.
Element loading_spinner() {
  auto spinner = ui_extensions::Spinner{}
                     .size(24)
                     .bar_width(3)
                     .track_color(Color::black().with_alpha(0.1f))
                     .bar_color(Color{0.37f, 0.51f, 0.96f, 1})
                     .cycle_duration(std::chrono::milliseconds{600});
  return Element{container(Element{std::move(spinner)}).width(Fill).height(Fill).center()};
}

Element plain_label(std::string content, float size, Font font) {
  return Element{text(std::move(content)).font(std::move(font)).size(size).line_height(LineHeight::relative(1.3f))};
}

Element panel_input(std::string placeholder, std::string value, const DialogColors& colors,
                    std::function<ManagementPanelMessage(std::string)> on_input,
                    std::optional<ManagementPanelMessage> on_submit) {
  // The style is worked out now and copied into the closure, which ignores the input's status: the
  // field looks the same focused or not.
  auto input = ui_extensions::clipped_text_input::clipped_text_input(std::move(placeholder), std::move(value))
                   .width(Fill)
                   .padding(8)
                   .line_height(LineHeight::relative(1.3f))
                   .on_input(std::move(on_input))
                   .style([style = dialog_text_input_style(colors)](const Theme&, InputStatus) { return style; });
  // Without a message no submit handler is set, so Enter publishes nothing.
  if (on_submit) return Element{std::move(input).on_submit(std::move(*on_submit))};
  return Element{std::move(input)};
}

namespace {

// The same fallback as `display_name`, for the other member type; a change to one probably belongs
// in both.
std::string member_name(const sync_lib::RoleMemberEntry& member) {
  if (!member.name.empty()) return member.name;
  return member.email.value_or("?");
}

// The header: the workspace's name, the caller's role badge and the close cross.
Element header(const ManagementPanelState& state, const DialogColors& colors) {
  // Any role other than owner or editor reads "Member". The view points at string literals, so
  // nothing has to outlive it.
  std::string_view role = "Member";
  if (state.caller_role == state::WorkspaceRole::Owner) role = "Owner";
  if (state.caller_role == state::WorkspaceRole::Editor) role = "Editor";
  BoxStyle badge;
  badge.border = Border{colors.border, 1, {4, 4, 4, 4}};
  return Element{row(label(shortened_name(state.workspace_name), 14, colors.text, figtree(700)), space(fixed(6), Shrink),
                     container(label(std::string{role}, 11, colors.muted)).padding({2, 6}).style(box(badge)),
                     horizontal_space(),
                     dialog_close_button(colors).on_press(ManagementPanelMessage{panel::Close{}}))
                     .align_items(Alignment::Center)
                     .width(Fill)};
}

Element offline_notice(const DialogColors& colors) {
  return dialog_notice("You're offline. Member and role changes are disabled until you reconnect.", colors);
}

// Both roles pages, the list and the editor, go through this one wrapping, so a new roles message
// needs no change here.
Element to_panel(Element roles_page) {
  return std::move(roles_page).map([](RolesMessage message) { return ManagementPanelMessage{panel::Roles{std::move(message)}}; });
}

Element tab_content(const ManagementPanelState& state) {
  switch (state.tab) {
    // No test for loading here: the structure page shows its own spinner.
    case ManagementPanelState::kStructureTab:
      return structure_tab(state);
    case ManagementPanelState::kMembersTab:
      // Tested here because `members_tab` doesn't look at the flag: while lists are still empty
      // during a load, it would say "No members yet".
      if (state.members_tab.loading) return loading_spinner();
      return members_tab(state.members_tab).map([](MembersMessage message) {
        return ManagementPanelMessage{panel::Members{std::move(message)}};
      });
    case ManagementPanelState::kSettingsTab:
      // The roles page belongs to owners; no one else has its state.
      if (state.caller_role != state::WorkspaceRole::Owner) return Element{space(Fill, Fill)};
      // Loading comes before the editor, and the editor before the list: with a role selected the
      // list isn't built at all.
      if (state.roles_tab.loading) return loading_spinner();
      if (state.roles_tab.selected_role_id) return to_panel(inline_role_editor(state.roles_tab));
      return to_panel(roles_tab(state.roles_tab));
    default:
      // An unknown tab value gives a blank page that fills the same room.
      return Element{space(Fill, Fill)};
  }
}

}  // namespace

// Limits bytes, not characters. The result never exceeds 64 bytes, since 61 kept and 3 dots make
// 64; a name of exactly 64 comes back whole.
std::string shortened_name(std::string_view name) {
  constexpr std::size_t kWhole = 64;
  constexpr std::size_t kKept = 61;
  if (name.size() <= kWhole) return std::string{name};
  // The index is in range because the name has at least 65 bytes here. With 22 characters of three
  // bytes each, 66 in all, byte 61 is the second byte of a character, so the cut steps back to 60
  // and 20 characters are kept. The test against 0 stops the loop when there is no first byte to
  // find.
  std::size_t cut = kKept;
  // Back to the first byte of the character the cut falls in, so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string{name.substr(0, cut)} + "...";
}

Element tab_button(std::string caption, std::uint8_t tab, bool selected) {
  const auto& colors = DialogColors::current();
  // Copies the colours it needs, since the toolkit calls it after this function has returned.
  auto look = [selected, row_color = colors.row, hover = colors.hover](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    // Selection wins over hovering, so the chosen tab doesn't change under the pointer. A tab that
    // is neither gets no background.
    if (selected) {
      appearance.background = Background{row_color};
    } else if (status == Button::Status::Hovered) {
      appearance.background = Background{hover};
    }
    appearance.border = Border::rounded(6);
    return appearance;
  };
  return Element{button(Element{label(std::move(caption), 14, selected ? colors.text : colors.muted,
                                      selected ? figtree(700) : figtree(400))})
                     .padding({8, 16})
                     .on_press(ManagementPanelMessage{panel::SelectTab{tab}})
                     .style(std::move(look))};
}

Element inline_role_editor(const PreferencesModalState& state) {
  const auto& colors = DialogColors::current();
  auto editor_column = column().width(Fill);
  // Pushed before the test for an open editor, so there is a way back to the list even when a role
  // is selected but its editor isn't there yet.
  editor_column.push(button(Element{label("\u2190 Back to roles", 13, colors.accent)})
                         .padding({4, 8})
                         .on_press(RolesMessage{roles::BackToRoles{}})
                         .style(ghost_button_style(colors.hover, 4)));
  editor_column.push(space(Shrink, fixed(12)));
  if (!state.role_editor) return Element{std::move(editor_column)};
  const state::RoleEditor& editor = *state.role_editor;

  editor_column.push(plain_label("Role Name", 13, figtree(700)));
  editor_column.push(space(Shrink, fixed(4)));
  // Enter sends nothing: only "Save" renames.
  auto name_input = ui_extensions::clipped_text_input::clipped_text_input("Role name...", editor.name_input)
                        .width(Fill)
                        .padding(8)
                        .line_height(LineHeight::relative(1.3f))
                        .on_input([](std::string text) { return RolesMessage{roles::RoleNameChanged{std::move(text)}}; })
                        .style([style = dialog_text_input_style(colors)](const Theme&, InputStatus) { return style; });
  auto save = button(Element{label("Save", 13, Color::white())}).padding({6, 14}).style(dark_button_style(6));
  // Trimming serves only this test: a name of blanks alone can't be saved, but the text in the
  // field keeps its spaces. While a save is running, `saving` keeps a second press from sending
  // another.
  const bool can_save = !base::unicode::trim_white_space(editor.name_input).empty() && !editor.saving;
  // The message carries no name, so whoever handles it has to take the name from the editor's
  // state. Without this handler a press on the button sends nothing.
  if (can_save) save = std::move(save).on_press(RolesMessage{roles::SaveRoleName{}});
  editor_column.push(row(Element{std::move(name_input)}, space(fixed(8), Shrink), Element{std::move(save)})
                         .align_items(Alignment::Center)
                         .width(Fill));
  if (editor.name_error) editor_column.push(label(*editor.name_error, 12, colors.error));
  editor_column.push(space(Shrink, fixed(16)));

  editor_column.push(plain_label("Members", 14, figtree(700)));
  editor_column.push(space(Shrink, fixed(8)));
  // The message names only the user; the role is the one open in the editor. A role without
  // members leaves the heading with nothing under it.
  for (const auto& member : editor.members) {
    editor_column.push(row(label(member_name(member), 14, colors.text), horizontal_space(),
                           button(Element{label("Remove", 11, colors.error)})
                               .padding({3, 8})
                               .on_press(RolesMessage{roles::RemoveRoleMember{member.user_id}})
                               .style(ghost_button_style(colors.hover, 4)))
                           .align_items(Alignment::Center)
                           .width(Fill));
  }
  // A built-in role has the name field and the member list like the others, but the page ends
  // before the deletion controls.
  if (editor.built_in) return Element{std::move(editor_column)};

  editor_column.push(space(Shrink, fixed(16)));
  // Deletion takes two presses: this button only asks for the confirmation, and the row that
  // replaces it holds the one control that sends `ConfirmDeleteRole`. The choice between them is
  // kept in the state, because the page is built anew each time and remembers nothing.
  if (!editor.confirming_deletion) {
    editor_column.push(button(Element{label("Delete Role", 13, colors.error)})
                           .padding({6, 14})
                           .on_press(RolesMessage{roles::RequestDeleteRole{}})
                           .style(danger_ghost_button_style()));
    return Element{std::move(editor_column)};
  }
  editor_column.push(row(label("Are you sure?", 13, colors.error), space(fixed(8), Shrink),
                         button(Element{label("Yes, delete", 12, Color::white())})
                             .padding({4, 10})
                             .on_press(RolesMessage{roles::ConfirmDeleteRole{}})
                             .style(solid_button_style(colors.error, Color::white(), 4)),
                         space(fixed(4), Shrink),
                         button(plain_label("Cancel", 12, {}))
                             .padding({4, 10})
                             .on_press(RolesMessage{roles::CancelDeleteRole{}})
                             .style(ghost_button_style(colors.hover, 4)))
                         .align_items(Alignment::Center));
  return Element{std::move(editor_column)};
}

Element view(const ManagementPanelState& state) {
  const auto& colors = DialogColors::current();
  const bool owner = state.caller_role == state::WorkspaceRole::Owner;
  auto tabs = row(tab_button("Structure", ManagementPanelState::kStructureTab, state.tab == ManagementPanelState::kStructureTab),
                  space(fixed(4), Shrink),
                  tab_button("Members", ManagementPanelState::kMembersTab, state.tab == ManagementPanelState::kMembersTab))
                  .align_items(Alignment::Center);
  // `tab_content` tests the role again: if the state still has Settings chosen when the caller is
  // no longer an owner, the bar shows no tab selected and the page is blank.
  if (owner) {
    tabs.push(space(fixed(4), Shrink));
    tabs.push(tab_button("Settings", ManagementPanelState::kSettingsTab, state.tab == ManagementPanelState::kSettingsTab));
  }
  // The padding lies inside the width, leaving 520 - 2 * 24 = 472 for the content.
  auto card = column(header(state, colors), space(Shrink, fixed(12)), std::move(tabs), space(Shrink, fixed(12)))
                  .width(fixed(520))
                  .padding(24);
  // The structure tab is left out because the notice speaks only of members and roles. It stands
  // above the page, so the card grows by the notice and its gap while the page keeps its height.
  if (state.tab != ManagementPanelState::kStructureTab && !state.connected) {
    card.push(offline_notice(colors));
    card.push(space(Shrink, fixed(8)));
  }
  // A fixed height keeps the card from resizing with the length of each page, and gives the pages
  // that fill their room, such as the spinner, a definite height to fill.
  card.push(container(tab_content(state)).width(Fill).height(fixed(420)));
  BoxStyle card_style = rounded_box(colors.card, 14);
  card_style.shadow = Shadow{colors.shadow, Vector{0, 6}, 24};
  return Element{container(Element{std::move(card)}).style(box(card_style))};
}

}  // namespace app::ui::management_panel_modal
