/*
 * Translates table cells both ways between the model's loose JSON and the stored form, an object
 * with "type" and "value". coerce_cell_value picks a conversion by the column's type and answers
 * with the stored JSON or with a refusal naming the column. CellTextRenderer reads the select
 * configurations once, then turns the cells of a row into one text per column, with option ids
 * shown as labels. row_cell_texts does the same for a single row.
 */
#include "agent_tools/chat_setup/cell_values.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "ascii.hpp"
#include "base/unicode.hpp"
#include "sync_lib/column_config.hpp"

namespace agent_tools::chat_setup {
namespace {

using nlohmann::json;

// What the model's value reads as where a text is wanted: null is empty, a string itself,
// anything else its compact JSON.
std::string value_text(const json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// The texts of an array's elements, or of the one value that is no array.
std::vector<std::string> value_texts(const json& value) {
  std::vector<std::string> texts;
  if (value.is_array()) {
    for (const auto& element : value) texts.push_back(value_text(element));
  } else {
    // A lone value counts as a list of one, so null gives one empty text and not an empty list.
    texts.push_back(value_text(value));
  }
  return texts;
}

// A decimal floating-point number: an optional sign, digits with an optional fraction and
// exponent, or inf, infinity and nan in any letter case. No digit group separators, no
// hexadecimal, no "nan(…)".
std::optional<double> parse_decimal(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
  // The second sign must be refused here: with its plus taken off, "+-5" would otherwise read as
  // -5. The bracket test is needed because from_chars accepts "nan(…)".
  if (body.empty() || body[0] == '+' || body[0] == '-' || body.find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  // from_chars reads a leading minus but no plus.
  const std::string_view readable = text.starts_with('+') ? body : text;
  double value = 0;
  const auto [end, error] = std::from_chars(readable.data(), readable.data() + readable.size(), value,
                                            std::chars_format::general);
  // Checked before the range error, so that "1e999x" is refused for its tail while "1e999" goes on
  // to become an infinity.
  if (end != readable.data() + readable.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large becomes an infinity and too small a zero, each with its sign.
    const std::string copy(readable);
    // strtod needs a terminated string, which a view does not promise; hence the copy.
    return std::strtod(copy.c_str(), nullptr);
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

// The stored form of a cell: type "Number" with 3.5 gives {"type":"Number","value":3.5}.
std::string cell_json(std::string_view type, json value) {
  return json{{"type", type}, {"value", std::move(value)}}.dump();
}

// The option list of a select column; empty when the configuration does not read.
std::vector<sync_lib::SelectOption> column_options(const op_schema::ColumnDef& column) {
  auto config = sync_lib::ColumnConfig::from_json(column.config_json);
  if (!config || !config->options) return {};
  return std::move(*config->options);
}

// Finds the option `text` means and answers with its id, the form that is stored. Ids are tried
// over the whole list before labels, so a label that equals another option's id cannot take its
// place. With the label "Done", the text "done" finds that option; the first match wins where
// labels repeat. A refusal lists the labels, so the caller can choose again.
std::expected<std::string, std::string> option_id(std::string_view text,
                                                  std::span<const sync_lib::SelectOption> options,
                                                  const op_schema::ColumnDef& column) {
  for (const auto& option : options) {
    if (option.id == text) return option.id;
  }
  for (const auto& option : options) {
    if (ascii::equals_ignoring_case(option.label, text)) return option.id;
  }
  std::string valid;
  for (const auto& option : options) {
    if (!valid.empty()) valid += ", ";
    valid += option.label;
  }
  if (options.empty()) valid = "(no options defined yet)";
  return std::unexpected(
      fmt::format("'{}' is not a valid option for column '{}'. Valid options: {}", text, column.name, valid));
}

// Null counts as 0, and texts are trimmed before they are parsed; booleans, arrays and objects are
// refused.
std::expected<double, std::string> number_of(const op_schema::ColumnDef& column, const json& value) {
  if (value.is_null()) return 0.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto parsed = parse_decimal(base::unicode::trim_white_space(text))) return *parsed;
    return std::unexpected(fmt::format("column '{}' is a number; '{}' is not numeric", column.name, text));
  }
  return std::unexpected(fmt::format("column '{}' is a number; got {}", column.name, value.dump()));
}

// Never fails: what is not recognised counts as unchecked. " Yes " is trimmed and lower-cased to a
// listed word and gives true. Numbers are true unless zero, but a text must be one of the words,
// so the number 2 is true and the text "2" is false.
bool checkbox_of(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (!value.is_string()) return false;
  const std::string word = ascii::to_lower(base::unicode::trim_white_space(value.get_ref<const std::string&>()));
  static constexpr std::array<std::string_view, 6> kTrue{"1", "on", "yes", "true", "done", "checked"};
  for (std::string_view candidate : kTrue) {
    if (word == candidate) return true;
  }
  return false;
}

// Makes a rendered text fit one cell of a pipe-delimited line.
std::string one_line(std::string text) {
  // Both replacements are one character for one, so "a|b" becomes "a/b" and the length stays the
  // same.
  for (char& c : text) {
    if (c == '\n') c = ' ';
    if (c == '|') c = '/';
  }
  return text;
}

}  // namespace

// The type is compared exactly, letter case included. Only number, select and multi_select can
// refuse a value; the other types take whatever text the value gives, so a date or a url is stored
// unchecked.
std::expected<std::string, std::string> coerce_cell_value(const op_schema::ColumnDef& column, const json& value) {
  const std::string_view type = column.column_type;
  if (type == "number") {
    auto number = number_of(column, value);
    if (!number) return std::unexpected(std::move(number).error());
    // A value that is not finite has no JSON number; it is stored as null.
    return cell_json("Number", std::isfinite(*number) ? json(*number) : json(nullptr));
  }
  if (type == "select") {
    const auto options = column_options(column);
    auto id = option_id(value_text(value), options, column);
    if (!id) return std::unexpected(std::move(id).error());
    return cell_json("Select", std::move(*id));
  }
  if (type == "multi_select") {
    const auto options = column_options(column);
    json ids = json::array();
    for (const auto& text : value_texts(value)) {
      // Skipping empty texts lets null, an empty string or an empty array store an empty list. One
      // unknown option refuses the whole value, and repeated options are kept as given.
      if (text.empty()) continue;
      auto id = option_id(text, options, column);
      if (!id) return std::unexpected(std::move(id).error());
      ids.push_back(std::move(*id));
    }
    return cell_json("MultiSelect", std::move(ids));
  }
  if (type == "checkbox") return cell_json("Checkbox", checkbox_of(value));
  if (type == "date") return cell_json("Date", json{{"include_time", false}, {"iso", value_text(value)}});
  if (type == "person") return cell_json("Person", value_texts(value));
  if (type == "url") return cell_json("Url", value_text(value));
  // A column type not named above is stored as text too.
  return cell_json("Text", value_text(value));
}

// Keeps one entry per column, in the given order, also when a configuration does not read; render
// relies on this for the order of its texts.
CellTextRenderer::CellTextRenderer(std::span<const op_schema::ColumnDef> columns) {
  columns_.reserve(columns.size());
  for (const auto& column : columns) {
    Column& out = columns_.emplace_back(Column{column.id, false, {}});
    // Matches both "select" and "multi_select", in any letter case.
    if (ascii::to_lower(column.column_type).find("select") == std::string::npos) continue;
    // Parsed without exceptions. When the configuration is broken or has no option array,
    // maps_options stays false and the column's cells show their stored ids.
    json config = json::parse(column.config_json, nullptr, false);
    if (config.is_discarded() || !config.is_object()) continue;
    const auto options = config.find("options");
    if (options == config.end() || !options->is_array()) continue;
    out.maps_options = true;
    out.options = std::move(*options);
  }
}

// Answers with exactly one text per column, in column order, whatever the order of `cells`. Cells
// of unknown columns are ignored, the first of several cells for one column counts, and a missing
// or blank cell gives an empty text.
std::vector<std::string> CellTextRenderer::render(std::span<const sync_lib::RowCell> cells) const {
  std::vector<std::string> texts;
  texts.reserve(columns_.size());
  for (const Column& column : columns_) {
    const sync_lib::RowCell* cell = nullptr;
    for (const auto& candidate : cells) {
      if (candidate.column_id == column.id) {
        cell = &candidate;
        break;
      }
    }
    const std::string_view stored =
        cell != nullptr && cell->value_json ? base::unicode::trim_white_space(*cell->value_json) : std::string_view();
    if (stored.empty()) {
      texts.emplace_back();
      continue;
    }
    json parsed = json::parse(stored, nullptr, false);
    // A stored text that is not JSON is shown as it stands rather than dropped.
    if (parsed.is_discarded()) {
      texts.push_back(one_line(std::string(stored)));
      continue;
    }
    json value;
    // Unwraps the stored form: {"type":"Number","value":3.5} goes on as 3.5. JSON without a
    // "value" member is taken as the value itself.
    if (const auto member = parsed.is_object() ? parsed.find("value") : parsed.end();
        parsed.is_object() && member != parsed.end()) {
      value = std::move(*member);
    } else {
      value = std::move(parsed);
    }
    if (!column.maps_options) {
      texts.push_back(one_line(value_text(value)));
      continue;
    }
    const auto label_of = [&](const std::string& id) -> std::string {
      for (const auto& option : column.options) {
        if (!option.is_object()) continue;
        const auto option_id = option.find("id");
        if (option_id == option.end() || !option_id->is_string() || option_id->get_ref<const std::string&>() != id) {
          continue;
        }
        const auto label = option.find("label");
        return label != option.end() && label->is_string() ? label->get<std::string>() : id;
      }
      return id;
    };
    std::string text;
    if (value.is_string()) {
      text = label_of(value.get_ref<const std::string&>());
    } else if (value.is_array()) {
      bool first = true;
      for (const auto& element : value) {
        // Elements that are not strings are left out; `first` changes only for shown ones, so no
        // stray separator appears.
        if (!element.is_string()) continue;
        if (!first) text += ", ";
        first = false;
        text += label_of(element.get_ref<const std::string&>());
      }
    } else {
      text = value.dump();
    }
    texts.push_back(one_line(std::move(text)));
  }
  return texts;
}

// Reads the column configurations again on each call; for many rows of one table, keep a
// CellTextRenderer and call render per row.
std::vector<std::string> row_cell_texts(std::span<const sync_lib::RowCell> cells,
                                        std::span<const op_schema::ColumnDef> columns) {
  return CellTextRenderer(columns).render(cells);
}

}  // namespace agent_tools::chat_setup
