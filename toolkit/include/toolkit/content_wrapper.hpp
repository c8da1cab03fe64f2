// A widget that is its content in every respect but those a subclass overrides: it shares the content's tree node,
// so wrapping keeps the content's state. Decorations (a layer drawn above, an event filter, other layout limits)
// derive from it and override only what they change.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "toolkit/widget.hpp"

namespace toolkit {

class ContentWrapper : public Widget {
 public:
  explicit ContentWrapper(Element content) : content_(std::move(content)) {}

  Lengths size() const override { return content_.widget().size(); }
  Lengths size_hint() const override { return content_.widget().size_hint(); }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    return content_.widget().layout(tree, renderer, limits);
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme,
            const Style& style, const Layout& layout, Cursor cursor,
            const Rectangle& viewport) const override {
    content_.widget().draw(tree, renderer, theme, style, layout, cursor, viewport);
  }
  Tag tag() const override { return content_.widget().tag(); }
  State state() const override { return content_.widget().state(); }
  std::vector<Tree> children() const override { return content_.widget().children(); }
  void diff(Tree& tree) override { content_.widget().diff(tree); }
  void operate(Tree& tree, const Layout& layout, Renderer& renderer,
               Operation& operation) override {
    content_.widget().operate(tree, layout, renderer, operation);
  }
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor,
              Renderer& renderer, Clipboard& clipboard, Shell& shell,
              const Rectangle& viewport) override {
    content_.widget().update(tree, event, layout, cursor, renderer, clipboard, shell, viewport);
  }
  Interaction mouse_interaction(const Tree& tree, const Layout& layout,
                                         Cursor cursor, const Rectangle& viewport,
                                         Renderer& renderer) const override {
    return content_.widget().mouse_interaction(tree, layout, cursor, viewport, renderer);
  }
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout,
                                            Renderer& renderer, const Rectangle& viewport,
                                            Vector translation) override {
    return content_.widget().overlay(tree, layout, renderer, viewport, translation);
  }

 protected:
  Element content_;
};

}  // namespace toolkit
