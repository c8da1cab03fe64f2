// A multi-line text editor over a `text_editing::Content` that the program owns: text, caret and selection. The
// widget never changes the content itself; it publishes `Action`s (moves, selections, clicks, drags, edits) and
// the program applies them with `Content::perform`, so it may look at an edit first (and refuse a paste that
// would make the text too long). Its height grows with its lines. A key binding may replace the default meaning
// of any key press (Enter sending a message, say). Main thread only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "toolkit/style.hpp"
#include "toolkit/text_editing.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

class TextEditor;

namespace text_editing {

// A place in the text: a line (the text split at line feeds) and a UTF-8 byte offset inside it, always at a
// grapheme cluster boundary.
struct Position {
  std::size_t line = 0;
  std::size_t offset = 0;
  friend auto operator<=>(const Position&, const Position&) = default;
};

// Moves follow what the user sees: Up and Down go to the visual line above or below, keeping the caret's x; Home
// and End go to the ends of the visual line; words are runs of letters, digits, marks and "_" (UAX #29).
enum class Motion : std::uint8_t { Left, Right, Up, Down, WordLeft, WordRight, Home, End, DocumentStart, DocumentEnd };

namespace edit {
// What the user typed: one character, or the text an input method committed.
struct Insert {
  std::string text;
  friend bool operator==(const Insert&, const Insert&) = default;
};
struct Paste {
  std::string text;
  friend bool operator==(const Paste&, const Paste&) = default;
};
struct Enter { friend bool operator==(Enter, Enter) = default; };
struct Backspace { friend bool operator==(Backspace, Backspace) = default; };
struct Delete { friend bool operator==(Delete, Delete) = default; };
}  // namespace edit

using Edit = std::variant<edit::Insert, edit::Paste, edit::Enter, edit::Backspace, edit::Delete>;

namespace action {
struct Move {
  Motion motion;
  friend bool operator==(Move, Move) = default;
};
// Moves the caret and keeps the other end of the selection where it was.
struct Select {
  Motion motion;
  friend bool operator==(Select, Select) = default;
};
struct SelectWord { friend bool operator==(SelectWord, SelectWord) = default; };
struct SelectLine { friend bool operator==(SelectLine, SelectLine) = default; };
struct SelectAll { friend bool operator==(SelectAll, SelectAll) = default; };
// Points are relative to the top-left of the text (inside the editor's padding).
struct Click {
  Point position;
  friend bool operator==(Click, Click) = default;
};
struct Drag {
  Point position;
  friend bool operator==(Drag, Drag) = default;
};
}  // namespace action

using Action = std::variant<action::Move, action::Select, action::SelectWord, action::SelectLine, action::SelectAll,
                            action::Click, action::Drag, Edit>;

// The text, caret and selection an editor shows. Copies share one content (the widget keeps a copy while the
// program keeps the original), so an action performed through either is seen by both. Besides the text it keeps
// the shaped lines of the last layout, reshaping only lines that changed. Main thread only.
class Content {
 public:
  Content();
  explicit Content(std::string_view text);

  // The lines joined by line feeds.
  std::string text() const;
  std::size_t line_count() const;
  const std::string& line(std::size_t index) const;
  // The size of `text()` in bytes, without building it.
  std::size_t byte_length() const;
  bool is_empty() const { return byte_length() == 0; }

  Position caret() const;
  // The other end of the selection; none while nothing is selected.
  std::optional<Position> anchor() const;
  std::optional<std::string> selection() const;

  void perform(const Action& action);

 private:
  friend class toolkit::TextEditor;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// What a key press does in an editor: an action, one of the clipboard commands or losing the focus, several of
// those in turn, or a message of the program's own.
class Binding {
 public:
  struct Unfocus { friend bool operator==(Unfocus, Unfocus) = default; };
  struct Copy { friend bool operator==(Copy, Copy) = default; };
  struct Cut { friend bool operator==(Cut, Cut) = default; };
  struct Paste { friend bool operator==(Paste, Paste) = default; };
  using Sequence = std::vector<Binding>;
  struct Custom {
    std::any message;
  };
  using Kind = std::variant<Unfocus, Copy, Cut, Paste, Action, Sequence, Custom>;

  Binding(Kind kind) : kind_(std::move(kind)) {}  // NOLINT: implicit by design
  Binding(Action action) : kind_(std::move(action)) {}  // NOLINT: implicit by design
  template <class M>
  static Binding custom(M message) {
    return Binding{Custom{std::any{std::move(message)}}};
  }
  // The default binding (Linux keys: Ctrl and Alt move by words, Ctrl+Home and Ctrl+End to the document's ends).
  static std::optional<Binding> from_key_press(const keyboard::KeyPressed& press);

  const Kind& kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace text_editing

class TextEditor final : public Widget {
 public:
  using StyleFn = std::function<TextInputStyle(const Theme&, InputStatus)>;
  using KeyBindingFn = std::function<std::optional<text_editing::Binding>(const keyboard::KeyPressed&)>;

  explicit TextEditor(const text_editing::Content& content);

  TextEditor&& id(Id value) && { id_ = std::move(value); return std::move(*this); }
  TextEditor&& placeholder(std::string value) && { placeholder_ = std::move(value); return std::move(*this); }
  TextEditor&& font(Font value) && { font_ = std::move(value); return std::move(*this); }
  TextEditor&& size(float value) && { size_ = value; return std::move(*this); }
  TextEditor&& line_height(LineHeight value) && { line_height_ = value; return std::move(*this); }
  TextEditor&& padding(Padding value) && { padding_ = value; return std::move(*this); }
  TextEditor&& width(Length value) && { width_ = value; return std::move(*this); }
  // The height follows the lines, never below this.
  TextEditor&& min_height(float value) && { min_height_ = value; return std::move(*this); }
  TextEditor&& wrapping(Wrapping value) && { wrapping_ = value; return std::move(*this); }
  TextEditor&& style(StyleFn value) && { style_ = std::move(value); return std::move(*this); }
  // `f` turns each action into the message to publish. Without it the editor is read-only: it can be focused
  // and copied from, nothing more.
  template <class F>
  TextEditor&& on_action(F f) && {
    on_action_ = [f = std::move(f)](text_editing::Action action) { return std::any{f(std::move(action))}; };
    return std::move(*this);
  }
  // Consulted for every key press while focused; `Binding::from_key_press` gives the default. No binding: the
  // press is left to others.
  TextEditor&& key_binding(KeyBindingFn value) && { key_binding_ = std::move(value); return std::move(*this); }

  Lengths size() const override { return {width_, Shrink}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;

 private:
  TextSpec line_spec(const Renderer& renderer) const;
  Rectangle text_bounds(const Layout& layout) const;
  void apply(const text_editing::Binding& binding, Clipboard& clipboard, Shell& shell, Tree& tree);

  text_editing::Content content_;
  std::optional<Id> id_;
  std::string placeholder_;
  std::optional<Font> font_;
  std::optional<float> size_;
  LineHeight line_height_ = default_line_height;
  Padding padding_{5};
  Length width_ = Fill;
  float min_height_ = 0;
  Wrapping wrapping_ = Wrapping::Word;
  StyleFn style_;
  std::function<std::any(text_editing::Action)> on_action_;
  KeyBindingFn key_binding_;
};

inline TextEditor text_editor(const text_editing::Content& content) { return TextEditor{content}; }

}  // namespace toolkit
