// The strict reader: what parses, the tree it gives, and the record helper's messages.
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "base/json_reader.hpp"

namespace base::json {
namespace {

// All the brackets open before the first one closes, so the innermost array is empty and the depth
// equals the argument: nested(2) is "[[]]". nested(0) is the empty text, which is not a JSON
// value.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Messages are compared whole, so their wording, line and column count as behaviour: a change in
// how the parser phrases an error fails here.
TEST(JsonReaderTest, ParsesOneValueAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  };
  // The depth limit counts arrays and objects together. nested(127) still parses and nested(128)
  // does not, and one object around 127 arrays reaches 128 levels and is refused with the same
  // message.
  const std::vector<Case> cases = {
      {" {\"a\" : [1, -2, 3.5, \"x\", true, null, {}]}\n\t", ""},
      {"\"caf\\u00e9 \\ud83d\\ude00\"", ""},
      {nested(127), ""},
      {nested(128), "recursion limit exceeded: nesting of 128 levels or more"},
      {"{\"a\":" + nested(127) + "}", "recursion limit exceeded: nesting of 128 levels or more"},
      {"{} x", "trailing characters"},
      {"1 2", "trailing characters"},
      {"", "EOF while parsing a value"},
      {"{\"a\":", "EOF while parsing a value"},
      {"[1,]", "parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; "
               "expected '[', '{', or a literal"},
      {"1e400", "number overflow parsing '1e400'"},
      {"\"a\xff\"", "parse error at line 1, column 3: syntax error while parsing value - invalid string: "
                    "ill-formed UTF-8 byte; last read: '\"a\xEF\xBF\xBD'"},
      {"\"tab\there\"", "parse error at line 1, column 5: syntax error while parsing value - invalid string: "
                        "control character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: '\"tab<U+0009>'"},
      {"NaN", "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'N'"},
  };
  for (const auto& c : cases) {
    const auto parsed = Document::parse(c.text);
    if (c.error.empty()) {
      // gtest evaluates the streamed operands only when the expectation fails, so error() is not
      // called on a document that parsed.
      EXPECT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    } else {
      // This has to be an ASSERT: the next line reads error(), which must not happen on a result
      // that holds a value.
      ASSERT_FALSE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed.error().message, c.error) << c.text;
    }
  }
}

TEST(JsonReaderTest, TheTreeKeepsOrderKindsAndNumbersAsWritten) {
  // The integers straddle the unsigned 64-bit limit. 18446744073709551615 is 2^64 - 1 and stays an
  // integer, while the next one up no longer fits and becomes a double.
  auto document = Document::parse(R"({"b":[1,-2,2.0,18446744073709551615,18446744073709551616,"s"],"a":{"k":null},"b":true})");
  ASSERT_TRUE(document.has_value());
  const Value root = document->root();
  ASSERT_EQ(root.kind(), Kind::Object);
  // A repeated key counts each time it occurs, so "b", "a", "b" make three members, not two.
  EXPECT_EQ(root.size(), 3u);
  std::vector<std::string> keys;
  for (const auto [key, value] : root.members()) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"})) << "the tree keeps a repeated key; records refuse it";

  // The list is fetched by position because its key is ambiguous: the first "b" holds the array,
  // the last one holds true.
  const Value list = (*root.members().begin()).value;
  std::vector<std::string> described;
  for (const Value element : list.elements()) described.push_back(describe(element));
  // The written 2.0 is printed without its fraction, but the words "floating point" still tell it
  // from the integer 2.
  EXPECT_EQ(described, (std::vector<std::string>{"integer `1`", "integer `-2`", "floating point `2`",
                                                 "integer `18446744073709551615`",
                                                 "floating point `1.8446744073709552e+19`", "string \"s\""}));
  EXPECT_EQ(read_i64(*list.elements().begin()), 1);

  // Reusing one document for many texts.
  Document reused;
  // size() counts direct children only, so the empty array and the empty object give 2.
  EXPECT_EQ(reused.reparse("[[],{}]").value().size(), 2u);
  EXPECT_EQ(reused.reparse("\"x\"").value().string(), "x");
  // The refused text comes between two good ones on purpose: a failed reparse must leave the
  // document fit for the next text.
  EXPECT_FALSE(reused.reparse("[").has_value());
  // "k" holds arrays three deep, yet the object has two members. Stepping from "k" to "z" has to
  // pass the whole nested value, not just one element.
  EXPECT_EQ(reused.reparse("{\"k\":[1,[2,[3]]],\"z\":4}").value().size(), 2u);
  std::vector<std::string> reused_keys;
  for (const auto [key, value] : reused.root().members()) reused_keys.emplace_back(key);
  EXPECT_EQ(reused_keys, (std::vector<std::string>{"k", "z"})) << "members step over nested values";
}

TEST(JsonReaderTest, TypedReadsNameWhatTheyGotAndWanted) {
  struct Case {
    std::string text;
    std::function<std::string(Value)> read;
    std::string result;
  };
  // Wraps a typed reader as a function from Value to text, so that readers with different result
  // types fit in one table. A success is formatted with fmt, for which string lists need
  // fmt/ranges.h, and a failure becomes "error: " plus its message.
  const auto message = [](auto&& read) {
    return [read](Value value) -> std::string {
      auto result = read(value);
      if (!result) return "error: " + result.error().message;
      return fmt::format("{}", *result);
    };
  };
  // The rows separate two kinds of refusal. An integer outside the range, such as 256 for u8 or
  // 2^63 for i64, is an invalid value, while another kind of value is an invalid type. A number
  // written with a fraction belongs to the second group even when it is whole, as 3.0 is, but -0
  // reads as an unsigned 0.
  const std::vector<Case> cases = {
      {"\"a\\\"b\"", message(read_string), "a\"b"},
      {"5", message(read_string), "error: invalid type: integer `5`, expected a string"},
      {"null", message(read_string), "error: invalid type: null, expected a string"},
      {"[]", message(read_bool), "error: invalid type: sequence, expected a boolean"},
      {"2", message(read_f64), "2"},
      {"\"2\"", message(read_f64), "error: invalid type: string \"2\", expected f64"},
      {"-9223372036854775808", message(read_i64), "-9223372036854775808"},
      {"9223372036854775808", message(read_i64),
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {"1.5", message(read_i64), "error: invalid type: floating point `1.5`, expected i64"},
      {"18446744073709551615", message(read_u64), "18446744073709551615"},
      {"-0", message(read_u64), "0"},
      {"-1", message(read_u64), "error: invalid value: integer `-1`, expected u64"},
      {"3.0", message(read_u64), "error: invalid type: floating point `3`, expected u64"},
      {"\"3\"", message(read_u64), "error: invalid type: string \"3\", expected u64"},
      {"255", message(read_u8), "255"},
      {"256", message(read_u8), "error: invalid value: integer `256`, expected u8"},
      {"-1", message(read_u8), "error: invalid value: integer `-1`, expected u8"},
      {"2.0", message(read_u8), "error: invalid type: floating point `2`, expected u8"},
      {"{}", message(read_string_list), "error: invalid type: map, expected a sequence"},
      {"[\"a\",1]", message(read_string_list), "error: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    // Every text in the table must itself be valid JSON, because value() throws when the parse
    // failed and would end the test at that row.
    const auto document = Document::parse(c.text).value();
    EXPECT_EQ(c.read(document.root()), c.result) << c.text;
  }
  const std::string_view variants[] = {"plain", "currency", "percent"};
  EXPECT_EQ(unknown_variant("x", variants).message, "unknown variant `x`, expected one of `plain`, `currency`, `percent`");
  // first(1) narrows the list to a single choice, for which the message drops "one of".
  EXPECT_EQ(unknown_variant("x", std::span(variants).first(1)).message, "unknown variant `x`, expected `plain`");
}

TEST(JsonReaderTest, RecordsReadFromObjectsAndArrays) {
  // The order of the fields matters twice: it is the position of each field in the array form, and
  // the index by which the result is read below. A Field without a Presence is a required one, as
  // the missing "id" row shows.
  static constexpr std::array<Field, 4> fields = {
      Field{"id"}, Field{"note", Presence::Optional}, Field{"tags", Presence::Defaulted},
      Field{"more", Presence::Defaulted}};
  struct Case {
    std::string text;
    std::string error;           // empty: reads
    std::string present = "";    // which fields read, as letters i n t m
  };
  // Presence works differently in the two forms. An object may leave out "note", and a null there
  // counts as not read. An array must have an element for it, even if null: [1,null] reads but [1]
  // has an invalid length. Defaulted fields at the end of an array may be left off. Unknown keys
  // are ignored, even when their value repeats a key or they occur twice themselves.
  const std::vector<Case> cases = {
      {R"({"id":1})", "", "i"},
      {R"({"more":0,"note":null,"x":{"id":1,"id":2},"id":1,"x":3})", "", "im"},
      {R"({"note":"n"})", "missing field `id`"},
      {R"({"id":1,"tags":[],"id":2})", "duplicate field `id`"},
      {R"([1,null])", "", "i"},
      {R"([1,"n",[],0])", "", "intm"},
      {R"([1])", "invalid length 1, expected struct Thing with 4 elements"},
      {R"([1,2,3,4,5])", "invalid length 5, expected fewer elements in array"},
      {R"("id")", "invalid type: string \"id\", expected struct Thing"},
  };
  for (const auto& c : cases) {
    const auto document = Document::parse(c.text).value();
    const auto read = read_record(document.root(), "struct Thing", fields);
    if (!c.error.empty()) {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error().message, c.error) << c.text;
      // A refused record has no fields to look at, so the row ends here.
      continue;
    }
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().message;
    std::string present;
    // Collects letters in the order of the field table, not of the text. In the second row "more"
    // comes before "id", but indexes 0 and 3 are set and give "im".
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if ((*read)[index]) present.push_back("intm"[index]);
    }
    EXPECT_EQ(present, c.present) << c.text;
  }
}

// Whatever path a text takes through the reader, the tree must be the one nlohmann's own parser builds: kinds,
// number kinds and values (to the bit), strings and member order.
void expect_same_tree(Value value, const nlohmann::ordered_json& peer, const std::string& where) {
  // Walks both trees in step and recurses into arrays and objects. An ASSERT returns only from the
  // current call, so one mismatched subtree does not stop the checks on its siblings. The where
  // argument grows by an index or key at each level to name the failing place.
  switch (value.kind()) {
    case Kind::Null: EXPECT_TRUE(peer.is_null()) << where; return;
    case Kind::Boolean:
      ASSERT_TRUE(peer.is_boolean()) << where;
      EXPECT_EQ(value.boolean(), peer.get<bool>()) << where;
      return;
    case Kind::Number:
      switch (value.number_kind()) {
        case NumberKind::Signed:
          // The exact type is compared because is_number_integer() is also true for nlohmann's
          // unsigned numbers and would hide a wrong kind.
          ASSERT_EQ(peer.type(), nlohmann::json::value_t::number_integer) << where;
          EXPECT_EQ(value.signed_integer(), peer.get<std::int64_t>()) << where;
          return;
        case NumberKind::Unsigned:
          ASSERT_EQ(peer.type(), nlohmann::json::value_t::number_unsigned) << where;
          EXPECT_EQ(value.unsigned_integer(), peer.get<std::uint64_t>()) << where;
          return;
        case NumberKind::Float: {
          ASSERT_TRUE(peer.is_number_float()) << where;
          const double ours = value.number();
          const double theirs = peer.get<double>();
          // Comparing the bytes tells -0.0 from 0.0, which == treats as equal.
          EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << where << ": " << ours << " vs " << theirs;
          return;
        }
      }
      return;
    case Kind::String:
      ASSERT_TRUE(peer.is_string()) << where;
      EXPECT_EQ(value.string(), peer.get<std::string>()) << where;
      return;
    case Kind::Array: {
      ASSERT_TRUE(peer.is_array()) << where;
      // Must stop on a difference: peer is const, and indexing a const array past its end is
      // undefined.
      ASSERT_EQ(value.size(), peer.size()) << where;
      std::size_t index = 0;
      for (const Value element : value.elements()) {
        expect_same_tree(element, peer[index], where + "/" + std::to_string(index));
        ++index;
      }
      return;
    }
    case Kind::Object: {
      ASSERT_TRUE(peer.is_object()) << where;
      ASSERT_EQ(value.size(), peer.size()) << where;
      // The two iterators advance together, so this relies on ordered_json keeping members as
      // written; plain nlohmann::json would sort them. The size check above keeps theirs from
      // running past the end.
      auto theirs = peer.items().begin();
      for (const auto [key, member] : value.members()) {
        EXPECT_EQ(key, theirs.key()) << where;
        expect_same_tree(member, theirs.value(), where + "/" + std::string(key));
        ++theirs;
      }
      return;
    }
  }
}

TEST(JsonReaderTest, TreesMatchNlohmannsParser) {
  // Besides ordinary records, the texts hold integers just inside and just outside the signed and
  // unsigned 64-bit ranges, doubles near the largest and smallest magnitudes, escapes, empty keys,
  // a leading byte-order mark and the deepest nesting allowed.
  const std::vector<std::string> texts = {
      R"({"type":"Text","value":"Row 1: lorem ipsum"})",
      R"({"type":"Number","value":12.25})",
      R"({"type":"MultiSelect","value":["opt-1","opt-4"]})",
      R"({"type":"Date","value":{"iso":"2024-03-01","include_time":false}})",
      "{\"type\":\"Text\",\"value\":\"\xC3\x9c BER caf\xC3\xA9 \xF0\x9F\x98\x80\"}",
      R"({"escaped":"tab\there \"quoted\" \u00e9\ud83d\ude00","plain":"x"})",
      " \t\r\n[ 1 , -2 , 0 , -0 , 3.5 , -0.0 , 1e5 , 1E-5 , 2.5e+3 , true , false , null ] \n",
      "[9223372036854775807,-9223372036854775808,-9223372036854775809,18446744073709551615,18446744073709551616]",
      "[0.1,1.7976931348623157e308,4.9e-324,123456789012345678901234567890,-1e-300]",
      R"({"":{},"a":[],"b":[[],[{}]],"c":{"d":{"e":[1,{"f":null}]}}})",
      "\"just a string\"",
      "42",
      "[\"\xEF\xBB\xBF inside a string\"]",
      "\xEF\xBB\xBF{\"after\":\"a byte-order mark\"}",
      nested(127),
  };
  for (const auto& text : texts) {
    const auto ours = Document::parse(text);
    ASSERT_TRUE(ours.has_value()) << text << ": " << ours.error().message;
    // The text itself starts the path, so a failure shows the input as well as the place in it.
    expect_same_tree(ours->root(), nlohmann::ordered_json::parse(text), text);
  }
  // Reused storage: a plain text after one that needed the full parser, and the other way round.
  Document reused;
  for (const auto& text : texts) {
    ASSERT_TRUE(reused.reparse(text).has_value()) << text;
    // Compared inside the loop, because the next reparse replaces the tree that root() gives.
    expect_same_tree(reused.root(), nlohmann::ordered_json::parse(text), "reused " + text);
  }
}

}  // namespace
}  // namespace base::json
