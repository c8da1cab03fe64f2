/*
 * Parses a column's settings from JSON text into a ColumnConfig. The readers for a format, an
 * option and a list of options check the shape of their value and return either the result or a
 * json::Error; from_json looks up the optional members and runs the matching reader on each one
 * present. The first error ends the parse, so a caller gets a complete config or none.
 */
#include "sync_lib/column_config.hpp"

#include <algorithm>
#include <array>

#include "base/expected.hpp"

namespace sync_lib {
namespace {

namespace json = base::json;
template <class T>
using Read = std::expected<T, json::Error>;

// The position of a name is the numeric value of its NumberFormat: format_named finds "percent" at
// index 2 and casts 2 to the enum. Reordering only one of the two would map names to the wrong
// format.
constexpr std::string_view kFormatNames[] = {"plain", "currency", "percent"};

Read<NumberFormat> format_named(std::string_view name) {
  const auto* found = std::ranges::find(kFormatNames, name);
  if (found == std::end(kFormatNames)) return std::unexpected(json::unknown_variant(name, kFormatNames));
  return static_cast<NumberFormat>(found - std::begin(kFormatNames));
}

// A unit variant: its name, or an object holding only that name with null.
Read<NumberFormat> format_from(json::Value value) {
  if (value.kind() == json::Kind::String) return format_named(value.string());
  if (value.kind() != json::Kind::Object || value.size() != 1) {
    return std::unexpected(json::invalid_type(value, "enum NumberFormat"));
  }
  // The size check above makes this first member the only one. {"currency": null} gives the same
  // result as "currency", {"currency": 1} fails on its content, and {"other": 1} fails on the
  // name, which is read first.
  const auto [name, content] = *value.members().begin();
  const auto format = VARLO_TRY(format_named(name));
  if (!content.is_null()) return std::unexpected(json::invalid_type(content, "unit variant"));
  return format;
}

Read<SelectOption> option_from(json::Value value) {
  static constexpr std::array kFields = {json::Field{"id"}, json::Field{"label"}, json::Field{"color"}};
  const auto fields = VARLO_TRY(json::read_record(value, "struct SelectOption", kFields));
  // The fields are dereferenced without a test, which relies on read_record failing when a field
  // not marked Optional is absent.
  return SelectOption{std::string(VARLO_TRY(json::read_string(*fields[0]))),
                      std::string(VARLO_TRY(json::read_string(*fields[1]))),
                      std::string(VARLO_TRY(json::read_string(*fields[2])))};
}

Read<std::vector<SelectOption>> options_from(json::Value value) {
  if (value.kind() != json::Kind::Array) return std::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<SelectOption> options;
  options.reserve(value.size());
  // One bad element fails the whole list.
  for (const json::Value element : value.elements()) options.push_back(VARLO_TRY(option_from(element)));
  return options;
}

// Reads a present member with `read`; an absent one stays absent.
template <class T, class F>
std::expected<void, json::Error> read_optional(const std::optional<json::Value>& value, std::optional<T>& out,
                                               F&& read) {
  if (!value) return {};
  out = T(VARLO_TRY(read(*value)));
  return {};
}

}  // namespace

std::expected<ColumnConfig, json::Error> ColumnConfig::from_json(std::string_view text) {
  static constexpr auto kOptional = json::Presence::Optional;
  // The order here fixes the indexes used below: fields[0] is format and fields[5] is width.
  static constexpr std::array kFields = {
      json::Field{"format", kOptional},       json::Field{"precision", kOptional},
      json::Field{"options", kOptional},      json::Field{"include_time", kOptional},
      json::Field{"date_format", kOptional},  json::Field{"width", kOptional}};
  const auto document = VARLO_TRY(json::Document::parse(text));
  const auto fields = VARLO_TRY(json::read_record(document.root(), "struct ColumnConfig", kFields));
  ColumnConfig config;
  VARLO_TRY(read_optional(fields[0], config.format, format_from));
  VARLO_TRY(read_optional(fields[1], config.precision, json::read_u8));
  VARLO_TRY(read_optional(fields[2], config.options, options_from));
  VARLO_TRY(read_optional(fields[3], config.include_time, json::read_bool));
  VARLO_TRY(read_optional(fields[4], config.date_format, json::read_string));
  VARLO_TRY(read_optional(fields[5], config.width, json::read_f64));
  return config;
}

}  // namespace sync_lib
