// What one block's renderer is given: the block, the editor's fonts, style, palette and the state the renderers
// read, and the two callbacks through which container renderers draw their children. Built by the caller once per
// block and passed by value; it refers to the document and the editor (which outlive the view build) instead of
// copying them, so copying a context copies no strings and no tables, and counts only the shared cells'
// references. Used on the thread that builds the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "editor_core/model/node.hpp"
#include "editor_widgets/collaborator_cursor.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "editor_widgets/editor_style.hpp"
#include "editor_widgets/rich_text.hpp"
#include "editor_widgets/shared_raster_images.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/widget.hpp"
#include "ui_extensions/animated_image.hpp"

namespace editor_widgets {

class Editor;

// An animated picture's frames and the one on screen.
using ImageEntry = ui_extensions::animated_image::AnimatedFrames;

namespace renderers {

class RendererRegistry;

// Where a block sits among its parents; the default text block indents and decorates by it.
enum class BlockContextKind : std::uint8_t { Plain = 0, Blockquote = 2, ListItem = 3, TaskItem = 4 };

struct BlockContext {
  BlockContextKind kind = BlockContextKind::Plain;
  bool checked = false;  // TaskItem only
  float indent = 0.0f;   // ListItem and TaskItem: the room the list marker takes
  friend bool operator==(BlockContext, BlockContext) = default;
};

struct RenderContext;
// The callbacks are stateless, so plain functions: handing them to a child copies a pointer, with no reference
// count and no allocation.
using RenderBlockFn = toolkit::Element (*)(RenderContext, BlockContext);
using RenderBlockInTableCellFn = toolkit::Element (*)(RenderContext, BlockContext, float);

using SvgImages = std::unordered_map<std::string, std::vector<std::uint8_t>>;
using ImageSources = std::unordered_set<std::string>;
using ImageEntries = std::unordered_map<std::string, ImageEntry>;
using TableScrollOffsets = std::unordered_map<std::size_t, std::pair<float, float>>;

struct ImageResize {
  std::size_t position = 0;
  float width = 0.0f;
  float height = 0.0f;
};

struct ColumnResize {
  std::size_t table_position = 0;
  std::span<const float> widths;
};

// The editor's image tables; an absent table reads as empty.
struct ImageTables {
  const RasterImages* raster_images = nullptr;
  const SvgImages* svg_images = nullptr;
  const ImageSources* loading_images = nullptr;
  const ImageSources* failed_images = nullptr;
  const ImageSources* uploading_images = nullptr;
  const ImageSources* upload_failed_images = nullptr;
  const ImageEntries* image_entries = nullptr;
};

struct RenderContext {
  const editor_core::model::Node* node = nullptr;
  std::size_t pos = 0;  // just before the block's opening token; its content starts at pos + 1
  const Editor* editor = nullptr;
  const RendererRegistry* registry = nullptr;
  const EditorFonts* fonts = nullptr;
  const EditorStyle* settings = nullptr;
  const EditorPalette* palette = nullptr;
  std::optional<std::size_t> selected_image;
  std::optional<ImageResize> image_resize;
  std::optional<std::size_t> hovered_table;
  std::optional<std::size_t> table_menu;
  std::optional<std::pair<std::size_t, std::size_t>> current_match;
  std::span<const CollaboratorCursor> collaborator_cursors;
  std::optional<ColumnResize> column_resize;
  std::optional<std::string_view> preedit;
  ImageTables image_tables;
  const TableScrollOffsets* table_scroll_offsets = nullptr;
  // Always present in the context a renderer receives: the dispatch installs them.
  RenderBlockFn render_block = nullptr;
  RenderBlockInTableCellFn render_block_in_table_cell = nullptr;
  // Written while drawing by the rich text that holds the caret; absent where nothing should be written.
  // The editor's handles, which outlive the view build: a widget that draws later takes its own reference while it
  // is built, and a context copy counts none, which keeps the context a plain copyable record.
  const std::shared_ptr<std::optional<toolkit::Rectangle>>* caret_bounds = nullptr;
  const std::shared_ptr<std::vector<CursorLabel>>* cursor_labels = nullptr;
  const std::shared_ptr<std::optional<CaretLineInfo>>* caret_line_info = nullptr;
  float viewport_width = 0.0f;  // the editor's at top level, the cell's inside a table cell
  float scroll_offset = 0.0f;
  float viewport_height = 0.0f;
  float block_top = 0.0f;
  bool caret_visible = true;
  bool caret_accent = false;
  bool caret_bias_forward = true;
};

}  // namespace renderers
}  // namespace editor_widgets
