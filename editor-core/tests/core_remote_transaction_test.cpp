#include <editor_core/core/remote_transaction.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::core {
namespace {

using namespace editor_core::test;
using model::EditorState;
using model::Fragment;
using model::Node;
using model::ReplaceStep;
using model::Selection;
using model::Step;

// A diff that answers with fixed steps, as the document diff would for these documents.
DocumentDiff fixed_diff(std::vector<Step> steps) {
  return [steps](const Node&, const Node&, std::size_t) -> std::expected<std::vector<Step>, std::string> {
    return steps;
  };
}

DocumentDiff failing_diff() {
  return [](const Node&, const Node&, std::size_t) -> std::expected<std::vector<Step>, std::string> {
    return std::unexpected(std::string("NodeTypeMismatch"));
  };
}

// "hello world" from 4 in the local document; the cursor sits before "world", at 10.
const Node kLocal = doc(title(), p("hello world"), p(""));

TEST(RemoteTransactionTest, SelectionFollowsTheTextTable) {
  struct Case {
    std::string label;
    Node remote;
    std::vector<Step> steps;
    Selection before;
    Selection expected;
  };
  const Case cases[] = {
      {"a word inserted before the cursor moves it right", doc(title(), p("big hello world"), p("")),
       {ReplaceStep{4, 4, Fragment({text("big ")})}}, Selection::cursor(10), Selection::cursor(14)},
      {"a word inserted after the cursor leaves it", doc(title(), p("hello world!"), p("")),
       {ReplaceStep{15, 15, Fragment({text("!")})}}, Selection::cursor(10), Selection::cursor(10)},
      {"an equal document leaves it", kLocal, {}, Selection::cursor(10), Selection::cursor(10)},
      {"a node selection keeps its size", doc(title("T"), p("hello world"), p("")),
       {ReplaceStep{2, 2, Fragment({text("T")})}}, Selection::node(3, 13), Selection::node(4, 13)},
      {"a text selection maps both ends", doc(title(), p("big hello world"), p("")),
       {ReplaceStep{4, 4, Fragment({text("big ")})}}, Selection::text(5, 9), Selection::text(9, 13)},
  };
  for (const auto& c : cases) {
    EditorState state = EditorState::create(kLocal, schema(), std::pair{c.before.first, c.before.first});
    if (c.before.kind == model::SelectionKind::Node || !c.before.is_cursor()) {
      model::Transaction select = state.tr();
      select.set_selection(c.before);
      state = state.apply(select);
    }
    model::Transaction tr = remote_doc_transaction(state, c.remote, fixed_diff(c.steps));
    EXPECT_TRUE(tr.doc().is_same(c.remote)) << c.label;
    ASSERT_NE(tr.get_meta("collaboration-remote"), nullptr) << c.label;
    EXPECT_EQ(*tr.get_meta("collaboration-remote"), "true");
    EXPECT_EQ(tr.steps().size(), c.steps.size() + 1) << c.label << ": diff steps, then the whole-document replace";
    // The diff steps already produced the remote document; the final replace covers it.
    EXPECT_EQ(tr.maps().back().ranges,
              (std::vector<model::StepRange>{{0, c.remote.node_size(), c.remote.node_size()}}));
    EXPECT_EQ(tr.selection(), c.expected) << c.label;
    EditorState next = state.apply(tr);
    EXPECT_EQ(next.doc(), c.remote) << c.label;
    EXPECT_EQ(next.selection(), c.expected) << c.label;
  }
}

TEST(RemoteTransactionTest, FailedStepIsLoggedAndTheDocumentIsStillTheRemoteOne) {
  base::LogCapture capture;
  EditorState state = EditorState::create(kLocal, schema(), std::pair{10, 10});
  Node remote = doc(title("X"), p("big hello world"), p(""));
  // The first step would delete the title; the second applies.
  model::Transaction tr = remote_doc_transaction(
      state, remote, fixed_diff({ReplaceStep{1, 3, Fragment()}, ReplaceStep{4, 4, Fragment({text("big ")})}}));
  EXPECT_TRUE(tr.doc().is_same(remote));
  EXPECT_EQ(tr.selection(), Selection::cursor(14));
  EXPECT_EQ(tr.steps().size(), 2u);
  EXPECT_TRUE(capture.contains("WARN editor_core::core: remote_doc_transaction step FAILED: "
                               "Content doesn't match schema: expected 'title block+'"));
  EXPECT_EQ(state.apply(tr).doc(), remote);
}

TEST(RemoteTransactionTest, FailedDiffKeepsTheSelectionAsItWas) {
  base::LogCapture capture;
  EditorState state = EditorState::create(kLocal, schema(), std::pair{10, 10});
  Node remote = doc(title(), p("big hello world"), p(""));
  model::Transaction tr = remote_doc_transaction(state, remote, failing_diff());
  EXPECT_TRUE(tr.doc().is_same(remote));
  EXPECT_EQ(tr.selection(), Selection::cursor(10));
  EXPECT_EQ(tr.steps().size(), 1u);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"WARN editor_core::core: remote_doc_transaction diff FAILED: "
                                                       "NodeTypeMismatch \u2014 selection will NOT be mapped"}));
}

}  // namespace
}  // namespace editor_core::core
