/*
 * Feeds undo_group_id::parse a table of texts and compares each result with the exact variant
 * expected, including what Raw keeps and its had_prefix flag. One known UUID serves all cases in
 * different spellings, so equal results also show that the spelling does not matter. A second test
 * checks how a parsed group is rendered.
 */
#include "agent_tool_manifest/undo_group_id.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace agent_tool_manifest {
namespace {

using Metadata = UndoGroupId::Metadata;
using Datasource = UndoGroupId::Datasource;
using Raw = UndoGroupId::Raw;

// Must stay lower-case and hyphenated: the last test compares it with the output of to_string().
constexpr std::string_view group_text = "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01";

// value() throws if the constant above does not read as a UUID, so a bad constant fails the test
// instead of yielding a wrong group.
Uuid group() { return Uuid::parse(group_text).value(); }

// Text for failure messages. std::visit needs an overload for each alternative, so adding one to
// the variant stops this from compiling until it is handled.
std::string describe(const UndoGroupId& id) {
  struct Visitor {
    std::string operator()(const Metadata& m) const { return "Metadata{" + m.group.to_string() + "}"; }
    std::string operator()(const Datasource& d) const {
      return "Datasource{'" + d.datasource_id + "', " + d.group.to_string() + "}";
    }
    std::string operator()(const Raw& r) const {
      // Doubled braces print as single ones in a fmt format string.
      return fmt::format("Raw{{'{}', had_prefix={}}}", r.text, r.had_prefix);
    }
  };
  return std::visit(Visitor{}, id.value);
}

TEST(UndoGroupIdTest, ClassifiesEveryText) {
  const std::string upper = "1B4E28BA-2FA1-41D2-A883-8F8E1C5E2A01";
  const std::string not_a_uuid(36, 'x');
  const std::string digits = "1b4e28ba2fa141d2a8838f8e1c5e2a01";
  struct Case {
    std::string text;
    UndoGroupId expected;
  };
  // The shortest datasource text has 40 bytes: 3 for "ds:", 1 for ":" and 36 for the UUID. "ds::"
  // plus the UUID meets that exactly and gives an empty id. "ds:" plus the UUID has 39 and is too
  // short; a trailing "x" brings it to 40, but the byte at index 3 is then "1" and not ":".
  const std::vector<Case> cases = {
      {"meta:" + upper, {Metadata{group()}}},
      {"meta:" + digits, {Metadata{group()}}},
      {"meta:{" + std::string(group_text) + "}", {Metadata{group()}}},
      {"meta:", {Raw{"", true}}},
      {"meta:nope", {Raw{"nope", true}}},
      // The "meta:" prefix decides alone, even when the rest would read as a datasource group.
      {"meta:ds::" + std::string(group_text), {Raw{"ds::" + std::string(group_text), true}}},
      {"ds::" + std::string(group_text), {Datasource{"", group()}}},
      {"ds:table-1:" + upper, {Datasource{"table-1", group()}}},
      // Only the last 37 bytes decide the split; the id keeps its own colons.
      {"ds:a:b::" + std::string(group_text), {Datasource{"a:b:", group()}}},
      {"ds:table-1:" + not_a_uuid, {Raw{not_a_uuid, true}}},
      // 32 digits leave no ":" 37 bytes from the end: no recognised shape.
      {"ds:table-1:" + digits, {Raw{"ds:table-1:" + digits, false}}},
      // A group part of 32 digits padded to 36 bytes has the shape but does not read.
      {"ds:t:" + digits + "abcd", {Raw{digits + "abcd", true}}},
      {"ds:" + std::string(group_text), {Raw{"ds:" + std::string(group_text), false}}},
      {"ds:" + std::string(group_text) + "x", {Raw{"ds:" + std::string(group_text) + "x", false}}},
      {"DS::" + std::string(group_text), {Raw{"DS::" + std::string(group_text), false}}},
      {"Meta:" + std::string(group_text), {Raw{"Meta:" + std::string(group_text), false}}},
      {std::string(group_text), {Raw{std::string(group_text), false}}},
      {"", {Raw{"", false}}},
      {"m", {Raw{"m", false}}},
      {"ds", {Raw{"ds", false}}},
      {"ds:", {Raw{"ds:", false}}},
      {"meta", {Raw{"meta", false}}},
      {"ds:é:" + std::string(group_text), {Datasource{"é", group()}}},
      // Bytes that would put the split inside a character: kept whole.
      {"ds:x:\x80" + std::string(group_text).substr(1), {Raw{"ds:x:\x80" + std::string(group_text).substr(1), false}}},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = undo_group_id::parse(text);
    EXPECT_EQ(parsed, expected) << "text '" << text << "' gave " << describe(parsed) << ", expected "
                                << describe(expected);
  }
}

TEST(UndoGroupIdTest, GroupsRenderInTheLowerCaseHyphenatedForm) {
  const auto parsed = undo_group_id::parse("ds:t:" + std::string("1B4E28BA-2FA1-41D2-A883-8F8E1C5E2A01"));
  // Stops the test before std::get, which would throw if another alternative were held.
  ASSERT_TRUE(std::holds_alternative<Datasource>(parsed.value));
  EXPECT_EQ(std::get<Datasource>(parsed.value).group.to_string(), group_text);
}

}  // namespace
}  // namespace agent_tool_manifest
