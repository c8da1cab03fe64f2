// Canvas programs: widgets that draw shapes (path.hpp) and react to events without a widget class of their own.
// A program is a value type with
//   using State = …;  (optional; default-constructible; kept in the widget tree while the canvas keeps its place)
//   std::vector<drawing::Geometry> draw(const State&, Renderer&, const Theme&, const Rectangle& bounds, Cursor) const;
//   CanvasAction update(State&, const Event&, const Rectangle& bounds, Cursor) const;              (optional)
//   Interaction mouse_interaction(const State&, const Rectangle& bounds, Cursor) const;              (optional)
// Geometry is built relative to the bounds' top-left. The canvas asks for a redraw when the pointer shape the
// program wants changes. Main thread only, like every widget.
#pragma once

#include <any>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/path.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

// What a canvas program's update asks for.
struct CanvasAction {
  std::optional<std::any> message;
  bool capture = false;
  bool redraw = false;

  static CanvasAction none() { return {}; }
  template <class M>
  static CanvasAction publish(M message) {
    return CanvasAction{std::any{std::move(message)}, false, false};
  }
  CanvasAction&& and_capture() && { capture = true; return std::move(*this); }
  CanvasAction&& and_redraw() && { redraw = true; return std::move(*this); }
};

namespace detail {

template <class P>
struct ProgramState {
  using type = std::monostate;
};
template <class P>
  requires requires { typename P::State; }
struct ProgramState<P> {
  using type = typename P::State;
};

}  // namespace detail

template <class P>
class Canvas final : public Widget {
 public:
  using ProgramState = typename detail::ProgramState<P>::type;

  explicit Canvas(P program) : program_(std::move(program)) {}

  Canvas&& width(Length value) && { width_ = value; return std::move(*this); }
  Canvas&& height(Length value) && { height_ = value; return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override {
    return Node{limits.width(width_).height(height_).resolve(width_, height_, Size{0, 0})};
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override {
    const Rectangle bounds = layout.bounds();
    if (bounds.width < 1 || bounds.height < 1 || !bounds.intersects(viewport)) return;
    const Point origin{bounds.x, bounds.y};
    for (const auto& geometry : program_.draw(state(tree).program, renderer, theme, bounds, cursor)) {
      renderer.draw_geometry(geometry, origin);
    }
  }
  Tag tag() const override { return Tag::of<Kept>(); }
  State state() const override { return State::of(Kept{}); }
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer&, Clipboard&,
              Shell& shell, const Rectangle&) override {
    const Rectangle bounds = layout.bounds();
    Kept& kept = state(tree);
    if (const auto* mouse_event = std::get_if<mouse::Event>(&event);
        mouse_event != nullptr && std::holds_alternative<mouse::CursorMoved>(*mouse_event)) {
      const Interaction now = interaction(kept, bounds, cursor);
      if (now != kept.last_interaction) {
        kept.last_interaction = now;
        shell.request_redraw();
      }
    }
    if constexpr (requires { program_.update(kept.program, event, bounds, cursor); }) {
      CanvasAction action = program_.update(kept.program, event, bounds, cursor);
      if (action.message) shell.publish(std::move(*action.message));
      if (action.capture) shell.capture_event();
      if (action.redraw) shell.request_redraw();
    }
  }
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle&,
                                Renderer&) const override {
    return interaction(state(tree), layout.bounds(), cursor);
  }

 private:
  struct Kept {
    ProgramState program{};
    Interaction last_interaction = Interaction::None;
  };
  static Kept& state(const Tree& tree) { return tree.state.get<Kept>(); }
  Interaction interaction(const Kept& kept, const Rectangle& bounds, Cursor cursor) const {
    if constexpr (requires { program_.mouse_interaction(kept.program, bounds, cursor); }) {
      return program_.mouse_interaction(kept.program, bounds, cursor);
    } else {
      return Interaction::None;
    }
  }

  P program_;
  Length width_ = Fill;
  Length height_ = Fill;
};

template <class P>
Canvas<P> canvas(P program) {
  return Canvas<P>{std::move(program)};
}

}  // namespace toolkit
