// Format values and embeds travel as JSON text that peers parse as they read
// an update; an update whose JSON does not parse is refused. The checker here
// must agree with a full JSON parser on every text, valid or damaged.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "crdt/update.hpp"
#include "update_bytes.hpp"

namespace {

using crdt_test::Bytes;
using crdt_test::var_string;
using crdt_test::var_uint;

// One struct in root text "t": a format item (6) or an embed (5) holding `json`.
Bytes update_with_json(std::string_view json, bool embed) {
  Bytes out;
  var_uint(out, 1);  // one client
  var_uint(out, 1);  // one struct
  var_uint(out, 1);  // client 1
  var_uint(out, 0);  // from clock 0
  out.push_back(embed ? 5 : 6);
  var_uint(out, 1);  // parent named by a root key
  var_string(out, "t");
  if (!embed) var_string(out, "bold");
  var_string(out, json);
  var_uint(out, 0);  // no deletions
  return out;
}

bool decodes(std::string_view json, bool embed) { return crdt::decode_update(update_with_json(json, embed)).has_value(); }

TEST(JsonContent, AgreesWithAFullParserOnHandPickedTexts) {
  const std::vector<std::string> texts = {
      "true", "false", "null", "0", "-0", "1.5e+10", "-12.25E-3", "01", "1.", ".5", "-", "1e", "+1", "NaN", "Infinity",
      "\"\"", "\"a\\\"b\"", "\"\\u00e9\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"",
      "\"\\x\"", "\"\\u12\"", "\"tab\there\"", "\"é\"", "[]", "{}", "[1,2,3]", "[1,]", "[,1]", "{\"a\":1}",
      "{\"a\":1,}", "{\"a\" : [ {\"b\":null} ] }", "{a:1}", "{\"a\"}", "{\"a\":}", " \t\n\r 1 \r\n", "1 2", "[1]]",
      "[[[]]]", "[[[]]", "{\"a\":{\"b\":{}}}", "", " ", "tru", "nulll", "/* c */ 1", "\"unterminated", "[\"a\" \"b\"]",
      "{\"a\":1 \"b\":2}", "[1 ,\n 2]", "{\"\":\"\"}", "-01", "1e+", "2E5", "[true,false,null]"};
  for (const auto& text : texts) {
    const bool expected = nlohmann::json::accept(text);
    EXPECT_EQ(decodes(text, false), expected) << "format value " << text;
    EXPECT_EQ(decodes(text, true), expected) << "embed " << text;
  }
}

TEST(JsonContent, AgreesWithAFullParserOnDamagedTexts) {
  const std::vector<std::string> seeds = {"{\"href\":\"https://example.org/1\",\"n\":[1,-2.5e3,true,null,{}]}",
                                          "[[{\"a\":\"\\u00e9\\n\"}],[],{\"b\":[0.5]}]", "\"\\ud83d\\ude00 text\""};
  const std::string alphabet = "{}[]\",:\\-+.0123456789eEtrufalsn \n\tu";
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        default: text[at] = alphabet[random() % alphabet.size()]; break;
      }
    }
    ASSERT_EQ(decodes(text, false), nlohmann::json::accept(text)) << text;
  }
}

TEST(JsonContent, DeepNestingIsCheckedWithoutRecursion) {
  const std::size_t depth = 200'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_TRUE(decodes(deep, false));
  EXPECT_FALSE(decodes(std::string(depth, '[') + std::string(depth - 1, ']'), false));
}

}  // namespace
