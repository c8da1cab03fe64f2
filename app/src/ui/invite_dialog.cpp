/*
 * Builds the dialog for managing who has access to a workspace, space, collection or document,
 * purely from `InviteDialogState`; every control answers with an `InviteDialogMessage` and changes
 * nothing itself. `view` stacks the header, the row for adding, the lists and any errors in a
 * clipped body above the footer. Changes not yet saved wait in `pending_changes`: queued grants
 * and invitations are listed after the members and looked at again to decide whether saving is
 * possible. People rows are built only near the scroll offset, which relies on `member_row_height`
 * agreeing with what `member_row` builds.
 */
#include "ui/invite_dialog.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "editor_widgets/editor_header.hpp"
#include "state/invite_dialog_state.hpp"
#include "toolkit/pick_list.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/dialog_icons.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/anchored_popups.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/spinner.hpp"

namespace app::ui::invite_dialog {

using namespace toolkit;
using state::AccessMemberEntry;
using state::AccessRole;
using state::InviteDialogState;
using state::RoleOverrideRow;
using Message = InviteDialogMessage;

PickListColors pick_list_colors(const ui_extensions::AppPalette& palette) {
  return {.background = palette.field_surface,
          .border = palette.border,
          .handle = palette.icon_grey,
          .placeholder = palette.secondary_text,
          .text = palette.text};
}

InviteDialogMessage level_chosen(std::string level) {
  return InviteDialogMessage{InviteDialogMessage::SetRoleLevel{std::move(level)}};
}

// Only the id, the first of the pair, goes into the message; the second is the name the chooser
// shows.
InviteDialogMessage role_chosen(const RoleOption& role) {
  return InviteDialogMessage{InviteDialogMessage::SelectRole{role.first}};
}

// ---- Rows ----

namespace {

// The roles a chooser offers: Commenter is shown when held, never offered.
const std::vector<AccessRole>& offered_roles() {
  static const std::vector<AccessRole> roles{AccessRole::Owner, AccessRole::Editor, AccessRole::Viewer};
  return roles;
}

// These strings go into the messages as they stand, in lower case; the choosers show them through
// `capitalize`, so "owner" reads "Owner".
const std::vector<std::string>& offered_levels() {
  static const std::vector<std::string> levels{"owner", "editor", "viewer"};
  return levels;
}

// Makes an owned string of the label, in the form the choosers take as their text function.
std::string role_text(AccessRole role) { return std::string{role_label(role)}; }

Element badge(std::string content, float size, BadgeColors colors, Padding padding, float radius) {
  return dialog_badge(std::move(content), size, colors.text, colors.background, padding, radius);
}

Element icon(std::string_view name, Color color, float size) { return dialog_icon(name, color, size); }

// The byte length of the first character of `text` (valid UTF-8, not empty), whatever it is.
std::size_t first_character_length(std::string_view text) {
  // In valid UTF-8 the lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0
  // three, else four. "é" starts with 0xC3 and gives 2. The cap at the text's size keeps the
  // result within the text.
  const auto lead = static_cast<unsigned char>(text.front());
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size());
}

// The first character of `text` (not empty) upper-cased, and the rest as it is.
std::pair<std::string, std::string> split_first_upper(std::string_view text) {
  // Decoded first because `first_character_length` trusts the lead byte. Both parts are taken from
  // the decoded copy, since its lengths need not match those of `text`.
  std::string valid = base::utf8::decode_lossy(text);
  const std::size_t first = first_character_length(valid);
  return {base::unicode::to_upper(std::string_view{valid}.substr(0, first)), valid.substr(first)};
}

}  // namespace

std::string_view role_label(AccessRole role) {
  switch (role) {
    case AccessRole::Owner: return "Owner";
    case AccessRole::Editor: return "Editor";
    case AccessRole::Commenter: return "Commenter";
    case AccessRole::Viewer: return "Viewer";
  }
  // Reached only by a value outside the enum, which then reads as the role with the least access
  // offered.
  return "Viewer";
}

BadgeColors role_badge_colors(AccessRole role, bool dark) {
  struct Pair {
    BadgeColors light;
    BadgeColors dark;
  };
  // Indexed by the role's number, so the entries must stay in the order of `AccessRole`. Each
  // holds the light pair, then the dark one, and each pair the text colour before the background.
  // `at` throws for a number past the fourth entry.
  static constexpr std::array<Pair, 4> colors{{
      {{Color::from_rgb8(0x8b, 0x69, 0x14), Color::from_rgb8(0xf5, 0xe6, 0xb8)},
       {Color::from_rgb8(0xe5, 0xbf, 0x59), Color::from_rgb8(0x59, 0x47, 0x1a)}},
      {{Color::from_rgb8(0x3b, 0x59, 0x98), Color::from_rgb8(0xd6, 0xe4, 0xff)},
       {Color::from_rgb8(0x8c, 0xb2, 0xeb), Color::from_rgb8(0x26, 0x38, 0x61)}},
      {{Color::from_rgb8(0x15, 0x57, 0x24), Color::from_rgb8(0xd4, 0xed, 0xda)},
       {Color::from_rgb8(0x73, 0xcc, 0x8c), Color::from_rgb8(0x1a, 0x40, 0x24)}},
      {{Color::from_rgb8(0x49, 0x50, 0x57), Color::from_rgb8(0xe9, 0xec, 0xef)},
       {Color::from_rgb8(0xb2, 0xb8, 0xbf), Color::from_rgb8(0x38, 0x38, 0x40)}},
  }};
  const auto& pair = colors.at(static_cast<std::size_t>(role));
  return dark ? pair.dark : pair.light;
}

BadgeColors pending_badge_colors(bool dark) {
  if (dark) return {Color::from_rgb8(0xe5, 0xb8, 0x66), Color::from_rgb8(0x59, 0x40, 0x1f)};
  return {Color::from_rgb8(0x99, 0x66, 0x1a), Color::from_rgb8(0xff, 0xed, 0xcd)};
}

// Changes the first character only: "editor" becomes "Editor", and capitals further on stay. An
// empty text gives "?" because `split_first_upper` needs at least one character.
std::string capitalize(std::string_view text) {
  if (text.empty()) return "?";
  auto [first, rest] = split_first_upper(text);
  return first + rest;
}

Element avatar(std::string_view source, std::optional<ImageHandle> picture, float size) {
  return database_view::person_avatar(source, std::move(picture), size);
}

// Takes the initials of the name, or of the e-mail when there is no name. If these come out empty,
// as they may for a name that is present but blank, the e-mail's first character is used, and "?"
// when the e-mail is empty too.
std::string row_initials(const AccessMemberEntry& entry) {
  std::string initials = editor_widgets::editor::avatar_initials(entry.name ? *entry.name : entry.email);
  if (!initials.empty()) return initials;
  if (entry.email.empty()) return "?";
  return split_first_upper(entry.email).first;
}

namespace {

// What a person row holds beside the avatar and the names: its sizes, shared by the row and its height.
constexpr float member_avatar_size = 32;
constexpr Padding member_padding{8, 10};
constexpr float member_name_size = 14;
constexpr float member_email_size = 12;
constexpr float member_names_gap = 2;
constexpr float member_badge_size = 12;
constexpr Padding member_badge_padding{4, 10};
// The window's default text size, pinned so that the row's height does not hang on the renderer.
constexpr float member_chooser_text_size = 16;
constexpr float member_chooser_padding = 8;
constexpr float member_remove_icon_size = 18;
constexpr Padding member_remove_padding{6, 8};

// Height in pixels of one line at the toolkit's default line height, for labels that set none of
// their own.
float member_line_height(float size) { return default_line_height.to_absolute(size); }

enum class MemberRoleControl : std::uint8_t { Pending, Chooser, Badge };

struct MemberControls {
  MemberRoleControl role;
  bool removable;
};

// Owners are fixed unless queued; a pending invitation can always be withdrawn, anything else only by an owner.
MemberControls member_controls(const AccessMemberEntry& entry, bool viewer_is_owner, bool is_queued_addition) {
  const bool is_owner = entry.role == AccessRole::Owner;
  // A member's role can be changed by an owner unless the member is an owner too; an owner who is
  // only queued can still be changed, since nothing has been saved.
  const bool editable = viewer_is_owner && (is_queued_addition || !is_owner);
  // Pending is tested first, so a queued invitation shows its badge even to an owner. An owner
  // looking at a saved editor gets the chooser and the remove button; an editor looking at the
  // same row gets the plain badge and no button. A row with the Owner role that is not queued has
  // no remove button, pending or not.
  return {.role = entry.pending ? MemberRoleControl::Pending
                  : editable    ? MemberRoleControl::Chooser
                                : MemberRoleControl::Badge,
          .removable = (!is_owner || is_queued_addition) && (entry.pending || viewer_is_owner)};
}

// A one-line label: a long name or e-mail is cut at the row's edge rather than making the row taller.
Element one_line_label(std::string content, float size, Color color, Font font = {}) {
  return Element{label(std::move(content), size, color, font).wrapping(Wrapping::None)};
}

}  // namespace

// Works out the height of `member_row` without building it: the tallest of avatar, names, role
// control and remove button, plus the row's padding of 8 above and below. A change of size,
// padding or font size in `member_row` has to be made through the shared constants, or the list
// places its rows wrongly.
float member_row_height(const AccessMemberEntry& entry, bool viewer_is_owner, bool is_queued_addition) {
  const MemberControls controls = member_controls(entry, viewer_is_owner, is_queued_addition);
  const float names = entry.name ? member_line_height(member_name_size) + member_names_gap + member_line_height(member_email_size) : member_line_height(member_name_size);
  // The Pending and the plain role badge share size and padding, so one sum serves both; only the
  // chooser differs.
  const float role = controls.role == MemberRoleControl::Chooser
                         ? member_line_height(member_chooser_text_size) + 2 * member_chooser_padding
                         : member_line_height(member_badge_size) + member_badge_padding.top + member_badge_padding.bottom;
  // 18 + 6 + 6 = 30, less than the avatar's 32, so the button does not decide the row's height at
  // these sizes. The least a row can take is 32 + 16 = 48.
  const float remove = controls.removable ? member_remove_icon_size + member_remove_padding.top + member_remove_padding.bottom : 0;
  return std::max({member_avatar_size, names, role, remove}) + member_padding.top + member_padding.bottom;
}

Element member_row(const AccessMemberEntry& entry, bool viewer_is_owner, bool is_queued_addition) {
  const auto& colors = DialogColors::current();
  const bool dark = ui_extensions::is_dark_mode();
  // Feeds the avatar and the colour behind the initials, so a person keeps the same colour for as
  // long as the name, or the e-mail without one, stays the same.
  const std::string_view source = entry.name ? std::string_view{*entry.name} : std::string_view{entry.email};
  // Empty for an entry without a user id. Queued invitations are such entries; they show no
  // chooser and are removed by e-mail, so the empty id goes into no message of theirs.
  const std::string user_id = entry.user_id.value_or("");
  const MemberControls controls = member_controls(entry, viewer_is_owner, is_queued_addition);

  // Without a picture the initials stand on a coloured box whose radius of 16 is half its side,
  // which makes it a circle.
  Element picture = entry.avatar
                        ? avatar(source, entry.avatar, member_avatar_size)
                        : Element{container(label(row_initials(entry), 12, Color::white()))
                                      .width(fixed(member_avatar_size))
                                      .height(fixed(member_avatar_size))
                                      .center()
                                      .style(box(rounded_box(database_view::avatar_color(source, dark), 16)))};

  Element names = entry.name ? Element{column(one_line_label(*entry.name, member_name_size, colors.text, figtree(700)),
                                              one_line_label(entry.email, member_email_size, colors.muted))
                                           .spacing(member_names_gap)}
                             : one_line_label(entry.email, member_name_size, colors.text);

  // A lambda called on the spot, so that each case can return a widget of its own kind as an
  // `Element`. The Badge case leaves the switch for the return below it, which also ends the
  // function for a value outside the enum.
  Element role_control = [&]() -> Element {
    switch (controls.role) {
      case MemberRoleControl::Pending: return badge("Pending", member_badge_size, pending_badge_colors(dark), member_badge_padding, 12);
      case MemberRoleControl::Chooser: {
        // The callback runs after this function has returned, so it holds its own copy of the user
        // id and no reference to the entry.
        auto chooser = pick_list(offered_roles(), std::optional<AccessRole>{entry.role},
                                 [user_id](AccessRole role) { return Message{Message::ChangeRole{user_id, role}}; },
                                 role_text)
                           .width(fixed(110))
                           .padding(member_chooser_padding)
                           .text_size(member_chooser_text_size);
        return Element{dialog_pick_list(std::move(chooser), colors)};
      }
      case MemberRoleControl::Badge: break;
    }
    return badge(role_text(entry.role), member_badge_size, role_badge_colors(entry.role, dark), member_badge_padding, 12);
  }();

  // Pending invitations are named by e-mail, everyone else by user id. Without a button a space of
  // no width takes its place, so the row has the same number of children either way.
  Element remove_control =
      controls.removable ? Element{button(icon("trash-2", colors.icon, member_remove_icon_size))
                                       .padding(member_remove_padding)
                                       .on_press(entry.pending ? Message{Message::RemovePendingInvite{entry.email}}
                                                               : Message{Message::RemoveUser{user_id}})
                                       .style(ghost_button_style(Color::black().with_alpha(0.08f), 6))}
                         : Element{space(fixed(0), Shrink)};

  // The names take the width left by the other parts and are clipped to it, so a long name cannot
  // push the role control or the remove button out of the row.
  auto line = row(std::move(picture), space(fixed(10), Shrink), container(std::move(names)).width(Fill).clip(true),
                  std::move(role_control), space(fixed(4), Shrink), std::move(remove_control))
                  .padding(member_padding)
                  .align_items(Alignment::Center)
                  .width(Fill);
  return Element{container(Element{std::move(line)}).width(Fill).style(box(rounded_box(colors.row, 8)))};
}

// Shows one role's access to the resource. With `editable` the level is a chooser and the row can
// be removed; without it the level is a plain badge and an empty space stands where the button
// would be. Both messages name the role by its id, and the role's name is only shown.
Element role_access_row(const RoleOverrideRow& entry, bool editable) {
  const auto& colors = DialogColors::current();
  Element chip = badge(fmt::format("\u2699 {}", entry.role_name), 12, {colors.accent, colors.hover}, {2, 8}, 10);
  Element level = [&]() -> Element {
    if (editable) {
      auto chooser =
          pick_list(offered_levels(), std::optional<std::string>{entry.permission_level},
                    [role_id = entry.role_id](const std::string& chosen) {
                      return Message{Message::ChangeRoleLevel{role_id, chosen}};
                    },
                    [](const std::string& text) { return capitalize(text); })
              .width(fixed(110))
              .padding(8);
      return Element{dialog_pick_list(std::move(chooser), colors)};
    }
    return badge(capitalize(entry.permission_level), 12,
                 {Color::from_rgb8(0x49, 0x50, 0x57), Color::from_rgb8(0xe9, 0xec, 0xef)}, {4, 10}, 12);
  }();
  Element remove = editable ? Element{button(icon("trash-2", colors.icon, 14))
                                          .padding({4, 6})
                                          .on_press(Message{Message::RemoveRoleAccess{entry.role_id}})
                                          .style(ghost_button_style(Color::from_rgb8(0xf2, 0xe6, 0xe6), 4))}
                            : Element{space(fixed(0), Shrink)};
  auto line = row(std::move(chip), horizontal_space(), std::move(level), space(fixed(4), Shrink), std::move(remove))
                  .padding({8, 10})
                  .align_items(Alignment::Center)
                  .width(Fill);
  return Element{container(Element{std::move(line)}).width(Fill).style(box(rounded_box(colors.row, 8)))};
}

// ---- The people list ----

// ---- The dialog ----

std::string_view error_message(std::string_view error) {
  // Plain substrings, matched with regard to case. They are tried before the "403" test, so an
  // error containing both "Network error" and "403" is reported as being offline. The error's own
  // text is not shown to the user.
  static constexpr std::array<std::string_view, 5> offline_markers{"dns error", "ConnectError", "failed to lookup",
                                                                   "connection refused", "Network error"};
  if (std::ranges::any_of(offline_markers, [&](std::string_view marker) { return error.contains(marker); })) {
    return "You're offline. Connect to the internet to manage access.";
  }
  if (error.contains("403")) return "You don't have permission to manage access for this resource.";
  return "Something went wrong. Please try again.";
}

// Three members with a queued grant, a queued invitation and one change of another kind give 5.
// Other kinds of change add no row, so the number agrees with the rows `people_rows` lists.
std::size_t direct_access_count(const InviteDialogState& state) {
  const auto additions = std::ranges::count_if(state.pending_changes, [](const state::PendingAccessChange& change) {
    return change.get_if<state::access_change::Grant>() != nullptr ||
           change.get_if<state::access_change::Invite>() != nullptr;
  });
  return state.members.size() + static_cast<std::size_t>(additions);
}

// False while a save is running, so that the footer gives its button no message and a second press
// cannot start another save.
bool can_save(const InviteDialogState& state) {
  return state.online && !state.pending_changes.empty() && !state.saving;
}

namespace {

using state::resource_target::Collection;
using state::resource_target::Document;
using state::resource_target::Space;
using state::resource_target::Workspace;

// The targets that can have the "Roles" tab; `view` offers it to owners only.
bool is_space_or_collection(const InviteDialogState& state) {
  return std::holds_alternative<Space>(state.target.value) || std::holds_alternative<Collection>(state.target.value);
}

// Asks about the person using the dialog, not about the role of a member in the list.
bool is_owner(const InviteDialogState& state) { return state.caller_role == AccessRole::Owner; }

Element link(std::string name, Message message, const DialogColors& colors) {
  return Element{button(Element{label(std::move(name), 14, colors.accent)})
                     .padding({2, 4})
                     .on_press(std::move(message))
                     .style(ghost_button_style(colors.hover, 4))};
}

Element separator(const DialogColors& colors) { return Element{label(" > ", 14, colors.muted)}; }

// Shows where the target sits. A space has one link before its name and a collection two, as in
// "Work > Design > Logos", where the last part is plain text. Workspaces show just their name, and
// documents a quoted title.
Element header(const InviteDialogState& state, const DialogColors& colors) {
  auto line = row().align_items(Alignment::Center).width(Fill);
  std::visit(
      [&](const auto& target) {
        using T = std::decay_t<decltype(target)>;
        // Each kind of target has different fields, so the branches must be chosen at compile
        // time: a plain `if` would not compile for the kinds that lack them.
        if constexpr (std::is_same_v<T, Workspace>) {
          line.push(label(target.name, 16, colors.text, figtree(700)));
        } else if constexpr (std::is_same_v<T, Space>) {
          line.push(link(target.workspace_name, Message{Message::BackToWorkspace{}}, colors));
          line.push(separator(colors));
          line.push(label(target.name, 14, colors.text, figtree(700)));
        } else if constexpr (std::is_same_v<T, Collection>) {
          line.push(link(target.workspace_name, Message{Message::BackToWorkspace{}}, colors));
          line.push(separator(colors));
          // The message carries a whole `Space` target put together from the names and the id the
          // collection holds.
          line.push(link(target.space_name,
                         Message{Message::GoToSpace{Space{target.space_id, target.space_name, target.workspace_name}}},
                         colors));
          line.push(separator(colors));
          line.push(label(target.name, 14, colors.text, figtree(700)));
        } else {
          line.push(label(fmt::format("Share \"{}\"", target.display_text), 16, colors.text, figtree(700)));
        }
      },
      state.target.value);
  line.push(horizontal_space());
  line.push(dialog_close_button(colors).on_press(Message{Message::Dismiss{}}));
  return Element{std::move(line)};
}

Element offline_notice(const DialogColors& colors) {
  return dialog_notice("You're offline. Permission changes are disabled until you reconnect.", colors);
}

// `index` is the number `state.tab` is compared with in `view`. Being selected wins over hovering,
// so the open tab keeps its fill under the pointer.
Element tab(const char* name, std::uint8_t index, bool selected, const DialogColors& colors) {
  return Element{button(Element{label(name, 13, selected ? colors.text : colors.muted)})
                     .padding({6, 14})
                     .on_press(Message{Message::ShowTab{index}})
                     .style([selected, colors](const Theme&, Button::Status status) {
                       Button::Appearance look;
                       look.background = Background{selected                            ? colors.row
                                                    : status == Button::Status::Hovered ? colors.hover
                                                                                         : colors.card};
                       look.border = Border::rounded(6);
                       return look;
                     })};
}

Element inherited_note(std::uint64_t count, const DialogColors& colors) {
  auto line = row(icon("user-plus", colors.accent, 14), space(fixed(8), Shrink),
                  label(fmt::format("{} users also have access via parent levels", count), 13, colors.accent))
                  .align_items(Alignment::Center);
  return Element{container(Element{std::move(line)}).width(Fill).padding({8, 12}).style(box(rounded_box(colors.hover, 6)))};
}

// A query of nothing but white space shows no panel, even if older results are still there.
// `results_shown` keeps the panel open when a search has ended with no results, which is the case
// where it reads "No people found".
bool results_panel_shown(const InviteDialogState& state) {
  if (base::unicode::trim_white_space(state.search_query).empty()) return false;
  return state.searching || !state.search_results.empty() || state.results_shown;
}

Element results_panel(const InviteDialogState& state, const DialogColors& colors) {
  auto note = [&](const char* text) {
    return Element{container(label(text, 12, colors.muted)).padding(8)};
  };
  auto rows = column().spacing(1).width(Fill);
  // Results are looked at before `searching`, so people already found stay listed while the next
  // search runs, and "Searching…" appears only when there is nothing else to show.
  if (!state.search_results.empty()) {
    for (const auto& result : state.search_results) {
      auto names = column(label(result.name, 13, colors.text), label(result.email, 11, colors.muted)).spacing(2);
      auto line = row(avatar(result.name, result.avatar, 20), space(fixed(8), Shrink), std::move(names))
                      .align_items(Alignment::Center);
      rows.push(button(Element{std::move(line)})
                    .width(Fill)
                    .padding({6, 8})
                    .on_press(Message{Message::AddUser{result.user_id}})
                    .style(ghost_button_style(colors.hover, 4)));
    }
  } else if (state.searching) {
    rows.push(note("Searching\u2026"));
  } else {
    rows.push(note("No people found"));
  }
  BoxStyle style = rounded_box(colors.popup, 6);
  style.border = Border{colors.border, 1, {6, 6, 6, 6}};
  style.shadow = Shadow{colors.shadow, Vector{0, 4}, 12};
  // 472 is the card's inner width, 520 − 2 × 24. The height follows the rows up to 220, after
  // which they scroll.
  return Element{container(Element{scrollable(Element{std::move(rows)}).width(Fill)})
                     .width(fixed(472))
                     .max_height(220)
                     .padding(4)
                     .style(box(style))};
}

// Return in the field and a press on "Invite" send the same message. It carries no text or role:
// the query and `grant_role` reach the state earlier, through `QueryChanged` and `SetAddRole`.
Element users_add_row(const InviteDialogState& state, const DialogColors& colors) {
  auto field = ui_extensions::clipped_text_input::clipped_text_input("Add by name or email...", state.search_query)
                   .width(Fill)
                   .padding(10)
                   .line_height(LineHeight::relative(1.3f))
                   .on_input([](std::string text) { return Message{Message::QueryChanged{std::move(text)}}; })
                   .on_submit(Message{Message::InviteByEmail{}})
                   .style([style = dialog_text_input_style(colors)](const Theme&, InputStatus) { return style; });
  auto chooser = pick_list(offered_roles(), std::optional<AccessRole>{state.grant_role},
                           [](AccessRole role) { return Message{Message::SetAddRole{role}}; }, role_text)
                     .width(fixed(110))
                     .padding(10)
                     .text_line_height(LineHeight::relative(1.3f));
  auto invite = button(Element{label("Invite", 14, Color::white(), figtree(700))})
                    .padding({10, 20})
                    .on_press(Message{Message::InviteByEmail{}})
                    .style(dark_button_style(8));
  auto line = row(Element{std::move(field)}, space(fixed(8), Shrink), Element{dialog_pick_list(std::move(chooser), colors)},
                  space(fixed(8), Shrink), Element{std::move(invite)})
                  .align_items(Alignment::Center)
                  .width(Fill);
  // The row is wrapped whether or not the panel shows, so the text field keeps its place in the
  // widget tree when results come and go while the user types.
  auto popups = ui_extensions::anchored_popups::anchored_popups(Element{std::move(line)}).gap(4);
  if (results_panel_shown(state)) {
    popups.push({.content = results_panel(state, colors), .anchor = Rectangle{0, 0, 472, 38}});
    return Element{std::move(popups).on_dismiss(Message{Message::ClearResults{}})};
  }
  return Element{std::move(popups)};
}

Element roles_add_row(const InviteDialogState& state, const DialogColors& colors) {
  std::vector<RoleOption> roles;
  roles.reserve(state.workspace_roles.size());
  std::optional<RoleOption> selected;
  for (const auto& role : state.workspace_roles) {
    roles.emplace_back(role.id, role.name);
    // The first role with the chosen id wins if the id occurs twice. When none matches, `selected`
    // stays empty and the chooser shows its placeholder. It is a copy, so moving `roles` into the
    // chooser below does not touch it.
    if (state.new_override_role == role.id && !selected) selected = roles.back();
  }
  auto role_chooser = pick_list(std::move(roles), selected, role_chosen, [](const RoleOption& role) { return role.second; })
                          .placeholder("Select role...")
                          .width(Fill)
                          .padding(8);
  auto level_chooser = pick_list(offered_levels(), std::optional<std::string>{state.new_override_level}, level_chosen,
                                 [](const std::string& text) { return capitalize(text); })
                           .width(fixed(110))
                           .padding(8);
  auto add = button(Element{label("Add Role", 14, Color::white())})
                 .padding({8, 16})
                 .on_press(Message{Message::AddRoleAccess{}})
                 .style(dark_button_style(6));
  auto line = row(Element{dialog_pick_list(std::move(role_chooser), colors)}, space(fixed(8), Shrink),
                  Element{dialog_pick_list(std::move(level_chooser), colors)}, space(fixed(8), Shrink), Element{std::move(add)})
                  .align_items(Alignment::Center)
                  .width(Fill);
  // The error goes under the row only when there is one, so the lists move down while it shows.
  if (!state.override_error) return Element{std::move(line)};
  return Element{column(Element{std::move(line)}, space(Shrink, fixed(4)), label(*state.override_error, 12, colors.error))
                     .width(Fill)};
}

Element section_header(const char* title, std::size_t count, const DialogColors& colors) {
  return Element{row(label(title, 12, colors.muted, figtree(700)), space(fixed(8), Shrink),
                     badge(std::to_string(count), 11, {colors.muted, colors.row}, {2, 6}, 10))
                     .align_items(Alignment::Center)};
}

// The most the dialog's body can be high: the card's inner height.
constexpr float dialog_size = 520;
constexpr float dialog_padding = 24;
// 520 − 2 × 24 = 472. The footer takes part of this, so the real body is lower; as an upper bound
// it is enough to tell which rows cannot be seen.
constexpr float dialog_body_height = dialog_size - 2 * dialog_padding;
constexpr float role_row_gap = 4;
// No role row is lower: its padding around a one-line badge.
constexpr float role_row_least_height = 16 + 12 * 1.3f + 8;

// The people the list shows, in order: the members, then the queued grants and invitations.
struct PeopleRows {
  // One line of the list: `entry` points at a member in the state or at an entry in `queued`
  // below, and `queued` tells the two apart for `member_controls`.
  struct Row {
    const AccessMemberEntry* entry;
    bool queued;
  };
  // Owns the entries made up for queued changes, which `rows` points into. Adding to it after
  // `rows` is filled could move them and leave the pointers dangling, and a copy of the struct
  // would still point into the first one. The struct must not outlive the state either.
  std::vector<AccessMemberEntry> queued;
  std::vector<Row> rows;
};

PeopleRows people_rows(const InviteDialogState& state) {
  PeopleRows people;
  for (const auto& change : state.pending_changes) {
    if (const auto* grant = change.get_if<state::access_change::Grant>()) {
      // Not marked pending, so an owner can still change the role of a queued grant through the
      // chooser.
      AccessMemberEntry entry;
      entry.avatar = grant->avatar;
      entry.email = grant->email;
      entry.user_id = grant->user_id;
      entry.name = grant->name;
      entry.role = grant->role;
      people.queued.push_back(std::move(entry));
    } else if (const auto* invite = change.get_if<state::access_change::Invite>()) {
      AccessMemberEntry entry;
      entry.email = invite->email;
      // Makes the row show the "Pending" badge and have its remove button name the invitation by
      // e-mail. There is no name or user id to fill in.
      entry.pending = true;
      entry.role = invite->role;
      people.queued.push_back(std::move(entry));
    }
  }
  people.rows.reserve(state.members.size() + people.queued.size());
  for (const auto& member : state.members) people.rows.push_back({&member, false});
  // Addresses are taken only now that `queued` has its final size; taken during the loop above,
  // they could be lost when the vector grows.
  for (const auto& entry : people.queued) people.rows.push_back({&entry, true});
  return people;
}

// Only the rows near the list's offset are built (row_window.hpp).
Element people_list(const InviteDialogState& state, bool viewer_is_owner) {
  const PeopleRows people = people_rows(state);
  std::vector<float> heights;
  heights.reserve(people.rows.size());
  // Each height is worked out with the same two flags that `member_row` is given below, as they
  // decide which controls the row has.
  for (const auto& row : people.rows) heights.push_back(member_row_height(*row.entry, viewer_is_owner, row.queued));
  // A position counts through `people.rows`, the order in which `heights` was filled. The offset
  // is the one the last `PeopleScrolled` brought, so the built rows follow the scrolling through
  // the state.
  auto list = windowed_rows(heights, state.people_offset, people_list_height, people_row_gap, [&](std::size_t position) {
    const auto& row = people.rows[position];
    return member_row(*row.entry, viewer_is_owner, row.queued);
  });
  return Element{shared_scroll_area(Element{std::move(list)})
                     .width(Fill)
                     .height(fixed(people_list_height))
                     .on_scroll([](const Viewport& viewport) {
                       return Message{Message::PeopleScrolled{viewport.absolute_offset().y}};
                     })};
}

// The people list has a fixed height and scrolls by itself. The role section follows below it and
// is left out, title included, when no role has access.
Element access_lists(const InviteDialogState& state, const DialogColors& colors) {
  auto lists = column().width(Fill);
  lists.push(section_header("DIRECT ACCESS", direct_access_count(state), colors));
  lists.push(space(Shrink, fixed(8)));
  const bool viewer_is_owner = is_owner(state);
  lists.push(people_list(state, viewer_is_owner));
  if (!state.role_overrides.empty()) {
    lists.push(space(Shrink, fixed(12)));
    lists.push(section_header("ROLE ACCESS", state.role_overrides.size(), colors));
    lists.push(space(Shrink, fixed(8)));
    // The body does not scroll: role rows that start further below the people list than the body is high are
    // clipped away whatever comes above them, so they are not built.
    auto roles = column().spacing(role_row_gap).width(Fill);
    // Adds up the least each row can take, 39.6 + 4 = 43.6, so it does not run ahead of a row's
    // real place: a row is left out only when it surely starts beyond the body. The section title
    // still shows the full count.
    float top = 0;
    for (const auto& entry : state.role_overrides) {
      if (top >= dialog_body_height - people_list_height) break;
      roles.push(role_access_row(entry, viewer_is_owner));
      top += role_row_least_height + role_row_gap;
    }
    lists.push(std::move(roles));
  }
  return Element{std::move(lists)};
}

// The refusal of a change made offline is not a failed load: the lists stay, and the refusal is said below them.
bool is_offline_refusal(const std::optional<std::string>& notice) {
  return notice && *notice == InviteDialogState::kOfflineNotice;
}

Element list_section(const InviteDialogState& state, const DialogColors& colors) {
  // Loading comes before the notice, so a retry shows the spinner and not the error of the last
  // attempt.
  if (state.loading) {
    auto spinner = ui_extensions::Spinner{}
                       .size(28)
                       .bar_width(3)
                       .track_color(Color::black().with_alpha(0.1f))
                       .bar_color(colors.accent)
                       .cycle_duration(std::chrono::milliseconds{600});
    return Element{container(Element{std::move(spinner)}).width(Fill).padding(20).align_x(Alignment::Center)};
  }
  // A failed load replaces the lists altogether. The notice may be a raw error text, so
  // `error_message` turns it into one of its fixed sentences.
  if (state.notice && !is_offline_refusal(state.notice)) {
    return Element{column(label(std::string{error_message(*state.notice)}, 14, colors.muted))};
  }
  return access_lists(state, colors);
}

// Cancel can be pressed at any time, even during a save; only the save button depends on the
// state.
Element footer(const InviteDialogState& state, const DialogColors& colors) {
  auto cancel = button(Element{label("Cancel", 14, colors.text)})
                    .padding({8, 20})
                    .on_press(Message{Message::Cancel{}})
                    .style([colors](const Theme&, Button::Status status) {
                      Button::Appearance look;
                      look.background = Background{status == Button::Status::Hovered ? colors.hover : colors.card};
                      look.border = Border{colors.border, 1, {6, 6, 6, 6}};
                      return look;
                    });
  auto save = button(Element{label(state.saving ? "Saving..." : "Save changes", 14, Color::white())})
                  .padding({8, 20})
                  .style(dark_button_style(6));
  // Without `on_press` the button has no message to send, which is how it is disabled. That covers
  // being offline, having nothing queued and a save already running.
  if (can_save(state)) save = std::move(save).on_press(Message{Message::Save{}});
  return Element{row(horizontal_space(), Element{std::move(cancel)}, space(fixed(8), Shrink), Element{std::move(save)})
                     .align_items(Alignment::Center)
                     .width(Fill)};
}

}  // namespace

// Puts the dialog together from top to bottom. Each optional part brings the gap below it along,
// so leaving one out leaves no double gap. Nothing is kept between calls: the tab, the offsets and
// the typed text all come from `state`.
Element view(const InviteDialogState& state) {
  const auto& colors = DialogColors::current();
  const bool space_or_collection = is_space_or_collection(state);
  const bool owner = is_owner(state);

  auto body = column().width(Fill);
  body.push(header(state, colors));
  body.push(space(Shrink, fixed(12)));
  if (!state.online) {
    body.push(offline_notice(colors));
    body.push(space(Shrink, fixed(12)));
  }
  // Only an owner of a space or collection can give access to roles, so nobody else sees the tabs.
  if (space_or_collection && owner) {
    body.push(row(tab("Users", 0, state.tab == 0, colors), space(fixed(4), Shrink), tab("Roles", 1, state.tab == 1, colors))
                  .align_items(Alignment::Center));
    body.push(space(Shrink, fixed(12)));
  }
  // A workspace is the top level and has no parent to inherit from, so it gets no note whatever
  // the count says.
  if (!std::holds_alternative<Workspace>(state.target.value) && state.inherited_count > 0) {
    body.push(inherited_note(state.inherited_count, colors));
    body.push(space(Shrink, fixed(12)));
  }
  // Repeats the condition of the tabs instead of trusting `state.tab` alone: if tab 1 is still set
  // for a target or caller without tabs, the row for adding people is shown.
  body.push(space_or_collection && owner && state.tab == 1 ? roles_add_row(state, colors) : users_add_row(state, colors));
  body.push(space(Shrink, fixed(16)));
  body.push(list_section(state, colors));
  // Views into the strings of `state`, which outlive this call; the labels below get copies of
  // their own.
  std::vector<std::string_view> errors{state.save_errors.begin(), state.save_errors.end()};
  // Shown with the save errors because `list_section` deliberately keeps the lists up for this one
  // notice. During loading it is held back, like any other notice.
  if (is_offline_refusal(state.notice) && !state.loading) errors.emplace_back(*state.notice);
  if (!errors.empty()) {
    body.push(space(Shrink, fixed(8)));
    for (const auto error : errors) body.push(label(std::string{error}, 12, colors.error));
  }

  // The lists can be taller than the room above the footer: the body clips them, so that nothing is drawn under
  // the footer's buttons and no press meant for them reaches a row beneath.
  auto frame = column(Element{container(Element{std::move(body)}).width(Fill).height(Fill).clip(true)},
                      footer(state, colors))
                   .width(fixed(dialog_size))
                   .height(fixed(dialog_size))
                   .padding(dialog_padding);
  return Element{container(Element{std::move(frame)}).style(box(dialog_card_style(colors)))};
}

}  // namespace app::ui::invite_dialog
