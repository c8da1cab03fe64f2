// The formatting toolbar of a document pane: each command one transaction on the open editor's state (the
// document unchanged when it does not apply), and the handling of a toolbar message.
#pragma once

#include <cstdint>

#include "state/note_state.hpp"
#include "toolkit/task.hpp"

namespace app::state::note_state_simple {

void toggle_bold(Editor& editor);
void toggle_italic(Editor& editor);
void toggle_underline(Editor& editor);
void toggle_strikethrough(Editor& editor);
void toggle_highlight(Editor& editor);
void toggle_code(Editor& editor);
void toggle_link(Editor& editor);
void set_paragraph(Editor& editor);
// Lifts the block out of its list first when it is in one.
void set_heading(Editor& editor, std::uint8_t level);
void toggle_bullet_list(Editor& editor);
void toggle_task_list(Editor& editor);
void toggle_ordered_list(Editor& editor);
// Removes the outermost quotation around the selection's start, or quotes its block; nothing inside a list.
void toggle_blockquote(Editor& editor);
void set_code_block(Editor& editor);
void insert_horizontal_rule(Editor& editor);
// A table of 2 rows and 2 columns.
void insert_table(Editor& editor);
// Lifts the innermost list item around the selection's head out of its list; nothing outside lists.
void lift_out_of_list(Editor& editor);

// Toolbar command 19: 15 gives 16, 16 gives 18, and any other size (truncated to a whole number) gives 15.
double next_font_size(double font_size);
// Handles a toolbar command for `note`: the font size first, then the command when an editable editor is open,
// then the editor's refocus. Command 17 yields `OpenImageDialog` instead of refocusing.
toolkit::Task handle_toolbar(NoteStateSimple& note, const NoteMessage::Toolbar& toolbar);

}  // namespace app::state::note_state_simple
