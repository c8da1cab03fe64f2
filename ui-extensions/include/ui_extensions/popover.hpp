// A content and, when given, a popover in the overlay layer centred horizontally on `position` (in the same
// coordinates as the widget's layout), opening `gap` below it, or above it when there is no room below, kept
// inside the window. A press outside the popover publishes the dismiss message. The popover's widget tree is kept
// while it is hidden, so its state carries over when it shows again. Stateless; main thread only.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/widget.hpp"

namespace ui_extensions::popover {

class Popover final : public toolkit::Widget {
 public:
  Popover(toolkit::Element content, std::optional<toolkit::Element> popover, toolkit::Point position)
      : content_(std::move(content)), popover_(std::move(popover)), position_(position) {}

  Popover&& gap(float value) && {
    gap_ = value;
    return std::move(*this);
  }
  template <class M>
  Popover&& on_dismiss(M message) && {
    on_dismiss_ = std::any{std::move(message)};
    return std::move(*this);
  }

  toolkit::Lengths size() const override { return content_.widget().size(); }
  toolkit::Lengths size_hint() const override { return content_.widget().size(); }
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  std::vector<toolkit::Tree> children() const override;
  void diff(toolkit::Tree& tree) override;
  void operate(toolkit::Tree& tree, const toolkit::Layout& layout, toolkit::Renderer& renderer,
               toolkit::Operation& operation) override;
  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;
  toolkit::Interaction mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                         toolkit::Cursor cursor, const toolkit::Rectangle& viewport,
                                         toolkit::Renderer& renderer) const override;
  std::unique_ptr<toolkit::Overlay> overlay(toolkit::Tree& tree, const toolkit::Layout& layout,
                                            toolkit::Renderer& renderer, const toolkit::Rectangle& viewport,
                                            toolkit::Vector translation) override;

 private:
  toolkit::Element content_;
  std::optional<toolkit::Element> popover_;
  toolkit::Point position_;
  float gap_ = 0;
  std::optional<std::any> on_dismiss_;
};

inline Popover popover(toolkit::Element content, std::optional<toolkit::Element> popover, toolkit::Point position) {
  return Popover{std::move(content), std::move(popover), position};
}

}  // namespace ui_extensions::popover
