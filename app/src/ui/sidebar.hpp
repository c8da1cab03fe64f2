// The sidebar: the look of its navigation rows, and the small builders its column repeats (the count badge, the
// pinned-tag rows under a list, the divider between groups) with the rules of the account button (the avatar's
// initial, colour and round mask, the connection status line, the chosen font size). Builders read no state: all
// comes in as arguments, and their elements publish `SidebarMessage`. Main thread only; the pure functions are
// safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "op_schema/records.hpp"
#include "state/selected_view.hpp"
#include "state/view_context.hpp"
#include "sync_lib/sync_status.hpp"
#include "toolkit/widgets.hpp"
#include "ui/account_menu.hpp"
#include "ui/sidebar_message.hpp"

namespace app::ui::sidebar {

// What the sidebar shows, borrowed from the application state for one build of the view. Pointers that are null
// stand for empty collections.
struct SidebarInputs {
  std::optional<std::string_view> workspace_name;  // no header without one
  bool workspace_menu_open = false;
  bool workspace_menu_flag = false;  // handed to the workspace menu
  const state::SelectedView* selected_view = nullptr;
  // Unread counts by "my_documents", "shared_with_me" or a collection id.
  const std::map<std::string, std::uint64_t>* counts = nullptr;
  std::span<const state::PinnedTagState> pinned_tags;
  std::string_view current_workspace_id;
  std::span<const op_schema::Space> spaces;
  const std::set<std::string>* expanded_spaces = nullptr;
  std::optional<std::string_view> active_space_id;
  std::span<const op_schema::Collection> collections;
  std::optional<std::string_view> space_menu_open;
  std::optional<std::string_view> collection_menu_open;
  std::optional<std::string_view> hovered_space;
  std::optional<std::string_view> hovered_collection;
  std::optional<std::string_view> personal_collection_name;  // that collection is labelled "personal"
  std::optional<std::string_view> update_version;            // the update banner shows while present
  AccountMenuInputs account;
};

// The whole column: the workspace header with its menu, the scrolling navigation list (My space, Shared with me,
// the spaces with their collections, pinned tags under each, Trash), and at the foot the update banner, the
// assistant entry and the account menu. Keeps nothing: hover, menus and expansion come in as inputs.
toolkit::Element view(const SidebarInputs& inputs);

// An entry's button. The entry whose list is shown keeps its background in every status, so pressing it does not
// flicker; another entry shows a background only while hovered. Reads the appearance flag on every call, so an
// entry follows a change of appearance at the next draw.
toolkit::Button::StyleFn nav_button_style(bool is_current);

// The unread count at the right end of a row: the count below 100, else "99+", white on red.
std::string count_badge_text(std::uint64_t count);
toolkit::Element count_badge(std::uint64_t count);

// A pinned tag under My space, Shared with me or a collection. Pressing it selects the tag in that scope; the
// label is the tag's slug.
toolkit::Element nested_item_row(std::string label, bool is_selected, state::ParentView scope);

// The rule between groups of the navigation list.
toolkit::Element divider();

// The account button's avatar. An absent name shows as "User"; the initial is the name's first character,
// upper-cased (which may give more than one), or "U" for an empty name.
std::string_view shown_name(const std::optional<std::string>& display_name);
std::string avatar_initial(std::string_view name);
// h := h × 31 + byte over the UTF-8 bytes, wrapping at 32 bits, starting at 0.
std::uint32_t name_hash(std::string_view name);
// The entry of the ten-colour avatar palette the name takes.
std::size_t avatar_palette_index(std::string_view name);
toolkit::Color avatar_color(std::string_view name, bool dark);
// An SVG `size` square that paints `background` outside the centred circle, laid over a picture to round it.
std::string avatar_mask_svg(toolkit::Color background, int size = 36);

// The status line and the colour of the dot on the avatar. An error shows as offline.
struct ConnectionStatus {
  std::string_view text;
  toolkit::Color dot;
};
ConnectionStatus connection_status(sync_lib::SyncStatus status);

// A font size entry is marked when the current size is within half a point of it (exclusive).
bool is_font_size_selected(float current_size, float entry_size);

}  // namespace app::ui::sidebar
