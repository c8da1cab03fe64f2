/*
 * Builds the column header menu, its type, access and sort submenus, and the card for adding a
 * property. Nothing here changes state: the functions read the database state and the grid layout,
 * and each control carries a message for handlers elsewhere to act on. column_menu_popups drives
 * the menu: it resolves the menu's column, builds the main card, asks column_submenu_placement
 * which submenu is open and where it goes, then builds that one. The placement is worked out from
 * fixed pixel steps and not measured, so the items and their order in column_menu_box must stay in
 * step with it.
 */
#include "ui/database_view/column_menu.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "state/database_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::database_view {

using namespace toolkit;
using ui_extensions::anchored_popups::AnchoredPopup;

namespace {

// Palette entries of the menus.
constexpr std::size_t menu_field_entry = 4;
constexpr std::size_t menu_card_entry = 6;
constexpr std::size_t menu_label_entry = 7;
constexpr std::size_t menu_muted_entry = 9;
constexpr std::size_t menu_accent_entry = 11;
constexpr std::size_t menu_line_entry = 20;
constexpr std::size_t menu_hover_entry = 21;
constexpr std::size_t menu_shadow_entry = 22;

// Width of the column menu and of the access submenu; the type and sort submenus take the narrower
// one below.
constexpr float menu_width = 260;
constexpr float narrow_submenu_width = 220;
constexpr float add_property_width = 240;
constexpr float menu_icon_size = 15;
// Added to the anchor's x. It is 16 more than menu_width and is not derived from it, so a new menu
// width needs a new value here too.
constexpr float submenu_dx = 276;
// The header row under the anchor and the rename row above the first item.
constexpr float submenu_dy = 36 + 44;
// Distance from the top of one menu item to the top of the next. It is added per item without
// measuring, so a change to the item height or to the spacing in column_menu_box must be matched
// here, or submenus drift away from the items that open them.
constexpr float item_step = 31;
// Upper limit on the rows of the access submenu: roles are taken in the state's order, and those
// after the twentieth get no row.
constexpr std::size_t listed_roles = 20;
constexpr Color remove_sort_red = Color::from_rgb8(0xdc, 0x36, 0x45);

// The menu's column as the menu sees it: a column that does not show is a text column that is not the primary one.
struct MenuColumn {
  // The id and type are views into strings owned by the state and the grid's columns, so a
  // MenuColumn must not outlive either. Messages built from it copy the text into strings of their
  // own.
  std::string_view id;
  std::string_view type = "text";
  bool is_primary = false;
};

// Requires column_menu_column_id to be set, since it is dereferenced unchecked; both callers
// return early when it is empty. An id not found in the grid keeps the defaults of MenuColumn, so
// the menu can still be built.
MenuColumn menu_column(const state::DatabaseState& state, const GridLayout& grid) {
  const std::string_view id = *state.column_menu_column_id;
  const auto found = std::ranges::find_if(grid.columns, [id](const GridColumn& c) { return c.column->id == id; });
  if (found == grid.columns.end()) return MenuColumn{id};
  return MenuColumn{id, found->column->column_type, found->column->is_primary};
}

// The view's sort of the column: none, or descending or not.
std::optional<bool> sorted_descending(const state::DatabaseState& state, std::string_view column_id) {
  // Takes the first sort spec that names the column; its position among several specs plays no
  // part in the menu.
  const auto found = std::ranges::find(state.sort_specs, column_id, &sync_lib::RowSort::column_id);
  if (found == state.sort_specs.end()) return std::nullopt;
  return found->descending;
}

// Turns the enum into the lower-case words that next_access_level and access_level_label compare
// against, so the spellings must match in all three. Edit leaves the switch and shares the final
// return.
std::string_view rule_level_text(state::AccessLevel level) {
  switch (level) {
    case state::AccessLevel::Hidden: return "hidden";
    case state::AccessLevel::View: return "view";
    case state::AccessLevel::Edit: break;
  }
  return "edit";
}

// The level of the column's rule for the role; "edit" without one.
std::string_view role_level(const state::DatabaseState& state, std::string_view column_id, std::string_view role_id) {
  // The first rule matching both column and role decides. With a rule for another role only, the
  // loop runs out and the answer is "edit".
  for (const auto& rule : state.column_access.rules) {
    if (rule.column_id == column_id && rule.role_id == role_id) return rule_level_text(rule.level);
  }
  return "edit";
}

Element menu_text(std::string_view content, float size, Color color) {
  return text(std::string{content}).font(table_font()).size(size).line_height(table_line_height).color(color);
}

// The shared card around each menu, submenu and the add-property form; callers differ only in
// content and width.
Element menu_box(Element content, float width, const TablePalette& palette) {
  return container(std::move(content))
      .width(fixed(width))
      .padding(8)
      .style(popup_card_style(palette[menu_card_entry], palette[menu_line_entry], palette[menu_shadow_entry]));
}

// The blank has the size of the icon, so a row keeps the same layout whether it is checked or not.
Element menu_check_or_space(bool checked, const TablePalette& palette) {
  if (checked) return tinted_icon("check-circle", palette[menu_accent_entry], menu_icon_size);
  return space(fixed(menu_icon_size), fixed(menu_icon_size));
}

// A button shaped like a menu item around `content`; without a message it is drawn disabled.
Element menu_item_button(Element content, std::optional<DatabaseMessage> message, const TablePalette& palette) {
  auto item = button(std::move(content)).width(Fill).padding({7, 10, 7, 12}).style(hover_button_style(palette[menu_hover_entry]));
  if (message) return std::move(item).on_press(std::move(*message));
  return item;
}

// An item whose row is an icon, a label and a check mark (or its room).
Element menu_checked_item(std::string_view icon, std::string_view label, bool checked, DatabaseMessage message,
                     const TablePalette& palette) {
  // The flexible space takes up the spare width and pushes the check mark to the right edge of the
  // row.
  auto content = row(tinted_icon(icon, palette[menu_muted_entry], menu_icon_size), menu_text(label, 13, palette[menu_label_entry]),
                     horizontal_space(), menu_check_or_space(checked, palette))
                     .spacing(10)
                     .align_items(Alignment::Center);
  return menu_item_button(Element{std::move(content)}, std::move(message), palette);
}

Element menu_entry(std::string_view icon, std::string_view label, bool has_submenu, DatabaseMessage message,
                   const TablePalette& palette) {
  return menu_item(icon, std::string{label}, has_submenu, std::move(message), palette[menu_label_entry],
                   palette[menu_muted_entry], palette[menu_hover_entry]);
}

// The field shows column_rename_text from the state, so typed text appears only once the handler
// of ColumnNameChanged has stored it. Enter sends RenameColumn, which carries no text of its own.
// The primary column gets its own icon whatever its type.
Element rename_row(const state::DatabaseState& state, const MenuColumn& column, const TablePalette& palette) {
  const std::string_view icon = column.is_primary ? std::string_view{"letter-case"} : column_type_icon(column.type);
  auto icon_box = container(tinted_icon(icon, palette[menu_muted_entry], 14))
                      .padding(6)
                      .style([background = palette[menu_field_entry], border = palette[menu_line_entry]](const Theme&) {
                        // The lambda captures copies of the two colours, so the style does not
                        // depend on the palette still existing when it is run.
                        BoxStyle style;
                        style.background = Background{background};
                        style.border = Border{border, 1, {6, 6, 6, 6}};
                        return style;
                      });
  auto field = ui_extensions::clipped_text_input::clipped_text_input("Property name", state.column_rename_text)
                   .on_input([](std::string typed) { return DatabaseMessage{DatabaseMessage::ColumnNameChanged{std::move(typed)}}; })
                   .on_submit(DatabaseMessage{DatabaseMessage::RenameColumn{}})
                   .font(table_font())
                   .size(14)
                   .padding({8, 10, 8, 10})
                   .width(Fill)
                   .style(text_field_style(palette[menu_field_entry], palette[menu_line_entry], palette[menu_muted_entry],
                                           palette[menu_label_entry], palette[menu_accent_entry]));
  return row(Element{std::move(icon_box)}, Element{std::move(field)}).spacing(8).align_items(Alignment::Center);
}

Element menu_divider(const TablePalette& palette) {
  return container(container(space(Fill, fixed(1))).width(Fill).height(fixed(1)).style(
                       plain_background_style(palette[menu_line_entry])))
      .width(Fill)
      .padding({4, 0, 4, 0});
}

// "Sort" comes after zero, one or two items below the rename row, and column_submenu_placement
// repeats the same conditions to count them. An item added or moved above "Sort", or a changed
// condition, needs the same change there.
Element column_menu_box(const state::DatabaseState& state, const MenuColumn& column, const TablePalette& palette) {
  auto items = toolkit::column().spacing(1).width(Fill);
  items.push(rename_row(state, column, palette));
  // The primary column cannot change type, have access rules set, be grouped by, duplicated or
  // deleted from this menu; it keeps rename, sort and the two inserts.
  if (!column.is_primary) {
    items.push(menu_entry("swap-2-line", "Change type", true, DatabaseMessage{DatabaseMessage::ToggleTypeMenu{}}, palette));
    // An empty role slug hides the access item. The placement tests the same field, so that "Sort"
    // is counted one step higher.
    if (!state.my_role_slug.empty()) {
      items.push(menu_entry("shield", "Access control", true, DatabaseMessage{DatabaseMessage::ToggleAccessMenu{}},
                            palette));
    }
  }
  items.push(menu_entry("arrow-up-down-fill", "Sort", true, DatabaseMessage{DatabaseMessage::ToggleSortMenu{}}, palette));
  // A "select" column gets the grouping item, while a "url" column and the primary column do not.
  if (!column.is_primary && column.type != "url") {
    // Without a grouping column the test is false before the optional is read. The press sends the
    // same GroupByColumn message checked or not; telling grouping from ungrouping is left to its
    // handler.
    const bool is_grouping = state.group_column_id && *state.group_column_id == column.id;
    items.push(menu_checked_item("layout-grid-line", "Group", is_grouping,
                            DatabaseMessage{DatabaseMessage::GroupByColumn{std::string{column.id}}}, palette));
  }
  items.push(menu_divider(palette));
  items.push(menu_entry("contract-left-line", "Insert left", false, DatabaseMessage{DatabaseMessage::InsertColumnLeft{}},
                        palette));
  items.push(menu_entry("contract-right-line", "Insert right", false,
                        DatabaseMessage{DatabaseMessage::InsertColumnRight{}}, palette));
  if (!column.is_primary) {
    items.push(menu_entry("file-copy-line", "Duplicate property", false,
                          DatabaseMessage{DatabaseMessage::DuplicateColumn{}}, palette));
    items.push(menu_entry("trash", "Delete property", false, DatabaseMessage{DatabaseMessage::DeleteColumn{}}, palette));
  }
  return menu_box(Element{std::move(items)}, menu_width, palette);
}

Element type_submenu(const MenuColumn& column, const TablePalette& palette) {
  auto items = toolkit::column().width(Fill);
  // The check mark goes to the choice whose key equals the column's type; a type that is not among
  // the choices leaves every row unchecked. The checked row can still be pressed and sends its own
  // key.
  for (const auto& choice : column_type_choices) {
    items.push(menu_checked_item(choice.icon, choice.label, choice.key == column.type,
                            DatabaseMessage{DatabaseMessage::ChangeColumnType{std::string{choice.key}}}, palette));
  }
  return menu_box(Element{std::move(items)}, narrow_submenu_width, palette);
}

// One row per role, showing the level from role_level. A press does not open a list: it moves the
// role to the next level in the cycle of next_access_level.
Element access_submenu(const state::DatabaseState& state, const MenuColumn& column, const TablePalette& palette) {
  auto items = toolkit::column().spacing(2).width(Fill);
  items.push(container(menu_text("Column access by role", 12, palette[menu_muted_entry])).padding({4, 12, 8, 12}));
  // An empty role list is always shown as loading. The loop below then adds nothing, and the
  // closing note still follows.
  if (state.roles.empty()) items.push(menu_text("Loading roles...", 13, palette[menu_muted_entry]));
  // Only an owner may change a rule; everyone else sees the levels on disabled rows.
  const bool may_change = state.column_access.is_owner;
  for (std::size_t i = 0; i < std::min(state.roles.size(), listed_roles); ++i) {
    const auto& role = state.roles[i];
    // The owner role is recognised by its slug, not its name. Its row shows a fixed "Edit" without
    // looking up a rule, and it is no button, so not even an owner can press it.
    if (role.slug == "owner") {
      auto locked = row(menu_text(role.name, 13, palette[menu_label_entry]), horizontal_space(),
                        menu_text("Edit", 12, palette[menu_muted_entry]),
                        tinted_icon("lock-closed", palette[menu_muted_entry], menu_icon_size))
                        .spacing(6)
                        .align_items(Alignment::Center);
      // The same padding as in menu_item_button, so that the locked row lines up with the
      // pressable ones.
      items.push(container(Element{std::move(locked)}).width(Fill).padding({7, 10, 7, 12}));
      continue;
    }
    const auto level = role_level(state, column.id, role.id);
    auto content = row(menu_text(role.name, 13, palette[menu_label_entry]), horizontal_space(),
                       menu_text(access_level_label(level), 12, palette[menu_muted_entry]),
                       tinted_icon("chevron-down", palette[menu_muted_entry], menu_icon_size))
                       .spacing(6)
                       .align_items(Alignment::Center);
    // Stays empty for anyone but an owner, which makes menu_item_button draw the row disabled.
    std::optional<DatabaseMessage> message;
    if (may_change) {
      // The message holds the level to set, not the one shown. A role without a rule shows "Edit"
      // and sends "view"; one at "hidden" sends "edit".
      message = DatabaseMessage{DatabaseMessage::SetColumnAccess{role.id, std::string{next_access_level(level)}}};
    }
    items.push(menu_item_button(Element{std::move(content)}, std::move(message), palette));
  }
  items.push(container(menu_text("Owners always have full edit access", 11, palette[menu_muted_entry]))
                 .padding({8, 12, 4, 12}));
  return menu_box(Element{std::move(items)}, menu_width, palette);
}

Element sort_submenu(const state::DatabaseState& state, const MenuColumn& column, const TablePalette& palette) {
  // Three cases: an empty value means unsorted, false ascending, true descending. A column sorted
  // descending gets the check on the second row and a "Remove sort" row; an unsorted one gets two
  // unchecked rows and nothing more.
  const auto sorted = sorted_descending(state, column.id);
  auto items = toolkit::column().width(Fill);
  items.push(menu_checked_item("sort-asc", "Sort ascending", sorted && !*sorted,
                          DatabaseMessage{DatabaseMessage::SortAscending{}}, palette));
  items.push(menu_checked_item("sort-desc", "Sort descending", sorted && *sorted,
                          DatabaseMessage{DatabaseMessage::SortDescending{}}, palette));
  if (sorted) {
    auto content = row(tinted_icon("circle-minus", remove_sort_red, menu_icon_size),
                       menu_text("Remove sort", 13, remove_sort_red), horizontal_space())
                       .spacing(10)
                       .align_items(Alignment::Center);
    items.push(menu_item_button(Element{std::move(content)}, DatabaseMessage{DatabaseMessage::RemoveSort{}}, palette));
  }
  return menu_box(Element{std::move(items)}, narrow_submenu_width, palette);
}

// Hovered: P21 without corner radius; otherwise nothing.
Button::StyleFn menu_square_hover_style(Color hover) {
  // The colour is captured by value, so the returned function stays usable after the palette is
  // gone.
  return [hover](const Theme&, Button::Status status) {
    Button::Appearance look;
    if (status == Button::Status::Hovered) look.background = Background{hover};
    return look;
  };
}

}  // namespace

// Works on the lower-case level words, not on labels: "View" with a capital would fall through to
// "edit". Three presses bring a role back to where it began.
std::string_view next_access_level(std::string_view level) {
  if (level == "edit") return "view";
  if (level == "view") return "hidden";
  return "edit";
}

// The fallback to "Edit" agrees with role_level, which reports "edit" for a role without a rule.
std::string_view access_level_label(std::string_view level) {
  if (level == "view") return "View";
  if (level == "hidden") return "Hidden";
  return "Edit";
}

// Example: with the anchor at (100, 50), a non-primary column and a role slug set, the sort
// submenu goes to x = 100 + 276 = 376 and y = 50 + 80 + 2 * 31 = 192. For the primary column
// nothing stands above "Sort", so y is 130.
std::optional<SubmenuPlacement> column_submenu_placement(const state::DatabaseState& state, const GridLayout& grid,
                                                         const Rectangle& menu_anchor) {
  if (!state.column_menu_column_id) return std::nullopt;
  const auto column = menu_column(state, grid);
  std::optional<ColumnSubmenu> kind;
  float offset = 0;
  // The order of the tests settles which submenu shows if more than one flag is set: type, then
  // access, then sort. The type submenu keeps offset 0 because "Change type" is the first item.
  if (state.type_menu_open) {
    kind = ColumnSubmenu::Type;
  } else if (state.access_menu_open) {
    kind = ColumnSubmenu::Access;
    // "Access control" comes directly after "Change type", hence one step.
    offset = item_step;
  } else if (state.sort_menu_open) {
    kind = ColumnSubmenu::Sort;
    // One step per item above "Sort": "Change type", and "Access control" when it shows.
    if (!column.is_primary) offset = state.my_role_slug.empty() ? item_step : 2 * item_step;
  }
  if (!kind) return std::nullopt;
  return SubmenuPlacement{*kind, Point{menu_anchor.x + submenu_dx, menu_anchor.y + submenu_dy + offset}};
}

std::vector<AnchoredPopup> column_menu_popups(const state::DatabaseState& state, const GridLayout& grid,
                                              const TablePalette& palette, const Rectangle& menu_anchor) {
  std::vector<AnchoredPopup> popups;
  if (!state.column_menu_column_id) return popups;
  const auto column = menu_column(state, grid);
  // The menu goes in before the submenu because the list is in drawing order.
  popups.push_back(AnchoredPopup{column_menu_box(state, column, palette), menu_anchor, false, std::nullopt});
  // The submenu's kind and position both come from this one call. It looks the column up again
  // from the same state and grid, so it works with the same column as the menu above.
  const auto placement = column_submenu_placement(state, grid, menu_anchor);
  if (!placement) return popups;
  // Sort is the final branch without a test of its own, so a new ColumnSubmenu value would show
  // the sort submenu until it gets a branch here.
  Element submenu = placement->kind == ColumnSubmenu::Type     ? type_submenu(column, palette)
                    : placement->kind == ColumnSubmenu::Access ? access_submenu(state, column, palette)
                                                               : sort_submenu(state, column, palette);
  // The placement is a point and not a cell, so the anchor is a rectangle of zero width and height
  // at that point.
  popups.push_back(AnchoredPopup{std::move(submenu), Rectangle{placement->top_left.x, placement->top_left.y, 0, 0},
                                 true, std::nullopt});
  return popups;
}

// The form has no confirm button: pressing a type is what adds the property. AddProperty carries
// only the type key, so the name has to be in the state already, put there through
// PropertyNameChanged.
Element add_property_popup(const state::DatabaseState& state, const TablePalette& palette) {
  auto items = toolkit::column().spacing(2).width(Fill);
  // Unlike the rename field, this one sets no submit message, since Enter alone would not say
  // which type to add.
  items.push(ui_extensions::clipped_text_input::clipped_text_input("Type property name...", state.new_column_name)
                 .on_input([](std::string typed) {
                   return DatabaseMessage{DatabaseMessage::PropertyNameChanged{std::move(typed)}};
                 })
                 .font(table_font())
                 .size(14)
                 .padding({8, 10, 8, 10})
                 .width(Fill)
                 .style(text_field_style(palette[menu_field_entry], palette[menu_line_entry], palette[menu_muted_entry],
                                         palette[menu_label_entry], palette[menu_accent_entry])));
  // The spacer comes on top of the column's own spacing of 2 on either side, so the gap is 2 + 12
  // + 2 = 16. The smaller spacers below add up in the same way.
  items.push(space(Fill, fixed(12)));
  items.push(menu_text("Select type", 11, palette[menu_muted_entry]));
  items.push(space(Fill, fixed(4)));
  for (const auto& choice : column_type_choices) {
    auto content = row(tinted_icon(choice.icon, palette[menu_muted_entry], 14), menu_text(choice.label, 13, palette[menu_label_entry]))
                       .spacing(8)
                       .align_items(Alignment::Center);
    // The key is copied into a string because the message owns its text, while the choice only
    // holds a view.
    items.push(button(Element{std::move(content)})
                   .width(Fill)
                   .padding({6, 10, 6, 10})
                   .style(menu_square_hover_style(palette[menu_hover_entry]))
                   .on_press(DatabaseMessage{DatabaseMessage::AddProperty{std::string{choice.key}}}));
  }
  items.push(space(Fill, fixed(8)));
  items.push(button(menu_text("Cancel", 12, palette[menu_muted_entry]))
                 .style(transparent_button_style())
                 .on_press(DatabaseMessage{DatabaseMessage::CloseAddProperty{}}));
  return menu_box(Element{std::move(items)}, add_property_width, palette);
}

}  // namespace app::ui::database_view
