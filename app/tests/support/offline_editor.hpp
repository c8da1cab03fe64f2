// An editor as the note state opens a page it cannot reach: built offline from a local store of its own, with its
// headless session, showing the given page (rebuilt in the editor's schema) and selection.
#pragma once

#include <memory>
#include <utility>

#include "editor_core/model/node.hpp"
#include "editor_core/model/selection.hpp"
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

}  // namespace app_test
