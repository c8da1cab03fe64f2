// The Enter and Backspace commands that the code block, blockquote and title extensions
// bind. Each is a Command: without a transaction it answers exactly what it would do with
// one and changes nothing. Used from one thread at a time.
#pragma once

#include <editor_core/model/editor_state.hpp>

namespace editor_core::model::code_block {

// Enter in a code block: a line break at the head (a range is not deleted first).
bool insert_newline(const EditorState& state, Transaction* tr);
// Backspace at the start of an empty code block turns it into an empty paragraph.
bool backspace(const EditorState& state, Transaction* tr);

}  // namespace editor_core::model::code_block

namespace editor_core::model::blockquote {

// Enter in a quote: an empty line leaves the quote, the end of its last line opens a
// paragraph after it, elsewhere the line is cut and the rest leaves the quote (later
// children follow in a second quote). False when the child holding the head is not a
// textblock (a list's own Enter handles it).
bool enter(const EditorState& state, Transaction* tr);

}  // namespace editor_core::model::blockquote

namespace editor_core::model::title {

// Enter anywhere in the title moves the cursor to the start of the body.
bool enter(const EditorState& state, Transaction* tr);
// Backspace at the start of the body moves the cursor to the end of the title.
bool backspace(const EditorState& state, Transaction* tr);

}  // namespace editor_core::model::title
