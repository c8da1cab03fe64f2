// The toolkit's own events (translated from the platform), the cursor, pointer shapes and input-method requests.
// Value types.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "toolkit/geometry.hpp"

namespace toolkit {

using Instant = std::chrono::steady_clock::time_point;

namespace mouse {

enum class Button : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

struct CursorEntered { friend bool operator==(CursorEntered, CursorEntered) = default; };
struct CursorLeft { friend bool operator==(CursorLeft, CursorLeft) = default; };
struct CursorMoved {
  Point position;
  friend bool operator==(CursorMoved, CursorMoved) = default;
};
struct ButtonPressed {
  Button button;
  friend bool operator==(ButtonPressed, ButtonPressed) = default;
};
struct ButtonReleased {
  Button button;
  friend bool operator==(ButtonReleased, ButtonReleased) = default;
};
// Positive y scrolls up (content moves down), as the platform reports it. Lines come from notched wheels,
// pixels from touchpads.
struct WheelScrolled {
  enum class Unit : std::uint8_t { Lines, Pixels };
  Unit unit;
  float x;
  float y;
  friend bool operator==(WheelScrolled, WheelScrolled) = default;
};

using Event = std::variant<CursorEntered, CursorLeft, CursorMoved, ButtonPressed, ButtonReleased, WheelScrolled>;

// The toolkit's click counter. A press of the same button at most 300 ms after the previous one and less than 6.0
// away from it continues the series: single, double, triple, then double again; any other press starts anew.
class Click {
 public:
  enum class Kind : std::uint8_t { Single, Double, Triple };

  static constexpr std::chrono::milliseconds interval{300};
  static constexpr float distance = 6.0f;

  static Click next(Point position, Button button, Instant time, const std::optional<Click>& previous) {
    Kind kind = Kind::Single;
    if (previous && previous->button_ == button && time - previous->time_ <= interval &&
        time >= previous->time_ && position.distance(previous->position_) < distance) {
      kind = previous->kind_ == Kind::Double ? Kind::Triple : Kind::Double;
    }
    return Click{kind, position, button, time};
  }

  Kind kind() const { return kind_; }
  Point position() const { return position_; }
  Button button() const { return button_; }
  Instant time() const { return time_; }

 private:
  Click(Kind kind, Point position, Button button, Instant time)
      : kind_(kind), position_(position), button_(button), time_(time) {}
  Kind kind_;
  Point position_;
  Button button_;
  Instant time_;
};

}  // namespace mouse

namespace keyboard {

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool logo = false;  // "Mod": Command on macOS, Ctrl on Linux (README.md, Keys)
  friend bool operator==(Modifiers, Modifiers) = default;
};

enum class Named : std::uint8_t {
  Enter, Tab, Space, Backspace, Delete, Escape, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp,
  PageDown, Insert, Shift, Control, Alt, Super, CapsLock, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12
};

struct Unidentified { friend bool operator==(Unidentified, Unidentified) = default; };
// A key: a named key, the character the key gives without modifiers ("x" for Ctrl+Shift+X), or unidentified.
using Key = std::variant<Named, std::string, Unidentified>;

// The key's position on a US layout, as the character or name it carries there ("KeyZ" → "z").
using PhysicalKey = Key;

struct KeyPressed {
  Key key;
  PhysicalKey physical_key;
  Modifiers modifiers;
  std::optional<std::string> text;  // what the press types, if anything
  bool is_repeat = false;
  friend bool operator==(const KeyPressed&, const KeyPressed&) = default;
};
struct KeyReleased {
  Key key;
  PhysicalKey physical_key;
  Modifiers modifiers;
  friend bool operator==(const KeyReleased&, const KeyReleased&) = default;
};
struct ModifiersChanged {
  Modifiers modifiers;
  friend bool operator==(ModifiersChanged, ModifiersChanged) = default;
};

using Event = std::variant<KeyPressed, KeyReleased, ModifiersChanged>;

}  // namespace keyboard

namespace input_method {

struct Opened { friend bool operator==(Opened, Opened) = default; };
// Text being composed; `selection` is a UTF-8 byte range inside `content`.
struct Preedit {
  std::string content;
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  friend bool operator==(const Preedit&, const Preedit&) = default;
};
struct Commit {
  std::string text;
  friend bool operator==(const Commit&, const Commit&) = default;
};
struct Closed { friend bool operator==(Closed, Closed) = default; };

using Event = std::variant<Opened, Preedit, Commit, Closed>;

}  // namespace input_method

namespace window {

using Id = std::uint64_t;

struct Opened {
  std::optional<Point> position;
  Size size;
  friend bool operator==(const Opened&, const Opened&) = default;
};
struct Closed { friend bool operator==(Closed, Closed) = default; };
struct Moved {
  Point position;
  friend bool operator==(Moved, Moved) = default;
};
struct Resized {
  Size size;
  friend bool operator==(Resized, Resized) = default;
};
struct Rescaled {
  float scale_factor;
  friend bool operator==(Rescaled, Rescaled) = default;
};
// A frame is about to be drawn; carries the frame's instant (animations and caret blinks read it).
struct RedrawRequested {
  Instant now;
  friend bool operator==(RedrawRequested, RedrawRequested) = default;
};
struct CloseRequested { friend bool operator==(CloseRequested, CloseRequested) = default; };
struct Focused { friend bool operator==(Focused, Focused) = default; };
struct Unfocused { friend bool operator==(Unfocused, Unfocused) = default; };

// The order is fixed: the application numbers window events by their index here.
using Event = std::variant<Opened, Closed, Moved, Resized, Rescaled, RedrawRequested, CloseRequested, Focused,
                           Unfocused>;

}  // namespace window

using Event = std::variant<mouse::Event, keyboard::Event, input_method::Event, window::Event>;

// Whether a widget acted on an event.
enum class Status : std::uint8_t { Ignored, Captured };

class Cursor {
 public:
  enum class Kind : std::uint8_t { Available, Levitating, Unavailable };

  static constexpr Cursor available(Point p) { return Cursor{Kind::Available, p}; }
  static constexpr Cursor levitating(Point p) { return Cursor{Kind::Levitating, p}; }
  static constexpr Cursor unavailable() { return Cursor{Kind::Unavailable, {}}; }

  constexpr Kind kind() const { return kind_; }
  // The point only while the pointer is really over this widget: what presses and hover styles use.
  constexpr std::optional<Point> position() const {
    return kind_ == Kind::Available ? std::optional<Point>{point_} : std::nullopt;
  }
  // The point whether or not something floats above: what enter, exit and move notifications use.
  constexpr std::optional<Point> land() const {
    return kind_ == Kind::Unavailable ? std::nullopt : std::optional<Point>{point_};
  }
  constexpr bool is_over(const Rectangle& bounds) const { return kind_ == Kind::Available && bounds.contains(point_); }
  constexpr std::optional<Point> position_in(const Rectangle& bounds) const {
    if (!is_over(bounds)) return std::nullopt;
    return Point{point_.x - bounds.x, point_.y - bounds.y};
  }
  constexpr Cursor levitate() const { return kind_ == Kind::Available ? levitating(point_) : *this; }
  constexpr Cursor translated(Vector v) const { return kind_ == Kind::Unavailable ? *this : Cursor{kind_, point_ + v}; }
  friend constexpr bool operator==(Cursor, Cursor) = default;

 private:
  constexpr Cursor(Kind kind, Point p) : kind_(kind), point_(p) {}
  Kind kind_;
  Point point_;
};

// The pointer shape a widget asks for. None lets what lies beneath decide; Idle is the plain arrow.
enum class Interaction : std::uint8_t {
  None, Idle, Pointer, Grab, Grabbing, Text, Crosshair, NotAllowed, ResizingHorizontally, ResizingVertically
};

// What a widget asks of the platform's input method for the current frame.
struct InputMethod {
  enum class Purpose : std::uint8_t { Normal, Secure, Terminal };
  // Text being composed, which the toolkit shows in a small box at the caret (nothing else shows it).
  struct Preedit {
    std::string content;
    std::optional<std::pair<std::size_t, std::size_t>> selection;  // UTF-8 byte range inside `content`
    float text_size = 16;
    friend bool operator==(const Preedit&, const Preedit&) = default;
  };
  bool enabled = false;
  Rectangle cursor;  // where the composition box should appear
  Purpose purpose = Purpose::Normal;
  std::optional<Preedit> preedit;
  friend bool operator==(const InputMethod&, const InputMethod&) = default;
};

}  // namespace toolkit
