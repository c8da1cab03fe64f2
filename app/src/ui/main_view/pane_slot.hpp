// How the main window content hands a note state to a document pane: the editor slot with what the editor shows
// above its blocks, and the open toolbar menu. Main thread only.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "native_app/native_app.hpp"
#include "state/note_state.hpp"
#include "ui/document_pane/document_pane.hpp"

namespace app::ui::main_view {

// What the pane's editor shows above its blocks, from the note state: kept alive for the view's build only.
struct PaneSlot {
  editor_widgets::editor::HeaderMeta meta;
  editor_widgets::editor::TagInputState tag_input;
  editor_widgets::editor::TagScope tag_scope;
  document_pane::EditorSlot slot;

  explicit PaneSlot(const state::NoteStateSimple& note) {
    meta.author_name = note.header.created_by_name;
    meta.last_editor_name = note.header.modified_by_name;
    meta.collection_name = note.header.collection_name;
    meta.last_update = note.header.modified_at;
    tag_input.text = note.tag_input;
    tag_input.visible = note.tag_input_open;
    tag_scope.scope = note.collection_slug;
    if (note.tag_scope) {
      std::vector<editor_widgets::editor::ScopedTag> scoped;
      scoped.reserve(note.tag_scope->size());
      for (const auto& [name, scope] : *note.tag_scope) scoped.push_back({name, scope});
      tag_scope.scoped_tags = std::move(scoped);
    }
    slot.editor = note.editor.get();
    slot.meta = &meta;
    slot.tags = note.tag_names;
    slot.tag_input = &tag_input;
    slot.tag_scope = &tag_scope;
  }
  PaneSlot(const PaneSlot&) = delete;
  PaneSlot& operator=(const PaneSlot&) = delete;
};

inline document_pane::ToolbarMenu open_toolbar_menu(const native_app::NativeApp& app) {
  const auto& popups = app.layout.toolbar_popups;
  for (std::size_t i = 0; i < popups.size(); ++i) {
    if (popups[i]) return static_cast<document_pane::ToolbarMenu>(i + 1);
  }
  return document_pane::ToolbarMenu::None;
}

}  // namespace app::ui::main_view
