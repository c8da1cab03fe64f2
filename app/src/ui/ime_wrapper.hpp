// Wraps the document editor and asks the window for the system's input method on every frame while the user
// works inside it, pointing the composition window at the caret. A left press outside the editor stops the
// requests until the next press inside. Everything else (layout, drawing, events, overlays) is the child's.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "toolkit/widget.hpp"

namespace app::ui::ime_wrapper {

class ImeWrapper final : public toolkit::Widget {
 public:
  // Kept in the widget tree: whether the last left press fell outside the wrapper.
  struct PressedOutside {
    bool value = false;
  };

  // `cursor_area`: where the composition window points, as offsets from the wrapper's position with a size.
  // `active`: whether the input method may be requested at all.
  ImeWrapper(toolkit::Element child, std::optional<toolkit::Rectangle> cursor_area, bool active)
      : child_(std::move(child)), cursor_area_(cursor_area), active_(active) {}

  toolkit::Lengths size() const override { return child_.widget().size(); }
  toolkit::Lengths size_hint() const override { return child_.widget().size_hint(); }
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  toolkit::Tag tag() const override { return toolkit::Tag::of<PressedOutside>(); }
  toolkit::State state() const override { return toolkit::State::of(PressedOutside{}); }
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
  toolkit::Rectangle composition_cursor(const toolkit::Layout& layout) const;

  toolkit::Element child_;
  std::optional<toolkit::Rectangle> cursor_area_;
  bool active_;
  std::optional<toolkit::Rectangle> child_bounds_;  // of the child's node, as the last layout left it
};

inline ImeWrapper ime_wrapper(toolkit::Element child, std::optional<toolkit::Rectangle> cursor_area, bool active) {
  return ImeWrapper{std::move(child), cursor_area, active};
}

}  // namespace app::ui::ime_wrapper
