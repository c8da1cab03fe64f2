// The table menus fixture: the database view grouped by a select column in three sections, under the tabs of two
// tables. A header press opens the column menu in its section, "Sort" its submenu, a tab's double press the rename
// field, a chevron collapses its group; each prints its message and acts on the scene as the database view state
// would.
#include <string>
#include <variant>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "support/column_def.hpp"
#include "state/database_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/database_view.hpp"

namespace view_gallery {

using namespace toolkit;
namespace db = app::ui::database_view;

namespace {

// Three columns of 160 (stored widths); rows "Task 0" to "Task 8", grouped by status three by three.
app::state::DatabaseState menus_table() {
  // The option ids, labels and colours here recur by hand in the rows' status cells and in
  // state.groups below, so a change to one has to be made in the others as well.
  constexpr const char* options =
      R"({"width":160,"options":[{"id":"o1","label":"Done","color":"#bfe0c4"},{"id":"o2","label":"In progress","color":"#f5e0a0"},{"id":"o3","label":"Blocked","color":"#203040"}]})";
  using app_test::column_def;
  const std::string width = R"({"width":160})";
  app::state::DatabaseState state;
  state.current_table = op_schema::DatasourceEntity{};
  state.current_table->id = "t1";
  state.current_table->name = "Tasks";
  // The list takes a copy of current_table, so its id and name must be set before this line; a
  // later change to current_table would not reach tables[0]. The second entity starts blank and is
  // filled in next.
  state.tables = {*state.current_table, op_schema::DatasourceEntity{}};
  state.tables[1].id = "t2";
  state.tables[1].name = "Ideas";
  state.columns = {column_def("name", "Name", "text", 0, width, true),
                   column_def("status", "Status", "select", 1, options),
                   column_def("notes", "Notes", "text", 2, width)};
  const char* statuses[] = {"o1", "o2", "o3"};
  for (int r = 0; r < 9; ++r) {
    sync_lib::DatasourceRow row;
    row.id = fmt::format("row-{}", r);
    row.document_id = fmt::format("doc-{}", r);
    // Doubled braces are fmt's escape for literal ones, and only the single pair takes the
    // argument: row 4 gets {"type":"Text","value":"Task 4"}, and its status is statuses[4 / 3],
    // which is "o2".
    row.cells = {{"name", fmt::format(R"({{"type":"Text","value":"Task {}"}})", r)},
                 {"status", fmt::format(R"({{"type":"Select","value":"{}"}})", statuses[r / 3])},
                 {"notes", fmt::format(R"({{"type":"Text","value":"Note {}"}})", r)}};
    state.rows.push_back(std::move(row));
  }
  state.group_column_id = "status";
  // The groups are written out, not computed from the cells. Their numbers are positions in
  // state.rows and must agree with statuses[r / 3] above: rows 3 to 5 hold "o2", so they stand
  // under "In progress".
  state.groups = {{"o1", "Done", {0, 1, 2}, "#bfe0c4"}, {"o2", "In progress", {3, 4, 5}, "#f5e0a0"},
                  {"o3", "Blocked", {6, 7, 8}, "#203040"}};
  state.my_role_slug = "owner";
  state.column_access.is_owner = true;
  return state;
}

// Pairs the text to print with an action on the scene, or with nullptr when the scene stays as it
// is. The actions capture their payload by value because they run after this function has
// returned, when the message may be gone.
Said said_of_menus(const db::DatabaseMessage& message) {
  using M = db::DatabaseMessage;
  if (const auto* menu = std::get_if<M::OpenGroupColumnMenu>(&message.value)) {
    return Said{fmt::format("OpenGroupColumnMenu {} {}", menu->column_id, menu->group_id),
                [value = *menu](GalleryState& state) {
                  state.menus.menu_column = value.column_id;
                  state.menus.menu_group = value.group_id;
                  // Without this, a submenu left open in one section would show at once in the
                  // next menu opened.
                  state.menus.sort_menu_open = false;
                }};
  }
  if (std::holds_alternative<M::ToggleSortMenu>(message.value)) {
    return Said{"ToggleSortMenu", [](GalleryState& state) { state.menus.sort_menu_open ^= true; }};
  }
  // Shared by both sort choices and the plain close, so sorting here only closes the menu and
  // leaves the rows in their order. Column and group are cleared together, as they were set
  // together.
  const auto close_menu = [](GalleryState& state) {
    state.menus.menu_column.reset();
    state.menus.menu_group.reset();
    state.menus.sort_menu_open = false;
  };
  if (std::holds_alternative<M::SortAscending>(message.value)) return Said{"SortAscending", close_menu};
  if (std::holds_alternative<M::SortDescending>(message.value)) return Said{"SortDescending", close_menu};
  if (std::holds_alternative<M::CloseColumnMenu>(message.value)) return Said{"CloseColumnMenu", close_menu};
  if (const auto* tab = std::get_if<M::SwitchTable>(&message.value)) {
    return Said{fmt::format("SwitchTable {}", tab->table_id), nullptr};
  }
  if (const auto* rename = std::get_if<M::BeginTableRename>(&message.value)) {
    return Said{fmt::format("BeginTableRename {}", rename->table_id), [id = rename->table_id](GalleryState& state) {
                  state.menus.renaming = id;
                  // Starts the field with the tab's name, repeated from menus_table. Every id but
                  // "t1" yields "Ideas", so a third table would need its own case.
                  state.menus.rename_text = id == "t1" ? "Tasks" : "Ideas";
                }};
  }
  if (const auto* typed = std::get_if<M::TableNameChanged>(&message.value)) {
    return Said{fmt::format("TableNameChanged {}", typed->text),
                [text = typed->text](GalleryState& state) { state.menus.rename_text = text; }};
  }
  if (std::holds_alternative<M::RenameTable>(message.value)) {
    // Only closes the field; rename_text keeps its value until the next BeginTableRename
    // overwrites it.
    return Said{"RenameTable", [](GalleryState& state) { state.menus.renaming.reset(); }};
  }
  if (const auto* chevron = std::get_if<M::ToggleGroupCollapsed>(&message.value)) {
    return Said{fmt::format("ToggleGroupCollapsed {}", chevron->group_id),
                [id = chevron->group_id](GalleryState& state) {
                  auto& collapsed = state.menus.collapsed;
                  // erase returns how many ids it removed. On the first press of "o2" it returns 0
                  // and the id is inserted; on the second it returns 1 and the group is open
                  // again.
                  if (!collapsed.erase(id)) collapsed.insert(id);
                }};
  }
  if (std::holds_alternative<M::RowHovered>(message.value) || std::holds_alternative<M::RowUnhovered>(message.value)) {
    return Said{"hover", nullptr};
  }
  return Said{"other database message", nullptr};
}

}  // namespace

Element table_menus_fixture(const GalleryState& state) {
  // Built once, on the first call, and reused. The assignments below overwrite each scene-driven
  // field on every call, so nothing lingers from the previous scene; a new field of that kind must
  // be assigned here too.
  static app::state::DatabaseState table = menus_table();
  const auto& scene = state.menus;
  table.column_menu_column_id = scene.menu_column;
  table.column_menu_group_id = scene.menu_group;
  table.column_rename_text = scene.menu_column ? "Name" : "";
  table.sort_menu_open = scene.sort_menu_open;
  table.renaming_table_id = scene.renaming;
  table.table_rename_text = scene.rename_text;
  table.collapsed_groups = {scene.collapsed.begin(), scene.collapsed.end()};
  return db::view(table, 16).map([](db::DatabaseMessage message) { return said_of_menus(message); });
}

}  // namespace view_gallery
