#include <algorithm>
#include <any>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <editor_core/model/resolved_pos.hpp>
#include <editor_core/model/search.hpp>

#include "editor_widgets/block_window.hpp"
#include "editor_widgets/bubble_menu.hpp"
#include "editor_widgets/editor_header.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/measured_block.hpp"
#include "ui_extensions/popover.hpp"

namespace editor_widgets {

using editor_core::model::Fragment;
using editor_core::model::Node;
using editor_core::model::SelectionKind;
using toolkit::Element;
using toolkit::Fill;

namespace {

// What the view reckons the pieces above the body take, before any of them is laid out.
constexpr float kExtraElementHeight = 120.0f;
constexpr float kClickStripHeight = 12.0f;
// Room under the last block: enough to scroll a long page's end up from the window's bottom edge, and to keep an
// open bubble menu under the last line inside the page.
constexpr float kTallPageEstimate = 350.0f;
constexpr float kTallPageBottomSpace = 250.0f;
constexpr float kBubbleMenuBottomSpace = 200.0f;
// Between the caret's line and the link editor under (or above) it.
constexpr float kLinkEditorGap = 2.0f;
// Below one measured block in this many, the measured heights are placed by position instead of looked up per block.
constexpr std::size_t kFewMeasuredBlocks = 8;

std::optional<std::size_t> selected_image(const editor_core::model::EditorState& state) {
  const auto& selection = state.selection();
  if (selection.kind != SelectionKind::Node) return std::nullopt;
  const auto resolved = state.doc().resolve(selection.first);
  const bool is_image = (resolved.node_after && resolved.node_after->type_name() == "image") ||
                        resolved.parent().type_name() == "image";
  return is_image ? std::optional{selection.first} : std::nullopt;
}

// Makes the run [from, old_to) of `values` as long as [from, new_to), inserting or dropping at its end; what follows
// the run moves along.
template <class T>
void resize_run(std::vector<T>& values, std::size_t from, std::size_t old_to, std::size_t new_to) {
  const auto at = [&](std::size_t index) { return values.begin() + static_cast<std::ptrdiff_t>(index); };
  if (new_to > old_to) {
    values.insert(at(old_to), new_to - old_to, T{});
  } else if (new_to < old_to) {
    values.erase(at(std::max(new_to, from)), at(old_to));
  }
}

bool starts_with_title(const Node& doc) { return doc.child_count() > 0 && doc.child(0).type_name() == "title"; }

}  // namespace

const Editor::BlockEstimates& Editor::block_estimates() const {
  const Node& doc = state.doc();
  const std::size_t count = doc.child_count();
  const bool is_valid = block_estimates_ && block_estimates_->viewport_width == viewport_width &&
                        block_estimates_->style == style && starts_with_title(block_estimates_->doc) == starts_with_title(doc);
  if (is_valid && &block_estimates_->doc.content() == &doc.content()) return *block_estimates_;
  if (!is_valid) {
    std::vector<float> estimates(count);
    for (std::size_t i = 0; i < count; ++i) estimates[i] = estimate_block_height(doc.child(i));
    block_estimates_.emplace(BlockEstimates{doc, body_block_positions(doc), std::move(estimates), viewport_width, style});
    return *block_estimates_;
  }

  // Only the blocks between the unchanged runs are new; the others keep their estimates, and the positions of those
  // after the new ones move by the change in length.
  BlockEstimates& known = *block_estimates_;
  const std::size_t old_count = known.doc.child_count();
  const auto [front, back] = unchanged_blocks(known.doc, doc);
  const std::size_t old_middle_end = old_count - back;
  const std::size_t middle_end = count - back;
  resize_run(known.estimates, front, old_middle_end, middle_end);
  for (std::size_t i = front; i < middle_end; ++i) known.estimates[i] = estimate_block_height(doc.child(i));

  // Body index = child index - first.
  const std::size_t first = starts_with_title(doc) ? 1 : 0;
  const auto body_index = [first](std::size_t child) { return std::max(child, first) - first; };
  std::vector<Position>& positions = known.body_positions;
  const Position old_end = positions.back();
  const Position end = 1 + doc.content().size();
  resize_run(positions, body_index(front), body_index(old_middle_end), body_index(middle_end));
  const Fragment& blocks = doc.content();
  for (std::size_t i = std::max(front, first); i < middle_end; ++i) positions[i - first] = 1 + blocks.offset_of(i);
  // Unsigned arithmetic: adding the wrapped difference moves each position back as well as forward.
  const Position shift = end - old_end;
  for (std::size_t b = body_index(middle_end); b < positions.size(); ++b) positions[b] += shift;
  known.doc = doc;
  return known;
}

std::vector<float> Editor::body_block_heights() const {
  const BlockEstimates& known = block_estimates();
  const std::vector<Position>& positions = known.body_positions;
  const std::vector<float>& estimates = known.estimates;
  const std::size_t block_count = positions.size() - 1;
  validate_height_cache(block_count, positions.back());
  const std::size_t first_child = estimates.size() - block_count;
  std::vector<float> heights(estimates.begin() + static_cast<std::ptrdiff_t>(first_child), estimates.end());
  const auto cache = height_cache->borrow();
  if (cache->size() * kFewMeasuredBlocks < block_count) {
    // Few blocks measured (the usual case after an edit, which empties the cache): each finds its block by position
    // rather than every block asking the cache.
    const auto starts = std::span{positions}.first(block_count);
    for (const auto& [position, height] : *cache) {
      const auto at = std::ranges::lower_bound(starts, position);
      if (at != starts.end() && *at == position) heights[static_cast<std::size_t>(at - starts.begin())] = height;
    }
    return heights;
  }
  for (std::size_t i = 0; i < block_count; ++i) {
    const auto cached = cache->find(positions[i]);
    if (cached != cache->end()) heights[i] = cached->second;
  }
  return heights;
}

Element Editor::view(const editor::HeaderMeta* meta, std::span<const std::string> tags,
                     const editor::TagInputState& tag_input, const editor::TagScope& tag_scope, bool header_only,
                     bool hide_header, std::optional<Element> extra_element, bool hide_history_button) const {
  const Node& doc = state.doc();
  const auto [selection_from, selection_to] = state.selection().range();

  renderers::RenderContext context;
  context.editor = this;
  context.registry = &renderers;
  context.fonts = &fonts;
  context.settings = &style;
  context.palette = &palette;
  context.selected_image = selected_image(state);
  if (resize_handle != 4 && image_resize_size) {
    context.image_resize = renderers::ImageResize{image_resize_pos, image_resize_size->first, image_resize_size->second};
  }
  if (column_resize && column_widths_live) {
    context.column_resize = renderers::ColumnResize{resized_column_table, *column_widths_live};
  }
  const auto* search = state.plugin_state_by_type<editor_core::model::search::SearchState>();
  if (search && search->current_index && *search->current_index < search->matches.size()) {
    context.current_match = search->matches[*search->current_index];
  }
  context.hovered_table = hovered_table;
  context.table_menu = table_menu;
  context.collaborator_cursors = collaborator_cursors;
  if (ime_preedit) context.preedit = ime_preedit->text;
  context.image_tables = {&raster_images,  &svg_images,           &loading_images, &failed_images,
                          &uploading_images, &upload_failed_images, &image_entries};
  context.table_scroll_offsets = &table_scroll_offsets;
  context.caret_bounds = &caret_bounds;
  context.caret_line_info = &caret_line_info;
  context.viewport_width = viewport_width;
  context.scroll_offset = scroll_viewport.first;
  context.viewport_height = scroll_viewport.second;
  context.caret_visible = caret_visible;
  context.caret_accent = caret_accent;
  context.caret_bias_forward = caret_bias_forward;

  toolkit::Flex column = toolkit::column();
  // Where the next child is expected to start, from the top of the page.
  float y = static_cast<float>(style.padding.top);

  const bool has_title = doc.child_count() > 0 && doc.child(0).type_name() == "title";
  if (has_title) {
    const Node& title = doc.child(0);
    if (editor::shows_untitled_placeholder(title, state.selection())) {
      column.push(editor::untitled_placeholder(*this));
    } else {
      context.node = &title;
      context.pos = 1;
      context.block_top = 0.0f;
      column.push(renderers::render_block::render_block(context, {}, false));
    }
    y += estimate_block_height(title);
  }

  if (!hide_header) {
    column.push(editor::header_view(*this, meta, tags, tag_input, tag_scope, header_only || hide_history_button));
    y += editor::header_height(style, meta != nullptr);
  }
  if (extra_element) {
    column.push(std::move(*extra_element));
    y += kExtraElementHeight;
  }

  if (!header_only) {
    column.push(toolkit::mouse_area(toolkit::space(Fill, toolkit::fixed(kClickStripHeight)))
                    .on_press(EditorMessage{EditorMessage::ClickBelowTitle{}}));
    y += kClickStripHeight;
    const float body_top = y;

    const std::vector<float> heights = body_block_heights();
    const std::vector<Position>& positions = block_estimates_->body_positions;
    const std::size_t block_count = heights.size();
    const std::size_t first_child = has_title ? 1 : 0;

    block_window::Anchors anchors;
    anchors.selection_head = state.selection().head();
    if (selection_from != selection_to) anchors.selection = std::pair{selection_from, selection_to};
    if (context.current_match) anchors.current_match_from = context.current_match->first;
    anchors.collaborator_positions.reserve(collaborator_cursors.size());
    for (const CollaboratorCursor& cursor : collaborator_cursors) anchors.collaborator_positions.push_back(cursor.position);
    const float body_offset = std::max(scroll_viewport.first - body_top, 0.0f);
    const std::vector<std::size_t> built =
        block_window::built_blocks(positions, heights, body_offset, scroll_viewport.second, anchors);

    // Skipped runs become one space each, so a long document costs a handful of elements however far it scrolls.
    float gap = 0.0f;
    const auto flush_gap = [&] {
      if (gap > 0.0f) column.push(toolkit::space(Fill, toolkit::fixed(gap)));
      gap = 0.0f;
    };
    auto next_built = built.begin();
    for (std::size_t i = 0; i < block_count; ++i) {
      if (next_built != built.end() && *next_built == i) {
        ++next_built;
        flush_gap();
        context.node = &doc.child(first_child + i);
        context.pos = positions[i];
        context.block_top = y;
        // Keyed by index so that a block keeps its widget state (its shaped text) while the window slides over it.
        column.push_keyed(i, ui_extensions::measured_block::measured_block(
                                 renderers::render_block::render_block(context, {}, false), height_cache, positions[i]));
      } else {
        gap += heights[i];
      }
      y += heights[i];
    }
    flush_gap();
  }

  float estimated_page = y;
  if (header_only) {
    estimated_page = 0.0f;
    for (const Node& block : doc.content()) estimated_page += estimate_block_height(block);
  }
  estimated_page += static_cast<float>(style.padding.top) + static_cast<float>(style.padding.bottom);
  const float bottom_space = std::max(estimated_page > kTallPageEstimate ? kTallPageBottomSpace : 0.0f,
                                      bubble_menu_key ? kBubbleMenuBottomSpace : 0.0f);

  const auto& padding = style.padding;
  Element page = toolkit::container(toolkit::column(std::move(column),
                                                    toolkit::mouse_area(toolkit::space(Fill, toolkit::fixed(bottom_space)))
                                                        .on_press(EditorMessage{EditorMessage::ClickBelowContent{}})))
                     .padding(toolkit::Padding{static_cast<float>(padding.top), static_cast<float>(padding.right),
                                               static_cast<float>(padding.bottom), static_cast<float>(padding.left)})
                     .max_width(static_cast<float>(padding.left) + max_content_width + static_cast<float>(padding.right));
  // The page entry of the appearance's palette: white, or the dark grey of the window's other dark surfaces.
  const toolkit::Color background = EditorPalette::of(ui_extensions::is_dark_mode())[4];
  Element framed = toolkit::container(std::move(page))
                       .width(Fill)
                       .align_x(toolkit::Alignment::Center)
                       .style([background](const toolkit::Theme&) {
                         return toolkit::BoxStyle{.background = toolkit::Background{background}};
                       });

  // The link editor floats under the caret while the menu is open, but not while a drag is still selecting.
  const auto* link_menu = std::any_cast<LinkBubbleState>(&bubble_menu_state);
  const std::optional<toolkit::Rectangle> caret = caret_bounds ? *caret_bounds : std::nullopt;
  if (mouse_down || bubble_menu_key != "link" || link_menu == nullptr || !caret) return framed;
  return ui_extensions::popover::popover(std::move(framed), editor::link_editor(link_menu->href, link_menu->text, palette),
                                         toolkit::Point{caret->x, caret->y + caret->height})
      .gap(kLinkEditorGap);
}

}  // namespace editor_widgets
