/*
 * Checks how `read` turns a tool's JSON arguments into a typed record, and the exact message it
 * gives when it refuses them. One table covers acceptance and refusal across many record types, a
 * second test looks at the values that were read, and a third feeds in broken JSON. Together the
 * cases fix these rules: objects are matched by key and may leave out optional fields, arrays are
 * matched by position and must hold every field, and null is accepted for an optional field but
 * not for a required one.
 */
#include <agent_tools/args.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace agent_tools::args {
namespace {

// The reader's message, or "ok" when the record was read.
template <class Record>
std::function<std::string()> outcome(std::string text) {
  // The text is captured by value because the closure runs after `outcome` has returned. The three
  // expectations apply to every refused row, so the table needs to list only messages. They are
  // EXPECT checks because an ASSERT returns void and would not compile in a lambda that returns a
  // string.
  return [text] {
    auto read_back = read<Record>(text);
    if (read_back) return std::string("ok");
    EXPECT_EQ(read_back.error().kind(), ToolErrorKind::InvalidRequest);
    EXPECT_FALSE(read_back.error().retryable());
    EXPECT_EQ(read_back.error().detail(), std::nullopt);
    return read_back.error().message();
  };
}

TEST(ToolArgsTest, ReadingOutcomes) {
  // `run` is a std::function so that rows whose `outcome` is instantiated with different record
  // types fit in one array.
  struct Case {
    const char* label;
    std::function<std::string()> run;
    std::string expected;
  };
  // "invalid length 3" occurs for two reasons, and the words after it tell them apart: three
  // elements are too many for the two fields of SearchDocumentArgs, but too few for the four of
  // InsertContentArgs, where a null in fourth place makes the array pass. Lists are checked at two
  // levels: a text in place of `values` is "expected a sequence", while the 1 inside `["x",1]` is
  // "expected a string".
  const Case cases[] = {
      {"an empty object lists everything", outcome<ListDocumentsArgs>("{}"), "ok"},
      {"other keys are ignored", outcome<ListDocumentsArgs>(R"({"limit":3,"x":{"y":[1]}})"), "ok"},
      {"an empty array is too short", outcome<ListDocumentsArgs>("[]"),
       "invalid length 0, expected struct ListDocumentsArgs with 1 elements"},
      {"a number in place of the record", outcome<ListDocumentsArgs>("5"),
       "invalid type: integer `5`, expected struct ListDocumentsArgs"},
      {"a string in place of the record", outcome<ListDocumentsArgs>(R"("x")"),
       "invalid type: string \"x\", expected struct ListDocumentsArgs"},
      {"a number for an optional text", outcome<ListDocumentsArgs>(R"({"collection_id":5})"),
       "invalid type: integer `5`, expected a string"},
      {"a missing required key", outcome<SearchDocumentArgs>(R"({"document_id":"#1"})"), "missing field `query`"},
      {"null for a required key", outcome<SearchDocumentArgs>(R"({"document_id":null,"query":"q"})"),
       "invalid type: null, expected a string"},
      {"a repeated key", outcome<SearchDocumentArgs>(R"({"document_id":"a","query":"q","document_id":"b"})"),
       "duplicate field `document_id`"},
      {"an array in field order", outcome<SearchDocumentArgs>(R"(["#1","q"])"), "ok"},
      {"a short array", outcome<SearchDocumentArgs>(R"(["#1"])"),
       "invalid length 1, expected struct SearchDocumentArgs with 2 elements"},
      {"a long array", outcome<SearchDocumentArgs>(R"(["#1","q","more"])"),
       "invalid length 3, expected fewer elements in array"},
      {"an array needs the optional fields too", outcome<InsertContentArgs>(R"(["d","text","end"])"),
       "invalid length 3, expected struct InsertContentArgs with 4 elements"},
      {"an array may hold null for an optional field", outcome<InsertContentArgs>(R"(["d","text","end",null])"), "ok"},
      {"a boolean for a text", outcome<InsertContentArgs>(R"({"document_id":"d","content":true,"position":"end"})"),
       "invalid type: boolean `true`, expected a string"},
      {"a text for a boolean", outcome<ToggleMarkArgs>(R"({"document_id":"d","text":"t","mark":"bold","enable":"yes"})"),
       "invalid type: string \"yes\", expected a boolean"},
      {"a short array of four fields", outcome<ToggleMarkArgs>(R"(["d","t","bold"])"),
       "invalid length 3, expected struct ToggleMarkArgs with 4 elements"},
      {"a null optional title reads the title", outcome<DocumentTitleArgs>(R"({"document_id":"d","new_title":null})"),
       "ok"},
      {"a number in the values", outcome<ModifyTableArgs>(
           R"({"document_id":"d","operation":"add_row","anchor_text":"a","values":["x",1]})"),
       "invalid type: integer `1`, expected a string"},
      {"a text in place of the values", outcome<ModifyTableArgs>(
           R"({"document_id":"d","operation":"add_row","anchor_text":"a","values":"x"})"),
       "invalid type: string \"x\", expected a sequence"},
      {"anchor_text is required", outcome<ModifyTableArgs>(R"({"document_id":"d","operation":"delete_row"})"),
       "missing field `anchor_text`"},
      {"an empty values list", outcome<Args>(R"({"document_id":"d","values":[]})"), "ok"},
      {"values are required for a table entry", outcome<Args>(R"({"document_id":"d"})"), "missing field `values`"},
      {"a move needs its collection", outcome<MoveDocumentArgs>(R"({"document_id":"#2"})"),
       "missing field `collection_id`"},
      {"create_database needs its collection", outcome<CreateDatabaseArgs>(R"({"name":"Tasks"})"),
       "missing field `collection_id`"},
  };
  // Each read happens here, not while the table is built. EXPECT lets the remaining rows run after
  // a mismatch, and the label names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.label;
}

// The table above sees only "ok" for an accepted record; this test looks at what ended up in the
// fields.
TEST(ToolArgsTest, ValuesReadBack) {
  // The keys stand in a different order from the array form, which is document_id, content,
  // position, anchor, so a reader that went by position would mix up the values.
  auto insert = read<InsertContentArgs>(R"({"position":"after","anchor":"Intro","document_id":"#3","content":"- a"})");
  // Dereferencing a failed read would be undefined, so the test has to stop here and not merely
  // record the failure.
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->document_id, "#3");
  EXPECT_EQ(insert->content, "- a");
  EXPECT_EQ(insert->position, "after");
  EXPECT_EQ(insert->anchor, "Intro");

  auto table = read<ModifyTableArgs>(R"(["d","add_row","cell",null,["x","\u00e9",""]])");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->position, std::nullopt);
  EXPECT_EQ(table->values, (std::vector<std::string>{"x", "\u00e9", ""}));

  auto mark = read<ToggleMarkArgs>(R"({"document_id":"d","text":"t","mark":"bold","enable":false})");
  ASSERT_TRUE(mark);
  EXPECT_FALSE(mark->enable);

  // `search` is null and `column_anchor` is left out; both have to read back as nullopt.
  auto cell = read<UpdateTableCellArgs>(R"({"document_id":"d","row_anchor":"r","new_value":"v","search":null})");
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->search, std::nullopt);
  EXPECT_EQ(cell->column_anchor, std::nullopt);
  EXPECT_EQ(cell->new_value, "v");

  // The missing `collection_id` stays distinguishable from an empty one here; `create_tag` is what
  // turns it into "".
  auto tag = read<CreateTagArgs>(R"({"name":"Urgent","color":"#f00"})");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->collection_id, std::nullopt);
  EXPECT_EQ(tag->color, "#f00");
}

TEST(ToolArgsTest, MalformedJsonIsAnInvalidRequest) {
  // The text ends after the colon, before any value. Only the kind is compared and the message
  // need merely be non-empty, so the parser's wording may change without breaking this test.
  auto broken = read<ReadDocumentArgs>(R"({"document_id":)");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ToolErrorKind::InvalidRequest);
  EXPECT_FALSE(broken.error().message().empty());
}

}  // namespace
}  // namespace agent_tools::args
