// A field showing one value, which opens a menu of options below it (above when there is no room below) in the
// overlay layer. The menu marks the option under the pointer, scrolls when it is taller than the window, and
// closes on a choice, which publishes the chosen option, or on a press anywhere else, which publishes nothing.
// The selected value is shown by its own label even when no option equals it. Rebuilt by every view; its open
// flag, hovered option and scroll live in the widget tree. Main thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

class PickList final : public Widget {
 public:
  using StyleFn = std::function<PickListStyle(const Theme&, PickListStatus)>;
  using MenuStyleFn = std::function<MenuStyle(const Theme&)>;

  // `labels` of the options in order; the label of the selected value, if there is one, and the index of the
  // option equal to it, if any; `on_select` turns an option's index into the message to publish.
  PickList(std::vector<std::string> labels, std::optional<std::string> selected_label,
           std::optional<std::size_t> selected_index, std::function<std::any(std::size_t)> on_select);

  PickList&& placeholder(std::string value) && { placeholder_ = std::move(value); return std::move(*this); }
  PickList&& width(Length value) && { width_ = value; return std::move(*this); }
  PickList&& padding(Padding value) && { padding_ = value; return std::move(*this); }
  PickList&& text_line_height(LineHeight value) && { line_height_ = value; return std::move(*this); }
  PickList&& font(Font value) && { font_ = std::move(value); return std::move(*this); }
  PickList&& text_size(float value) && { text_size_ = value; return std::move(*this); }
  PickList&& style(StyleFn value) && { style_ = std::move(value); return std::move(*this); }
  PickList&& menu_style(MenuStyleFn value) && { menu_style_ = std::move(value); return std::move(*this); }

  Lengths size() const override { return {width_, Shrink}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle& viewport,
                                   Vector translation) override;

 private:
  friend class PickListMenu;
  TextSpec text_spec(const Renderer& renderer, std::string content) const;
  float text_size(const Renderer& renderer) const { return text_size_.value_or(renderer.default_size()); }

  std::vector<std::string> labels_;
  std::optional<std::string> selected_label_;
  std::optional<std::size_t> selected_index_;
  std::function<std::any(std::size_t)> on_select_;
  std::string placeholder_;
  Length width_ = Shrink;
  Padding padding_{5, 10};
  LineHeight line_height_ = default_line_height;
  std::optional<Font> font_;
  std::optional<float> text_size_;
  StyleFn style_;
  MenuStyleFn menu_style_;
};

// Shows each option by `fmt::format("{}", option)`.
struct FormattedLabel {
  template <class T>
  std::string operator()(const T& value) const {
    return fmt::format("{}", value);
  }
};

// Options of any type with `==`; `on_select` takes the chosen option and returns the message.
template <class T, class F, class Label = FormattedLabel>
PickList pick_list(std::vector<T> options, const std::optional<T>& selected, F on_select, Label label = {}) {
  std::vector<std::string> labels;
  labels.reserve(options.size());
  std::optional<std::size_t> selected_index;
  for (std::size_t i = 0; i < options.size(); ++i) {
    labels.push_back(label(options[i]));
    if (!selected_index && selected && options[i] == *selected) selected_index = i;
  }
  std::optional<std::string> selected_label;
  if (selected) selected_label = label(*selected);
  auto shared = std::make_shared<const std::vector<T>>(std::move(options));
  return PickList{std::move(labels), std::move(selected_label), selected_index,
                  [shared, f = std::move(on_select)](std::size_t i) { return std::any{f((*shared)[i])}; }};
}

}  // namespace toolkit
