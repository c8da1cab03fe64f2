// The access dialog: who may reach one workspace, space, collection or document, and the roles that have access
// to it. `view` builds it from the dialog state on every frame; the rows and their small companions stand beside
// it. Everything here is a pure function of its arguments and of the process-wide dark flag, read while building;
// the elements publish `InviteDialogMessage`s. Main thread only, like the widgets they build.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/access_records.hpp"
#include "state/access_role.hpp"
#include "toolkit/image.hpp"
#include "toolkit/widget.hpp"
#include "ui/dialog_style.hpp"
#include "ui/invite_dialog_message.hpp"
#include "ui/row_window.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::state {
struct InviteDialogState;
struct RoleOverrideRow;
}  // namespace app::state

namespace app::ui::invite_dialog {

// A role as the role chooser offers it: its id, then the name it is shown by.
using RoleOption = std::pair<std::string, std::string>;

// The colours of the dialog's pick lists in the given appearance; every caller rounds them by 8.
PickListColors pick_list_colors(const ui_extensions::AppPalette& palette);
inline constexpr float pick_list_radius = 8;

// The level chooser's choice.
InviteDialogMessage level_chosen(std::string level);
// The role chooser's choice: only the id travels; the name was for showing.
InviteDialogMessage role_chosen(const RoleOption& role);

// ---- Rows ----

// "Owner", "Editor", "Commenter" or "Viewer".
std::string_view role_label(state::AccessRole role);

struct BadgeColors {
  toolkit::Color text;
  toolkit::Color background;
};
// The badge of a role, and the "Pending" badge, in the given appearance.
BadgeColors role_badge_colors(state::AccessRole role, bool dark);
BadgeColors pending_badge_colors(bool dark);

// The text with its first character upper-cased by the full mapping (one character may become several: "ß"
// gives "SS") and the rest unchanged; an empty text gives "?".
std::string capitalize(std::string_view text);

// A person's picture `size` × `size`, or without one the initials of `source` in white on its avatar colour, in a
// circle. No fallback: a source without words gives an empty circle.
toolkit::Element avatar(std::string_view source, std::optional<toolkit::ImageHandle> picture, float size);

// What a person row shows as initials: those of the name when the entry has one (even an empty one), else of the
// e-mail; when that gives nothing, the e-mail's first character upper-cased, and "?" without an e-mail.
std::string row_initials(const state::AccessMemberEntry& entry);

// One person with access, or queued to get it. `viewer_is_owner`: the signed-in user owns the resource;
// `is_queued_addition`: the row is a grant or invitation not yet saved.
toolkit::Element member_row(const state::AccessMemberEntry& entry, bool viewer_is_owner, bool is_queued_addition);

// The height `member_row` lays the same arguments out at. Names and e-mails stay on one line, so the height
// depends only on which controls the row has.
float member_row_height(const state::AccessMemberEntry& entry, bool viewer_is_owner, bool is_queued_addition);

// One role with access; `editable` when the signed-in user owns the resource.
toolkit::Element role_access_row(const state::RoleOverrideRow& entry, bool editable);

// ---- The people list ----

// The people list is this high, and keeps this much room between its rows.
inline constexpr float people_list_height = 220;
inline constexpr float people_row_gap = 4;

// One slot of the people list (see row_window.hpp).
using PeopleSlot = RowSlot;

// The slots of the people list's rows of the given heights scrolled by `offset`.
inline std::vector<PeopleSlot> plan_people_list(std::span<const float> heights, float offset) {
  return plan_row_window(heights, offset, people_list_height, people_row_gap);
}

// ---- The dialog ----

// The text shown for a failed load or change: never the raw error.
std::string_view error_message(std::string_view error);

// The people the direct-access list shows: the members, then the queued grants and invitations.
std::size_t direct_access_count(const state::InviteDialogState& state);

// "Save changes" acts only online, with something queued and no save running.
bool can_save(const state::InviteDialogState& state);

// The whole dialog, 520 × 520 on its card.
toolkit::Element view(const state::InviteDialogState& state);

}  // namespace app::ui::invite_dialog
