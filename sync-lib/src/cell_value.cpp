/*
 * Parses the JSON text of a cell value or of a date into typed values. Both public readers go
 * through read_with, which reuses a parse buffer and turns a JSON error into a SyncError.
 * cell_from picks the reader of the content by the tag's position in kCellValueTags, and the date
 * case hands its content to date_from.
 */
#include "sync_lib/cell_value.hpp"

#include <algorithm>
#include <array>

#include "base/expected.hpp"
#include "base/json_reader.hpp"

namespace sync_lib {
namespace {

namespace json = base::json;
template <class T>
using Read = std::expected<T, json::Error>;

Read<DateValue> date_from(json::Value value) {
  static constexpr std::array kFields = {json::Field{"iso"}, json::Field{"include_time"}};
  const auto fields = VARLO_TRY(json::read_record(value, "struct DateValue", kFields));
  DateValue date;
  date.iso = VARLO_TRY(json::read_string(*fields[0]));
  date.include_time = VARLO_TRY(json::read_bool(*fields[1]));
  return date;
}

Read<CellValue> cell_from(json::Value value) {
  static constexpr std::array kFields = {json::Field{"type"}, json::Field{"value"}};
  const auto fields = VARLO_TRY(json::read_record(value, "adjacently tagged enum CellValue", kFields));
  const std::string_view tag = VARLO_TRY(json::read_string(*fields[0]));
  const auto* found = std::ranges::find(kCellValueTags, tag);
  if (found == std::end(kCellValueTags)) return std::unexpected(json::unknown_variant(tag, kCellValueTags));
  const json::Value content = *fields[1];
  // The case numbers are positions in kCellValueTags, so reordering that table means reordering
  // these cases. The default takes position 7 and whatever would be added after it.
  switch (found - std::begin(kCellValueTags)) {
    case 0: return cell::Text{std::string(VARLO_TRY(json::read_string(content)))};
    case 1: return cell::Number{VARLO_TRY(json::read_f64(content))};
    case 2: return cell::Select{std::string(VARLO_TRY(json::read_string(content)))};
    case 3: return cell::MultiSelect{VARLO_TRY(json::read_string_list(content))};
    case 4: return cell::Checkbox{VARLO_TRY(json::read_bool(content))};
    case 5: return cell::Date{VARLO_TRY(date_from(content))};
    case 6: return cell::Person{VARLO_TRY(json::read_string_list(content))};
    default: return cell::Url{std::string(VARLO_TRY(json::read_string(content)))};
  }
}

// Grouping reads every cell of a column in a row; one parse buffer per thread spares an
// allocation per cell.
template <class T>
std::expected<T, op_schema::SyncError> read_with(std::string_view text, Read<T> (*read)(json::Value)) {
  // The next call on this thread reparses the same document, so a reader has to return values that
  // own their text, as cell_from does by building a std::string.
  thread_local json::Document document;
  const auto parsed = document.reparse(text);
  // A parse error and a reader's error take the same way out, and just the message is carried into
  // the SyncError.
  auto result = parsed ? read(*parsed) : Read<T>(std::unexpect, parsed.error());
  if (!result) return std::unexpected(op_schema::SyncError::json_serialization(std::move(result).error().message));
  return std::move(result).value();
}

}  // namespace

std::expected<CellValue, op_schema::SyncError> read_cell_value(std::string_view json) {
  return read_with(json, cell_from);
}

std::expected<DateValue, op_schema::SyncError> read_date_value(std::string_view json) {
  return read_with(json, date_from);
}

}  // namespace sync_lib
