// An underlay (typically a button) and, while the caller says it is expanded, a drop-down in the overlay layer at
// one of eight places around the underlay, kept inside the window and opened above the underlay when it does not
// fit below. The left or right button pressed outside both, or Escape, publishes the dismiss message (before the
// drop-down sees the event); presses on the underlay while expanded are the drop-down's and publish nothing. The
// drop-down's state lives in the widget tree whether it shows or not, so it survives collapsing and expanding.
// Rebuilt by every view; main thread only.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/widget.hpp"

namespace ui_extensions::drop_down {

// The side of the underlay the drop-down opens on. The codes are fixed.
enum class DropDownAlignment : std::uint8_t {
  LeftUp = 0,
  Above = 1,
  RightUp = 2,
  Right = 3,
  RightDown = 4,
  Below = 5,
  LeftDown = 6,
  Left = 7,
};

class DropDown final : public toolkit::Widget {
 public:
  DropDown(toolkit::Element underlay, toolkit::Element dropdown, bool expanded)
      : underlay_(std::move(underlay)), dropdown_(std::move(dropdown)), is_expanded_(expanded) {}

  // The drop-down's width; without one it is the underlay's.
  DropDown&& width(toolkit::Length value) && {
    width_ = value;
    return std::move(*this);
  }
  DropDown&& height(toolkit::Length value) && {
    height_ = value;
    return std::move(*this);
  }
  DropDown&& alignment(DropDownAlignment value) && {
    alignment_ = value;
    return std::move(*this);
  }
  // Distance from the underlay, as each alignment applies it.
  DropDown&& offset(toolkit::Vector value) && {
    offset_ = value;
    return std::move(*this);
  }
  template <class M>
  DropDown&& on_dismiss(M message) && {
    on_dismiss_ = std::any{std::move(message)};
    return std::move(*this);
  }

  toolkit::Lengths size() const override { return underlay_.widget().size(); }
  toolkit::Lengths size_hint() const override { return underlay_.widget().size(); }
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
  toolkit::Element underlay_;
  toolkit::Element dropdown_;
  bool is_expanded_;
  std::optional<toolkit::Length> width_;
  toolkit::Length height_ = toolkit::Shrink;
  DropDownAlignment alignment_ = DropDownAlignment::Below;
  toolkit::Vector offset_;
  std::optional<std::any> on_dismiss_;
};

inline DropDown drop_down(toolkit::Element underlay, toolkit::Element dropdown, bool expanded) {
  return DropDown{std::move(underlay), std::move(dropdown), expanded};
}

}  // namespace ui_extensions::drop_down
