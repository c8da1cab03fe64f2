/*
 * Implements a one-line text input that scrolls sideways to its caret and clips what does not fit.
 * Layout shapes the value, the placeholder and the icon into paragraphs kept in InputState, the
 * part that lives in the tree; `measure` then joins that state with the layout's rectangles, so
 * that drawing and hit testing work from the same geometry. `update` edits value_ and the caret in
 * place, shapes the value again and publishes the new text. Caret positions count clusters while
 * paragraphs count bytes, and two helpers convert between them. Layout has to run before drawing
 * and events.
 */
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "toolkit/text_editing.hpp"

namespace ui_extensions::clipped_text_input {

namespace {

using namespace toolkit;
using text_editing::shortcut_letter;

using Focus = text_editing::CaretFocus;

// A drag with the left button held. After a double click it grows by whole words around `anchor`,
// the cluster that was clicked; a drag by characters needs no anchor, as the cursor's own start
// serves.
struct Drag {
  enum class Kind : std::uint8_t { Characters, Words };
  Kind kind;
  std::size_t anchor = 0;  // Words only
};

// Stays in the tree from view to view, so whatever has to outlast one view belongs here.
// Operations reach it through its two bases and change the caret and the focus directly.
struct InputState final : Focusable, TextInput {
  std::shared_ptr<const Paragraph> value_paragraph;
  std::shared_ptr<const Paragraph> placeholder_paragraph;
  std::shared_ptr<const Paragraph> icon_paragraph;
  std::optional<Focus> focused;
  std::optional<Drag> drag;
  // The text of a paste whose key is still held: key repeats insert it again without another read
  // of the clipboard.
  std::optional<InputValue> pasting;
  std::optional<InputMethod::Preedit> preedit;
  std::optional<mouse::Click> last_click;
  InputCursor cursor;
  keyboard::Modifiers modifiers;
  // Written at a redraw event; `draw` styles by it, and `update` compares with it to see whether a
  // new redraw is needed.
  std::optional<InputStatus> last_status;
  InputValue value;  // as of the last view: what the operations read and move over

  bool is_focused() const override { return focused.has_value(); }
  // Focus given by an operation puts the caret at the end of the text; a click puts it where the
  // pointer is.
  void focus(Instant now) override {
    focused = Focus::since(now);
    cursor.move_to(value.len());
  }
  void unfocus() override { focused.reset(); }

  std::string text() const override { return value.to_string(); }
  void move_cursor_to_front() override { cursor.move_to(0); }
  void move_cursor_to_end() override { cursor.move_to(value.len()); }
  void move_cursor_to(std::size_t position) override { cursor.move_to(position); }
  void select_all() override { cursor.select_all(value); }
  void select_range(std::size_t start, std::size_t end) override { cursor.select_range(start, end); }
};

// A cluster index past the end gives the length of the whole text. In "aéb", whose clusters take
// 1, 2 and 1 bytes, cluster 2 starts at byte 3.
std::size_t byte_offset(const InputValue& value, std::size_t cluster) {
  std::size_t bytes = 0;
  const auto& clusters = value.clusters();
  for (std::size_t i = 0; i < cluster && i < clusters.size(); ++i) bytes += clusters[i].size();
  return bytes;
}

// The cluster that starts at or before byte `offset`: how many clusters lie wholly before it.
std::size_t clusters_before(const InputValue& value, std::size_t offset) {
  // In "aéb" offset 1 gives 1, offset 2, which is inside the é, also gives 1, and offset 3 gives
  // 2.
  std::size_t bytes = 0, count = 0;
  for (const auto& c : value.clusters()) {
    if (bytes + c.size() > offset) break;
    bytes += c.size();
    ++count;
  }
  return count;
}

bool is_redraw(const Event& event) {
  auto* w = std::get_if<window::Event>(&event);
  return w != nullptr && std::holds_alternative<window::RedrawRequested>(*w);
}

}  // namespace

// What drawing and hit testing share: the text area, the shown paragraph and the horizontal scroll.
struct ClippedTextInput::Measure {
  Rectangle bounds;
  Rectangle text;
  std::optional<Rectangle> icon;
  // Plain pointers into the tree's state and the widget, meant for a single call. An edit may
  // replace the paragraph and does not change the `secure` copy, so after an edit neither `value`
  // nor `secure` may be used in the same call.
  const InputState* state;
  const Paragraph* value;  // the value's paragraph (secure form when secure)
  const InputValue* plain;
  std::optional<InputValue> secure;  // only a secure input pays for a copy

  // The value as shown: the secure form when secure.
  const InputValue& shown() const { return secure ? *secure : *plain; }

  // The byte offset is taken from the shown form, because that is the text the paragraph was
  // shaped from; the plain value of a secure input may have other byte lengths.
  float x(std::size_t cluster) const {
    if (value == nullptr) return 0;
    return value->caret_position(0, byte_offset(shown(), cluster)).x;
  }
  // How far the text is moved left to keep the caret in sight, with 5 pixels to spare. In an area
  // 100 wide a caret at 80 gives 0; a caret at 130 gives 35, which shows it at 95.
  float offset(std::size_t cluster) const { return std::max(x(cluster) + 5.0f - text.width, 0.0f); }
  // The moving end of a selection, or the caret. It is capped because the text may have become
  // shorter since the cursor was set.
  std::size_t focus_position() const {
    return std::min(state->cursor.end(shown()), shown().len());
  }
  // Text wider than the area starts at its left edge, and only the scroll moves it. Text 40 wide
  // in an area of 100 is shifted by 30 when centred and by 60 at the end.
  float alignment_offset(Alignment alignment, const Paragraph* paragraph) const {
    if (paragraph == nullptr) return 0;
    float width = paragraph->min_bounds().width;
    if (width > text.width || alignment == Alignment::Start) return 0;
    return alignment == Alignment::Center ? (text.width - width) / 2 : text.width - width;
  }
  // The cluster under `target_x` (relative to the text area's start, before scrolling).
  std::optional<std::size_t> hit(float target_x) const {
    if (value == nullptr) return std::nullopt;
    // A focused input is shown scrolled, so the scroll is added back before the lookup: with a
    // scroll of 35, a pointer at 20 looks up x 55.
    float x_in = state->focused ? target_x + offset(focus_position()) : target_x;
    auto found = value->hit_test({x_in, text.height / 2});
    if (!found) return std::nullopt;
    return clusters_before(shown(), found->offset);
  }
};

ClippedTextInput::ClippedTextInput(std::string placeholder, std::string_view value)
    : placeholder_(std::move(placeholder)), value_(value) {}

Tag ClippedTextInput::tag() const { return Tag::of<InputState>(); }
State ClippedTextInput::state() const { return State::of(InputState{}); }

// An input without on_input_ counts as disabled, so a paste still being held is forgotten.
void ClippedTextInput::diff(Tree& tree) {
  auto& state = tree.state.get<InputState>();
  if (!on_input_) state.pasting.reset();
}

// With unlimited width and no wrapping the paragraph is one line at its natural width; cutting it
// to the text area is left to drawing. Font and size fall back to the renderer's defaults.
TextSpec ClippedTextInput::text_spec(Renderer& renderer, std::string content) const {
  TextSpec spec;
  spec.content = std::move(content);
  spec.font = font_.value_or(renderer.default_font());
  spec.size = size_.value_or(renderer.default_size());
  spec.line_height = line_height_;
  spec.wrapping = Wrapping::None;
  spec.bounds = {infinity, line_height_.to_absolute(spec.size)};
  return spec;
}

// Kept apart from `refresh` because `update` runs it after an edit, when the placeholder and the
// icon have not changed.
void ClippedTextInput::refresh_value(Tree& tree, Renderer& renderer) const {
  auto& state = tree.state.get<InputState>();
  update_paragraph(state.value_paragraph, text_spec(renderer, (is_secure_ ? value_.secure() : value_).to_string()),
                   renderer);
}

void ClippedTextInput::refresh(Tree& tree, Renderer& renderer) const {
  auto& state = tree.state.get<InputState>();
  // Operations run after the layout: they move the caret over the text of this view.
  state.value = value_;
  refresh_value(tree, renderer);
  update_paragraph(state.placeholder_paragraph, text_spec(renderer, placeholder_), renderer);
  if (icon_) {
    // Starts from an empty text's spec to get the default font size, then lifts the bounds, as an
    // icon with its own size may be taller than a line of text.
    TextSpec icon_spec = text_spec(renderer, {});
    icon_spec.font = icon_->font;
    icon_spec.size = icon_->size.value_or(icon_spec.size);
    icon_spec.bounds = {infinity, infinity};
    base::utf8::append(icon_spec.content, icon_->code_point);
    update_paragraph(state.icon_paragraph, icon_spec, renderer);
  }
}

Node ClippedTextInput::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  const float size = size_.value_or(renderer.default_size());
  const float line_height = line_height_.to_absolute(size);
  // Padding never takes more than the room there is.
  Padding padding = padding_;
  auto fit = [](float& a, float& b, float room) {
    // Both sides shrink by the same factor: 30 and 10 in a room of 20 become 15 and 5. The second
    // test keeps a sum of zero from being divided by when the room is negative.
    if (a + b > room && a + b > 0) {
      float scale = std::max(room, 0.0f) / (a + b);
      a *= scale;
      b *= scale;
    }
  };
  fit(padding.left, padding.right, limits.max().width);
  fit(padding.top, padding.bottom, limits.max().height);
  Limits text_limits = limits.width(width_).shrink(padding);
  Size text_area = text_limits.resolve(width_, Shrink, {0, line_height});
  // Has to come before the nodes are built: the icon's width is read from its paragraph below.
  refresh(tree, renderer);

  // Child 0 is the text area and child 1, if present, the icon, whichever side the icon is on;
  // `measure` depends on this order.
  std::vector<Node> children;
  if (!icon_) {
    children.push_back(std::move(Node{text_area}.move_to({padding.left, padding.top})));
  } else {
    const auto& state = tree.state.get<InputState>();
    float icon_width = state.icon_paragraph->min_bounds().width;
    if (icon_->side == Icon::Side::Left) {
      // An icon 16 wide with a spacing of 8 in an area of 200 leaves 176 for the text, which
      // starts 24 after the padding.
      Node text{Size{text_area.width - (icon_width + icon_->spacing), text_area.height}};
      text.move_to({padding.left + icon_width + icon_->spacing, padding.top});
      children.push_back(std::move(text));
      children.push_back(std::move(Node{Size{icon_width, text_area.height}}.move_to({padding.left, padding.top})));
    } else {
      children.push_back(std::move(Node{text_area}.move_to({padding.left, padding.top})));
      children.push_back(std::move(
          Node{Size{icon_width, text_area.height}}.move_to({padding.left + text_area.width - icon_width, padding.top})));
    }
  }
  return Node{text_area.expand(padding.horizontal(), padding.vertical()), std::move(children)};
}

ClippedTextInput::Measure ClippedTextInput::measure(const Tree& tree, const Layout& layout) const {
  const auto& state = tree.state.get<InputState>();
  Measure m;
  m.bounds = layout.bounds();
  m.text = layout.child(0).bounds();
  if (layout.child_count() > 1) m.icon = layout.child(1).bounds();
  m.state = &state;
  m.value = state.value_paragraph.get();
  m.plain = &value_;
  if (is_secure_) m.secure = value_.secure();
  return m;
}

void ClippedTextInput::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&,
                            const Layout& layout, Cursor, const Rectangle& viewport) const {
  const auto& state = tree.state.get<InputState>();
  Measure m = measure(tree, layout);
  // The status comes from the last redraw event; until there has been one, the input is drawn as
  // disabled.
  InputStatus status = state.last_status.value_or(InputStatus::disabled());
  TextInputStyle look = style_ ? style_(theme, status) : default_text_input_style(theme, status);
  renderer.fill_quad(Quad{m.bounds, look.border}, look.background);

  if (m.icon && state.icon_paragraph) {
    Size s = state.icon_paragraph->min_bounds();
    renderer.fill_paragraph(*state.icon_paragraph,
                            {m.icon->x + (m.icon->width - s.width) / 2, m.icon->y + (m.icon->height - s.height) / 2},
                            look.icon_color, viewport);
  }

  const bool is_empty = value_.is_empty();
  // Text being composed by an input method hides the placeholder although the value is still
  // empty.
  const bool shows_placeholder = is_empty && (!state.preedit || state.preedit->content.empty());
  const Paragraph* shown = shows_placeholder ? state.placeholder_paragraph.get() : state.value_paragraph.get();
  const float alignment_offset = m.alignment_offset(alignment_, shown);

  std::optional<Quad> mark;
  Color mark_color = look.selection_color;
  float offset = 0;
  bool has_selection = false;
  // Without focus, or in a window without it, there is no caret and no selection, and the text is
  // shown from its start because `offset` stays 0.
  if (state.focused && state.focused->is_window_focused) {
    auto cursor_state = state.cursor.state(m.shown());
    if (auto* caret = std::get_if<InputCursor::Caret>(&cursor_state)) {
      offset = m.offset(caret->position);
      // The scroll above follows the caret even while it blinks off or the input is disabled; only
      // the mark itself is left out.
      if (on_input_ && state.focused->is_caret_visible()) {
        // Rounded down before the scroll is taken off, just as for the input method's rectangle in
        // `update`, so the two agree.
        mark = Quad{{std::floor(m.text.x + m.x(caret->position)), m.text.y, look.caret_width, m.text.height}};
        mark_color = look.caret_color.value_or(look.value_color);
      }
    } else {
      const auto& range = std::get<InputCursor::Range>(cursor_state);
      std::size_t l = std::min(range.start, range.end), r = std::max(range.start, range.end);
      float left = m.x(l), right = m.x(r);
      mark = Quad{{m.text.x + left, m.text.y, right - left, m.text.height}};
      // Follows the end that moves. In a selection made leftwards `end` is the smaller position,
      // so the left edge stays in sight.
      offset = range.end == r ? m.offset(r) : m.offset(l);
      has_selection = true;
    }
  }

  // The mark goes first so that the text lies over it, and both are shifted by the same alignment
  // and scroll.
  auto draw_text = [&](const Rectangle& clip) {
    if (mark) {
      Quad moved = *mark;
      moved.bounds.x += alignment_offset - offset;
      renderer.fill_quad(moved, Background{mark_color});
    }
    if (shown != nullptr) {
      float top = m.text.y + (m.text.height - shown->min_bounds().height) / 2;
      renderer.fill_paragraph(*shown, {m.text.x + alignment_offset - offset, top},
                              is_empty ? look.placeholder_color : look.value_color, clip);
    }
  };
  if (has_selection) {
    // A selection never paints outside what shows of the input: a scrolled table's neighbours stay clean.
    Rectangle clip = m.text.intersection(viewport);
    if (clip.width <= 0 || clip.height <= 0) clip = m.text;
    renderer.start_layer(clip);
    draw_text(clip);
    renderer.end_layer();
  } else {
    draw_text(m.text);
  }
}

void ClippedTextInput::operate(Tree& tree, const Layout& layout, Renderer&, Operation& operation) {
  auto& state = tree.state.get<InputState>();
  const Id* id = id_ ? &*id_ : nullptr;
  // The operation gets the state itself, not a copy, so what it does to the caret or the focus
  // takes effect at once.
  operation.text_input(id, layout.bounds(), state);
  operation.focusable(id, layout.bounds(), state);
}

Interaction ClippedTextInput::mouse_interaction(const Tree&, const Layout& layout, Cursor cursor, const Rectangle&,
                                                Renderer&) const {
  if (!cursor.is_over(layout.bounds())) return Interaction::None;
  return on_input_ ? Interaction::Text : Interaction::Idle;
}

// Works in two parts. The branch for the event's kind changes the caret, the focus or the text;
// the end then works out the status and reports the caret. was_focused and position_on_entry are
// read before anything changes, so that the end can tell what this event did.
void ClippedTextInput::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                              Clipboard& clipboard, Shell& shell, const Rectangle&) {
  auto& state = tree.state.get<InputState>();
  Measure m = measure(tree, layout);
  const bool was_focused = state.focused.has_value();
  const std::size_t position_on_entry = m.focus_position();
  const Instant now = shell.now();
  const bool is_disabled = !on_input_;

  // Taken before any edit, so that pointer positions are read against the alignment of the text as
  // last shaped.
  const Paragraph* shown = value_.is_empty() ? state.placeholder_paragraph.get() : state.value_paragraph.get();
  const float alignment_offset = m.alignment_offset(alignment_, shown);
  InputValue& value = value_;  // edited in place: the view's next build brings the program's text

  // After every edit: a later event of the same turn (before the next view) measures and hit-tests the text as
  // it now is, not as the last layout shaped it.
  auto publish_input = [&](bool is_paste) {
    refresh_value(tree, renderer);
    std::string text = value.to_string();
    // A paste without its own handler is published as ordinary input. on_input_ is called
    // unchecked, so a caller has to rule out a disabled input first.
    if (is_paste && on_paste_) {
      shell.publish(on_paste_(std::move(text)));
    } else {
      shell.publish(on_input_(std::move(text)));
    }
  };
  // The blink is timed from `touched`, so an edit or a caret move starts its timing anew.
  auto touched = [&] {
    if (state.focused) state.focused->touched = now;
  };
  auto cursor_changed_since = [&](const InputCursor& before) {
    if (!(before == state.cursor)) shell.request_redraw();
  };

  bool handled_fully = false;  // typing and the clipboard shortcuts skip the end of handling

  if (const auto* mouse_event = std::get_if<mouse::Event>(&event)) {
    if (const auto* press = std::get_if<mouse::ButtonPressed>(mouse_event); press && press->button == mouse::Button::Left) {
      if (cursor.is_over(m.bounds)) {
        const InputCursor before = state.cursor;
        state.focused = Focus::since(now);
        // The cursor has a position here, since is_over has just said yes.
        Point at = *cursor.position();
        float target_x = at.x - m.text.x - alignment_offset;
        auto click = mouse::Click::next(at, press->button, now, state.last_click);
        switch (click.kind()) {
          case mouse::Click::Kind::Single: {
            // A press left of the text's start, or one that the paragraph cannot place, puts the
            // caret at 0.
            std::size_t position = target_x > 0 ? m.hit(target_x).value_or(0) : 0;
            // Shift keeps the selection's start and moves its end to the click.
            if (state.modifiers.shift) {
              state.cursor.select_range(state.cursor.start(m.shown()), position);
            } else {
              state.cursor.move_to(position);
            }
            state.drag = Drag{Drag::Kind::Characters, 0};
            break;
          }
          case mouse::Click::Kind::Double:
            // Selecting one word would show where the words of a hidden text lie, so a secure
            // input selects everything. No drag is left running, as there is nothing more to add.
            if (is_secure_) {
              state.cursor.select_all(m.shown());
              state.drag.reset();
            } else {
              std::size_t position = m.hit(target_x).value_or(0);
              state.cursor.select_range(value.previous_start_of_word(position), value.next_end_of_word(position));
              state.drag = Drag{Drag::Kind::Words, position};
            }
            break;
          case mouse::Click::Kind::Triple:
            state.cursor.select_all(m.shown());
            state.drag.reset();
            break;
        }
        state.last_click = click;
        cursor_changed_since(before);
        if (!was_focused && on_focus_) shell.publish(*on_focus_);
        shell.capture_event();
      } else {
        // A press elsewhere takes the focus but is not captured, so it stays available to what was
        // pressed. The blur message is sent only if there was a focus to lose.
        state.focused.reset();
        if (was_focused && on_blur_) shell.publish(*on_blur_);
      }
    } else if (const auto* release = std::get_if<mouse::ButtonReleased>(mouse_event);
               release && release->button == mouse::Button::Left) {
      // Not tied to the bounds: a release outside the input ends the drag too.
      state.drag.reset();
    } else if (const auto* moved = std::get_if<mouse::CursorMoved>(mouse_event); moved && state.drag) {
      const InputCursor before = state.cursor;
      // The position comes from the event and is not tested against the bounds, so a drag goes on
      // outside the input.
      std::size_t position = m.hit(moved->position.x - m.text.x - alignment_offset).value_or(0);
      // In a drag by words the word first clicked stays selected in both directions. In "one two
      // three" with a double click on "two", dragging into "three" selects "two three" and
      // dragging into "one" selects "one two".
      if (state.drag->kind == Drag::Kind::Characters) {
        state.cursor.select_range(state.cursor.start(m.shown()), position);
      } else if (position < state.drag->anchor) {
        state.cursor.select_range(value.previous_start_of_word(position), value.next_end_of_word(state.drag->anchor));
      } else {
        state.cursor.select_range(value.previous_start_of_word(state.drag->anchor), value.next_end_of_word(position));
      }
      touched();
      cursor_changed_since(before);
      shell.capture_event();
    }
  } else if (const auto* key_event = std::get_if<keyboard::Event>(&event)) {
    if (const auto* changed = std::get_if<keyboard::ModifiersChanged>(key_event)) {
      // Remembered because mouse events carry no modifiers, and a click has to know whether Shift
      // is down.
      state.modifiers = changed->modifiers;
    } else if (const auto* release = std::get_if<keyboard::KeyReleased>(key_event)) {
      // Releasing the paste key ends a held paste (and so does any other release).
      keyboard::KeyPressed as_press{release->key, release->physical_key, release->modifiers, std::nullopt};
      if (state.focused && shortcut_letter(as_press) == 'v') shell.capture_event();
      state.pasting.reset();
    } else if (const auto* key = std::get_if<keyboard::KeyPressed>(key_event); key && state.focused) {
      const auto& mods = state.modifiers;
      const auto letter = shortcut_letter(*key);
      // Control alone gives the line-editing keys of terminals: A Home, B Left, D Delete, E End, F Right,
      // H Backspace.
      std::optional<keyboard::Named> control_key;
      if (mods.control && !mods.shift && !mods.alt && !mods.logo && letter) {
        switch (*letter) {
          case 'a': control_key = keyboard::Named::Home; break;
          case 'b': control_key = keyboard::Named::ArrowLeft; break;
          case 'd': control_key = keyboard::Named::Delete; break;
          case 'e': control_key = keyboard::Named::End; break;
          case 'f': control_key = keyboard::Named::ArrowRight; break;
          case 'h': control_key = keyboard::Named::Backspace; break;
          default: break;
        }
      }
      const bool command = mods.logo;
      const InputCursor before = state.cursor;
      // Linux: Ctrl (the command key here) and Alt both move by words; line moves are Home and End.
      const bool by_words = mods.alt || mods.logo;
      // The shortcuts are tested before typed text, so that a shortcut's letter is not inserted as
      // well.
      if (letter == 'v' && command && !mods.alt) {
        handled_fully = true;
        if (!is_disabled) {
          // While the paste key is held, the remembered text is used; the clipboard is read on the
          // first press only.
          InputValue content = state.pasting ? *state.pasting
                                             : InputValue{text_editing::without_controls(
                                                   clipboard.read(Clipboard::Kind::Standard).value_or(""))};
          paste(value, state.cursor, content);
          publish_input(true);
          shell.capture_event();
          state.pasting = content;
          touched();
        }
      } else if (letter == 'x' && command && !is_secure_) {
        handled_fully = true;
        if (!is_disabled) {
          if (auto sel = state.cursor.selected(value)) {
            clipboard.write(Clipboard::Kind::Standard, value.select(sel->first, sel->second).to_string());
          }
          delete_forward(value, state.cursor);
          publish_input(false);
          shell.capture_event();
          touched();
        }
      } else if (letter == 'a' && command) {
        handled_fully = true;
        // Selecting all and copying leave the text as it is, so unlike cut and paste they also
        // work in a disabled input.
        state.cursor.select_all(value);
        if (!(before == state.cursor)) {
          touched();
          shell.request_redraw();
        }
        shell.capture_event();
      } else if (letter == 'c' && command && !is_secure_) {
        handled_fully = true;
        if (auto sel = state.cursor.selected(value)) {
          clipboard.write(Clipboard::Kind::Standard, value.select(sel->first, sel->second).to_string());
        }
        shell.capture_event();
      } else if (auto typed = control_key ? std::nullopt : text_editing::typed_character(*key, mods)) {
        handled_fully = true;
        if (!is_disabled) {
          // Typing ends a held paste, so the next paste reads the clipboard afresh.
          state.pasting.reset();
          insert(value, state.cursor, *typed);
          publish_input(false);
          shell.capture_event();
          touched();
        }
      } else if (const auto* named = std::get_if<keyboard::Named>(&key->key); named || control_key) {
        // A control key stands before the key's own name. The check for null is needed because
        // value_or evaluates its argument even when it is not used; the Escape there is never the
        // result.
        keyboard::Named name = control_key.value_or(named != nullptr ? *named : keyboard::Named::Escape);
        // Without a selection, a word-wise Backspace or Delete first selects the word (a secure input: everything)
        // on that side of the caret.
        auto edit = [&](void (*apply)(InputValue&, InputCursor&), bool backwards) {
          if (is_disabled) {
            handled_fully = true;
            return;
          }
          if (!state.cursor.selected(value) && by_words && !control_key) {
            if (is_secure_) {
              state.cursor.select_range(state.cursor.start(value), backwards ? 0 : value.len());
            } else if (backwards) {
              state.cursor.select_left_by_words(value);
            } else {
              state.cursor.select_right_by_words(value);
            }
          }
          // Removes the selection just made, if there was one: with the caret at the end of "one
          // two", a word-wise Backspace leaves "one ".
          apply(value, state.cursor);
          publish_input(false);
          shell.capture_event();
          touched();
        };
        // The key is captured even when the caret is already at the edge and cannot move; the
        // redraw and the new blink need a real change.
        auto move = [&](auto action) {
          action();
          shell.capture_event();
          if (!(before == state.cursor)) {
            touched();
            shell.request_redraw();
          }
        };
        switch (name) {
          case keyboard::Named::Enter:
            // Without a submit message Enter is left uncaptured for others to use.
            if (on_submit_) {
              shell.publish(*on_submit_);
              shell.capture_event();
            }
            break;
          case keyboard::Named::Backspace:
            edit(backspace, true);
            break;
          case keyboard::Named::Delete:
            edit(delete_forward, false);
            break;
          case keyboard::Named::Home:
            // With Shift the selection keeps its start and its end goes to the front; End does the
            // same towards the back.
            move([&] { mods.shift ? state.cursor.select_range(state.cursor.start(value), 0) : state.cursor.move_to(0); });
            break;
          case keyboard::Named::End:
            move([&] {
              mods.shift ? state.cursor.select_range(state.cursor.start(value), value.len())
                         : state.cursor.move_to(value.len());
            });
            break;
          case keyboard::Named::ArrowLeft:
          case keyboard::Named::ArrowRight:
            move([&] {
              using Cursor = InputCursor;
              const bool left = name == keyboard::Named::ArrowLeft;
              // A secure input hides its words: a word-wise move goes to the end instead.
              if (by_words && is_secure_) {
                std::size_t end = left ? 0 : value.len();
                mods.shift ? state.cursor.select_range(state.cursor.start(value), end) : state.cursor.move_to(end);
                return;
              }
              using Move = void (Cursor::*)(const InputValue&);
              // Words or single steps, and left or right, choose one selecting and one plain move;
              // Shift then picks between those two.
              Move select = by_words ? (left ? &Cursor::select_left_by_words : &Cursor::select_right_by_words)
                                     : (left ? &Cursor::select_left : &Cursor::select_right);
              Move plain = by_words ? (left ? &Cursor::move_left_by_words : &Cursor::move_right_by_words)
                                    : (left ? &Cursor::move_left : &Cursor::move_right);
              (state.cursor.*(mods.shift ? select : plain))(value);
            });
            break;
          case keyboard::Named::Escape:
            // Gives up the focus and what depended on it. The blur message needs no test of the
            // earlier focus, as key presses get here only while the input is focused.
            state.focused.reset();
            state.drag.reset();
            state.pasting.reset();
            state.modifiers = {};
            if (on_blur_) shell.publish(*on_blur_);
            shell.capture_event();
            break;
          default: break;
        }
      }
    }
  } else if (const auto* ime = std::get_if<input_method::Event>(&event)) {
    float text_size = size_.value_or(renderer.default_size());
    if (text_editing::follow_composition(state.preedit, *ime, state.focused.has_value(), text_size)) {
      shell.request_redraw();
    } else if (const auto* commit = std::get_if<input_method::Commit>(ime); commit && state.focused) {
      if (is_disabled) {
        handled_fully = true;
      } else {
        // Committed text goes in the same way as a paste, but it is published as typing, so
        // on_paste_ does not see it.
        paste(value, state.cursor, InputValue{commit->text});
        touched();
        state.pasting.reset();
        publish_input(false);
        shell.capture_event();
      }
    }
  } else if (const auto* window_event = std::get_if<window::Event>(&event); window_event && state.focused) {
    if (state.focused->follow_window(*window_event, now)) {
      shell.request_redraw();
    } else if (const auto* frame = std::get_if<window::RedrawRequested>(window_event);
               frame && state.focused->is_window_focused) {
      auto cursor_state = state.cursor.state(m.shown());
      // Only a caret blinks. For a selection no timed redraw is asked for, so an idle input with a
      // selection causes no further frames of its own.
      if (std::holds_alternative<InputCursor::Caret>(cursor_state)) {
        state.focused->now = frame->now;
        shell.request_redraw_at(text_editing::CaretBlink::next_change(state.focused->touched, frame->now));
      }
      std::size_t c = state.cursor.left(m.shown());
      // The same place as the drawn caret: rounded down, less the scroll, plus the alignment. The
      // input method can then put its window next to it. With a selection its left end is used.
      float caret_x = std::floor(m.text.x + m.x(c)) - m.offset(c) + alignment_offset;
      InputMethod request;
      request.enabled = true;
      request.cursor = {caret_x, m.text.y, 1, m.text.height};
      request.purpose = is_secure_ ? InputMethod::Purpose::Secure : InputMethod::Purpose::Normal;
      request.preedit = state.preedit;
      shell.request_input_method(request);
    }
  }
  // Typed text, cut and paste end here with their text already published. Backspace, Delete, caret
  // moves and committed text go on, so their caret change is reported below.
  if (handled_fully) return;

  // The end of every handling that went on to here: the status, then the caret report.
  InputStatus status = is_disabled                ? InputStatus::disabled()
                       : state.focused           ? InputStatus::focused(cursor.is_over(m.bounds))
                       : cursor.is_over(m.bounds) ? InputStatus::hovered()
                                                 : InputStatus::active();
  // The status is stored at a redraw only. Another event that finds it changed asks for a redraw,
  // and that redraw stores it; storing it earlier would change the look without a frame to show
  // it.
  if (is_redraw(event)) {
    state.last_status = status;
    return;
  }
  if (state.last_status != status) shell.request_redraw();
  if (on_cursor_move_ && state.focused) {
    // Read again from the value as edited. A report goes out when the focus is new or the position
    // differs from the one at the start, so a key that moved nothing sends none.
    std::size_t position = std::min(state.cursor.end(value), value.len());
    if (!was_focused || position != position_on_entry) shell.publish(on_cursor_move_(position));
  }
}

}  // namespace ui_extensions::clipped_text_input
