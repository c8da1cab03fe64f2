// Opens a real window on an editor whose page holds one picture, for checks under Xvfb (examples/xvfb_image_menu.sh
// right-clicks the picture with xdotool and reads the clipboard with xclip). The picture's bytes are the PNG file
// named by the first argument, held under the source "picture.png". The image menu opens at the pointer as the
// document pane opens it: "Save As" and "Copy Image" in a panel. The demo prints one line per change:
//   hover 120 80         the pointer over the picture (window coordinates)
//   menu 4 at 120 80     the menu of the image at 4 open at the pointer
//   menu closed
// Ctrl+Q closes the window.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <app_resources/fonts.hpp>
#include <app_resources/icons.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>
#include <fmt/format.h>

#include "../../toolkit/examples/quit_key.hpp"
#include "demo_window.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "editor_widgets/image_menu.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;
using editor_widgets::Editor;
using editor_widgets::EditorMessage;

// Shows one picture in an editor and reports pointer and menu changes on standard output for a
// script to read. The main function loads the picture into a global before the window starts, and
// the boot function puts it in the editor's image cache. From then on key presses and editor
// messages go through the update function, which lets the editor handle them first and then prints
// what changed. The page function draws the menu over the document for as long as the editor holds
// an image menu position, so the demo keeps no menu state of its own beyond the last printed line.
struct Quit {};
using Message = std::variant<EditorMessage, Quit>;

// The shared demo runner subscribes through a member called editor, so that name is required. The
// last line serves to drop repeats and to tell whether a menu was open.
struct DemoState {
  Editor editor;
  std::string last_line;
};

// Global because the boot function is passed as a plain function pointer without arguments and
// cannot capture the bytes. It must be filled before the window is run.
std::vector<std::uint8_t> picture_bytes;

DemoState boot_state() {
  namespace t = editor_core::test;
  // The document's content starts at 1 and the title's text at 2, so the selection 2, 2 is a caret
  // before the "P" of "Pictures".
  auto state = editor_core::model::EditorState::create(
      t::doc(t::title("Pictures"), t::node("image", {{"src", "picture.png"}, {"width", 256}, {"height", 192}}, {}),
             t::p()),
      t::schema(), std::pair{2, 2});
  const auto extensions = editor_core::extensions::default_extensions();
  // Needed here only for its keymap. It is built from the state before that state is moved into
  // the editor.
  editor_core::core::EditorCore core(extensions, state, {});
  Editor editor = Editor::create(std::move(state), core.keymap(), editor_widgets::EditorStyle{}, extensions);
  // The key must equal the image node's src, or the picture would not be found under its source.
  editor.cache_image_bytes("picture.png", picture_bytes);
  return DemoState{std::move(editor), {}};
}

// Pointer moves that round to the same whole coordinates give the same line and print once. The
// flush matters when the output goes to a pipe, where a script would otherwise wait for a full
// buffer.
void print_line(DemoState& demo, std::string line) {
  if (line == demo.last_line) return;
  demo.last_line = line;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Requires an open menu, because the position is dereferenced unchecked; the page function tests
// for it before calling.
Element image_menu(const DemoState& demo) {
  namespace menu = editor_widgets::image_menu;
  const editor_widgets::EditorPalette& palette = editor_widgets::EditorPalette::light();
  const menu::MenuColors colors{palette[27], palette[7], palette[9]};
  const std::size_t position = *demo.editor.image_menu;
  Element rows = column(menu::item(colors, app::resources::icon_svg(app::resources::Icon::Download), "Save As",
                                   EditorMessage{EditorMessage::SaveImage{position}}),
                        menu::item(colors, app::resources::icon_svg(app::resources::Icon::Copy), "Copy Image",
                                   EditorMessage{EditorMessage::CopyImage{position}}));
  const Point anchor = demo.editor.image_menu_anchor;
  // The outer container fills the window and its top and left padding place the panel: an anchor
  // at 120, 80 gives 80 above and 120 to the left. The style function captures the palette by
  // value, since it can run after this function has returned.
  return container(container(std::move(rows))
                       .width(fixed(180))
                       .padding(Padding{4})
                       .style([palette](const Theme&) {
                         return menu::menu_panel_style(palette[4], palette[19], Color{0, 0, 0, 0.15f});
                       }))
      .width(Fill)
      .height(Fill)
      .padding(Padding{anchor.y, 0, 0, anchor.x});
}

Element page(const DemoState& demo) {
  Element document = scrollable(demo.editor.view(nullptr, {}, editor_widgets::editor::TagInputState{},
                                                 editor_widgets::editor::TagScope{}, false, true))
                         .width(Fill)
                         .height(Fill);
  if (demo.editor.image_menu) document = stack(std::move(document), image_menu(demo));
  // Mapping after stacking converts the messages of both the document and the menu.
  return std::move(document).map([](EditorMessage message) { return Message{std::move(message)}; });
}

Task update(DemoState& demo, Message message) {
  if (std::holds_alternative<Quit>(message)) return Task::window(window::Action{window::main_id, window::ActionKind::Close});
  auto& editor_message = std::get<EditorMessage>(message);
  // Read before the message is moved into the editor, after which its kind can no longer be relied
  // on.
  const bool is_hover = std::holds_alternative<EditorMessage::ImageHovered>(editor_message.value);
  Task task = demo.editor.update(std::move(editor_message));
  const Editor& editor = demo.editor;
  // An open menu takes precedence, so hovering prints nothing new meanwhile. After "menu 4 at 120
  // 80", the first message that leaves no menu open prints "menu closed", even if it is a hover;
  // the next hover then reaches the last branch.
  if (editor.image_menu) {
    print_line(demo, fmt::format("menu {} at {:.0f} {:.0f}", *editor.image_menu, editor.image_menu_anchor.x,
                                 editor.image_menu_anchor.y));
  } else if (demo.last_line.starts_with("menu ") && demo.last_line != "menu closed") {
    print_line(demo, "menu closed");
  } else if (is_hover) {
    print_line(demo, fmt::format("hover {:.0f} {:.0f}", editor.pointer_position.x, editor.pointer_position.y));
  }
  return std::move(task).map([](EditorMessage next) { return Message{std::move(next)}; });
}

// Returning nothing only means that the demo has no use for the event; the editor has its own
// subscription beside this one.
std::optional<Message> on_key(const Event& event, Status, window::Id) {
  if (toolkit::examples::is_quit_key(event)) return Message{Quit{}};
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PICTURE.png\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  picture_bytes.assign(std::istreambuf_iterator<char>(file), {});
  // A file that cannot be opened and an empty one both leave no bytes, so one check covers both.
  // Exit code 2 marks bad arguments, while 1 comes from a window that failed to run.
  if (picture_bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }

  return editor_widgets::examples::run_editor_demo<DemoState, Message>(
      "Varlo image menu", {800, 600}, boot_state, update, page, on_key);
}
