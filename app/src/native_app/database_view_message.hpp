// The table view's messages as the dispatch takes them (AppMessage::View, view kind 11). The variant's index is the
// message's kind, 1 to 114; position 0 and a few others carry nothing and are ignored. Kinds 112 to 114 come after
// the numbered set so that its kinds keep their numbers. Cells are named by row id and
// column id; values written into cells are CellValue JSON texts. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sync_lib/column_config.hpp"
#include "sync_lib/datasource_snapshot.hpp"
#include "sync_lib/members_data.hpp"

namespace app::native_app {

namespace database_view_message {

// Gives each thing the table view can report its own small record, and joins the records in one
// variant whose index is the message's number. A view builds a record, wraps it in
// DatabaseViewMessage, and the dispatch tells the kinds apart by index or by type. Many records
// are steps of one interaction: an opening message names the row, column or table, later ones
// carry typed text, and the closing one is empty, so what came before has to be kept in the state
// between them. Records own their strings and do not point into the loaded rows.
struct Unused0 {};
struct SelectAllCells {};                                      // 1
struct ClearCellSelection {};                                  // 2
struct CopySelection {};                                       // 3
// Names the group by its key, not by its rows, so the rows it covers depend on what is loaded when
// it is handled.
struct SelectGroupRows { std::string group_key; };             // 4
// Empty records like this one hold their position: without it SwitchTable would become kind 5
// instead of 6. Each is a type of its own because std::get_if by type compiles only for a type
// that occurs once in the variant.
struct Unused5 {};                                             // 5
struct SwitchTable { std::string table_id; };                  // 6
struct CreateTable {};                                         // 7
struct BeginTableRename { std::string table_id; };             // 8
struct TableRenameChanged { std::string text; };               // 9
// Carries neither the table nor the new name. Those travel in BeginTableRename and
// TableRenameChanged, so the three depend on being handled in that order.
struct CommitTableRename {};                                   // 10
struct CancelTableRename {};                                   // 11
struct Unused12 {};                                            // 12
struct AddRow {};                                              // 13
struct Paste {};                                               // 14
// Has no row id, so the row has to be known from the state by the time this is handled.
struct DeleteMenuRow {};                                       // 15
struct OpenAddColumn {};                                       // 16
struct CloseAddColumn {};                                      // 17
struct AddColumnNameChanged { std::string text; };             // 18
// Carries the type only; the name travels separately in AddColumnNameChanged.
struct AddColumn { std::string column_type; };                 // 19
struct Unused20 {};                                            // 20
// Typing in a cell: the CellValue JSON the cell is to hold once the edit is written.
struct CellInput { std::string row_id; std::string column_id; std::string value; };  // 21
// Names the cell but not its text, so whatever was typed has to be kept elsewhere until now.
struct CellLeft { std::string row_id; std::string column_id; };                     // 22
// Has the same three strings as CellInput, in the same order. The compiler cannot catch swapped
// ids in a positional initialiser, so keep to row, column, value.
struct WriteCell { std::string row_id; std::string column_id; std::string value; };  // 23
// Names no cell: the generation is all a handler has to tell a current edit from one that was
// typed over since.
struct EditSettled { std::uint64_t generation = 0; };                               // 24
struct Unused25 {};                                            // 25
struct Unused26 {};                                            // 26
struct Unused27 {};                                            // 27
struct OpenSlideOut { std::string row_id; };                   // 28
struct FocusPendingRow {};                                     // 29
struct CloseSlideOut {};                                       // 30
struct ReloadAndFocusRow {};                                   // 31
// The column's position among the shown columns.
struct ColumnWidthDragged { std::size_t column = 0; float width = 0; };   // 32
// Uses the same position as the drag. With columns A, B and C of which B is not shown, C is column
// 1, not 2, so the number is no index into the full column list.
struct ColumnWidthReleased { std::size_t column = 0; float width = 0; };  // 33
struct OpenColumnMenu { std::string column_id; };              // 34
// The menu of a group section's header: placed in that group.
struct OpenGroupColumnMenu { std::string column_id; std::string group_key; };  // 35
// From here to InsertColumnRight no message names a column. They apply to the column whose menu is
// open, so the state has to hold its id until the last of them is handled.
struct RenameMenuColumn {};                                    // 36
struct ColumnRenameChanged { std::string text; };              // 37
struct SubmitColumnRename {};                                  // 38
struct ToggleTypeMenu {};                                      // 39
struct ToggleSortMenu {};                                      // 40
struct SortAscending {};                                       // 41
struct SortDescending {};                                      // 42
struct ClearSort {};                                           // 43
struct ChangeColumnType { std::string column_type; };          // 44
struct DuplicateColumn {};                                     // 45
struct DeleteColumn {};                                        // 46
struct InsertColumnLeft {};                                    // 47
struct InsertColumnRight {};                                   // 48
struct OpenOptionEditor { std::string row_id; std::string column_id; };  // 49
struct CloseOptionEditor {};                                   // 50
struct OptionInputChanged { std::string text; };               // 51
// Only the option is named; the cell it goes into was given by OpenOptionEditor.
struct ChooseOption { std::string option_id; };                // 52
struct CreateOption {};                                        // 53
// Carries the whole option, where the messages below carry an id and at most one changed part.
struct ReplaceOption { sync_lib::SelectOption option; };       // 54
// The option whose name and colour are being edited; none goes back to the list.
struct EditOption { std::optional<std::string> option_id; };   // 55
struct OptionLabelChanged { std::string text; };               // 56
// Carries the id without the new label, which travels in OptionLabelChanged and so has to be
// handled first.
struct RenameOption { std::string option_id; };                // 57
struct SetOptionColor { std::string option_id; std::string color; };  // 58
struct DeleteOption { std::string option_id; };                // 59
struct OpenPersonPicker { std::string row_id; std::string column_id; };  // 60
struct ClosePersonPicker {};                                   // 61
struct PersonSearchChanged { std::string text; };              // 62
// Carries the text again, so that a handler can compare it with the input and skip a search for
// text that has changed since.
struct PersonSearchSettled { std::string text; };              // 63
// Not a message and without a kind: it is only the element of PersonSearchResults below. A person
// without a picture has no value there, which differs from an empty string.
struct FoundPerson {
  std::string id;
  std::string name;
  std::optional<std::string> picture;
};
// Repeats the searched text beside the people, so that a late answer can be recognised: results
// for "an" that arrive once the input holds "anna" no longer match it.
struct PersonSearchResults { std::string text; std::vector<FoundPerson> people; };  // 64
struct TogglePerson { std::string person_id; };                // 65
struct OpenDateEditor { std::string row_id; std::string column_id; };  // 66
struct CloseDateEditor {};                                     // 67
// Month 1 to 12.
struct PickDate { std::int32_t year = 0; std::uint32_t month = 0; std::uint32_t day = 0; };  // 68
struct ClearDate {};                                           // 69
struct ToggleIncludeTime {};                                   // 70
struct DateDraftChanged { std::string text; };                 // 71
struct CommitDateDraft {};                                     // 72
struct PreviousMonth {};                                       // 73
struct NextMonth {};                                           // 74
// A kind apart from ToggleIncludeTime (70). Both are empty, so mixing them up compiles without a
// complaint.
struct ToggleIncludeTimeDraft {};                              // 75
struct SetDateFormat { std::string format; };                  // 76
struct OpenUrlEditor { std::string row_id; std::string column_id; };  // 77
// Same fields as OpenUrlEditor but a different kind, so a handler must not treat the two as one by
// their shape.
struct EditUrl { std::string row_id; std::string column_id; };        // 78
struct CloseUrlEditor {};                                      // 79
struct UrlTextChanged { std::string text; };                   // 80
struct CommitUrl {};                                           // 81
// Shares its name and field with app_message::OpenUrl; the namespace keeps them apart, so qualify
// the name where both are visible.
struct OpenUrl { std::string url; };                           // 82
struct CopyUrl { std::string url; };                           // 83
struct ClearUrl {};                                            // 84
struct RefreshColumnAccess { std::string column_id; };         // 85
struct ToggleAccessMenu {};                                    // 86
struct CloseAccessMenu {};                                     // 87
// A role's access to the menu's column: "edit", "view" or "hidden".
struct SetColumnAccess { std::string role_id; std::string level; };  // 88
struct CreateRowDocumentForShare { std::string row_id; };      // 89
struct SetSearchText { std::string text; };                    // 90
struct ClearSearchText {};                                     // 91
// The offset is a double, which still holds every whole number past 16,777,216, where a float
// starts to skip some; the other scroll messages use float.
struct VerticalScrolled { double offset = 0; float viewport_height = 0; float viewport_width = 0; };  // 92
// The key keeps the offsets of different group sections apart.
struct GroupScrolled { std::string group_key; float offset = 0; float viewport_width = 0; };           // 93
struct HorizontalScrolled { float offset = 0; float viewport_width = 0; };                             // 94
struct OpenRowMenu { std::string row_id; };                    // 95
struct CloseRowMenu {};                                        // 96
struct AddRowAbove {};                                         // 97
struct AddRowBelow {};                                         // 98
// Neither this nor FocusRowBelow names a row or column: focus_cell_input works from the state's
// selected_row_index and editing_column_id.
struct FocusRowAbove {};                                       // 99
struct FocusRowBelow {};                                       // 100
struct BeginCellEdit { std::string row_id; std::string column_id; };  // 101
// The shown row the view counts as selected.
struct SelectRow { std::size_t position = 0; };                // 102
// Members and roles come in one message, so a handler can replace both together and does not pair
// members with the roles of another load.
struct MembersLoaded {                                         // 103
  std::vector<sync_lib::OrgMemberEntry> members;
  std::vector<sync_lib::OrgRoleEntry> roles;
  std::string caller_role_slug;
};
struct Undo {};                                                // 104
struct Redo {};                                                // 105
// Group by the column, or ungroup when the view is grouped by it already.
struct GroupBy { std::string column_id; };                     // 106
// Carries no target state, so sending it twice for one key ends where it began.
struct ToggleGroupCollapsed { std::string group_key; };        // 107
// The key may be empty: add_row_in_group then adds a row without a pre-filled value.
struct AddRowInGroup { std::string group_key; };               // 108
// Carries no name, as create_group_option reads it from the state's new_group_option_text; the
// typed text has to be stored there first.
struct CreateGroupOption {};                                   // 109
struct NewGroupNameChanged { std::string text; };              // 110
// The fetched snapshot is held by value inside the variant, so the size of every
// DatabaseViewMessage is at least that of this record. Move such messages where possible.
struct OpenDatasource { sync_lib::DatasourceSnapshotFetched fetched; };  // 111
// The pointer entered a body row, or left one: the row whose gutter shows the row menu's button.
struct RowHovered { std::string row_id; };                     // 112
// Names the row that was left, so that order does not matter: if the pointer enters row B before
// the leave of row A is handled, comparing ids keeps B hovered.
struct RowUnhovered { std::string row_id; };                   // 113
// The date editor's time field as typed ("HH:MM" when it reads).
struct TimeTextChanged { std::string text; };                  // 114

}  // namespace database_view_message

// The order of the list below is the numbering, so new kinds go at the end. A record inserted
// before Undo would turn it from 104 into 105 and shift each one after it, and the number comments
// would no longer hold.
struct DatabaseViewMessage {
  using Value = std::variant<
      database_view_message::Unused0,  // 0
      database_view_message::SelectAllCells,  // 1
      database_view_message::ClearCellSelection,  // 2
      database_view_message::CopySelection,  // 3
      database_view_message::SelectGroupRows,  // 4
      database_view_message::Unused5,  // 5
      database_view_message::SwitchTable,  // 6
      database_view_message::CreateTable,  // 7
      database_view_message::BeginTableRename,  // 8
      database_view_message::TableRenameChanged,  // 9
      database_view_message::CommitTableRename,  // 10
      database_view_message::CancelTableRename,  // 11
      database_view_message::Unused12,  // 12
      database_view_message::AddRow,  // 13
      database_view_message::Paste,  // 14
      database_view_message::DeleteMenuRow,  // 15
      database_view_message::OpenAddColumn,  // 16
      database_view_message::CloseAddColumn,  // 17
      database_view_message::AddColumnNameChanged,  // 18
      database_view_message::AddColumn,  // 19
      database_view_message::Unused20,  // 20
      database_view_message::CellInput,  // 21
      database_view_message::CellLeft,  // 22
      database_view_message::WriteCell,  // 23
      database_view_message::EditSettled,  // 24
      database_view_message::Unused25,  // 25
      database_view_message::Unused26,  // 26
      database_view_message::Unused27,  // 27
      database_view_message::OpenSlideOut,  // 28
      database_view_message::FocusPendingRow,  // 29
      database_view_message::CloseSlideOut,  // 30
      database_view_message::ReloadAndFocusRow,  // 31
      database_view_message::ColumnWidthDragged,  // 32
      database_view_message::ColumnWidthReleased,  // 33
      database_view_message::OpenColumnMenu,  // 34
      database_view_message::OpenGroupColumnMenu,  // 35
      database_view_message::RenameMenuColumn,  // 36
      database_view_message::ColumnRenameChanged,  // 37
      database_view_message::SubmitColumnRename,  // 38
      database_view_message::ToggleTypeMenu,  // 39
      database_view_message::ToggleSortMenu,  // 40
      database_view_message::SortAscending,  // 41
      database_view_message::SortDescending,  // 42
      database_view_message::ClearSort,  // 43
      database_view_message::ChangeColumnType,  // 44
      database_view_message::DuplicateColumn,  // 45
      database_view_message::DeleteColumn,  // 46
      database_view_message::InsertColumnLeft,  // 47
      database_view_message::InsertColumnRight,  // 48
      database_view_message::OpenOptionEditor,  // 49
      database_view_message::CloseOptionEditor,  // 50
      database_view_message::OptionInputChanged,  // 51
      database_view_message::ChooseOption,  // 52
      database_view_message::CreateOption,  // 53
      database_view_message::ReplaceOption,  // 54
      database_view_message::EditOption,  // 55
      database_view_message::OptionLabelChanged,  // 56
      database_view_message::RenameOption,  // 57
      database_view_message::SetOptionColor,  // 58
      database_view_message::DeleteOption,  // 59
      database_view_message::OpenPersonPicker,  // 60
      database_view_message::ClosePersonPicker,  // 61
      database_view_message::PersonSearchChanged,  // 62
      database_view_message::PersonSearchSettled,  // 63
      database_view_message::PersonSearchResults,  // 64
      database_view_message::TogglePerson,  // 65
      database_view_message::OpenDateEditor,  // 66
      database_view_message::CloseDateEditor,  // 67
      database_view_message::PickDate,  // 68
      database_view_message::ClearDate,  // 69
      database_view_message::ToggleIncludeTime,  // 70
      database_view_message::DateDraftChanged,  // 71
      database_view_message::CommitDateDraft,  // 72
      database_view_message::PreviousMonth,  // 73
      database_view_message::NextMonth,  // 74
      database_view_message::ToggleIncludeTimeDraft,  // 75
      database_view_message::SetDateFormat,  // 76
      database_view_message::OpenUrlEditor,  // 77
      database_view_message::EditUrl,  // 78
      database_view_message::CloseUrlEditor,  // 79
      database_view_message::UrlTextChanged,  // 80
      database_view_message::CommitUrl,  // 81
      database_view_message::OpenUrl,  // 82
      database_view_message::CopyUrl,  // 83
      database_view_message::ClearUrl,  // 84
      database_view_message::RefreshColumnAccess,  // 85
      database_view_message::ToggleAccessMenu,  // 86
      database_view_message::CloseAccessMenu,  // 87
      database_view_message::SetColumnAccess,  // 88
      database_view_message::CreateRowDocumentForShare,  // 89
      database_view_message::SetSearchText,  // 90
      database_view_message::ClearSearchText,  // 91
      database_view_message::VerticalScrolled,  // 92
      database_view_message::GroupScrolled,  // 93
      database_view_message::HorizontalScrolled,  // 94
      database_view_message::OpenRowMenu,  // 95
      database_view_message::CloseRowMenu,  // 96
      database_view_message::AddRowAbove,  // 97
      database_view_message::AddRowBelow,  // 98
      database_view_message::FocusRowAbove,  // 99
      database_view_message::FocusRowBelow,  // 100
      database_view_message::BeginCellEdit,  // 101
      database_view_message::SelectRow,  // 102
      database_view_message::MembersLoaded,  // 103
      database_view_message::Undo,  // 104
      database_view_message::Redo,  // 105
      database_view_message::GroupBy,  // 106
      database_view_message::ToggleGroupCollapsed,  // 107
      database_view_message::AddRowInGroup,  // 108
      database_view_message::CreateGroupOption,  // 109
      database_view_message::NewGroupNameChanged,  // 110
      database_view_message::OpenDatasource,  // 111
      database_view_message::RowHovered,  // 112
      database_view_message::RowUnhovered,  // 113
      database_view_message::TimeTextChanged>;  // 114

  // Default construction picks the first alternative, so an empty DatabaseViewMessage is kind 0,
  // which is ignored.
  Value value;
  // Gives std::variant_npos, not a kind from 0 to 114, if an assignment threw and left the variant
  // without a value; check the range before using it as a table index.
  std::size_t kind() const { return value.index(); }
};

}  // namespace app::native_app
