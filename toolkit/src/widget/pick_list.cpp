/*
 * Shows a field with the selected label or a placeholder and, while open, a menu of options as an
 * overlay. Layout shapes the text of the field and the options into state kept in the tree, so it
 * must run before either can draw its text. A left press on the field opens the menu by setting a
 * flag, and overlay() then builds a short-lived menu object that works on the same state. The menu
 * publishes the choice and clears the flag, after which overlay() yields nothing.
 */
#include "toolkit/pick_list.hpp"

#include <algorithm>
#include <cmath>

#include "toolkit/placement.hpp"
#include "toolkit/widgets.hpp"
#include "widget/mouse_events.hpp"

namespace toolkit {

// Named, not internal: the menu class, a friend of PickList, holds it.
struct PickListState {
  // Set by the field's update and cleared by the menu's.
  bool is_open = false;
  bool is_hovered = false;  // the pointer over the field, as last seen
  // The index of the marked option, starting at the selected one when the menu opens.
  std::optional<std::size_t> hovered;
  float scroll = 0;  // of the menu, when it is taller than the window
  std::shared_ptr<const Paragraph> field;  // the selected label, or the placeholder
  // One shaped label per option, filled by PickList::layout and drawn by the menu.
  std::vector<std::shared_ptr<const Paragraph>> options;
};

namespace {

// The default handle: a small triangle pointing down, in the handle colour. Made once, not per draw: a handle
// allocates its shared data.
const SvgHandle& arrow_svg() {
  // The black fill is just a shape to tint: the colour is passed when the arrow is drawn.
  static const SvgHandle arrow = SvgHandle::from_static(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 6"><path d="M0 0 L10 0 L5 6 Z" fill="#000"/></svg>)");
  return arrow;
}

// The handle's room: as wide as the text is high, the arrow 0.6 of that.
Rectangle arrow_bounds(const Rectangle& content, float text_size) {
  // For text size 20 the arrow is 12 by 7.2, centred in a strip 20 wide at the right end, which
  // leaves 4 on either side of it.
  const float w = text_size * 0.6f, h = w * 0.6f;
  return {content.x + content.width - text_size + (text_size - w) / 2, content.y + (content.height - h) / 2, w, h};
}

using detail::is_left_press;
using detail::mouse_event;

// Centres vertically and keeps the left edge: text 14 high in a room 20 high starts 3 below its
// top.
Point centred_text(const Paragraph& paragraph, const Rectangle& room) {
  return {room.x, room.y + (room.height - paragraph.min_bounds().height) / 2};
}

}  // namespace

// The open menu, borrowing the pick list and its state for one overlay request.
class PickListMenu final : public Overlay {
 public:
  PickListMenu(const PickList& list, PickListState& state, Rectangle field, float text_size)
      : list_(list), state_(state), field_(field), text_size_(text_size) {}

  // Uses the field's own line height and padding, so an option's text lines up like the field's. A
  // line of 20 with 5 above and below gives rows of 30, and ten labels make 300.
  float row_height() const { return list_.line_height_.to_absolute(text_size_) + list_.padding_.vertical(); }
  float content_height() const { return row_height() * static_cast<float>(list_.labels_.size()); }

  Node layout(Renderer&, Size window) override {
    // The menu is as tall as its content until the window is too short; the rest is then reached
    // by scrolling.
    const float h = std::min(content_height(), window.height);
    const float w = field_.width;
    // The window or the list may have changed size since the last scroll. As h is at most the
    // content height, the upper bound cannot be negative.
    state_.scroll = std::clamp(state_.scroll, 0.0f, content_height() - h);
    Node node{Size{w, h}};
    node.move_to({placement::fit(field_.x, w, window.width),
                  placement::below_else_above(field_.y, field_.y + field_.height, h, 0, window.height)});
    return node;
  }

  void draw(Renderer& renderer, const Theme& theme, const Style&, const Layout& layout, Cursor) const override {
    const Rectangle bounds = layout.bounds();
    const MenuStyle look = list_.menu_style_ ? list_.menu_style_(theme) : default_menu_style(theme);
    renderer.fill_quad(Quad{bounds, look.border, look.shadow}, look.background);
    renderer.start_layer(bounds);
    const float row = row_height();
    // Rows above the visible part are skipped. With rows of 20 and a scroll of 50 the walk starts
    // at row 2, whose top lies 10 above the menu's edge; the layer cuts that part off.
    const auto first = static_cast<std::size_t>(std::floor(state_.scroll / row));
    // Both counts are checked because the labels belong to the widget and the shaped texts to the
    // tree's state.
    for (std::size_t i = first; i < list_.labels_.size() && i < state_.options.size(); ++i) {
      Rectangle row_bounds{bounds.x, bounds.y + static_cast<float>(i) * row - state_.scroll, bounds.width, row};
      if (row_bounds.y >= bounds.y + bounds.height) break;
      // An empty hovered equals no index, so nothing is marked then.
      const bool is_marked = state_.hovered == i;
      if (is_marked) {
        // Inside the border, so the border stays whole around a marked first or last option.
        Rectangle inner = row_bounds;
        inner.x += look.border.width;
        inner.width -= 2 * look.border.width;
        renderer.fill_quad(Quad{inner}, look.selected_background);
      }
      const Padding& p = list_.padding_;
      Rectangle text{row_bounds.x + p.left, row_bounds.y + p.top, row_bounds.width - p.horizontal(),
                     row_bounds.height - p.vertical()};
      renderer.fill_paragraph(*state_.options[i], centred_text(*state_.options[i], text),
                              is_marked ? look.selected_text_color : look.text_color, text.intersection(bounds));
    }
    renderer.end_layer();
  }

  void update(const Event& event, const Layout& layout, Cursor cursor, Renderer&, Clipboard&,
              Shell& shell) override {
    auto* m = mouse_event(event);
    if (m == nullptr) return;
    const Rectangle bounds = layout.bounds();
    if (std::holds_alternative<mouse::CursorMoved>(*m)) {
      // Off the options there is no index, so the last mark stays when the pointer leaves the
      // menu.
      if (auto index = option_at(bounds, cursor); index && index != state_.hovered) {
        state_.hovered = index;
        shell.request_redraw();
      }
      return;
    }
    if (auto* wheel = std::get_if<mouse::WheelScrolled>(m)) {
      if (!cursor.is_over(bounds)) return;
      // Line steps are turned into whole rows and other units are used as they come. A positive y
      // moves back towards the first option.
      const float delta = wheel->unit == mouse::WheelScrolled::Unit::Lines ? wheel->y * row_height() : wheel->y;
      const float scroll = std::clamp(state_.scroll - delta, 0.0f, std::max(content_height() - bounds.height, 0.0f));
      if (scroll != state_.scroll) {
        state_.scroll = scroll;
        // The options moved under a resting pointer, so the mark is found anew.
        state_.hovered = option_at(bounds, cursor);
        shell.request_redraw();
      }
      // Captured even at either end of the list, so that what lies beneath does not start
      // scrolling instead.
      shell.capture_event();
      return;
    }
    if (std::holds_alternative<mouse::ButtonPressed>(*m)) {
      // A press anywhere closes the menu; on an option it chooses it. Nothing beneath sees the press.
      if (is_left_press(event)) {
        // Another button, or a press outside the options, closes the menu without publishing a
        // choice.
        if (auto index = option_at(bounds, cursor)) shell.publish(list_.on_select_(*index));
      }
      // From here on PickList::overlay returns null, so the menu is gone once overlays are next
      // requested.
      state_.is_open = false;
      state_.hovered.reset();
      shell.capture_event();
      shell.invalidate_layout();
      shell.request_redraw();
    }
  }

  Interaction mouse_interaction(const Layout& layout, Cursor cursor, Renderer&) const override {
    return cursor.is_over(layout.bounds()) ? Interaction::Pointer : Interaction::None;
  }

 private:
  // Maps the pointer to an option through the scroll offset: with rows of 20, a scroll of 50 and
  // the pointer 15 below the top, 65 / 20 rounds down to index 3.
  std::optional<std::size_t> option_at(const Rectangle& bounds, Cursor cursor) const {
    auto at = cursor.position_in(bounds);
    if (!at) return std::nullopt;
    auto index = static_cast<std::size_t>(std::floor((at->y + state_.scroll) / row_height()));
    // Guards the lookup of labels, as a pointer at the very bottom can give an index equal to the
    // count.
    if (index >= list_.labels_.size()) return std::nullopt;
    return index;
  }

  // The menu owns neither the list nor the state, so both must outlive it. Changes made through
  // state_ are seen by the field.
  const PickList& list_;
  PickListState& state_;
  Rectangle field_;  // in window coordinates
  float text_size_;
};

// The label and the index serve different ends: the label is the field's text, while the index
// decides which option is marked when the menu opens.
PickList::PickList(std::vector<std::string> labels, std::optional<std::string> selected_label,
                   std::optional<std::size_t> selected_index, std::function<std::any(std::size_t)> on_select)
    : labels_(std::move(labels)), selected_label_(std::move(selected_label)), selected_index_(selected_index),
      on_select_(std::move(on_select)) {}

Tag PickList::tag() const { return Tag::of<PickListState>(); }
State PickList::state() const { return State::of(PickListState{}); }

TextSpec PickList::text_spec(const Renderer& renderer, std::string content) const {
  TextSpec spec;
  spec.content = std::move(content);
  spec.font = font_.value_or(renderer.default_font());
  spec.size = text_size(renderer);
  spec.line_height = line_height_;
  // Without wrapping, a label's measured width is not cut down to the room available, which the
  // search for the widest label depends on.
  spec.wrapping = Wrapping::None;
  return spec;
}

Node PickList::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  auto& state = tree.state.get<PickListState>();
  // Keeps the texts aligned with the labels when options come or go between layouts.
  state.options.resize(labels_.size());
  float widest = 0;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    update_paragraph(state.options[i], text_spec(renderer, labels_[i]), renderer);
    // Measuring every option, not just the selected one, keeps the field from changing its width
    // when the choice changes.
    widest = std::max(widest, state.options[i]->min_bounds().width);
  }
  update_paragraph(state.field, text_spec(renderer, selected_label_.value_or(placeholder_)), renderer);
  widest = std::max(widest, state.field->min_bounds().width);
  const float size = text_size(renderer);
  Limits own = limits.width(width_);
  // One text size is added for the arrow's strip. With a widest label of 80, size 16 and padding
  // of 10 on both sides, the field asks for 80 + 16 + 20 = 116.
  Size content{widest + size, line_height_.to_absolute(size)};
  return Node{own.resolve(width_, Shrink, content.expand(padding_.horizontal(), padding_.vertical()))};
}

void PickList::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style&, const Layout& layout,
                    Cursor cursor, const Rectangle& viewport) const {
  const Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  const auto& state = tree.state.get<PickListState>();
  // An open field keeps its opened look wherever the pointer is.
  const PickListStatus status = state.is_open              ? PickListStatus::Opened
                                : cursor.is_over(bounds) ? PickListStatus::Hovered
                                                         : PickListStatus::Active;
  const PickListStyle look = style_ ? style_(theme, status) : default_pick_list_style(theme, status);
  renderer.fill_quad(Quad{bounds, look.border}, look.background);
  const Rectangle content{bounds.x + padding_.left, bounds.y + padding_.top, bounds.width - padding_.horizontal(),
                          bounds.height - padding_.vertical()};
  const float size = text_size(renderer);
  renderer.draw_svg(arrow_svg(), arrow_bounds(content, size), look.handle_color, 1);
  if (state.field) {
    Rectangle text = content;
    // Leaves out the strip that layout reserved for the arrow and stops at zero in a very narrow
    // field.
    text.width = std::max(content.width - size, 0.0f);
    renderer.fill_paragraph(*state.field, centred_text(*state.field, text),
                            selected_label_ ? look.text_color : look.placeholder_color, text.intersection(viewport));
  }
}

void PickList::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer&, Clipboard&,
                      Shell& shell, const Rectangle&) {
  auto& state = tree.state.get<PickListState>();
  // While the menu is open, presses are its business, so the field does not open again or reset
  // the scroll.
  if (!state.is_open && is_left_press(event) && cursor.is_over(layout.bounds())) {
    state.is_open = true;
    state.hovered = selected_index_;
    state.scroll = 0;
    shell.capture_event();
    shell.request_redraw();
  } else if (auto* m = mouse_event(event); m && std::holds_alternative<mouse::CursorMoved>(*m)) {
    // The field's look follows the pointer.
    const bool is_hovered = cursor.is_over(layout.bounds());
    // A redraw is requested just when the pointer crosses the edge, not on each move across the
    // field.
    if (is_hovered != state.is_hovered) shell.request_redraw();
    state.is_hovered = is_hovered;
  }
}

Interaction PickList::mouse_interaction(const Tree&, const Layout& layout, Cursor cursor, const Rectangle&,
                                        Renderer&) const {
  return cursor.is_over(layout.bounds()) ? Interaction::Pointer : Interaction::None;
}

std::unique_ptr<Overlay> PickList::overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle&,
                                           Vector translation) {
  auto& state = tree.state.get<PickListState>();
  if (!state.is_open || labels_.empty()) return nullptr;
  // The translation turns the field's bounds into the window coordinates the menu is placed in.
  // The menu refers to this widget and its state, so it is valid no longer than they are.
  return std::make_unique<PickListMenu>(*this, state, layout.bounds().translated(translation), text_size(renderer));
}

}  // namespace toolkit
