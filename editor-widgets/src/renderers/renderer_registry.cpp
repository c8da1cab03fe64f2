/*
 * Keeps the functions that render blocks and marks and style text nodes, and finds them by name.
 * Each of the three maps is a flat list of name and function pairs, searched from the front.
 * Registration comes first; the lookups then answer an unknown name with null or, for text styles,
 * with a default style.
 */
#include "editor_widgets/renderers/renderer_registry.hpp"

#include <cassert>

namespace editor_widgets::renderers {

// Keeps each name at most once: a known name has its value replaced in place, so the last
// registration wins, and a new name goes to the end.
template <class V>
void RendererRegistry::Map<V>::insert_or_assign(std::string name, V value) {
  for (auto& [existing, held] : entries_) {
    if (existing == name) {
      held = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(value));
}

// Returns a pointer to the stored value itself, or null for an unknown name. The empty name is let
// past the first-letter test, since front() on an empty string is undefined.
template <class V>
const V* RendererRegistry::Map<V>::find(std::string_view name) const {
  for (const auto& [existing, held] : entries_) {
    // Names of one length mostly differ in their first letter ("paragraph", "task_list"), which spares the
    // comparison call.
    if (existing.size() == name.size() && (name.empty() || existing.front() == name.front()) && existing == name) {
      return &held;
    }
  }
  return nullptr;
}

void RendererRegistry::register_block_renderer(std::string name, BlockRenderer renderer) {
  assert(renderer);
  block_renderers_.insert_or_assign(std::move(name), std::move(renderer));
}

void RendererRegistry::register_mark_renderer(std::string name, MarkRenderer renderer) {
  assert(renderer);
  mark_renderers_.insert_or_assign(std::move(name), std::move(renderer));
}

void RendererRegistry::register_text_style(std::string name, TextStyleRenderer style) {
  assert(style);
  text_styles_.insert_or_assign(std::move(name), std::move(style));
}

const BlockRenderer* RendererRegistry::block_renderer(std::string_view name) const {
  return block_renderers_.find(name);
}

const MarkRenderer* RendererRegistry::mark_renderer(std::string_view name) const { return mark_renderers_.find(name); }

TextStyle RendererRegistry::text_style(const editor_core::model::Node& node) const {
  const TextStyleRenderer* found = text_styles_.find(node.type_name());
  if (found == nullptr) return TextStyle{};
  // One star reaches the stored handle, the other the function it holds.
  return (**found)(node);
}

namespace {

// The pointer to member picks the one field of a default MarkStyle that the returned function
// sets, so one helper serves all four plain marks.
MarkRenderer flag(bool MarkStyle::*field) {
  return std::make_shared<const MarkRendererFn>([field](const editor_core::model::Mark&) {
    MarkStyle style;
    style.*field = true;
    return style;
  });
}

}  // namespace

void register_mark_renderers(RendererRegistry& registry, const EditorPalette& palette) {
  registry.register_mark_renderer("bold", flag(&MarkStyle::bold));
  registry.register_mark_renderer("italic", flag(&MarkStyle::italic));
  registry.register_mark_renderer("underline", flag(&MarkStyle::underline));
  registry.register_mark_renderer("strikethrough", flag(&MarkStyle::strikethrough));
  register_palette_mark_renderers(registry, palette);
}

// Copies the colours out of the palette into the functions, so they do not follow a later palette.
// Calling this again with another palette replaces the three entries in place and leaves the four
// plain marks alone.
void register_palette_mark_renderers(RendererRegistry& registry, const EditorPalette& palette) {
  const toolkit::Color highlight = palette[EditorPalette::highlight];
  registry.register_mark_renderer("highlight", std::make_shared<const MarkRendererFn>(
                                                   [highlight](const editor_core::model::Mark&) {
                                                     return MarkStyle{.background = highlight};
                                                   }));
  const toolkit::Color code_text = palette[EditorPalette::code_text];
  const toolkit::Color code_background = palette[EditorPalette::code_background];
  registry.register_mark_renderer(
      "code", std::make_shared<const MarkRendererFn>([code_text, code_background](const editor_core::model::Mark&) {
        return MarkStyle{.color = code_text, .background = code_background, .code = true};
      }));
  // Links are told apart by colour alone; no underline.
  const toolkit::Color link = palette[EditorPalette::link];
  registry.register_mark_renderer("link", std::make_shared<const MarkRendererFn>(
                                              [link](const editor_core::model::Mark&) {
                                                return MarkStyle{.color = link};
                                              }));
}

}  // namespace editor_widgets::renderers
