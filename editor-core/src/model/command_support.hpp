// Pieces that the editing commands share inside the library.
#pragma once

#include <editor_core/model/editor_state.hpp>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace editor_core::model::command_support {

// Runs `body` on a copy of the transaction (a scratch one from the state for a dry run)
// and hands the copy back only when the body succeeded: a command never leaves half of its
// steps behind, and its dry run answers exactly what the real run would.
template <class Body>
bool commit(const EditorState& state, Transaction* tr, Body&& body) {
  Transaction scratch = tr != nullptr ? *tr : state.tr();
  if (!body(scratch)) return false;
  if (tr != nullptr) *tr = std::move(scratch);
  return true;
}

// A node of the default block type holding one empty text node; none when either type is missing.
inline std::optional<Node> fresh_paragraph(const Schema& schema) {
  NodeTypePtr block_type = schema.default_block_type();
  NodeTypePtr text_type = schema.text_type();
  if (!block_type || !text_type) return std::nullopt;
  return NodeType::create(block_type, {}, {Node::text(text_type, "")});
}

// The inline content of two blocks one after the other: empty plain texts dropped, texts
// with equal marks merged, one empty text when nothing is left.
inline std::vector<Node> join_inline(const Fragment& first, const Fragment& second, const Schema& schema) {
  std::vector<Node> joined;
  for (const Fragment* run : {&first, &second}) {
    for (const Node& child : *run) {
      if (child.is_text() && child.text_view().empty() && child.marks().empty()) continue;
      joined.push_back(child);
    }
  }
  merge_adjacent_text(joined);
  if (joined.empty()) {
    if (NodeTypePtr text_type = schema.text_type()) joined.push_back(Node::text(text_type, ""));
  }
  return joined;
}

// `block` with other children, keeping its type, attributes and marks.
inline Node with_children(const Node& block, std::vector<Node> children) {
  return Node::make(block.type_ptr(), block.attrs(), Fragment(std::move(children)), block.marks());
}

// One Replace step of [from, to) with `nodes`; whether it was accepted.
inline bool replace(Transaction& tr, std::size_t from, std::size_t to, std::vector<Node> nodes) {
  return tr.step(ReplaceStep{from, to, Fragment(std::move(nodes))}).has_value();
}

}  // namespace editor_core::model::command_support
