// The checks the note panes' handler (native_app::handle_note_message, message_handlers.hpp) keeps key presses from
// an editor by. Main thread only.
#pragma once

#include "state/note_state.hpp"

namespace app::native_app {

struct NativeApp;

// A surface that takes the keyboard over the panes: the search pop-up, the forced-resynchronisation question, the
// version-history panel, the access, members and roles dialogs, the workspace switcher, the management panel, a
// document's share dialog or the workspace creation form.
bool is_modal_surface_open(const NativeApp& app);

// The pane's editor has a pop-up whose input takes the keys (the link menu's fields).
bool editor_captures_keys(const state::NoteStateSimple& note);

}  // namespace app::native_app
