/*
 * Splits rows into labelled groups by their value in one column. Each row's cell is turned into
 * text keys, Grouper collects row positions under each key, and the groups are then sorted,
 * labelled and returned with the rows lacking a value last. The empty key stands for "no value"
 * throughout: sorting, labelling and the final move all rely on it. Row indices are positions in
 * the span given to group_rows, so they are meaningful only with that same span.
 */
#include "sync_lib/group_engine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "sync_lib/cell_value.hpp"
#include "sync_lib/date_display.hpp"
#include "sync_lib/orderings.hpp"

namespace sync_lib::group_engine {
namespace {

enum class GroupedType { Text, Date, Select, MultiSelect, Number, Person, Checkbox, WithoutKeys };

// An unlisted column type is no error: it becomes WithoutKeys, and all rows then end up in the
// single "No value" group.
GroupedType grouped_type(std::string_view column_type) {
  if (column_type == "text") return GroupedType::Text;
  if (column_type == "date") return GroupedType::Date;
  if (column_type == "select") return GroupedType::Select;
  if (column_type == "multi_select") return GroupedType::MultiSelect;
  if (column_type == "number") return GroupedType::Number;
  if (column_type == "person") return GroupedType::Person;
  if (column_type == "checkbox") return GroupedType::Checkbox;
  return GroupedType::WithoutKeys;
}

// UTF-8 continuation bytes have the top bits 10, which is what the mask isolates.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The day of a date's iso text: its first ten bytes when they end on a character boundary
// and their fifth and eighth characters are "-".
std::optional<std::string_view> day_key(std::string_view iso) {
  // A cut after byte ten would split a character if the next byte continued it. "2024-03-05T10:00"
  // passes and gives "2024-03-05".
  if (iso.size() < 10 || (iso.size() > 10 && is_continuation_byte(iso[10]))) return std::nullopt;
  const std::string_view day = iso.substr(0, 10);
  std::size_t character = 0;
  for (const char c : day) {
    // Skipping continuation bytes makes the dash positions count characters instead of bytes.
    if (is_continuation_byte(c)) continue;
    if ((character == 4 || character == 7) && c != '-') return std::nullopt;
    ++character;
  }
  // Ten bytes can hold fewer than eight characters when some take several bytes; the second dash
  // was then never tested, so the text is refused.
  if (character <= 7) return std::nullopt;
  return day;
}

// Together with std::equal_to<>, is_transparent lets the map be searched by string_view without
// building a std::string for each lookup.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct Group {
  RowGroup group;
  double number = 0;  // the key read back, for the number order
};

// Keeps groups in the order their keys first appear, which the stable sorts later use to settle
// ties. The index stores positions instead of pointers because groups_ may reallocate as it grows.
class Grouper {
 public:
  // All keys of one row must be added before the next row starts, since a repeat is noticed only
  // against the last index stored. For row 3 with "a", "b", "a", the second "a" finds 3 at the
  // back and adds nothing. The number is kept from the first row that brings the key.
  void add(std::string_view key, std::size_t row, double number = 0) {
    auto found = index_.find(key);
    if (found == index_.end()) {
      found = index_.emplace(std::string(key), groups_.size()).first;
      groups_.push_back(Group{RowGroup{std::string(key), {}, {}, std::nullopt}, number});
    }
    auto& rows = groups_[found->second].group.row_indices;
    // A list that names one option twice still puts its row into the group once.
    if (rows.empty() || rows.back() != row) rows.push_back(row);
  }

  // Leaves index_ holding positions of groups that are gone, so add must not be called afterwards.
  std::vector<Group> take() { return std::move(groups_); }

 private:
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> index_;
  std::vector<Group> groups_;
};

// Adds the row's keys by the column type; false when the row has none.
bool add_keys(Grouper& grouper, GroupedType type, const CellValue& value, std::size_t row) {
  // The value's kind must fit the column's type. A text value in a number column, for instance,
  // makes get_if return null, and the row counts as having no key.
  switch (type) {
    case GroupedType::Text:
      if (const auto* text = std::get_if<cell::Text>(&value); text && !text->value.empty()) {
        grouper.add(text->value, row);
        return true;
      }
      return false;
    case GroupedType::Date:
      if (const auto* date = std::get_if<cell::Date>(&value)) {
        if (const auto day = day_key(date->value.iso)) {
          grouper.add(*day, row);
          return true;
        }
      }
      return false;
    case GroupedType::Select:
      if (const auto* select = std::get_if<cell::Select>(&value); select && !select->value.empty()) {
        grouper.add(select->value, row);
        return true;
      }
      return false;
    case GroupedType::MultiSelect:
      if (const auto* multi = std::get_if<cell::MultiSelect>(&value); multi && !multi->value.empty()) {
        // The row joins one group per distinct id, so the group sizes can add up to more than the
        // number of rows.
        for (const auto& id : multi->value) grouper.add(id, row);
        return true;
      }
      return false;
    case GroupedType::Number:
      if (const auto* number = std::get_if<cell::Number>(&value)) {
        grouper.add(number_key(number->value), row, number->value);
        return true;
      }
      return false;
    case GroupedType::Person:
      if (const auto* person = std::get_if<cell::Person>(&value); person && !person->value.empty()) {
        // Only the first person decides the group; a row with several people still appears once.
        grouper.add(person->value.front(), row);
        return true;
      }
      return false;
    case GroupedType::Checkbox:
      if (const auto* checkbox = std::get_if<cell::Checkbox>(&value)) {
        // An unchecked box is a value with the key "false", distinct from a cell with no value.
        grouper.add(checkbox->value ? "true" : "false", row);
        return true;
      }
      return false;
    case GroupedType::WithoutKeys: return false;
  }
  return false;
}

const SelectOption* option_with_id(std::span<const SelectOption> options, std::string_view id) {
  const auto found = std::ranges::find(options, id, &SelectOption::id);
  return found == options.end() ? nullptr : &*found;
}

// Needs the key in its final form. A select id that matches no option falls through to the end,
// where the raw id becomes the label and no color is set.
void label(RowGroup& group, GroupedType type, std::span<const SelectOption> options) {
  if (group.key.empty()) {
    group.label = "No value";
    return;
  }
  switch (type) {
    case GroupedType::Date: group.label = date_display::format_date_cell(group.key, "full", false); return;
    case GroupedType::Checkbox: group.label = group.key == "true" ? "Checked" : "Unchecked"; return;
    case GroupedType::Select:
    case GroupedType::MultiSelect:
      if (const auto* option = option_with_id(options, group.key)) {
        group.label = option->label;
        group.color = option->color;
        return;
      }
      break;
    default: break;
  }
  group.label = group.key;
}

// Where the empty key lands here is provisional, as group_rows moves it last. Equal sort keys keep
// their first-seen order.
void sort_groups(std::vector<Group>& groups, GroupedType type, std::span<const SelectOption> options) {
  using orderings::stable_sort_by_key;
  switch (type) {
    case GroupedType::Text:
    case GroupedType::Person:
      stable_sort_by_key(
          groups, [](const Group& g) { return orderings::case_insensitive_key(g.group.key); }, std::less<>{});
      return;
    case GroupedType::Date:
      // Days written year first with padded fields sort by date when compared as plain text.
      std::ranges::stable_sort(groups, std::less<>{}, [](const Group& g) -> const std::string& { return g.group.key; });
      return;
    case GroupedType::Number:
      std::ranges::stable_sort(groups, orderings::number_less, [](const Group& g) {
        // The empty group carries the default number 0, which would otherwise place it among the
        // real values.
        return g.group.key.empty() ? std::numeric_limits<double>::max() : g.number;
      });
      return;
    case GroupedType::Checkbox:
      // Unchecked comes before checked; the empty key ties with checked until group_rows moves it.
      std::ranges::stable_sort(groups, std::less<>{}, [](const Group& g) { return g.group.key == "false" ? 0 : 1; });
      return;
    case GroupedType::Select:
    case GroupedType::MultiSelect:
      stable_sort_by_key(
          groups,
          [&](const Group& g) {
            // Groups follow the order of the options. With three options, known ids rank 0 to 2,
            // unknown ids 3 and the empty key 4.
            if (g.group.key.empty()) return options.size() + 1;
            const auto* option = option_with_id(options, g.group.key);
            return option ? static_cast<std::size_t>(option - options.data()) : options.size();
          },
          std::less<>{});
      return;
    case GroupedType::WithoutKeys: return;
  }
}

}  // namespace

// Writes a number as plain decimal text so that equal values share a key: 5.0 gives "5", and both
// zeros give "0".
std::string number_key(double value) {
  // The bound keeps the cast well inside the 64-bit range and within the whole numbers a double
  // holds exactly.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return fmt::format("{}", static_cast<std::int64_t>(value));
  }
  // The shortest digits that read back as the same double, then written out without an
  // exponent (a fixed-format conversion would print every exact digit of a large value).
  char buffer[32];
  // The longest shortest-form double takes 24 characters, as in "-1.7976931348623157e+308", so 32
  // bytes are enough.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const auto e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  // to_chars writes a plus before positive exponents, but from_chars does not accept one.
  if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // Where the point goes, counted in digits from the first.
  const int point = exponent + 1;
  const int length = static_cast<int>(digits.size());
  std::string out = value < 0 ? "-" : "";
  // For 0.00025 the digits are "25" and the exponent -4, so point is -3 and three zeros go between
  // "0." and the digits.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= length) {
    // For 1.5e20 the digits are "15" and point is 21, so 19 zeros follow.
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
  } else {
    // For 1234.5 the digits are "12345" and point is 4, which splits them into "1234" and "5".
    out += std::string_view(digits).substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += std::string_view(digits).substr(static_cast<std::size_t>(point));
  }
  return out;
}

// An unknown column and an empty row list both give no groups at all. Otherwise each row lands in
// at least one group.
std::vector<RowGroup> group_rows(std::span<const DatasourceRow> rows, std::span<const op_schema::ColumnDef> columns,
                                 std::span<const std::pair<std::string, ColumnConfig>> column_configs,
                                 std::string_view group_column_id) {
  const auto column = std::ranges::find(columns, group_column_id, &op_schema::ColumnDef::id);
  if (column == columns.end()) return {};
  std::span<const SelectOption> options;
  // Options are optional: without them the span stays empty, and select groups are labelled with
  // their raw ids. The span borrows from column_configs.
  if (const auto config = std::ranges::find(column_configs, group_column_id, &std::pair<std::string, ColumnConfig>::first);
      config != column_configs.end() && config->second.options) {
    options = *config->second.options;
  }
  if (rows.empty()) return {};

  const GroupedType type = grouped_type(column->column_type);
  Grouper grouper;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    bool has_key = false;
    if (type != GroupedType::WithoutKeys) {
      const auto& cells = rows[row].cells;
      const auto cell = std::ranges::find(cells, group_column_id, &RowCell::column_id);
      if (cell != cells.end() && cell->value_json && !cell->value_json->empty()) {
        if (const auto value = read_cell_value(*cell->value_json)) has_key = add_keys(grouper, type, *value, row);
      }
    }
    // Catches a missing cell, empty JSON, an unreadable value and a value that yields no key
    // alike.
    if (!has_key) grouper.add("", row);
  }

  auto groups = grouper.take();
  if (groups.size() >= 2) sort_groups(groups, type, options);
  std::vector<RowGroup> result;
  result.reserve(groups.size());
  for (auto& group : groups) {
    label(group.group, type, options);
    result.push_back(std::move(group.group));
  }
  // Rotating instead of swapping keeps the others in order: "", A, B becomes A, B, "".
  const auto no_value = std::ranges::find(result, "", &RowGroup::key);
  if (no_value != result.end()) std::rotate(no_value, no_value + 1, result.end());
  return result;
}

}  // namespace sync_lib::group_engine
