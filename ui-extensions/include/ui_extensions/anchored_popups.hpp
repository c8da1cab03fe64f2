// A content with any number of pop-ups floating above everything in the overlay layer, each placed against an
// anchor rectangle in the widget's coordinates (below it, or above when there is no room; or covering it), or
// beside an earlier pop-up (a submenu). Pop-ups are kept inside the window; the top-most one under the pointer
// gets it and those beneath see it unavailable. A press outside every pop-up publishes the dismiss message
// before any pop-up sees the press; the wheel is captured anywhere while pop-ups show.
//
// Pop-up state lives in the widget tree while the number of pop-ups stays the same: opening or closing one
// resets the state of every pop-up (the content keeps its own). Rebuilt by every view; main thread only.
#pragma once

#include <any>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/widget.hpp"

namespace ui_extensions::anchored_popups {

// Place a pop-up against the right edge of the earlier pop-up `index`, `offset_y` below that pop-up's top.
struct BesidePopup {
  std::size_t index = 0;
  float offset_y = 0;
};

struct AnchoredPopup {
  toolkit::Element content;
  toolkit::Rectangle anchor;  // relative to the widget's top-left corner
  // Top-left corner on the anchor's top-left corner; otherwise below the anchor, or above it when it does not fit.
  bool covers_anchor = false;
  // When it names an earlier pop-up, `anchor` and `covers_anchor` are not used.
  std::optional<BesidePopup> beside_popup;
};

class AnchoredPopups final : public toolkit::Widget {
 public:
  explicit AnchoredPopups(toolkit::Element content) : content_(std::move(content)) {}

  // List order is drawing order: a later pop-up lies above an earlier one.
  AnchoredPopups& push(AnchoredPopup popup) & {
    popups_.push_back(std::move(popup));
    return *this;
  }
  AnchoredPopups&& push(AnchoredPopup popup) && { return std::move(push(std::move(popup))); }
  // Vertical distance between an anchor and a pop-up placed below or above it.
  AnchoredPopups&& gap(float value) && {
    gap_ = value;
    return std::move(*this);
  }
  // Published for each press outside every pop-up.
  template <class M>
  AnchoredPopups&& on_dismiss(M message) && {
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
  std::vector<AnchoredPopup> popups_;
  std::optional<std::any> on_dismiss_;
  float gap_ = 0;
};

inline AnchoredPopups anchored_popups(toolkit::Element content) { return AnchoredPopups{std::move(content)}; }

}  // namespace ui_extensions::anchored_popups
