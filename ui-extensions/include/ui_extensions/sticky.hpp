// A header stacked above a body that stays pinned at the top of the visible area (`top_offset` below it) while
// the section scrolls past inside a scrollable, until the body's end pushes it out. The layout never changes while
// scrolling: drawing records by how much the header is shifted down (in the widget tree), and event routing,
// pointer shapes and overlays follow the frame last drawn. A press on the pinned header reaches the header's
// widgets at their own coordinates and never the rows beneath it. Rebuilt by every view; main thread only.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/widget.hpp"

namespace ui_extensions::sticky {

// The widget's state in the tree: how far the header was shifted down in the last frame drawn.
struct StickyState {
  float offset = 0;
};

class Sticky final : public toolkit::Widget {
 public:
  Sticky(toolkit::Element header, toolkit::Element body) : header_(std::move(header)), body_(std::move(body)) {}

  // Distance below the viewport's top edge at which the header pins.
  Sticky&& top_offset(float value) && {
    top_offset_ = value;
    return std::move(*this);
  }

  toolkit::Lengths size() const override { return {toolkit::Shrink, toolkit::Shrink}; }
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  toolkit::Tag tag() const override { return toolkit::Tag::of<StickyState>(); }
  toolkit::State state() const override { return toolkit::State::of(StickyState{}); }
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
  toolkit::Element header_;
  toolkit::Element body_;
  float top_offset_ = 0;
};

inline Sticky sticky(toolkit::Element header, toolkit::Element body) {
  return Sticky{std::move(header), std::move(body)};
}

}  // namespace ui_extensions::sticky
