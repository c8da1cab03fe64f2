// The editor the update's tests drive: the default extensions over a document and selection, the given clock, and
// a URL opener that only records what it was asked to open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <base/clock.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core_test/builders.hpp>

#include "editor_widgets/editor.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"

namespace editor_widgets::test {

class RecordingOpener final : public editor_core::providers::UrlOpener {
 public:
  std::expected<void, editor_core::providers::UrlOpenError> open_url(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::vector<std::string> opened;
};

inline Editor editor_for(const editor_core::model::Node& doc, editor_core::model::Selection selection,
                         const base::Clock& clock, std::vector<editor_core::model::EditorPluginPtr> plugins = {}) {
  // Column widths measure text with the application's fonts.
  toolkit::ensure_gui_application();
  auto state = editor_core::model::EditorState::create(doc, editor_core::test::schema(), std::nullopt, std::move(plugins));
  auto tr = state.tr();
  tr.set_selection(selection);
  state = state.apply(tr);
  editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), state, {});
  Editor editor = Editor::create(std::move(state), core.keymap(), EditorStyle{},
                                 editor_core::extensions::default_extensions(), clock);
  editor.providers.url_opener = std::make_shared<RecordingOpener>();
  return editor;
}

inline void select(Editor& editor, editor_core::model::Selection selection) {
  auto tr = editor.state.tr();
  tr.set_selection(selection);
  editor.state = editor.state.apply(tr);
}

}  // namespace editor_widgets::test
