// Wraps a content (typically text inputs) and turns the undo and redo shortcuts into the caller's messages before
// the content can see them: Mod+Z undoes, Mod+Shift+Z and Mod+Y redo (Mod is Ctrl on Linux; other modifiers than
// Mod and Shift are not examined). A shortcut whose message is unset reaches the content; so does every shortcut
// while none of the content's fields has the focus, when the interceptor is told to wait for it (a panel over a
// document, whose own undo the keys belong to while the panel's fields are not being typed in). Stateless; main
// thread only.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/widget.hpp"

namespace ui_extensions::key_interceptor {

class KeyInterceptor final : public toolkit::Widget {
 public:
  explicit KeyInterceptor(toolkit::Element content) : content_(std::move(content)) {}

  template <class M>
  KeyInterceptor&& on_undo(M message) && {
    on_undo_ = std::any{std::move(message)};
    return std::move(*this);
  }
  // Mod+Shift+Z.
  template <class M>
  KeyInterceptor&& on_redo(M message) && {
    on_redo_ = std::any{std::move(message)};
    return std::move(*this);
  }
  // Mod+Y.
  template <class M>
  KeyInterceptor&& on_redo_alternate(M message) && {
    on_redo_alternate_ = std::any{std::move(message)};
    return std::move(*this);
  }

  // Intercepts only while a focusable widget of the content has the focus.
  KeyInterceptor&& only_while_focused() && {
    only_while_focused_ = true;
    return std::move(*this);
  }

  toolkit::Lengths size() const override { return content_.widget().size(); }
  toolkit::Lengths size_hint() const override { return content_.widget().size_hint(); }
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
  const std::optional<std::any>* selected(const toolkit::Event& event) const;
  bool content_has_focus(toolkit::Tree& tree, const toolkit::Layout& layout, toolkit::Renderer& renderer);

  toolkit::Element content_;
  std::optional<std::any> on_undo_;
  std::optional<std::any> on_redo_;
  std::optional<std::any> on_redo_alternate_;
  bool only_while_focused_ = false;
};

inline KeyInterceptor key_interceptor(toolkit::Element content) { return KeyInterceptor{std::move(content)}; }

}  // namespace ui_extensions::key_interceptor
