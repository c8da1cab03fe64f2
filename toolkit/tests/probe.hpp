// Small widgets for tests: a stateful Probe that counts presses on it, and a Focus widget that reports focus.
#pragma once

#include <string>

#include "toolkit/widget.hpp"

namespace toolkit::test {

struct ProbeState {
  int presses = 0;
};

// A fixed-size box that counts the presses it receives (and captures them).
class Probe final : public Widget {
 public:
  // The width and height become fixed lengths, so a Probe asks for 20 by 20 unless told otherwise.
  explicit Probe(float width = 20, float height = 20) : width_(width), height_(height) {}
  Lengths size() const override { return {fixed(width_), fixed(height_)}; }
  // Passes its fixed lengths through the parent's limits, whereas FocusBox returns 10 by 10
  // whatever the limits are.
  Node layout(Tree&, Renderer&, const Limits& limits) override {
    return Node{limits.resolve(fixed(width_), fixed(height_), {0, 0})};
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme&, const Style&, const Layout& layout, Cursor,
            const Rectangle&) const override {
    // The count becomes the red channel, so three presses paint rgb(3, 0, 0). The cast keeps only
    // the low eight bits: 256 presses look the same as none.
    auto presses = static_cast<std::uint8_t>(tree.state.get<ProbeState>().presses);
    renderer.fill_quad(Quad{layout.bounds()}, Background{Color::from_rgb8(presses, 0, 0)});
  }
  // The tag and the initial state must name the same type that draw, update and presses() ask the
  // tree for; change one and the others have to follow.
  Tag tag() const override { return Tag::of<ProbeState>(); }
  State state() const override { return State::of(ProbeState{}); }
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer&, Clipboard&,
              Shell& shell, const Rectangle&) override {
    auto* m = std::get_if<mouse::Event>(&event);
    // Whichever mouse button goes down counts, but only with the cursor over the bounds. Releases
    // and moves fall through without being captured.
    if (m != nullptr && std::holds_alternative<mouse::ButtonPressed>(*m) && cursor.is_over(layout.bounds())) {
      ++tree.state.get<ProbeState>().presses;
      shell.capture_event();
    }
  }

 private:
  float width_;
  float height_;
};

// Expects the tree node of the Probe itself, not that of a parent, since it reads ProbeState
// straight from that node.
inline int presses(const Tree& tree) { return tree.state.get<ProbeState>().presses; }

struct FocusState final : Focusable {
  bool focused = false;
  bool is_focused() const override { return focused; }
  void focus(Instant) override { focused = true; }
  void unfocus() override { focused = false; }
};

// Offers its focus state to operations under its id; draws "focused" or "blurred".
class FocusBox final : public Widget {
 public:
  explicit FocusBox(std::string id) : id_(std::move(id)) {}
  Lengths size() const override { return {fixed(10), fixed(10)}; }
  Node layout(Tree&, Renderer&, const Limits&) override { return Node{Size{10, 10}}; }
  void draw(const Tree& tree, Renderer& renderer, const Theme&, const Style&, const Layout& layout, Cursor,
            const Rectangle&) const override {
    bool focused = tree.state.get<FocusState>().focused;
    // Focus shows as the fill colour alone, green or mid grey; no text is drawn.
    renderer.fill_quad(Quad{layout.bounds()}, Background{focused ? Color{0, 1, 0, 1} : Color{0.5, 0.5, 0.5, 1}});
  }
  Tag tag() const override { return Tag::of<FocusState>(); }
  State state() const override { return State::of(FocusState{}); }
  void operate(Tree& tree, const Layout& layout, Renderer&, Operation& operation) override {
    // Hands out the state held in the tree, so an operation that calls focus() or unfocus()
    // changes what the next draw shows. The id goes as a pointer into this widget.
    operation.focusable(&id_, layout.bounds(), tree.state.get<FocusState>());
  }

 private:
  Id id_;
};

}  // namespace toolkit::test
