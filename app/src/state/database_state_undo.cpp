// The database view's history: pushing entries, and undo and redo of a cell edit or a whole undo group.
#include <utility>

#include "state/database_state.hpp"

namespace app::state {

void DatabaseState::push_undo_entry(UndoEntry entry) {
  undo_stack.push_back(std::move(entry));
  // A new change forks the history: what was undone before it can no longer be redone on top of it.
  redo_stack.clear();
}

void DatabaseState::push_undo_entry(std::string undo_group_id) {
  push_undo_entry(UndoEntry{UndoEntry::Group{std::move(undo_group_id)}});
}

}  // namespace app::state
