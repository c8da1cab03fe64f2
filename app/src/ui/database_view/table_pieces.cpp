/*
 * Estimates text and chip widths from character counts and builds table rows, resize handles and
 * edge shadows from toolkit widgets. A label is first cut to the column by fit_text_to_width(),
 * the cut text gives the chip's width in option_chip_widths(), and pack_chip_lines() breaks such
 * widths into lines. table_row() puts a ColumnResizeHandle after resizable columns; the handle
 * turns pointer events into messages through the two callbacks and changes no width itself, so the
 * new width has to come back in the next ColumnSpec.
 */
#include "ui/database_view/table_pieces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <variant>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "toolkit/widgets.hpp"

namespace app::ui::database_view {

using namespace toolkit;

namespace {

constexpr std::string_view ellipsis = "…";
constexpr float unspecified_column_width = 150;
constexpr float shadow_strip_width = 16;

// The byte length of the first `count` characters of valid UTF-8 `text` (all of it when it has fewer).
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character; any other byte starts one. The count is
    // tested only at a start, so the cut never splits a character: two characters of "aéb" give 3
    // bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return i;
      ++seen;
    }
  }
  return text.size();
}

// Leading white space stays: "  ab " trims to "ab" at offset 2, and 2 + 2 keeps the first 4 bytes.
// The pointer subtraction needs trim_white_space() to return a view into `text`; an empty result
// is handled first, as its pointer is not needed.
std::string_view without_trailing_white_space(std::string_view text) {
  const std::string_view trimmed = base::unicode::trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

// At width 60 and size 13 a character counts as 7.15 px, so the budget is 8: a text of 9
// characters keeps 7 and gains the ellipsis.
std::string fit_text_to_width(std::string_view text, float width, float size) {
  // In single precision, as the widths are: 0.55 × 10 is then exactly 5.5, so 22 px hold exactly 4 characters.
  const float budget_real = std::floor(width / (size * 0.55f));
  // A negative width, or a size of 0 (no text can be set), leaves no room.
  const std::size_t budget =
      std::isfinite(budget_real) && budget_real > 0 ? static_cast<std::size_t>(budget_real) : 0;
  // Must come before the cut below, where budget - 1 would wrap round to a huge count. It also
  // precedes the length test, so even an empty text gives the ellipsis here.
  if (budget == 0) return std::string{ellipsis};
  if (base::utf8::count_code_points(text) <= budget) return std::string{text};
  std::string out{without_trailing_white_space(text.substr(0, prefix_bytes(text, budget - 1)))};
  out += ellipsis;
  return out;
}

// The views point into the storage of `joined`, which must outlive them. An empty text gives one
// empty id, and a trailing separator gives an empty last id.
std::vector<std::string_view> split_option_ids(std::string_view joined) {
  constexpr std::string_view separator = ", ";
  std::vector<std::string_view> ids;
  while (true) {
    const auto end = joined.find(separator);
    ids.push_back(joined.substr(0, end));
    if (end == std::string_view::npos) return ids;
    joined.remove_prefix(end + separator.size());
  }
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  return text.substr(0, prefix_bytes(text, count));
}

// Unlike fit_text_to_width(), this keeps white space before the ellipsis, so a cut label has
// exactly 200 characters.
std::string truncate_label(std::string_view text) {
  constexpr std::size_t limit = 200;
  if (base::utf8::count_code_points(text) <= limit) return std::string{text};
  std::string out{text.substr(0, prefix_bytes(text, limit - 1))};
  out += ellipsis;
  return out;
}

// With a column of 150 and size 13, labels are fitted to 110 px, which is 15 characters; a chip
// that fills them is 16 + 0.58 × 13 × 15 = 129.1 wide.
std::vector<float> option_chip_widths(std::span<const std::string> option_ids,
                                      std::span<const sync_lib::SelectOption> options, float column_width,
                                      float size) {
  std::vector<float> widths;
  widths.reserve(option_ids.size());
  for (const auto& id : option_ids) {
    const auto option = std::ranges::find(options, id, &sync_lib::SelectOption::id);
    // An id without an option adds no width, so the result can be shorter than `option_ids` and
    // its indices then no longer match the ids.
    if (option == options.end()) continue;
    const auto fitted = fit_text_to_width(option->label, column_width - 40, size);
    widths.push_back(16 + 0.58f * size * static_cast<float>(base::utf8::count_code_points(fitted)));
  }
  return widths;
}

// Greedy and in order: widths 50, 60 and 40 with 120 available give {0, 1} and {2}, since 50 + 64
// = 114 fits but adding 44 makes 158. No widths give no lines.
std::vector<std::vector<std::size_t>> pack_chip_lines(std::span<const float> widths, float available) {
  std::vector<std::vector<std::size_t>> lines;
  std::vector<std::size_t> line;
  float running = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    float advance = line.empty() ? widths[i] : widths[i] + chip_gap;
    // The test for an empty line lets an overwide chip be placed instead of pushing empty lines
    // before it.
    if (!line.empty() && running + advance > available) {
      lines.push_back(std::move(line));
      line = {};
      running = 0;
      // The chip now opens a line, so the gap counted above is dropped.
      advance = widths[i];
    }
    line.push_back(i);
    running += advance;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

ColumnResizeHandle::ColumnResizeHandle(std::size_t column, ColumnSpec spec, Color line_color, ResizeMessage on_resize,
                                       ResizeMessage on_commit)
    : column_(column),
      spec_(spec),
      line_color_(line_color),
      on_resize_(std::move(on_resize)),
      on_commit_(std::move(on_commit)) {}

Lengths ColumnResizeHandle::size() const { return {fixed(handle_width), Fill}; }

Node ColumnResizeHandle::layout(Tree&, Renderer&, const Limits& limits) {
  return Node{limits.resolve(fixed(handle_width), Fill, {handle_width, 0})};
}

void ColumnResizeHandle::draw(const Tree&, Renderer& renderer, const Theme&, const Style&, const Layout& layout,
                              Cursor, const Rectangle& viewport) const {
  const Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  // Centred in the 5 px strip, the line starts 2 px in, where the plain divider of table_row()
  // also puts its own.
  renderer.fill_quad(Quad{{bounds.x + (bounds.width - 1) / 2, bounds.y, 1, bounds.height}}, Background{line_color_});
}

Tag ColumnResizeHandle::tag() const { return Tag::of<Drag>(); }
// The drag lives in the tree, not in members, so a handle rebuilt with a new width during a drag
// need not carry it over.
State ColumnResizeHandle::state() const { return State::of(Drag{}); }

void ColumnResizeHandle::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer&,
                                Clipboard&, Shell& shell, const Rectangle&) {
  const auto* mouse_event = std::get_if<mouse::Event>(&event);
  if (mouse_event == nullptr) return;
  auto& drag = tree.state.get<Drag>();
  if (const auto* press = std::get_if<mouse::ButtonPressed>(mouse_event)) {
    // A press that another widget has already captured must not start a drag as well.
    if (press->button != mouse::Button::Left || shell.is_event_captured()) return;
    if (!cursor.is_over(layout.bounds())) return;
    // Resets dragged_width to 0, which marks a drag without a move. The position is read only
    // after the is_over() test has passed.
    drag = Drag{true, cursor.position()->x, spec_.width, 0};
    shell.capture_event();
  } else if (const auto* moved = std::get_if<mouse::CursorMoved>(mouse_event)) {
    // Only the flag is tested, not the bounds, so the drag goes on when the pointer leaves the
    // narrow strip.
    if (!drag.is_dragging) return;
    // Measured from the press, not from spec_.width, which may already hold a width published by
    // this drag. From 150 at x 400, a pointer at 430 asks for 180; one at 300 asks for 50 and gets
    // the minimum of 80 by default.
    const float wanted = drag.start_width + (moved->position.x - drag.start_x);
    drag.dragged_width = std::max(spec_.min_width, std::min(spec_.max_width, wanted));
    if (on_resize_) shell.publish(on_resize_(column_, drag.dragged_width));
    shell.capture_event();
  } else if (const auto* release = std::get_if<mouse::ButtonReleased>(mouse_event)) {
    if (release->button != mouse::Button::Left || !drag.is_dragging) return;
    drag.is_dragging = false;
    if (on_commit_) shell.publish(on_commit_(column_, drag.dragged_width != 0 ? drag.dragged_width : spec_.width));
    shell.capture_event();
  }
}

Interaction ColumnResizeHandle::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                                  const Rectangle&, Renderer&) const {
  if (tree.state.get<Drag>().is_dragging || cursor.is_over(layout.bounds())) return Interaction::ResizingHorizontally;
  return Interaction::None;
}

Element table_row(std::vector<Element> cells, std::span<const ColumnSpec> specs, Color separator,
                  ResizeMessage on_resize, ResizeMessage on_commit, float height) {
  auto cells_row = row().spacing(0).height(fixed(height));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Cells beyond the end of `specs` have no limits to drag within, so they get the default width
    // and a plain divider even when `on_resize` is set.
    const ColumnSpec* spec = i < specs.size() ? &specs[i] : nullptr;
    cells_row.push(container(std::move(cells[i]))
                       .width(fixed(spec != nullptr ? spec->width : unspecified_column_width))
                       .height(fixed(height))
                       .clip(true)
                       .align_x(Alignment::Start)
                       .align_y(Alignment::Center));
    if (on_resize && spec != nullptr && spec->is_resizable) {
      cells_row.push(ColumnResizeHandle{i, *spec, separator, on_resize, on_commit});
    } else {
      auto line = container(space(fixed(1), fixed(height))).width(fixed(1)).height(fixed(height)).style(
          [separator](const Theme&) {
            BoxStyle style;
            style.background = Background{separator};
            return style;
          });
      // The slot is as wide as a handle, so rows with and without handles line up: columns of 150
      // and 200 take 360 px either way.
      cells_row.push(container(std::move(line))
                         .width(fixed(ColumnResizeHandle::handle_width))
                         .height(fixed(height))
                         .align_x(Alignment::Center));
    }
  }
  return cells_row;
}

Element with_edge_shadows(Element content, bool show_left, bool show_right, Color shadow) {
  if (!show_left && !show_right) return content;
  const auto strip = [shadow](bool is_left) {
    // The same colour at zero alpha, so only the opacity changes along the fade and no other tint
    // appears.
    const Color clear = shadow.with_alpha(0);
    // Left to right: from the edge inwards on the left, from inside out to the edge on the right.
    LinearGradient fade{std::numbers::pi_v<float> / 2,
                        {GradientStop{0, is_left ? shadow : clear}, GradientStop{1, is_left ? clear : shadow}}};
    auto gradient = container(space(fixed(shadow_strip_width), Fill))
                        .width(fixed(shadow_strip_width))
                        .height(Fill)
                        .style([fade = std::move(fade)](const Theme&) {
                          BoxStyle style;
                          style.background = Background{fade};
                          return style;
                        });
    // The outer box fills the whole layer; its alignment moves the strip to the edge and its
    // bottom padding shortens it.
    return container(std::move(gradient))
        .width(Fill)
        .height(Fill)
        .padding({0, 0, table_scrollbar_room, 0})
        .align_x(is_left ? Alignment::Start : Alignment::End);
  };
  // The content goes in first, so the strips lie over it.
  auto layers = stack(std::move(content));
  if (show_left) layers.push(strip(true));
  if (show_right) layers.push(strip(false));
  return layers;
}

}  // namespace app::ui::database_view
