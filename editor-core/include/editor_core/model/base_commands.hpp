// Commands and helpers shared by the editor's extensions.
#pragma once

#include <editor_core/model/editor_state.hpp>

#include <cstddef>
#include <string_view>

namespace editor_core::model::base_commands {

// The marks that text inserted at `pos` of the transaction's document takes: those of
// the text before it that are inclusive or also on the text after it; at the start of a
// text run, those of the text after it.
MarkList inherited_marks(const Transaction& tr, std::size_t pos);

// Removes the mark from the selection when some text in it carries the mark, else adds
// it. False for an unknown mark or an empty selection.
bool toggle_mark_command(std::string_view mark_name, const EditorState& state, Transaction* tr);

}  // namespace editor_core::model::base_commands
