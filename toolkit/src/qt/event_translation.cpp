/*
 * Turns one Qt event into the toolkit events it stands for, possibly several or none. Key events
 * pass through helpers that find the logical key, the physical key and, on a press, the typed
 * text. Two members outlast a call: modifiers_, the modifier state last reported, and
 * is_composing_, whether an input method composition is open. They decide when change, open and
 * close events are sent, so a translator has to see its events in the order they happen.
 */
#include "qt/event_translation.hpp"

#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextCharFormat>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QWheelEvent>

#include <array>
#include <utility>

namespace toolkit::qt {

namespace {

using keyboard::Named;

// Keys that have a name rather than a character. logical_key asks here first, so the space bar is
// Named::Space and not " ".
std::optional<Named> named_key(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Named::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Named::Tab;
    case Qt::Key_Space: return Named::Space;
    case Qt::Key_Backspace: return Named::Backspace;
    case Qt::Key_Delete: return Named::Delete;
    case Qt::Key_Escape: return Named::Escape;
    case Qt::Key_Up: return Named::ArrowUp;
    case Qt::Key_Down: return Named::ArrowDown;
    case Qt::Key_Left: return Named::ArrowLeft;
    case Qt::Key_Right: return Named::ArrowRight;
    case Qt::Key_Home: return Named::Home;
    case Qt::Key_End: return Named::End;
    case Qt::Key_PageUp: return Named::PageUp;
    case Qt::Key_PageDown: return Named::PageDown;
    case Qt::Key_Insert: return Named::Insert;
    case Qt::Key_Shift: return Named::Shift;
    case Qt::Key_Control: return Named::Control;
    case Qt::Key_Alt: return Named::Alt;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Named::Super;
    case Qt::Key_CapsLock: return Named::CapsLock;
    default: break;
  }
  // The offset carries over from Qt's range, so F1 to F12 must be consecutive in Named too: Key_F5
  // is Key_F1 + 4 and becomes Named::F1 + 4.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<Named>(static_cast<int>(Named::F1) + (key - Qt::Key_F1));
  return std::nullopt;
}

// The key as it reads without modifiers: Ctrl+Shift+X is "x", Ctrl+A is "a" (not the control character Qt's text
// carries). Letters and digits come from the key code; other keys from what the key types.
keyboard::Key logical_key(const QKeyEvent& e) {
  if (auto named = named_key(e.key())) return *named;
  int key = e.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  if (key >= 0x20 && key < 0x7f) return std::string(1, static_cast<char>(QChar(key).toLower().unicode()));
  // In this range Qt's key code is the Unicode code point: 0x424 (Ф) is lowered to 0x444 and
  // returned as "ф". Qt's special keys start at 0x01000000, above the range, and fall through to
  // the text.
  if (key > 0x7f && key < 0x110000) return QString::fromUcs4(reinterpret_cast<const char32_t*>(&key), 1).toLower().toStdString();
  QString text = e.text();
  // Text that starts with a control character says nothing about the key, so such a key ends up
  // Unidentified.
  if (!text.isEmpty() && !text[0].isNull() && text[0].unicode() >= 0x20) return text.toLower().toStdString();
  return keyboard::Unidentified{};
}

// Evdev key codes of a US layout (X11 key codes are these plus 8), for shortcuts on non-Latin layouts.
keyboard::PhysicalKey physical_key(const QKeyEvent& e, const keyboard::Key& logical) {
  static constexpr std::array<std::pair<int, char>, 37> table{{
      {2, '1'},  {3, '2'},  {4, '3'},  {5, '4'},  {6, '5'},  {7, '6'},  {8, '7'},  {9, '8'},  {10, '9'}, {11, '0'},
      {16, 'q'}, {17, 'w'}, {18, 'e'}, {19, 'r'}, {20, 't'}, {21, 'y'}, {22, 'u'}, {23, 'i'}, {24, 'o'}, {25, 'p'},
      {30, 'a'}, {31, 's'}, {32, 'd'}, {33, 'f'}, {34, 'g'}, {35, 'h'}, {36, 'j'}, {37, 'k'}, {38, 'l'}, {44, 'z'},
      {45, 'x'}, {46, 'c'}, {47, 'v'}, {48, 'b'}, {49, 'n'}, {50, 'm'}, {57, ' '},
  }};
  auto scan = static_cast<int>(e.nativeScanCode());
  // The 8 is taken off before the lookup: scan code 38 gives 30, which is "a" whatever the layout
  // types there. Codes up to 8 cannot match, and they and codes missing from the table fall back
  // to the logical key.
  if (scan > 8) {
    for (auto [code, c] : table) {
      if (code == scan - 8) return std::string(1, c);
    }
  }
  return logical;
}

// The text a press would insert, or nothing if it holds a control character: Ctrl+A carries U+0001
// and Return carries U+000D, and neither should be typed into a field.
std::optional<std::string> typed_text(const QKeyEvent& e) {
  QString text = e.text();
  if (text.isEmpty()) return std::nullopt;
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
  }
  return text.toStdString();
}

// NoButton gives nothing, and the caller then sends no event; buttons without a name of their own
// share Other.
std::optional<mouse::Button> to_button(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return mouse::Button::Left;
    case Qt::RightButton: return mouse::Button::Right;
    case Qt::MiddleButton: return mouse::Button::Middle;
    case Qt::BackButton: return mouse::Button::Back;
    case Qt::ForwardButton: return mouse::Button::Forward;
    case Qt::NoButton: return std::nullopt;
    default: return mouse::Button::Other;
  }
}

// A UTF-16 index of `text` as a UTF-8 byte offset.
std::size_t utf8_offset(const QString& text, int utf16_index) {
  // The index is clamped first, so one that is negative or past the end becomes an end of the
  // text. In "aéb", index 2 gives 3, because "é" takes two bytes.
  return static_cast<std::size_t>(text.left(std::clamp(utf16_index, 0, static_cast<int>(text.size()))).toUtf8().size());
}

}  // namespace

// The values are given by position, while translate sets the same pairs by name (logo for Ctrl,
// control for Super), so the two must change together.
keyboard::Modifiers to_modifiers(Qt::KeyboardModifiers m) {
  // Ctrl is the "Mod" (Command) key here; the Super key stands in for the macOS Control key.
  return keyboard::Modifiers{m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier), m.testFlag(Qt::AltModifier),
                             m.testFlag(Qt::ControlModifier)};
}

std::vector<Event> EventTranslator::translate(QEvent* event) {
  std::vector<Event> out;
  switch (event->type()) {
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      out.emplace_back(mouse::Event{mouse::CursorMoved{{static_cast<float>(e->position().x()),
                                                        static_cast<float>(e->position().y())}}});
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {  // widgets count their clicks themselves
      auto* e = static_cast<QMouseEvent*>(event);
      if (auto b = to_button(e->button())) out.emplace_back(mouse::Event{mouse::ButtonPressed{*b}});
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (auto b = to_button(e->button())) out.emplace_back(mouse::Event{mouse::ButtonReleased{*b}});
      break;
    }
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      // Pixel deltas win when the device supplies them, being finer. Otherwise the angle is turned
      // into lines: 120, the usual wheel notch, is 1 line and 60 is half a line.
      if (!e->pixelDelta().isNull()) {
        out.emplace_back(mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Pixels,
                                                           static_cast<float>(e->pixelDelta().x()),
                                                           static_cast<float>(e->pixelDelta().y())}});
      } else {
        out.emplace_back(mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines,
                                                           static_cast<float>(e->angleDelta().x()) / 120.0f,
                                                           static_cast<float>(e->angleDelta().y()) / 120.0f}});
      }
      break;
    }
    case QEvent::Enter: out.emplace_back(mouse::Event{mouse::CursorEntered{}}); break;
    case QEvent::Leave: out.emplace_back(mouse::Event{mouse::CursorLeft{}}); break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* e = static_cast<QKeyEvent*>(event);
      const bool is_press = event->type() == QEvent::KeyPress;
      // X11 interleaves a release with every auto-repeated press; the key is still held.
      if (!is_press && e->isAutoRepeat()) break;
      keyboard::Key key = logical_key(*e);
      keyboard::Modifiers modifiers = to_modifiers(e->modifiers());
      // Backtab is what Qt reports for Shift+Tab. named_key turns it into Tab, so the shift flag
      // is what still tells the two apart.
      if (e->key() == Qt::Key_Backtab) modifiers.shift = true;
      // Modifier keys report the state before or after themselves depending on the platform; track them here.
      bool is_modifier_key = true;
      // A press of Ctrl therefore always has logo set and its release always has it clear,
      // whatever the event itself reported.
      switch (e->key()) {
        case Qt::Key_Shift: modifiers.shift = is_press; break;
        case Qt::Key_Control: modifiers.logo = is_press; break;
        case Qt::Key_Alt: modifiers.alt = is_press; break;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R: modifiers.control = is_press; break;
        default: is_modifier_key = false; break;
      }
      keyboard::PhysicalKey physical = physical_key(*e, key);
      if (is_press) {
        out.emplace_back(keyboard::Event{keyboard::KeyPressed{key, physical, modifiers, typed_text(*e), e->isAutoRepeat()}});
      } else {
        out.emplace_back(keyboard::Event{keyboard::KeyReleased{key, physical, modifiers}});
      }
      // The change follows the key event that caused it. A held modifier that auto-repeats leaves
      // the state equal, so it is not reported again.
      if (is_modifier_key && modifiers != modifiers_) {
        modifiers_ = modifiers;
        out.emplace_back(keyboard::Event{keyboard::ModifiersChanged{modifiers}});
      }
      break;
    }
    case QEvent::InputMethod: {
      auto* e = static_cast<QInputMethodEvent*>(event);
      // One event can commit text and start the next composition, so the commit is handled first.
      // Clearing the flag makes the preedit below send Opened again: Commit, Opened, Preedit.
      if (!e->commitString().isEmpty()) {
        out.emplace_back(input_method::Event{input_method::Commit{e->commitString().toStdString()}});
        is_composing_ = false;
      }
      const QString& preedit = e->preeditString();
      if (!preedit.isEmpty()) {
        if (!is_composing_) out.emplace_back(input_method::Event{input_method::Opened{}});
        is_composing_ = true;
        // The segment being converted is the one the input method highlights (a background in its format); without
        // one, the selection is empty at the composition's cursor.
        std::optional<std::pair<std::size_t, std::size_t>> selection;
        std::optional<std::pair<std::size_t, std::size_t>> highlighted;
        for (const auto& attribute : e->attributes()) {
          if (attribute.type == QInputMethodEvent::Cursor) {
            auto at = utf8_offset(preedit, attribute.start);
            selection = std::pair{at, at};
          } else if (attribute.type == QInputMethodEvent::TextFormat && attribute.length > 0) {
            auto format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.background().style() != Qt::NoBrush) {
              // Attributes count UTF-16 units, the selection counts UTF-8 bytes: in "にほん", start 1
              // and length 2 give 3 to 9.
              highlighted = std::pair{utf8_offset(preedit, attribute.start),
                                      utf8_offset(preedit, attribute.start + attribute.length)};
            }
          }
        }
        // Decided after the loop, so a highlight wins over the cursor whichever attribute comes
        // first.
        if (highlighted) selection = highlighted;
        out.emplace_back(input_method::Event{input_method::Preedit{preedit.toStdString(), selection}});
      } else if (is_composing_ && e->commitString().isEmpty()) {
        // An empty preedit without a commit means the composition was abandoned. If none was open,
        // nothing is sent.
        out.emplace_back(input_method::Event{input_method::Closed{}});
        is_composing_ = false;
      }
      break;
    }
    case QEvent::Resize: {
      auto* e = static_cast<QResizeEvent*>(event);
      out.emplace_back(window::Event{window::Resized{{static_cast<float>(e->size().width()),
                                                      static_cast<float>(e->size().height())}}});
      break;
    }
    case QEvent::Close: out.emplace_back(window::Event{window::CloseRequested{}}); break;
    case QEvent::FocusIn: out.emplace_back(window::Event{window::Focused{}}); break;
    case QEvent::FocusOut: {
      out.emplace_back(window::Event{window::Unfocused{}});
      // Focus loss ends the composition here; with the flag left set, the next preedit would
      // arrive without an Opened.
      if (is_composing_) {
        out.emplace_back(input_method::Event{input_method::Closed{}});
        is_composing_ = false;
      }
      // A modifier released while another window has the focus is not seen here. If Ctrl stayed
      // recorded as held, its next press would compare equal and no ModifiersChanged would be
      // sent.
      if (modifiers_ != keyboard::Modifiers{}) {
        modifiers_ = {};
        out.emplace_back(keyboard::Event{keyboard::ModifiersChanged{{}}});
      }
      break;
    }
    default: break;
  }
  return out;
}

}  // namespace toolkit::qt
