// Opens a real window on an editor with an empty page, for checks under Xvfb (examples/xvfb_keys.sh types into it
// with xdotool and reads the clipboard with xclip). The window's events reach the editor through its subscription
// and its update, and the clipboard is the desktop's. After every message that changed the page or the selection
// it prints one line, with where the last frame drew the caret (x, top, height):
//   doc doc(title(), paragraph("héllo"), paragraph()) sel 9 9 caret 131 102 24
// and a pasted picture, which the note state would upload, as "paste image 2x3". F12 renders the page off screen at
// the window's size into the PNG file $KEYS_DEMO_SNAPSHOT and prints "snapshot". Ctrl+Q closes the window.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <app_resources/fonts.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>
#include <fmt/format.h>

#include "../../toolkit/examples/quit_key.hpp"
#include "demo_window.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "toolkit/offscreen.hpp"
#include "toolkit/program.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;
using editor_widgets::Editor;
using editor_widgets::EditorMessage;

struct Quit {};
struct Snapshot {};
using Message = std::variant<EditorMessage, Quit, Snapshot>;

constexpr Size kWindow{800, 600};

struct DemoState {
  Editor editor;
  std::string last_line;
};

DemoState boot_state() {
  namespace t = editor_core::test;
  auto state = editor_core::model::EditorState::create(t::doc(t::title(), t::p()), t::schema(), std::pair{4, 4});
  const auto extensions = editor_core::extensions::default_extensions();
  editor_core::core::EditorCore core(extensions, state, {});
  return DemoState{Editor::create(std::move(state), core.keymap(), editor_widgets::EditorStyle{}, extensions), {}};
}

void print_state(DemoState& demo) {
  const auto& selection = demo.editor.state.selection();
  std::string line = fmt::format("doc {} sel {} {}", editor_core::test::debug_string(demo.editor.state.doc()),
                                 selection.first, selection.head());
  // Where the last frame drew the caret, so that a script can point at the caret's line.
  if (const auto& caret = *demo.editor.caret_bounds) {
    line += fmt::format(" caret {:.0f} {:.0f} {:.0f}", caret->x, caret->y, caret->height);
  }
  if (line == demo.last_line) return;
  demo.last_line = line;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Element page(const DemoState& demo) {
  return scrollable(demo.editor
                        .view(nullptr, {}, editor_widgets::editor::TagInputState{}, editor_widgets::editor::TagScope{},
                              false, true)
                        .map([](EditorMessage message) { return Message{std::move(message)}; }))
      .width(Fill)
      .height(Fill);
}

void snapshot(const DemoState& demo) {
  const char* path = std::getenv("KEYS_DEMO_SNAPSHOT");
  if (path == nullptr) return;
  OffscreenSettings settings;
  settings.size = kWindow;
  settings.default_font = Font{"Nunito"};
  settings.background = Theme::light().palette().background;
  settings.text_color = Theme::light().palette().text;
  if (!toolkit::testing::save_png(render_offscreen(page(demo), settings), path)) return;
  std::printf("snapshot\n");
  std::fflush(stdout);
}

Task update(DemoState& demo, Message message) {
  if (std::holds_alternative<Quit>(message)) return Task::window(window::Action{window::main_id, window::ActionKind::Close});
  if (std::holds_alternative<Snapshot>(message)) {
    snapshot(demo);
    return Task::none();
  }
  auto& editor_message = std::get<EditorMessage>(message);
  if (const auto* image = std::get_if<EditorMessage::PasteImage>(&editor_message.value)) {
    // The note state's part: it uploads the picture and inserts it.
    std::printf("paste image %ux%u\n", image->width, image->height);
    std::fflush(stdout);
    return Task::none();
  }
  Task task = demo.editor.update(std::move(editor_message));
  print_state(demo);
  return std::move(task).map([](EditorMessage next) { return Message{std::move(next)}; });
}

std::optional<Message> on_key(const Event& event, Status, window::Id) {
  if (toolkit::examples::is_quit_key(event)) return Message{Quit{}};
  const auto* keys = std::get_if<keyboard::Event>(&event);
  const auto* press = keys == nullptr ? nullptr : std::get_if<keyboard::KeyPressed>(keys);
  if (press != nullptr && press->key == keyboard::Key{keyboard::Named::F12}) return Message{Snapshot{}};
  return std::nullopt;
}

}  // namespace

int main() {
  return editor_widgets::examples::run_editor_demo<DemoState, Message>(
      "Varlo editor keys", kWindow, boot_state, update, page, on_key);
}
