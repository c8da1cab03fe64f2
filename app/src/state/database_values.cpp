/*
 * Turns stored cell JSON into plain values, and typed or pasted input back into stored JSON. Most
 * readers go through read_value, which finds the cell with stored_text, parses it and hands its
 * "value" member to a small lambda that checks the shape. Typed dates go through parse_date_input,
 * which tries ISO first and then a list of DatePattern patterns whose order decides ambiguous
 * input. The writers build JSON text by hand, so free text has to pass through append_json_string
 * to be escaped. Nothing is kept between calls; the rows and the clock come from the caller.
 */
#include "state/database_values.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/json_writer.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "sync_lib/column_config.hpp"

namespace app::state::database_state {
namespace {

using base::json::Kind;
using base::json::Value;

// Returns a pointer into `rows`, not a copy, so it holds only while the rows stay unchanged. Null
// covers a missing row, a missing cell and a cell without JSON alike. Only the first row with the
// id is searched: if that row lacks the cell, a later row with the same id is not tried.
const std::string* stored_text(Rows rows, std::string_view row_id, std::string_view column_id) {
  const auto row = std::ranges::find(rows, row_id, &sync_lib::DatasourceRow::id);
  if (row == rows.end()) return nullptr;
  const auto cell = std::ranges::find(row->cells, column_id, &sync_lib::RowCell::column_id);
  if (cell == row->cells.end() || !cell->value_json) return nullptr;
  return &*cell->value_json;
}

// `read` applied to the "value" of the cell's stored JSON; `nothing` when there is no such
// cell, its text is no JSON object or the object has no "value".
template <class Result, class Read>
Result read_value(Rows rows, std::string_view row_id, std::string_view column_id, Result nothing, Read read) {
  const std::string* text = stored_text(rows, row_id, column_id);
  if (text == nullptr) return nothing;
  // The document is local and gone once this function returns, so `read` has to give back data of
  // its own (a string, a date, a flag) and not the Value it was passed.
  const auto document = base::json::Document::parse(*text);
  if (!document) return nothing;
  const auto value = json_member(document->root(), "value");
  if (!value) return nothing;
  return read(*value);
}

// Shared by the two readers that need the date text. A "value" that is a plain string rather than
// an object gives none here, because json_member looks only inside objects.
std::optional<std::string> iso_text(Value value) {
  const auto iso = json_member(value, "iso");
  if (!iso || iso->kind() != Kind::String) return std::nullopt;
  return std::string(iso->string());
}

// ---- Dates ----

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The gate for dates read by DatePattern. The month range is tested before kDays is indexed, as
// month 0 would wrap to a huge index, and the year range before the cast to 32 bits. For February
// 2024 the last day is 28 + 1 = 29; for February 2023 it is 28, so the 29th gives none.
std::optional<CalendarDate> valid_date(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  static constexpr std::array<std::uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < INT32_MIN || year > INT32_MAX || month < 1 || month > 12 || day < 1) return std::nullopt;
  const std::uint32_t last = kDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  if (day > last) return std::nullopt;
  return CalendarDate{static_cast<std::int32_t>(year), month, day};
}

// Pads to the fixed ISO widths: year 2024, month 3, day 5 gives "2024-03-05". The result holds no
// character that JSON must escape, which lets date_cell_json insert it directly.
std::string iso_day(CalendarDate date) { return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only and ignores the locale; other bytes, including those of multi-byte
// characters, pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so `prefix` must already be lower case, as the entries of kNames are.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Keeps trailing white space, unlike trim_white_space: "  5, 2024 " becomes "5, 2024 ". The offset
// is a pointer difference, so the trimmed view must point into `text`; the all-blank case returns
// early and never computes it.
std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = base::unicode::trim_white_space(text);
  return trimmed.empty() ? std::string_view{} : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Reads typed dates with a handful of strftime patterns, as the date library the stored
// forms come from parses them: a space in the pattern takes any white space (or none),
// numbers may follow white space and take 1 or 2 digits (an unsigned year up to 4, a
// signed one any number), "%b" an English month's abbreviation or its full name in any
// case, and the whole text must be used up.
class DatePattern {
 public:
  // `text` is this call's own view, which the helpers shorten through a reference as they consume
  // it, so a caller can try the next pattern on the same input. With "%b %e, %Y", "Mar 5, 2024"
  // loses "Mar", the space, "5", the comma, the space and "2024" in turn, and ends empty.
  static std::optional<CalendarDate> parse(std::string_view text, std::string_view pattern) {
    std::optional<std::int64_t> year;
    std::optional<std::uint32_t> month;
    std::optional<std::uint32_t> day;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
      if (pattern[p] == ' ') {
        text = trim_start(text);
      } else if (pattern[p] != '%') {
        if (!text.starts_with(pattern[p])) return std::nullopt;
        text.remove_prefix(1);
      } else if (++p < pattern.size()) {
        switch (pattern[p]) {
          case 'b': month = month_name(text); break;
          case 'm': month = unsigned_number(text, 2); break;
          case 'd':
          case 'e': day = unsigned_number(text, 2); break;
          case 'Y': year = year_number(text); break;
          default: return std::nullopt;
        }
        if ((pattern[p] == 'Y' && !year) || ((pattern[p] == 'b' || pattern[p] == 'm') && !month) ||
            ((pattern[p] == 'd' || pattern[p] == 'e') && !day)) {
          return std::nullopt;
        }
      }
    }
    // Leftover text refuses the whole pattern: in "12/31/20245" the year takes "2024" and the last
    // "5" remains. Whether the day exists in its month is checked last, when all three parts are
    // known.
    if (!text.empty() || !year || !month || !day) return std::nullopt;
    return valid_date(*year, *month, *day);
  }

 private:
  static std::optional<std::uint32_t> month_name(std::string_view& text) {
    static constexpr std::array<std::string_view, 12> kNames = {"january", "february", "march",     "april",
                                                                "may",     "june",     "july",      "august",
                                                                "september", "october", "november", "december"};
    // The first three letters pick the month, since no two names share them. The full name is then
    // consumed if it is there, otherwise just three letters. "Sept 5, 2024" therefore leaves "t 5,
    // 2024", and the day that follows fails to read.
    for (std::uint32_t index = 0; index < kNames.size(); ++index) {
      const std::string_view name = kNames[index];
      if (!starts_with_ignoring_case(text, name.substr(0, 3))) continue;
      text.remove_prefix(starts_with_ignoring_case(text, name) ? name.size() : 3);
      return index + 1;
    }
    return std::nullopt;
  }

  // Consumes at most `max_digits` digits and leaves the rest in `text`; without a digit it gives
  // none and consumes nothing. The from_chars result needs no check, because callers ask for nine
  // digits at most, which fit in 64 bits.
  static std::optional<std::uint64_t> digits(std::string_view& text, std::size_t max_digits) {
    std::size_t length = 0;
    while (length < text.size() && length < max_digits && is_digit(text[length])) ++length;
    if (length == 0) return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + length, value);
    text.remove_prefix(length);
    return value;
  }

  static std::optional<std::uint32_t> unsigned_number(std::string_view& text, std::size_t max_digits) {
    text = trim_start(text);
    // The narrowing to 32 bits loses nothing: callers pass 2 as the limit, so the value is at most
    // 99.
    return digits(text, max_digits);
  }

  static std::optional<std::int64_t> year_number(std::string_view& text) {
    text = trim_start(text);
    // A signed year takes any number of digits; more than nine name no date we keep.
    if (text.starts_with('-') || text.starts_with('+')) {
      const bool negative = text.front() == '-';
      text.remove_prefix(1);
      const auto value = digits(text, 9);
      // digits stops after nine, so a digit still in front means a longer number. "+1234567890" is
      // refused here instead of being read as 123456789 with a "0" left over.
      if (!value || (!text.empty() && is_digit(text.front()))) return std::nullopt;
      return negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
    }
    // The number is taken as written, with no century added: "24" is the year 24, not 2024.
    return digits(text, 4);
  }
};

// An unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // The digit test also refuses a second sign, inner spaces and an empty text, including a lone
  // "+". A number too large for 32 bits passes it and is caught by the from_chars error below.
  if (text.empty() || !std::ranges::all_of(text, is_digit)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---- Writing ----

void append_json_string(std::string& out, std::string_view text) {
  // The second attempt adds to the same string, so this relies on a refused append_string leaving
  // `out` as it was.
  if (!base::json::append_string(out, text)) base::json::append_string(out, base::utf8::decode_lossy(text));
}

// `type` is inserted without escaping, so it must be a plain word, as the literals passed in this
// code are. The doubled braces are fmt's escape for a single one. The quotes around the text have
// to come from append_json_string: "Text" and "a" give {"type":"Text","value":"a"}.
std::string string_value_cell(std::string_view type, std::string_view text) {
  std::string out = fmt::format(R"({{"type":"{}","value":)", type);
  append_json_string(out, text);
  out += '}';
  return out;
}

// An empty list still writes a complete cell, with "value":[].
std::string string_list_cell(std::string_view type, std::span<const std::string> items) {
  std::string out = fmt::format(R"({{"type":"{}","value":[)", type);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ',';
    append_json_string(out, items[i]);
  }
  out += "]}";
  return out;
}

// A key read as a number: decimal with an optional sign, fraction and exponent.
std::optional<double> read_number(std::string_view text) {
  // from_chars accepts no leading "+", so one is dropped first. In "+-5" it stays, because
  // removing it would turn the text into a valid -5.
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text left after the number refuses the key, as in "12px". The isfinite test is needed because
  // from_chars also reads "inf" and "nan" without an error.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string cell_json(Rows rows, std::string_view row_id, std::string_view column_id) {
  const std::string* text = stored_text(rows, row_id, column_id);
  return text != nullptr ? *text : std::string();
}

std::optional<std::string> cell_select_value(Rows rows, std::string_view row_id, std::string_view column_id) {
  return read_value(rows, row_id, column_id, std::optional<std::string>(), [](Value value) -> std::optional<std::string> {
    // An empty string counts as no selection, which matches select_cell_json writing an emptied
    // select as an empty "value".
    if (value.kind() != Kind::String || value.string().empty()) return std::nullopt;
    return std::string(value.string());
  });
}

std::vector<std::string> cell_multi_select_values(Rows rows, std::string_view row_id, std::string_view column_id) {
  return read_value(rows, row_id, column_id, std::vector<std::string>(), [](Value value) {
    std::vector<std::string> strings;
    if (value.kind() != Kind::Array) return strings;
    for (const Value element : value.elements()) {
      if (element.kind() == Kind::String) strings.emplace_back(element.string());
    }
    return strings;
  });
}

std::vector<std::string> cell_value_strings(Rows rows, std::string_view row_id, std::string_view column_id) {
  return cell_multi_select_values(rows, row_id, column_id);
}

std::optional<CalendarDate> cell_date_iso(Rows rows, std::string_view row_id, std::string_view column_id) {
  return read_value(rows, row_id, column_id, std::optional<CalendarDate>(),
                    [](Value value) -> std::optional<CalendarDate> {
                      const auto iso = iso_text(value);
                      if (!iso) return std::nullopt;
                      return sync_lib::date_display::parse_iso_date(*iso);
                    });
}

bool cell_date_include_time(Rows rows, std::string_view row_id, std::string_view column_id) {
  return read_value(rows, row_id, column_id, false, [](Value value) {
    const auto flag = json_member(value, "include_time");
    return flag && flag->kind() == Kind::Boolean && flag->boolean();
  });
}

// Does not look at "include_time": a cell whose flag is false still gives a time if its "iso" has
// one. "2024-03-05T09:30:00" leaves "09:30:00" after the "T" and gives "09:30".
std::optional<std::string> parse_date_cell(Rows rows, std::string_view row_id, std::string_view column_id) {
  return read_value(rows, row_id, column_id, std::optional<std::string>(),
                    [](Value value) -> std::optional<std::string> {
                      const auto iso = iso_text(value);
                      if (!iso) return std::nullopt;
                      const auto t = iso->find('T');
                      if (t == std::string::npos) return std::nullopt;
                      std::string_view time = std::string_view(*iso).substr(t + 1);
                      // A second "T" ends the time piece, so bytes after it are never used.
                      time = time.substr(0, time.find('T'));
                      // Bytes 0-1 and 3-4 are taken as they are; only a cut through a
                      // multi-byte character is refused.
                      const auto is_boundary = [&](std::size_t at) {
                        // UTF-8 continuation bytes have the form 10xxxxxx, which the mask detects.
                        // The positions tested below are the edges of the two slices, and the end
                        // of the text counts as a boundary, so a time of exactly five bytes
                        // passes.
                        return at >= time.size() || (static_cast<unsigned char>(time[at]) & 0xC0) != 0x80;
                      };
                      if (time.size() < 5 || !is_boundary(2) || !is_boundary(3) || !is_boundary(5)) return std::nullopt;
                      // The byte at position 2 is dropped unseen and a colon put in its place, so
                      // "09-30" also gives "09:30".
                      return fmt::format("{}:{}", time.substr(0, 2), time.substr(3, 2));
                    });
}

// Takes the row itself, so there is no search by row id, and returns its document_id rather than
// the id that stored_text matches on. Without a column id the second part is empty.
std::pair<std::string, std::string> row_cell_value(std::optional<std::string_view> column_id,
                                                   const sync_lib::DatasourceRow& row) {
  std::string stored;
  if (column_id) {
    const auto cell = std::ranges::find(row.cells, *column_id, &sync_lib::RowCell::column_id);
    if (cell != row.cells.end() && cell->value_json) stored = *cell->value_json;
  }
  return {row.document_id, std::move(stored)};
}

std::optional<Value> json_member(Value object, std::string_view key) {
  if (object.kind() != Kind::Object) return std::nullopt;
  std::optional<Value> found;
  // The loop runs to the end on purpose: leaving at the first match would let the first of two
  // equal keys win, while {"value":1,"value":2} has to give 2.
  for (const auto& entry : object.members()) {
    if (entry.key == key) found = entry.value;
  }
  return found;
}

std::optional<std::string> json_value_string(Value value) {
  const auto found = json_member(value, "value");
  // Unlike cell_select_value, this returns an empty string as a value of its own, distinct from
  // none.
  if (!found || found->kind() != Kind::String) return std::nullopt;
  return std::string(found->string());
}

std::string column_date_format(std::span<const op_schema::ColumnDef> columns, std::string_view column_id) {
  const auto column = std::ranges::find(columns, column_id, &op_schema::ColumnDef::id);
  if (column == columns.end()) return "full";
  const auto config = sync_lib::ColumnConfig::from_json(column->config_json);
  if (!config || !config->date_format) return "full";
  return *config->date_format;
}

std::string format_cell_date(std::string_view date_format, CalendarDate date) {
  // "relative" is replaced here and not in column_date_format, so callers of that function still
  // see the column's real setting.
  const std::string_view key = date_format == "relative" ? std::string_view("full") : date_format;
  return sync_lib::date_display::format_date_cell(iso_day(date), key, false);
}

std::optional<CalendarDate> parse_date_input(std::string_view text, const base::Clock& clock) {
  const std::string_view trimmed = base::unicode::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  // Cutting at the first "T" lets a pasted "2024-03-05T09:30" count as its day. The cut applies to
  // this attempt alone; the patterns below get the full trimmed text, so "OCT 5, 2024" still
  // reads.
  if (const auto iso = sync_lib::date_display::parse_iso_date(trimmed.substr(0, trimmed.find('T')))) return iso;
  // The first pattern that yields a real date wins, so the order settles ambiguous input.
  // "03/04/2024" is March 4. "31/12/2024" fails as month 31 and is then read day first, as
  // December 31.
  for (const std::string_view pattern : {"%b %e, %Y", "%b %d, %Y", "%m/%d/%Y", "%d/%m/%Y", "%Y/%m/%d"}) {
    if (const auto date = DatePattern::parse(trimmed, pattern)) return date;
  }
  // The year is appended to the text because DatePattern needs all three parts: "Mar 5" becomes
  // "Mar 5 2024" when today is in 2024. "Feb 29" therefore gives a date only in a leap year. "Mar
  // 5 2023" is refused, since the added year is left over.
  const std::string with_year = fmt::format("{} {}", trimmed, sync_lib::date_display::local_today(clock).year);
  for (const std::string_view pattern : {"%b %e", "%b %d"}) {
    if (const auto date = DatePattern::parse(with_year, fmt::format("{} %Y", pattern))) return date;
  }
  return std::nullopt;
}

std::string date_cell_json(CalendarDate date, bool include_time, std::string_view time_text) {
  std::string iso = iso_day(date);
  if (include_time) {
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    const std::string_view time = base::unicode::trim_white_space(time_text);
    if (const auto colon = time.find(':'); colon != std::string_view::npos) {
      const auto hours = read_u32(base::unicode::trim_white_space(time.substr(0, colon)));
      const auto minutes = read_u32(base::unicode::trim_white_space(time.substr(colon + 1)));
      // Hour and minute are taken together or not at all, so "25:30" becomes 00:00 and not 00:30.
      // "9:5" becomes "T09:05:00". "09:30:15" also falls back to 00:00, because "30:15" after the
      // first colon is not a number.
      if (hours && minutes && *hours < 24 && *minutes < 60) {
        hour = *hours;
        minute = *minutes;
      }
    }
    iso += fmt::format("T{:02}:{:02}:00", hour, minute);
  }
  return fmt::format(R"({{"type":"Date","value":{{"iso":"{}","include_time":{}}}}})", iso, include_time);
}

std::string number_text(double value) {
  // The longest fixed form of a double (a subnormal) is under 330 characters.
  std::array<char, 512> buffer{};
  // With no precision given, to_chars picks the fewest digits that read back exactly, so 2.50
  // gives "2.5". `error` is not tested, which holds only as long as the buffer is larger than the
  // longest result.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), end);
}

std::string text_cell_json(std::string_view text) { return string_value_cell("Text", text); }

std::optional<std::string> number_cell_json(double value) {
  // JSON has no form for infinity or NaN, and writing one would make the whole cell unparsable.
  if (!std::isfinite(value)) return std::nullopt;
  return fmt::format(R"({{"type":"Number","value":{}}})", number_text(value));
}

std::string checkbox_cell_json(bool checked) { return fmt::format(R"({{"type":"Checkbox","value":{}}})", checked); }

std::string select_cell_json(std::string_view option_id) { return string_value_cell("Select", option_id); }

std::string multi_select_cell_json(std::span<const std::string> option_ids) {
  return string_list_cell("MultiSelect", option_ids);
}

std::string person_cell_json(std::span<const std::string> user_ids) { return string_list_cell("Person", user_ids); }

std::string url_cell_json(std::string_view url) { return string_value_cell("Url", url); }

// The text is arbitrary, so it is escaped here, unlike the generated one in date_cell_json. It is
// not checked to be a date: a text that parse_iso_date refuses is stored all the same, and
// cell_date_iso then gives none.
std::string iso_date_cell_json(std::string_view iso) {
  std::string out = R"({"type":"Date","value":{"iso":)";
  append_json_string(out, iso);
  out += R"(,"include_time":false}})";
  return out;
}

// Column types are matched exactly and in lower case, unlike the capitalised kinds written into
// the cell. A number key is parsed and written anew, so "+1e3" is stored as 1000. A checkbox key
// other than "true", such as "True", gives an unchecked box, not none.
std::optional<std::string> group_prefill_json(std::string_view column_type, std::string_view key) {
  if (column_type == "text") return text_cell_json(key);
  if (column_type == "number") {
    const auto number = read_number(key);
    if (!number) return std::nullopt;
    return number_cell_json(*number);
  }
  if (column_type == "checkbox") return checkbox_cell_json(key == "true");
  if (column_type == "select") return select_cell_json(key);
  const std::string one[] = {std::string(key)};
  if (column_type == "multi_select") return multi_select_cell_json(one);
  if (column_type == "date") return iso_date_cell_json(key);
  if (column_type == "person") return person_cell_json(one);
  return std::nullopt;
}

}  // namespace app::state::database_state
