// The renderers an editor draws its document with: block renderers by node type, mark renderers by mark name and
// text styles by extension name. Filled when the editor is built (the palette switch registers the colour-carrying
// mark renderers again); renderers are stateless shared closures, so the registry hands out references and never
// copies one. Used on the editor's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/node_type.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers {

// How a mark changes the text it covers.
struct MarkStyle {
  std::optional<toolkit::Color> color;
  std::optional<toolkit::Color> background;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  bool code = false;  // drawn in the monospace font
  friend bool operator==(const MarkStyle&, const MarkStyle&) = default;
};

using editor_core::extensions::TextStyle;
using editor_core::extensions::TextStyleFn;
// Returns nothing to decline a block, which then goes to the default text block. The context is the renderer's
// own (a renderer may take it by value); the rvalue reference only spares the call a second move.
using BlockRendererFn = std::function<std::optional<toolkit::Element>(RenderContext&&)>;
using MarkRendererFn = std::function<MarkStyle(const editor_core::model::Mark&)>;
using BlockRenderer = std::shared_ptr<const BlockRendererFn>;
using MarkRenderer = std::shared_ptr<const MarkRendererFn>;
using TextStyleRenderer = std::shared_ptr<const TextStyleFn>;

class RendererRegistry {
 public:
  // Each replaces (and releases) what was registered under the same name.
  void register_block_renderer(std::string name, BlockRenderer renderer);
  void register_mark_renderer(std::string name, MarkRenderer renderer);
  void register_text_style(std::string name, TextStyleRenderer style);

  const BlockRenderer* block_renderer(std::string_view name) const;
  const MarkRenderer* mark_renderer(std::string_view name) const;
  // The style registered under the node's type name, evaluated for the node; scale 1.0 when there is none.
  TextStyle text_style(const editor_core::model::Node& node) const;

  std::size_t block_renderer_count() const { return block_renderers_.size(); }
  std::size_t mark_renderer_count() const { return mark_renderers_.size(); }
  std::size_t text_style_count() const { return text_styles_.size(); }

 private:
  // A registry holds a handful of names per map and is asked twice for every block drawn, so a flat list searched
  // front to back (names told apart mostly by their length) beats hashing the name.
  template <class V>
  class Map {
   public:
    void insert_or_assign(std::string name, V value);
    const V* find(std::string_view name) const;
    std::size_t size() const { return entries_.size(); }

   private:
    std::vector<std::pair<std::string, V>> entries_;
  };
  Map<BlockRenderer> block_renderers_;
  Map<MarkRenderer> mark_renderers_;
  Map<TextStyleRenderer> text_styles_;
};

// The eight block renderers, in their order: "blockquote", "image", "horizontal_rule", "task_list", "code_block",
// "table", "bullet_list", "ordered_list". Each has its own renderer (its header beside this one).
void register_block_renderers(RendererRegistry& registry);

// The seven mark renderers, in their order: "bold", "italic", "underline", "strikethrough", then the three that
// copy colours out of the palette ("highlight", "code", "link").
void register_mark_renderers(RendererRegistry& registry, const EditorPalette& palette);
// Only "highlight", "code" and "link", with the colours of `palette`: what a palette switch registers again.
void register_palette_mark_renderers(RendererRegistry& registry, const EditorPalette& palette);

}  // namespace editor_widgets::renderers
