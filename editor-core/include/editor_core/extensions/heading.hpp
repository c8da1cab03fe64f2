// The heading extension's commands and text style. Commands follow the Command contract
// of editor_state.hpp; used from one thread at a time.
#pragma once

#include <editor_core/extensions/extension.hpp>

#include <optional>
#include <string_view>

namespace editor_core::extensions::heading {

// Turns the block at the head into `target` with `attrs`, or into `alternative` (default
// attributes) when it is a `target` already. Refused inside lists and where no block-group
// node holds the head (the title); false when the type is missing or the step is refused.
bool toggle_block_type(std::string_view target, std::string_view alternative, const model::Attrs& attrs,
                       const model::EditorState& state, model::Transaction* tr);
// "Mod-Alt-n": toggles between a heading of level n and a paragraph.
bool toggle_level(int level, const model::EditorState& state, model::Transaction* tr);
// Every textblock of the selection becomes a heading of level n.
bool set_level(int level, const model::EditorState& state, model::Transaction* tr);

// Whether the type's content expression asks for block children: it has "+" and neither
// "inline" nor "text".
bool requires_block_content(const model::NodeType& type);
// The first schema type whose name occurs in the type's content expression.
model::NodeTypePtr find_wrapper_type(std::span<const model::NodeTypePtr> node_types, const model::NodeType& type);

// No prefix; the scale by level (taken modulo 256): 1 → 2.0, 2 → 1.5, 3 → 1.25, 4 → 1.125,
// 5 → 1.0, other integers → 0.875; a missing or non-integer level → 2.0.
TextStyle text_style(const Node& node);

}  // namespace editor_core::extensions::heading
