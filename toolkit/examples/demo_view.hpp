// The demonstration view, shared by the demo program and the reference-image tests so both show the same thing.
#pragma once

#include <string>
#include <variant>

#include <fmt/format.h>

#include "toolkit/widgets.hpp"

namespace toolkit::demo {

// Builds the widget tree for a small state value: a title, a counter button and a last-key panel
// on the left, a scrolling list of notes on the right. The view only reads the state. The button
// sends Pressed, KeyTyped has to come from the program's own key listener, and the program's
// update must fold both into State before the next view call can show them.
struct State {
  int presses = 0;
  std::string last_key = "none";
};

struct Pressed {};
// The name is shown as given; the demo program puts modifiers first, so Ctrl+Shift+X on Linux
// reads "Mod-Shift-x".
struct KeyTyped {
  std::string name;
};
using Message = std::variant<Pressed, KeyTyped>;

inline Element view(const State& state, const std::string& family) {
  Font font{family};
  // The theme goes unread here and in inner, so both boxes keep these colours under any theme.
  auto panel = [](const Theme&) {
    BoxStyle box;
    box.background = Background{Color::from_rgb8(0xE4, 0xE9, 0xF0)};
    box.border = Border{Color::from_rgb8(0x38, 0x74, 0x9C), 2, {8, 8, 8, 8}};
    return box;
  };
  auto inner = [](const Theme&) {
    BoxStyle box;
    box.background = Background{Color::white()};
    box.border = Border{Color::from_rgb8(0x90, 0x90, 0x98), 1, {4, 4, 4, 4}};
    box.text_color = Color::from_rgb8(0x20, 0x20, 0x24);
    return box;
  };
  // A list to scroll: the wheel moves it, its scrollbar shows where it is.
  auto list = column();
  for (int i = 1; i <= 30; ++i) list.push(text(fmt::format("Note {}", i)).font(font).size(14).width(Fill));
  // Padding runs top, right, bottom, left, so the right side gets 14 and the left 8.
  auto notes = scrollable(std::move(list).spacing(4).padding(Padding{6, 14, 6, 8}).width(Fill))
                   .width(fixed(110))
                   .height(Fill)
                   .style([](const Theme& theme, ScrollableStatus status) {
                     // Starting from the default keeps everything but the container's background
                     // and border following the theme and status.
                     ScrollableStyle look = default_scrollable_style(theme, status);
                     look.container.background = Background{Color::white()};
                     look.container.border = Border{Color::from_rgb8(0x90, 0x90, 0x98), 1, {4, 4, 4, 4}};
                     return look;
                   });
  // The left column fills what the fixed list leaves: in a window 400 wide, 400 - 24 padding - 10
  // spacing - 110 = 256.
  return container(row(column(text("Varlo toolkit").font(font).size(20),
                              button(text(fmt::format("Pressed {} times", state.presses)).font(font))
                                  .on_press(Message{Pressed{}}),
                              container(container(text(fmt::format("Last key: {}", state.last_key)).font(font).size(14))
                                            .padding(6)
                                            .style(inner))
                                  .padding(8)
                                  .width(Fill)
                                  .style(panel))
                           .spacing(10)
                           .width(Fill),
                       std::move(notes))
                       .spacing(10)
                       .padding(12)
                       .width(Fill)
                       .height(Fill))
      .width(Fill)
      .height(Fill);
}

}  // namespace toolkit::demo
