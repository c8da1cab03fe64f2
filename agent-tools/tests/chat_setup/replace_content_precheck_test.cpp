/*
 * Runs replace_content_precheck on small documents built in memory and compares the refusal it
 * returns, or nullopt when the search may pass. The test is a single table of cases, where each
 * row pairs a document with a search text and the expected answer. Together the rows show that
 * matching ignores case, that table cells and images with alternative text lead to a refusal, and
 * that titles and ordinary prose do not.
 */
#include <agent_tools/chat_setup/replace_content_precheck.hpp>

#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace agent_tools::chat_setup {
namespace {

using editor_core::model::Node;
namespace t = editor_core::test;

Node table_of(const char* left, const char* right) {
  return t::table(t::table_row(t::table_cell(t::p("Name")), t::table_cell(t::p("Qty"))),
                  t::table_row(t::table_cell(t::p(left)), t::table_cell(t::p(right))));
}

TEST(ReplaceContentPrecheckTest, RefusesTableCellsAndDescribedImages) {
  const Node paragraph_then_table = t::doc(t::title("T"), t::p("alpha in prose"), table_of("alpha", "1"));
  const Node images = t::doc(t::title("T"), t::image("https://example.com/a.png", "a black cat"),
                             t::image("https://example.com/b.png"), t::p("image of nothing"));
  // The leading pipe makes the difference: "and c" lies in a line with pipes further in and
  // passes, while "starts like" is refused as if it were in a table cell.
  const Node pipes = t::doc(t::title("T"), t::p("a | b and c | d"), t::p("| starts like a row"));
  // The word sits in the inner table alone, so the refusal depends on looking into cells within
  // cells.
  const Node nested = t::doc(t::title("T"), t::p("before"),
                             t::table(t::table_row(t::table_cell(t::p("outer"), t::table(t::table_row(
                                                                                   t::table_cell(t::p("école"))))))));
  const Node plain = t::doc(t::title("T"), t::p("just prose"), t::p("more prose"));
  const Node title_only = t::doc(t::title("alpha"));
  // An empty search fits the image and the table alike, so document order decides and the image's
  // refusal comes back.
  const Node image_before_table = t::doc(t::title("T"), t::image("https://example.com/a.png", "x"), table_of("y", "2"));

  struct Case {
    const char* label;
    // A reference, so the documents above must outlive the array of cases.
    const Node& doc;
    std::string_view search;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {"a matching paragraph before the table does not save it", paragraph_then_table, "ALPHA", kTableCellRefusal},
      {"text only in prose passes", paragraph_then_table, "in prose", std::nullopt},
      {"no block matches", paragraph_then_table, "gamma", std::nullopt},
      {"alternative text in other case", images, "A Black CAT", kImageRefusal},
      {"an image without alternative text is never refused", images, "[image]", std::nullopt},
      {"the word image in prose", images, "image of", std::nullopt},
      {"a pipe inside a line is no table", pipes, "and c", std::nullopt},
      {"a paragraph that starts with a pipe reads as a table", pipes, "starts like", kTableCellRefusal},
      {"a cell of a nested table, lowered beyond ASCII", nested, "ÉCOLE", kTableCellRefusal},
      {"empty search with a table", paragraph_then_table, "", kTableCellRefusal},
      {"empty search with a described image", images, "", kImageRefusal},
      {"empty search, the first refusing block decides", image_before_table, "", kImageRefusal},
      {"empty search without tables or images", plain, "", std::nullopt},
      {"the title is not searched", title_only, "alpha", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_content_precheck(c.search, c.doc), c.refusal) << c.label;
}

}  // namespace
}  // namespace agent_tools::chat_setup
