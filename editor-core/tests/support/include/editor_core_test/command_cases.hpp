// Table-driven command tests: a document and a selection before, the document and cursor
// after (none: the command does not apply). Each case runs as a dry run and for real; both
// must answer alike, and a command that does not apply leaves the transaction untouched.
#pragma once

#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor_core::test {

struct EditCase {
  std::string label;
  Node before;
  std::size_t anchor;
  std::size_t head;
  std::optional<Node> after;
  std::size_t cursor = 0;
};

template <class Run>
void run_edit_cases(const std::vector<EditCase>& cases, Run run) {
  using model::EditorState;
  using model::Selection;
  using model::Transaction;
  for (const auto& c : cases) {
    EditorState state = EditorState::create(c.before, schema(), std::pair{c.anchor, c.head});
    EXPECT_EQ(run(state, nullptr), c.after.has_value()) << c.label << " (dry run)";
    Transaction tr = state.tr();
    bool applied = run(state, &tr);
    ASSERT_EQ(applied, c.after.has_value()) << c.label;
    if (!applied) {
      EXPECT_TRUE(tr.steps().empty()) << c.label;
      EXPECT_FALSE(tr.selection().has_value()) << c.label;
      continue;
    }
    EXPECT_EQ(tr.doc(), *c.after) << c.label;
    EXPECT_TRUE(tr.doc().validate_tree()) << c.label;
    EXPECT_EQ(tr.selection(), std::optional(Selection::cursor(c.cursor))) << c.label;
  }
}

}  // namespace editor_core::test
