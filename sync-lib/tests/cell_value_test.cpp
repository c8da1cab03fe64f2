// The strict readers of cell values and column configurations: what each accepts, the
// values it reads and the messages of what it refuses.
#include <gtest/gtest.h>

#include "sync_lib/cell_value.hpp"
#include "sync_lib/column_config.hpp"

namespace sync_lib {
namespace {

using Kind = op_schema::SyncError::Kind;

// Builds a configuration whose options are empty arrays nested levels - 1 deep: 3 gives
// {"options":[[]]}. levels must be at least 1, because 0 would wrap the unsigned subtraction to a
// huge length.
std::string nested_options(std::size_t levels) {
  // `levels` counts the configuration object itself.
  return R"({"options":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// Messages are compared in full, so rewording an error or changing which problem is reported first
// breaks a case here.
TEST(CellValueReaderTest, AcceptsBothFormsAndExactTypesOnly) {
  // A case with a value must be read to exactly that value. One with nullopt must be refused with
  // the given error, written without the common prefix.
  struct Case {
    std::string json;
    std::optional<CellValue> value;
    std::string error = "";
  };
  // A value is either an object with type and value in any order, where unknown keys are skipped,
  // or an array of exactly those two. A date has the same two forms, with the array giving iso and
  // then include_time. Numbers may be written as integers, so 3 reads as 3.0 and -2.5e3 as -2500,
  // but the string "3" is refused. The date text itself is not checked: an empty iso is accepted.
  const std::vector<Case> cases = {
      {R"({"type":"Text","value":"hi"})", cell::Text{"hi"}},
      {R"({"value":"hi","type":"Text"})", cell::Text{"hi"}},
      {R"( {"note":{"type":1},"type":"Url","extra":[1,2],"value":"https://x"} )", cell::Url{"https://x"}},
      {R"(["Select","opt-1"])", cell::Select{"opt-1"}},
      {R"({"type":"Number","value":3})", cell::Number{3.0}},
      {R"({"type":"Number","value":-2.5e3})", cell::Number{-2500.0}},
      {R"({"type":"Checkbox","value":false})", cell::Checkbox{false}},
      {R"({"type":"MultiSelect","value":[]})", cell::MultiSelect{}},
      {R"({"type":"Person","value":["u1","u2"]})", cell::Person{{"u1", "u2"}}},
      {R"({"type":"Date","value":{"include_time":true,"iso":"2024-03-07T09:05"}})",
       cell::Date{{"2024-03-07T09:05", true}}},
      {R"({"type":"Date","value":["",false]})", cell::Date{{"", false}}},
      {R"({"type":"text","value":"hi"})", std::nullopt,
       "unknown variant `text`, expected one of `Text`, `Number`, `Select`, `MultiSelect`, `Checkbox`, `Date`, "
       "`Person`, `Url`"},
      {R"({"type":"Date","value":{"iso":"2024-03-07"}})", std::nullopt, "missing field `include_time`"},
      {R"({"type":"Date","value":{"iso":"a","iso":"b","include_time":false}})", std::nullopt,
       "duplicate field `iso`"},
      {R"({"type":"MultiSelect","value":["a",1]})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"type":"Number","value":"3"})", std::nullopt, "invalid type: string \"3\", expected f64"},
      {R"({"type":"Text","value":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"type":"Checkbox","value":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"Text","type":"Url","value":"x"})", std::nullopt, "duplicate field `type`"},
      {R"({"type":"Text"})", std::nullopt, "missing field `value`"},
      {R"({"value":"x"})", std::nullopt, "missing field `type`"},
      {R"(["Text"])", std::nullopt, "invalid length 1, expected adjacently tagged enum CellValue with 2 elements"},
      {R"(["Text","a","b"])", std::nullopt, "invalid length 3, expected fewer elements in array"},
      {R"("Text")", std::nullopt, "invalid type: string \"Text\", expected adjacently tagged enum CellValue"},
      {R"({"type":"Text","value":"a"} x)", std::nullopt, "trailing characters"},
      {R"({"type":"Text","value":"a")", std::nullopt, "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    const auto read = read_cell_value(c.json);
    if (c.value) {
      // The fatal form stops the test here, because reading the value of a failed result on the
      // next line would be invalid.
      ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error().to_string();
      EXPECT_EQ(*read, *c.value) << c.json;
    } else {
      ASSERT_FALSE(read.has_value()) << c.json;
      EXPECT_EQ(read.error().kind(), Kind::JsonSerialization) << c.json;
      // The prefix comes from the error kind, so the table holds just the part that differs.
      EXPECT_EQ(read.error().to_string(), "JSON serialization error: " + c.error) << c.json;
    }
  }
  // The date reader also works on its own, on the bare date without the surrounding type and
  // value.
  EXPECT_EQ(read_date_value(R"(["2024-01-02",true])"), (DateValue{"2024-01-02", true}));
}

// Most fields of a configuration are tried both with a value that fits and with one just outside
// what is allowed, so a loosened check shows up as a case that is no longer refused.
TEST(ColumnConfigReaderTest, AcceptsOnlyTheDocumentedShapes) {
  struct Case {
    std::string json;
    std::optional<ColumnConfig> config;
    std::string error = "";
  };
  // The object form and the array form of an option are compared with this same list, which shows
  // that both read alike.
  const std::vector<SelectOption> one_option = {{"a", "A", "Red"}};
  // For a configuration field null means the same as leaving it out, but the three fields of an
  // option must be strings. A repeated unknown key passes while a repeated known one is refused.
  // The array form needs all six fields in order: format, precision, options, include_time,
  // date_format, width. Precision takes whole numbers from 0 to 255, so 256, -1 and 2.0 fail. With
  // 127 levels the text is still within the nesting limit and fails for its shape; with 128 the
  // limit itself is reported.
  const std::vector<Case> cases = {
      {"{}", ColumnConfig{}},
      {R"({"options":null,"format":null})", ColumnConfig{}},
      {R"({"options":[{"id":"a","label":"A","color":"Red"}],"width":120})",
       ColumnConfig{.options = one_option, .width = 120.0}},
      {R"({"options":[["a","A","Red"]],"extra":{"deep":[1,{"x":null}]},"extra":2})",
       ColumnConfig{.options = one_option}},
      {R"({"format":"percent"})", ColumnConfig{.format = NumberFormat::Percent}},
      {R"({"format":{"currency":null}})", ColumnConfig{.format = NumberFormat::Currency}},
      {R"({"precision":2,"include_time":true,"date_format":"relative","width":0.5})",
       ColumnConfig{.precision = 2, .include_time = true, .date_format = "relative", .width = 0.5}},
      {R"(["plain",0,[],false,"ymd",3])", ColumnConfig{.format = NumberFormat::Plain, .precision = 0,
                                                        .options = std::vector<SelectOption>{},
                                                        .include_time = false, .date_format = "ymd", .width = 3}},
      {R"([null,null,null,null,null,null])", ColumnConfig{}},
      {nested_options(127), std::nullopt, "invalid length 1, expected struct SelectOption with 3 elements"},
      {nested_options(128), std::nullopt, "recursion limit exceeded: nesting of 128 levels or more"},
      {R"({"options":[{"id":"a","label":"A"}]})", std::nullopt, "missing field `color`"},
      {R"({"options":[{"id":"a","label":"A","color":null}]})", std::nullopt,
       "invalid type: null, expected a string"},
      {R"({"options":[{"id":"a","label":null,"color":"c"}]})", std::nullopt,
       "invalid type: null, expected a string"},
      {R"({"format":"percentage"})", std::nullopt,
       "unknown variant `percentage`, expected one of `plain`, `currency`, `percent`"},
      {R"({"format":{"percent":1}})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
      {R"({"format":{"percent":null,"plain":null}})", std::nullopt, "invalid type: map, expected enum NumberFormat"},
      {R"({"precision":2.0})", std::nullopt, "invalid type: floating point `2`, expected u8"},
      {R"({"precision":-1})", std::nullopt, "invalid value: integer `-1`, expected u8"},
      {R"({"precision":256})", std::nullopt, "invalid value: integer `256`, expected u8"},
      {R"({"width":"wide"})", std::nullopt, "invalid type: string \"wide\", expected f64"},
      {R"({"date_format":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"width":1,"width":2})", std::nullopt, "duplicate field `width`"},
      {R"(["plain",0,[],false,"ymd"])", std::nullopt, "invalid length 5, expected struct ColumnConfig with 6 elements"},
      {R"([null,null,null,null,null,null,null])", std::nullopt, "invalid length 7, expected fewer elements in array"},
      {R"({} {})", std::nullopt, "trailing characters"},
      {"", std::nullopt, "EOF while parsing a value"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct ColumnConfig"},
  };
  for (const auto& c : cases) {
    // Unlike the cell reader, this one is checked by its bare message, so no prefix is added in
    // the comparison below.
    const auto read = ColumnConfig::from_json(c.json);
    if (c.config) {
      ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error().message;
      EXPECT_EQ(*read, *c.config) << c.json;
    } else {
      ASSERT_FALSE(read.has_value()) << c.json;
      EXPECT_EQ(read.error().message, c.error) << c.json;
    }
  }
}

}  // namespace
}  // namespace sync_lib
