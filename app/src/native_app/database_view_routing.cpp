// native_app::update's arm for the table view's messages: each calls one operation of the open database's view state
// or controller, keeps the view's menus, pop-ups and cell editors, records an undo entry after every change of data,
// re-reads the rows, and logs failures. It also runs the flows that join a row to its document: the row's page beside
// the table and the row document that the share dialog needs.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "base/unicode.hpp"
#include "editor_headless/builder.hpp"
#include "native_app/database_columns.hpp"
#include "native_app/database_edits.hpp"
#include "native_app/database_view_routing.hpp"
#include "native_app/database_view_tasks.hpp"
#include "native_app/message_handlers.hpp"
#include "native_app/native_app.hpp"
#include "native_app/open_datasource.hpp"
#include "native_app/row_pages.hpp"
#include "native_app/routing.hpp"
#include "native_app/sync_tasks.hpp"
#include "state/database_columns.hpp"
#include "state/database_values.hpp"
#include "state/update/navigation_operations.hpp"
#include "sync_lib/local_store.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kTableRoutingLog{"app::native_app"};
namespace dv = database_view_message;
namespace values = state::database_state;
using toolkit::Task;

// Has to equal the id the view gives the table name's input, because BeginTableRename moves the
// keyboard focus by this id.
constexpr const char* kTableRenameInputId = "table-rename-input";
constexpr const char* kUntitledRow = "Untitled";
constexpr const char* kDefaultTableColumnName = "Property";
// Clearing a date writes an empty iso text and also turns include_time off, so a cell that showed
// a time loses that setting with its date.
constexpr const char* kClearedDateCell = R"({"type":"Date","value":{"iso":"","include_time":false}})";
constexpr const char* kClearedUrlCell = R"({"type":"Url","value":""})";

// Wraps a table message in the layers that the application's update expects, so that an arm or a
// finished task can send it through the normal path instead of calling an arm directly.
AppMessage table_view_message(DatabaseViewMessage::Value message) {
  return app_message::View{ViewMessage{DatabaseViewMessage{std::move(message)}}};
}

Task table_batch(std::vector<Task> tasks) { return Task::batch(std::move(tasks)); }
// Fills the vector with push_back because an initializer list would copy the two tasks instead of
// moving them.
Task table_batch(Task first, Task second) {
  std::vector<Task> tasks;
  tasks.push_back(std::move(first));
  tasks.push_back(std::move(second));
  return table_batch(std::move(tasks));
}

// The person picker closed, with its search and candidates.
void close_person_picker(state::DatabaseState& database) {
  // Emptying the search text also turns away late answers: PersonSearchSettled and
  // PersonSearchResults compare their text with this one, so an answer for "ann" that arrives
  // after closing no longer matches.
  database.person_editor_cell.reset();
  database.person_search_text.clear();
  database.person_search_results.clear();
  database.person_searching = false;
}

// Opening a cell editor, a menu or the row menu closes every other one first.
void close_table_editors(state::DatabaseState& database) {
  // Must run before the caller sets its own cell or menu, since it would reset that as well. It
  // leaves the pending text edit, the add-column pop-up and the draft texts alone; an opener that
  // needs a fresh draft sets it itself.
  database.select_editor_cell.reset();
  database.editing_option_id.reset();
  close_person_picker(database);
  database.date_editor_cell.reset();
  database.date_editor_expanded = false;
  database.url_editor_cell.reset();
  database.column_menu_column_id.reset();
  database.column_menu_group_id.reset();
  database.type_menu_open = false;
  database.sort_menu_open = false;
  database.access_menu_open = false;
  database.row_menu_row_id.reset();
}

// Closes the column menu and its sub-menus only. The rename draft in column_rename_text stays, so
// it is still there for a rename that runs after the menu has closed.
void close_table_column_menu(state::DatabaseState& database) {
  database.column_menu_column_id.reset();
  database.column_menu_group_id.reset();
  database.type_menu_open = false;
  database.sort_menu_open = false;
  database.access_menu_open = false;
}

// The pointer leads into database.columns and dies when that list is replaced, so take a copy
// before anything that reloads the view. Null when no column has the id.
const op_schema::ColumnDef* find_table_column(const state::DatabaseState& database, std::string_view column_id) {
  const auto column = std::ranges::find(database.columns, column_id, &op_schema::ColumnDef::id);
  return column == database.columns.end() ? nullptr : &*column;
}

// The value the cell holds now, which the write paths hand to update_cell ahead of the new value,
// and which begin_edit uses as an edit's starting text.
std::string stored_cell_text(const state::DatabaseState& database, std::string_view row_id, std::string_view column_id) {
  return values::cell_json(database.rows, row_id, column_id);
}

// A column change recorded and shown: the undo entry, then the view read again.
template <class Result>
void after_table_column_change(state::DatabaseState& database, Result& changed) {
  // Call it only after checking that the change succeeded: it dereferences the result and moves
  // the undo group id out of it. It fits results that have an undo_group_id field; where the
  // result is itself the id, as in ChangeColumnType and DeleteColumn, the arm does the same two
  // steps by hand.
  database.push_undo_entry(std::move(changed->undo_group_id));
  database.reload();
}

// The row's title: its primary cell's text, "Untitled" when empty.
std::string table_row_title(const state::DatabaseState& database, const sync_lib::DatasourceRow& row) {
  // A table without a primary column is allowed for: the lookup then gets no column id rather than
  // the end iterator being dereferenced.
  const auto primary = std::ranges::find_if(database.columns, &op_schema::ColumnDef::is_primary);
  const std::optional<std::string_view> primary_id =
      primary == database.columns.end() ? std::nullopt : std::optional<std::string_view>(primary->id);
  auto text = values::cell_display_text(values::row_cell_value(primary_id, row).second, "text");
  return text.empty() ? std::string(kUntitledRow) : text;
}

struct RowDocumentLogTexts {
  // Each text is a format string that receives one argument, the error. They are passed through
  // fmt::runtime, which skips the compile-time check, so a text with a second placeholder would
  // fail only when it is logged.
  const char* open_failed;
  const char* op_failed;
  const char* seed_failed;
};

// Opens the row's document in the engine, creating it when it is new: its creation is submitted through the local
// store and its body seeded with the title. The document id, or none when the open failed (logged).
std::optional<std::pair<std::string, bool>> open_table_row_document(NativeApp& app, const sync_lib::DatasourceRow& row,
                                                              const RowDocumentLogTexts& texts) {
  // Returns the document id with a flag that tells whether the document was created just now. Only
  // a missing controller or a failed open gives none; an operation that cannot be submitted or a
  // body that cannot be saved is logged and the id is still returned.
  auto& state = app.app_state;
  auto& database = state.database_state;
  if (!database.controller) return std::nullopt;
  const std::string title = table_row_title(database, row);
  // The engine hands back the entries that create the document. The organisation id is passed as
  // an empty text when none is current.
  auto entries = database.controller->open_row_document(row.id, row.document_id, title, state.current_org_id.value_or(""));
  if (!entries) {
    kTableRoutingLog.error(fmt::runtime(texts.open_failed), entries.error());
    return std::nullopt;
  }
  // No entries means that the document was there before. This flag decides whether a body is
  // written below.
  const bool is_new = !entries->empty();
  const auto& store = database.controller->local_store();
  for (auto& entry : *entries) {
    // An entry may carry no operation, and then there is nothing to submit for it.
    if (!entry.op) continue;
    if (auto submitted = store->submit_op(std::move(*entry.op), entry.undo_group_id); !submitted) {
      kTableRoutingLog.error(fmt::runtime(texts.op_failed), submitted.error());
    }
  }
  // Only a new document gets the seeded body; doing this for one that exists would replace its
  // stored content with a fresh body made from the title.
  if (is_new) {
    const auto body = editor_headless::builder::seed_new_document(title);
    if (auto saved = sync_lib::local_store::put_document_content(*store, row.document_id, sync_stack_local::BytesView(body));
        !saved) {
      kTableRoutingLog.error(fmt::runtime(texts.seed_failed), saved.error());
    }
  }
  return std::pair{row.document_id, is_new};
}

// Like find_table_column, this points into a list that is replaced when the rows are read again,
// so look the row up after any step that may refresh them. Null when the row is not among the
// loaded ones.
const sync_lib::DatasourceRow* find_table_row(const state::DatabaseState& database, std::string_view row_id) {
  const auto row = std::ranges::find(database.rows, row_id, &sync_lib::DatasourceRow::id);
  return row == database.rows.end() ? nullptr : &*row;
}

// ---- The handler ----

class TableRouter {
 public:
  // Built for one message and gone after it, so it keeps nothing between messages; whatever must
  // last goes into the application's state. state_ and database_ are parts of the same app_, so a
  // change made through one is seen through the others.
  explicit TableRouter(NativeApp& app) : app_(app), state_(app.app_state), database_(app.app_state.database_state) {}

  Task operator()(dv::SelectAllCells&) { return run([&] { database_.select_all_cells(); }); }
  Task operator()(dv::ClearCellSelection&) { return run([&] { database_.selection.reset(); }); }
  Task operator()(dv::CopySelection&) {
    const auto text = database_.copy_selection_tsv();
    // With nothing to copy the clipboard keeps what it held.
    if (!text) return Task::none();
    if (auto written = app_.clipboard->write_text(*text); !written) {
      kTableRoutingLog.error("Copy: failed to write clipboard: {}", written.error().message);
    } else {
      kTableRoutingLog.info("Copied table selection to clipboard ({} bytes)", text->size());
    }
    return Task::none();
  }
  Task operator()(dv::SelectGroupRows& m) { return run([&] { database_.select_group_rows(m.group_key); }); }
  // The pending edit is taken before the switch because it names a row and a column of the table
  // being left.
  Task operator()(dv::SwitchTable& m) {
    (void)take_pending_edit(state_);
    database_.switch_datasource(m.table_id);
    // The snapshot task needs a database id, so without an open database the switch ends here.
    if (!state_.open_database_id) return Task::none();
    return snapshot_install_task(state_, *state_.open_database_id, 0);
  }
  Task operator()(dv::CreateTable&) { return run([&] { database_.create_table(); }); }
  Task operator()(dv::BeginTableRename& m) {
    database_.begin_table_rename(m.table_id);
    // Puts the keyboard in the rename input at once, so that the user can type without clicking it
    // first.
    return Task::operate(toolkit::operation::focus(toolkit::Id{kTableRenameInputId}));
  }
  Task operator()(dv::TableRenameChanged& m) { return run([&] { database_.table_rename_text = std::move(m.text); }); }
  Task operator()(dv::CommitTableRename&) { return run([&] { database_.rename_table(); }); }
  // Drops the draft together with the renamed table's id, so an abandoned name is not left behind.
  Task operator()(dv::CancelTableRename&) {
    database_.renaming_table_id.reset();
    database_.table_rename_text.clear();
    return Task::none();
  }
  Task operator()(dv::AddRow&) {
    // Without a controller there is nothing to create the row in, so the message is dropped. On
    // success the undo entry is recorded first and then only the rows are read again; the column
    // changes below use reload instead.
    if (!database_.controller) return Task::none();
    auto created = database_.controller->create_row();
    if (!created) {
      kTableRoutingLog.error("Failed to add row: {}", created.error());
      return Task::none();
    }
    database_.push_undo_entry(std::move(created->undo_group_id));
    database_.refresh_rows();
    return Task::none();
  }
  Task operator()(dv::Paste&) {
    auto text = app_.clipboard->read_text();
    if (!text) {
      kTableRoutingLog.error("Paste: failed to read clipboard: {}", text.error().message);
      return Task::none();
    }
    const auto table = ui::database_view::paste_parser::parse_table(*text);
    // Text that does not parse as a table, or parses to no rows, leaves the database untouched.
    if (!table || table->rows.empty()) {
      kTableRoutingLog.warn("Paste: clipboard had no tabular text");
      return Task::none();
    }
    const std::size_t pasted = database_.paste_table(*table);
    kTableRoutingLog.info("Pasted {} row(s) into database", pasted);
    return Task::none();
  }
  Task operator()(dv::DeleteMenuRow&) {
    // Takes the row id and closes the menu in one step, so a repeated message finds no id and
    // deletes nothing more.
    auto row_id = std::exchange(database_.row_menu_row_id, std::nullopt);
    if (row_id) database_.delete_row(*row_id);
    return Task::none();
  }
  Task operator()(dv::OpenAddColumn&) {
    // Closes the other pop-ups and empties the name, so the form does not show the name typed the
    // last time.
    close_table_editors(database_);
    database_.add_column_open = true;
    database_.new_column_name.clear();
    return Task::none();
  }
  Task operator()(dv::CloseAddColumn&) { return run([&] { database_.add_column_open = false; }); }
  Task operator()(dv::AddColumnNameChanged& m) { return run([&] { database_.new_column_name = std::move(m.text); }); }
  Task operator()(dv::AddColumn& m) {
    // The pop-up closes before anything can fail, so it is gone even when the column is not
    // created.
    database_.add_column_open = false;
    if (!database_.controller) return Task::none();
    // An empty name becomes "Property"; a typed one such as "Price" is used as it stands.
    const std::string name = database_.new_column_name.empty() ? kDefaultTableColumnName : database_.new_column_name;
    auto created = database_.controller->add_column(name, m.column_type);
    if (!created) {
      kTableRoutingLog.error("Failed to add column: {}", created.error());
      return Task::none();
    }
    after_table_column_change(database_, created);
    return Task::none();
  }

  // ---- Cell text editing ----

  Task operator()(dv::BeginCellEdit& m) {
    // Starting this cell's edit may commit another cell's, and the task returned is that commit's.
    // The cell range selection is dropped because the keyboard now belongs to a single cell.
    Task committed = begin_edit(m.row_id, m.column_id);
    database_.selection.reset();
    return committed;
  }
  // Takes one change of the cell's text: makes sure the pending edit is this cell's, stores the
  // new text in it and starts a timer. Nothing is written to the cell here; EditSettled does that
  // once the typing pauses.
  Task operator()(dv::CellInput& m) {
    Task committed = Task::none();
    // A reference to the optional itself, so after begin_edit has replaced the edit it refers to
    // the new one, and the assignment below reaches the right cell.
    auto& edit = database_.pending_cell_edit;
    // Input can arrive for a cell that has no edit yet, or while another cell's edit is pending;
    // begin_edit commits the other one and starts this one.
    if (!edit || edit->row_id != m.row_id || edit->column_id != m.column_id) committed = begin_edit(m.row_id, m.column_id);
    edit->current_value = std::move(m.value);
    // Makes the timers already running stale. If two keystrokes raise the generation to 5 and then
    // 6, the timer carrying 5 finds 6 and does nothing, and the one carrying 6 writes the text.
    ++database_.edit_generation;
    Task timer = edit_settle_timer(database_.edit_generation);
    // A batch is needed only when another cell's edit was committed as well.
    if (committed.is_none()) return timer;
    return table_batch(std::move(committed), std::move(timer));
  }
  // Ignores a cell that no longer owns the pending edit. When the user goes from A to B, B's start
  // may already have taken A's edit, and A's late leave message must not end B's.
  Task operator()(dv::CellLeft& m) {
    const auto& edit = database_.pending_cell_edit;
    if (!edit || edit->row_id != m.row_id || edit->column_id != m.column_id) return Task::none();
    return take_pending_edit(state_);
  }
  // Writes a finished value directly, without a pending edit or timer; the value stored now goes
  // along as the one before.
  Task operator()(dv::WriteCell& m) {
    return update_cell(state_, m.row_id, m.column_id, stored_cell_text(database_, m.row_id, m.column_id), m.value);
  }
  Task operator()(dv::EditSettled& m) {
    auto& edit = database_.pending_cell_edit;
    // A timer is obeyed only if no input came after it, an edit is still open and its text differs
    // from the last one saved.
    if (m.generation != database_.edit_generation || !edit || !edit->is_changed()) return Task::none();
    // These are copies because update_cell gets the whole state, which includes this pending edit;
    // its arguments must not change under it.
    const std::string row_id = edit->row_id;
    const std::string column_id = edit->column_id;
    // The text at the last write, not at the start of the edit. From a stored "a", a pause at "ab"
    // writes "a" to "ab", and a later pause at "abc" writes "ab" to "abc".
    const std::string before = edit->saved_value;
    const std::string after = edit->current_value;
    // The written text becomes the edit's starting point; the edit stays open.
    edit->saved_value = after;
    return update_cell(state_, row_id, column_id, before, after);
  }

  // ---- The row's page ----

  Task operator()(dv::OpenSlideOut& m) { return open_slide_out(m.row_id); }
  Task operator()(dv::FocusPendingRow&) { return focus_pending_row(); }
  // The order matters: the find bar is reset while the editor it works on still exists, the page's
  // state is read and handed to close_row_page, and only then is the editor dropped.
  Task operator()(dv::CloseSlideOut&) {
    state::unified_search_state::reset(app_.slide_out_find_bar, app_.slide_out_note_state.editor.get(), nullptr);
    std::optional<std::vector<std::uint8_t>> page_state = row_page_yjs_state(app_.slide_out_note_state.collab_plugin.get());
    // The span only borrows the bytes in page_state, so that vector must live until close_row_page
    // has returned. When there is no state to read, the span stays empty and the page closes
    // without one.
    std::optional<std::span<const std::uint8_t>> page;
    if (page_state) page = std::span<const std::uint8_t>(*page_state);
    close_row_page(state_, page);
    app_.slide_out_note_state.editor.reset();
    return Task::none();
  }
  // Reloads first, so that a row which has only just reached the store is among the loaded rows
  // when focus_pending_row looks for it.
  Task operator()(dv::ReloadAndFocusRow&) {
    database_.reload();
    return focus_pending_row();
  }

  // ---- Columns ----

  Task operator()(dv::ColumnWidthDragged& m) { return run([&] { store_width(m.column, m.width); }); }
  // While dragging, only the width in memory changes. The release also passes it to
  // set_column_width, by column id, because a position does not identify a column once the columns
  // change; a position with no column is skipped.
  Task operator()(dv::ColumnWidthReleased& m) {
    store_width(m.column, m.width);
    if (auto column_id = values::column_id_at_position(database_, m.column)) database_.set_column_width(*column_id, m.width);
    return Task::none();
  }
  Task operator()(dv::OpenColumnMenu& m) { return open_column_menu(m.column_id, std::nullopt); }
  // Same menu as OpenColumnMenu, with the group remembered so that the menu belongs to one group's
  // header.
  Task operator()(dv::OpenGroupColumnMenu& m) { return open_column_menu(m.column_id, m.group_key); }
  Task operator()(dv::RenameMenuColumn&) { return rename_menu_column(); }
  Task operator()(dv::ColumnRenameChanged& m) { return run([&] { database_.column_rename_text = std::move(m.text); }); }
  Task operator()(dv::SubmitColumnRename&) { return rename_menu_column(); }
  // The type, sort and access sub-menus share the column menu, so opening this one closes the
  // other two.
  Task operator()(dv::ToggleTypeMenu&) {
    database_.type_menu_open = !database_.type_menu_open;
    database_.sort_menu_open = false;
    database_.access_menu_open = false;
    return Task::none();
  }
  Task operator()(dv::ToggleSortMenu&) {
    database_.sort_menu_open = !database_.sort_menu_open;
    database_.type_menu_open = false;
    return Task::none();
  }
  Task operator()(dv::SortAscending&) { return sort_by_menu_column(false); }
  Task operator()(dv::SortDescending&) { return sort_by_menu_column(true); }
  Task operator()(dv::ClearSort&) {
    // set_sort_specs takes no argument and works from the list held in database_, so the list must
    // be emptied before the call. The rows are read again afterwards to drop the sorted order.
    database_.sort_specs.clear();
    database_.set_sort_specs();
    database_.refresh_rows();
    return Task::none();
  }
  Task operator()(dv::ChangeColumnType& m) {
    return column_menu_action([&](const op_schema::ColumnDef& column) {
      // The type is changed through the rename call: passing the column's present name keeps the
      // name and changes only the type.
      auto changed = database_.controller->rename_column(column.id, column.name, m.column_type);
      if (!changed) {
        kTableRoutingLog.error("Failed to change column type: {}", changed.error());
        return;
      }
      // Here the result is the undo group id itself, which is why after_table_column_change cannot
      // be used.
      database_.push_undo_entry(std::move(*changed));
      database_.reload();
    });
  }
  Task operator()(dv::DuplicateColumn&) {
    return column_menu_action([&](const op_schema::ColumnDef& column) {
      auto created = database_.controller->duplicate_column(column.id);
      if (!created) {
        kTableRoutingLog.error("Failed to duplicate column: {}", created.error());
        return;
      }
      after_table_column_change(database_, created);
    });
  }
  Task operator()(dv::DeleteColumn&) {
    return column_menu_action([&](const op_schema::ColumnDef& column) {
      auto removed = database_.controller->remove_column(column.id);
      if (!removed) {
        kTableRoutingLog.error("Failed to delete column: {}", removed.error());
        return;
      }
      database_.push_undo_entry(std::move(*removed));
      database_.reload();
    });
  }
  // The flag passed on means left, so InsertColumnRight sends false.
  Task operator()(dv::InsertColumnLeft&) { return insert_column(true); }
  Task operator()(dv::InsertColumnRight&) { return insert_column(false); }

  // ---- Select options ----

  Task operator()(dv::OpenOptionEditor& m) {
    // Closing comes first because it also resets select_editor_cell, which the next line sets.
    close_table_editors(database_);
    database_.select_editor_cell.emplace(std::move(m.row_id), std::move(m.column_id));
    database_.option_input_text.clear();
    return Task::none();
  }
  Task operator()(dv::CloseOptionEditor&) {
    database_.select_editor_cell.reset();
    database_.editing_option_id.reset();
    return Task::none();
  }
  Task operator()(dv::OptionInputChanged& m) { return run([&] { database_.option_input_text = std::move(m.text); }); }
  Task operator()(dv::ChooseOption& m) { return choose_option(m.option_id); }
  Task operator()(dv::CreateOption&) {
    // The editor's cell supplies the column the option belongs to, so without an open editor there
    // is nowhere to create it.
    if (!database_.select_editor_cell) return Task::none();
    const auto option = values::new_select_option(database_, database_.select_editor_cell->second, database_.option_input_text);
    // When no option can be made from the text, the text stays in the input. Otherwise the input
    // is emptied and the new option is chosen for the cell at once, which also closes the editor.
    if (!option) return Task::none();
    database_.option_input_text.clear();
    return choose_option(*option);
  }
  Task operator()(dv::ReplaceOption& m) {
    if (!database_.select_editor_cell) return Task::none();
    const std::string column_id = database_.select_editor_cell->second;
    // Works on a copy of the column's options: the one with the same id is replaced where it
    // stands, which keeps the order, and the whole list is then written back. An id the column
    // does not have changes nothing.
    auto options = values::column_options(database_.columns, column_id);
    const auto held = std::ranges::find(options, m.option.id, &sync_lib::SelectOption::id);
    if (held == options.end()) return Task::none();
    *held = std::move(m.option);
    database_.update_column_config(column_id, std::move(options));
    return Task::none();
  }
  // A message with an id opens that option's label for editing, filled with its present text; one
  // without an id ends the editing. The label is emptied first, so an option that is not found
  // shows an empty text and not the previous option's label.
  Task operator()(dv::EditOption& m) {
    database_.editing_option_id = m.option_id;
    database_.option_label_text.clear();
    if (m.option_id && database_.select_editor_cell) {
      const auto options = values::column_options(database_.columns, database_.select_editor_cell->second);
      database_.option_label_text = values::option_label(options, *m.option_id).value_or("");
    }
    return Task::none();
  }
  Task operator()(dv::OptionLabelChanged& m) { return run([&] { database_.option_label_text = std::move(m.text); }); }
  // The new label comes from the draft kept by OptionLabelChanged; the message brings only the
  // option's id.
  Task operator()(dv::RenameOption& m) {
    if (database_.select_editor_cell) {
      database_.rename_select_option(database_.select_editor_cell->second, m.option_id, database_.option_label_text);
    }
    return Task::none();
  }
  Task operator()(dv::SetOptionColor& m) {
    if (database_.select_editor_cell) {
      database_.set_select_option_color(database_.select_editor_cell->second, m.option_id, m.color);
    }
    return Task::none();
  }
  Task operator()(dv::DeleteOption& m) {
    if (database_.select_editor_cell) database_.delete_select_option(database_.select_editor_cell->second, m.option_id);
    return Task::none();
  }

  // ---- People ----

  Task operator()(dv::OpenPersonPicker& m) {
    close_table_editors(database_);
    database_.person_editor_cell.emplace(std::move(m.row_id), std::move(m.column_id));
    return Task::none();
  }
  Task operator()(dv::ClosePersonPicker&) {
    close_person_picker(database_);
    return Task::none();
  }
  Task operator()(dv::PersonSearchChanged& m) {
    // The text is kept as typed, spaces included, so the input does not change under the user;
    // only the trimmed form is searched. Typing "ann" and then a space leaves the trimmed text the
    // same, so the timer for "ann" still counts.
    database_.person_search_text = std::move(m.text);
    std::string trimmed(base::unicode::trim_white_space(database_.person_search_text));
    // An empty search is answered at once, without a timer. Timers still running no longer match
    // the text and are dropped when they arrive.
    if (trimmed.empty()) {
      database_.person_search_results.clear();
      database_.person_searching = false;
      return Task::none();
    }
    database_.person_searching = true;
    return person_search_debounce(std::move(trimmed));
  }
  Task operator()(dv::PersonSearchSettled& m) {
    // The text changed while the timer ran, so a later timer or the empty-text case takes care of
    // it.
    if (m.text != base::unicode::trim_white_space(database_.person_search_text)) return Task::none();
    // The server is asked only when online with an organisation and a sync manager; person_search
    // dereferences the last two without checking again. person_searching stays true until the
    // answer arrives.
    if (state_.is_online() && state_.current_org_id && state_.sync_manager) {
      return person_search(m.text);
    }
    // Otherwise the people already known are searched. The query is put in lower case for the
    // match.
    database_.person_search_results = values::people_matching(database_.people_cache, base::unicode::to_lower(m.text));
    database_.person_searching = false;
    return Task::none();
  }
  Task operator()(dv::PersonSearchResults& m) {
    // Checked again because answers can arrive out of order: one for "an" that comes after "ann"
    // was typed must not replace the newer results.
    if (m.text != base::unicode::trim_white_space(database_.person_search_text)) return Task::none();
    std::vector<state::PersonEntry> found;
    found.reserve(m.people.size());
    for (auto& person : m.people) {
      state::PersonEntry entry{std::move(person.id), std::move(person.name), std::nullopt};
      // An avatar already held in the profiles is preferred, and the picture from the answer is
      // only a fallback. The lookup uses entry.user_id because person.id has been moved from by
      // now.
      if (const auto avatar = app_.profiles.avatars.find(entry.user_id); avatar != app_.profiles.avatars.end()) {
        entry.avatar = avatar->second;
      } else if (person.picture) {
        entry.avatar = std::move(*person.picture);
      }
      found.push_back(std::move(entry));
    }
    // Must come before the next line, which moves the list away.
    database_.merge_people(found);
    database_.person_search_results = std::move(found);
    database_.person_searching = false;
    return Task::none();
  }
  Task operator()(dv::TogglePerson& m) {
    if (!database_.person_editor_cell) return Task::none();
    // A copy of the cell's ids, so the write below does not depend on the picker's state staying
    // as it is.
    const auto [row_id, column_id] = *database_.person_editor_cell;
    auto people = values::cell_value_strings(database_.rows, row_id, column_id);
    // The cell holds a list and is rewritten as a whole. With p1 and p2 in it, toggling p1 leaves
    // p2; toggling p1 once more puts it after p2. This arm does not close the picker, so several
    // people can be chosen in a row.
    if (const auto held = std::ranges::find(people, m.person_id); held != people.end()) {
      people.erase(held);
    } else {
      people.push_back(std::move(m.person_id));
    }
    return write_cell(row_id, column_id, values::person_cell_json(people), "Failed to update person cell: {}");
  }

  // ---- Dates ----

  Task operator()(dv::OpenDateEditor& m) {
    // Closes the other editors, then fills the drafts from the cell. The message's ids are moved
    // into date_editor_cell only at the end, because the lookups before that still read them.
    close_table_editors(database_);
    const auto format = values::column_date_format(database_.columns, m.column_id);
    const auto date = values::cell_date_iso(database_.rows, m.row_id, m.column_id);
    database_.date_editor_text = date ? values::format_cell_date(format, *date) : "";
    // A cell without a readable time starts at "12:00", so that turning the time on has a value to
    // write.
    database_.time_text = values::parse_date_cell(database_.rows, m.row_id, m.column_id).value_or("12:00");
    if (date) {
      // The calendar opens on the month of the cell's date, so a date of 15 March 2024 gives 2024
      // and 3. Without a date the month stays unset and step_month counts from today.
      database_.calendar_month.emplace(date->year, static_cast<std::int32_t>(date->month));
    } else {
      database_.calendar_month.reset();
    }
    database_.date_editor_cell.emplace(std::move(m.row_id), std::move(m.column_id));
    return Task::none();
  }
  Task operator()(dv::CloseDateEditor&) {
    database_.date_editor_cell.reset();
    database_.date_editor_expanded = false;
    return Task::none();
  }
  Task operator()(dv::PickDate& m) {
    if (!database_.date_editor_cell) return Task::none();
    const auto [row_id, column_id] = *database_.date_editor_cell;
    // Picking a day keeps the cell's own choice of showing a time or not, which is read from the
    // stored value.
    const bool include_time = values::cell_date_include_time(database_.rows, row_id, column_id);
    const auto value = values::date_cell_json(values::CalendarDate{m.year, m.month, m.day}, include_time, database_.time_text);
    return write_cell(row_id, column_id, value, "Failed to update date cell: {}");
  }
  Task operator()(dv::ClearDate&) {
    if (!database_.date_editor_cell) return Task::none();
    const auto [row_id, column_id] = *database_.date_editor_cell;
    database_.date_editor_text.clear();
    return write_cell(row_id, column_id, kClearedDateCell, "Failed to clear date cell: {}");
  }
  Task operator()(dv::ToggleIncludeTime&) {
    if (!database_.date_editor_cell) return Task::none();
    const auto [row_id, column_id] = *database_.date_editor_cell;
    const bool include_time = values::cell_date_include_time(database_.rows, row_id, column_id);
    // A time cannot stand without a date, so a cell that has none gets today's date when the flag
    // is toggled.
    const auto date = values::cell_date_iso(database_.rows, row_id, column_id).value_or(today());
    return write_cell(row_id, column_id, values::date_cell_json(date, !include_time, database_.time_text),
                      "Failed to toggle include_time: {}");
  }
  Task operator()(dv::DateDraftChanged& m) { return run([&] { database_.date_editor_text = std::move(m.text); }); }
  // Read when a date is written: picked, typed, or the time turned on.
  Task operator()(dv::TimeTextChanged& m) { return run([&] { database_.time_text = std::move(m.text); }); }
  Task operator()(dv::CommitDateDraft&) {
    if (!database_.date_editor_cell) return Task::none();
    const auto [row_id, column_id] = *database_.date_editor_cell;
    const auto date = values::parse_date_input(database_.date_editor_text, *database_.clock);
    // Text that is not a date writes nothing, and the draft stays as typed so that it can be
    // corrected.
    if (!date) return Task::none();
    const bool include_time = values::cell_date_include_time(database_.rows, row_id, column_id);
    return write_cell(row_id, column_id, values::date_cell_json(*date, include_time, database_.time_text),
                      "Failed to commit date draft: {}");
  }
  Task operator()(dv::PreviousMonth&) { return run([&] { step_month(-1); }); }
  Task operator()(dv::NextMonth&) { return run([&] { step_month(1); }); }
  // Only unfolds or folds a part of the editor and writes nothing to the cell, unlike
  // ToggleIncludeTime above.
  Task operator()(dv::ToggleIncludeTimeDraft&) {
    return run([&] { database_.date_editor_expanded = !database_.date_editor_expanded; });
  }
  Task operator()(dv::SetDateFormat& m) {
    if (!database_.date_editor_cell) return Task::none();
    const auto [row_id, column_id] = *database_.date_editor_cell;
    // The format belongs to the column, not to the one cell whose editor is open.
    database_.set_date_format(column_id, m.format);
    // The draft is parsed and shown again in the new format, so the input agrees with the column.
    // A draft that does not parse is left as it is.
    if (const auto date = values::parse_date_input(database_.date_editor_text, *database_.clock)) {
      database_.date_editor_text = values::format_cell_date(m.format, *date);
    }
    return Task::none();
  }

  // ---- Links ----

  Task operator()(dv::OpenUrlEditor& m) { return open_url_editor(std::move(m.row_id), std::move(m.column_id)); }
  Task operator()(dv::EditUrl& m) { return open_url_editor(std::move(m.row_id), std::move(m.column_id)); }
  Task operator()(dv::CloseUrlEditor&) { return run([&] { database_.url_editor_cell.reset(); }); }
  Task operator()(dv::UrlTextChanged& m) { return run([&] { database_.url_editor_text = std::move(m.text); }); }
  Task operator()(dv::CommitUrl&) {
    if (!database_.url_editor_cell) return Task::none();
    const auto [row_id, column_id] = *database_.url_editor_cell;
    // The cell takes the draft as it stands at this moment; the editor is not closed here.
    return write_cell(row_id, column_id, values::url_cell_json(database_.url_editor_text), "Failed to commit URL: {}");
  }
  Task operator()(dv::OpenUrl& m) {
    if (m.url.empty()) return Task::none();
    // Goes through the application's own update, so a link in a cell takes the same path as other
    // links sent as OpenUrl.
    return update(app_, AppMessage{app_message::OpenUrl{std::move(m.url)}});
  }
  Task operator()(dv::CopyUrl& m) { return Task::clipboard_write(std::move(m.url)); }
  Task operator()(dv::ClearUrl&) {
    if (!database_.url_editor_cell) return Task::none();
    const auto [row_id, column_id] = *database_.url_editor_cell;
    // Empties the draft as well as the cell, so a later commit does not write the old link back.
    database_.url_editor_text.clear();
    return write_cell(row_id, column_id, kClearedUrlCell, "Failed to clear URL: {}");
  }

  // ---- Column access ----

  Task operator()(dv::RefreshColumnAccess& m) {
    // Access is worked out only for the column whose access menu is open; a refresh that arrives
    // after the menu was closed or moved to another column is ignored.
    if (database_.access_menu_open && database_.column_menu_column_id == m.column_id) database_.recompute_column_access();
    return Task::none();
  }
  Task operator()(dv::ToggleAccessMenu&) {
    database_.access_menu_open = !database_.access_menu_open;
    database_.type_menu_open = false;
    database_.sort_menu_open = false;
    return Task::none();
  }
  Task operator()(dv::CloseAccessMenu&) { return run([&] { database_.access_menu_open = false; }); }
  Task operator()(dv::SetColumnAccess& m) { return run([&] { database_.set_column_rbac_rule(m.role_id, m.level); }); }

  // The dialog shares a document, and a row's document may not exist yet, so it is opened or
  // created first and the dialog then gets its id and title. If that fails no dialog opens.
  Task operator()(dv::CreateRowDocumentForShare& m) {
    database_.row_menu_row_id.reset();
    const auto* row = find_table_row(database_, m.row_id);
    if (row == nullptr) return Task::none();
    // The texts are given in the order of the struct's fields: open, operation, seed.
    const auto opened = open_table_row_document(app_, *row, {"Failed to create row document for share dialog: {}",
                                                       "Failed to apply row doc creation op for share: {}",
                                                       "Failed to save initial doc state for share: {}"});
    if (!opened) return Task::none();
    state::AccessResource resource{"document", opened->first, table_row_title(database_, *row)};
    // The dialog belongs to the application's state, so it is asked for with a message and not
    // opened from here.
    return Task::done(AppMessage{app_message::State{{state::state_message::OpenInviteDialog{std::move(resource)}}}});
  }

  // ---- Search and scrolling ----

  Task operator()(dv::SetSearchText& m) {
    database_.search_query = std::move(m.text);
    // The matches are derived from the query, so both changing and clearing it must recompute
    // them, or the matches of the previous query would remain.
    database_.recompute_search_matches();
    return Task::none();
  }
  Task operator()(dv::ClearSearchText&) {
    database_.search_query.clear();
    database_.recompute_search_matches();
    return Task::none();
  }
  Task operator()(dv::VerticalScrolled& m) {
    database_.scroll_offset = m.offset;
    // The height is also used later: open_slide_out passes it to scroll_to_row to bring a row into
    // view.
    database_.viewport_height = m.viewport_height;
    database_.viewport_width = m.viewport_width;
    return Task::none();
  }
  // Each group scrolls sideways on its own, so its values are kept under its key. Despite its
  // name, group_scroll_offsets_b holds the width of the group's viewport, not a second offset.
  Task operator()(dv::GroupScrolled& m) {
    database_.group_scroll_offsets_a[m.group_key] = m.offset;
    database_.group_scroll_offsets_b[m.group_key] = m.viewport_width;
    return Task::none();
  }
  Task operator()(dv::HorizontalScrolled& m) {
    database_.horizontal_offset = m.offset;
    database_.table_viewport_width = m.viewport_width;
    return Task::none();
  }

  // ---- Rows ----

  Task operator()(dv::OpenRowMenu& m) {
    close_table_editors(database_);
    database_.row_menu_row_id = std::move(m.row_id);
    return Task::none();
  }
  Task operator()(dv::CloseRowMenu&) { return run([&] { database_.row_menu_row_id.reset(); }); }
  Task operator()(dv::AddRowAbove&) { return add_row_beside(true); }
  // Mind the flags of these four arms: add_row_beside takes true for above, while focus_cell_input
  // is given true for below.
  Task operator()(dv::AddRowBelow&) { return add_row_beside(false); }
  Task operator()(dv::FocusRowAbove&) { return focus_cell_input(state_, false); }
  Task operator()(dv::FocusRowBelow&) { return focus_cell_input(state_, true); }
  Task operator()(dv::SelectRow& m) {
    // The row is held by its position, not its id. The cell range is dropped so that a row and a
    // range of cells are not selected together.
    database_.selected_row_index = m.position;
    database_.selection.reset();
    return Task::none();
  }
  Task operator()(dv::MembersLoaded& m) {
    std::vector<state::PersonEntry> members;
    members.reserve(m.members.size());
    for (auto& member : m.members) {
      state::PersonEntry entry{std::move(member.user_id), std::move(member.name), std::nullopt};
      // Members arrive without a picture to fall back on here, so one whose avatar is not in the
      // profiles is left without any.
      if (const auto avatar = app_.profiles.avatars.find(entry.user_id); avatar != app_.profiles.avatars.end()) {
        entry.avatar = avatar->second;
      }
      members.push_back(std::move(entry));
    }
    database_.merge_people(members);
    // Stores the roles and the caller's role, then recomputes the columns' access.
    database_.set_role_context(std::move(m.roles), std::move(m.caller_role_slug));
    return Task::none();
  }
  Task operator()(dv::Undo&) { return run([&] { database_.undo(); }); }
  Task operator()(dv::Redo&) { return run([&] { database_.redo(); }); }
  Task operator()(dv::GroupBy& m) {
    // The column's id comes from the message and not from the menu, so closing the menu afterwards
    // takes nothing away from the grouping.
    database_.set_group_spec(m.column_id);
    close_table_column_menu(database_);
    return Task::none();
  }
  Task operator()(dv::ToggleGroupCollapsed& m) {
    // erase returns how many keys it removed. A collapsed group gives 1 and is now expanded; an
    // expanded one gives 0 and its key is inserted.
    if (!database_.collapsed_groups.erase(m.group_key)) database_.collapsed_groups.insert(std::move(m.group_key));
    return Task::none();
  }
  Task operator()(dv::AddRowInGroup& m) { return run([&] { add_row_in_group(database_, m.group_key); }); }
  Task operator()(dv::CreateGroupOption&) { return run([&] { create_group_option(database_); }); }
  Task operator()(dv::NewGroupNameChanged& m) {
    return run([&] { database_.new_group_option_text = std::move(m.text); });
  }
  Task operator()(dv::OpenDatasource& m) { return open_datasource(state_, std::move(m.fetched)); }
  Task operator()(dv::RowHovered& m) { return run([&] { database_.hovered_row_id = std::move(m.row_id); }); }
  // Only the row that is hovered clears it: moving up, the row entered reports before the row left.
  Task operator()(dv::RowUnhovered& m) {
    if (database_.hovered_row_id == m.row_id) database_.hovered_row_id.reset();
    return Task::none();
  }

  // Kinds that carry nothing.
  template <class Unused>
  Task operator()(Unused&) {
    // The arms with an exact type win over this template. A message kind without its own arm
    // compiles and does nothing, so a new kind needs an arm of its own to have an effect.
    return Task::none();
  }

 private:
  // Calls the function before returning, so the arms' lambdas may capture the message and the
  // router by reference.
  template <class F>
  static Task run(F f) {
    f();
    return Task::none();
  }

  // Commits a pending edit of another cell (its task returned) and starts this cell's, from its stored text.
  Task begin_edit(const std::string& row_id, const std::string& column_id) {
    auto& edit = database_.pending_cell_edit;
    // The same cell again changes nothing, so text already typed is not replaced by the stored
    // one.
    if (edit && edit->row_id == row_id && edit->column_id == column_id) return Task::none();
    // Taken before the stored text is read and before the edit is replaced: the replacement would
    // otherwise discard what was typed in the other cell.
    Task committed = take_pending_edit(state_);
    const std::string stored = stored_cell_text(database_, row_id, column_id);
    // The saved and the current text both start as the stored one. CellInput then changes only the
    // current text, and EditSettled compares the two.
    edit = state::PendingCellEdit{row_id, column_id, stored, stored};
    // The cell has the keyboard now: the documents' carets stop showing (and blinking) until they are clicked.
    for (auto* note : {&app_.note_state, &app_.slide_out_note_state}) {
      // A note without an open document has no editor to change.
      if (!note->editor) continue;
      note->editor->focused = false;
      note->editor->caret_visible = false;
    }
    return committed;
  }

  // Reads the stored value just before writing, so each write starts from what the cell holds
  // then. The failure text is checked at compile time to fit one error argument.
  Task write_cell(const std::string& row_id, const std::string& column_id, std::string_view value,
                  fmt::format_string<const op_schema::SyncError&> failure) {
    return update_cell(state_, row_id, column_id, stored_cell_text(database_, row_id, column_id), value, failure);
  }

  void store_width(std::size_t column, float width) {
    // Grows the list just far enough and fills the gap with 0: with 2 widths held, setting column
    // 4 makes 5 entries, with columns 2 and 3 at 0. The condition keeps resize from cutting off
    // widths of later columns.
    if (database_.column_widths.size() <= column) database_.column_widths.resize(column + 1, 0);
    database_.column_widths[column] = width;
  }

  Task open_column_menu(const std::string& column_id, std::optional<std::string> group_key) {
    // Closing resets the column and group ids too, so both are set after it. The rename draft
    // starts as the column's present name, or empty when the column is not found.
    close_table_editors(database_);
    database_.column_menu_column_id = column_id;
    database_.column_menu_group_id = std::move(group_key);
    const auto* column = find_table_column(database_, column_id);
    database_.column_rename_text = column != nullptr ? column->name : "";
    return Task::none();
  }

  Task rename_menu_column() {
    // The id is taken out before the menu closes, since closing resets it. Only the id is passed
    // on; the name itself waits in column_rename_text, which closing leaves in place.
    const auto column_id = std::exchange(database_.column_menu_column_id, std::nullopt);
    close_table_column_menu(database_);
    if (column_id) database_.rename_column(*column_id);
    return Task::none();
  }

  // The menu closes once the sort is chosen; a sort the store refuses leaves the one before it in place.
  Task sort_by_menu_column(bool descending) {
    // A copy, because closing the menu resets the field it came from.
    const auto column_id = database_.column_menu_column_id;
    close_table_column_menu(database_);
    if (!column_id) return Task::none();
    // Choosing a sort replaces the whole list by this one column, and the earlier list is held
    // until the new one has been accepted. The rows are read again in either case, so they follow
    // whichever list remains.
    auto previous = std::exchange(database_.sort_specs, {sync_lib::RowSort{*column_id, descending}});
    if (!database_.set_sort_specs()) database_.sort_specs = std::move(previous);
    database_.refresh_rows();
    return Task::none();
  }

  // The column menu's actions close the menu whatever happens; they need the menu's column and the controller.
  template <class F>
  Task column_menu_action(F action) {
    const auto column_id = database_.column_menu_column_id;
    close_table_column_menu(database_);
    if (!column_id || !database_.controller) return Task::none();
    const auto* column = find_table_column(database_, *column_id);
    if (column == nullptr) return Task::none();
    // A copy, because the action may reload the view, which replaces the columns and would leave
    // the pointer dangling while the action still uses the column.
    const op_schema::ColumnDef held = *column;
    action(held);
    return Task::none();
  }

  Task insert_column(bool left) {
    return column_menu_action([&](const op_schema::ColumnDef& column) {
      auto created = database_.controller->add_column_adjacent(column.id, left);
      if (!created) {
        kTableRoutingLog.error("Failed to insert column: {}", created.error());
        return;
      }
      after_table_column_change(database_, created);
    });
  }

  // Applies an option to the open editor's cell. The ids are copied and the editor closed before
  // the write, so it closes for single and multiple selects alike, and also when the column is no
  // longer found.
  Task choose_option(const std::string& option_id) {
    if (!database_.select_editor_cell) return Task::none();
    const auto [row_id, column_id] = *database_.select_editor_cell;
    database_.select_editor_cell.reset();
    const auto* column = find_table_column(database_, column_id);
    if (column == nullptr) return Task::none();
    if (column->column_type == "multi_select") {
      database_.toggle_multi_select_value(row_id, column_id, option_id);
    } else if (values::cell_select_value(database_.rows, row_id, column_id) == option_id) {
      // Choosing the option a single select already holds clears it: with o1 in the cell, o1
      // writes an empty value and o2 writes o2.
      database_.set_select_cell(row_id, column_id, "");
    } else {
      database_.set_select_cell(row_id, column_id, option_id);
    }
    return Task::none();
  }

  // The caller must have checked that there is a sync manager and a current organisation, as both
  // are dereferenced here. The answer brings the query back, so that PersonSearchResults can tell
  // whether it still fits the input.
  Task person_search(const std::string& text) {
    return toolkit::perform(
        *runtime::Handle::current(),
        user_search_task((*state_.sync_manager)->client(), text, *state_.current_org_id, text),
        [](ui::database_view::DatabaseMessage answer) -> AppMessage {
          auto* results = std::get_if<ui::database_view::DatabaseMessage::PersonSearchResults>(&answer.value);
          // The task's message type has other kinds too; anything but search results becomes a
          // message that does nothing.
          if (results == nullptr) return app_message::Noop{};
          dv::PersonSearchResults found{std::move(results->query), {}};
          for (auto& person : results->people) {
            found.people.push_back({std::move(person.id), std::move(person.name), std::move(person.picture)});
          }
          return table_view_message(std::move(found));
        });
  }

  // The current day in UTC, taken from the database's clock. Rounding down keeps a whole day
  // together: 86,399,999 milliseconds still give 1 January 1970, and 86,400,000 give 2 January.
  values::CalendarDate today() const {
    const auto now = database_.clock->unix_millis();
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::sys_time<std::chrono::milliseconds>{
        std::chrono::milliseconds{now}});
    const std::chrono::year_month_day date{days};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())};
  }

  void step_month(int step) {
    // Starts from the month shown, or from today's when none is set, as after opening a cell
    // without a date.
    auto [year, month] = database_.calendar_month.value_or(std::pair<std::int32_t, std::int32_t>{
        today().year, static_cast<std::int32_t>(today().month)});
    month += step;
    // Carries into the year: December 2024 plus one gives 13 and becomes January 2025; January
    // 2024 minus one gives 0 and becomes December 2023. This holds for steps of one month, the
    // only ones used here.
    if (month < 1) {
      month = 12;
      --year;
    } else if (month > 12) {
      month = 1;
      ++year;
    }
    database_.calendar_month.emplace(year, month);
  }

  Task open_url_editor(std::string row_id, std::string column_id) {
    close_table_editors(database_);
    // The ids are read here and moved into url_editor_cell only at the end. The input shows the
    // link as plain text, taken out of the stored JSON.
    const auto stored = stored_cell_text(database_, row_id, column_id);
    database_.url_editor_text = values::cell_display_text(stored, "url");
    database_.url_editor_cell.emplace(std::move(row_id), std::move(column_id));
    return Task::none();
  }

  Task add_row_beside(bool above) {
    // As in DeleteMenuRow, taking the id also closes the menu, so one choice adds one row.
    const auto row_id = std::exchange(database_.row_menu_row_id, std::nullopt);
    if (row_id) database_.add_row_adjacent(*row_id, above);
    return Task::none();
  }

  // Shows a row's document beside the table. The pending edit is taken first, so that text still
  // being typed can count for the title, and the row is looked up after that because committing
  // may read the rows again.
  Task open_slide_out(const std::string& row_id) {
    (void)take_pending_edit(state_);
    const auto* row = find_table_row(database_, row_id);
    if (row == nullptr) return Task::none();
    const auto opened = open_table_row_document(app_, *row, {"Failed to open slideout: {}", "Failed to apply slideout op: {}",
                                                       "Failed to save initial doc state: {}"});
    if (!opened) return Task::none();
    const auto& [document_id, is_new] = *opened;
    kTableRoutingLog.debug("Opened slideout for row_id={}, document_id={}, new={}", row_id, document_id, is_new);
    database_.open_row_page_row_id = row_id;
    database_.open_row_page_document_id = document_id;
    auto& note = app_.slide_out_note_state;
    // Drops the editor of the page shown before. If the new document cannot be read below, the
    // page has no editor rather than the previous row's.
    note.editor.reset();

    std::vector<Task> tasks;
    if (state_.sync_manager) {
      // Both must hold: the read succeeded and the document was found.
      if (auto stored = (*state_.sync_manager)->get_document(document_id); stored && *stored) {
        const auto entry = state::document_list::build_item(std::move(**stored), state_.thumbnail_base);
        const auto* collection = state::update::navigation::find_collection(state_.collections, entry.collection_id);
        note.open_document(entry, collection, app_.profiles.users, picture_addresses(app_.profiles), state_.sync_manager);
        tasks.push_back(handle_note_message(app_, state::NoteMessage{state::NoteMessage::OpenDocument{document_id}}, true));
        // The page takes only a share of the window, so its width is computed from the window's
        // width and given to the note that was just opened.
        set_note_viewport_width(note, kSlideOutShare * app_.layout.window_width);
      }
    }
    // Taken out once, so opening another row later does not scroll back to this one. It is set by
    // focus_pending_row; a row opened by a click normally finds none.
    if (auto pending = std::exchange(app_.pending_scroll_row_id, std::nullopt)) {
      tasks.push_back(scroll_to_row(ScrollRequest{kMainContentScrollable, row_widget_id(*pending),
                                                  database_.viewport_height, true}));
    }
    return table_batch(std::move(tasks));
  }

  // Leads to a row asked for earlier: switches to its table if needed, checks that the row is
  // loaded, then opens its page. The request is taken out at the start, so a failed attempt is not
  // repeated by the next message.
  Task focus_pending_row() {
    auto focus = std::exchange(database_.pending_row_focus, std::nullopt);
    if (!focus) return Task::none();
    auto& [row_id, table_id] = *focus;
    if (!database_.current_table || database_.current_table->id != table_id) {
      const bool in_database =
          std::ranges::find(database_.tables, table_id, &op_schema::DatasourceEntity::id) != database_.tables.end();
      if (!in_database) {
        kTableRoutingLog.warn("Row focus datasource {} not found in database; clearing focus", table_id);
        return Task::none();
      }
      database_.switch_datasource(table_id);
      // The switch reports no result, so the current table is compared again; going on without it
      // would look for the row in the wrong table.
      if (!database_.current_table || database_.current_table->id != table_id) {
        kTableRoutingLog.error("switch_datasource({}) did not activate; aborting row focus", table_id);
        return Task::none();
      }
    }
    if (find_table_row(database_, row_id) == nullptr) {
      kTableRoutingLog.warn("Row focus row_id not found in loaded rows; clearing focus (row may be deleted)");
      return Task::none();
    }
    // Must be set before the message below, because open_slide_out reads it during that call to
    // scroll the table to the row.
    app_.pending_scroll_row_id = row_id;
    kTableRoutingLog.info("Row focus triggered for row_id={}", row_id);
    // Sent as an ordinary OpenSlideOut message, so the row opens by the same path as when the user
    // opens it.
    return update(app_, table_view_message(dv::OpenSlideOut{row_id}));
  }

  NativeApp& app_;
  state::AppState& state_;
  state::DatabaseState& database_;
};

}  // namespace

// The message is taken by value and visited as an lvalue, which lets the arms take their kind by
// mutable reference and move texts and lists out of it.
toolkit::Task handle_database_view_message(NativeApp& app, DatabaseViewMessage message) {
  return std::visit(TableRouter{app}, message.value);
}

}  // namespace app::native_app
