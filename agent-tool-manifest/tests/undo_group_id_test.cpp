#include "agent_tool_manifest/undo_group_id.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace agent_tool_manifest {
namespace {

using Metadata = UndoGroupId::Metadata;
using Datasource = UndoGroupId::Datasource;
using Raw = UndoGroupId::Raw;

constexpr std::string_view group_text = "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01";

Uuid group() { return Uuid::parse(group_text).value(); }

std::string describe(const UndoGroupId& id) {
  struct Visitor {
    std::string operator()(const Metadata& m) const { return "Metadata{" + m.group.to_string() + "}"; }
    std::string operator()(const Datasource& d) const {
      return "Datasource{'" + d.datasource_id + "', " + d.group.to_string() + "}";
    }
    std::string operator()(const Raw& r) const {
      return fmt::format("Raw{{'{}', had_prefix={}}}", r.text, r.had_prefix);
    }
  };
  return std::visit(Visitor{}, id.value);
}

TEST(UuidTest, ReadsTheFourTextFormsInEitherCaseAndNothingElse) {
  const std::vector<std::string> accepted = {
      "1b4e28ba2fa141d2a8838f8e1c5e2a01",
      "1B4E28BA2FA141D2A8838F8E1C5E2A01",
      "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01",
      "1B4E28BA-2fa1-41D2-A883-8f8e1C5E2A01",
      "{1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01}",
      "urn:uuid:1B4E28BA-2FA1-41D2-A883-8F8E1C5E2A01",
  };
  for (const auto& text : accepted) EXPECT_EQ(Uuid::parse(text), group()) << text;

  const std::vector<std::string> refused = {
      "",
      "1b4e28ba2fa141d2a8838f8e1c5e2a0",             // 31 digits
      "1b4e28ba2fa141d2a8838f8e1c5e2a0g",            // not a digit
      "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a0",         // one short
      "1b4e28ba2-fa1-41d2-a883-8f8e1c5e2a01",        // hyphen out of place
      "1b4e28ba-2fa1-41d2-a8838-f8e1c5e2a01",
      "-1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a0",
      "1b4e28ba_2fa1_41d2_a883_8f8e1c5e2a01",
      "{1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01",
      "(1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01)",
      "{1b4e28ba2fa141d2a8838f8e1c5e2a01}",
      "urn:uuid:1b4e28ba2fa141d2a8838f8e1c5e2a01",
      "urx:uuid:1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01",
      " 1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01",
  };
  for (const auto& text : refused) EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
}

// Python's uuid module as an independent reader and renderer of the forms we accept.
TEST(UuidTest, AgreesWithPythonsReading) {
  const std::vector<std::string> texts = {
      "00000000000000000000000000000000",
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
      "0123456789abcdefABCDEF0123456789",
      "{F9168C5E-CEB2-4FAA-B6BF-329BF39FA1E4}",
      "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6",
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
  };
  std::string arguments;
  for (const auto& text : texts) arguments += " '" + text + "'";
  const std::string command =
      "python3 -c 'import sys, uuid\nfor a in sys.argv[1:]: print(uuid.UUID(a))' " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[1024];
  while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  ASSERT_EQ(::pclose(pipe), 0) << "python3 failed";

  std::string expected;
  for (const auto& text : texts) expected += Uuid::parse(text).value().to_string() + "\n";
  EXPECT_EQ(output, expected);
}

TEST(UndoGroupIdTest, ClassifiesEveryText) {
  const std::string upper = "1B4E28BA-2FA1-41D2-A883-8F8E1C5E2A01";
  const std::string not_a_uuid(36, 'x');
  const std::string digits = "1b4e28ba2fa141d2a8838f8e1c5e2a01";
  struct Case {
    std::string text;
    UndoGroupId expected;
  };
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
  ASSERT_TRUE(std::holds_alternative<Datasource>(parsed.value));
  EXPECT_EQ(std::get<Datasource>(parsed.value).group.to_string(), group_text);
}

}  // namespace
}  // namespace agent_tool_manifest
