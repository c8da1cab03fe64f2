/*
 * Checks how a document received from a collaborator replaces the local one without losing the
 * user's place. remote_doc_transaction turns the difference between the two documents into steps,
 * and the selection and search matches are carried through them. When the steps do not lead to the
 * remote document, it is installed whole, which has_replaced_document reports. The tests build a
 * local state, make the transaction and look at it both before and after it is applied.
 */
#include <editor_core/core/remote_transaction.hpp>
#include <editor_core/model/search.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editor_core::core {
namespace {

using namespace editor_core::test;
using model::EditorState;
using model::Node;
using model::Selection;

// "hello world" from 4 in the local document; the cursor sits before "world", at 10.
const Node kLocal = doc(title(), p("hello world"), p(""));

// Builds the state in two stages: creation places a plain cursor at the selection's first
// position, and a node or range selection is then set through a transaction.
EditorState state_with(const Node& document, Selection selection) {
  EditorState state = EditorState::create(document, schema(), std::pair{selection.first, selection.first});
  if (selection.kind == model::SelectionKind::Node || !selection.is_cursor()) {
    model::Transaction select = state.tr();
    select.set_selection(selection);
    state = state.apply(select);
  }
  return state;
}

TEST(RemoteTransactionTest, SelectionFollowsTheText) {
  struct Case {
    std::string label;
    Node remote;
    Selection before;
    Selection expected;
  };
  // "big " puts four characters in at 4, so a cursor at 10 moves to 14 and the range 5 to 9
  // becomes 9 to 13. A title of "T" pushes the paragraph from 3 to 4, while its size stays 13:
  // eleven characters and its two ends.
  const Case cases[] = {
      {"a word inserted before the cursor moves it right", doc(title(), p("big hello world"), p("")),
       Selection::cursor(10), Selection::cursor(14)},
      {"a word inserted after the cursor leaves it", doc(title(), p("hello world!"), p("")), Selection::cursor(10),
       Selection::cursor(10)},
      {"an equal document leaves it", doc(title(), p("hello world"), p("")), Selection::cursor(10),
       Selection::cursor(10)},
      {"a node selection keeps its size", doc(title("T"), p("hello world"), p("")), Selection::node(3, 13),
       Selection::node(4, 13)},
      {"a text selection maps both ends", doc(title(), p("big hello world"), p("")), Selection::text(5, 9),
       Selection::text(9, 13)},
  };
  for (const auto& c : cases) {
    EditorState state = state_with(kLocal, c.before);
    model::Transaction tr = remote_doc_transaction(state, c.remote);
    EXPECT_EQ(tr.doc(), c.remote) << c.label;
    // Stops the test before the next line dereferences a null pointer. The flag is stored as the
    // text "true", not as a boolean.
    ASSERT_NE(tr.get_meta("collaboration-remote"), nullptr) << c.label;
    EXPECT_EQ(*tr.get_meta("collaboration-remote"), "true");
    // The diff's steps already give the remote document: no whole-document replacement.
    EXPECT_FALSE(tr.has_replaced_document()) << c.label;
    EXPECT_EQ(tr.selection(), c.expected) << c.label;
    // Applying must keep the selection the transaction already mapped; mapping it through the
    // steps a second time would move it too far.
    EditorState next = state.apply(tr);
    EXPECT_EQ(next.doc(), c.remote) << c.label;
    EXPECT_EQ(next.selection(), c.expected) << c.label;
  }
}

TEST(RemoteTransactionTest, EqualDocumentGivesNoStep) {
  EditorState state = state_with(kLocal, Selection::cursor(10));
  model::Transaction tr = remote_doc_transaction(state, doc(title(), p("hello world"), p("")));
  // The remote document is a separately built object, so it is equality of content that leads to
  // no step here.
  EXPECT_TRUE(tr.steps().empty());
  EXPECT_EQ(tr.selection(), Selection::cursor(10));
}

// The diff leaves attributes alone: the remote document is then installed whole and the
// selection keeps its mapped place.
TEST(RemoteTransactionTest, AttributeChangeInstallsTheRemoteDocument) {
  Node local = doc(title(), h(1, "hello world"), p(""));
  // Two changes at once: the inserted "big " can be expressed as a step and moves the cursor from
  // 10 to 14, while the level going from 1 to 2 cannot and forces the whole replacement.
  Node remote = doc(title(), h(2, "big hello world"), p(""));
  EditorState state = state_with(local, Selection::cursor(10));
  model::Transaction tr = remote_doc_transaction(state, remote);
  EXPECT_TRUE(tr.doc().is_same(remote));
  EXPECT_TRUE(tr.has_replaced_document());
  EXPECT_EQ(tr.selection(), Selection::cursor(14));
  EXPECT_EQ(state.apply(tr).doc(), remote);
}

TEST(RemoteTransactionTest, FailedStepIsLoggedAndTheDocumentIsStillTheRemoteOne) {
  // Created before the call whose warning it has to collect.
  base::LogCapture capture;
  EditorState state = state_with(kLocal, Selection::cursor(10));
  // Without its title the remote document fails the schema: deleting the title does not
  // apply, so the document is installed whole.
  Node remote = doc(p("hello world"), p(""));
  model::Transaction tr = remote_doc_transaction(state, remote);
  EXPECT_TRUE(tr.doc().is_same(remote));
  // The cursor keeps its number because the title's deletion never applied and so maps nothing.
  // Without a title the text starts at 2 and "world" at 8, so 10 now lies after "wo".
  EXPECT_EQ(tr.selection(), Selection::cursor(10));
  EXPECT_EQ(tr.steps().size(), 1u);
  EXPECT_TRUE(capture.contains("WARN editor_core::core: remote_doc_transaction step FAILED: "
                               "Content doesn't match schema: expected 'title block+'"));
}

// Search highlights follow a remote change: mapped through the diff's steps, or found
// again in the new document after a whole-document replacement.
TEST(RemoteTransactionTest, SearchHighlightsFollowRemoteChanges) {
  using model::search::SearchState;
  // Returns a copy of the plugin's state. The pointer is dereferenced unchecked, so the state
  // passed in must have been created with the search plugin.
  auto search_state = [](const EditorState& state) { return *state.plugin_state_by_type<SearchState>(); };
  struct Case {
    std::string label;
    Node local;
    Node remote;
    std::vector<model::search::Match> expected;
  };
  // In the first case the second match moves from 14..19 to 15..20 with the added "c", while the
  // first stays at 6..11. In the second case "big " moves the matches from 4..9 and 10..15 to
  // 8..13 and 14..19.
  const Case cases[] = {
      {"text inserted between the matches shifts the later one", doc(title(), p("a world b world"), p("")),
       doc(title(), p("a world bc world"), p("")), {{6, 11}, {15, 20}}},
      {"an attribute change searches the new document", doc(title(), h(1, "world world"), p("")),
       doc(title(), h(2, "big world world"), p("")), {{8, 13}, {14, 19}}},
  };
  for (const auto& c : cases) {
    EditorState state = EditorState::create(c.local, schema(), std::pair{2, 2},
                                            {std::make_shared<model::search::SearchPlugin>()});
    model::Transaction query = state.tr();
    // The query travels as metadata on a transaction without steps; applying it is what fills in
    // the matches.
    query.set_meta("setSearchQuery", "world");
    state = state.apply(query);
    ASSERT_EQ(search_state(state).matches.size(), 2u) << c.label;
    // Makes sure the expected matches are not there beforehand, so that the check after the remote
    // change proves something.
    EXPECT_NE(search_state(state).matches, c.expected) << c.label;
    EditorState next = state.apply(remote_doc_transaction(state, c.remote));
    EXPECT_EQ(search_state(next).matches, c.expected) << c.label;
    EXPECT_EQ(search_state(next).current_index, 0u) << c.label;
  }
}

}  // namespace
}  // namespace editor_core::core
