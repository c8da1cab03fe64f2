/*
 * Builds the dialog for an organisation's members, their roles and the open invitations. view()
 * chooses one of three bodies from the state: a loading line, a load error, or the member list,
 * with the invitation fields above it when the caller is an owner. The list first works out a
 * height for each row and then builds only those near the scroll offset, so the height functions
 * and the row builders have to agree on sizes and on who may be edited. The state is only read
 * here; the widgets report what the user does as MembersMessage values.
 */
#include "ui/members_modal.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "editor_widgets/editor_header.hpp"
#include "state/members_modal_state.hpp"
#include "toolkit/pick_list.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/dialog_style.hpp"
#include "ui/row_window.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::members_modal {

using namespace toolkit;
using state::MembersMessage;
using state::MembersModalState;
namespace message = state::members_message;

// Each option is a pair of id and name: the id is compared and sent, the name is shown. The roles
// keep their order in the menu.
std::vector<RoleOption> role_options(const std::vector<sync_lib::OrgRoleEntry>& roles) {
  std::vector<RoleOption> options;
  options.reserve(roles.size());
  for (const auto& role : roles) options.emplace_back(role.id, role.name);
  return options;
}

// Returns a copy of the first option with this id. An id that is not among the roles, or an empty
// role list, gives nullopt, and the chooser is then built with no selection.
std::optional<RoleOption> chosen_option(const std::vector<RoleOption>& options, std::string_view id) {
  for (const auto& option : options) {
    if (option.first == id) return option;
  }
  return std::nullopt;
}

// Each pair is the text colour, then the background. The slug has to match exactly, so "Owner"
// with a capital, an empty slug or a custom role gets the grey pair at the end.
invite_dialog::BadgeColors role_badge_colors(std::string_view slug, bool dark) {
  if (slug == "owner") {
    return dark ? invite_dialog::BadgeColors{{0.9f, 0.75f, 0.35f, 1}, {0.35f, 0.28f, 0.1f, 1}}
                : invite_dialog::BadgeColors{{0.545f, 0.412f, 0.078f, 1}, {0.961f, 0.902f, 0.722f, 1}};
  }
  if (slug == "member") {
    return dark ? invite_dialog::BadgeColors{{0.55f, 0.70f, 0.92f, 1}, {0.15f, 0.22f, 0.38f, 1}}
                : invite_dialog::BadgeColors{{0.231f, 0.349f, 0.596f, 1}, {0.839f, 0.894f, 1.0f, 1}};
  }
  return dark ? invite_dialog::BadgeColors{{0.70f, 0.72f, 0.75f, 1}, {0.22f, 0.22f, 0.25f, 1}}
              : invite_dialog::BadgeColors{{0.286f, 0.314f, 0.341f, 1}, {0.914f, 0.925f, 0.937f, 1}};
}

invite_dialog::BadgeColors pending_badge_colors(bool dark) {
  return dark ? invite_dialog::BadgeColors{{0.9f, 0.72f, 0.4f, 1}, {0.35f, 0.25f, 0.12f, 1}}
              : invite_dialog::BadgeColors{{0.6f, 0.4f, 0.1f, 1}, {1.0f, 0.929f, 0.804f, 1}};
}

// Asks only that no request is under way and that something other than white space was typed: "  "
// keeps the button off, while the form of the address is not examined.
bool can_send_invite(const MembersModalState& state) {
  return !state.busy && !base::unicode::trim_white_space(state.invite_email).empty();
}

// Enter sends SendInvite without asking can_send_invite, which governs only the button. The style
// is worked out once from the current colours and captured by value, so it is the same for every
// input status.
Element email_field(std::string_view email) {
  const auto& colors = DialogColors::current();
  return Element{ui_extensions::clipped_text_input::clipped_text_input("Email address...", email)
                     .width(Fill)
                     .padding(8)
                     .line_height(LineHeight::relative(1.3f))
                     .on_input([](std::string text) { return MembersMessage{message::EmailChanged{std::move(text)}}; })
                     .on_submit(MembersMessage{message::SendInvite{}})
                     .style([style = dialog_text_input_style(colors)](const Theme&, InputStatus) { return style; })};
}

Element invite_button(std::string caption, const MembersModalState& state) {
  auto send = button(Element{label(std::move(caption), 14, Color::white())}).padding({8, 16}).style(dark_button_style(6));
  if (!can_send_invite(state)) return Element{std::move(send)};
  return Element{std::move(send).on_press(MembersMessage{message::SendInvite{}})};
}

namespace {

// The sizes from which the row heights are computed. The row builders repeat several of them as
// plain numbers, such as the padding {8, 10} of a row, {4, 10} and {2, 8} of the badges and the 14
// of the trash icon, so a change has to be made in both places.
constexpr float list_height = 300;
constexpr float list_gap = 4;
constexpr float avatar_size = 32;
constexpr float row_padding = 8;
constexpr float name_size = 14;
constexpr float email_size = 12;
constexpr float names_gap = 2;
constexpr float chooser_padding = 8;
constexpr float badge_size = 12;
constexpr float badge_padding = 4;
constexpr float invitation_badge_size = 11;
constexpr float invitation_badge_padding = 2;
constexpr float trash_size = 14;
constexpr float trash_padding = 4;
constexpr float heading_size = 12;
constexpr float before_heading = 12;
constexpr float after_heading = 4;

float line_height(float size) { return default_line_height.to_absolute(size); }

// A one-line label: a long name or e-mail is cut at the row's edge rather than making the row taller, so that
// every row's height is known before it is built.
Element one_line_label(std::string content, float size, Color color, Font font = {}) {
  return Element{label(std::move(content), size, color, font).wrapping(Wrapping::None)};
}

// Only an owner may edit, and no owner's row can be edited, the caller's own included. member_list
// uses this test for the heights and member_row for the widgets; with two different tests the rows
// would not fit their computed heights.
bool member_is_editable(const sync_lib::OrgMemberEntry& member, const MembersModalState& state) {
  return state.caller_is_owner && member.role_slug != "owner";
}

std::string_view option_name(const RoleOption& option) { return option.second; }

Element role_chooser(const std::vector<RoleOption>& options, std::string_view chosen_id, float width,
                     std::function<MembersMessage(const RoleOption&)> on_choose, const DialogColors& colors) {
  auto chooser = pick_list(options, chosen_option(options, chosen_id), std::move(on_choose),
                           [](const RoleOption& option) { return std::string{option_name(option)}; })
                     .width(fixed(width))
                     .padding(8)
                     .text_line_height(LineHeight::relative(1.3f));
  return Element{dialog_pick_list(std::move(chooser), colors)};
}

// The initials of `source` in white on its avatar colour, in a circle.
Element initials_avatar(std::string_view source, bool dark) {
  return Element{container(label(editor_widgets::editor::avatar_initials(source), 12, Color::white()))
                     .width(fixed(avatar_size))
                     .height(fixed(avatar_size))
                     .center()
                     .style(box(rounded_box(database_view::avatar_color(source, dark), avatar_size / 2)))};
}

Element trash_button(MembersMessage on_press, const DialogColors& colors) {
  return Element{button(dialog_icon("trash-2", colors.icon, 14))
                     .padding({4, 6})
                     .on_press(std::move(on_press))
                     .style(danger_ghost_button_style())};
}

Element list_row(Element line) {
  return Element{container(std::move(line)).width(Fill).style(box(rounded_box(DialogColors::current().row, 8)))};
}

}  // namespace

// The tallest of the row's parts plus 8 above and below. If a line were 1.3 times its text size, a
// named member in a row that is not editable would have names of 18.2 + 2 + 15.6 = 35.8, more than
// the avatar's 32 and the badge's 23.6, so the row would be 51.8 high. Without a name only one
// line is counted, and the avatar would win.
float member_row_height(const sync_lib::OrgMemberEntry& member, bool editable) {
  const float names = !member.name.empty() ? line_height(name_size) + names_gap + line_height(email_size)
                                           : line_height(name_size);
  const float role = editable ? line_height(default_text_size) + 2 * chooser_padding
                              : line_height(badge_size) + 2 * badge_padding;
  const float remove = editable ? trash_size + 2 * trash_padding : 0;
  return std::max({avatar_size, names, role, remove}) + 2 * row_padding;
}

// No row depends on its own invitation, so one result serves the whole list. The trash button is
// 14 + 8 = 22 high, below the avatar's 32, so the avatar alone already makes a row at least 32 +
// 16 = 48, revocable or not.
float invitation_row_height(bool revocable) {
  const float badges = line_height(invitation_badge_size) + 2 * invitation_badge_padding;
  const float remove = revocable ? trash_size + 2 * trash_padding : 0;
  return std::max({avatar_size, line_height(name_size), badges, remove}) + 2 * row_padding;
}

Element member_row(const sync_lib::OrgMemberEntry& member, const MembersModalState& state,
                   const std::vector<RoleOption>& options) {
  const auto& colors = DialogColors::current();
  const bool dark = ui_extensions::is_dark_mode();
  // The avatar's initials and colour come from the name, else the e-mail, else "?". The views
  // point into member or at a literal, so nothing is copied. A member with neither name nor e-mail
  // gets the "?" avatar beside an empty label.
  const std::string_view source = !member.name.empty() ? std::string_view{member.name}
                                  : member.email       ? std::string_view{*member.email}
                                                       : std::string_view{"?"};
  std::string email = member.email.value_or("");
  Element names = !member.name.empty()
                      ? Element{column(one_line_label(member.name, name_size, colors.text, figtree(700)),
                                       one_line_label(std::move(email), email_size, colors.muted))
                                    .spacing(names_gap)}
                      : one_line_label(std::move(email), name_size, colors.text);
  const bool editable = member_is_editable(member, state);
  Element role = [&]() -> Element {
    if (editable) {
      // The chooser finds its selection by role_id, while the badge of a row that is not editable
      // takes its colours from role_slug. The user id is copied into the callback, which runs when
      // a role is picked, after this function has returned.
      return role_chooser(options, member.role_id, 110,
                          [user_id = member.user_id](const RoleOption& option) {
                            return MembersMessage{message::ChangeRole{user_id, option.first}};
                          },
                          colors);
    }
    const auto badge = role_badge_colors(member.role_slug, dark);
    return dialog_badge(member.role_name, 12, badge.text, badge.background, {4, 10}, 12);
  }();
  Element remove = editable ? trash_button(MembersMessage{message::RemoveMember{member.user_id}}, colors)
                            : Element{space(fixed(0), Shrink)};
  return list_row(Element{row(initials_avatar(source, dark), space(fixed(10), Shrink), container(std::move(names)).width(Fill),
                              std::move(role), space(fixed(4), Shrink), std::move(remove))
                              .padding({8, 10})
                              .align_items(Alignment::Center)
                              .width(Fill)});
}

Element invitation_row(const sync_lib::PendingRoleEntry& invitation, const MembersModalState& state) {
  const auto& colors = DialogColors::current();
  const bool dark = ui_extensions::is_dark_mode();
  const auto pending = pending_badge_colors(dark);
  const auto role = role_badge_colors(invitation.role_slug, dark);
  Element revoke = state.caller_is_owner ? trash_button(MembersMessage{message::RevokeInvite{invitation.id}}, colors)
                                         : Element{space(fixed(0), Shrink)};
  return list_row(Element{row(initials_avatar(invitation.email, dark), space(fixed(10), Shrink),
                              container(one_line_label(invitation.email, name_size, colors.text)).width(Fill),
                              dialog_badge("Pending", 11, pending.text, pending.background, {2, 8}, 10),
                              space(fixed(4), Shrink),
                              dialog_badge(invitation.role_name, 11, role.text, role.background, {2, 8}, 10),
                              space(fixed(4), Shrink), std::move(revoke))
                              .padding({8, 10})
                              .align_items(Alignment::Center)
                              .width(Fill)});
}

namespace {

// The member list: the members, then with any invitation a space, "PENDING INVITES", a space and the invitations;
// only the items near the list's offset are built (row_window.hpp).
Element member_list(const MembersModalState& state, const DialogColors& colors) {
  const std::vector<RoleOption> options = role_options(state.roles);
  const std::size_t members = state.members.size();
  const bool invitations = !state.pending_invitations.empty();
  std::vector<float> heights;
  heights.reserve(members + (invitations ? 3 + state.pending_invitations.size() : 0));
  for (const auto& member : state.members) heights.push_back(member_row_height(member, member_is_editable(member, state)));
  if (invitations) {
    heights.insert(heights.end(), {before_heading, line_height(heading_size), after_heading});
    // The invitations all have the same height, so it is computed once and repeated. The three
    // heading items come before them, which is the 3 in the reserve above and in the index below.
    heights.insert(heights.end(), state.pending_invitations.size(), invitation_row_height(state.caller_is_owner));
  }
  // Positions count members first, then the heading's three items, then invitations. With 5
  // members, 0 to 4 are members, 5 to 7 the heading, and 8 is invitation 8 - 5 - 3 = 0. Without
  // invitations heights holds the members alone, so the switch has no position to handle.
  auto list = windowed_rows(heights, state.list_offset, list_height, list_gap, [&](std::size_t position) -> Element {
    if (position < members) return member_row(state.members[position], state, options);
    switch (position - members) {
      case 0: return Element{space(Shrink, fixed(before_heading))};
      case 1: return one_line_label("PENDING INVITES", heading_size, colors.muted, figtree(700));
      case 2: return Element{space(Shrink, fixed(after_heading))};
      default: return invitation_row(state.pending_invitations[position - members - 3], state);
    }
  });
  // The scroll area has the same fixed height that windowed_rows was given; if it were taller,
  // rows could be missing at its lower edge. The offset is reported as a message, and list_offset
  // in the state decides which rows are built.
  return Element{shared_scroll_area(Element{std::move(list)})
                     .width(Fill)
                     .height(fixed(list_height))
                     .on_scroll([](const Viewport& viewport) {
                       return MembersMessage{message::ListScrolled{viewport.absolute_offset().y}};
                     })};
}

Element invitation_block(const MembersModalState& state, const DialogColors& colors) {
  const std::vector<RoleOption> options = role_options(state.roles);
  auto block = column().width(Fill);
  block.push(row(email_field(state.invite_email), space(fixed(8), Shrink),
                 role_chooser(options, state.invite_role_id, 120,
                              [](const RoleOption& option) {
                                return MembersMessage{message::InviteRoleSelected{option.first}};
                              },
                              colors),
                 space(fixed(8), Shrink), invite_button("Send Invite", state))
                 .align_items(Alignment::Center)
                 .width(Fill));
  // The error of a failed action appears under the invitation fields, and as view() adds this
  // block only for an owner, other callers do not see it. The closing space of 16 belongs to the
  // block, so it goes away with it.
  if (state.action_error) {
    block.push(space(Shrink, fixed(4)));
    block.push(label(*state.action_error, 12, colors.error));
  }
  block.push(space(Shrink, fixed(16)));
  return Element{std::move(block)};
}

}  // namespace

Element view(const MembersModalState& state) {
  const auto& colors = DialogColors::current();
  auto dialog = column().width(fixed(500)).padding(24);
  dialog.push(row(label("Members", 20, colors.text, figtree(700)), horizontal_space(),
                  dialog_close_button(colors).on_press(MembersMessage{message::Close{}}))
                  .align_items(Alignment::Center)
                  .width(Fill));
  dialog.push(space(Shrink, fixed(16)));
  // Loading is tested first, so an error still in the state stays hidden while a load is running.
  // The title and its close button were pushed before this choice and are there in all three
  // cases.
  if (state.loading) {
    dialog.push(container(label("Loading members...", 14, colors.muted)).width(Fill).padding(40).align_x(Alignment::Center));
  } else if (state.load_error) {
    dialog.push(column(label(*state.load_error, 14, colors.error), space(Shrink, fixed(8)),
                       button(Element{text("Retry").size(14).line_height(LineHeight::relative(1.3f))})
                           .padding({6, 16})
                           .on_press(MembersMessage{message::Close{}})
                           .style(outlined_button_style(colors.card, colors.hover, colors.border, false))));
  } else {
    if (state.caller_is_owner) dialog.push(invitation_block(state, colors));
    dialog.push(member_list(state, colors));
  }
  return Element{container(Element{std::move(dialog)}).style(box(dialog_card_style(colors)))};
}

}  // namespace app::ui::members_modal
