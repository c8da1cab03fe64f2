// A column's configuration, kept as JSON text in the datasource file's
// `_columns.config_json`: number format and precision, select options, date display.
// Every member is optional and a JSON null counts as absent. The reader is strict: a
// text it does not accept gives no configuration at all.
//
// Thread-safety: plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"

namespace sync_lib {

enum class NumberFormat : std::uint8_t { Plain, Currency, Percent };

struct SelectOption {
  std::string id;
  std::string label;
  std::string color;

  friend bool operator==(const SelectOption&, const SelectOption&) = default;
};

struct ColumnConfig {
  std::optional<NumberFormat> format;
  std::optional<std::uint8_t> precision;
  std::optional<std::vector<SelectOption>> options;
  std::optional<bool> include_time;
  std::optional<std::string> date_format;
  std::optional<double> width;

  // An object of the six members in any order (others skipped, a repeated one refused),
  // or an array of exactly six values in member order; white space only around it, and
  // no nesting 128 levels deep. `format` is "plain", "currency" or "percent", or an object
  // with that name as its only member and null as its value; `precision` an integer from
  // 0 to 255. Each option is an object with `id`, `label` and `color` (all texts, all
  // required) or an array of the three.
  static std::expected<ColumnConfig, base::json::Error> from_json(std::string_view json);

  friend bool operator==(const ColumnConfig&, const ColumnConfig&) = default;
};

}  // namespace sync_lib
