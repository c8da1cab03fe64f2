// Opens a window with a text editor (Enter sends, Shift+Enter breaks the line) above a pick list, and prints what
// happens on standard output, one line each: "text <the text, line feeds as \n>" after every edit, "sent <text>"
// for Enter, "picked <option>" for a choice. Ctrl+Q closes it. Run it on a display (or see xvfb_editor.sh).
#include <cstdio>
#include <variant>

#include "quit_key.hpp"
#include "demo_font.hpp"
#include "toolkit/pick_list.hpp"
#include "toolkit/program.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;
using namespace toolkit::text_editing;

// Runs a message loop around one editor and one pick list. The widgets and the key listener only
// produce messages; update alone changes DemoState and prints the outcome, and view then rebuilds
// the widgets from that state. The editor's own actions travel the same way, so an edit takes
// effect only once update has performed it on the Content.
struct Send {};
struct Picked {
  std::string option;
};
struct Quit {};
using Message = std::variant<Action, Send, Picked, Quit>;

struct DemoState {
  Content input;
  // Starts on one of the three options the view offers; a pick replaces it.
  std::optional<std::string> role{"Viewer"};
};

// Escaping line feeds keeps one event on one output line: "a", a line feed and "b" print as "text
// a\nb". The flush hands each line to a reading script at once, even when stdout is a pipe and
// therefore buffered.
void print_line(const std::string& prefix, const std::string& text) {
  std::string shown;
  for (char c : text) shown += c == '\n' ? std::string{"\\n"} : std::string(1, c);
  std::printf("%s %s\n", prefix.c_str(), shown.c_str());
  std::fflush(stdout);
}

// The status goes unread, so it makes no difference here whether a widget captured the press.
std::optional<Message> on_key(const Event& event, Status, window::Id) {
  if (!toolkit::examples::is_quit_key(event)) return std::nullopt;
  return Message{Quit{}};
}

Element view(const DemoState& state) {
  return column(text_editor(state.input)
                    .placeholder("Write a message")
                    .on_action([](Action a) { return Message{std::move(a)}; })
                    .key_binding([](const keyboard::KeyPressed& press) -> std::optional<Binding> {
                      // Only Shift is checked, so Enter with Ctrl or Alt sends too. Shift+Enter
                      // and other keys fall through to the editor's standard bindings.
                      if (press.key == keyboard::Key{keyboard::Named::Enter} && !press.modifiers.shift) {
                        return Binding::custom(Message{Send{}});
                      }
                      return Binding::from_key_press(press);
                    }),
                pick_list(std::vector<std::string>{"Owner", "Editor", "Viewer"}, state.role,
                          [](std::string option) { return Message{Picked{std::move(option)}}; })
                    .width(fixed(160))
                    .padding(8))
      .spacing(20)
      .padding(20)
      .width(Fill);
}

}  // namespace

int main() {
  std::vector<std::byte> font = demo::font_bytes();

  Settings settings;
  settings.title = "Varlo editor demo";
  settings.size = {400, 300};
  // The view names no font, so this family must match the one registered on the next line.
  settings.default_font = Font{demo::font_family};
  settings.fonts.push_back(std::move(font));

  Program<DemoState, Message> program;
  program.boot = [] { return std::pair{DemoState{}, Task::none()}; };
  program.update = [](DemoState& state, Message message) {
    if (auto* action = std::get_if<Action>(&message)) {
      // Performed before printing, so the line shows the text after the edit. Actions other than
      // an Edit print nothing.
      state.input.perform(*action);
      if (std::holds_alternative<Edit>(*action)) print_line("text", state.input.text());
    } else if (std::holds_alternative<Send>(message)) {
      // The text stays in the editor after sending, so a second Enter prints it again.
      print_line("sent", state.input.text());
    } else if (auto* picked = std::get_if<Picked>(&message)) {
      state.role = picked->option;
      print_line("picked", picked->option);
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
