/*
 * Checks how attribute values travel as text in the shared document and which root types hold the
 * page. Writing and reading have separate tables because the trip can lose the type: null is
 * written as the empty text, and the text "42" reads back as a number. A third test takes doubles
 * through both directions, and the last compares the root helpers with literal root names.
 */
#include <editor_core/yjs/layout.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using model::JsonValue;

TEST(AttrValues, WrittenAsTexts) {
  struct Case {
    JsonValue value;
    std::string text;
  };
  // Only nested strings get JSON quotes; 2.0 keeps its ".0", without which it would read back as
  // an integer.
  const std::vector<Case> cases = {
      {nullptr, ""},
      {true, "true"},
      {false, "false"},
      {42, "42"},
      {-7, "-7"},
      {std::uint64_t{18446744073709551615u}, "18446744073709551615"},
      {1.5, "1.5"},
      {2.0, "2.0"},
      {-0.25, "-0.25"},
      {1e300, "1e+300"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {"plain text", "plain text"},
      {"", ""},
      {JsonValue::array({1, 2.0, "x", nullptr}), R"([1,2.0,"x",null])"},
      {JsonValue{{"b", 1}, {"a", JsonValue::array({true})}}, R"({"a":[true],"b":1})"},
      {JsonValue{{"quote", "say \"hi\"\n"}}, R"({"quote":"say \"hi\"\n"})"},
      {JsonValue::array({std::string("bad \xFF byte")}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_attr_value(c.value), c.text) << c.value.dump();
}

TEST(AttrValues, ReadBackByTheFirstRuleThatApplies) {
  struct Case {
    std::string text;
    JsonValue value;
  };
  // Integers stop at the signed 64-bit maximum, and larger ones become floats. Underflow gives 0.0
  // while overflow stays text, as does a balanced array nested 300 deep.
  const std::vector<Case> cases = {
      {"", ""},  // null is written as "" and reads back as the empty text
      {"null", nullptr},
      {"true", true},
      {"false", false},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"9223372036854775807", std::int64_t{9223372036854775807}},
      {"4.5", 4.5},
      {"-4.5e2", -450.0},
      {"1.", 1.0},
      {".5", 0.5},
      {"12345678901234567890", 12345678901234567890.0},  // beyond 64 bits: a float
      {"1e-400", 0.0},
      {"[1,2]", JsonValue::array({1, 2})},
      {R"({"a":"b"})", JsonValue{{"a", "b"}}},
      {"[1,2", "[1,2"},
      {"{not json}", "{not json}"},
      {"NaN", "NaN"},
      {"inf", "inf"},
      {"-inf", "-inf"},
      {"1e400", "1e400"},
      {"+", "+"},
      {"-", "-"},
      {"1e", "1e"},
      {"0x10", "0x10"},
      {" 1", " 1"},
      {"True", "True"},
      {std::string(300, '[') + std::string(300, ']'), std::string(300, '[') + std::string(300, ']')},
  };
  for (const auto& c : cases) {
    const JsonValue read = decode_attr_value(c.text);
    EXPECT_EQ(read, c.value) << c.text;
    // nlohmann::json treats 1 and 1.0 as equal, so the value comparison alone would let a float
    // case come back as an integer.
    EXPECT_EQ(read.type(), c.value.is_number_float() ? JsonValue::value_t::number_float : read.type()) << c.text;
  }
  EXPECT_TRUE(decode_attr_value("12345678901234567890").is_number_float());
  EXPECT_TRUE(decode_attr_value("42").is_number_integer());
}

TEST(AttrValues, NumbersReadBackAsWritten) {
  for (double value : {0.1, 1.0 / 3, 2.0, 1e21, 1e-7, 123456789.125, -5e-324, 1.7976931348623157e308}) {
    const std::string text = format_attr_number(value);
    const JsonValue read = decode_attr_value(text);
    ASSERT_TRUE(read.is_number_float()) << text;
    EXPECT_EQ(read.get<double>(), value) << text;
    EXPECT_EQ(encode_attr_value(read), text);
  }
}

TEST(Layout, RootsByName) {
  crdt::Doc doc;
  // Written through the helpers and read by literal name, so a changed root name fails here.
  root_fragment(doc).insert_element(0, "title");
  tags_array(doc).push({crdt::Any::string("work")});
  EXPECT_EQ(doc.get_xml_fragment("prosemirror").to_string(), "<title></title>");
  EXPECT_EQ(doc.get_array("tags").length(), 1u);
}

}  // namespace
}  // namespace editor_core::yjs
