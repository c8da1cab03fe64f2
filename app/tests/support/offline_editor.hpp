// An editor as the note state opens a page it cannot reach: built offline from a local store of its own, with its
// headless session, showing the given page (rebuilt in the editor's schema) and selection.
#pragma once

#include <memory>
#include <utility>

#include "editor_core/model/node.hpp"
#include "editor_core/model/selection.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "editor_headless/builder.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_manager.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "toolkit/painter_renderer.hpp"

namespace app_test {

inline std::shared_ptr<editor_widgets::Editor> offline_editor_over(const editor_core::model::Node& page,
                                                                   const editor_core::model::Selection& selection) {
  toolkit::ensure_gui_application();
  auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>());
  if (!store || !sync_lib::local_store::put_document_content(**store, "page-1",
                                                             editor_headless::builder::seed_new_document("T"))) {
    return nullptr;
  }
  auto built = editor_widgets::editor_manager::build_collaborative_editor(
      editor_headless::builder::default_extensions(), "page-1", *store, editor_widgets::EditorStyle{});
  if (!built) return nullptr;
  auto editor = std::make_shared<editor_widgets::Editor>(std::move(*built));
  auto shown = editor_core::model::Node::from_json(page.to_json(), editor->state.schema());
  if (!shown) return nullptr;
  auto tr = editor->state.tr();
  tr.replace_document(std::move(*shown));
  tr.set_selection(selection);
  editor->state = editor->state.apply(tr);
  editor->refresh_state_snapshot();
  return editor;
}

// A collaborator's version of the whole page reaching the editor's Yjs document, as a received update does; what the
// plugin then reports to the note state is the test's to deliver.
inline bool receive_page(editor_widgets::Editor& editor, const editor_core::model::Node& page) {
  if (!editor.session) return false;
  const auto& plugin = *editor.session->plugin()->shared_plugin();
  auto shown = editor_core::model::Node::from_json(page.to_json(), editor.state.schema());
  if (!shown) return false;
  editor_core::yjs::CollaborationPlugin collaborator(editor.state.schema());
  if (!collaborator.apply_cached_state(plugin.get_yjs_state()) || !collaborator.populate_from_doc(*shown)) return false;
  return plugin.apply_cached_state(collaborator.get_yjs_state()).has_value();
}

}  // namespace app_test
