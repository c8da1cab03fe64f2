#include "state/database_state.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "op_schema/codec.hpp"
#include "sync_lib/column_config.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sort_specs.hpp"
#include "sync_stack_local/kv_table.hpp"

namespace app::state {

namespace {

constexpr base::Logger kDatabaseStateLog{"app::state::database_state"};

using sync_lib::DatasourceRow;


// The table's stored metadata value under `key`; none without an active table, on a failed read or when unset.
std::optional<std::string> active_meta(const std::optional<sync_lib::DatabaseController>& controller,
                                       std::string_view key) {
  if (!controller || !controller->active()) return std::nullopt;
  auto stored = sync_lib::datasource_store::get_meta(*controller->active()->store.connection, key);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

// The column id of a stored grouping ({"column_id": …} or [column_id]); none for {} and anything unreadable.
std::optional<std::string> read_group_spec(std::string_view json) {
  namespace json_reader = base::json;
  const auto document = json_reader::Document::parse(json);
  if (!document) return std::nullopt;
  const auto root = document->root();
  if (root.kind() != json_reader::Kind::Object && root.kind() != json_reader::Kind::Array) return std::nullopt;
  static constexpr std::array<json_reader::Field, 1> kFields = {json_reader::Field{"column_id"}};
  const auto fields = json_reader::read_record(root, "struct GroupSpecJson", kFields);
  if (!fields || !(*fields)[0]) return std::nullopt;
  const auto column_id = json_reader::read_string(*(*fields)[0]);
  if (!column_id) return std::nullopt;
  return std::string(*column_id);
}

bool has_column(const std::vector<op_schema::ColumnDef>& columns, std::string_view column_id) {
  return std::ranges::any_of(columns, [&](const op_schema::ColumnDef& column) { return column.id == column_id; });
}

template <class Map>
void keep_keys(Map& map, const std::unordered_set<std::string_view>& keys) {
  std::erase_if(map, [&](const auto& entry) {
    if constexpr (requires { entry.first; }) {
      return !keys.contains(entry.first);
    } else {
      return !keys.contains(entry);
    }
  });
}

}  // namespace

AccessLevel access_level_from_text(std::string_view text) {
  if (text == "hidden") return AccessLevel::Hidden;
  if (text == "view") return AccessLevel::View;
  return AccessLevel::Edit;
}

AccessLevel ColumnAccess::level_for(std::string_view column_id) const {
  if (is_owner || levels.empty()) return AccessLevel::Edit;
  const auto found = levels.find(std::string(column_id));
  return found == levels.end() ? AccessLevel::Edit : found->second;
}

// ---- Opening and switching ----

sync_lib::SyncResult<void> DatabaseState::load_datasource(std::string_view database_id) {
  commit_pending_cell_edit();
  if (!controller) return std::unexpected(op_schema::SyncError::invalid_op("Controller not initialized"));
  auto opened = controller->open_database(database_id);
  if (!opened) return std::unexpected(std::move(opened).error());

  open_database = std::move(opened->database);
  current_table = std::move(opened->active_datasource);
  tables = std::move(opened->datasources);
  columns = std::move(opened->columns);
  renaming_table_id.reset();
  table_rename_text.clear();
  replace_rows(std::move(opened->rows));
  adopt_table();
  return {};
}

void DatabaseState::switch_datasource(std::string_view table_id) {
  if (current_table && current_table->id == table_id) return;
  commit_pending_cell_edit();
  renaming_table_id.reset();
  table_rename_text.clear();
  if (!controller) return;
  auto switched = controller->switch_datasource(table_id);
  if (!switched) {
    kDatabaseStateLog.error("Failed to switch datasource: {}", switched.error());
    return;
  }

  current_table = std::move(switched->datasource);
  columns = std::move(switched->columns);
  replace_rows(std::move(switched->rows));
  adopt_table();
  // Every editor and menu belongs to the table that was left.
  type_menu_open = false;
  sort_menu_open = false;
  access_menu_open = false;
  column_menu_column_id.reset();
  column_menu_group_id.reset();
  hovered_row_id.reset();
  select_editor_cell.reset();
  person_editor_cell.reset();
  date_editor_cell.reset();
  url_editor_cell.reset();
  row_menu_row_id.reset();
  open_row_page_row_id.reset();
  open_row_page_document_id.reset();
  // The matches were those of the table that was left; recomputing clears them first.
  recompute_search_matches();
}

void DatabaseState::adopt_table() {
  database_state::refresh_row_documents_with_content(*this);
  recompute_column_access();
  load_sort_specs();
  load_group_spec();
  // History does not survive a change of table; a pending edit was committed before it.
  undo_stack.clear();
  redo_stack.clear();
  selected_row_index.reset();
  editing_column_id.reset();
  pending_cell_edit.reset();
  pinned_row_id.reset();
  selection.reset();
}

// ---- Re-reading after changes ----

sync_lib::RowQuery DatabaseState::rows_query() const {
  // Every row, as opening the table reads them: a re-read that stopped short would drop rows from the table until it
  // is opened again.
  return sync_lib::RowQuery{sort_specs, filters, std::nullopt, 0};
}

void DatabaseState::replace_rows(std::vector<DatasourceRow> new_rows) {
  rows = std::move(new_rows);
  row_document_ids.clear();
  row_document_ids.reserve(rows.size());
  for (const auto& row : rows) row_document_ids.insert(row.document_id);
}

void DatabaseState::reload() {
  const bool is_active = controller && controller->active();
  // A replay failure leaves the file where it stopped; what it holds is still worth showing.
  if (is_active) (void)controller->apply_pending_ops();
  load_sort_specs();
  const auto query = rows_query();
  bool same_documents = false;
  if (is_active) {
    if (auto read = controller->active_columns()) columns = std::move(*read);
    if (auto read = controller->query_active_rows(query)) {
      const auto documents_before = row_document_ids;
      replace_rows(std::move(*read));
      same_documents = !rows.empty() && row_document_ids == documents_before;
    }
  }
  // The marks change with the rows' documents, and a document's own change updates its mark as it arrives: the same
  // documents keep their marks (reading them is a quarter of a reload of 500 rows).
  if (!same_documents) database_state::refresh_row_documents_with_content(*this);
  // The groups hold row positions, and the grouping itself may have been changed elsewhere; the cell matches too
  // hold positions and texts of the rows just read.
  load_group_spec();
  if (search_query.size() > 1) recompute_search_matches();
}

void DatabaseState::take_remote_changes() {
  if (!controller || !controller->active() || !current_table) {
    reload();
    return;
  }
  // Reading a long table whole after each change of another device would stall the view for as long as opening it
  // does: cells changed in place are taken again row by row. Anything else, or a replay that failed, is a reload.
  auto replayed = controller->replay_pending_ops();
  const auto sorts_before = sort_specs;
  load_sort_specs();
  if (!replayed || sort_specs != sorts_before || !take_changed_cells(*replayed)) {
    reload();
    return;
  }
  if (auto read = controller->active_columns()) columns = std::move(*read);
  // The rows and their documents are the same; a changed cell may move its row to another group and change what the
  // search finds.
  load_group_spec();
  if (search_query.size() > 1) recompute_search_matches();
}

bool DatabaseState::take_changed_cells(std::span<const op_schema::Op> changed) {
  // Nothing replayed says nothing about the file: undo and redo rebuild it, and a snapshot replaces it.
  if (changed.empty() || !current_table) return false;
  std::vector<std::string_view> row_ids;
  for (const auto& op : changed) {
    const auto* cell = op.op ? std::get_if<op_schema::UpdateCell>(&*op.op) : nullptr;
    if (cell == nullptr || cell->datasource_id != current_table->id) return false;
    const bool may_move =
        std::ranges::find(sort_specs, cell->column_id, &sync_lib::RowSort::column_id) != sort_specs.end() ||
        std::ranges::find(filters, cell->column_id, &sync_lib::RowFilter::column_id) != filters.end();
    if (may_move) return false;
    if (std::ranges::find(row_ids, cell->row_id) == row_ids.end()) row_ids.push_back(cell->row_id);
  }
  // Read first, replaced after: a row that cannot be taken sends the whole table to be read, with nothing changed.
  std::vector<std::pair<std::size_t, sync_lib::DatasourceRow>> taken;
  taken.reserve(row_ids.size());
  for (const auto row_id : row_ids) {
    const auto loaded = std::ranges::find(rows, row_id, &DatasourceRow::id);
    if (loaded == rows.end()) return false;
    auto read = controller->query_active_row(row_id);
    if (!read || !*read || (*read)->document_id != loaded->document_id) return false;
    taken.emplace_back(static_cast<std::size_t>(loaded - rows.begin()), std::move(**read));
  }
  for (auto& [position, row] : taken) rows[position] = std::move(row);
  return true;
}

void DatabaseState::refresh_rows() {
  const auto query = rows_query();
  if (controller && controller->active()) {
    (void)controller->apply_pending_ops();
    if (auto read = controller->query_active_rows(query)) replace_rows(std::move(*read));
  }
  // A row the user just added or edited stays under the pointer instead of jumping to its sorted place.
  if (pinned_row_id && !sort_specs.empty()) {
    const auto pinned = std::ranges::find(rows, *pinned_row_id, &DatasourceRow::id);
    if (pinned != rows.end()) {
      DatasourceRow row = std::move(*pinned);
      rows.erase(pinned);
      const auto position = std::min(pinned_row_index, rows.size());
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position), std::move(row));
    }
  }
  selection.reset();
  database_state::refresh_row_documents_with_content(*this);
  regroup();
  if (search_query.size() > 1) recompute_search_matches();
}

void DatabaseState::refresh_edited_row(std::string_view row_id, std::string_view column_id) {
  // The file orders and filters rows by rules of its own (option labels, number casts, stored order on ties); a write
  // to a column the view sorts or filters by is placed by reading the rows again.
  const bool may_move =
      std::ranges::find(sort_specs, column_id, &sync_lib::RowSort::column_id) != sort_specs.end() ||
      std::ranges::find(filters, column_id, &sync_lib::RowFilter::column_id) != filters.end();
  const auto loaded = std::ranges::find(rows, row_id, &DatasourceRow::id);
  if (may_move || loaded == rows.end() || !controller || !controller->active()) {
    refresh_rows();
    return;
  }
  auto read = controller->query_active_row(row_id);
  // A row gone meanwhile, or one that cannot be read, is left to the full re-read.
  if (!read || !*read || (*read)->document_id != loaded->document_id) {
    refresh_rows();
    return;
  }
  // Decided before the row is replaced: the caller's texts may be views of it.
  const bool is_grouped_by_column = group_column_id == column_id;
  *loaded = std::move(**read);
  selection.reset();
  if (is_grouped_by_column) regroup();
  if (search_query.size() > 1) recompute_search_matches();
}

void DatabaseState::regroup() {
  if (!group_column_id) {
    groups.clear();
    group_scroll_offsets_a.clear();
    group_scroll_offsets_b.clear();
    return;
  }
  std::vector<std::pair<std::string, sync_lib::ColumnConfig>> configs;
  configs.reserve(columns.size());
  for (const auto& column : columns) {
    if (auto config = sync_lib::ColumnConfig::from_json(column.config_json)) {
      configs.emplace_back(column.id, std::move(*config));
    }
  }
  groups = sync_lib::group_engine::group_rows(rows, columns, configs, *group_column_id);

  std::unordered_set<std::string_view> keys;
  keys.reserve(groups.size());
  for (const auto& group : groups) keys.insert(group.key);
  keep_keys(collapsed_groups, keys);
  keep_keys(group_scroll_offsets_a, keys);
  keep_keys(group_scroll_offsets_b, keys);
}

// ---- Sorts and groups ----

void DatabaseState::load_sort_specs() {
  sort_specs.clear();
  const auto stored = active_meta(controller, "sort_specs");
  if (!stored) return;
  // Sorts naming a column that is gone stay: the query ignores them, and the column may come back by undo.
  if (auto read = sync_lib::datasource_store::parse_sort_specs(*stored)) sort_specs = std::move(*read);
}

void DatabaseState::load_group_spec() {
  const auto stored = active_meta(controller, "group_spec");
  auto column_id = stored ? read_group_spec(*stored) : std::nullopt;
  if (column_id && has_column(columns, *column_id)) {
    group_column_id = std::move(column_id);
    regroup();
    return;
  }
  group_column_id.reset();
  groups.clear();
}

// ---- Column access ----

void DatabaseState::recompute_column_access() {
  if (!current_table) return;
  std::optional<std::string> role_id;
  if (const auto role = std::ranges::find(roles, my_role_slug, &sync_lib::OrgRoleEntry::slug); role != roles.end()) {
    role_id = role->id;
  } else {
    role_id = column_access.role_id ? column_access.role_id : std::optional<std::string>("default_role");
  }
  const bool is_owner = my_role_slug == "owner";
  if (!controller) return;

  ColumnAccess access;
  access.role_id = std::move(role_id);
  access.is_owner = is_owner;
  if (controller->active()) {
    // Keys are datasource id, NUL, column id, NUL, role id: the range of "<id>\0" holds exactly this table's rules,
    // never those of a table whose id merely begins with this one.
    const std::string& datasource_id = controller->active()->datasource_id;
    std::string start = datasource_id + '\0';
    std::string end = datasource_id + '\1';
    const auto as_bytes = [](const std::string& text) {
      return sync_stack_local::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    const auto entries = controller->local_store()->kv().range(sync_stack_local::KvTable::ColumnRbacRules,
                                                               as_bytes(start), as_bytes(end));
    if (entries) {
      for (const auto& [key, value] : *entries) {
        const std::string_view rest(reinterpret_cast<const char*>(key.data()) + start.size(), key.size() - start.size());
        const auto separator = rest.find('\0');
        if (separator == std::string_view::npos || rest.find('\0', separator + 1) != std::string_view::npos) continue;
        // The level is compared with plain ASCII words, so invalid bytes in it read as any other unknown text.
        const std::string_view level_text(reinterpret_cast<const char*>(value.data()), value.size());
        access.rules.push_back(ColumnRbacRule{datasource_id, std::string(rest.substr(0, separator)),
                                              std::string(rest.substr(separator + 1)),
                                              access_level_from_text(level_text)});
      }
    }
  }
  for (const auto& rule : access.rules) {
    if (rule.role_id == access.role_id) access.levels.insert_or_assign(rule.column_id, rule.level);
  }
  column_access = std::move(access);
}

// ---- Editing ----

void DatabaseState::commit_pending_cell_edit() {
  if (!pending_cell_edit) return;
  const PendingCellEdit edit = std::move(*pending_cell_edit);
  pending_cell_edit.reset();
  if (!edit.is_changed() || !controller || !may_write_cell(edit.column_id)) return;
  const auto written = controller->set_cell_value(edit.row_id, edit.column_id, edit.current_value);
  if (!written) {
    kDatabaseStateLog.error("Failed to commit pending cell edit: {}", written.error());
    return;
  }
  refresh_edited_row(edit.row_id, edit.column_id);
  push_undo_entry(UndoEntry{UndoEntry::Cell{edit.row_id, edit.column_id, edit.saved_value, edit.current_value}});
}

namespace database_state {

namespace {
// Up to about a thousand rows, reading each row's document is cheaper than a pass over every stored document.
constexpr std::size_t kPointReadRows = 1'000;
}  // namespace

void refresh_row_documents_with_content(DatabaseState& state) {
  state.row_documents_with_content.clear();
  if (!state.controller) return;
  const sync_lib::LocalStore& store = *state.controller->local_store();
  if (state.rows.size() <= kPointReadRows) {
    for (const auto& row : state.rows) {
      if (row.document_id.empty()) continue;
      const auto document = sync_lib::local_store::get_document(store, row.document_id);
      if (document && *document && (*document)->has_body_content) {
        state.row_documents_with_content.insert(row.document_id);
      }
    }
    return;
  }
  // A whole table of rows costs a point read each (a read transaction with its file locks); one pass over the
  // document table is an order of magnitude cheaper, and only the rows' own documents are decoded. A failed pass
  // skips every row, as failed point reads would.
  const auto entries = store.kv().scan_all(sync_stack_local::KvTable::Documents);
  if (!entries) return;
  for (const auto& [key, value] : *entries) {
    const std::string_view document_id(reinterpret_cast<const char*>(key.data()), key.size());
    if (document_id.empty() || !state.row_document_ids.contains(document_id)) continue;
    const auto document = op_schema::decode<op_schema::Document>(value);
    if (document && document->has_body_content) state.row_documents_with_content.emplace(document_id);
  }
}

std::vector<std::string> visible_column_ids(const DatabaseState& state) {
  std::vector<const op_schema::ColumnDef*> visible;
  visible.reserve(state.columns.size());
  for (const auto& column : state.columns) {
    if (state.column_access.level_for(column.id) != AccessLevel::Hidden) visible.push_back(&column);
  }
  std::ranges::stable_sort(visible, {}, [](const op_schema::ColumnDef* column) { return column->order_key; });
  std::vector<std::string> ids;
  ids.reserve(visible.size());
  for (const auto* column : visible) ids.push_back(column->id);
  return ids;
}

std::vector<std::size_t> visible_row_positions(const DatabaseState& state) {
  std::vector<std::size_t> positions;
  if (state.groups.empty()) {
    positions.resize(state.rows.size());
    for (std::size_t position = 0; position < positions.size(); ++position) positions[position] = position;
    return positions;
  }
  for (const auto& group : state.groups) {
    if (state.collapsed_groups.contains(group.key)) continue;
    for (const std::size_t position : group.row_indices) {
      if (position < state.rows.size()) positions.push_back(position);
    }
  }
  return positions;
}

}  // namespace database_state

}  // namespace app::state
