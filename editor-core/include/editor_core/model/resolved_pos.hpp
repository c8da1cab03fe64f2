// A position resolved in one document: the chain of nodes from the root down to the node
// whose content holds the position, with their start positions, and the children just
// before and after it. It holds shared references into the document it was resolved in
// and describes that document only. A plain value.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace editor_core::model {

struct ResolvedPos {
  // For each descent, the index of the child entered; one entry fewer than `path`.
  std::vector<std::size_t> indices;
  // The nodes from the root (first) down to the parent (last).
  std::vector<Node> path;
  // The opening boundary of each node of `path`; path[k]'s content starts at starts[k] + 1.
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  // The number of nodes in `path`: 1 when the position lies directly in the root.
  std::size_t depth = 0;
  // Where node_after starts; inside a text node, that text node's start; after the last
  // child, the end of the parent's content.
  std::size_t node_start = 0;
  std::optional<Node> node_before;
  std::optional<Node> node_after;

  const Node& parent() const { return path.back(); }
  std::size_t parent_start() const { return starts.back(); }
  // Where the parent's content starts.
  std::size_t content_start() const { return starts.back() + 1; }
  // The offset of the position inside the text node it lies in.
  std::size_t text_offset() const { return pos - node_start; }
  // The position just after the ancestor path[depth_index]; none when the path is not
  // that deep.
  std::optional<std::size_t> after(std::size_t depth_index) const {
    if (depth_index >= path.size()) return std::nullopt;
    return starts[depth_index] + path[depth_index].node_size();
  }
};

}  // namespace editor_core::model
