#include "state/note_state.hpp"

namespace app::state {

// The editor slot holds no editor widget yet: opening documents in it comes with the note state's own handlers, and
// with it the tag scope and the text selection.
void NoteStateSimple::resolve_tag_scope(const std::optional<SharedSyncManager>& /*sync_manager*/) {}

bool NoteStateSimple::has_selected_text() const { return false; }

}  // namespace app::state
