// The selection of cells, their text as the table shows and copies it, and the in-table search over the shown rows.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/text_search.hpp"
#include "base/unicode.hpp"
#include "state/database_state.hpp"
#include "state/database_values.hpp"
#include "sync_lib/column_config.hpp"

namespace app::state {

namespace {

using base::json::Kind;
using base::json::Value;

// The compact JSON text of a parsed value, members in their order.
void append_json(std::string& out, Value value) {
  // Builds the cell selection as row and column ids, writes it out as tab-separated text, and
  // finds search hits in the visible rows. Copy and search both take the "value" member of a
  // cell's stored JSON, turn it into text by column type, and replace option and user ids through
  // a CellNames built for that one call. Search matches hold positions into the rows, so they have
  // to be recomputed when the rows, the columns or the query change.
  switch (value.kind()) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Boolean:
      out += value.boolean() ? "true" : "false";
      return;
    case Kind::Number:
      // Integers are written from their own signed or unsigned form, so 9007199254740993 keeps its
      // last digit, which a double could not hold.
      switch (value.number_kind()) {
        case base::json::NumberKind::Signed:
          out += std::to_string(value.signed_integer());
          return;
        case base::json::NumberKind::Unsigned:
          out += std::to_string(value.unsigned_integer());
          return;
        case base::json::NumberKind::Float:
          out += database_state::number_text(value.number());
          return;
      }
      return;
    case Kind::String:
      // The document's strings are valid UTF-8, so each has a JSON form.
      (void)base::json::append_string(out, value.string());
      return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto element : value.elements()) {
        // The exchange returns the old flag and clears it, so only the first element goes without
        // a comma: two elements give [1,2], none give [].
        if (!std::exchange(first, false)) out += ',';
        append_json(out, element);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& member : value.members()) {
        if (!std::exchange(first, false)) out += ',';
        (void)base::json::append_string(out, member.key);
        out += ':';
        append_json(out, member.value);
      }
      out += '}';
      return;
    }
  }
}

std::string json_text(Value value) {
  std::string out;
  append_json(out, value);
  return out;
}

// The string elements of an array joined with ", "; empty for anything else.
std::string joined_strings(Value value) {
  std::string out;
  if (value.kind() != Kind::Array) return out;
  bool first = true;
  for (const auto element : value.elements()) {
    // Skipped before the flag is touched, so ["a",1,"b"] gives "a, b" and a leading non-string
    // leaves no stray separator.
    if (element.kind() != Kind::String) continue;
    if (!std::exchange(first, false)) out += ", ";
    out += element.string();
  }
  return out;
}

// The column type picks the form, and the kind of the value is checked against it. Select, person
// and multi-select cells come out as raw ids here; the callers replace them with labels and names.
std::string display_text(Value value, std::string_view column_type) {
  const auto string_or_empty = [&] { return value.kind() == Kind::String ? std::string(value.string()) : std::string(); };
  if (column_type == "text" || column_type == "url" || column_type == "select") return string_or_empty();
  if (column_type == "date") {
    if (value.kind() == Kind::String) return std::string(value.string());
    // A date is stored either as a plain string or with its text in an "iso" member; without a
    // string in either place the cell shows nothing.
    const auto iso = database_state::json_member(value, "iso");
    return iso && iso->kind() == Kind::String ? std::string(iso->string()) : std::string();
  }
  if (column_type == "number") {
    // A value of another kind stays visible as JSON in a number column: the string 12 shows with
    // its quotes, and null shows as null.
    return value.kind() == Kind::Number ? database_state::number_text(value.number()) : json_text(value);
  }
  if (column_type == "person" || column_type == "multi_select") return joined_strings(value);
  if (column_type == "checkbox") return value.kind() == Kind::Boolean && value.boolean() ? "\u2713" : "";
  return json_text(value);
}

// Option labels of every column and people's names, looked up by id; the first entry of an id wins.
class CellNames {
 public:
  // Reads the configuration of every column, so build one per operation and not one per cell.
  // Labels and names are copied, so later changes to the state do not show up here.
  explicit CellNames(const DatabaseState& state) {
    for (const auto& column : state.columns) {
      // A configuration that does not read has no options.
      auto config = sync_lib::ColumnConfig::from_json(column.config_json);
      if (!config || !config->options) continue;
      auto& labels = option_labels_[column.id];
      for (auto& option : *config->options) labels.try_emplace(std::move(option.id), std::move(option.label));
    }
    for (const auto& person : state.people) people_.try_emplace(person.id, person.name);
  }

  // An unknown column or option gives the id back unchanged. The returned view points into this
  // object or at the id passed in, so it must not outlive either of them.
  std::string_view option_label(std::string_view column_id, std::string_view option_id) const {
    const auto column = option_labels_.find(column_id);
    if (column == option_labels_.end()) return option_id;
    const auto label = column->second.find(option_id);
    return label == column->second.end() ? option_id : std::string_view(label->second);
  }
  std::string_view person_name(std::string_view user_id) const {
    const auto name = people_.find(user_id);
    return name == people_.end() ? user_id : std::string_view(name->second);
  }

  // Each id of the list replaced by its name or label, joined with ", ".
  template <class Ids, class Name>
  static std::string named_list(const Ids& ids, Name name) {
    std::string out;
    bool first = true;
    for (const auto& id : ids) {
      if (!std::exchange(first, false)) out += ", ";
      out += name(std::string_view(id));
    }
    return out;
  }

 private:
  using Names = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
  // The transparent hash and comparison let the lookups take a string_view without building a
  // string for each cell.
  std::unordered_map<std::string, Names, TextHash, std::equal_to<>> option_labels_;
  Names people_;
};

// The pieces of a displayed list ("a, b"), split at each ", ".
std::vector<std::string_view> split_list(std::string_view text) {
  // The pieces are views into the text, which must stay alive and unchanged while they are used.
  // An empty text gives one empty piece, not an empty list.
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(", ", start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    // Steps over both characters of the separator: in "u1, u2" it is found at 2, so the next piece
    // starts at 4.
    start = end + 2;
  }
}

// The rows at the positions, those past the end skipped.
std::vector<std::string> row_ids_at(const DatabaseState& state, std::span<const std::size_t> positions) {
  std::vector<std::string> ids;
  ids.reserve(positions.size());
  for (const std::size_t position : positions) {
    if (position < state.rows.size()) ids.push_back(state.rows[position].id);
  }
  return ids;
}

std::optional<CellSelection> selection_of(std::vector<std::string> row_ids, std::vector<std::string> column_ids) {
  // A selection made here therefore has at least one row and one column.
  if (row_ids.empty() || column_ids.empty()) return std::nullopt;
  CellSelection selection;
  // The set copies the ids, so it has to be filled before the next line moves them away.
  selection.row_id_set = std::unordered_set<std::string>(row_ids.begin(), row_ids.end());
  selection.row_ids = std::move(row_ids);
  selection.column_ids = std::move(column_ids);
  return selection;
}

// The stored value JSON of each column's cell in the row, by position in `columns`; the first cell of a column wins
// and empty texts count as none.
std::vector<const std::string*> cells_by_column(
    const sync_lib::DatasourceRow& row,
    const std::unordered_map<std::string_view, std::size_t>& column_positions) {
  std::vector<const std::string*> cells(column_positions.size(), nullptr);
  for (const auto& cell : row.cells) {
    if (!cell.value_json || cell.value_json->empty()) continue;
    const auto position = column_positions.find(cell.column_id);
    if (position != column_positions.end() && cells[position->second] == nullptr) {
      // Points into the row's own cells, so the result is valid only while that row is left
      // unchanged.
      cells[position->second] = &*cell.value_json;
    }
  }
  return cells;
}

// The keys are views of the column ids, so the columns must outlive the map and stay unchanged.
std::unordered_map<std::string_view, std::size_t> positions_of(const std::vector<op_schema::ColumnDef>& columns) {
  std::unordered_map<std::string_view, std::size_t> positions;
  positions.reserve(columns.size());
  for (std::size_t index = 0; index < columns.size(); ++index) positions.try_emplace(columns[index].id, index);
  return positions;
}

}  // namespace

// ---- Selection ----

void DatabaseState::select_all_cells() {
  std::vector<std::string> row_ids;
  if (groups.empty()) {
    row_ids.reserve(rows.size());
    for (const auto& row : rows) row_ids.push_back(row.id);
  } else {
    // Rows are taken group by group, so that a copy follows the grouped order. Collapsed groups
    // are not left out.
    for (const auto& group : groups) {
      auto ids = row_ids_at(*this, group.row_indices);
      row_ids.insert(row_ids.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    }
  }
  // With no rows or no visible columns this clears the selection, unlike selecting a group, which
  // then keeps the previous one.
  selection = selection_of(std::move(row_ids), database_state::visible_column_ids(*this));
}

void DatabaseState::select_group_rows(std::string_view group_key) {
  const auto group = std::ranges::find(groups, group_key, &sync_lib::group_engine::RowGroup::key);
  if (group == groups.end()) return;
  if (auto selected = selection_of(row_ids_at(*this, group->row_indices), database_state::visible_column_ids(*this))) {
    selection = std::move(selected);
  }
}

// ---- Copy ----

std::optional<std::string> DatabaseState::copy_selection_tsv() const {
  if (!selection || selection->row_ids.empty() || selection->column_ids.empty()) return std::nullopt;
  std::vector<const op_schema::ColumnDef*> copied;
  for (const auto& column_id : selection->column_ids) {
    const auto column = std::ranges::find(columns, column_id, &op_schema::ColumnDef::id);
    // Columns keep the order of the selection, and ids that no longer name a column are dropped.
    if (column != columns.end()) copied.push_back(&*column);
  }
  if (copied.empty()) return std::nullopt;

  const CellNames names(*this);
  const auto cell_text = [&](const sync_lib::DatasourceRow& row, const op_schema::ColumnDef& column) -> std::string {
    // A span over this single row keeps the lookups by row id from searching the whole table.
    const database_state::Rows one(&row, 1);
    const std::string value_json = database_state::cell_json(one, row.id, column.id);
    // The empty text still fills a field, so the tabs keep later columns aligned with the header.
    if (value_json.empty()) return "";
    const std::string_view type = column.column_type;
    if (type == "multi_select") {
      return CellNames::named_list(database_state::cell_value_strings(one, row.id, column.id),
                                   [&](std::string_view id) { return names.option_label(column.id, id); });
    }
    if (type == "person") {
      return CellNames::named_list(database_state::cell_value_strings(one, row.id, column.id),
                                   [&](std::string_view id) { return names.person_name(id); });
    }
    std::string text = database_state::cell_display_text(value_json, type);
    // The display text of a select cell is its option id; text that matches no option passes
    // through unchanged.
    if (type == "select") return std::string(names.option_label(column.id, text));
    return text;
  };

  std::string out;
  const auto append_line = [&](const auto& cell_of) {
    for (std::size_t index = 0; index < copied.size(); ++index) {
      if (index > 0) out += '\t';
      // Tabs and line breaks inside a cell are replaced here, since they would otherwise start a
      // new field or line.
      out += database_state::tsv_cell_text(cell_of(*copied[index]));
    }
    out += '\n';
  };
  // The header goes through the same path as the rows. If every selected row has since gone, it is
  // the only line returned.
  append_line([](const op_schema::ColumnDef& column) { return column.name; });
  for (const auto& row_id : selection->row_ids) {
    const auto row = std::ranges::find(rows, row_id, &sync_lib::DatasourceRow::id);
    if (row == rows.end()) continue;
    append_line([&](const op_schema::ColumnDef& column) { return cell_text(*row, column); });
  }
  return out;
}

// ---- Search ----

void DatabaseState::recompute_search_matches() {
  // Cleared before the query is checked, so shortening the query to nothing also removes the old
  // matches.
  search_matches.clear();
  current_match_index.reset();
  // A single character would match nearly every cell and is not worth highlighting.
  const auto query = base::unicode::to_lower(base::unicode::trim_white_space(search_query));
  if (query.size() <= 1) return;

  const CellNames names(*this);
  const auto column_positions = positions_of(columns);
  // One document is reused for every cell. Each value becomes a string of its own before the next
  // reparse replaces what it was read from.
  base::json::Document scratch;
  for (const std::size_t position : database_state::visible_row_positions(*this)) {
    const auto cells = cells_by_column(rows[position], column_positions);
    for (std::size_t index = 0; index < columns.size(); ++index) {
      if (cells[index] == nullptr) continue;
      const auto& column = columns[index];
      const std::string_view type = column.column_type;
      // Checkboxes show a mark, never text.
      if (type == "checkbox") continue;
      std::string text;
      if (const auto parsed = scratch.reparse(*cells[index]); parsed) {
        const auto value = database_state::json_member(*parsed, "value");
        // Without a "value" member, or when the JSON does not parse, the raw text is searched, the
        // same fallback that cell_display_text uses for copying.
        text = value ? display_text(*value, type) : *cells[index];
      } else {
        text = *cells[index];
      }
      if (type == "select") {
        // The label may be a view of this very text, when no option matches, so it is copied
        // before the assignment.
        text = std::string(names.option_label(column.id, text));
      } else if (type == "person") {
        // The pieces point into the old text; the joined string is complete before it replaces
        // that text.
        text = CellNames::named_list(split_list(text), [&](std::string_view id) { return names.person_name(id); });
      } else if (type == "multi_select") {
        text = CellNames::named_list(split_list(text),
                                     [&](std::string_view id) { return names.option_label(column.id, id); });
      }
      // The query is already lowered, as this search expects. Each hit becomes its own match with
      // a copy of the text that its start and end refer to, ordered by visible row, then column.
      for (const auto& hit : base::text_search::find_lowered(text, query)) {
        search_matches.push_back(SearchMatch{column.id, text, position, hit.start, hit.end});
      }
    }
  }
}

namespace database_state {

std::string cell_display_text(std::string_view value_json, std::string_view column_type) {
  // The document is kept in a local because the values read from it depend on it until
  // display_text has returned a string.
  const auto document = base::json::Document::parse(value_json);
  if (!document) return std::string(value_json);
  const auto value = json_member(document->root(), "value");
  if (!value) return std::string(value_json);
  return display_text(*value, column_type);
}

std::string tsv_cell_text(std::string_view text) {
  std::string out(text);
  // Each character becomes one space, so the length stays the same: a carriage return and line
  // feed pair leaves two spaces.
  std::ranges::replace_if(out, [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return out;
}

}  // namespace database_state

}  // namespace app::state
