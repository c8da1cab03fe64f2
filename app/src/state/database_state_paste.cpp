// A pasted table written into the table on screen: header cells matched to columns (new text columns for the rest),
// a new row per data row and each non-empty cell converted to its column's type.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/log.hpp"
#include "base/text_search.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "state/database_columns.hpp"
#include "state/database_state.hpp"
#include "state/database_values.hpp"

namespace app::state {

namespace {

// paste_table first settles a column for each header cell, then creates the rows and writes their
// cells, converting each text by the type of its column. Number text goes through scan_number, and
// select texts go through new_select_option, which may add options and reload the state midway.
// Failures are logged and skipped, so one bad cell or row does not stop the rest. Created columns,
// rows and written cells push separate undo entries, and a final reload shows the result.
constexpr base::Logger kPasteLog{"app::state::database_state"};

// Only ASCII digits count, which is what lets scan_number narrow them to char without loss.
bool is_decimal_digit(char32_t c) { return c >= '0' && c <= '9'; }

char lower_ascii_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower_ascii_letter(x) == lower_ascii_letter(y); });
}

// The whole text must be one of the words: "YES" matches after folding, "yes please" does not. The
// check mark's bytes lie outside A to Z and pass through unchanged.
bool is_checked_word(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"x", "y", "1", "yes", "\u2713", "true", "done", "checked"};
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), lower_ascii_letter);
  return std::ranges::find(kTrue, lowered) != std::end(kTrue);
}

// The pieces of a pasted multi-select cell: split at commas, trimmed, blanks dropped.
std::vector<std::string_view> option_texts(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= text.size();) {
    // Without a further comma the end is clamped to the text's length, and the next start then
    // lies past it and ends the loop. "a, ,b" gives "a" and "b".
    const std::size_t end = std::min(text.find(',', start), text.size());
    const auto piece = base::unicode::trim_white_space(text.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(piece);
    start = end + 1;
  }
  return pieces;
}

}  // namespace

namespace database_state {

// Reads the first number found in free text and ignores what follows it: "$1,234.50" gives 1234.5,
// "12 kg" gives 12 and "abc" gives none. The digits are gathered into a clean ASCII string first,
// which from_chars then has to accept in full.
std::optional<double> scan_number(std::string_view text) {
  // Works on code points because a currency sign such as € takes several bytes. Invalid UTF-8 is
  // repaired first.
  const std::u32string chars = base::utf8::to_code_points(
      base::utf8::is_valid(text) ? std::string(text) : base::utf8::decode_lossy(text));
  std::string number;
  bool started = false;
  bool digits_seen = false;
  bool point_seen = false;
  const auto digit_after = [&](std::size_t at) { return at + 1 < chars.size() && is_decimal_digit(chars[at + 1]); };

  std::size_t at = 0;
  // Before the first digit: an optional sign, then anything up to the digits is skipped.
  while (at < chars.size() && !digits_seen) {
    const char32_t c = chars[at];
    if (c == '-' && number.empty() && !started) {
      number = "-";
      started = true;
      ++at;
    } else if (is_decimal_digit(c)) {
      number += static_cast<char>(c);
      digits_seen = true;
      ++at;
    } else if (c == '.' && digit_after(at)) {
      // ".5" is a half, not 5.
      number += "0.";
      // The point is marked as seen too, so "-.5" becomes "-0.5" and a second point ends the
      // number.
      digits_seen = point_seen = true;
      ++at;
    } else {
      // A sign right before a currency sign belongs to the amount ("-$5", "-€ 5"); any other skipped text drops it.
      bool keeps_sign = number == "-" && base::text_search::is_currency_symbol(c);
      ++at;
      // Skips to the next character that can begin a number. A point counts only with a digit
      // behind it, so the one in "No. 7" is passed over.
      while (at < chars.size() && chars[at] != '-' && !is_decimal_digit(chars[at]) && !(chars[at] == '.' && digit_after(at))) {
        keeps_sign = keeps_sign && base::unicode::is_white_space(chars[at]);
        ++at;
      }
      if (at == chars.size()) return std::nullopt;
      if (chars[at] == '-') {
        // A minus after skipped text starts the number afresh: "Total -7" reads as -7.
        number = "-";
        started = true;
        ++at;
        continue;
      }
      if (!keeps_sign) number.clear();
      // The loop takes the digit or the point before it.
    }
  }
  if (!digits_seen) return std::nullopt;

  // After the first digit: more digits, one point, and commas between thousands.
  while (at < chars.size()) {
    const char32_t c = chars[at];
    if (is_decimal_digit(c)) {
      number += static_cast<char>(c);
    } else if (c == '.' && !point_seen) {
      number += '.';
      point_seen = true;
    } else if (c == ',' && !point_seen) {
      while (at < chars.size() && chars[at] == ',') ++at;
      // Commas count only when a digit or a point follows, so "3, 4" stops at 3.
      if (at == chars.size()) break;
      if (chars[at] == '.') {
        number += '.';
        point_seen = true;
      } else if (is_decimal_digit(chars[at])) {
        number += static_cast<char>(chars[at]);
      } else {
        break;
      }
    } else {
      break;
    }
    ++at;
  }

  // "12." reads as 12.
  if (number.ends_with('.')) number.pop_back();
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number too large for a double is reported as an error by from_chars and gives none, like
  // unreadable text.
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace database_state

// Returns how many rows were created, including rows in which some cells were skipped or failed.
std::size_t DatabaseState::paste_table(const ui::database_view::paste_parser::ParsedTable& table) {
  // Checked before any column is created, so a table with a header but no rows leaves nothing
  // behind.
  if (!controller || table.rows.empty()) return 0;

  // ---- Columns for the header cells ----
  std::vector<std::optional<std::string>> column_of_cell;
  // Runs parallel to the header: every path through the loop adds exactly one entry, empty where
  // the cells are to be dropped. Missing one would shift all later cells into the wrong column.
  column_of_cell.reserve(table.header.size());
  for (std::size_t index = 0; index < table.header.size(); ++index) {
    const std::string_view name = base::unicode::trim_white_space(table.header[index]);
    auto column = std::ranges::find_if(
        columns, [&](const op_schema::ColumnDef& column) { return names_equal_ignoring_ascii_case(column.name, name); });
    // A first header cell that matches no name falls back to the primary column instead of
    // creating a new one.
    if (column == columns.end() && index == 0) column = std::ranges::find_if(columns, &op_schema::ColumnDef::is_primary);
    if (column != columns.end()) {
      // A column the user may not write takes none of the pasted cells.
      column_of_cell.push_back(may_write_cell(column->id) ? std::optional(column->id) : std::nullopt);
      continue;
    }
    const std::string new_name = name.empty() ? std::string("Column") : std::string(name);
    auto created = controller->add_column(new_name, "text");
    if (!created) {
      kPasteLog.error("Paste: failed to create column '{}': {}", new_name, std::as_const(created.error()));
      column_of_cell.emplace_back();
      continue;
    }
    column_of_cell.push_back(created->column.id);
    // Added at once so that a later header cell of the same name finds this column, and
    // column_type knows it. The id is copied on the line before because the column is moved here.
    columns.push_back(std::move(created->column));
    push_undo_entry(std::move(created->undo_group_id));
  }

  // ---- A row for each data row ----
  const auto column_type = [&](std::string_view column_id) -> std::string {
    // Looked up afresh for each cell, since a new option reloads the state between cells.
    const auto column = std::ranges::find(columns, column_id, &op_schema::ColumnDef::id);
    return column == columns.end() ? std::string("text") : column->column_type;
  };
  // None means the text does not fit the type, and the cell is then left unwritten.
  const auto value_json = [&](std::string_view column_id, std::string_view text) -> std::optional<std::string> {
    const std::string type = column_type(column_id);
    if (type == "url") return database_state::url_cell_json(text);
    if (type == "date") return database_state::iso_date_cell_json(text);
    if (type == "select") {
      auto option_id = database_state::new_select_option(*this, column_id, text);
      if (!option_id) return std::nullopt;
      return database_state::select_cell_json(*option_id);
    }
    if (type == "multi_select") {
      std::vector<std::string> option_ids;
      for (const auto piece : option_texts(text)) {
        if (auto option_id = database_state::new_select_option(*this, column_id, piece)) {
          option_ids.push_back(std::move(*option_id));
        }
      }
      if (option_ids.empty()) return std::nullopt;
      return database_state::multi_select_cell_json(option_ids);
    }
    // Text that is not a checked word writes an unchecked box rather than skipping the cell.
    if (type == "checkbox") return database_state::checkbox_cell_json(is_checked_word(text));
    if (type == "number") {
      const auto number = database_state::scan_number(text);
      if (!number) return std::nullopt;
      return database_state::number_cell_json(*number);
    }
    return database_state::text_cell_json(text);
  };

  std::size_t added = 0;
  for (const auto& cells : table.rows) {
    auto created = controller->create_row();
    if (!created) {
      kPasteLog.error("Paste: failed to add row: {}", std::as_const(created.error()));
      continue;
    }
    const std::string row_id = std::move(created->row.id);
    push_undo_entry(std::move(created->undo_group_id));
    // Cells beyond the header have no column and are ignored; a short row leaves its remaining
    // columns unset.
    for (std::size_t index = 0; index < cells.size() && index < column_of_cell.size(); ++index) {
      if (!column_of_cell[index]) continue;
      const std::string_view text = base::unicode::trim_white_space(cells[index]);
      if (text.empty()) continue;
      const std::string& column_id = *column_of_cell[index];
      const auto json = value_json(column_id, text);
      if (!json) continue;
      auto written = controller->update_cell(row_id, column_id, *json);
      if (!written) {
        kPasteLog.error("Paste: failed to set cell: {}", std::as_const(written.error()));
        continue;
      }
      // Without a group id there is nothing to undo, so no entry is pushed.
      if (!written->undo_group_id.empty()) push_undo_entry(std::move(written->undo_group_id));
    }
    ++added;
  }
  reload();
  return added;
}

}  // namespace app::state
