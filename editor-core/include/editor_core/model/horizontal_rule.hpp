// The divider block: its node type, its markdown form and the command that inserts it.
#pragma once

#include <editor_core/model/editor_state.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace editor_core::model::horizontal_rule {

// "horizontal_rule": group "block", no content expression, flagged inline (so inline
// content accepts it), written as "---".
std::vector<NodeTypePtr> node_types();
// Appends "---" and a blank line.
void to_markdown(const Node& node, std::string& out, std::size_t depth);

}  // namespace editor_core::model::horizontal_rule

namespace editor_core::model::commands {

// Puts a rule and a fresh empty paragraph after the block holding the selection's start
// (in place of that block when it is empty) and the cursor in the new paragraph. False,
// with `tr` untouched, when the schema lacks a needed type or the result is refused.
bool insert_horizontal_rule(const EditorState& state, Transaction& tr);

}  // namespace editor_core::model::commands
