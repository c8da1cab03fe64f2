// Collecting what a selection copies: the nodes of a document between two positions,
// cut down to what lies between them. Lists and list items keep their structure around
// the selected parts; a container (quote, table, row, cell) is copied whole only when
// the selection covers all of its text, otherwise only its selected parts remain.
// Positions are the document's (its first child starts at 1). Pure; any thread.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace editor_core::clipboard {

// Appends to `out` the parts of `node` (which starts at `start`) that lie between `from`
// and `to`; call it with the document and start 0.
void collect_selection(const model::Node& node, std::size_t from, std::size_t to, std::size_t start,
                       std::vector<model::Node>& out);

// Where the first non-empty text below `node` starts, `first_child` being where the
// node's first child starts; none when the node holds no text.
std::optional<std::size_t> first_text_position(const model::Node& node, std::size_t first_child);
// Where the last non-empty text below `node` ends, `after_last_child` being the position
// after its last child; none when the node holds no text.
std::optional<std::size_t> last_text_end(const model::Node& node, std::size_t after_last_child);

}  // namespace editor_core::clipboard
