// The value of one datasource cell, kept as JSON text in the file's `_cells.value_json`:
// {"type":"<case>","value":<content>}, the case name as its tag. Read strictly: the tag
// must name one of the eight cases exactly and the content must have that case's JSON
// type; nothing is ever partly read.
//
// Thread-safety: plain values and pure functions, safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "op_schema/sync_error.hpp"

namespace sync_lib {

// A date or date-and-time in ISO 8601 form, and whether its time is meaningful. Stored
// as {"iso":"…","include_time":…}.
struct DateValue {
  std::string iso;
  bool include_time = false;

  friend bool operator==(const DateValue&, const DateValue&) = default;
};

namespace cell {

struct Text {
  std::string value;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Number {
  double value = 0;
  friend bool operator==(const Number&, const Number&) = default;
};
// The id of the chosen option.
struct Select {
  std::string value;
  friend bool operator==(const Select&, const Select&) = default;
};
struct MultiSelect {
  std::vector<std::string> value;
  friend bool operator==(const MultiSelect&, const MultiSelect&) = default;
};
struct Checkbox {
  bool value = false;
  friend bool operator==(const Checkbox&, const Checkbox&) = default;
};
struct Date {
  DateValue value;
  friend bool operator==(const Date&, const Date&) = default;
};
// User ids.
struct Person {
  std::vector<std::string> value;
  friend bool operator==(const Person&, const Person&) = default;
};
struct Url {
  std::string value;
  friend bool operator==(const Url&, const Url&) = default;
};

}  // namespace cell

// The eight cases in their fixed order; the variant index is the case's position.
using CellValue = std::variant<cell::Text, cell::Number, cell::Select, cell::MultiSelect, cell::Checkbox,
                               cell::Date, cell::Person, cell::Url>;

// The case names, which are also the JSON tags, in variant order.
inline constexpr std::string_view kCellValueTags[] = {"Text",     "Number", "Select", "MultiSelect",
                                                      "Checkbox", "Date",   "Person", "Url"};

// Reads a cell: an object with "type" and "value" in any order (other members skipped, a
// repeated one refused), or the array [type, value]. A failure is JsonSerialization with
// the reader's message.
std::expected<CellValue, op_schema::SyncError> read_cell_value(std::string_view json);

// Reads a date on its own, in the object form or as the array [iso, include_time].
std::expected<DateValue, op_schema::SyncError> read_date_value(std::string_view json);

}  // namespace sync_lib
