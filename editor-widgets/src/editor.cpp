/*
 * Sets up an Editor and answers what its view asks about the document: active marks and nodes,
 * estimated heights, block positions and the blocks two versions share. Both factories fill in the
 * extensions, style and providers first and then call set_up_widget, which derives renderers,
 * palette, fonts and caches from them. Block heights live in height_cache, which is emptied when
 * the capped viewport width or the shape of the document changes.
 */
#include "editor_widgets/editor.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/repair.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include "editor_widgets/editor_manager.hpp"

namespace editor_widgets {

using namespace toolkit;
using editor_core::model::Node;

Editor Editor::create(editor_core::model::EditorState state, KeyCommands commands, EditorStyle style,
                      std::vector<editor_core::extensions::ExtensionPtr> extensions, const base::Clock& clock) {
  Editor editor(std::move(state));
  editor.commands = std::move(commands);
  editor.style = std::move(style);
  editor.extensions = std::move(extensions);
  for (const auto& extension : editor.extensions) {
    for (auto& rule : extension->input_rules()) editor.input_rules.push_back(std::move(rule));
  }
  editor.providers = editor_manager::create_providers();
  // Has to come after the extensions and the style are in place, since the text styles and the
  // fonts are taken from them.
  editor.set_up_widget(clock);
  return editor;
}

Editor Editor::new_collaborative(editor_headless::HeadlessSession session,
                                 editor_core::core::EditorProviders providers, EditorStyle style,
                                 const base::Clock& clock) {
  // This refers into session, so everything needed from the core must be read before session is
  // moved into the editor at the end.
  const editor_core::core::EditorCore& core = session.core();
  Editor editor(core.state());
  editor.commands = core.keymap();
  editor.input_rules = core.input_rules();
  editor.extensions = core.extensions();
  editor.style = std::move(style);
  editor.providers = std::move(providers);
  editor.set_up_widget(clock);
  editor.session = std::make_unique<editor_headless::HeadlessSession>(std::move(session));
  return editor;
}

void Editor::set_up_widget(const base::Clock& widget_clock) {
  // Only the address is kept, so the clock passed in must outlive the editor.
  clock = &widget_clock;
  for (const auto& extension : extensions) {
    if (auto text_style = extension->text_style()) {
      renderers.register_text_style(std::string{extension->name()}, std::move(text_style));
    }
  }
  renderers::register_block_renderers(renderers);
  // The palette has to be set before the mark renderers are registered, because they are given it.
  palette = EditorPalette::of(ui_extensions::is_dark_mode());
  renderers::register_mark_renderers(renderers, palette);
  keymap = editor_core::model::base_commands::base_keymap();
  // One reading serves all three times, so activity, clicks and resizes start out from the same
  // instant.
  const Instant started = now();
  last_activity_at = started;
  last_click_at = started;
  last_resize_at = started;
  // Starts with the rasters that put_raster_image has already shared, in this editor or another.
  raster_images = SHARED_RASTER_IMAGES().snapshot();
  editor_core::extensions::BubbleMenuRegistry::from_extensions(bubble_menus);
  caret_bounds = std::make_shared<std::optional<Rectangle>>();
  caret_line_info = std::make_shared<std::optional<CaretLineInfo>>();
  height_cache = ui_extensions::measured_block::make_block_heights();
  fonts = EditorFonts::from_style(style);
}

// A range asks the document whether it has the mark. A bare caret has no text to ask about, so
// only the stored marks count, and without any the answer is false. A mark the schema does not
// know is never active.
bool Editor::is_mark_active(std::string_view mark_name) const {
  if (!state.schema().find_mark_type(mark_name)) return false;
  const auto [from, to] = state.selection().range();
  if (from != to) return state.doc().range_has_mark(from, to, mark_name);
  const auto& stored = state.stored_marks();
  return stored && std::ranges::any_of(*stored, [&](const auto& mark) { return mark.name() == mark_name; });
}

bool Editor::is_node_active(std::string_view node_type_name) const {
  const Node& doc = state.doc();
  const std::size_t from = state.selection().range().first;
  // The last position of the document is the end of its content.
  if (from >= doc.node_size()) return false;
  const auto resolved = doc.resolve(from);
  // The path holds the enclosing nodes as well, so a caret in a paragraph inside a list reports
  // both the paragraph and the list as active.
  return std::ranges::any_of(resolved.path, [&](const Node& node) { return node.type_name() == node_type_name; });
}

// Limits the width to the content width plus padding. With a content width of 700 and padding of
// 20 on each side the cap is 740, so going from 1000 to 900 leaves 740 in force and keeps the
// cached heights.
float Editor::apply_viewport_width(float width) {
  const float cap = static_cast<float>(style.padding.left) + max_content_width + static_cast<float>(style.padding.right);
  // NaN needs its own case: it compares false with everything, so std::min would hand it back as
  // the width.
  const float capped = std::isnan(width) ? cap : std::min(width, cap);
  if (std::abs(viewport_width - capped) > std::numeric_limits<float>::epsilon()) height_cache->borrow_mut()->clear();
  viewport_width = capped;
  return capped;
}

void Editor::set_viewport_width(float width) {
  apply_viewport_width(width);
  pending_viewport_width.reset();
}

void Editor::resize_viewport(float width) {
  // The pending value is the capped width, not the raw one. set_viewport_width applies the same
  // cap but drops whatever is pending.
  pending_viewport_width = apply_viewport_width(width);
  last_resize_at = now();
}

namespace {

// What the estimate assumes of text it does not shape.
constexpr float kGlyphWidthFactor = 0.48f;
constexpr float kMinTextWidth = 100.0f;
constexpr float kTableRowHeight = 40.0f;
constexpr float kDefaultImageHeight = 200.0f;
constexpr float kRuleHeight = 1.0f;

// A heading's space below grows with its size: level 1 (and a level that cannot be read) most, level 2 a little,
// the smaller ones not at all.
double heading_spacing_factor(const Node& heading) {
  const auto* level = heading.attr("level");
  std::optional<std::uint8_t> byte;
  // The unsigned test goes first because is_number_integer is true for unsigned values too, and
  // reading one above the int64 maximum as signed would change it. Such a value stays unread and
  // counts as level 1.
  if (level && level->is_number_unsigned()) {
    const auto value = level->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      byte = static_cast<std::uint8_t>(value);
    }
  } else if (level && level->is_number_integer()) {
    byte = static_cast<std::uint8_t>(level->get<std::int64_t>());
  }
  if (!byte || *byte == 1) return 1.1;
  return *byte == 2 ? 1.05 : 1.0;
}

// Text and leaf blocks do not count, so a node holding only those is estimated as lines of text
// instead of as a container.
bool holds_blocks(const Node& node) {
  return std::ranges::any_of(node.content(), [](const Node& child) {
    return !child.is_text() && !editor_core::model::is_leaf_block(child);
  });
}

}  // namespace

// Guesses a height without shaping text. With font size 16, scale 1, line height 1.5, spacing 10
// and 768 of text width, a glyph is 7.68 wide and a line holds about 100. A paragraph of 250 bytes
// then takes 3 lines of 24 plus 10, which is 82.
float Editor::estimate_block_height(const Node& node) const {
  const float spacing = static_cast<float>(style.block_spacing);
  const std::string& type = node.type_name();
  if (type == "horizontal_rule") return spacing + kRuleHeight;
  if (type == "image") {
    const auto* height = node.attr("height");
    if (height && height->is_number()) return static_cast<float>(height->get<double>()) + spacing;
    return kDefaultImageHeight + spacing;
  }
  if (type == "table") {
    // A table without rows still gets the height of one.
    return static_cast<float>(std::max<std::size_t>(node.child_count(), 1)) * kTableRowHeight + spacing;
  }
  if (holds_blocks(node)) {
    float sum = 0.0f;
    for (const Node& child : node.content()) sum += estimate_block_height(child);
    // Each child's estimate already includes its own spacing; the container adds one more for
    // itself.
    return sum + spacing;
  }

  const double font = style.font_size * renderers.text_style(node).scale;
  const double line = font * style.line_height;
  const float glyph = static_cast<float>(font) * kGlyphWidthFactor;
  // The lower bound keeps the width positive when the viewport is still 0 or narrower than its
  // padding.
  const float width = std::max(
      viewport_width - static_cast<float>(style.padding.left) - static_cast<float>(style.padding.right), kMinTextWidth);
  const float per_line = std::max(width / glyph, 1.0f);
  std::size_t bytes = 0;
  for (const Node& child : node.content()) {
    // Counts UTF-8 bytes, not characters, so text outside ASCII is estimated longer than its
    // character count suggests.
    if (const std::string* text = child.text()) bytes += text->size();
  }
  // An empty block still takes up one line.
  const float lines = std::max(std::ceil(static_cast<float>(bytes) / per_line), 1.0f);
  float extra = spacing;
  if (type == "heading") {
    const double wide = spacing;
    // At a spacing of 10, a level 2 heading gets 10.5 below and 9 more, 19.5 in all.
    extra = static_cast<float>(wide * heading_spacing_factor(node) + wide * 0.9);
  }
  return lines * static_cast<float>(line) + extra;
}

// The number of body blocks and the end position stand for the document's shape. A change in
// either empties the cache; an edit that keeps both leaves it alone.
void Editor::validate_height_cache(std::uint64_t body_blocks, std::uint64_t end) const {
  const std::pair shape{body_blocks, end};
  if (height_cache_key == shape) return;
  height_cache->borrow_mut()->clear();
  height_cache_key = shape;
}

// Returns the start of each body block and, last, the end of the content, so neighbouring entries
// bound a block. With a title of size 5 and blocks of 7 and 3 the result is 6, 13, 16. A title is
// left out only as the first child, but its size still shifts the rest.
std::vector<Editor::Position> Editor::body_block_positions(const Node& doc) {
  std::vector<Position> positions;
  positions.reserve(doc.child_count() + 1);
  Position pos = 1;
  for (std::size_t i = 0; i < doc.child_count(); ++i) {
    const Node& block = doc.child(i);
    if (i != 0 || block.type_name() != "title") positions.push_back(pos);
    pos += block.node_size();
  }
  positions.push_back(pos);
  return positions;
}

// Counts the blocks shared at the front and at the back, so only those between need new work.
// Going from A, B, C to A, X, C gives 1 and 1.
std::pair<std::size_t, std::size_t> Editor::unchanged_blocks(const Node& before, const Node& after) {
  const std::span<const Node> old_blocks = before.content().nodes();
  const std::span<const Node> blocks = after.content().nodes();
  const std::size_t common = std::min(old_blocks.size(), blocks.size());
  std::size_t front = 0;
  while (front < common && blocks[front].is_same(old_blocks[front])) ++front;
  std::size_t back = 0;
  // Stopping at common - front keeps a block from being counted twice: when A, A shrinks to A, the
  // front takes the only block and the back must stay 0.
  while (back < common - front && blocks[blocks.size() - 1 - back].is_same(old_blocks[old_blocks.size() - 1 - back])) {
    ++back;
  }
  return {front, back};
}

void Editor::set_image_entry(std::string src, ImageEntry entry) { image_entries.insert_or_assign(std::move(src), std::move(entry)); }

void Editor::put_raster_image(std::string src, ImageHandle handle) {
  // The editor's own map gets copies first, because the shared store then takes src and handle by
  // move.
  raster_images.insert_or_assign(src, handle);
  SHARED_RASTER_IMAGES().put(std::move(src), std::move(handle));
}

void Editor::apply_palette(const EditorPalette& new_palette) {
  palette = new_palette;
  // Marks that depend on the palette are registered again, so that they are drawn with the new
  // colours.
  renderers::register_palette_mark_renderers(renderers, palette);
}

bool Editor::extension_claims_node(std::span<const editor_core::extensions::ExtensionPtr> extensions,
                                   const Node& node) {
  for (const auto& extension : extensions) {
    for (const auto& type : extension->node_types()) {
      // Both the type name and the extension's consent are needed. If one extension declines the
      // node, a later one with the same type may still claim it.
      if (type->name == node.type_name() && extension->is_node_selectable(node)) return true;
    }
  }
  return false;
}

ui_extensions::clipped_text_input::ClippedTextInput::StyleFn tag_input_style(const ui_extensions::AppPalette& palette) {
  TextInputStyle style;
  style.background = Background{Color::transparent()};
  style.icon_color = Color::from_rgb8(0x34, 0x7E, 0xFF);
  style.placeholder_color = palette.secondary_text;
  style.value_color = palette.text;
  style.selection_color = palette.selection_tint;
  // The style is captured by value, so the function does not depend on the palette's lifetime, but
  // a palette change needs a new function. Theme and input status are ignored, which makes the
  // field look the same in every state.
  return [style](const Theme&, InputStatus) { return style; };
}

}  // namespace editor_widgets
