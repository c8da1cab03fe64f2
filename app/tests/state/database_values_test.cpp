/*
 * Runs fixed tables of inputs through the functions that read, show, parse and write the JSON text
 * of a table's cells, and compares the results exactly. The reader tests start from rows that a
 * small helper builds around one stored text, so a case differs from its neighbours in that text
 * alone. The writer tests compare bytes, since the stored form itself is what must not change. The
 * last test hands written forms to Python's json module, as a second judge that shares no code
 * with the writers. Dates that depend on today take it from a manual clock and a scoped time zone,
 * which keeps the results the same on any day and machine.
 */
#include "state/database_values.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <python_oracle.hpp>
#include <time_zone.hpp>

#include "base/clock.hpp"

namespace app::state::database_state {
namespace {

using sync_lib::DatasourceRow;
using sync_lib::RowCell;

// One row "r1" whose cell in "c" holds `stored` (no value text when absent).
std::vector<DatasourceRow> one_cell(std::optional<std::string> stored) {
  DatasourceRow row;
  row.id = "r1";
  row.document_id = "doc-1";
  // The valid "other" cell stands first, so a reader that took the first cell, or ignored the
  // column id, would return "x" and fail.
  row.cells = {RowCell{"other", R"({"type":"Text","value":"x"})"}, RowCell{"c", std::move(stored)}};
  return {row};
}

CalendarDate day(std::int32_t year, std::uint32_t month, std::uint32_t day_of_month) {
  return CalendarDate{year, month, day_of_month};
}

// Runs seven readers over the same stored text in each case, not just the one that fits its type.
// A Select cell must therefore give empty lists, no date and no time, and text that is no JSON
// gives the fallbacks instead of an error.
TEST(DatabaseValuesTest, ReadersTakeWhatTheCellHoldsAndNothingElse) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    std::optional<std::string> select;
    // Expected from both cell_multi_select_values and cell_value_strings, which must agree on each
    // of these cases.
    std::vector<std::string> strings;
    std::optional<CalendarDate> date;
    // Not optional: a missing flag reads as false, and so does one that is no boolean, such as
    // "yes".
    bool include_time;
    // Read from the iso text without regard to include_time: the "ab:cd" case has a time although
    // its flag reads false.
    std::optional<std::string> time;
  };
  // The time is the first five bytes of the piece after the first T: "2024-03-05T09:07:00" gives
  // "09:07", and "2024-03-05Tab:cdT1" splits into the date, "ab:cd" and "1" and gives "ab:cd",
  // with no check for digits. "T9" is too short, so there is no time, yet the date still stands.
  // The members are also read apart from each other: a numeric iso gives no date while
  // include_time stays true.
  const std::vector<Case> cases = {
      {"empty select", R"({"type":"Select","value":""})", std::nullopt, {}, std::nullopt, false, std::nullopt},
      {"select", R"({"type":"Select","value":"abc"})", "abc", {}, std::nullopt, false, std::nullopt},
      {"a repeated value: the last counts", R"({"type":"Select","value":"a","value":"b"})", "b", {}, std::nullopt,
       false, std::nullopt},
      {"multi-select skips what is no string", R"({"type":"MultiSelect","value":["a",1,"b",null]})", std::nullopt,
       {"a", "b"}, std::nullopt, false, std::nullopt},
      {"person", R"({"type":"Person","value":["u1","u2"]})", std::nullopt, {"u1", "u2"}, std::nullopt, false,
       std::nullopt},
      {"not JSON", "Hello", std::nullopt, {}, std::nullopt, false, std::nullopt},
      {"no value member", R"({"type":"Select"})", std::nullopt, {}, std::nullopt, false, std::nullopt},
      {"no value text", std::nullopt, std::nullopt, {}, std::nullopt, false, std::nullopt},
      {"date and time", R"({"type":"Date","value":{"iso":"2024-03-05T09:07:00","include_time":true}})", std::nullopt,
       {}, day(2024, 3, 5), true, "09:07"},
      {"date only", R"({"type":"Date","value":{"iso":"2024-03-05","include_time":false}})", std::nullopt, {},
       day(2024, 3, 5), false, std::nullopt},
      {"a time piece under five bytes", R"({"type":"Date","value":{"iso":"2024-03-05T9","include_time":true}})",
       std::nullopt, {}, day(2024, 3, 5), true, std::nullopt},
      {"time bytes as they are, up to the next T",
       R"({"type":"Date","value":{"iso":"2024-03-05Tab:cdT1","include_time":"yes"}})", std::nullopt, {},
       day(2024, 3, 5), false, "ab:cd"},
      {"a cut through a character", R"({"type":"Date","value":{"iso":"2024-03-05T1é:00","include_time":true}})",
       std::nullopt, {}, day(2024, 3, 5), true, std::nullopt},
      {"a day that does not exist", R"({"type":"Date","value":{"iso":"2024-02-30","include_time":false}})",
       std::nullopt, {}, std::nullopt, false, std::nullopt},
      {"iso not a string", R"({"type":"Date","value":{"iso":20240305,"include_time":true}})", std::nullopt, {},
       std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto rows = one_cell(c.stored);
    // The raw text comes back unparsed, "Hello" included. Absent text becomes "", so a caller
    // can't tell it from a cell that isn't there.
    EXPECT_EQ(cell_json(rows, "r1", "c"), c.stored.value_or("")) << c.name;
    EXPECT_EQ(cell_select_value(rows, "r1", "c"), c.select) << c.name;
    EXPECT_EQ(cell_multi_select_values(rows, "r1", "c"), c.strings) << c.name;
    EXPECT_EQ(cell_value_strings(rows, "r1", "c"), c.strings) << c.name;
    EXPECT_EQ(cell_date_iso(rows, "r1", "c"), c.date) << c.name;
    EXPECT_EQ(cell_date_include_time(rows, "r1", "c"), c.include_time) << c.name;
    EXPECT_EQ(parse_date_cell(rows, "r1", "c"), c.time) << c.name;
  }

  const auto rows = one_cell(R"({"type":"Select","value":"abc"})");
  // An unknown row and an unknown column give the same fallbacks as an empty cell. The literals
  // decay to const char* inside std::pair, so both pairs have one type although "c" and "missing"
  // differ in length.
  for (const auto& [row_id, column_id] : {std::pair{"r2", "c"}, std::pair{"r1", "missing"}}) {
    EXPECT_EQ(cell_json(rows, row_id, column_id), "");
    EXPECT_EQ(cell_select_value(rows, row_id, column_id), std::nullopt);
    EXPECT_FALSE(cell_date_include_time(rows, row_id, column_id));
  }
}

// row_cell_value pairs the row's document id with the cell's text. With no column, an unknown one
// or a cell without text, the second half is "" and the document id is still given.
TEST(DatabaseValuesTest, RowCellValueAndTitle) {
  const auto rows = one_cell(R"({"type":"Text","value":"Plan"})");
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(row_cell_value("c", rows[0]), (Pair{"doc-1", R"({"type":"Text","value":"Plan"})"}));
  EXPECT_EQ(row_cell_value(std::nullopt, rows[0]), (Pair{"doc-1", ""}));
  EXPECT_EQ(row_cell_value("missing", rows[0]).second, "");
  EXPECT_EQ(row_cell_value("c", one_cell(std::nullopt)[0]).second, "");

  // A title needs an object whose "value" is a string: a number there, a bare string or an array
  // gives none. The four texts must be valid JSON, because the loop takes the parse result without
  // checking it.
  for (const auto& [text, title] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {R"({"type":"Text","value":"Plan"})", "Plan"},
           {R"({"type":"Number","value":3})", std::nullopt},
           {R"("Plan")", std::nullopt},
           {R"([1])", std::nullopt}}) {
    // The document stays in a named variable while its root is being read.
    const auto document = base::json::Document::parse(text).value();
    EXPECT_EQ(json_value_string(document.root()), title) << text;
  }
}

// Two lookups with the same fallback: a column without a usable date_format gives the key "full",
// and a key the renderer doesn't know is drawn in the full form.
TEST(DatabaseValuesTest, DateFormatsOfColumnsAndTheirRendering) {
  op_schema::ColumnDef with_format;
  with_format.id = "d1";
  with_format.config_json = R"({"date_format":"dmy"})";
  // A config that doesn't parse counts as one without a format, so a damaged column still shows
  // its dates.
  op_schema::ColumnDef broken;
  broken.id = "d2";
  broken.config_json = "not json";
  op_schema::ColumnDef without;
  without.id = "d3";
  without.config_json = "{}";
  const std::vector<op_schema::ColumnDef> columns = {with_format, broken, without};
  EXPECT_EQ(column_date_format(columns, "d1"), "dmy");
  EXPECT_EQ(column_date_format(columns, "d2"), "full");
  EXPECT_EQ(column_date_format(columns, "d3"), "full");
  EXPECT_EQ(column_date_format(columns, "nope"), "full");

  // The fifth of March is valid with day and month swapped as well, so "mdy" and "dmy" differ here
  // only in the order of "03" and "05". "relative" gives the full form, as format_cell_date is
  // handed no clock to compare with.
  const std::vector<std::pair<std::string, std::string>> rendered = {
      {"full", "Mar 5, 2024"}, {"short", "Mar 5"},           {"mdy", "03/05/2024"},      {"dmy", "05/03/2024"},
      {"ymd", "2024/03/05"},   {"relative", "Mar 5, 2024"}, {"other", "Mar 5, 2024"}};
  for (const auto& [key, text] : rendered) EXPECT_EQ(format_cell_date(key, day(2024, 3, 5)), text) << key;
  // Years are padded to four digits: 987 becomes "0987".
  EXPECT_EQ(format_cell_date("ymd", day(987, 1, 2)), "0987/01/02");
}

// Covers the accepted spellings and the order in which they are tried, which decides what an
// ambiguous text means.
TEST(DatabaseValuesTest, TypedDatesReadInOrderWithTodayFromTheClock) {
  // The zone must be set before the first parse, because the local date supplies the year when the
  // text has none.
  const varlo_test::ScopedTimeZone zone("UTC");
  // 2026-06-15 12:00 UTC.
  const base::ManualClock clock(std::chrono::system_clock::time_point{std::chrono::seconds{1'781'524'800}});
  // Month first wins over day first: "03/05/2024" is March 5, while "13/05/2024" can't have a
  // month 13 and so becomes May 13. "Dec 31" takes the clock's year, 2026. "Feb 29" takes it too
  // and gives nothing, as 2026 is no leap year, whereas "Feb 29, 2024" is a real day. Outer blanks
  // are dropped, but text left over after a date refuses the whole input.
  const std::vector<std::pair<std::string, std::optional<CalendarDate>>> cases = {
      {"2024-03-05", day(2024, 3, 5)},
      {"2024-03-05T10:00:00", day(2024, 3, 5)},
      {"  Mar 5, 2024 ", day(2024, 3, 5)},
      {"march 05, 2024", day(2024, 3, 5)},
      {"12/31/2024", day(2024, 12, 31)},
      {"31/12/2024", day(2024, 12, 31)},
      {"2024/12/31", day(2024, 12, 31)},
      {"03/05/2024", day(2024, 3, 5)},
      {"13/05/2024", day(2024, 5, 13)},
      {"Dec 31", day(2026, 12, 31)},
      {"Feb 29", std::nullopt},
      {"Feb 29, 2024", day(2024, 2, 29)},
      {"Feb 30, 2024", std::nullopt},
      {"Sept 5, 2024", std::nullopt},
      {"Mar 5, 2024 x", std::nullopt},
      {"tomorrow", std::nullopt},
      {"", std::nullopt},
      {" \t", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_date_input(text, clock), expected) << text;

  // Today is the local one: 23:30 UTC on New Year's Eve is already next year in Kiritimati.
  const varlo_test::ScopedTimeZone east("Pacific/Kiritimati");
  // Kiritimati is 14 hours ahead of UTC, so this moment is 13:30 on January 1, 2027 there. Taking
  // the year from the UTC date would give 2026.
  const base::ManualClock new_years_eve(std::chrono::system_clock::time_point{std::chrono::seconds{1'798'759'800}});
  EXPECT_EQ(parse_date_input("Jan 1", new_years_eve), day(2027, 1, 1));
}

// date_cell_json turns typed time text into HH:MM:00, and falls back to midnight instead of
// failing when it can't use the text.
TEST(DatabaseValuesTest, DateCellsNormaliseTheirTime) {
  // Builds the expected text. Doubled braces are fmt's escape for a literal one.
  const auto cell = [](std::string_view iso, bool include_time) {
    return fmt::format(R"({{"type":"Date","value":{{"iso":"{}","include_time":{}}}}})", iso, include_time);
  };
  // Hour and minute are read as separate numbers, with blanks and a plus sign allowed: "+7: +05"
  // gives 07:05. One bad half discards both, so "12:60" becomes 00:00 and not 12:00, and "24:00"
  // is midnight of the same day, not the next.
  const std::vector<std::pair<std::string, std::string>> times = {
      {" 9:5 ", "2024-03-05T09:05:00"}, {"23:59", "2024-03-05T23:59:00"}, {"+7: +05", "2024-03-05T07:05:00"},
      {"24:00", "2024-03-05T00:00:00"}, {"12:60", "2024-03-05T00:00:00"}, {"7", "2024-03-05T00:00:00"},
      {"ab:cd", "2024-03-05T00:00:00"}, {"", "2024-03-05T00:00:00"},      {"-1:00", "2024-03-05T00:00:00"},
      {"+:30", "2024-03-05T00:00:00"},  {"4294967296:00", "2024-03-05T00:00:00"}};
  for (const auto& [time, iso] : times) EXPECT_EQ(date_cell_json(day(2024, 3, 5), true, time), cell(iso, true)) << time;
  // Without include_time the given "9:5" is ignored and the iso text ends after the day.
  EXPECT_EQ(date_cell_json(day(2024, 3, 5), false, "9:5"), cell("2024-03-05", false));
}

TEST(DatabaseValuesTest, WritersGiveTheStoredFormsByteForByte) {
  const std::vector<std::string> ids = {"a", "b\"c"};
  // The byte 0xFF can't occur in UTF-8 and is replaced by U+FFFD, whose bytes are EF BF BD.
  // Numbers are written without exponent and with the shortest digits that read back to the same
  // double: 3.0 gives 3, 1e21 gives all 22 digits, and 0.1 + 0.2 keeps its final 4.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {text_cell_json("Plan \"A\"\n"), R"({"type":"Text","value":"Plan \"A\"\n"})"},
      {text_cell_json("\xff"), "{\"type\":\"Text\",\"value\":\"\xEF\xBF\xBD\"}"},
      {number_cell_json(3.0).value(), R"({"type":"Number","value":3})"},
      {number_cell_json(0).value(), R"({"type":"Number","value":0})"},
      {number_cell_json(-2.5).value(), R"({"type":"Number","value":-2.5})"},
      {number_cell_json(1e21).value(), R"({"type":"Number","value":1000000000000000000000})"},
      {number_cell_json(1e-7).value(), R"({"type":"Number","value":0.0000001})"},
      {number_cell_json(0.1 + 0.2).value(), R"({"type":"Number","value":0.30000000000000004})"},
      {checkbox_cell_json(true), R"({"type":"Checkbox","value":true})"},
      {checkbox_cell_json(false), R"({"type":"Checkbox","value":false})"},
      {select_cell_json(""), R"({"type":"Select","value":""})"},
      {multi_select_cell_json({}), R"({"type":"MultiSelect","value":[]})"},
      {multi_select_cell_json(ids), R"({"type":"MultiSelect","value":["a","b\"c"]})"},
      {person_cell_json(ids), R"({"type":"Person","value":["a","b\"c"]})"},
      {url_cell_json(""), R"({"type":"Url","value":""})"},
      {iso_date_cell_json(""), R"({"type":"Date","value":{"iso":"","include_time":false}})"},
  };
  for (const auto& [written, expected] : forms) EXPECT_EQ(written, expected);
  // JSON has no form for infinity or NaN, so the writer returns no text and callers must check
  // before use.
  EXPECT_EQ(number_cell_json(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(number_cell_json(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  // The longest tail of zeros a double can need: "0." plus 323 zeros plus "5" makes 2 + 323 + 1 =
  // 326 characters.
  EXPECT_EQ(number_text(5e-324).size(), 326u);
}

TEST(DatabaseValuesTest, GroupPrefillsForEachColumnType) {
  // A number key must be one finite number from its first to its last character: " 1" fails on the
  // blank and "1e400" on overflow, while "+2.5" passes. A checkbox is true for exactly "true", and
  // "TRUE" gives a false cell, not a missing one. Types without a prefill, such as "url", return
  // nothing.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"text", "Done", R"({"type":"Text","value":"Done"})"},
      {"number", "3.0", R"({"type":"Number","value":3})"},
      {"number", "+2.5", R"({"type":"Number","value":2.5})"},
      {"number", "-1e3", R"({"type":"Number","value":-1000})"},
      {"number", "abc", std::nullopt},
      {"number", "inf", std::nullopt},
      {"number", "nan", std::nullopt},
      {"number", "1e400", std::nullopt},
      {"number", "", std::nullopt},
      {"number", " 1", std::nullopt},
      {"checkbox", "true", R"({"type":"Checkbox","value":true})"},
      {"checkbox", "TRUE", R"({"type":"Checkbox","value":false})"},
      {"select", "opt-1", R"({"type":"Select","value":"opt-1"})"},
      {"multi_select", "opt-1", R"({"type":"MultiSelect","value":["opt-1"]})"},
      {"date", "2024-03-05", R"({"type":"Date","value":{"iso":"2024-03-05","include_time":false}})"},
      {"person", "u1", R"({"type":"Person","value":["u1"]})"},
      {"url", "https://x", std::nullopt},
      {"unknown", "x", std::nullopt},
  };
  for (const auto& [type, key, expected] : cases) EXPECT_EQ(group_prefill_json(type, key), expected) << type << " " << key;
}

std::string hex(std::string_view bytes) {
  std::string out;
  // As unsigned char a byte gives two digits from 00 to ff, which is what bytes.fromhex reads
  // back.
  for (const unsigned char byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

// python3's json reads every form back to the value that was written, with "type" and
// "value" in that order, and numbers without exponent or ".0".
TEST(DatabaseValuesTest, EveryWriterFormParsesInPythonJson) {
  // The explicit length 10 counts "ctl" and seven control characters. "3.0" and "-0.5" are there
  // so that the number prefill gives a form, and "true" for the checked checkbox.
  const std::vector<std::string> keys = {"plain", "a \"quoted\" key", "back\\slash", std::string("ctl\x01\x1f\b\f\n\r\t", 10),
                                         "\"\\\n", "ünïcødé ✓", "</script>", "3.0", "-0.5", "true"};
  std::string input;
  // Adds one line of kind, key in hex and JSON, split by tabs. The hex keeps tabs and newlines
  // inside a key from breaking the line apart. A missing form adds no line, so the number prefill
  // of "plain" is simply left out.
  const auto add = [&](std::string_view kind, std::string_view key, const std::optional<std::string>& json) {
    if (json) input += fmt::format("{}\t{}\t{}\n", kind, hex(key), *json);
  };
  for (const auto& key : keys) {
    for (const std::string_view type : {"text", "number", "checkbox", "select", "multi_select", "date", "person"}) {
      add(type, key, group_prefill_json(type, key));
    }
    add("text", key, text_cell_json(key));
    add("url", key, url_cell_json(key));
    add("select", key, select_cell_json(key));
    add("date", key, iso_date_cell_json(key));
    // The key twice, under kinds of their own, because the script expects two elements here and
    // one from the prefills.
    const std::vector<std::string> list = {key, key};
    add("multi_select2", key, multi_select_cell_json(list));
    add("person2", key, person_cell_json(list));
  }
  // fmt's default text for a double reads back to the same value, so float(key) in the script can
  // be compared exactly. That text may have an exponent; the written cell may not.
  for (const double number : {3.0, -0.25, 1e21, 1e-7, 123456.789}) add("number", fmt::format("{}", number), number_cell_json(number));
  add("date_time", "2024-03-05T09:05:00", date_cell_json(day(2024, 3, 5), true, "9:5"));

  // Prints a line only for a form that is invalid, wrong or out of order. Python dicts keep the
  // order of the parsed members, so list(obj) shows the order in the text. Values are compared
  // after parsing, so 3 equals 3.0, and the pattern then checks the digits as written.
  const std::string script = R"(
import json, re, sys
for line in open(sys.argv[1], encoding='utf-8'):
    kind, hexkey, text = line.rstrip('\n').split('\t', 2)
    key = bytes.fromhex(hexkey).decode('utf-8')
    try:
        obj = json.loads(text)
    except ValueError as error:
        print('invalid', kind, repr(key), error)
        continue
    value = obj.get('value')
    expected = {
        'text': key, 'url': key, 'select': key, 'multi_select': [key], 'person': [key],
        'multi_select2': [key, key], 'person2': [key, key],
        'date': {'iso': key, 'include_time': False},
        'date_time': {'iso': key, 'include_time': True},
        'checkbox': key == 'true',
    }.get(kind)
    if kind == 'number':
        ok = value == float(key) and re.search(r'"value":-?\d+(\.\d+)?}$', text) is not None
    else:
        ok = value == expected
    if list(obj) != ['type', 'value'] or not ok:
        print('wrong', kind, repr(key), text)
    elif isinstance(value, dict) and list(value) != ['iso', 'include_time']:
        print('order', kind, text)
print('checked')
)";
  // The closing word shows that the script reached its end; a crash or a single complaint changes
  // the output.
  EXPECT_EQ(test_peers::run_python(script, input), "checked\n");
}

}  // namespace
}  // namespace app::state::database_state
