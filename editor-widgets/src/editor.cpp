#include "editor_widgets/editor.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <editor_core/model/base_commands.hpp>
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
  editor.set_up_widget(clock);
  return editor;
}

Editor Editor::new_collaborative(editor_headless::HeadlessSession session,
                                 editor_core::core::EditorProviders providers, EditorStyle style,
                                 const base::Clock& clock) {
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
  clock = &widget_clock;
  for (const auto& extension : extensions) {
    if (auto text_style = extension->text_style()) {
      renderers.register_text_style(std::string{extension->name()}, std::move(text_style));
    }
  }
  renderers::register_block_renderers(renderers);
  palette = EditorPalette::of(ui_extensions::is_dark_mode());
  renderers::register_mark_renderers(renderers, palette);
  keymap = editor_core::model::base_commands::base_keymap();
  const Instant started = now();
  last_activity_at = started;
  last_click_at = started;
  last_resize_at = started;
  raster_images = SHARED_RASTER_IMAGES().snapshot();
  editor_core::extensions::BubbleMenuRegistry::from_extensions(bubble_menus);
  caret_bounds = std::make_shared<std::optional<Rectangle>>();
  caret_line_info = std::make_shared<std::optional<CaretLineInfo>>();
  height_cache = std::make_shared<HeightCache>();
  fonts = EditorFonts::from_style(style);
}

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
  return std::ranges::any_of(resolved.path, [&](const Node& node) { return node.type_name() == node_type_name; });
}

float Editor::apply_viewport_width(float width) {
  const float cap = static_cast<float>(style.padding.left) + max_content_width + static_cast<float>(style.padding.right);
  const float capped = std::isnan(width) ? cap : std::min(width, cap);
  if (std::abs(viewport_width - capped) > std::numeric_limits<float>::epsilon()) height_cache->clear();
  viewport_width = capped;
  return capped;
}

void Editor::set_viewport_width(float width) {
  apply_viewport_width(width);
  pending_viewport_width.reset();
}

void Editor::resize_viewport(float width) {
  pending_viewport_width = apply_viewport_width(width);
  last_resize_at = now();
}

void Editor::set_image_entry(std::string src, ImageEntry entry) { image_entries.insert_or_assign(std::move(src), std::move(entry)); }

void Editor::put_raster_image(std::string src, ImageHandle handle) {
  raster_images.insert_or_assign(src, handle);
  SHARED_RASTER_IMAGES().put(std::move(src), std::move(handle));
}

void Editor::apply_palette(const EditorPalette& new_palette) {
  palette = new_palette;
  renderers::register_palette_mark_renderers(renderers, palette);
}

bool Editor::extension_claims_node(std::span<const editor_core::extensions::ExtensionPtr> extensions,
                                   const Node& node) {
  for (const auto& extension : extensions) {
    for (const auto& type : extension->node_types()) {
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
  return [style](const Theme&, InputStatus) { return style; };
}

}  // namespace editor_widgets
