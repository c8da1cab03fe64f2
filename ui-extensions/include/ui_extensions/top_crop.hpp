// Shows the top part of a content that may be taller than the room it gets: the content is laid out at a fixed
// width and up to `content_max_height`, the widget takes the height it is given, and what of the content lies
// below the widget's bottom edge is neither drawn nor reachable by the pointer. Stateless; main thread only.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/widget.hpp"

namespace ui_extensions::top_crop {

class TopCrop final : public toolkit::Widget {
 public:
  TopCrop(toolkit::Element content, float width, toolkit::Length height, float content_max_height)
      : content_(std::move(content)), width_(width), height_(height), content_max_height_(content_max_height) {}

  toolkit::Lengths size() const override { return {toolkit::fixed(width_), height_}; }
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
  float width_;
  toolkit::Length height_;
  float content_max_height_;
};

inline TopCrop top_crop(toolkit::Element content, float width, toolkit::Length height, float content_max_height) {
  return TopCrop{std::move(content), width, height, content_max_height};
}

}  // namespace ui_extensions::top_crop
