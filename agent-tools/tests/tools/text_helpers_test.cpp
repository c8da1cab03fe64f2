/*
 * Checks the helpers beneath the document tools on small documents built in memory, with no
 * manager, pool or runtime. The first tests cover slugs and the ways a document is turned into
 * text, then how a piece of text is mapped back to positions, and the last group inserts table
 * rows into an editor state. Positions are the shared thread: text is searched as characters, but
 * results are editor positions, where a block's two edges count as well. The expected numbers
 * therefore depend on the exact content of the sample documents.
 */
#include <agent_tools/tools/edit.hpp>
#include <agent_tools/tools/slugify.hpp>
#include <agent_tools/tools/table.hpp>

#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace agent_tools::tools {
namespace {

using editor_core::model::Node;
using edit::BlockText;
using edit::Range;
namespace t = editor_core::test;

// A view into the document's own blocks, title included, so the document must outlive it. The
// title has to be in there: helpers that are given just the blocks count its size to arrive at the
// right positions.
std::span<const Node> blocks_of(const Node& doc) { return doc.content().nodes(); }

// The small documents the helpers are asked about. Positions in the comments: the title
// "T" occupies 1..4, so the first body block starts at 4.
struct Documents {
  // Has no body at all, which makes it the empty input for the text views and the searches: the
  // text is empty and nothing is found, not even for an empty search text.
  Node title_only = t::doc(t::title("Only a title"));
  // "Résumés text": the paragraph's content starts at 5; "text" follows 8 characters.
  Node accents = t::doc(t::title("T"), t::p("Résumés text"));
  // "plain " 5..11, "bold word" 11..20, " tail" 20..25; the paragraph is 4..26.
  Node bold = t::doc(t::title("T"), t::p("plain ", t::bold("bold word"), " tail"));
  // Outer item at 5 ("parent" at 7), nested list at 14, nested item at 15 ("child" at 17);
  // the second list at 27, its item at 28.
  Node tasks = t::doc(t::title("T"),
                      t::task_list(t::task_item(false, t::p("parent"), t::task_list(t::task_item(true, t::p("child"))))),
                      t::task_list(t::task_item(false, t::p("second"))));
  // Images at 4 and 6, the paragraph at 8..15.
  Node images = t::doc(t::title("T"), t::image("https://example.com/a.png", "A cat"),
                       t::image("https://example.com/b.png"), t::p("after"));
  // First table 4..39 ("Name" at 8, "Qty" at 16, "alpha" at 25, "1" at 34), the paragraph
  // 39..48, the second table 48..74 with a table nested in its cell ("outer" at 52,
  // "inner" at 62).
  Node tables = t::doc(
      t::title("T"),
      t::table(t::table_row(t::table_cell(t::p("Name")), t::table_cell(t::p("Qty"))),
               t::table_row(t::table_cell(t::p("alpha")), t::table_cell(t::p("1")))),
      t::p("between"),
      t::table(t::table_row(t::table_cell(t::p("outer"), t::table(t::table_row(t::table_cell(t::p("inner"))))))));
};

TEST(SlugifyTest, KeepsLowerCaseAsciiLettersDigitsAndDashes) {
  struct Case {
    const char* name;
    bool allow_slash;
    const char* slug;
  };
  // Spaces become dashes one for one, so two spaces give two dashes and nothing is trimmed at the
  // ends. Other characters are dropped without a substitute: "1.0" becomes "10", and the capital Ü
  // and the underscore vanish. A name with no usable character gives an empty slug, which a caller
  // has to expect.
  const Case cases[] = {
      {"My  Notes", false, "my--notes"},
      {"Projects/2024", false, "projects2024"},
      {"Projects/2024", true, "projects/2024"},
      {"Üncode_Name", false, "ncodename"},
      {" -Trim me- ", false, "--trim-me--"},
      {"Q&A: 1.0 (beta)!", false, "qa-10-beta"},
      {"日本語", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(slugify(c.name, c.allow_slash), c.slug) << c.name;
}

TEST(DocumentTextTest, TextViewsOfSmallDocuments) {
  // Declared before the cases, which refer to its nodes and do not copy them.
  const Documents d;
  struct Case {
    const char* label;
    const Node& doc;
    std::string text;
    std::vector<BlockText> blocks;
  };
  // The text and the range of a block measure different things. "plain **bold word** tail" is 24
  // characters long with its asterisks, but the range 4..26 holds the 20 real characters and two
  // edges. In the same way "[image: A cat]" stands for a node of size 2.
  const Case cases[] = {
      {"title only", d.title_only, "", {}},
      {"accents", d.accents, "Résumés text", {{"Résumés text", 4, 18}}},
      {"bold", d.bold, "plain **bold word** tail", {{"plain **bold word** tail", 4, 26}}},
      {"images",
       d.images,
       "[image: A cat]\n\n[image]\n\nafter",
       {{"[image: A cat]", 4, 6}, {"[image]", 6, 8}, {"after", 8, 15}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit::document_text(blocks_of(c.doc)), c.text) << c.label;
    EXPECT_EQ(edit::collect_block_texts(blocks_of(c.doc)), c.blocks) << c.label;
    // These texts are below the preview's limit, so preview and full text must be equal.
    EXPECT_EQ(edit::document_preview(blocks_of(c.doc)), c.text) << c.label;
  }
  // node_text joins the bare text of all descendants, with no markup and no separator, and here it
  // includes the title, so "T" runs straight into "plain".
  EXPECT_EQ(edit::node_text(d.bold), "Tplain bold word tail");
  EXPECT_EQ(edit::image_alt(d.images.child(1)), "A cat");
  // An image without alt text gives an empty string, while a node that is no image gives no value
  // at all. Callers can tell the two apart.
  EXPECT_EQ(edit::image_alt(d.images.child(2)), "");
  EXPECT_EQ(edit::image_alt(d.images.child(3)), std::nullopt);
}

TEST(DocumentTextTest, PluginNodesGiveNoTextButTakeTheirPlace) {
  EXPECT_TRUE(edit::is_non_content_name("selection_decoration"));
  EXPECT_FALSE(edit::is_non_content_name("paragraph"));
  // A plugin's node among the blocks: no text and no record, but the blocks after it keep
  // their positions.
  const auto plugin_type = editor_core::model::NodeType::make({.name = "collaboration"});
  // The plugin's node fills 4..6, so the paragraph with its single character is at 6..9. It leaves
  // no blank line in the text either.
  const Node doc = t::doc(t::title("T"), editor_core::model::NodeType::create(plugin_type), t::p("x"));
  EXPECT_EQ(edit::document_text(blocks_of(doc)), "x");
  EXPECT_EQ(edit::collect_block_texts(blocks_of(doc)), (std::vector<BlockText>{{"x", 6, 9}}));
}

TEST(DocumentTextTest, PreviewCutsAt500Bytes) {
  const std::string exact(500, 'a');
  const std::string long_text = std::string(499, 'a') + "é";  // the letter holds bytes 499 and 500
  const Node exact_doc = t::doc(t::title("T"), t::p(exact));
  const Node long_doc = t::doc(t::title("T"), t::p(exact + "b"));
  const Node split_doc = t::doc(t::title("T"), t::p(long_text));
  // Exactly 500 bytes is still a full preview; the dots appear from the first byte beyond that.
  EXPECT_EQ(edit::document_preview(blocks_of(exact_doc)), exact);
  EXPECT_EQ(edit::document_preview(blocks_of(long_doc)), exact + "...");
  // Cutting at 500 would split the two-byte letter, so the cut moves back to 499 and the preview
  // stays valid UTF-8.
  EXPECT_EQ(edit::document_preview(blocks_of(split_doc)), std::string(499, 'a') + "...");
}

TEST(DocumentTextTest, SearchesFindPositions) {
  const Documents d;
  // Names the helper a case is meant for, so that four functions with different signatures can
  // share one table.
  enum class Helper { text_range, cross_block, task_item, table_cell };
  struct Case {
    const char* label;
    const Node& doc;
    Helper helper;
    std::string text;
    std::optional<Range> expected;  // task items and cells: from only
  };
  using R = std::optional<Range>;
  // find_text_range looks inside single text runs and returns the exact spot: "text" follows eight
  // characters from 5, hence 13..17, and "word tail" fails because it crosses from the bold run to
  // the plain one. find_cross_block_range searches the trimmed text in the markdown and returns
  // whole blocks, so "image]\n\naft" covers the second image and the paragraph, 6..15. Tasks and
  // cells are visited from the outside in, which is why "child" gives its parent at 5.
  const Case cases[] = {
      {"title only: text", d.title_only, Helper::text_range, "title", std::nullopt},
      {"title only: empty text", d.title_only, Helper::text_range, "", std::nullopt},
      {"title only: blocks", d.title_only, Helper::cross_block, "title", std::nullopt},
      {"title only: task", d.title_only, Helper::task_item, "", std::nullopt},
      {"title only: cell", d.title_only, Helper::table_cell, "", std::nullopt},
      {"characters, not bytes", d.accents, Helper::text_range, "text", R({13, 17})},
      {"inside accents", d.accents, Helper::text_range, "umé", R({8, 11})},
      {"empty text: start of the first body text", d.accents, Helper::text_range, "", R({5, 5})},
      {"title not searched", d.accents, Helper::text_range, "T", std::nullopt},
      {"one block", d.accents, Helper::cross_block, "  s text\n", R({4, 18})},
      {"empty text finds no block", d.accents, Helper::cross_block, " ", std::nullopt},
      {"inside the bold run", d.bold, Helper::text_range, "word", R({16, 20})},
      {"across the bold run", d.bold, Helper::text_range, "word tail", std::nullopt},
      {"across the bold run, by block", d.bold, Helper::cross_block, "bold word** tail", R({4, 26})},
      {"two blocks", d.images, Helper::cross_block, "image]\n\naft", R({6, 15})},
      {"into the separator", d.images, Helper::cross_block, "after\n", R({8, 15})},
      {"missing", d.images, Helper::cross_block, "before", std::nullopt},
      {"outer task", d.tasks, Helper::task_item, "parent", R({{5, 5}})},
      {"nested text matches its parent first", d.tasks, Helper::task_item, "child", R({{5, 5}})},
      {"second list", d.tasks, Helper::task_item, "second", R({{28, 28}})},
      {"empty text: first task", d.tasks, Helper::task_item, "", R({{5, 5}})},
      {"no such task", d.tasks, Helper::task_item, "third", std::nullopt},
      {"nested task text", d.tasks, Helper::text_range, "child", R({17, 22})},
      {"first cell", d.tables, Helper::table_cell, "", R({{8, 8}})},
      {"cell of the second row", d.tables, Helper::table_cell, "alpha", R({{25, 25}})},
      {"second column", d.tables, Helper::table_cell, "Qty", R({{16, 16}})},
      {"nested table: its outer cell first", d.tables, Helper::table_cell, "inner", R({{52, 52}})},
      {"text inside the nested table", d.tables, Helper::text_range, "inner", R({62, 67})},
      {"no cell", d.tables, Helper::table_cell, "between", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Range> found;
    switch (c.helper) {
      case Helper::text_range: found = edit::find_text_range(c.doc, 0, c.text); break;
      case Helper::cross_block: found = edit::find_cross_block_range(blocks_of(c.doc), c.text); break;
      case Helper::task_item:
        // The task and cell helpers return one position. It is turned into a range with equal ends
        // so that the comparison below serves all four.
        if (auto at = edit::find_task_item(c.doc, 0, c.text)) found = Range{*at, *at};
        break;
      case Helper::table_cell:
        if (auto at = table::find_table_cell(c.doc, 0, c.text)) found = Range{*at, *at};
        break;
    }
    EXPECT_EQ(found, c.expected) << c.label;
  }
  // The positions above are the editor's own.
  EXPECT_EQ(t::position_of(d.tables, "inner"), 62U);
  // A task's own position is two less than that of its text: the item is at 28, its paragraph
  // opens at 29 and the text starts at 30.
  EXPECT_EQ(t::position_of(d.tasks, "second"), 30U);
}

TEST(DocumentTextTest, RangeHasMarkAsksForEveryText) {
  const Documents d;
  struct Case {
    const char* label;
    Range range;
    const char* mark;
    bool all_marked;
  };
  // The bold run is 11..20. Runs that merely touch the range do not count, so exactly 11..20 is
  // marked although plain text borders both ends. One plain character inside is enough for false,
  // as in 9..15. An empty range takes the answer of the text it stands in, and the range 1..2,
  // which holds no text, gives false.
  const Case cases[] = {
      {"inside the bold word", {12, 15}, "bold", true},
      {"the whole bold word", {11, 20}, "bold", true},
      {"bold and plain", {9, 15}, "bold", false},
      {"touching the bold word from outside", {5, 11}, "bold", false},
      {"no text in range", {1, 2}, "bold", false},
      {"empty range inside the bold word", {12, 12}, "bold", true},
      {"empty range inside plain text", {7, 7}, "bold", false},
      {"another mark", {12, 15}, "italic", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit::range_has_mark(d.bold, 0, c.range, c.mark), c.all_marked) << c.label;
  }
  // The editor's own test asks whether some text carries the mark.
  EXPECT_TRUE(d.bold.range_has_mark(9, 15, "bold"));
  // A text node on its own: outside the range, or marked.
  const Node& bold_text = d.bold.child(1).child(1);
  EXPECT_TRUE(edit::range_has_mark(bold_text, 11, {12, 13}, "bold"));
  // A text node outside the range counts as marked even though it is plain, so it cannot spoil the
  // result for its neighbours. The second argument is the node's own position, here 5.
  EXPECT_TRUE(edit::range_has_mark(d.bold.child(1).child(0), 5, {30, 40}, "bold"));
  EXPECT_FALSE(edit::range_has_mark(d.bold.child(1).child(0), 5, {6, 7}, "bold"));
}

// Builds documents with a table between two paragraphs, so that the table is always child 2 and
// the paragraph behind it child 3.
class InsertRowTest : public ::testing::Test {
 protected:
  // An empty string becomes a paragraph without a text node, the form in which an inserted row
  // holds an empty value.
  static Node row(const char* a, const char* b) {
    return t::table_row(t::table_cell(*a ? t::p(a) : t::p()), t::table_cell(*b ? t::p(b) : t::p()));
  }
  template <class... Rows>
  static Node doc_with(Rows... rows) {
    return t::doc(t::title("T"), t::p("before"), t::table(rows...), t::p("after"));
  }
  static editor_core::model::EditorState state_of(const Node& doc) {
    return editor_core::model::EditorState::create(doc, t::schema());
  }
};

TEST_F(InsertRowTest, PlacesTheRowByTheLastMatchingAnchor) {
  const Node start = doc_with(row("Name", "Qty"), row("alpha", "1"), row("Straße", "2"), row("alphabet", "3"));
  struct Case {
    const char* label;
    const char* anchor;
    const char* position;
    std::vector<std::string> values;
    Node expected;
  };
  // Anchor and row are compared in upper case, where ß becomes SS. "ALPHA" matches both "alpha"
  // and "alphabet", and the later row wins. An empty anchor means the last row and the position
  // still applies, but an anchor that matches nothing ignores "before" and puts the row at the
  // end. Extra values are dropped and missing ones leave empty cells.
  const Case cases[] = {
      {"no anchor: after the last row", "", "after", {"new", "9"},
       doc_with(row("Name", "Qty"), row("alpha", "1"), row("Straße", "2"), row("alphabet", "3"), row("new", "9"))},
      {"no anchor, before: before the last row", "", "before", {"new", "9"},
       doc_with(row("Name", "Qty"), row("alpha", "1"), row("Straße", "2"), row("new", "9"), row("alphabet", "3"))},
      {"three values for two columns", "", "after", {"x", "y", "z"},
       doc_with(row("Name", "Qty"), row("alpha", "1"), row("Straße", "2"), row("alphabet", "3"), row("x", "y"))},
      {"last of two matches decides", "ALPHA", "after", {"new", "9"},
       doc_with(row("Name", "Qty"), row("alpha", "1"), row("Straße", "2"), row("alphabet", "3"), row("new", "9"))},
      {"full upper-casing: ß matches SS", "strasse", "before", {"new", "9"},
       doc_with(row("Name", "Qty"), row("alpha", "1"), row("new", "9"), row("Straße", "2"), row("alphabet", "3"))},
      {"matches across cells", "Straße2", "after", {"new"},
       doc_with(row("Name", "Qty"), row("alpha", "1"), row("Straße", "2"), row("new", ""), row("alphabet", "3"))},
      {"no match: after the last row", "gamma", "before", {"", "9"},
       doc_with(row("Name", "Qty"), row("alpha", "1"), row("Straße", "2"), row("alphabet", "3"), row("", "9"))},
  };
  for (const Case& c : cases) {
    // The insertion changes the state, so each case starts from a new one.
    auto state = state_of(start);
    EXPECT_EQ(table::insert_row_with_values(state, c.anchor, c.position, c.values), "Table row added.") << c.label;
    // The table is the third block; what the editor state keeps after it is its own.
    EXPECT_EQ(state.doc().child(2), c.expected.child(2)) << c.label;
    EXPECT_EQ(state.doc().child(3), c.expected.child(3)) << c.label;
  }
}

TEST_F(InsertRowTest, OnlyTheFirstTopLevelTable) {
  const Documents d;
  auto state = state_of(d.tables);
  const std::vector<std::string> values = {"beta", "2"};
  // Fatal, since the checks below reach for the third row, which exists only if the insertion
  // worked.
  ASSERT_EQ(table::insert_row_with_values(state, "", "after", values), "Table row added.");
  EXPECT_EQ(state.doc().child(1).child_count(), 3U);
  EXPECT_EQ(edit::node_text(state.doc().child(1).child(2)), "beta2");
  // The second table, with the one nested in it, must be untouched.
  EXPECT_EQ(state.doc().child(3), d.tables.child(3));
}

TEST_F(InsertRowTest, Failures) {
  const Node no_table = t::doc(t::title("T"), t::p("just text"));
  auto state = state_of(no_table);
  // The error carries the anchor and the document's text, and both take part in the comparison.
  EXPECT_EQ(table::insert_row_with_values(state, "alpha", "after", {}),
            std::unexpected(ToolError::text_not_found("alpha", no_table.text_content())));

  // Schemas that lack one of the types a row is made of, checked in a fixed order.
  const auto type = [](const char* name) { return t::node_type(name); };
  struct Case {
    std::vector<editor_core::model::NodeTypePtr> types;
    const char* message;
  };
  // Each schema lacks the type named in its message, and the first two lack a later one as well,
  // which fixes the order: cell, row, paragraph, text. The document has no table either, yet the
  // missing type is what gets reported, so the types are looked up before the table.
  const Case cases[] = {
      {{type("doc"), type("title"), type("paragraph"), type("text")}, "table_cell node type not found"},
      {{type("doc"), type("title"), type("table_cell"), type("text")}, "table_row node type not found"},
      {{type("doc"), type("title"), type("table_row"), type("table_cell"), type("text")},
       "paragraph node type not found"},
      {{type("doc"), type("title"), type("table_row"), type("table_cell"), type("paragraph")},
       "text node type not found"},
  };
  for (const Case& c : cases) {
    auto lacking = editor_core::model::EditorState::create(t::doc(t::title("T")),
                                                           editor_core::model::Schema(c.types, {}));
    EXPECT_EQ(table::insert_row_with_values(lacking, "", "after", {}),
              std::unexpected(ToolError(ToolErrorKind::OperationFailed, c.message)))
        << c.message;
  }

  // A table without rows has no columns: the empty row it would get is not a valid row.
  const Node empty_table = t::doc(t::title("T"), t::table());
  auto empty_state = state_of(empty_table);
  const auto added = table::insert_row_with_values(empty_state, "", "after", {});
  ASSERT_FALSE(added);
  // A different kind from the missing types above: here the schema is complete and it is the edit
  // itself that is refused.
  EXPECT_EQ(added.error().kind(), ToolErrorKind::EditFailed);
  EXPECT_TRUE(added.error().message().starts_with("Failed to insert table row: ")) << added.error().message();
  // A refused edit must leave the document as it was, with no half-inserted row.
  EXPECT_EQ(empty_state.doc(), empty_table);
}

}  // namespace
}  // namespace agent_tools::tools
