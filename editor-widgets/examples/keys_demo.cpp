// Opens a real window on an editor with an empty page, for checks under Xvfb (examples/xvfb_keys.sh types into it
// with xdotool and reads the clipboard with xclip). The window's events reach the editor through its subscription
// and its update, and the clipboard is the desktop's. After every message that changed the page or the selection
// it prints one line:
//   doc doc(title(), paragraph("héllo"), paragraph()) sel 9 9
// and a pasted picture, which the note state would upload, as "paste image 2x3". Ctrl+Q closes the window.
#include <cstdio>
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
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;
using editor_widgets::Editor;
using editor_widgets::EditorMessage;

struct Quit {};
using Message = std::variant<EditorMessage, Quit>;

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
  if (line == demo.last_line) return;
  demo.last_line = line;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Task update(DemoState& demo, Message message) {
  if (std::holds_alternative<Quit>(message)) return Task::window(window::Action{window::main_id, window::ActionKind::Close});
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
  if (!toolkit::examples::is_quit_key(event)) return std::nullopt;
  return Message{Quit{}};
}

}  // namespace

int main() {
  Settings settings;
  settings.title = "Varlo editor keys";
  settings.size = {800, 600};
  settings.default_font = Font{"Nunito"};
  for (const auto& face : app::resources::font_faces()) settings.fonts.emplace_back(face.data.begin(), face.data.end());

  Program<DemoState, Message> program;
  program.boot = [] { return std::pair{boot_state(), Task::none()}; };
  program.update = update;
  program.view = [](const DemoState& demo) {
    return scrollable(demo.editor
                          .view(nullptr, {}, editor_widgets::editor::TagInputState{}, editor_widgets::editor::TagScope{},
                                false, true)
                          .map([](EditorMessage message) { return Message{std::move(message)}; }))
        .width(Fill)
        .height(Fill);
  };
  program.subscription = [](const DemoState& demo) {
    std::vector<Subscription> all;
    all.push_back(demo.editor.subscription().map([](EditorMessage message) { return Message{std::move(message)}; }));
    all.push_back(Subscription::listen_with(+on_key));
    return Subscription::batch(std::move(all));
  };

  ThreadPoolExecutor executor{1};
  if (auto ran = run(settings, program, executor); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
    return 1;
  }
  return 0;
}
