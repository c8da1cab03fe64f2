// A selection in a document: a text selection (anchor and head; equal for a cursor) or a
// node selection (the node's position and size).
#pragma once

#include <cstddef>
#include <utility>

namespace editor_core::model {

class Node;

enum class SelectionKind : unsigned { Text = 0, Node = 1 };

struct Selection {
  SelectionKind kind = SelectionKind::Text;
  // Text: the anchor; node: the position of the selected node.
  std::size_t first = 0;
  // Text: the head; node: the size of the selected node.
  std::size_t second = 0;

  static Selection text(std::size_t anchor, std::size_t head) { return {SelectionKind::Text, anchor, head}; }
  static Selection cursor(std::size_t pos) { return {SelectionKind::Text, pos, pos}; }
  static Selection node(std::size_t pos, std::size_t size) { return {SelectionKind::Node, pos, size}; }

  bool is_cursor() const { return kind == SelectionKind::Text && first == second; }
  // The head: a text selection's head, position + size for a node selection.
  std::size_t head() const { return kind == SelectionKind::Text ? second : first + second; }
  // (smaller end, larger end).
  std::pair<std::size_t, std::size_t> range() const;

  // The nearest position to `pos` where a cursor may stand: inside a textblock, after its
  // start. Searches in `direction` (+1 forward, -1 backward) first at each distance.
  static std::size_t nearest_cursor_position(const Node& doc, std::size_t pos, int direction);

  friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace editor_core::model
