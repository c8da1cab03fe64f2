/*
 * Draws a table node as a horizontally scrollable grid of cells. render_table picks the scroll
 * offset and the widths of a running drag, and table_view then fixes the column widths, estimates
 * row heights from measured text and builds the rows near the viewport, with spacers for the rest.
 * Document positions are counted along the way, because messages, caret and search match are tied
 * to them. Wrapper widgets around the grid filter the wheel, paint collaborators' name labels on
 * top and float a wider copy of the caret's cell. Thread-local memos keep repeated frames from
 * measuring the same text again.
 */
#include "editor_widgets/renderers/table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <unordered_map>
#include <utility>

#include "block_support.hpp"
#include "editor_core/model/table.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/table_layout.hpp"

namespace editor_widgets::renderers::table {

using editor_core::model::Node;
using toolkit::Color;
using toolkit::Element;
using toolkit::Rectangle;

namespace {

constexpr float kMinColumnWidth = 80.0f;
constexpr float kMaxColumnWidth = 400.0f;
constexpr float kCellPadding = 24.0f;  // 12 on either side
constexpr float kDefaultImageNeed = 224.0f;
constexpr float kFallbackGlyphWidth = 8.5f;
constexpr float kDividerWidth = 3.0f;
constexpr float kMinRowHeight = 32.0f;
constexpr float kCellEstimateFloor = 12.0f;
constexpr float kListMarkerWidth = 20.0f;
constexpr float kCornerRadius = 8.0f;
constexpr float kEdgeFadeWidth = 16.0f;
constexpr float kRoomBelow = 16.0f;
constexpr float kOverflowExtra = 20.0f;  // room beside the unwrapped text of the floating copy

// Palette entries.
constexpr std::size_t kEvenRowColour = 28;
constexpr std::size_t kOddRowColour = 3;
constexpr std::size_t kDividerColour = 19;
constexpr std::size_t kShadowColour = 22;
constexpr std::size_t kMenuColour = 23;
constexpr std::size_t kScrollerColour = 7;

constexpr const char* kSearchMatchId = "current-search-match-block";

// A vertical ellipsis: three dots on a 640 view box.
constexpr std::string_view kEllipsisIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 640">)"
    R"(<circle cx="320" cy="152" r="56"/><circle cx="320" cy="320" r="56"/><circle cx="320" cy="488" r="56"/></svg>)";

// Top, right, bottom, left. Left and right add up to kCellPadding, which the width and height
// estimates subtract; if one changes, the other must follow.
const toolkit::Padding kCellInset{12.0f, 12.0f, 0.0f, 12.0f};

std::string direct_text(const Node& block) {
  std::string text;
  for (const Node& child : block.content()) {
    if (child.is_text()) text += child.text_view();
  }
  return text;
}

std::size_t direct_text_bytes(const Node& block) {
  std::size_t bytes = 0;
  for (const Node& child : block.content()) bytes += child.text_view().size();
  return bytes;
}

// The width a cell's content asks for; 0 for a cell without text or images.
float cell_need(const Node& cell, float glyph_width) {
  // The widest block decides. Text is counted in bytes, not characters, so letters that take
  // several bytes ask for more room. With a glyph width of 8.5, ten bytes give 8.5 * 10 + 24 =
  // 109.
  float need = 0.0f;
  for (const Node& block : cell.content()) {
    if (block.type_name() == "image") {
      const auto* width = block.attr("width");
      need = std::max(need, width && width->is_number() ? static_cast<float>(width->get<double>()) + kCellPadding
                                                        : kDefaultImageNeed);
      continue;
    }
    const std::size_t bytes = direct_text_bytes(block);
    if (bytes > 0) need = std::max(need, glyph_width * static_cast<float>(bytes) + kCellPadding);
  }
  return need;
}

float width_of(std::span<const float> widths, std::size_t column) {
  return column < widths.size() ? widths[column] : kMinColumnWidth;
}

// A heading's estimate by its level: the level read as an unsigned number (1 for anything else), modulo 256.
float heading_estimate(const Node& heading, float size, float line_factor, float spacing) {
  // Negative, fractional or missing levels stay at 1. Level 0 and level 6 take the default branch,
  // and 257 % 256 = 1 counts as level 1.
  std::uint64_t level = 1;
  if (const auto* value = heading.attr("level"); value && value->is_number_integer() && !value->is_number_float()) {
    // The unsigned test comes first, because a value above the signed range would look negative
    // when read as int64.
    if (value->is_number_unsigned() || value->get<std::int64_t>() >= 0) level = value->get<std::uint64_t>();
  }
  const float line = size * line_factor;
  switch (level % 256) {
    // With size 16, line factor 1.5 and spacing 8 the line is 24, so level 1 gives 48 + 8.8 + 7.2
    // = 64.
    case 1: return 2.0f * line + 1.1f * spacing + 0.9f * spacing;
    case 2: return 1.5f * line + 1.05f * spacing + 0.9f * spacing;
    case 3: return 1.25f * line + spacing + 0.9f * spacing;
    case 4: return 1.125f * line + spacing + 0.9f * spacing;
    case 5: return 1.0f * line + spacing + 0.9f * spacing;
    default: return 0.875f * line + spacing + 0.9f * spacing;
  }
}

// The memo of measured texts. Keys compare floats bit for bit.
struct MeasureKey {
  std::string text;
  toolkit::Font font;
  std::uint32_t size;
  std::uint32_t line_height;
  std::uint32_t max_width;
  bool wraps;
  friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
};

// Has to agree with the defaulted equality: whatever is mixed in here is also compared there. A
// font property missing from the mix would cost collisions but never a wrong hit.
struct MeasureKeyHash {
  std::size_t operator()(const MeasureKey& key) const {
    std::size_t hash = std::hash<std::string>{}(key.text);
    const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    mix(std::hash<std::string>{}(key.font.family));
    mix(key.font.weight);
    mix(static_cast<std::size_t>(key.font.kind));
    mix(static_cast<std::size_t>(key.font.style));
    mix(key.size);
    mix(key.line_height);
    mix(key.max_width);
    mix(key.wraps ? 1 : 0);
    return hash;
  }
};

// Enough for every cell text of a few large tables; beyond it the memo starts afresh rather than grow without end.
constexpr std::size_t kMeasureMemoCapacity = 1u << 16;

}  // namespace

// Returns the smallest box around the shaped text and remembers it under the arguments that
// produced it. Each thread has its own memo, so no lock is needed, and the size goes out by value
// because a later call may clear the map.
toolkit::Size measure_text(std::string_view text, const toolkit::Font& font, float size, float line_height,
                           float max_width, bool wraps) {
  thread_local std::unordered_map<MeasureKey, toolkit::Size, MeasureKeyHash> memo;
  MeasureKey key{std::string{text},
                 font,
                 std::bit_cast<std::uint32_t>(size),
                 std::bit_cast<std::uint32_t>(line_height),
                 std::bit_cast<std::uint32_t>(max_width),
                 wraps};
  if (const auto found = memo.find(key); found != memo.end()) return found->second;
  toolkit::TextSpec spec;
  spec.content = key.text;
  spec.font = font;
  spec.size = size;
  spec.line_height = toolkit::LineHeight::absolute(line_height);
  spec.bounds = {max_width, toolkit::infinity};
  spec.wrapping = wraps ? toolkit::Wrapping::Word : toolkit::Wrapping::None;
  const toolkit::Size measured = toolkit::shape_paragraph(spec, toolkit::Font{})->min_bounds();
  // Clearing happens before the insertion, so the new entry survives and the map never holds more
  // than 65536 entries.
  if (memo.size() >= kMeasureMemoCapacity) memo.clear();
  memo.emplace(std::move(key), measured);
  return measured;
}

// Starts every column at 80 and lets each cell raise its column up to 400. A cell of 50 bytes at
// glyph width 8.5 needs 449 and is cut to 400. Cells past `columns` are ignored, and short rows
// leave the remaining columns as they are. Without a font the fixed glyph width stands in.
std::vector<float> column_widths(std::span<const Node> rows, std::size_t columns, const toolkit::Font* font,
                                 float font_size) {
  const float glyph_width =
      font ? ui_extensions::table_layout::average_char_width(*font, font_size) : kFallbackGlyphWidth;
  std::vector<float> widths(columns, kMinColumnWidth);
  for (const Node& row : rows) {
    const std::size_t cells = std::min(row.child_count(), columns);
    for (std::size_t i = 0; i < cells; ++i) {
      widths[i] = std::min(std::max(widths[i], cell_need(row.child(i), glyph_width)), kMaxColumnWidth);
    }
  }
  return widths;
}

// Stored widths count only if there is exactly one for each column. Otherwise the caller gets
// nothing and estimates from the content.
std::optional<std::vector<float>> attribute_widths(const Node& table, std::size_t columns) {
  const auto* attr = table.attr("col_widths");
  if (attr == nullptr || !attr->is_array()) return std::nullopt;
  std::vector<float> widths = editor::column_widths_from_json(*attr);
  if (widths.size() != columns) return std::nullopt;
  return widths;
}

// The widths of a running drag come first, then those stored on the table, then an estimate from
// the content. The first two are not held to the bounds of 80 and 400 here. table_metrics relies
// on live widths being returned unchanged, since it compares them with the stored result.
std::vector<float> table_widths(const Node& table, std::optional<std::span<const float>> live,
                                const toolkit::Font* font, float font_size) {
  if (live) return {live->begin(), live->end()};
  const std::size_t columns = editor_core::model::table::num_columns(table);
  if (auto widths = attribute_widths(table, columns)) return std::move(*widths);
  return column_widths(table.content().nodes(), columns, font, font_size);
}

// Sums paragraphs and nested lists; blocks of other types in an item add nothing. `width` goes
// down the recursion unchanged and `depth` alone accounts for the indent, so no level is
// subtracted twice. row_heights already takes off one marker, so in a column of 150 the outer list
// wraps at 150 - 24 - 20 = 106 and a list inside it at 86.
float estimate_list_height(const Node& list, const toolkit::Font& font, std::size_t depth, float width,
                           float font_size, float line_height, float spacing) {
  float sum = 0.0f;
  for (const Node& item : list.content()) {
    for (const Node& block : item.content()) {
      const std::string& type = block.type_name();
      if (type == "ordered_list" || type == "bullet_list") {
        sum += estimate_list_height(block, font, depth + 1, width, font_size, line_height, spacing);
      } else if (type == "paragraph") {
        const std::string text = direct_text(block);
        if (text.empty()) {
          sum += spacing + line_height;
          continue;
        }
        // Deep nesting in a narrow column would make the width negative, so it stops at 1.
        const float bound = std::max(width - kListMarkerWidth * static_cast<float>(depth), 1.0f);
        sum += spacing + measure_text(text, font, font_size, line_height, bound, true).height;
      }
    }
  }
  return sum;
}

// Returns one height per row: the tallest cell estimate, but at least 32. Rows are laid out at
// exactly these heights, so the built rows, the spacers and the offset in overflow_copy all depend
// on them. The first row is measured in bold because its cells are drawn with the bold font.
std::vector<float> row_heights(const Node& table, std::span<const float> widths, const EditorFonts& fonts,
                               const EditorStyle& settings) {
  const auto size = static_cast<float>(settings.font_size);
  const auto line_factor = static_cast<float>(settings.line_height);
  const auto spacing = static_cast<float>(settings.block_spacing);
  const float line = size * line_factor;
  const float default_block = line + spacing;
  std::vector<float> heights;
  heights.reserve(table.child_count());
  std::size_t row_index = 0;
  for (const Node& row : table.content()) {
    const toolkit::Font& font = row_index == 0 ? fonts.body_bold_font : fonts.body_font;
    float height = kMinRowHeight;
    std::size_t column = 0;
    for (const Node& cell : row.content()) {
      const float inner = column < widths.size() ? widths[column] - kCellPadding : kMinColumnWidth - kCellPadding;
      float estimate = kCellEstimateFloor;
      for (const Node& block : cell.content()) {
        const std::string& type = block.type_name();
        if (type == "image") {
          const auto* h = block.attr("height");
          estimate += h && h->is_number() ? static_cast<float>(h->get<double>()) + 4.0f + spacing : 204.0f + spacing;
        } else if (type == "heading") {
          estimate += heading_estimate(block, size, line_factor, spacing);
        } else if (type == "paragraph") {
          const std::string text = direct_text(block);
          float lines = 1.0f;
          if (!text.empty()) {
            const float measured = measure_text(text, font, size, line, inner, true).height;
            // Rounds the measured height up to whole lines. With a line of 24 and spacing 8, text
            // measuring 48 gives 2 lines and 56; with the starting 12 the cell needs 68. An empty
            // paragraph still counts as one line.
            lines = std::max(std::ceil(measured / line), 1.0f);
          }
          estimate += line * lines + spacing;
        } else if (type == "bullet_list" || type == "ordered_list") {
          estimate += estimate_list_height(block, font, 0, inner - kListMarkerWidth, size, line, spacing);
        } else {
          estimate += default_block;
        }
      }
      height = std::max(height, estimate);
      ++column;
    }
    heights.push_back(height);
    ++row_index;
  }
  return heights;
}

// Marks the rows to build. A table with few enough rows is built whole, and so is any table when
// the viewport height is 0 or less, as there is then no window to cut by.
std::vector<bool> rows_drawn(std::span<const float> heights, float viewport_height, float scroll_offset,
                             float block_top, std::optional<std::size_t> match_row) {
  std::vector<bool> drawn(heights.size(), true);
  if (viewport_height <= 0.0f || heights.size() <= kMaxRowsDrawnWhole) return drawn;
  // One viewport height of margin above and below what is visible, in table coordinates.
  const float window_start = std::max(scroll_offset - block_top - viewport_height, 0.0f);
  const float window_end = std::max(viewport_height + (scroll_offset + viewport_height - block_top), 0.0f);
  float top = 0.0f;
  for (std::size_t r = 0; r < heights.size(); ++r) {
    const float bottom = top + heights[r];
    // Row 0 and the row of the search match are built wherever they are, so the element with the
    // match's id exists even outside the window. An empty match_row equals no index.
    drawn[r] = r == 0 || r == match_row || (top <= window_end && bottom >= window_start);
    top = bottom;
  }
  return drawn;
}

// The scroller is invisible until hovered or dragged: alpha stays 0 in any other state. It is
// stronger when the status names the horizontal bar. Both rails get the same style.
toolkit::ScrollableStyle scroller_style(Color base, toolkit::ScrollableStatus status) {
  using Kind = toolkit::ScrollableStatus::Kind;
  float alpha = 0.0f;
  if (status.kind == Kind::Hovered) alpha = status.is_horizontal_scrollbar ? 0.55f : 0.3f;
  if (status.kind == Kind::Dragged) alpha = status.is_horizontal_scrollbar ? 0.7f : 0.4f;
  toolkit::RailStyle rail;
  rail.background = Color{base.r, base.g, base.b, 0.0f};
  rail.border = toolkit::Border::rounded(4.0f);
  rail.scroller = toolkit::ScrollerStyle{Color{base.r, base.g, base.b, alpha}, toolkit::Border::rounded(4.0f)};
  toolkit::ScrollableStyle style;
  style.vertical_rail = rail;
  style.horizontal_rail = rail;
  return style;
}

Element edge_fade(Color colour, bool left) {
  // Fades to the same colour at alpha 0 rather than to transparent black, so only the opacity
  // changes along the gradient.
  Color clear = colour;
  clear.a = 0.0f;
  toolkit::LinearGradient gradient{std::numbers::pi_v<float> / 2.0f,
                                   {{0.0f, left ? colour : clear}, {1.0f, left ? clear : colour}}};
  return toolkit::container(toolkit::text("").line_height(toolkit::LineHeight::relative(1.3f)))
      .width(toolkit::fixed(kEdgeFadeWidth))
      .height(toolkit::Fill)
      .style([gradient](const toolkit::Theme&) {
        toolkit::BoxStyle style;
        style.background = gradient;
        return style;
      });
}

// Collects what the context holds for this table, found by its position, and hands over to
// table_view. A table without a stored offset starts at 0. The callback is mandatory because the
// blocks of the cells are rendered through it, so a missing one stops the program at once.
std::optional<Element> render_table(RenderContext context) {
  if (context.render_block_in_table_cell == nullptr) {
    std::fputs("render_block_in_table_cell callback must be provided\n", stderr);
    std::abort();
  }
  float scroll_x = 0.0f;
  if (context.table_scroll_offsets != nullptr) {
    if (const auto found = context.table_scroll_offsets->find(context.pos);
        found != context.table_scroll_offsets->end()) {
      scroll_x = found->second.first;
    }
  }
  std::optional<std::span<const float>> live;
  if (context.column_resize && context.column_resize->table_position == context.pos) {
    live = context.column_resize->widths;
  }
  const EditorStyle& settings = *context.settings;
  const float available = context.viewport_width - static_cast<float>(settings.padding.left) -
                          static_cast<float>(settings.padding.right);
  return table_view(context, scroll_x, available, live);
}

namespace {

// Lays its content out without a height limit: a cell's blocks keep their own heights when the row's estimate is
// short, and the cell clips what does not fit instead of squeezing them.
class UnboundedHeight final : public toolkit::ContentWrapper {
 public:
  explicit UnboundedHeight(Element content) : toolkit::ContentWrapper(std::move(content)) {}
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override {
    // Only the height is freed. The width limit stays, so text still wraps at the cell's width.
    return content_.widget().layout(
        tree, renderer, toolkit::Limits{limits.min(), {limits.max().width, toolkit::infinity}});
  }
};

// What every cell of one frame shares.
struct Grid {
  // Held by reference, as are the table and the fonts, so a Grid must not outlive the table_view
  // call that made it.
  const RenderContext& context;
  const Node& table;
  std::vector<float> widths;
  std::vector<float> heights;
  std::size_t columns;
  const EditorFonts& fonts;
  const EditorFonts& header_fonts;  // the body font replaced by the bold one
  const CursorLabels* labels;       // the table's own list; none for the floating copy
  Color even_colour;
  Color odd_colour;

  float width(std::size_t column) const { return width_of(widths, column); }
  const EditorFonts& fonts_of(std::size_t row) const { return row == 0 ? header_fonts : fonts; }
  Color row_colour(std::size_t row) const { return row % 2 == 0 ? even_colour : odd_colour; }

  // Starts from the table's own context and replaces what is measured against the page. The scroll
  // window is zeroed because its coordinates do not apply inside a cell; rows_drawn takes a
  // viewport height of 0 as no window at all.
  RenderContext cell_context(std::size_t row, float inner_width) const {
    RenderContext cell = context;
    cell.fonts = &fonts_of(row);
    cell.viewport_width = inner_width;
    cell.scroll_offset = 0.0f;
    cell.viewport_height = 0.0f;
    cell.block_top = 0.0f;
    cell.column_resize.reset();
    // Text being composed is not shown in a cell, and a cell's text publishes no caret line.
    cell.preedit.reset();
    cell.caret_line_info = nullptr;
    // Points to a variable local to table_view, so it is valid only while the elements are being
    // built; whoever keeps the list has to copy the shared pointer.
    cell.cursor_labels = labels;
    cell.caret_bias_forward = true;
    return cell;
  }

  // The cell's blocks, each at `block_width(i, block)`, one below the other.
  template <class BlockWidth>
  Element cell_blocks(const Node& cell, std::size_t content_pos, std::size_t row, BlockWidth block_width) const {
    toolkit::Flex column = toolkit::column();
    std::size_t pos = content_pos;
    for (const Node& block : cell.content()) {
      const float inner = block_width(block);
      RenderContext block_context = cell_context(row, inner);
      block_context.node = &block;
      block_context.pos = pos;
      column.push(context.render_block_in_table_cell(block_context, BlockContext{}, inner));
      pos += block.node_size();
    }
    return column;
  }

  Element cell(const Node& cell_node, std::size_t row, std::size_t column, std::size_t cell_pos,
               bool is_last_row) const {
    // The cell's opening takes one position, so its content starts one later. This position also
    // names the cell in the hover and menu messages.
    const std::size_t content_pos = cell_pos + 1;
    const float w = width(column);
    const float h = heights[row];
    // The blocks get the column's width less 24, the same width at which row_heights wraps its
    // estimates. If the two differed, text would take more or fewer lines than the row has room
    // for.
    Element content = cell_node.child_count() == 0
                          ? Element{toolkit::text("")
                                        .font(fonts.body_font)
                                        .line_height(toolkit::LineHeight::relative(1.3f))}
                          : cell_blocks(cell_node, content_pos, row, [w](const Node&) { return w - kCellPadding; });
    const bool is_first_column = column == 0;
    const bool is_last_column = column + 1 == columns;
    toolkit::BoxStyle box;
    box.background = row_colour(row);
    // The corners run top left, top right, bottom right, bottom left. Only cells at the table's
    // corners are rounded, and the cell of a one by one table has all four.
    box.border.radius = {row == 0 && is_first_column ? kCornerRadius : 0.0f,
                         row == 0 && is_last_column ? kCornerRadius : 0.0f,
                         is_last_row && is_last_column ? kCornerRadius : 0.0f,
                         is_last_row && is_first_column ? kCornerRadius : 0.0f};
    Element cell_box = toolkit::container(UnboundedHeight{std::move(content)})
                           .width(toolkit::fixed(w))
                           .height(toolkit::fixed(h))
                           .padding(kCellInset)
                           .clip(true)
                           .style([box](const toolkit::Theme&) { return box; });
    // The last column's strip shows no line, but its drag still widens the column.
    Element line = is_last_column ? Element{toolkit::space(toolkit::Shrink, toolkit::Fill)}
                                  : Element{toolkit::container(toolkit::space(toolkit::fixed(1.0f), toolkit::Fill))
                                                .width(toolkit::fixed(1.0f))
                                                .height(toolkit::Fill)
                                                .style(support::filled((*context.palette)[kDividerColour]))};
    // The strip takes 3 of width beside the cell and centres a line of 1 in it, so the area to
    // grab is wider than the line. The row widths in table_view and the offset in overflow_copy
    // count these 3 as well.
    Element strip = toolkit::mouse_area(toolkit::container(std::move(line))
                                            .width(toolkit::fixed(kDividerWidth))
                                            .height(toolkit::Fill)
                                            .align_x(toolkit::Alignment::Center))
                        .on_press(EditorMessage{EditorMessage::ColumnResizeStarted{context.pos, column}})
                        .interaction(toolkit::Interaction::ResizingHorizontally);
    Element hover_area = toolkit::mouse_area(toolkit::row().push(std::move(cell_box)).push(std::move(strip)))
                             .on_enter(EditorMessage{EditorMessage::TableHovered{content_pos}})
                             .on_exit(EditorMessage{EditorMessage::TableUnhovered{content_pos}})
                             .interaction(toolkit::Interaction::Text);
    // The button shows while the pointer is on the cell and also while this cell's menu is open,
    // so it stays when the pointer moves away from an open menu's cell.
    if (context.hovered_table != content_pos && context.table_menu != content_pos) return hover_area;
    return toolkit::stack(std::move(hover_area), menu_button(content_pos));
  }

  Element menu_button(std::size_t content_pos) const {
    const Color tint = (*context.palette)[kMenuColour];
    static const toolkit::SvgHandle icon = toolkit::SvgHandle::from_static(kEllipsisIcon);
    Element button =
        toolkit::button(toolkit::svg(icon)
                            .width(toolkit::fixed(16.0f))
                            .height(toolkit::fixed(16.0f))
                            .style([tint](const toolkit::Theme&, toolkit::IconStatus) {
                              return toolkit::IconStyle{tint};
                            }))
            .padding(toolkit::Padding{4.0f})
            .style([tint](const toolkit::Theme&, toolkit::Button::Status) {
              toolkit::Button::Appearance appearance;
              appearance.text_color = tint;
              return appearance;
            })
            .on_press(EditorMessage{EditorMessage::ToggleTableMenu{content_pos}});
    // The container fills its layer only to push the button to the top right. The button reports
    // its own hovering under the same content position, in messages distinct from those of the
    // cell.
    return toolkit::container(toolkit::mouse_area(std::move(button))
                                  .on_enter(EditorMessage{EditorMessage::TableMenuButtonHovered{content_pos}})
                                  .on_exit(EditorMessage{EditorMessage::TableMenuButtonUnhovered{content_pos}}))
        .width(toolkit::Fill)
        .height(toolkit::Fill)
        .padding(toolkit::Padding{4.0f, 4.0f, 0.0f, 0.0f})
        .align_x(toolkit::Alignment::End)
        .align_y(toolkit::Alignment::Start);
  }
};

struct CaretCell {
  std::size_t row;
  std::size_t column;
  std::size_t content_pos;
  const Node* cell;
};

// The cell whose content holds the caret, if any.
std::optional<CaretCell> caret_cell(const Node& table, std::size_t table_pos, std::size_t caret) {
  // Opening a node takes one position. With the table at 10, its first row is at 11, that row's
  // first cell at 12 and the cell's content at 13.
  std::size_t row_pos = table_pos + 1;
  std::size_t r = 0;
  for (const Node& row : table.content()) {
    std::size_t cell_pos = row_pos + 1;
    std::size_t i = 0;
    for (const Node& cell : row.content()) {
      const std::size_t size = cell.node_size();
      // Leaves out the position right before the cell's closing. For a cell at 12 with size 6 the
      // caret may be from 13 to 16. Adding 2 to the caret avoids a subtraction on unsigned
      // numbers.
      if (cell_pos + 1 <= caret && caret + 2 <= cell_pos + size) return CaretCell{r, i, cell_pos + 1, &cell};
      cell_pos += size;
      ++i;
    }
    row_pos += row.node_size();
    ++r;
  }
  return std::nullopt;
}

// The floating copy of the caret's cell when a word in it is wider than its column, and where it goes.
std::optional<std::pair<Element, CellOverflowOverlay::Placement>> overflow_copy(const Grid& grid, float scroll_x) {
  const RenderContext& context = grid.context;
  if (context.editor == nullptr) return std::nullopt;
  const auto found = caret_cell(grid.table, context.pos, context.editor->state.selection().head());
  if (!found) return std::nullopt;
  const EditorStyle& settings = *context.settings;
  const auto size = static_cast<float>(settings.font_size);
  const float line = size * static_cast<float>(settings.line_height);
  const float inner = grid.width(found->column) - kCellPadding;
  const toolkit::Font& font = grid.fonts_of(found->row).body_font;
  float widest = 0.0f;
  bool overflows = false;
  for (const Node& block : found->cell->content()) {
    const std::string text = direct_text(block);
    if (text.empty()) continue;
    // Word wrapping keeps words whole, so wrapped text wider than the column means that one word
    // alone does not fit. Only then is the unwrapped width measured, and the widest such block
    // sets the size of the copy.
    if (measure_text(text, font, size, line, inner, true).width > inner) {
      overflows = true;
      widest = std::max(widest, measure_text(text, font, size, line, toolkit::infinity, false).width);
    }
  }
  if (!overflows) return std::nullopt;

  Grid copy = grid;
  copy.labels = nullptr;  // the copy's own rich texts draw their name labels, within its layer
  Element blocks = copy.cell_blocks(*found->cell, found->content_pos, found->row, [&](const Node& block) {
    const std::string text = direct_text(block);
    // Any text too long for one line gets the full width, even when its words would all fit the
    // column. Short and empty blocks keep the column's width.
    const bool is_wide =
        !text.empty() && measure_text(text, font, size, 1.3f * size, toolkit::infinity, false).width > inner;
    return is_wide ? widest + kOverflowExtra : inner;
  });
  // The copy lies outside the scrolled area, so the scroll offset is subtracted by hand; the 1
  // steps over the outline. For the third column, after widths 80 and 120 and scrolled by 50, x is
  // 1 - 50 + 83 + 123 = 157.
  float x = 1.0f - scroll_x;
  for (std::size_t i = 0; i < found->column; ++i) x += grid.width(i) + kDividerWidth;
  float y = 1.0f;
  for (std::size_t r = 0; r < found->row; ++r) y += grid.heights[r];
  const bool is_last_row = found->row + 1 == grid.heights.size();
  // Text 100 wide in a column of 80 gives blocks of 100 + 20 = 120 and a copy of 120 + 24 = 144.
  // The right corners stay square, since the copy does not end at its column's edge.
  CellOverflowOverlay::Placement placement{
      .background = grid.row_colour(found->row),
      .radius = {found->row == 0 && found->column == 0 ? kCornerRadius : 0.0f, 0.0f, 0.0f,
                 is_last_row && found->column == 0 ? kCornerRadius : 0.0f},
      .offset = {x, y},
      .width = widest + kOverflowExtra + kCellPadding,
      .height = grid.heights[found->row] - 1.0f,
  };
  return std::pair{Element{toolkit::container(std::move(blocks)).padding(kCellInset)}, placement};
}

// Both ranges are half open, so touching at an edge is not a meeting. `meets` can be true without
// a row: with the table at 10 and its first row at 11, a match from 10 to 11 covers only the
// table's opening. If the match spans several rows, the first is returned.
std::optional<std::size_t> match_row_of(const Node& table, std::size_t table_pos,
                                        std::optional<std::pair<std::size_t, std::size_t>> match, bool& meets) {
  meets = false;
  if (!match) return std::nullopt;
  const auto [from, to] = *match;
  if (!(table_pos < to && from < table_pos + table.node_size())) return std::nullopt;
  meets = true;
  std::size_t row_pos = table_pos + 1;
  std::size_t r = 0;
  for (const Node& row : table.content()) {
    if (row_pos < to && from < row_pos + row.node_size()) return r;
    row_pos += row.node_size();
    ++r;
  }
  return std::nullopt;
}

// The widths and row heights of the tables drawn lately. A table node that did not change is the same node from
// frame to frame, so a scrolled frame reads its thousands of cells only when the table, the fonts, the settings or
// the widths of a drag change.
struct TableMetrics {
  Node table;  // held, so that its identity cannot be reused while the entry lives
  // Keeps an entry made during a drag from serving the table afterwards, when the widths come from
  // the attribute or the content again.
  bool is_live;
  toolkit::Font body_font;
  toolkit::Font bold_font;
  EditorStyle settings;
  std::vector<float> widths;
  std::vector<float> heights;
};

// Counts entries, not tables: each new set of widths during a drag adds one. The oldest falls out
// first, even if it was used a moment ago.
constexpr std::size_t kTableMetricsCapacity = 16;

std::pair<std::vector<float>, std::vector<float>> table_metrics(const Node& table,
                                                               std::optional<std::span<const float>> live,
                                                               const EditorFonts& fonts, const EditorStyle& settings) {
  thread_local std::vector<TableMetrics> recent;
  const auto same_inputs = [&](const TableMetrics& entry) {
    if (!entry.table.is_same(table) || entry.is_live != live.has_value() || !(entry.body_font == fonts.body_font) ||
        !(entry.bold_font == fonts.body_bold_font) || !(entry.settings == settings)) {
      return false;
    }
    // For a live entry the stored widths are the very ones passed in, so they can be compared
    // directly. Without a drag the widths follow from the inputs checked above.
    return !live || std::ranges::equal(*live, entry.widths);
  };
  if (const auto found = std::ranges::find_if(recent, same_inputs); found != recent.end()) {
    return {found->widths, found->heights};
  }
  std::vector<float> widths =
      table_widths(table, live, &fonts.body_font, static_cast<float>(settings.font_size));
  std::vector<float> heights = row_heights(table, widths, fonts, settings);
  if (recent.size() >= kTableMetricsCapacity) recent.erase(recent.begin());
  recent.push_back(TableMetrics{table, live.has_value(), fonts.body_font, fonts.body_bold_font, settings, widths,
                                heights});
  return {std::move(widths), std::move(heights)};
}

Element search_match(Element element) {
  return toolkit::container(std::move(element)).id(toolkit::Id{kSearchMatchId});
}

}  // namespace

Element table_view(const RenderContext& context, float scroll_x, float available_width,
                   std::optional<std::span<const float>> live_widths) {
  const Node& table = *context.node;
  const EditorStyle& settings = *context.settings;
  const EditorPalette& palette = *context.palette;
  const EditorFonts& fonts = *context.fonts;
  // The grid and the first row's cell contexts refer to this local, so it has to stay in place
  // until the rows and the floating copy are built.
  EditorFonts header_fonts = fonts;
  header_fonts.body_font = fonts.body_bold_font;
  // Every cell's rich texts append their collaborators' name labels here, and the layer draws them above the table.
  const CursorLabels labels = std::make_shared<std::vector<CursorLabel>>();

  auto [widths, heights] = table_metrics(table, live_widths, fonts, settings);
  const Grid grid{context,
                  table,
                  std::move(widths),
                  std::move(heights),
                  editor_core::model::table::num_columns(table),
                  fonts,
                  header_fonts,
                  &labels,
                  palette[kEvenRowColour],
                  palette[kOddRowColour]};

  bool meets_match = false;
  const std::optional<std::size_t> match_row = match_row_of(table, context.pos, context.current_match, meets_match);
  const std::vector<bool> drawn =
      rows_drawn(grid.heights, context.viewport_height, context.scroll_offset, context.block_top, match_row);

  toolkit::Flex rows = toolkit::column();
  // Height of the undrawn rows since the last drawn one. A run becomes a single spacer: four rows
  // of 44 leave one of 176, and what follows stays in place.
  float skipped = 0.0f;
  float grid_width = 0.0f;
  float grid_height = 0.0f;
  std::size_t row_pos = context.pos + 1;
  const std::size_t row_count = table.child_count();
  for (std::size_t r = 0; r < row_count; ++r) {
    const Node& row = table.child(r);
    const float row_height = grid.heights[r];
    grid_height += row_height;
    float row_width = 0.0f;
    // Measured for undrawn rows too, so the table's size does not change as rows enter or leave
    // the window.
    for (std::size_t i = 0; i < row.child_count(); ++i) row_width += grid.width(i) + kDividerWidth;
    grid_width = std::max(grid_width, row_width);
    if (!drawn[r]) {
      skipped += row_height;
      // The position has to advance past an undrawn row as well, or the positions given to all
      // later cells would be off.
      row_pos += row.node_size();
      continue;
    }
    if (skipped > 0.0f) {
      rows.push(toolkit::space(toolkit::Shrink, toolkit::fixed(skipped)));
      skipped = 0.0f;
    }
    toolkit::Flex cells = toolkit::row().height(toolkit::fixed(row_height));
    std::size_t cell_pos = row_pos + 1;
    for (std::size_t i = 0; i < row.child_count(); ++i) {
      const Node& cell = row.child(i);
      cells.push(grid.cell(cell, r, i, cell_pos, r + 1 == row_count));
      cell_pos += cell.node_size();
    }
    rows.push(r == match_row ? search_match(std::move(cells)) : Element{std::move(cells)});
    row_pos += row.node_size();
  }
  if (skipped > 0.0f) rows.push(toolkit::space(toolkit::Shrink, toolkit::fixed(skipped)));

  toolkit::BoxStyle outline;
  outline.border = toolkit::Border{palette[kDividerColour], 1.0f,
                                   {kCornerRadius, kCornerRadius, kCornerRadius, kCornerRadius}};
  Element grid_element = toolkit::stack(std::move(rows), toolkit::container(toolkit::space(toolkit::Fill, toolkit::Fill))
                                                             .width(toolkit::Fill)
                                                             .height(toolkit::Fill)
                                                             .style([outline](const toolkit::Theme&) { return outline; }));

  const std::size_t table_pos = context.pos;
  const Color scroller = palette[kScrollerColour];
  Element scroll_area =
      toolkit::scrollable(std::move(grid_element))
          .id(toolkit::Id::unique())
          .direction(toolkit::ScrollArea::Direction::Horizontal)
          .width(toolkit::fixed(std::max(std::min(grid_width, available_width), 0.0f)))
          .height(toolkit::fixed(grid_height))
          .scrollbar({6.0f, 2.0f, 6.0f})
          .style([scroller](const toolkit::Theme&, toolkit::ScrollableStatus status) {
            return scroller_style(scroller, status);
          })
          .on_scroll([table_pos](const toolkit::Viewport& viewport) {
            const toolkit::Vector offset = viewport.absolute_offset();
            return EditorMessage{EditorMessage::TableScrolled{table_pos, offset.x, offset.y}};
          });

  // How far the content can scroll, and which of its sides are out of view.
  float total = 0.0f;
  for (const float w : grid.widths) total += w;
  // The margin of 1 keeps a fade from lingering at either end over a fraction of a pixel. With
  // columns totalling 900 and 600 available, the difference is 300: at 0 only the right side
  // fades, at 299.5 only the left.
  const float scrollable_by = total - available_width;
  const bool hidden_left = scrollable_by > 0.0f && scroll_x > 1.0f;
  const bool hidden_right = scrollable_by > 0.0f && scroll_x < scrollable_by - 1.0f;
  toolkit::Stack layers;
  // With both flags off, wheel movement that is mainly vertical never reaches the scroll area, so
  // it is left for the page around the table.
  layers.push(WheelAxisFilter{std::move(scroll_area), false, false});
  const Color shadow = palette[kShadowColour];
  if (hidden_left) layers.push(toolkit::row(edge_fade(shadow, true), toolkit::text("").width(toolkit::Fill)));
  if (hidden_right) layers.push(toolkit::row(toolkit::text("").width(toolkit::Fill), edge_fade(shadow, false)));
  Element labelled = CursorLabelLayer{toolkit::container(std::move(layers))
                                          .width(toolkit::Fill)
                                          .padding(toolkit::Padding{0.0f, 0.0f, kRoomBelow, 0.0f}),
                                      labels};

  std::optional<Element> copy;
  CellOverflowOverlay::Placement placement{};
  if (auto overflowing = overflow_copy(grid, scroll_x)) {
    copy = std::move(overflowing->first);
    placement = overflowing->second;
  }
  Element element = CellOverflowOverlay{std::move(labelled), std::move(copy), placement};
  // The id goes on the whole table only when no row was found for it, so this table marks the
  // match once.
  if (meets_match && !match_row) element = search_match(std::move(element));
  return element;
}

// ---- CursorLabelLayer

void CursorLabelLayer::draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
                            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
                            const Rectangle& viewport) const {
  // Has to come before the content is drawn: the cells' texts append to the list during that call,
  // and old entries would pile up from frame to frame. The names are painted afterwards in a layer
  // of their own, so no cell covers them.
  labels_->clear();
  content_.widget().draw(tree, renderer, theme, style, layout, cursor, viewport);
  if (labels_->empty()) return;
  renderer.start_layer(viewport);
  for (const CursorLabel& label : *labels_) {
    renderer.fill_quad(toolkit::Quad{label.bounds, toolkit::Border::rounded(3.0f)}, label.background);
    toolkit::TextSpec spec;
    spec.content = label.label;
    spec.font = renderer.default_font();
    spec.size = label.text_size;
    spec.line_height = toolkit::LineHeight::absolute(label.bounds.height);
    spec.bounds = label.bounds.size();
    spec.align_x = toolkit::Alignment::Center;
    const auto paragraph = renderer.make_paragraph(spec);
    const toolkit::Size measured = paragraph->min_bounds();
    renderer.fill_paragraph(*paragraph,
                            toolkit::Point{label.bounds.x + (label.bounds.width - measured.width) / 2.0f,
                                           label.bounds.y + (label.bounds.height - measured.height) / 2.0f},
                            Color::white(), label.bounds);
  }
  renderer.end_layer();
}

// ---- CellOverflowOverlay

toolkit::Node CellOverflowOverlay::layout(toolkit::Tree& tree, toolkit::Renderer& renderer,
                                          const toolkit::Limits& limits) {
  // Child 0 is the table and child 1 the copy, if there is one. children, diff, draw and the event
  // methods count on this order.
  toolkit::Node base = base_.widget().layout(tree.children[0], renderer, limits);
  const toolkit::Size size = base.size();
  std::vector<toolkit::Node> children;
  children.push_back(std::move(base));
  if (overlay_) {
    toolkit::Node copy = overlay_->widget().layout(
        tree.children[1], renderer, toolkit::Limits{{0.0f, 0.0f}, {placement_.width, placement_.height}});
    copy.bounds.width = std::max(copy.bounds.width, placement_.width);
    copy.bounds.height = placement_.height;
    copy.move_to(toolkit::Point{placement_.offset.x, placement_.offset.y});
    children.push_back(std::move(copy));
  }
  // The reported size is the table's alone, so a copy reaching past the edge pushes nothing aside.
  return toolkit::Node{size, std::move(children)};
}

void CellOverflowOverlay::draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
                               const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
                               const Rectangle& viewport) const {
  base_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor, viewport);
  if (!overlay_) return;
  const toolkit::Layout copy = layout.child(1);
  const Rectangle bounds = copy.bounds();
  // A layer of its own puts the copy above the cells it overlaps, and the filled background hides
  // them. The blocks are drawn with the copy's bounds as their viewport.
  renderer.start_layer(viewport);
  renderer.fill_quad(toolkit::Quad{bounds, toolkit::Border{Color::transparent(), 0.0f, placement_.radius}},
                     placement_.background);
  overlay_->widget().draw(tree.children[1], renderer, theme, style, copy, cursor, bounds);
  renderer.end_layer();
}

std::vector<toolkit::Tree> CellOverflowOverlay::children() const {
  std::vector<toolkit::Tree> trees;
  trees.emplace_back(base_.widget());
  if (overlay_) trees.emplace_back(overlay_->widget());
  return trees;
}

void CellOverflowOverlay::diff(toolkit::Tree& tree) {
  std::vector<toolkit::Widget*> widgets{base_.get()};
  if (overlay_) widgets.push_back(overlay_->get());
  tree.diff_children(widgets);
}

// Operations reach the table only. The copy repeats blocks that the table's own cell already
// holds, and running on both would meet them twice.
void CellOverflowOverlay::operate(toolkit::Tree& tree, const toolkit::Layout& layout, toolkit::Renderer& renderer,
                                  toolkit::Operation& operation) {
  base_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

// The child count is checked too, so that child 1 is never asked of a layout holding the table
// alone.
bool CellOverflowOverlay::is_over_overlay(const toolkit::Layout& layout, toolkit::Cursor cursor) const {
  return overlay_ && layout.child_count() > 1 && cursor.is_over(layout.child(1).bounds());
}

void CellOverflowOverlay::update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout,
                                 toolkit::Cursor cursor, toolkit::Renderer& renderer, toolkit::Clipboard& clipboard,
                                 toolkit::Shell& shell, const Rectangle& viewport) {
  // Over the copy, moves, presses and releases go to the copy alone, so the cells beneath it do
  // not react. Keys and the wheel still go to the table, which can therefore scroll with the
  // pointer on the copy.
  const auto* mouse = std::get_if<toolkit::mouse::Event>(&event);
  const bool is_pointer_event = mouse != nullptr && (std::holds_alternative<toolkit::mouse::CursorMoved>(*mouse) ||
                                                     std::holds_alternative<toolkit::mouse::ButtonPressed>(*mouse) ||
                                                     std::holds_alternative<toolkit::mouse::ButtonReleased>(*mouse));
  if (is_pointer_event && is_over_overlay(layout, cursor)) {
    const toolkit::Layout copy = layout.child(1);
    overlay_->widget().update(tree.children[1], event, copy, cursor, renderer, clipboard, shell, copy.bounds());
    return;
  }
  base_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell, viewport);
}

toolkit::Interaction CellOverflowOverlay::mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                                            toolkit::Cursor cursor, const Rectangle& viewport,
                                                            toolkit::Renderer& renderer) const {
  if (is_over_overlay(layout, cursor)) return toolkit::Interaction::Text;
  return base_.widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport, renderer);
}

std::unique_ptr<toolkit::Overlay> CellOverflowOverlay::overlay(toolkit::Tree& tree, const toolkit::Layout& layout,
                                                               toolkit::Renderer& renderer, const Rectangle& viewport,
                                                               toolkit::Vector translation) {
  return base_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport, translation);
}

// ---- WheelAxisFilter

void WheelAxisFilter::update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout,
                             toolkit::Cursor cursor, toolkit::Renderer& renderer, toolkit::Clipboard& clipboard,
                             toolkit::Shell& shell, const Rectangle& viewport) {
  // Sorts wheel events over the content by their stronger axis; other events pass. With
  // is_horizontal_axis_ false, x = 2 and y = -10 is filtered because 10 > 2, while equal amounts
  // pass either way.
  const auto* mouse = std::get_if<toolkit::mouse::Event>(&event);
  const auto* wheel = mouse == nullptr ? nullptr : std::get_if<toolkit::mouse::WheelScrolled>(mouse);
  if (wheel != nullptr && cursor.is_over(layout.bounds())) {
    const float across = std::abs(wheel->x);
    const float along = std::abs(wheel->y);
    const bool is_filtered = is_horizontal_axis_ ? across > along : along > across;
    if (is_filtered) {
      // Returning here leaves the event uncaptured, so a widget further out can still use it.
      if (!is_pass_through_) return;
      // In pass-through mode the content first gets a plain cursor move at the same place and then
      // the wheel event below as well. The position can be read because is_over has just held,
      // which takes a cursor with a position.
      const toolkit::Event moved{toolkit::mouse::Event{toolkit::mouse::CursorMoved{*cursor.position()}}};
      content_.widget().update(tree, moved, layout, cursor, renderer, clipboard, shell, viewport);
    }
  }
  content_.widget().update(tree, event, layout, cursor, renderer, clipboard, shell, viewport);
}

}  // namespace editor_widgets::renderers::table
