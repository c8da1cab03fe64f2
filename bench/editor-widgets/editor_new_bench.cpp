// Building an editor for a document while the process-wide picture store is full (100 decoded pictures, each
// copied into the new editor), against building the editing core for the same document alone: the difference is
// the widget's own setup (renderers, palette, key bindings, providers, the pictures' copy, cells and fonts).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "editor_core/core/editor_core.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/shared_raster_images.hpp"

namespace {

using namespace editor_widgets;
using editor_core::model::EditorState;

struct Setup {
  std::vector<editor_core::extensions::ExtensionPtr> extensions = editor_core::extensions::default_extensions();
  editor_core::model::Schema schema = editor_core::model::Schema::from_extensions(extensions);
  std::optional<EditorState> state;
  KeyCommands commands;

  Setup() {
    std::vector<editor_core::model::Node> blocks;
    const auto doc_type = schema.find_node_type("doc");
    const auto title = schema.find_node_type("title");
    const auto paragraph = schema.find_node_type("paragraph");
    const auto text = schema.find_node_type("text");
    blocks.push_back(editor_core::model::Node::make(title, {}, editor_core::model::Fragment(std::vector<editor_core::model::Node>{
        editor_core::model::Node::text(text, "A page")})));
    for (int i = 0; i < 50; ++i) {
      blocks.push_back(editor_core::model::Node::make(paragraph, {}, editor_core::model::Fragment(std::vector<editor_core::model::Node>{
          editor_core::model::Node::text(text, "Paragraph " + std::to_string(i) + " of the page")})));
    }
    state = EditorState::create(
        editor_core::model::Node::make(doc_type, {}, editor_core::model::Fragment(std::move(blocks))), schema);
    commands = editor_core::core::EditorCore(extensions, *state, {}).keymap();
    for (int i = 0; i < 100; ++i) {
      SHARED_RASTER_IMAGES().put("https://example.com/picture-" + std::to_string(i) + ".png",
                                 toolkit::ImageHandle::from_rgba(1, 1, {0, 0, 0, 255}));
    }
  }
};

const Setup& setup() {
  static const Setup built;
  return built;
}

void BM_EditorNewWithFullPictureStore(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    Editor editor = Editor::create(*s.state, s.commands, EditorStyle{}, s.extensions);
    benchmark::DoNotOptimize(editor.raster_images.size());
  }
}
BENCHMARK(BM_EditorNewWithFullPictureStore)->Unit(benchmark::kMicrosecond);

// Baseline: the editing core for the same state and extensions.
void BM_EditorCoreNew(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    editor_core::core::EditorCore core(s.extensions, *s.state, {});
    benchmark::DoNotOptimize(core.keymap().size());
  }
}
BENCHMARK(BM_EditorCoreNew)->Unit(benchmark::kMicrosecond);

}  // namespace
