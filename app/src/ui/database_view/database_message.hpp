// The database table view's messages: every control of the table view publishes one of these, and the database
// view state's handlers consume them. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sync_lib/datasource_snapshot.hpp"

namespace app::ui::database_view {

struct DatabaseMessage {
  // A resize handle dragged: the live width of a visible column (index in display order, from 0).
  struct ColumnResizing {
    std::uint64_t column = 0;
    float width = 0;
    friend bool operator==(const ColumnResizing&, const ColumnResizing&) = default;
  };
  // A resize handle released: the width to keep for that column.
  struct ColumnResized {
    std::uint64_t column = 0;
    float width = 0;
    friend bool operator==(const ColumnResized&, const ColumnResized&) = default;
  };
  // The table-rename field's whole text after an edit.
  struct TableNameChanged {
    std::string text;
    friend bool operator==(const TableNameChanged&, const TableNameChanged&) = default;
  };
  // The table scrolled sideways: its absolute horizontal offset and the width that shows.
  struct TableScrolled {
    float offset = 0;
    float viewport_width = 0;
    friend bool operator==(const TableScrolled&, const TableScrolled&) = default;
  };
  // The main content area scrolled: its absolute vertical offset and the height and width of what shows.
  struct DatabaseViewScrolled {
    double offset = 0;
    float viewport_height = 0;
    float viewport_width = 0;
    friend bool operator==(const DatabaseViewScrolled&, const DatabaseViewScrolled&) = default;
  };
  // The pointer entered a body row, or left the one it was over.
  struct RowHovered {
    std::string row_id;
    friend bool operator==(const RowHovered&, const RowHovered&) = default;
  };
  // The row left: named, because the row entered in the same move may report first.
  struct RowUnhovered {
    std::string row_id;
    friend bool operator==(const RowUnhovered&, const RowUnhovered&) = default;
  };

  // ---- Pop-ups: opening, and the press outside every pop-up that closes the one open ----

  // A header cell of the table pressed: the column's menu.
  struct OpenColumnMenu {
    std::string column_id;
    friend bool operator==(const OpenColumnMenu&, const OpenColumnMenu&) = default;
  };
  // A header cell inside a group section pressed: the menu, placed in that group.
  struct OpenGroupColumnMenu {
    std::string column_id;
    std::string group_id;
    friend bool operator==(const OpenGroupColumnMenu&, const OpenGroupColumnMenu&) = default;
  };
  struct CloseColumnMenu {
    friend bool operator==(const CloseColumnMenu&, const CloseColumnMenu&) = default;
  };
  struct OpenAddProperty {
    friend bool operator==(const OpenAddProperty&, const OpenAddProperty&) = default;
  };
  struct CloseAddProperty {
    friend bool operator==(const CloseAddProperty&, const CloseAddProperty&) = default;
  };
  // The gutter button of the hovered row: the row's menu.
  struct OpenRowMenu {
    std::string row_id;
    friend bool operator==(const OpenRowMenu&, const OpenRowMenu&) = default;
  };
  struct CloseRowMenu {
    friend bool operator==(const CloseRowMenu&, const CloseRowMenu&) = default;
  };
  struct CloseOptionPicker {
    friend bool operator==(const CloseOptionPicker&, const CloseOptionPicker&) = default;
  };
  struct ClosePersonPicker {
    friend bool operator==(const ClosePersonPicker&, const ClosePersonPicker&) = default;
  };
  struct CloseLinkEditor {
    friend bool operator==(const CloseLinkEditor&, const CloseLinkEditor&) = default;
  };
  struct CloseDateEditor {
    friend bool operator==(const CloseDateEditor&, const CloseDateEditor&) = default;
  };
  // One person found by the person picker's server search.
  struct FoundPerson {
    std::string id;
    std::string name;
    // None also when the server gave an empty address.
    std::optional<std::string> picture;
    friend bool operator==(const FoundPerson&, const FoundPerson&) = default;
  };
  // The answer of the person picker's server search for `query` (the search text it ran for), in the server's order;
  // empty when the search failed.
  struct PersonSearchResults {
    std::string query;
    std::vector<FoundPerson> people;
    friend bool operator==(const PersonSearchResults&, const PersonSearchResults&) = default;
  };

  // A table's snapshot fetch has ended, with the snapshot or without one (not ready, or the fetch failed): install
  // it, or try again later.
  struct OpenDatasource {
    sync_lib::DatasourceSnapshotFetched fetched;
    friend bool operator==(const OpenDatasource& a, const OpenDatasource& b) {
      const auto same_snapshot = [](const auto& x, const auto& y) {
        return x.has_value() == y.has_value() &&
               (!x || (x->cursor == y->cursor && (x->content == y->content || (x->content && y->content &&
                                                                                *x->content == *y->content))));
      };
      return a.fetched.database_id == b.fetched.database_id && a.fetched.datasource_id == b.fetched.datasource_id &&
             a.fetched.attempt == b.fetched.attempt && same_snapshot(a.fetched.snapshot, b.fetched.snapshot);
    }
  };
  // Open the page of a row of the table on screen (again, after the table was reinstalled under it).
  struct OpenRowPage {
    std::string row_id;
    friend bool operator==(const OpenRowPage&, const OpenRowPage&) = default;
  };

  // ---- Cells ----

  // An edit of a cell's text or number input. `value` is the CellValue JSON to keep as the cell's pending edit;
  // `text` is what the input is to show meanwhile. The two differ for a number typed part way ("1." is the value 1
  // until the next digit comes), so the table shows `text` in a number cell that holds the pending edit.
  struct CellInput {
    std::string row_id;
    std::string column_id;
    std::string value;
    std::string text;
    friend bool operator==(const CellInput&, const CellInput&) = default;
  };
  // The user left a cell's input (Enter, Escape, a press elsewhere): write its pending edit now.
  struct CommitCellEdit {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const CommitCellEdit&, const CommitCellEdit&) = default;
  };
  // A press gave a cell's input the focus.
  struct FocusCell {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const FocusCell&, const FocusCell&) = default;
  };
  // The caret of the focused cell input moved: its position in characters.
  struct CellCursorMoved {
    std::uint64_t position = 0;
    friend bool operator==(const CellCursorMoved&, const CellCursorMoved&) = default;
  };
  // Write a cell's CellValue JSON at once (a check box pressed).
  struct SetCellValue {
    std::string row_id;
    std::string column_id;
    std::string value;
    friend bool operator==(const SetCellValue&, const SetCellValue&) = default;
  };
  // Open a cell's pop-up editor: options (select and multi-select), people, date, link.
  struct OpenOptionPicker {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const OpenOptionPicker&, const OpenOptionPicker&) = default;
  };
  struct OpenPersonPicker {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const OpenPersonPicker&, const OpenPersonPicker&) = default;
  };
  struct OpenDateEditor {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const OpenDateEditor&, const OpenDateEditor&) = default;
  };
  struct OpenLinkEditor {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const OpenLinkEditor&, const OpenLinkEditor&) = default;
  };
  // Changes nothing: what a number input sends for text that is no number.
  struct Noop {
    friend bool operator==(const Noop&, const Noop&) = default;
  };

  // The option picker and its option editor; they act on the cell whose picker is open.
  struct OptionSearchChanged {
    std::string text;
    friend bool operator==(const OptionSearchChanged&, const OptionSearchChanged&) = default;
  };
  // Create an option from the search text and choose it.
  struct SubmitOptionSearch {
    friend bool operator==(const SubmitOptionSearch&, const SubmitOptionSearch&) = default;
  };
  // Choose the option, or take it back when the cell holds it.
  struct PickOption {
    std::string option_id;
    friend bool operator==(const PickOption&, const PickOption&) = default;
  };
  struct EditOption {
    std::string option_id;
    friend bool operator==(const EditOption&, const EditOption&) = default;
  };
  struct OptionNameChanged {
    std::string text;
    friend bool operator==(const OptionNameChanged&, const OptionNameChanged&) = default;
  };
  // Give the edited option the editor's name.
  struct RenameOption {
    friend bool operator==(const RenameOption&, const RenameOption&) = default;
  };
  struct SetOptionColor {
    std::string option_id;
    std::string color;
    friend bool operator==(const SetOptionColor&, const SetOptionColor&) = default;
  };
  struct DeleteOption {
    std::string option_id;
    friend bool operator==(const DeleteOption&, const DeleteOption&) = default;
  };
  // The person picker: its search text as typed, and a person added to or taken out of the open cell.
  struct PersonSearchChanged {
    std::string text;
    friend bool operator==(const PersonSearchChanged&, const PersonSearchChanged&) = default;
  };
  struct TogglePerson {
    std::string person_id;
    friend bool operator==(const TogglePerson&, const TogglePerson&) = default;
  };

  // The link editor of a URL cell: its field as typed, Return, and its three actions. "Open link" and "Copy" carry
  // the field's text as the view was built, edited or not.
  struct LinkTextChanged {
    std::string text;
    friend bool operator==(const LinkTextChanged&, const LinkTextChanged&) = default;
  };
  struct CommitLink {
    friend bool operator==(const CommitLink&, const CommitLink&) = default;
  };
  struct OpenLink {
    std::string url;
    friend bool operator==(const OpenLink&, const OpenLink&) = default;
  };
  struct CopyLink {
    std::string url;
    friend bool operator==(const CopyLink&, const CopyLink&) = default;
  };
  struct ClearLink {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const ClearLink&, const ClearLink&) = default;
  };

  // The date editor of a date cell: its date and time fields, Return in either, a day of the calendar (month 1 to
  // 12), the month arrows, the format menu and its entries (a format key), the time switch and "Clear".
  struct DateTextChanged {
    std::string text;
    friend bool operator==(const DateTextChanged&, const DateTextChanged&) = default;
  };
  struct SubmitDateText {
    friend bool operator==(const SubmitDateText&, const SubmitDateText&) = default;
  };
  struct PickDate {
    std::int32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::string row_id;
    std::string column_id;
    friend bool operator==(const PickDate&, const PickDate&) = default;
  };
  struct PreviousMonth {
    friend bool operator==(const PreviousMonth&, const PreviousMonth&) = default;
  };
  struct NextMonth {
    friend bool operator==(const NextMonth&, const NextMonth&) = default;
  };
  struct ToggleDateFormatMenu {
    friend bool operator==(const ToggleDateFormatMenu&, const ToggleDateFormatMenu&) = default;
  };
  struct SetDateFormat {
    std::string format;
    friend bool operator==(const SetDateFormat&, const SetDateFormat&) = default;
  };
  struct ToggleIncludeTime {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const ToggleIncludeTime&, const ToggleIncludeTime&) = default;
  };
  struct TimeTextChanged {
    std::string text;
    friend bool operator==(const TimeTextChanged&, const TimeTextChanged&) = default;
  };
  struct ClearDate {
    std::string row_id;
    std::string column_id;
    friend bool operator==(const ClearDate&, const ClearDate&) = default;
  };

  // The row menu of a row's gutter button.
  struct AddRowAbove {
    std::string row_id;
    friend bool operator==(const AddRowAbove&, const AddRowAbove&) = default;
  };
  struct AddRowBelow {
    std::string row_id;
    friend bool operator==(const AddRowBelow&, const AddRowBelow&) = default;
  };
  struct OpenRowAccess {
    std::string row_id;
    friend bool operator==(const OpenRowAccess&, const OpenRowAccess&) = default;
  };
  struct DeleteRow {
    std::string row_id;
    friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
  };

  // ---- The column menu and its submenus (they act on the column whose menu is open) ----

  // The rename field's whole text after an edit, and Enter in it.
  struct ColumnNameChanged {
    std::string text;
    friend bool operator==(const ColumnNameChanged&, const ColumnNameChanged&) = default;
  };
  struct RenameColumn {
    friend bool operator==(const RenameColumn&, const RenameColumn&) = default;
  };
  // Each opens its submenu and closes the other two; pressed again, it closes its own.
  struct ToggleTypeMenu {
    friend bool operator==(const ToggleTypeMenu&, const ToggleTypeMenu&) = default;
  };
  struct ToggleAccessMenu {
    friend bool operator==(const ToggleAccessMenu&, const ToggleAccessMenu&) = default;
  };
  struct ToggleSortMenu {
    friend bool operator==(const ToggleSortMenu&, const ToggleSortMenu&) = default;
  };
  // A column type key ("text", "number", "select", "multi_select", "checkbox", "date", "person", "url").
  struct ChangeColumnType {
    std::string type_key;
    friend bool operator==(const ChangeColumnType&, const ChangeColumnType&) = default;
  };
  // A role's access to the column: "edit", "view" or "hidden".
  struct SetColumnAccess {
    std::string role_id;
    std::string level;
    friend bool operator==(const SetColumnAccess&, const SetColumnAccess&) = default;
  };
  struct SortAscending {
    friend bool operator==(const SortAscending&, const SortAscending&) = default;
  };
  struct SortDescending {
    friend bool operator==(const SortDescending&, const SortDescending&) = default;
  };
  struct RemoveSort {
    friend bool operator==(const RemoveSort&, const RemoveSort&) = default;
  };
  // Group the view by the column, or ungroup it when it is grouped by that column already.
  struct GroupByColumn {
    std::string column_id;
    friend bool operator==(const GroupByColumn&, const GroupByColumn&) = default;
  };
  struct InsertColumnLeft {
    friend bool operator==(const InsertColumnLeft&, const InsertColumnLeft&) = default;
  };
  struct InsertColumnRight {
    friend bool operator==(const InsertColumnRight&, const InsertColumnRight&) = default;
  };
  struct DuplicateColumn {
    friend bool operator==(const DuplicateColumn&, const DuplicateColumn&) = default;
  };
  struct DeleteColumn {
    friend bool operator==(const DeleteColumn&, const DeleteColumn&) = default;
  };

  // ---- Tabs, the add-property pop-up, the bottom bar and group sections ----

  struct SwitchTable {
    std::string table_id;
    friend bool operator==(const SwitchTable&, const SwitchTable&) = default;
  };
  // A tab pressed twice: its name becomes editable.
  struct BeginTableRename {
    std::string table_id;
    friend bool operator==(const BeginTableRename&, const BeginTableRename&) = default;
  };
  // Enter in the table-rename field.
  struct RenameTable {
    friend bool operator==(const RenameTable&, const RenameTable&) = default;
  };
  struct CreateTable {
    friend bool operator==(const CreateTable&, const CreateTable&) = default;
  };
  // The add-property name field's whole text after an edit.
  struct PropertyNameChanged {
    std::string text;
    friend bool operator==(const PropertyNameChanged&, const PropertyNameChanged&) = default;
  };
  // Add a column of this type key, named by the add-property name field.
  struct AddProperty {
    std::string type_key;
    friend bool operator==(const AddProperty&, const AddProperty&) = default;
  };
  struct AddRow {
    friend bool operator==(const AddRow&, const AddRow&) = default;
  };
  struct PasteTable {
    friend bool operator==(const PasteTable&, const PasteTable&) = default;
  };
  struct ToggleGroupCollapsed {
    std::string group_id;
    friend bool operator==(const ToggleGroupCollapsed&, const ToggleGroupCollapsed&) = default;
  };
  struct SelectGroupRows {
    std::string group_id;
    friend bool operator==(const SelectGroupRows&, const SelectGroupRows&) = default;
  };
  // A row whose grouping column already holds the group's value.
  struct AddRowInGroup {
    std::string group_id;
    friend bool operator==(const AddRowInGroup&, const AddRowInGroup&) = default;
  };
  // A new option of the grouping column, so a new (empty) group.
  struct CreateGroup {
    friend bool operator==(const CreateGroup&, const CreateGroup&) = default;
  };
  // A group section scrolled sideways: its absolute horizontal offset and the width that shows.
  struct GroupScrolled {
    std::string group_id;
    float offset = 0;
    float viewport_width = 0;
    friend bool operator==(const GroupScrolled&, const GroupScrolled&) = default;
  };

  std::variant<ColumnResizing, ColumnResized, TableNameChanged, TableScrolled, PersonSearchResults, OpenDatasource,
               OpenRowPage, CellInput, CommitCellEdit, FocusCell, CellCursorMoved, SetCellValue, OpenOptionPicker,
               OpenPersonPicker, OpenDateEditor, OpenLinkEditor, Noop, DatabaseViewScrolled, RowHovered, RowUnhovered,
               OpenColumnMenu, OpenGroupColumnMenu, CloseColumnMenu, OpenAddProperty, CloseAddProperty, OpenRowMenu,
               CloseRowMenu, CloseOptionPicker, ClosePersonPicker, CloseLinkEditor, CloseDateEditor,
               OptionSearchChanged, SubmitOptionSearch, PickOption, EditOption, OptionNameChanged, RenameOption,
               SetOptionColor, DeleteOption, PersonSearchChanged, TogglePerson,
               // The link editor, the date editor and the row menu.
               LinkTextChanged, CommitLink, OpenLink, CopyLink, ClearLink, DateTextChanged, SubmitDateText, PickDate,
               PreviousMonth, NextMonth, ToggleDateFormatMenu, SetDateFormat, ToggleIncludeTime, TimeTextChanged,
               ClearDate, AddRowAbove, AddRowBelow, OpenRowAccess, DeleteRow,
               // The column menu.
               ColumnNameChanged, RenameColumn, ToggleTypeMenu, ToggleAccessMenu, ToggleSortMenu, ChangeColumnType,
               SetColumnAccess, SortAscending, SortDescending, RemoveSort, GroupByColumn, InsertColumnLeft,
               InsertColumnRight, DuplicateColumn, DeleteColumn,
               // Tabs, add-property, bottom bar and group sections.
               SwitchTable, BeginTableRename, RenameTable, CreateTable, PropertyNameChanged, AddProperty, AddRow,
               PasteTable, ToggleGroupCollapsed, SelectGroupRows, AddRowInGroup, CreateGroup, GroupScrolled>
      value;
  friend bool operator==(const DatabaseMessage&, const DatabaseMessage&) = default;
};

}  // namespace app::ui::database_view
