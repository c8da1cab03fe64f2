// The column header menu with its type, access and sort submenus, and the add-property pop-up, which offers the
// same column types. Built on every frame while the database view state names a menu column (or has the
// add-property pop-up open) and placed by the grid's pop-up layers. Pure functions of the state; main thread only.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/widget.hpp"
#include "ui/database_view/table_grid.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui_extensions/anchored_popups.hpp"

namespace app::state {
struct DatabaseState;
}

namespace app::ui::database_view {

// A column type the menus offer: its icon, label and type key.
struct ColumnTypeChoice {
  std::string_view icon;
  std::string_view label;
  std::string_view key;
};
inline constexpr std::array<ColumnTypeChoice, 8> column_type_choices{{
    {"align-left", "Text", "text"},
    {"hashtag", "Number", "number"},
    {"focus-line", "Select", "select"},
    {"list-unordered", "Multi-select", "multi_select"},
    {"checkbox-fill", "Checkbox", "checkbox"},
    {"calendar-line", "Date", "date"},
    {"user", "Person", "person"},
    {"url", "URL", "url"},
}};

// A role's access level after a press on its row: "edit" → "view" → "hidden" → "edit"; any other text → "edit".
std::string_view next_access_level(std::string_view level);
// "Edit", "View" or "Hidden"; "Edit" for any other text.
std::string_view access_level_label(std::string_view level);

// The submenu open beside the column menu and where its top-left corner goes, relative to the menu's anchor: x
// + 276, y + 36 + 44 + 31 per menu item above the submenu's own. None when no submenu flag is set.
enum class ColumnSubmenu : std::uint8_t { Type, Access, Sort };
struct SubmenuPlacement {
  ColumnSubmenu kind = ColumnSubmenu::Type;
  toolkit::Point top_left;
  friend bool operator==(const SubmenuPlacement&, const SubmenuPlacement&) = default;
};
std::optional<SubmenuPlacement> column_submenu_placement(const state::DatabaseState& state, const GridLayout& grid,
                                                         const toolkit::Rectangle& menu_anchor);

// The menu (below `menu_anchor`) and the open submenu, in drawing order, for the state's menu column. A column that
// does not show gets the menu of a text column that is not the primary one.
std::vector<ui_extensions::anchored_popups::AnchoredPopup> column_menu_popups(const state::DatabaseState& state,
                                                                            const GridLayout& grid,
                                                                            const TablePalette& palette,
                                                                            const toolkit::Rectangle& menu_anchor);

// The add-property pop-up's card: the name field, the eight types and "Cancel".
toolkit::Element add_property_popup(const state::DatabaseState& state, const TablePalette& palette);

}  // namespace app::ui::database_view
