// Opens a window with a drop-down menu and a text input, for checks in a real X window (examples/*.sh drive it
// with xdotool under Xvfb). Every message is printed on its own line to standard output as it is handled, so a
// script can follow what the window did. Ctrl+Q closes the window.
//
// Layout at 400 × 200: the "Menu" button at (10, 10), 80 × 30; expanded, its drop-down opens below it with the
// items "First" and "Second" (each 30 high); the input lies at (10, 120), 300 wide.
#include <cstdio>
#include <string>
#include <variant>

#include "../../toolkit/examples/quit_key.hpp"
#include "../tests/test_font.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/drop_down.hpp"

namespace {

using namespace toolkit;
using namespace ui_extensions;

struct Toggle {};
struct Dismiss {};
struct Pick {
  std::string item;
};
struct Typed {
  std::string text;
};
struct Quit {};
using Message = std::variant<Toggle, Dismiss, Pick, Typed, Quit>;

struct DemoState {
  bool is_expanded = false;
  std::string text;
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Element menu_item(const std::string& label) {
  return button(text(label)).on_press(Message{Pick{label}}).width(Fill).height(fixed(30));
}

Element view(const DemoState& state) {
  auto menu = drop_down::drop_down(button(text("Menu")).on_press(Message{Toggle{}}).width(fixed(80)).height(fixed(30)),
                                   column(menu_item("First"), menu_item("Second")).width(Fill),
                                   state.is_expanded)
                  .alignment(drop_down::DropDownAlignment::Below)
                  .width(fixed(120))
                  .on_dismiss(Message{Dismiss{}});
  auto input = clipped_text_input::clipped_text_input("Type here", state.text)
                   .id(Id{"input"})
                   .width(fixed(300))
                   .on_input([](std::string text) { return Message{Typed{std::move(text)}}; });
  return container(column(std::move(menu), space(Fill, fixed(70)), std::move(input))).padding(10);
}

std::optional<Message> on_key(const Event& event, Status, window::Id) {
  if (!toolkit::examples::is_quit_key(event)) return std::nullopt;
  return Message{Quit{}};
}

}  // namespace

int main() {
  Settings settings;
  settings.title = "Varlo widget extensions demo";
  settings.size = {400, 200};
  settings.default_font = Font{"DejaVu Sans"};
  settings.fonts.push_back(test::test_font_bytes());

  Program<DemoState, Message> program;
  program.boot = [] { return std::pair{DemoState{}, Task::none()}; };
  program.update = [](DemoState& state, Message message) {
    if (std::holds_alternative<Toggle>(message)) {
      state.is_expanded = !state.is_expanded;
      say(state.is_expanded ? "opened" : "closed");
    } else if (std::holds_alternative<Dismiss>(message)) {
      state.is_expanded = false;
      say("dismissed");
    } else if (auto* pick = std::get_if<Pick>(&message)) {
      say("picked " + pick->item);
    } else if (auto* typed = std::get_if<Typed>(&message)) {
      state.text = typed->text;
      say("text " + state.text);
    } else if (std::holds_alternative<Quit>(message)) {
      return Task::window(window::Action{window::main_id, window::ActionKind::Close});
    }
    return Task::none();
  };
  program.view = [](const DemoState& state) { return view(state); };
  program.subscription = [](const DemoState&) { return Subscription::listen_with(+on_key); };

  ThreadPoolExecutor executor{1};
  if (auto ran = run(settings, program, executor); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
    return 1;
  }
  return 0;
}
