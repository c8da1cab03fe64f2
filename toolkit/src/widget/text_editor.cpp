/*
 * Turns key, mouse and input method events into editing actions and draws the multi-line text they
 * act on. The widget does not edit the text itself: a key press becomes a binding, apply turns the
 * binding into an action, and the action is published through on_action_. Without that callback
 * the editor counts as disabled, though copying still works. Layout shapes the content and must
 * run before its lines can be drawn. Focus, click history, composition and status live in
 * EditorState between events, and draw takes its look from the status the last update stored.
 */
#include "base/overloaded.hpp"
#include "toolkit/text_editor.hpp"

#include <algorithm>
#include <cmath>

#include "text/content_impl.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {

using namespace text_editing;

namespace {


// Shared by the handlers through the tree. As a Focusable it is also what operate hands out, so an
// operation can move the focus without going through update.
struct EditorState final : Focusable {
  std::optional<CaretFocus> focused;
  std::optional<mouse::Click> last_click;
  bool is_dragging = false;
  std::optional<InputMethod::Preedit> preedit;
  std::shared_ptr<const Paragraph> placeholder;
  // Kept by update for draw, which ignores the cursor; empty until the first update.
  std::optional<InputStatus> last_status;

  bool is_focused() const override { return focused.has_value(); }
  void focus_at(Instant now) {
    if (!focused) focused = CaretFocus::since(now);
  }
  void focus(Instant now) override { focus_at(now); }
  void unfocus() override {
    focused.reset();
    // A drag must not outlive the focus, or later moves would go on selecting.
    is_dragging = false;
  }
  void touch(Instant now) {
    // Does nothing without focus, so update can call it after a binding that has just unfocused
    // the editor.
    if (focused) focused->touched = now;
  }
};

// The same motion either moves the caret or extends the selection, so shift works alike for the
// arrows, Home and End.
Action move_or_select(Motion motion, bool is_selecting) {
  if (is_selecting) return action::Select{motion};
  return action::Move{motion};
}

}  // namespace

namespace text_editing {

std::optional<Binding> Binding::from_key_press(const keyboard::KeyPressed& press) {
  const auto& m = press.modifiers;
  if (m.logo && !m.alt) {
    switch (shortcut_letter(press).value_or('\0')) {
      case 'c': return Binding{Copy{}};
      case 'x': return Binding{Cut{}};
      case 'v': return Binding{Paste{}};
      case 'a': return Binding{Action{action::SelectAll{}}};
      default: break;
    }
  }
  if (const auto* named = std::get_if<keyboard::Named>(&press.key)) {
    // Either modifier widens a sideways motion to words, while Home and End need logo to reach the
    // document's ends.
    const bool by_words = m.logo || m.alt;
    switch (*named) {
      case keyboard::Named::Enter: return Binding{Action{Edit{edit::Enter{}}}};
      case keyboard::Named::Backspace: return Binding{Action{Edit{edit::Backspace{}}}};
      case keyboard::Named::Delete: return Binding{Action{Edit{edit::Delete{}}}};
      case keyboard::Named::Escape: return Binding{Unfocus{}};
      case keyboard::Named::ArrowLeft:
        return Binding{move_or_select(by_words ? Motion::WordLeft : Motion::Left, m.shift)};
      case keyboard::Named::ArrowRight:
        return Binding{move_or_select(by_words ? Motion::WordRight : Motion::Right, m.shift)};
      case keyboard::Named::ArrowUp: return Binding{move_or_select(Motion::Up, m.shift)};
      case keyboard::Named::ArrowDown: return Binding{move_or_select(Motion::Down, m.shift)};
      case keyboard::Named::Home: return Binding{move_or_select(m.logo ? Motion::DocumentStart : Motion::Home, m.shift)};
      case keyboard::Named::End: return Binding{move_or_select(m.logo ? Motion::DocumentEnd : Motion::End, m.shift)};
      default: break;
    }
  }
  if (auto typed = typed_character(press, m)) return Binding{Action{Edit{edit::Insert{std::move(*typed)}}}};
  return std::nullopt;
}

}  // namespace text_editing

TextEditor::TextEditor(const Content& content) : content_(content) {}

Tag TextEditor::tag() const { return Tag::of<EditorState>(); }
State TextEditor::state() const { return State::of(EditorState{}); }

TextSpec TextEditor::line_spec(const Renderer& renderer) const {
  TextSpec spec;
  spec.font = font_.value_or(renderer.default_font());
  spec.size = size_.value_or(renderer.default_size());
  spec.line_height = line_height_;
  spec.wrapping = wrapping_;
  return spec;
}

// Draw and update both take the text's origin from here, so a press lands where the text was
// painted. The size stops at 0: a width of 10 with 16 of padding gives 0, not -6.
Rectangle TextEditor::text_bounds(const Layout& layout) const {
  Rectangle b = layout.bounds();
  return {b.x + padding_.left, b.y + padding_.top, std::max(b.width - padding_.horizontal(), 0.0f),
          std::max(b.height - padding_.vertical(), 0.0f)};
}

Node TextEditor::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  auto& state = tree.state.get<EditorState>();
  Limits own = limits.width(width_);
  TextSpec spec = line_spec(renderer);
  const float room = std::max(own.max().width - padding_.horizontal(), 0.0f);
  // Unwrapped text gets endless width so that no line breaks for lack of room; the height is open
  // in both cases, since the editor grows with its text.
  spec.bounds = {wrapping_ == Wrapping::None ? infinity : room, infinity};
  auto& content = *content_.impl_;
  float height = content.layout(renderer, spec);

  TextSpec placeholder = spec;
  placeholder.content = placeholder_;
  update_paragraph(state.placeholder, placeholder, renderer);
  // A placeholder that wraps to more lines than the empty text makes the editor taller; once there
  // is text it has no say.
  if (content.bytes == 0) height = std::max(height, state.placeholder->min_bounds().height);

  float width = 0;
  if (!width_.is_fill() && width_.kind() != Length::Kind::Fixed) {
    for (const auto& paragraph : content.paragraphs) width = std::max(width, paragraph->min_bounds().width);
    if (content.bytes == 0) width = state.placeholder->min_bounds().width;
  }
  Size intrinsic = Size{width, height}.expand(padding_.horizontal(), padding_.vertical());
  // Compared after padding, so min_height_ includes it: text 20 high with 5 above and below makes
  // 30, and a minimum of 40 wins.
  intrinsic.height = std::max(intrinsic.height, min_height_);
  return Node{own.resolve(width_, Shrink, intrinsic)};
}

void TextEditor::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, const Layout& layout,
                      Cursor, const Rectangle& viewport) const {
  const Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  const auto& state = tree.state.get<EditorState>();
  const auto& content = *content_.impl_;
  const InputStatus status = state.last_status.value_or(on_action_ ? InputStatus::active() : InputStatus::disabled());
  const TextInputStyle look = style_ ? style_(theme, status) : default_text_input_style(theme, status);
  renderer.fill_quad(Quad{bounds, look.border}, look.background);

  const Rectangle text = text_bounds(layout);
  const Rectangle clip = bounds.intersection(viewport);
  // Text being composed hides the placeholder even though the content is still empty.
  const bool shows_placeholder = content.bytes == 0 && (!state.preedit || state.preedit->content.empty());
  if (shows_placeholder && state.placeholder) {
    renderer.fill_paragraph(*state.placeholder, text.position(), look.placeholder_color, clip);
  }
  if (!content.is_laid_out()) return;

  const bool is_focused = state.focused && state.focused->is_window_focused;
  // Only the lines inside the visible part are drawn: a long text costs what shows.
  const std::size_t first = content.line_at(clip.y - text.y);
  const std::size_t last = content.line_at(clip.y + clip.height - text.y);
  for (std::size_t line = first; line <= last && line < content.lines.size(); ++line) {
    const Paragraph& paragraph = *content.paragraphs[line];
    const float top = text.y + content.tops[line];
    // The selection shows while the editor and its window are both focused; its quads go under the
    // glyphs, which are painted after them.
    if (auto range = is_focused ? content.selected_in(line) : std::nullopt) {
      const auto& visual = paragraph.visual_lines();
      for (std::size_t v = 0; v < visual.size(); ++v) {
        const std::size_t from = std::max(range->first, visual[v].start);
        const std::size_t to = std::min(range->second, visual[v].end);
        // A selection that runs on past the line's end shows a sliver there, so that a selected empty line shows.
        const bool runs_on = range->second == content.lines[line].size() && v + 1 == visual.size() &&
                             content.selected_in(line + 1).has_value();
        // A reversed range means the selection misses this visual line. An empty one is kept when
        // the selection runs on, so that the sliver gets drawn.
        if (from > to || (from == to && !runs_on)) continue;
        float left = paragraph.caret_x(v, from), right = paragraph.caret_x(v, to);
        if (runs_on) right += paragraph.spec().size / 4;
        renderer.fill_quad(Quad{{text.x + left, top + visual[v].top, right - left, visual[v].height}},
                           Background{look.selection_color});
      }
    }
    renderer.fill_paragraph(paragraph, {text.x, top}, look.value_color, clip);
  }

  if (is_focused && on_action_ && !content_.anchor() && state.focused->is_caret_visible()) {
    Rectangle caret = content.caret_box(content.caret);
    // Rounded down so that the caret starts on a whole unit: 10.7 becomes 10. Update reports the
    // same spot to the input method.
    renderer.fill_quad(Quad{{std::floor(text.x + caret.x), text.y + caret.y, look.caret_width, caret.height}},
                       Background{look.caret_color.value_or(look.value_color)});
  }
}

void TextEditor::operate(Tree& tree, const Layout& layout, Renderer&, Operation& operation) {
  operation.focusable(id_ ? &*id_ : nullptr, layout.bounds(), tree.state.get<EditorState>());
}

Interaction TextEditor::mouse_interaction(const Tree&, const Layout& layout, Cursor cursor, const Rectangle&,
                                          Renderer&) const {
  if (!cursor.is_over(layout.bounds())) return Interaction::None;
  // A disabled editor answers Idle rather than None, so a Stack still treats it as covering what
  // lies beneath.
  return on_action_ ? Interaction::Text : Interaction::Idle;
}

void TextEditor::apply(const Binding& binding, Clipboard& clipboard, Shell& shell, Tree& tree) {
  auto publish = [&](Action action) {
    if (on_action_) shell.publish(on_action_(std::move(action)));
  };
  std::visit(base::Overloaded{
                 [&](const Binding::Unfocus&) { tree.state.get<EditorState>().unfocus(); },
                 [&](const Binding::Copy&) {
                   if (auto selected = content_.selection()) clipboard.write(Clipboard::Kind::Standard, *selected);
                 },
                 [&](const Binding::Cut&) {
                   auto selected = content_.selection();
                   // The guard comes before the write, so a disabled editor leaves the clipboard
                   // alone instead of cutting halfway.
                   if (!selected || !on_action_) return;
                   clipboard.write(Clipboard::Kind::Standard, *selected);
                   publish(Edit{edit::Delete{}});
                 },
                 [&](const Binding::Paste&) {
                   auto pasted = clipboard.read(Clipboard::Kind::Standard);
                   if (pasted && !pasted->empty()) publish(Edit{edit::Paste{std::move(*pasted)}});
                 },
                 [&](const Action& action) { publish(action); },
                 [&](const Binding::Sequence& sequence) {
                   for (const auto& step : sequence) apply(step, clipboard, shell, tree);
                 },
                 [&](const Binding::Custom& custom) { shell.publish(custom.message); },
             },
             binding.kind());
}

void TextEditor::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                        Clipboard& clipboard, Shell& shell, const Rectangle&) {
  auto& state = tree.state.get<EditorState>();
  const Rectangle bounds = layout.bounds();
  const Rectangle text = text_bounds(layout);
  const Instant now = shell.now();
  // Actions carry points relative to the text's origin; a press in the left or top padding gives
  // negative values.
  auto relative = [&](Point p) { return Point{p.x - text.x, p.y - text.y}; };

  if (const auto* m = std::get_if<mouse::Event>(&event)) {
    if (const auto* press = std::get_if<mouse::ButtonPressed>(m); press && press->button == mouse::Button::Left) {
      if (auto at = cursor.position(); at && bounds.contains(*at)) {
        state.focus_at(now);
        state.touch(now);
        // The kind depends on the previous click, so last_click must be stored after each press in
        // the editor.
        auto click = mouse::Click::next(*at, press->button, now, state.last_click);
        switch (click.kind()) {
          case mouse::Click::Kind::Single:
            apply(Action{action::Click{relative(*at)}}, clipboard, shell, tree);
            // Only a single click starts a drag, so moves after a double or triple click leave the
            // word or line selected.
            state.is_dragging = true;
            break;
          case mouse::Click::Kind::Double: apply(Action{action::SelectWord{}}, clipboard, shell, tree); break;
          case mouse::Click::Kind::Triple: apply(Action{action::SelectLine{}}, clipboard, shell, tree); break;
        }
        state.last_click = click;
        shell.capture_event();
        shell.request_redraw();
      } else if (state.focused) {
        // A press elsewhere drops the focus but stays uncaptured, free for whatever was pressed.
        state.unfocus();
        shell.request_redraw();
      }
    } else if (std::holds_alternative<mouse::ButtonReleased>(*m)) {
      state.is_dragging = false;
    } else if (const auto* moved = std::get_if<mouse::CursorMoved>(m); moved && state.is_dragging) {
      // There is no bounds check here: a drag goes on outside the editor, and the position may lie
      // beyond the text.
      apply(Action{action::Drag{relative(moved->position)}}, clipboard, shell, tree);
      state.touch(now);
      shell.capture_event();
    }
  } else if (const auto* key = std::get_if<keyboard::Event>(&event)) {
    const auto* press = std::get_if<keyboard::KeyPressed>(key);
    if (press != nullptr && state.focused) {
      // A custom key_binding_ replaces the default bindings altogether; where it returns nothing,
      // the defaults are not tried and the press stays uncaptured.
      auto binding = key_binding_ ? key_binding_(*press) : Binding::from_key_press(*press);
      if (binding) {
        apply(*binding, clipboard, shell, tree);
        state.touch(now);
        shell.capture_event();
        shell.request_redraw();
      }
    }
  } else if (const auto* ime = std::get_if<input_method::Event>(&event)) {
    const float text_size = size_.value_or(renderer.default_size());
    if (follow_composition(state.preedit, *ime, state.focused.has_value(), text_size)) {
      shell.request_redraw();
    } else if (const auto* commit = std::get_if<input_method::Commit>(ime); commit && state.focused) {
      apply(Action{Edit{edit::Insert{commit->text}}}, clipboard, shell, tree);
      state.touch(now);
      shell.capture_event();
      shell.request_redraw();
    }
  } else if (const auto* window_event = std::get_if<window::Event>(&event); window_event && state.focused) {
    if (state.focused->follow_window(*window_event, now)) {
      shell.request_redraw();
    } else if (const auto* frame = std::get_if<window::RedrawRequested>(window_event);
               frame && state.focused->is_window_focused) {
      state.focused->now = frame->now;
      // With a selection the caret is hidden, so no wake-up for its blink is needed.
      if (!content_.anchor()) shell.request_redraw_at(CaretBlink::next_change(state.focused->touched, frame->now));
      const Rectangle caret = content_.impl_->caret_box(content_.impl_->caret);
      // Sent on each redraw while editor and window are focused, so the input method keeps up with
      // the caret.
      InputMethod request;
      request.enabled = true;
      request.cursor = {std::floor(text.x + caret.x), text.y + caret.y, 1, caret.height};
      request.preedit = state.preedit;
      shell.request_input_method(request);
    }
  }

  const InputStatus status = !on_action_                  ? InputStatus::disabled()
                             : state.focused               ? InputStatus::focused(cursor.is_over(bounds))
                             : cursor.is_over(bounds)    ? InputStatus::hovered()
                                                         : InputStatus::active();
  // Comparing with the stored status limits these redraws to real changes; the empty value before
  // the first update counts as one.
  if (state.last_status != status) shell.request_redraw();
  state.last_status = status;
}

}  // namespace toolkit
