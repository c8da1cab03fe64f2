// The system's single-line text input: caret, selection by mouse and keys, word-wise movement, clipboard
// shortcuts, input-method composition, a blinking caret, horizontal scrolling that keeps the caret in view, an
// optional one-character icon and a secure mode. While a selection exists its text and highlight are drawn in a
// layer clipped to the part of the input inside the surrounding viewport, so a selection never paints over
// neighbouring cells of a scrolled table. It publishes a focus message when a press focuses it, a blur message
// when a press elsewhere or Escape takes the focus away, and the caret position after most events.
// Rebuilt by every view; its state lives in the toolkit's widget tree. Main thread only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/style.hpp"
#include "toolkit/text_editing.hpp"
#include "toolkit/widget.hpp"
#include "ui_extensions/clipped_text_input/value.hpp"

namespace ui_extensions::clipped_text_input {

struct Icon {
  enum class Side : std::uint8_t { Left, Right };
  toolkit::Font font;
  char32_t code_point = 0;
  std::optional<float> size;  // none: the input's text size
  float spacing = 0;
  Side side = Side::Left;
};

class ClippedTextInput final : public toolkit::Widget {
 public:
  using StyleFn = std::function<toolkit::TextInputStyle(const toolkit::Theme&, toolkit::InputStatus)>;

  static constexpr std::chrono::milliseconds blink_interval = toolkit::text_editing::CaretBlink::interval;

  ClippedTextInput(std::string placeholder, std::string_view value);

  ClippedTextInput&& id(toolkit::Id value) && { id_ = std::move(value); return std::move(*this); }
  ClippedTextInput&& secure(bool value) && { is_secure_ = value; return std::move(*this); }
  ClippedTextInput&& font(toolkit::Font value) && { font_ = std::move(value); return std::move(*this); }
  ClippedTextInput&& size(float value) && { size_ = value; return std::move(*this); }
  ClippedTextInput&& line_height(toolkit::LineHeight value) && { line_height_ = value; return std::move(*this); }
  ClippedTextInput&& width(toolkit::Length value) && { width_ = value; return std::move(*this); }
  ClippedTextInput&& padding(toolkit::Padding value) && { padding_ = value; return std::move(*this); }
  ClippedTextInput&& alignment(toolkit::Alignment value) && { alignment_ = value; return std::move(*this); }
  ClippedTextInput&& icon(Icon value) && { icon_ = std::move(value); return std::move(*this); }
  ClippedTextInput&& style(StyleFn value) && { style_ = std::move(value); return std::move(*this); }
  // `f` gets the whole new text after each edit. Without it the input is disabled.
  template <class F>
  ClippedTextInput&& on_input(F f) && {
    on_input_ = [f = std::move(f)](std::string text) { return std::any{f(std::move(text))}; };
    return std::move(*this);
  }
  // Used for pastes instead of `on_input`.
  template <class F>
  ClippedTextInput&& on_paste(F f) && {
    on_paste_ = [f = std::move(f)](std::string text) { return std::any{f(std::move(text))}; };
    return std::move(*this);
  }
  template <class M>
  ClippedTextInput&& on_submit(M message) && { on_submit_ = std::any{std::move(message)}; return std::move(*this); }
  template <class M>
  ClippedTextInput&& on_focus(M message) && { on_focus_ = std::any{std::move(message)}; return std::move(*this); }
  template <class M>
  ClippedTextInput&& on_blur(M message) && { on_blur_ = std::any{std::move(message)}; return std::move(*this); }
  // `f` gets the caret's position (in characters) when it moved or the input was just focused.
  template <class F>
  ClippedTextInput&& on_cursor_move(F f) && {
    on_cursor_move_ = [f = std::move(f)](std::size_t position) { return std::any{f(position)}; };
    return std::move(*this);
  }

  toolkit::Lengths size() const override { return {width_, toolkit::Shrink}; }
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  toolkit::Tag tag() const override;
  toolkit::State state() const override;
  void diff(toolkit::Tree& tree) override;
  void operate(toolkit::Tree& tree, const toolkit::Layout& layout, toolkit::Renderer& renderer,
               toolkit::Operation& operation) override;
  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;
  toolkit::Interaction mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                         toolkit::Cursor cursor, const toolkit::Rectangle& viewport,
                                         toolkit::Renderer& renderer) const override;

 private:
  struct Measure;
  Measure measure(const toolkit::Tree& tree, const toolkit::Layout& layout) const;
  toolkit::TextSpec text_spec(toolkit::Renderer& renderer, std::string content) const;
  void refresh(toolkit::Tree& tree, toolkit::Renderer& renderer) const;
  void refresh_value(toolkit::Tree& tree, toolkit::Renderer& renderer) const;

  std::optional<toolkit::Id> id_;
  std::string placeholder_;
  InputValue value_;
  bool is_secure_ = false;
  std::optional<toolkit::Font> font_;
  std::optional<float> size_;
  toolkit::LineHeight line_height_ = toolkit::LineHeight::relative(1.3f);
  toolkit::Length width_ = toolkit::Fill;
  toolkit::Padding padding_{5};
  toolkit::Alignment alignment_ = toolkit::Alignment::Start;
  std::function<std::any(std::string)> on_input_;
  std::function<std::any(std::string)> on_paste_;
  std::optional<std::any> on_submit_;
  std::optional<std::any> on_focus_;
  std::optional<std::any> on_blur_;
  std::function<std::any(std::size_t)> on_cursor_move_;
  std::optional<Icon> icon_;
  StyleFn style_;
};

inline ClippedTextInput clipped_text_input(std::string placeholder, std::string_view value) {
  return ClippedTextInput{std::move(placeholder), value};
}

}  // namespace ui_extensions::clipped_text_input
