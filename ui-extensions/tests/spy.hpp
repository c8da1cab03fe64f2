// Test widgets for the pop-up and layout wrappers: a Spy box that counts the presses that hit it and says what it
// saw of each press or key, and an operation that collects where named widgets were laid out.
#pragma once

#include <map>
#include <string>

#include <fmt/format.h>

#include "toolkit/widget.hpp"

namespace ui_extensions::test {

using namespace toolkit;

struct SpyState {
  int hits = 0;
};

// A fixed-size box filled with `color`. On a press it publishes (as a std::string message) "name:hit:N" when the
// press lands on it (N counts the hits kept in its tree state, and the press is captured), "name:levitating" or
// "name:unavailable" when the cursor is not available to it, and nothing when the pointer is elsewhere. On a key
// press it publishes "name:key:K". It shows a pointer over itself and reports its bounds to `text` operations.
class Spy final : public Widget {
 public:
  Spy(std::string name, float width, float height, Color color = Color{0.5f, 0.5f, 0.5f, 1})
      : name_(std::move(name)), width_(width), height_(height), color_(color) {}

  Lengths size() const override { return {fixed(width_), fixed(height_)}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override {
    return Node{limits.resolve(fixed(width_), fixed(height_), {0, 0})};
  }
  void draw(const Tree&, Renderer& renderer, const Theme&, const Style&, const Layout& layout, Cursor,
            const Rectangle&) const override {
    renderer.fill_quad(Quad{layout.bounds()}, Background{color_});
  }
  Tag tag() const override { return Tag::of<SpyState>(); }
  State state() const override { return State::of(SpyState{}); }
  void operate(Tree&, const Layout& layout, Renderer&, Operation& operation) override {
    operation.text(nullptr, layout.bounds(), name_);
  }
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer&, Clipboard&,
              Shell& shell, const Rectangle&) override {
    if (auto* k = std::get_if<keyboard::Event>(&event)) {
      if (auto* press = std::get_if<keyboard::KeyPressed>(k)) {
        auto* key = std::get_if<std::string>(&press->key);
        shell.publish(std::string{fmt::format("{}:key:{}", name_, key ? *key : std::string{"named"})});
      }
      return;
    }
    auto* m = std::get_if<mouse::Event>(&event);
    if (m == nullptr || !std::holds_alternative<mouse::ButtonPressed>(*m)) return;
    switch (cursor.kind()) {
      case Cursor::Kind::Unavailable: shell.publish(std::string{name_ + ":unavailable"}); return;
      case Cursor::Kind::Levitating: shell.publish(std::string{name_ + ":levitating"}); return;
      case Cursor::Kind::Available: break;
    }
    if (!cursor.is_over(layout.bounds())) return;
    int hits = ++tree.state.get<SpyState>().hits;
    shell.publish(fmt::format("{}:hit:{}", name_, hits));
    shell.capture_event();
  }
  Interaction mouse_interaction(const Tree&, const Layout& layout, Cursor cursor, const Rectangle&,
                                Renderer&) const override {
    return cursor.is_over(layout.bounds()) ? Interaction::Pointer : Interaction::None;
  }

 private:
  std::string name_;
  float width_;
  float height_;
  Color color_;
};

inline Spy spy(std::string name, float width, float height, Color color = Color{0.5f, 0.5f, 0.5f, 1}) {
  return Spy{std::move(name), width, height, color};
}

// Where each Spy (by name) and each container with an id were laid out, overlays included.
class WhereIs final : public Operation {
 public:
  void container(const Id* id, const Rectangle& bounds, const std::function<void(Operation&)>& children) override {
    if (id != nullptr) bounds_[id->str()] = bounds;
    children(*this);
  }
  void text(const Id*, const Rectangle& bounds, const std::string& name) override { bounds_[name] = bounds; }

  const std::map<std::string, Rectangle>& bounds() const { return bounds_; }

 private:
  std::map<std::string, Rectangle> bounds_;
};

}  // namespace ui_extensions::test
