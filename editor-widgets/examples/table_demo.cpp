// Opens a real window on an editor whose page holds a table of three columns 200 wide, for checks under Xvfb
// (examples/xvfb_table.sh drags a column divider with xdotool). The caret starts at the first cell's text. After
// every message that changed the table's widths or where the caret was drawn, it prints one line:
//   col_widths [200.0,200.0,200.0] caret 92 103
// (the caret's x and top in the window), so a script can find the cells. Ctrl+Q closes the window.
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
#include "demo_window.hpp"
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
  const auto row = [](const char* a, const char* b, const char* c) {
    return t::table_row(t::table_cell(t::p(a)), t::table_cell(t::p(b)), t::table_cell(t::p(c)));
  };
  const auto table = t::node("table",
                             {{"num_columns", 3},
                              {"col_widths", editor_core::model::JsonValue::parse("[200.0, 200.0, 200.0]")}},
                             {row("Name", "Role", "Team"), row("Ada", "Engineer", "Core")});
  // Title at 1 ("Widths" to 8), the table at 9: row 10, first cell 11, its paragraph 12, text from 13.
  auto state = editor_core::model::EditorState::create(t::doc(t::title("Widths"), table, t::p("after")), t::schema(),
                                                       std::pair{13, 13});
  const auto extensions = editor_core::extensions::default_extensions();
  editor_core::core::EditorCore core(extensions, state, {});
  return DemoState{Editor::create(std::move(state), core.keymap(), editor_widgets::EditorStyle{}, extensions), {}};
}

void print_state(DemoState& demo) {
  const auto& doc = demo.editor.state.doc();
  if (doc.child_count() < 2 || doc.child(1).type_name() != "table") return;
  const auto* widths = doc.child(1).attr("col_widths");
  std::string line = fmt::format("col_widths {}", widths ? widths->dump() : "none");
  if (const auto& caret = *demo.editor.caret_bounds) line += fmt::format(" caret {:.0f} {:.0f}", caret->x, caret->y);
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

Task update(DemoState& demo, Message message) {
  if (std::holds_alternative<Quit>(message)) return Task::window(window::Action{window::main_id, window::ActionKind::Close});
  Task task = demo.editor.update(std::get<EditorMessage>(std::move(message)));
  print_state(demo);
  return std::move(task).map([](EditorMessage next) { return Message{std::move(next)}; });
}

std::optional<Message> on_key(const Event& event, Status, window::Id) {
  if (toolkit::examples::is_quit_key(event)) return Message{Quit{}};
  return std::nullopt;
}

}  // namespace

int main() {
  return editor_widgets::examples::run_editor_demo<DemoState, Message>(
      "Varlo table widths", {800, 600}, boot_state, update, page, on_key);
}
