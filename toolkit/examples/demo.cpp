// Opens a window with the demonstration view: a counter button and the last key pressed; Escape closes it.
// Build: cmake --build build/<dir> --target toolkit_demo; run it on a display (or under xvfb-run).
#include <cstdio>
#include <variant>

#include "demo_font.hpp"
#include "demo_view.hpp"
#include "toolkit/program.hpp"

namespace {

using namespace toolkit;
using demo::Message;

std::string key_name(const keyboard::KeyPressed& press) {
  static const char* const names[] = {"Enter", "Tab", "Space", "Backspace", "Delete", "Escape", "ArrowUp",
                                      "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown",
                                      "Insert", "Shift", "Control", "Alt", "Super", "CapsLock", "F1", "F2", "F3",
                                      "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  std::string name;
  if (press.modifiers.logo) name += "Mod-";
  if (press.modifiers.alt) name += "Alt-";
  if (press.modifiers.shift) name += "Shift-";
  if (auto* named = std::get_if<keyboard::Named>(&press.key)) return name + names[static_cast<int>(*named)];
  if (auto* text = std::get_if<std::string>(&press.key)) return name + *text;
  return name + "Unidentified";
}

std::optional<Message> on_key(const Event& event, Status, window::Id) {
  auto* k = std::get_if<keyboard::Event>(&event);
  if (k == nullptr) return std::nullopt;
  auto* press = std::get_if<keyboard::KeyPressed>(k);
  if (press == nullptr) return std::nullopt;
  return Message{demo::KeyTyped{key_name(*press)}};
}

}  // namespace

int main() {
  std::vector<std::byte> font = demo::font_bytes();

  // The window registers the font before its first frame; the view names it by its family.
  const std::string family = demo::font_family;
  Settings settings;
  settings.title = "Varlo toolkit demo";
  settings.size = {400, 200};
  settings.default_font = Font{family};
  settings.fonts.push_back(std::move(font));

  Program<demo::State, Message> program;
  program.boot = [] { return std::pair{demo::State{}, Task::none()}; };
  program.update = [](demo::State& state, Message message) {
    if (std::holds_alternative<demo::Pressed>(message)) ++state.presses;
    if (auto* key = std::get_if<demo::KeyTyped>(&message)) {
      state.last_key = key->name;
      // Escape closes the window through the toolkit's own window action.
      if (key->name == "Escape") return Task::window(window::Action{window::main_id, window::ActionKind::Close});
    }
    return Task::none();
  };
  program.view = [family](const demo::State& state) { return demo::view(state, family); };
  program.subscription = [](const demo::State&) { return Subscription::listen_with(+on_key); };

  ThreadPoolExecutor executor{1};
  if (auto ran = run(settings, program, executor); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
    return 1;
  }
  return 0;
}
