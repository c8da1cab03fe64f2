/*
 * Wraps one content widget and turns undo and redo key presses into messages before the content
 * sees them. update() asks selected() which message a press stands for; if it is set and the focus
 * condition holds, the message is published, the event captured and the content skipped. Other
 * events, and all layout, drawing and overlay work, go to the content with child tree 0 and an
 * unchanged layout.
 */
#include "ui_extensions/key_interceptor.hpp"

#include <string>

#include "detail.hpp"

namespace ui_extensions::key_interceptor {

using namespace toolkit;

// Which message a key press asks for, if any. The key is the one the press gives without modifiers, so
// Ctrl+Shift+Z reads "z"; a key of more than one byte (a composed or non-ASCII character) is never a shortcut.
const std::optional<std::any>* KeyInterceptor::selected(const Event& event) const {
  auto* press = detail::key_press(event);
  // The logo modifier must be held; no other modifier stands in for it.
  if (press == nullptr || !press->modifiers.logo) return nullptr;
  auto* key = std::get_if<std::string>(&press->key);
  if (key == nullptr || key->size() != 1) return nullptr;
  // The address of the option is returned even if the option is empty, so the caller must test
  // both the pointer and has_value().
  if (*key == "z") return press->modifiers.shift ? &on_redo_ : &on_undo_;
  // With Shift held, "y" selects nothing and the press goes on to the content.
  if (*key == "y" && !press->modifiers.shift) return &on_redo_alternate_;
  return nullptr;
}

namespace {

// Whether any focusable widget it visits has the focus.
class FindFocus final : public Operation {
 public:
  // Once true, found stays true, so a later unfocused widget cannot undo an earlier match.
  void focusable(const Id*, const Rectangle&, Focusable& state) override { found = found || state.is_focused(); }
  bool found = false;
};

}  // namespace

// Walks the content again on each call, so the answer reflects the focus at the time of this
// event.
bool KeyInterceptor::content_has_focus(Tree& tree, const Layout& layout, Renderer& renderer) {
  FindFocus find;
  content_.widget().operate(tree.children[0], layout, renderer, find);
  return find.found;
}

Node KeyInterceptor::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  return content_.widget().layout(tree.children[0], renderer, limits);
}

void KeyInterceptor::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                          const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  content_.widget().draw(tree.children[0], renderer, theme, style, layout, cursor, viewport);
}

std::vector<Tree> KeyInterceptor::children() const { return detail::child_trees(content_); }

void KeyInterceptor::diff(Tree& tree) { detail::diff_in_order(tree, content_); }

void KeyInterceptor::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  content_.widget().operate(tree.children[0], layout, renderer, operation);
}

void KeyInterceptor::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                            Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  // The focus walk stands last in the condition, so it runs only for a shortcut that has a
  // message, and only if only_while_focused_ is set. A shortcut without a message reaches the
  // content like any other key.
  if (const auto* message = selected(event); message != nullptr && message->has_value() &&
                                             (!only_while_focused_ || content_has_focus(tree, layout, renderer))) {
    shell.publish(**message);
    // Capturing and returning here keeps the content, such as a focused text field, from acting on
    // the same press a second time.
    shell.capture_event();
    return;
  }
  content_.widget().update(tree.children[0], event, layout, cursor, renderer, clipboard, shell, viewport);
}

Interaction KeyInterceptor::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                              const Rectangle& viewport, Renderer& renderer) const {
  return content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
}

std::unique_ptr<Overlay> KeyInterceptor::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                                 const Rectangle& viewport, Vector translation) {
  return content_.widget().overlay(tree.children[0], layout, renderer, viewport, translation);
}

}  // namespace ui_extensions::key_interceptor
