// Pieces that the editing commands share inside the library.
#pragma once

#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/resolved_pos.hpp>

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

// The innermost ancestor of `pos` that is neither inline nor the document, where the
// commands that put a block after the selection's block (a rule, a table) place it.
inline std::optional<base_commands::PlacedNode> enclosing_block(const Node& doc, std::size_t pos) {
  ResolvedPos resolved = doc.resolve(pos);
  for (std::size_t depth = resolved.path.size(); depth-- > 0;) {
    const Node& node = resolved.path[depth];
    if (!node.type().is_inline && node.type_name() != "doc") return base_commands::PlacedNode{resolved.starts[depth], node};
  }
  return std::nullopt;
}

// Whether a block holds nothing but empty texts (or nothing at all): such a block is
// replaced by what is inserted at it rather than kept before it.
inline bool is_empty_block(const Node& node) {
  for (const Node& child : node.content()) {
    if (!child.is_text() || !child.text_view().empty()) return false;
  }
  return true;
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
