#include <editor_core/model/transaction.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

Transaction transaction_for(const Node& document) { return Transaction(schema(), document); }

TEST(TransactionStepTest, RecordsStepsAndMaps) {
  // The title is [1, 4), the paragraph's "ab" at 5..7.
  Transaction tr = transaction_for(doc(title("T"), p("ab")));
  ASSERT_TRUE(tr.step(ReplaceStep{7, 7, Fragment({text("c")})}));
  ASSERT_TRUE(tr.step(AddMarkStep{"bold", 6, 8, std::nullopt}));
  ASSERT_TRUE(tr.step(ReplaceStep{0, 0, Fragment({p()})}));
  EXPECT_EQ(tr.doc(), doc(title("T"), p("a", bold("bc"))));
  ASSERT_EQ(tr.steps().size(), 3u);
  ASSERT_EQ(tr.maps().size(), 3u);
  EXPECT_EQ(tr.maps()[0].ranges, (std::vector<StepRange>{{7, 7, 1}}));
  EXPECT_TRUE(tr.maps()[1].ranges.empty());
  EXPECT_EQ(tr.maps()[2].ranges, (std::vector<StepRange>{{0, 0, 2}}));
  EXPECT_EQ(tr.map_position(7), 10u);
  EXPECT_EQ(tr.map_position(0), 2u);
}

TEST(TransactionStepTest, FailedValidationLeavesTransactionUnchangedAndLogs) {
  base::LogCapture capture;
  Node original = doc(title("T"), p("x"));
  Transaction tr = transaction_for(original);
  // The title occupies [1, 4): deleting it leaves a document without its title.
  auto result = tr.step(ReplaceStep{1, 4, Fragment()});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Content doesn't match schema: expected 'title block+'");
  EXPECT_TRUE(tr.doc().is_same(original));
  EXPECT_TRUE(tr.steps().empty());
  EXPECT_TRUE(tr.maps().empty());
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                R"(WARN editor_core::model::validation: [VALIDATE_NODE] failed on node 'doc' with children: ["paragraph"])",
                R"(WARN editor_core::model::validation: [VALIDATE_NODE] failed on node 'doc' with children: ["paragraph"])",
                "WARN editor_core::model::transaction: [TRANSFORM] Validation failed after repair attempt: "
                "Content doesn't match schema: expected 'title block+'",
            }));
}

TEST(TransactionStepTest, ValidationNamesTheFirstFailingNodeOnly) {
  base::LogCapture capture;
  // The item's paragraph is [5, 8); replacing it with a heading breaks "paragraph block*".
  Transaction tr = transaction_for(doc(title(), bullet_list(li(p("x")), li(p("y")))));
  auto result = tr.step(ReplaceStep{5, 8, Fragment({h(1, "x")})});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Content doesn't match schema: expected 'paragraph block*'");
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                R"(WARN editor_core::model::validation: [VALIDATE_NODE] failed on node 'list_item' with children: ["heading"])",
                R"(WARN editor_core::model::validation: [VALIDATE_NODE] failed on node 'list_item' with children: ["heading"])",
                "WARN editor_core::model::transaction: [TRANSFORM] Validation failed after repair attempt: "
                "Content doesn't match schema: expected 'paragraph block*'",
            }));
}

TEST(TransactionStepTest, SuccessfulStepsLogNothing) {
  base::LogCapture capture;
  Transaction tr = transaction_for(doc(title(), p("abc"), p("def")));
  ASSERT_TRUE(tr.step(ReplaceStep{5, 10, Fragment()}));
  EXPECT_EQ(tr.doc(), doc(title(), p("a"), p("ef")));
  EXPECT_TRUE(capture.lines().empty());
}

TEST(TransactionRepairTest, ListRepairAtTheEdit) {
  struct Case {
    std::string label;
    Node before;
    std::size_t from, to;
    Node after;
  };
  const Case cases[] = {
      // p "a" [3, 6); list [6, 13) whose only item is [7, 12); p "c" [13, 16).
      {"deleting the only item leaves no empty list", doc(title(), p("a"), bullet_list(li(p("b"))), p("c")), 7, 12,
       doc(title(), p("a"), p("c"))},
      // p "ab" [3, 7); list at 7; item at 8 with "c" at 10; nested list at 12, its item at 13, "d" at 15.
      {"an item that lost its first block gives way to its nested items",
       doc(title(), p("ab"), bullet_list(li(p("c"), bullet_list(li(p("d")))))), 5, 16,
       doc(title(), p("a"), bullet_list(li(p())))},
      // items "a" [4, 9), "bc" [9, 15) with text at 11..13, "de" [15, 21) with text at 17..19.
      {"items emptied by the deletion are removed",
       doc(title(), bullet_list(li(p("a")), li(p("bc")), li(p("de")))), 11, 19, doc(title(), bullet_list(li(p("a"))))},
      // items "" [4, 8), "ab" [8, 14) with text at 10..12, "cd" [14, 20) with text at 16..18.
      {"an empty item away from the edit in the same list stays",
       doc(title(), bullet_list(li(p("")), li(p("ab")), li(p("cd")))), 11, 17,
       doc(title(), bullet_list(li(p("")), li(p("a")), li(p("d"))))},
      // list [3, 14); p "abc" [14, 19) with text at 15..18; p "def" [19, 24) with text at 20..23.
      {"a list far from a cross-block deletion keeps its empty items",
       doc(title(), bullet_list(li(p("x")), li(p(""))), p("abc"), p("def")), 16, 21,
       doc(title(), bullet_list(li(p("x")), li(p(""))), p("a"), p("ef"))},
      // items "keep" [4, 12), "xy" [12, 18) with text at 14..16, "zw" + image [18, 26) with text at 20..22.
      {"an item holding an image is not empty",
       doc(title(), bullet_list(li(p("keep")), li(p("xy")), li(p("zw"), image("i.png")))), 14, 22,
       doc(title(), bullet_list(li(p("keep")), li(p(), image("i.png"))))},
      // task item "ab" [4, 10) with text at 6..8, then an empty one: a deletion inside one
      // textblock repairs nothing.
      {"a deletion inside one textblock leaves lists alone",
       doc(title(), task_list(task_item(false, p("ab")), task_item(true, p("")))), 7, 8,
       doc(title(), task_list(task_item(false, p("a")), task_item(true, p(""))))},
  };
  for (const auto& c : cases) {
    Transaction tr = transaction_for(c.before);
    auto result = tr.step(ReplaceStep{c.from, c.to, Fragment()});
    ASSERT_TRUE(result) << c.label << ": " << result.error().message();
    EXPECT_EQ(tr.doc(), c.after) << c.label << ": got " << debug_string(tr.doc());
  }
}

TEST(TransactionRepairTest, EmptyListAnywhereIsDroppedWhenValidationFails) {
  // A document that already holds an empty list fails validation whatever the step;
  // dropping the list repairs it.
  Node broken = doc(title(), p("a"), bullet_list(), p("b"));
  Transaction tr = transaction_for(broken);
  ASSERT_TRUE(tr.step(ReplaceStep{5, 5, Fragment({text("!")})}));
  EXPECT_EQ(tr.doc(), doc(title(), p("a!"), p("b")));
}

}  // namespace
}  // namespace editor_core::model
