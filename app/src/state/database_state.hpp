// The database view's state: the open database and the table on screen, its columns, rows, sort and grouping, the
// user's access to each column, the selection and search, the cell being edited, the undo and redo stacks and the
// small states of the table view's menus and cell editors. Every change of data goes through the database engine's
// controller, which this record owns; loading and switching tables replace the table-bound state whole.
//
// Thread-safety: main thread only (the first member of the application state, changed inside message handling).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "op_schema/records.hpp"
#include "op_schema/sync_error.hpp"
#include "sync_lib/column_config.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/datasource_row.hpp"
#include "sync_lib/group_engine.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/row_query.hpp"
#include "toolkit/image.hpp"
#include "ui/database_view/paste_parser.hpp"

namespace app::state {

// Hidden columns are left out of the view; view columns are read-only; edit columns take writes.
enum class AccessLevel : std::uint8_t { Hidden = 0, View = 1, Edit = 2 };

// "hidden" and "view" as they stand; every other text ("edit", "viewer", "") grants edit.
AccessLevel access_level_from_text(std::string_view text);

struct ColumnRbacRule {
  std::string datasource_id;
  std::string column_id;
  std::string role_id;
  AccessLevel level = AccessLevel::Edit;

  friend bool operator==(const ColumnRbacRule&, const ColumnRbacRule&) = default;
};

// The user's access to the columns of the table on screen.
struct ColumnAccess {
  // Every rule of the table, in key order.
  std::vector<ColumnRbacRule> rules;
  // The role whose rules apply to the user.
  std::optional<std::string> role_id;
  // Column id to level, from the rules of that role only.
  std::unordered_map<std::string, AccessLevel> levels;
  bool is_owner = false;

  // Owners, and everyone on a table without rules for their role, edit every column; a column without a rule of the
  // role is editable too.
  AccessLevel level_for(std::string_view column_id) const;
};

// One step of the view's history: a single cell written back and forth, or a whole undo group of the engine.
struct UndoEntry {
  struct Cell {
    std::string row_id;
    std::string column_id;
    // CellValue JSON, or empty for no value.
    std::string value_before;
    std::string value_after;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  struct Group {
    std::string undo_group_id;
    friend bool operator==(const Group&, const Group&) = default;
  };

  std::variant<Cell, Group> value;
  friend bool operator==(const UndoEntry&, const UndoEntry&) = default;
};

// The in-place edit of one cell, saved 600 ms after the last keystroke or when the user leaves the cell.
struct PendingCellEdit {
  std::string row_id;
  std::string column_id;
  // The CellValue text the input shows now.
  std::string current_value;
  // The stored text when the edit began or was last saved; empty when the cell had no value.
  std::string saved_value;

  bool is_changed() const { return current_value != saved_value; }
  friend bool operator==(const PendingCellEdit&, const PendingCellEdit&) = default;
};

// A block of selected cells; never empty (no selection is an absent one).
struct CellSelection {
  std::vector<std::string> row_ids;
  std::vector<std::string> column_ids;
  // The row ids again, for the view's membership tests.
  std::unordered_set<std::string> row_id_set;

  friend bool operator==(const CellSelection&, const CellSelection&) = default;
};

// One hit of the in-table search.
struct SearchMatch {
  std::string column_id;
  // The cell's searched text as displayed.
  std::string text;
  // Position of the row in `rows`.
  std::size_t row_position = 0;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

// A person shown in person cells and offered by the person editor.
struct PersonEntry {
  std::string user_id;
  std::string name;
  // An image address, or the image once loaded.
  std::optional<std::variant<std::string, toolkit::ImageHandle>> avatar;
};

// A hash set of texts that answers look-ups by string_view without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// A cell of the table: row id and column id.
using CellRef = std::pair<std::string, std::string>;

struct DatabaseState {
  // ---- Open database and tables ----
  std::optional<op_schema::DatabaseEntity> open_database;
  std::optional<op_schema::DatasourceEntity> current_table;
  std::vector<op_schema::DatasourceEntity> tables;
  // Set while a table is being opened: the view shows only that it is loading.
  bool is_loading = false;
  std::optional<std::string> renaming_table_id;
  std::string table_rename_text;

  // ---- Columns, rows and the view's query ----
  // In the order the engine gives them.
  std::vector<op_schema::ColumnDef> columns;
  // In view order.
  std::vector<sync_lib::DatasourceRow> rows;
  std::vector<sync_lib::RowSort> sort_specs;
  // Passed to every row query; nothing adds to it.
  std::vector<sync_lib::RowFilter> filters;
  std::optional<std::size_t> selected_row_index;
  // The find bar's current cell match, an index into `search_matches`; none while the bar is elsewhere.
  std::optional<std::size_t> current_match_index;

  // ---- Row page and in-place editing ----
  std::optional<std::string> open_row_page_row_id;
  std::optional<std::string> open_row_page_document_id;
  // (row id, table id) the view is asked to bring into focus.
  std::optional<std::pair<std::string, std::string>> pending_row_focus;
  std::optional<std::string> editing_row_id;
  std::optional<std::string> editing_column_id;
  std::optional<PendingCellEdit> pending_cell_edit;
  // Raised when an in-place edit starts; a delayed save carrying another number is stale.
  std::uint64_t edit_generation = 0;
  std::string new_column_name;
  bool add_column_open = false;

  // ---- Engine and history ----
  // Installed by the workspace set-up, replacing any earlier one.
  std::optional<sync_lib::DatabaseController> controller;
  // One per displayed column position.
  std::vector<float> column_widths;
  // The last element is undone (redone) first; no size limit.
  std::vector<UndoEntry> undo_stack;
  std::vector<UndoEntry> redo_stack;

  // ---- Menus and cell editors of the table view ----
  std::optional<std::string> column_menu_column_id;
  // The group section whose header opened the column menu; none for the table's own header.
  std::optional<std::string> column_menu_group_id;
  bool type_menu_open = false;
  bool sort_menu_open = false;
  bool access_menu_open = false;
  std::string column_rename_text;
  std::optional<std::string> hovered_column_id;
  std::optional<CellRef> select_editor_cell;
  std::string option_input_text;
  std::optional<std::string> editing_option_id;
  std::string option_label_text;
  std::optional<CellRef> person_editor_cell;
  std::string person_search_text;
  std::vector<PersonEntry> person_search_results;
  bool person_searching = false;
  std::optional<CellRef> date_editor_cell;
  std::string date_editor_text;
  std::string time_text;
  // (year, month 1-12) the date editor's calendar shows.
  std::optional<std::pair<std::int32_t, std::int32_t>> calendar_month;
  // Toggled by the date editor; cleared whenever it opens or closes.
  bool date_editor_expanded = false;
  // Today's date for the date editor: its calendar without a date to show, and typed dates without a year.
  const base::Clock* clock = &base::real_clock();
  std::optional<CellRef> url_editor_cell;
  std::string url_editor_text;

  // ---- Viewport of the table view ----
  // The main content area's vertical offset, viewport height and width (its last DatabaseViewScrolled).
  double scroll_offset = 0;
  // The ungrouped table's sideways offset and the width of its own viewport (its last TableScrolled; 0 until then).
  float horizontal_offset = 0;
  float table_viewport_width = 0;
  float viewport_width = 800;
  float viewport_height = 0;
  float header_offset = 0;
  float header_width = 0;

  // ---- Access, people and documents ----
  ColumnAccess column_access;
  // Equal to the document ids of `rows`.
  TextSet row_document_ids;
  // Row documents that have content; the view marks their rows.
  std::unordered_set<std::string> row_documents_with_content;
  std::unordered_map<std::string, float> group_scroll_offsets_a;
  std::unordered_map<std::string, float> group_scroll_offsets_b;
  std::optional<std::string> row_menu_row_id;
  // The body row under the pointer: it shows its gutter button.
  std::optional<std::string> hovered_row_id;
  // The workspace's users as stored; person cells show their names.
  std::vector<op_schema::UserProfile> people;
  std::vector<PersonEntry> people_cache;
  std::vector<sync_lib::OrgRoleEntry> roles;
  std::string my_role_slug;

  // ---- Search, groups and selection ----
  std::string search_query;
  std::vector<SearchMatch> search_matches;
  std::optional<std::string> group_column_id;
  std::vector<sync_lib::group_engine::RowGroup> groups;
  std::unordered_set<std::string> collapsed_groups;
  std::string new_group_option_text;
  // A row that keeps its place while the view is sorted, at `pinned_row_index`.
  std::optional<std::string> pinned_row_id;
  std::size_t pinned_row_index = 0;
  std::optional<CellSelection> selection;
  bool permissions_changed = false;

  // ---- Opening and switching ----

  // Opens the database in the controller with its first table and replaces every table-bound field. InvalidOp
  // "Controller not initialized" without a controller; the controller's error with the state unchanged.
  sync_lib::SyncResult<void> load_datasource(std::string_view database_id);
  // Shows another table of the open database; the table on screen again changes nothing. A failure is logged and
  // keeps the current table.
  void switch_datasource(std::string_view table_id);

  // ---- Re-reading after changes ----

  // Brings the file up to date with the log and re-reads sort, grouping, columns and every row, as opening the table
  // does, then regroups them and recomputes the search's cell matches; keeps the selection. Engine errors keep the old
  // lists.
  void reload();
  // The same for a change that came from elsewhere into the log: when replaying it changed only cells of loaded rows in
  // columns the view neither sorts nor filters by, only those rows are read again, in their places (the view's own
  // writes are in the rows already); otherwise, or when nothing was replayed, reload.
  void take_remote_changes();
  // Re-reads every row and everything derived from them (groups, search, the has-content marks); the pinned row keeps
  // its place under a sort; clears the selection.
  void refresh_rows();
  // After the user's own write of one cell of a loaded row: takes that row again from the file in its place, without
  // reading the others, when the write cannot move it (the view is neither sorted nor filtered by the column); then
  // regroups when grouped by the column and searches again. Otherwise, or when the row cannot be read alone,
  // refresh_rows. Clears the selection either way.
  void refresh_edited_row(std::string_view row_id, std::string_view column_id);
  // Recomputes `groups` from `rows`, forgetting collapsed groups and scroll offsets of keys that are gone.
  void regroup();

  // ---- Sorts and groups as the table stores them ----

  // Stores `sort_specs` as the table's "sort_specs" and records the change; false when it could not be stored.
  bool set_sort_specs();
  // `sort_specs` from the table's "sort_specs", or none.
  void load_sort_specs();
  // Groups by the column, or ungroups when the view is grouped by it already; stores the grouping as the table's
  // "group_spec" (the view shows it even when that fails) and regroups.
  void set_group_spec(std::string_view column_id);
  // Groups by the table's "group_spec" when it names a column of `columns`; otherwise ungroups.
  void load_group_spec();

  // ---- Column access ----

  // Rebuilds `column_access` for the table on screen from the stored rules and the role context.
  void recompute_column_access();

  // ---- History ----

  // Records a change: the entry goes on top of `undo_stack` and `redo_stack` empties.
  void push_undo_entry(UndoEntry entry);
  // The same for a change the engine made under one undo group.
  void push_undo_entry(std::string undo_group_id);
  // Takes back the top entry of `undo_stack` (redo: repeats the top of `redo_stack`) and moves it to the other stack,
  // then re-reads the table; a pending edit is dropped unwritten. A failure is logged and leaves the entry where it
  // was. A group the engine still holds is reversed by its kept operations; any other through the operation log,
  // deleting (restoring) the documents of the rows it created.
  void undo();
  void redo();

  // ---- Tables ----

  // Adds a table named "Table n" (the first number no tab carries) with its primary column as one undo step, and
  // shows it. Failures are logged.
  void create_table();
  // Starts editing the table's name with its current name (empty for an unknown table).
  void begin_table_rename(std::string_view table_id);
  // Ends the rename under way and stores the trimmed name; a blank or unchanged name writes nothing.
  void rename_table();

  // ---- Columns and select options (state/database_columns.hpp) ----
  //
  // Each change writes through the controller as one undo group, then reloads the table and records the group. A
  // configuration that does not read is left alone with an error logged: writing only the change would wipe the
  // column's other settings, its options above all.

  // Renames the column to the trimmed `column_rename_text`; a blank or unchanged name writes nothing.
  void rename_column(std::string_view column_id);
  // A width above 0 is stored; 0, less or no number removes the stored one. An unchanged width writes nothing.
  void set_column_width(std::string_view column_id, double width);
  void set_date_format(std::string_view column_id, std::string_view date_format);
  // The column's configuration with this option list, written even when it is the same.
  void update_column_config(std::string_view column_id, std::vector<sync_lib::SelectOption> options);
  // A blank label does nothing; so does a label or colour every option with the id already has.
  void rename_select_option(std::string_view column_id, std::string_view option_id, std::string_view label);
  void set_select_option_color(std::string_view column_id, std::string_view option_id, std::string_view color);
  // Takes the option out of the column, then out of every live row's cell (not only the loaded page), each cell as
  // an undo step of its own.
  void delete_select_option(std::string_view column_id, std::string_view option_id);

  // ---- Column access ----

  // The workspace's roles and the user's role slug, as the members data brings them; recomputes the access.
  void set_role_context(std::vector<sync_lib::OrgRoleEntry> new_roles, std::string role_slug);
  // Submits a rule (role, level text) for the column of the open column menu. Only an owner may: the column menu
  // offers it to owners only, and a message may come from elsewhere.
  void set_column_rbac_rule(std::string_view role_id, std::string_view level);
  // The sync handler's report of a permission change on a resource (kind "document", "collection", …).
  void refresh_rows_after_permission_change(std::string_view kind, std::string_view resource_id, bool affects_user);

  // ---- Row pages and people ----

  // Marks or unmarks a loaded row's document as having content; other documents change nothing.
  void set_row_document_has_content(std::string_view document_id, bool has_content);
  // Each person replaces the cached one with the same user id (its name, and its avatar when it brings one) or is
  // appended; the cache keeps its order.
  void merge_people(std::span<const PersonEntry> people);

  // ---- Editing and search ----

  // Whether the user may write cells of the column; a refusal is logged as a warning. Every cell write asks first:
  // the table view hides the inputs of such columns, but messages can come from elsewhere (paste, other views).
  bool may_write_cell(std::string_view column_id) const;
  // Takes the pending edit out and writes it when changed (a column the user may not edit is refused).
  void commit_pending_cell_edit();
  // Each writes one cell as one undo group, refreshes the rows and records the group; failures are logged.
  void set_select_cell(std::string_view row_id, std::string_view column_id, std::string_view option_id);
  void set_multi_select_cell(std::string_view row_id, std::string_view column_id,
                             std::span<const std::string> option_ids);
  // Removes the option's first occurrence from the cell's list, or appends it.
  void toggle_multi_select_value(std::string_view row_id, std::string_view column_id, std::string_view option_id);
  // A new row just above or below the anchor in display order, with the title cell opened for editing; under a sort
  // it stays pinned where it was asked for.
  void add_row_adjacent(std::string_view anchor_row_id, bool above);
  void delete_row(std::string_view row_id);
  // Recomputes `search_matches` for `search_query` over the shown rows.
  void recompute_search_matches();

  // ---- Selection, copy and paste ----

  // Selects every row (those of collapsed groups too) in all columns the user sees; clears the selection when there
  // is no row or no such column.
  void select_all_cells();
  // Selects the rows of one group in all columns the user sees; an unknown or empty group changes nothing.
  void select_group_rows(std::string_view group_key);
  // The selection as tab-separated text with a line of column names first, option labels and people's names in
  // place of their ids; none without a selection of known columns.
  std::optional<std::string> copy_selection_tsv() const;
  // Writes a pasted table into the table on screen: each header cell names a column (ASCII case ignored; the first
  // falls back to the primary column) or becomes a new text column, each data row a new row, each non-empty cell
  // its column's value, every change one undo step. Cells of columns the user may not write are left out. Returns
  // the number of rows added.
  std::size_t paste_table(const ui::database_view::paste_parser::ParsedTable& table);

 private:
  // Replaces `rows` and the document ids that mirror them.
  void replace_rows(std::vector<sync_lib::DatasourceRow> new_rows);
  // Takes again, in their places, the loaded rows whose cells the replayed operations changed, when every operation
  // is a cell change of this table to a loaded row in a column the view neither sorts nor filters by; false (nothing
  // changed) otherwise, and the caller reads every row.
  bool take_changed_cells(std::span<const op_schema::Op> changed);
  // What loading and switching both do once the new table's rows are in place: the has-content marks, access, sort
  // and grouping, and an empty history.
  void adopt_table();
  // The query every re-read runs: the view's sort and filters, every row.
  sync_lib::RowQuery rows_query() const;
};

namespace database_state {

// Rebuilds `row_documents_with_content` from the local store's documents of the loaded rows.
void refresh_row_documents_with_content(DatabaseState& state);

// The ids of the columns the user may see, by ascending order key (equal keys keep list order).
std::vector<std::string> visible_column_ids(const DatabaseState& state);

// The text a cell shows for its stored value JSON and the column's type: option ids and user ids as stored (the
// callers put labels and names in their place), a whole number without a point; the text itself when it is no JSON
// object with a "value".
std::string cell_display_text(std::string_view value_json, std::string_view column_type);
// The text with each tab, carriage return and line feed replaced by a space, fit for one cell of a tab-separated line.
std::string tsv_cell_text(std::string_view text);

// Positions in `rows` in display order: group by group, leaving out collapsed groups and stale positions; every row
// when the view is not grouped.
std::vector<std::size_t> visible_row_positions(const DatabaseState& state);

// Copies of the cached people whose lower-cased name contains `lower_query` (lower-cased by the caller), in cache
// order; everyone for an empty query.
std::vector<PersonEntry> people_matching(std::span<const PersonEntry> people_cache, std::string_view lower_query);

// The number a pasted text shows: digits with at most one point and commas between thousands, after an optional
// sign and any leading text ("$1,234.50", "-$5", ".5" for a half); none without a digit.
std::optional<double> scan_number(std::string_view text);

}  // namespace database_state

}  // namespace app::state
