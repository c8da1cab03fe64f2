// Content with a tip that floats below it in the overlay layer while the pointer is over the content, at once
// (no delay), and goes when the pointer leaves or presses the content (back once the pointer has left and come
// again). The tip stays inside the window. Rebuilt by every view; main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

class Tooltip final : public Widget {
 public:
  // Where the tip floats; below the content is the one place the application uses.
  enum class Position : std::uint8_t { Bottom };

  Tooltip(Element content, Element tip, Position position);

  Tooltip&& gap(float value) && { gap_ = value; return std::move(*this); }
  Tooltip&& padding(float value) && { padding_ = value; return std::move(*this); }
  // Keep the tip inside the window (on by default).
  Tooltip&& snap_within_viewport(bool value) && { is_snapped_ = value; return std::move(*this); }
  // The tip's box; its text colour is handed down to the tip.
  Tooltip&& style(std::function<BoxStyle(const Theme&)> value) && { style_ = std::move(value); return std::move(*this); }

  Lengths size() const override { return content_.widget().size(); }
  Lengths size_hint() const override { return content_.widget().size_hint(); }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle& viewport,
                                   Vector translation) override;

 private:
  Element content_;
  Element tip_;
  Position position_;
  float gap_ = 0;
  float padding_ = 0;
  bool is_snapped_ = true;
  std::function<BoxStyle(const Theme&)> style_;
};

inline Tooltip tooltip(Element content, Element tip, Tooltip::Position position) {
  return Tooltip{std::move(content), std::move(tip), position};
}

}  // namespace toolkit
