#include "sync_lib/row_query.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "datasource_values.hpp"
#include "row_query_reference.hpp"
#include "sync_lib/column_config.hpp"
#include "sync_lib/orderings.hpp"

namespace sync_lib::datasource_store {
namespace {

using detail::cell_value_of;
using detail::checked;
using detail::integer;
using detail::integer_or_zero;
using detail::real_or_zero;
using detail::text_or_empty;
using op_schema::SyncError;

constexpr std::string_view kRowsFailed = "get_rows query failed";
constexpr std::string_view kCellsFailed = "cell query failed";

constexpr std::string_view kRowColumns =
    "r.id, r.order_key, r.document_id, r.created_at, r.modified_at, r.created_by";

// The cell value of alias `s` as idx_cells_value states it.
const std::string kCellValue = fmt::format("({})", cell_value_of("s.value_json"));
// The same lowered, as idx_cells_lower states it.
const std::string kLoweredValue = fmt::format("lower({})", cell_value_of("s.value_json"));

// Above this many rows of a page (offset included) the walks cost about as much as the
// plain statement, which then runs instead.
constexpr std::uint64_t kMostWalkedRows = 20'000;

// An option group with fewer cells than this is read through the value index and sorted;
// a larger one is found by walking the rows in their stored order, which stops at the
// page's end after about page / density rows.
constexpr std::int64_t kSmallGroup = 2'000;

// Integers beyond 2^53 lose digits as REAL, so two of them can be equal as sort keys and
// unequal in the index; a number column holding any is sorted by the plain statement.
constexpr std::string_view kExactIntegerBound = "9007199254740992";

// Cells of this many rows are read per statement; the id list is padded with NULLs to a
// few fixed lengths so that the statements stay few and cached.
constexpr std::size_t kCellBatchSizes[] = {8, 64, 512};

class Statement : public RowStatement {
 public:
  Statement& text(std::string_view part) {
    sql += part;
    return *this;
  }
  Statement& param(SqlValue value) {
    params.push_back(std::move(value));
    return *this;
  }
};

// ---- The plain statement ----

// The filters over the row whose id is `row_id`, each with alias c<position>.
void append_filters(Statement& statement, std::span<const RowFilter> filters, std::string_view row_id) {
  for (std::size_t position = 0; position < filters.size(); ++position) {
    const auto& filter = filters[position];
    const auto alias = fmt::format("c{}", position);
    const auto cell = [&](std::string_view exists, std::string_view condition) {
      statement.text(fmt::format(" AND {0} (SELECT 1 FROM _cells {1} WHERE {1}.row_id = {2} AND {1}.column_id = ?{3})",
                                 exists, alias, row_id, fmt::format(fmt::runtime(condition), alias)));
      statement.param(filter.column_id);
    };
    switch (filter.op) {
      case FilterOp::Equals:
        cell("EXISTS", " AND {0}.value_json = ?");
        statement.param(filter.value);
        break;
      case FilterOp::NotEquals:
        cell("NOT EXISTS", " AND {0}.value_json = ?");
        statement.param(filter.value);
        break;
      case FilterOp::Contains: {
        cell("EXISTS", " AND {0}.value_json LIKE ? ESCAPE '\\'");
        std::string escaped;
        for (const char c : filter.value) {
          if (c == '\\' || c == '%' || c == '_') escaped += '\\';
          escaped += c;
        }
        statement.param(fmt::format("%{}%", escaped));
        break;
      }
      case FilterOp::IsEmpty:
        cell("NOT EXISTS", " AND {0}.value_json IS NOT NULL AND {0}.value_json != ''");
        break;
      case FilterOp::IsNotEmpty:
        cell("EXISTS", " AND {0}.value_json IS NOT NULL AND {0}.value_json != ''");
        break;
    }
  }
}

void append_value_expression(Statement& statement, std::string_view column_id, std::string_view path) {
  statement
      .text("CASE WHEN json_valid((SELECT c.value_json FROM _cells c WHERE c.row_id = r.id AND c.column_id = ?)) "
            "THEN json_extract((SELECT c.value_json FROM _cells c WHERE c.row_id = r.id AND c.column_id = ?), '")
      .text(path)
      .text("') ELSE NULL END");
  statement.param(column_id).param(column_id);
}

// How a column sorts, from its live definition.
struct SortColumn {
  enum class Key : std::uint8_t { Number, SelectOptions, Raw, LowerText };
  Key key = Key::LowerText;
  bool is_multi_select = false;
  // SelectOptions: the options in label order.
  std::vector<SelectOption> options;
};

SortColumn look_up_sort_column(SqlConnection& connection, std::string_view column_id) {
  const SqlValue id[] = {column_id};
  const auto found = connection.query("SELECT column_type, config_json FROM _columns WHERE id = ?1 AND deleted = 0", id);
  SortColumn column;
  // A failed look-up, a missing or removed column and a type that is no text all sort as text.
  if (!found || found->empty() || (*found)[0][0].text() == nullptr) return column;
  const std::string& type = *(*found)[0][0].text();
  if (type == "number") {
    column.key = SortColumn::Key::Number;
  } else if (type == "select" || type == "multi_select") {
    column.is_multi_select = type == "multi_select";
    column.key = SortColumn::Key::Raw;
    if (const auto* config_text = (*found)[0][1].text()) {
      if (auto config = ColumnConfig::from_json(*config_text); config && config->options && !config->options->empty()) {
        column.key = SortColumn::Key::SelectOptions;
        column.options = std::move(*config->options);
        orderings::sort_options_by_label(column.options);
      }
    }
  }
  return column;
}

void append_sort_key(Statement& statement, const SortColumn& column, std::string_view column_id) {
  switch (column.key) {
    case SortColumn::Key::Number:
      statement.text("CAST(");
      append_value_expression(statement, column_id, "$.value");
      statement.text(" AS REAL)");
      return;
    case SortColumn::Key::SelectOptions: {
      statement.text("CASE ");
      for (std::size_t position = 0; position < column.options.size(); ++position) {
        statement.text("WHEN ");
        append_value_expression(statement, column_id, column.is_multi_select ? "$.value[0]" : "$.value");
        statement.text(" = ? THEN ? ").param(column.options[position].id).param(integer(position));
      }
      statement.text("ELSE ? END").param(integer(column.options.size()));
      return;
    }
    case SortColumn::Key::Raw: append_value_expression(statement, column_id, "$.value"); return;
    case SortColumn::Key::LowerText:
      statement.text("lower(");
      append_value_expression(statement, column_id, "$.value");
      statement.text(")");
      return;
  }
}

RowStatement build_reference_statement(const RowQuery& query, std::span<const SortColumn> columns) {
  Statement statement;
  statement.text("SELECT ").text(kRowColumns).text(" FROM _rows r WHERE r.deleted = 0");
  append_filters(statement, query.filters, "r.id");
  if (query.sorts.empty()) {
    statement.text(" ORDER BY r.order_key ASC");
  } else {
    statement.text(" ORDER BY ");
    for (std::size_t index = 0; index < query.sorts.size(); ++index) {
      const auto& sort = query.sorts[index];
      if (index > 0) statement.text(", ");
      statement.text("CASE WHEN ");
      append_value_expression(statement, sort.column_id, "$.value");
      statement.text(" IS NULL OR ");
      append_value_expression(statement, sort.column_id, "$.value");
      statement.text(" = '' THEN 1 ELSE 0 END ASC, ");
      append_sort_key(statement, columns[index], sort.column_id);
      statement.text(sort.descending ? " DESC" : " ASC");
    }
    statement.text(", r.order_key ASC");
  }
  if (query.limit) {
    statement.text(" LIMIT ?").param(integer(*query.limit));
    if (query.offset != 0) statement.text(" OFFSET ?").param(integer(query.offset));
  } else if (query.offset != 0) {
    statement.text(" LIMIT -1 OFFSET ?").param(integer(query.offset));
  }
  return statement;
}

std::vector<SortColumn> look_up_sort_columns(SqlConnection& connection, const RowQuery& query) {
  std::vector<SortColumn> columns;
  columns.reserve(query.sorts.size());
  for (const auto& sort : query.sorts) columns.push_back(look_up_sort_column(connection, sort.column_id));
  return columns;
}

DatasourceRow row_from(const SqlRow& values) {
  DatasourceRow row;
  row.id = text_or_empty(values[0]);
  row.order_key = real_or_zero(values[1]);
  row.document_id = text_or_empty(values[2]);
  row.created_at = integer_or_zero(values[3]);
  row.modified_at = integer_or_zero(values[4]);
  row.created_by = text_or_empty(values[5]);
  return row;
}

std::expected<std::vector<DatasourceRow>, SyncError> run_rows(SqlConnection& connection, const RowStatement& statement) {
  const auto found = VARLO_TRY(checked(connection.query(statement.sql, statement.params), kRowsFailed));
  std::vector<DatasourceRow> rows;
  rows.reserve(found.size());
  for (const auto& values : found) rows.push_back(row_from(values));
  return rows;
}

// The cells of every row, read by batches of row ids instead of one statement per row.
// The columns are read once and joined here: joining them in SQL costs two look-ups per
// cell, more than the cells themselves.
std::expected<void, SyncError> read_cells(SqlConnection& connection, std::vector<DatasourceRow>& rows) {
  if (rows.empty()) return {};
  const auto columns = VARLO_TRY(
      checked(connection.query("SELECT id FROM _columns ORDER BY is_primary DESC, order_key ASC", {}), kCellsFailed));
  std::unordered_map<std::string, std::size_t> place_of_column;
  for (const auto& column : columns) {
    if (const auto* id = column[0].text()) place_of_column.emplace(*id, place_of_column.size());
  }
  struct Placed {
    std::size_t place;
    RowCell cell;
  };
  std::unordered_map<std::string_view, std::vector<Placed>> cells_of;
  cells_of.reserve(rows.size());
  for (const auto& row : rows) cells_of.try_emplace(row.id);
  std::vector<SqlValue> ids;
  for (std::size_t start = 0; start < rows.size();) {
    const std::size_t count = std::min(rows.size() - start, kCellBatchSizes[std::size(kCellBatchSizes) - 1]);
    const std::size_t padded = *std::ranges::find_if(kCellBatchSizes, [&](std::size_t size) { return size >= count; });
    ids.clear();
    for (std::size_t index = 0; index < padded; ++index) {
      ids.push_back(index < count ? SqlValue(rows[start + index].id) : SqlValue());
    }
    std::string sql = "SELECT row_id, column_id, value_json FROM _cells WHERE row_id IN (?";
    for (std::size_t index = 1; index < padded; ++index) sql += ", ?";
    sql += ")";
    const auto found = VARLO_TRY(checked(connection.query(sql, ids), kCellsFailed));
    for (const auto& cell : found) {
      const auto* row_id = cell[0].text();
      const auto* column_id = cell[1].text();
      if (row_id == nullptr || column_id == nullptr) continue;
      const auto row = cells_of.find(*row_id);
      const auto place = place_of_column.find(*column_id);
      // A cell whose column has no definition at all is left out.
      if (row == cells_of.end() || place == place_of_column.end()) continue;
      row->second.push_back({place->second, RowCell{*column_id, cell[2].to_text()}});
    }
    start += count;
  }
  for (auto& row : rows) {
    auto& placed = cells_of[row.id];
    std::ranges::sort(placed, {}, &Placed::place);
    row.cells.reserve(placed.size());
    for (auto& entry : placed) row.cells.push_back(std::move(entry.cell));
  }
  return {};
}

// ---- Walking the value index ----

// Collects the first `wanted` rows of a sorted query, a part of the order at a time.
class PageWalk {
 public:
  PageWalk(SqlConnection& connection, const RowQuery& query, std::uint64_t wanted)
      : connection_(connection), query_(query), wanted_(wanted) {}

  std::uint64_t missing() const { return wanted_ - rows_.size(); }
  std::vector<DatasourceRow>& rows() { return rows_; }
  const std::string& column_id() const { return query_.sorts.front().column_id; }

  // Rows whose cell in the sort column lies in `range`, in the order of `key` (the value
  // or its lowered text) and then the stored order.
  std::expected<void, SyncError> ordered_range(std::string_view range, std::vector<SqlValue> range_params,
                                               bool descending, std::string_view key = kCellValue) {
    if (missing() == 0) return {};
    Statement statement = from_cells(range, std::move(range_params));
    statement.text(" ORDER BY ").text(key).text(descending ? " DESC" : " ASC");
    statement.text(", r.order_key ASC LIMIT ?").param(integer(missing()));
    return take(statement);
  }

  // Rows for which `condition` (over row `r`, cell alias `s`) holds, in the stored order,
  // found by walking the rows in that order.
  std::expected<void, SyncError> walk_rows(std::string_view condition, std::vector<SqlValue> condition_params) {
    if (missing() == 0) return {};
    Statement statement;
    statement.text("SELECT ").text(kRowColumns).text(" FROM _rows r WHERE r.deleted = 0 AND ").text(condition);
    for (auto& value : condition_params) statement.param(std::move(value));
    append_filters(statement, query_.filters, "r.id");
    statement.text(" ORDER BY r.order_key ASC LIMIT ?").param(integer(missing()));
    return take(statement);
  }

  // Rows whose cell lies in one of `ranges` (each a condition on kCellValue with its
  // parameters), found through the value index and put in the stored order.
  std::expected<void, SyncError> indexed_group(const std::vector<std::pair<std::string, std::vector<SqlValue>>>& ranges) {
    if (missing() == 0 || ranges.empty()) return {};
    Statement statement;
    statement.text("SELECT ").text(kRowColumns).text(" FROM (");
    for (std::size_t index = 0; index < ranges.size(); ++index) {
      if (index > 0) statement.text(" UNION ALL ");
      statement.text("SELECT s.row_id AS row_id FROM _cells s WHERE s.column_id = ? AND ").text(ranges[index].first);
      statement.param(column_id());
      for (const auto& value : ranges[index].second) statement.param(value);
    }
    statement.text(") s CROSS JOIN _rows r ON r.id = s.row_id WHERE r.deleted = 0");
    append_filters(statement, query_.filters, "s.row_id");
    statement.text(" ORDER BY r.order_key ASC LIMIT ?").param(integer(missing()));
    return take(statement);
  }

  // How many cells of the sort column hold `value`, counted up to `bound`.
  std::expected<std::int64_t, SyncError> count_value(const std::string& value, std::int64_t bound) {
    Statement statement;
    statement.text("SELECT count(*) FROM (SELECT 1 FROM _cells s WHERE s.column_id = ? AND ")
        .text(kCellValue)
        .text(" = ? LIMIT ?)");
    statement.param(column_id()).param(value).param(bound);
    const auto found = VARLO_TRY(checked(connection_.query(statement.sql, statement.params), kRowsFailed));
    return found.empty() ? 0 : integer_or_zero(found[0][0]);
  }

  // Rows without a value in the sort column: those whose value is NULL (no cell, invalid
  // JSON, no "value") and those whose value is the empty text. Where the key tells the
  // two apart, `null_first` says which come first; otherwise they are one group.
  std::expected<void, SyncError> rows_without_value(std::optional<bool> null_first) {
    if (!null_first) {
      return walk_rows(fmt::format("NOT EXISTS (SELECT 1 FROM _cells s WHERE s.row_id = r.id AND s.column_id = ? AND "
                                   "{0} IS NOT NULL AND {0} != '')",
                                   kCellValue),
                       {column_id()});
    }
    const auto null_value = fmt::format("NOT EXISTS (SELECT 1 FROM _cells s WHERE s.row_id = r.id AND s.column_id = ? "
                                        "AND {} IS NOT NULL)",
                                        kCellValue);
    const auto empty_text = fmt::format("EXISTS (SELECT 1 FROM _cells s WHERE s.row_id = r.id AND s.column_id = ? AND "
                                        "{} = '')",
                                        kCellValue);
    VARLO_TRY(walk_rows(*null_first ? null_value : empty_text, {column_id()}));
    return walk_rows(*null_first ? empty_text : null_value, {column_id()});
  }

  // The statement over the sort column's cells in `range`, joined to their live rows.
  Statement from_cells(std::string_view range, std::vector<SqlValue> range_params, std::string_view extra_columns = {}) {
    Statement statement;
    statement.text("SELECT ").text(kRowColumns).text(extra_columns);
    statement.text(" FROM _cells s CROSS JOIN _rows r ON r.id = s.row_id WHERE s.column_id = ? AND ").text(range);
    statement.param(column_id());
    for (auto& value : range_params) statement.param(std::move(value));
    statement.text(" AND r.deleted = 0");
    append_filters(statement, query_.filters, "s.row_id");
    return statement;
  }

  std::expected<std::vector<SqlRow>, SyncError> run(const RowStatement& statement) {
    return checked(connection_.query(statement.sql, statement.params), kRowsFailed);
  }

 private:
  std::expected<void, SyncError> take(const RowStatement& statement) {
    const auto found = VARLO_TRY(run(statement));
    for (const auto& values : found) rows_.push_back(row_from(values));
    return {};
  }

  SqlConnection& connection_;
  const RowQuery& query_;
  std::uint64_t wanted_;
  std::vector<DatasourceRow> rows_;
};

std::string value_condition(std::string_view comparison) { return fmt::format("{} {}", kCellValue, comparison); }

// A number column: the numeric cells walked in value order (their REAL key orders them the
// same way), merged with the rare text values, whose key is their text cast to a number.
std::expected<bool, SyncError> walk_number(PageWalk& walk, bool descending) {
  Statement huge;
  huge.text(fmt::format("SELECT EXISTS (SELECT 1 FROM _cells s WHERE s.column_id = ? AND {0} > {1} AND {0} < '') "
                        "OR EXISTS (SELECT 1 FROM _cells s WHERE s.column_id = ? AND {0} < -{1})",
                        kCellValue, kExactIntegerBound));
  huge.param(walk.column_id()).param(walk.column_id());
  const auto has_huge = VARLO_TRY(walk.run(huge));
  if (!has_huge.empty() && integer_or_zero(has_huge[0][0]) != 0) return false;

  const auto key_column = fmt::format(", CAST({} AS REAL)", kCellValue);
  const auto texts = VARLO_TRY(walk.run(walk.from_cells(value_condition("> ''"), {}, key_column)));
  if (texts.empty()) {
    VARLO_TRY(walk.ordered_range(value_condition("< ''"), {}, descending));
  } else {
    Statement numbers = walk.from_cells(value_condition("< ''"), {}, key_column);
    numbers.text(" ORDER BY ").text(kCellValue).text(descending ? " DESC" : " ASC");
    numbers.text(", r.order_key ASC LIMIT ?").param(integer(walk.missing()));
    const auto numeric = VARLO_TRY(walk.run(numbers));
    struct Keyed {
      double key;
      DatasourceRow row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(numeric.size() + texts.size());
    for (const auto* part : {&numeric, &texts}) {
      for (const auto& values : *part) keyed.push_back({real_or_zero(values[6]), row_from(values)});
    }
    std::ranges::stable_sort(keyed, [&](const Keyed& a, const Keyed& b) {
      if (orderings::number_less(a.key, b.key)) return !descending;
      if (orderings::number_less(b.key, a.key)) return descending;
      return a.row.order_key < b.row.order_key;
    });
    const auto kept = std::min<std::uint64_t>(keyed.size(), walk.missing());
    for (std::size_t index = 0; index < kept; ++index) walk.rows().push_back(std::move(keyed[index].row));
  }
  // NULL casts to NULL, before the empty text's 0.0.
  VARLO_TRY(walk.rows_without_value(!descending));
  return true;
}

// A select column with options: one group of rows per option in label order, then the
// values that are no option, then the rows without a value.
std::expected<bool, SyncError> walk_select(PageWalk& walk, const SortColumn& column, bool descending) {
  // Only the first option with an id can match; an empty id matches no row with a value
  // (the empty text counts as none), and orders those rows below.
  std::vector<std::string> group_ids;
  for (const auto& option : column.options) {
    if (option.id.empty() || std::ranges::find(group_ids, option.id) != group_ids.end()) continue;
    group_ids.push_back(option.id);
  }
  std::vector<std::string> sorted_ids = group_ids;
  std::ranges::sort(sorted_ids);
  // The values between the option ids, and every number.
  std::vector<std::pair<std::string, std::vector<SqlValue>>> other = {{value_condition("< ''"), {}}};
  std::string below = "";
  for (const auto& id : sorted_ids) {
    other.push_back({fmt::format("{0} > ? AND {0} < ?", kCellValue), {below, id}});
    below = id;
  }
  other.push_back({value_condition("> ?"), {below}});

  const auto option_group = [&](const std::string& id) -> std::expected<void, SyncError> {
    if (walk.missing() == 0) return {};
    const auto cells = VARLO_TRY(walk.count_value(id, kSmallGroup));
    if (cells == 0) return {};
    if (cells < kSmallGroup) return walk.indexed_group({{value_condition("= ?"), {id}}});
    return walk.walk_rows(fmt::format("EXISTS (SELECT 1 FROM _cells s WHERE s.row_id = r.id AND s.column_id = ? AND "
                                      "{} = ?)",
                                      kCellValue),
                          {walk.column_id(), id});
  };
  if (descending) {
    VARLO_TRY(walk.indexed_group(other));
    for (auto id = group_ids.rbegin(); id != group_ids.rend(); ++id) VARLO_TRY(option_group(*id));
  } else {
    for (const auto& id : group_ids) VARLO_TRY(option_group(id));
    VARLO_TRY(walk.indexed_group(other));
  }
  // NULL falls to the position after the options, and so does the empty text unless an
  // option has the empty id.
  std::optional<bool> null_first;
  if (std::ranges::any_of(column.options, [](const SelectOption& option) { return option.id.empty(); })) {
    null_first = descending;
  }
  VARLO_TRY(walk.rows_without_value(null_first));
  return true;
}

// Sorted by the value itself (a select column without readable options): the index order.
std::expected<bool, SyncError> walk_raw(PageWalk& walk, bool descending) {
  if (descending) {
    VARLO_TRY(walk.ordered_range(value_condition("> ''"), {}, true));
    VARLO_TRY(walk.ordered_range(value_condition("< ''"), {}, true));
  } else {
    VARLO_TRY(walk.ordered_range(value_condition("< ''"), {}, false));
    VARLO_TRY(walk.ordered_range(value_condition("> ''"), {}, false));
  }
  VARLO_TRY(walk.rows_without_value(!descending));
  return true;
}

// Sorted by the lowered text of the value (text, date, checkbox and every other type, and
// a column that is gone): every lowered value that is not NULL is a text, so the lowered
// index holds them in key order; NULL lowers to NULL, before the empty text.
std::expected<bool, SyncError> walk_lowered(PageWalk& walk, bool descending) {
  VARLO_TRY(walk.ordered_range(fmt::format("{} > ''", kLoweredValue), {}, descending, kLoweredValue));
  VARLO_TRY(walk.rows_without_value(!descending));
  return true;
}

// The walk needs one sort and a limit.
bool is_walkable(const RowQuery& query) { return query.sorts.size() == 1 && query.limit; }

// The page of a walkable query through the value indexes, or none where the walk does not
// apply: a multi-select with options (the key is its first element), a deep page.
std::expected<std::optional<std::vector<DatasourceRow>>, SyncError> walk_page(SqlConnection& connection,
                                                                             const RowQuery& query,
                                                                             const SortColumn& column) {
  const std::uint64_t wanted = std::uint64_t{query.offset} + *query.limit;
  if (wanted > kMostWalkedRows) return std::nullopt;
  PageWalk walk(connection, query, wanted);
  const bool descending = query.sorts.front().descending;
  bool walked = false;
  switch (column.key) {
    case SortColumn::Key::Number: walked = VARLO_TRY(walk_number(walk, descending)); break;
    case SortColumn::Key::SelectOptions:
      if (column.is_multi_select) return std::nullopt;
      walked = VARLO_TRY(walk_select(walk, column, descending));
      break;
    case SortColumn::Key::Raw: walked = VARLO_TRY(walk_raw(walk, descending)); break;
    case SortColumn::Key::LowerText: walked = VARLO_TRY(walk_lowered(walk, descending)); break;
  }
  if (!walked) return std::nullopt;
  auto& rows = walk.rows();
  if (rows.size() <= query.offset) return std::vector<DatasourceRow>{};
  rows.erase(rows.begin(), rows.begin() + query.offset);
  return std::move(rows);
}

std::expected<std::optional<std::vector<DatasourceRow>>, SyncError> walk_page_with_cells(SqlConnection& connection,
                                                                                        const RowQuery& query,
                                                                                        const SortColumn& column) {
  auto rows = VARLO_TRY(walk_page(connection, query, column));
  if (!rows) return std::nullopt;
  VARLO_TRY(read_cells(connection, *rows));
  return rows;
}

}  // namespace

RowStatement reference_statement(SqlConnection& connection, const RowQuery& query) {
  return build_reference_statement(query, look_up_sort_columns(connection, query));
}

std::expected<std::vector<DatasourceRow>, SyncError> query_rows_reference(SqlConnection& connection,
                                                                          const RowQuery& query) {
  auto rows = VARLO_TRY(run_rows(connection, reference_statement(connection, query)));
  for (auto& row : rows) {
    const SqlValue id[] = {row.id};
    const auto cells = VARLO_TRY(checked(
        connection.query("SELECT c.column_id, c.value_json FROM _cells c JOIN _columns col ON col.id = c.column_id "
                         "WHERE c.row_id = ?1 ORDER BY col.is_primary DESC, col.order_key ASC",
                         id),
        kCellsFailed));
    for (const auto& cell : cells) row.cells.push_back(RowCell{text_or_empty(cell[0]), cell[1].to_text()});
  }
  return rows;
}

std::expected<std::optional<std::vector<DatasourceRow>>, SyncError> query_rows_walked(SqlConnection& connection,
                                                                                     const RowQuery& query) {
  if (!is_walkable(query)) return std::nullopt;
  return walk_page_with_cells(connection, query, look_up_sort_column(connection, query.sorts.front().column_id));
}

std::expected<std::vector<DatasourceRow>, SyncError> query_rows(SqlConnection& connection, const RowQuery& query) {
  // Looked up once, for the walk and for the plain statement where the walk does not apply.
  const auto columns = look_up_sort_columns(connection, query);
  if (is_walkable(query)) {
    if (auto walked = VARLO_TRY(walk_page_with_cells(connection, query, columns.front()))) return std::move(*walked);
  }
  auto rows = VARLO_TRY(run_rows(connection, build_reference_statement(query, columns)));
  VARLO_TRY(read_cells(connection, rows));
  return rows;
}

std::expected<std::optional<DatasourceRow>, SyncError> query_row(SqlConnection& connection, std::string_view row_id) {
  static const std::string kRowById = fmt::format("SELECT {} FROM _rows r WHERE r.id = ?1 AND r.deleted = 0", kRowColumns);
  const SqlValue id[] = {row_id};
  const auto rows = VARLO_TRY(checked(connection.query(kRowById, id), kRowsFailed));
  if (rows.empty()) return std::nullopt;
  std::vector<DatasourceRow> found{row_from(rows.front())};
  VARLO_TRY(read_cells(connection, found));
  return std::move(found.front());
}

}  // namespace sync_lib::datasource_store
