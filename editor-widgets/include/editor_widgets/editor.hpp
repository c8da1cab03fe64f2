// The editor widget's state: one rich-text editor as the interface shows it (the document with its selection and
// plugins, the key bindings, the renderers, fonts, layout values and colours, the image tables, and what the
// pointer, keyboard, input method, image and table gestures, bubble menu and caret need between two frames).
// One per open document, and one per page the thumbnail worker draws off screen. A record: the update, the key
// handling and the view read and write its fields directly.
//
// Main thread only (the thumbnail worker's editors: that worker's thread), like the widgets; the shared cells are
// written while drawing on the same thread.
#pragma once

#include <any>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <base/clock.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/bubble_menu.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_headless/session.hpp>

#include "editor_widgets/collaborator_cursor.hpp"
#include "editor_widgets/document_images.hpp"
#include "editor_widgets/editor_header.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "editor_widgets/editor_style.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "editor_widgets/shared_raster_images.hpp"
#include "toolkit/event.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/subscription.hpp"
#include "toolkit/task.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/measured_block.hpp"

namespace editor_widgets {

// The extensions' key bindings by canonical chord ("Mod-b"), asked before the editor's own keymap.
using KeyCommands = std::map<std::string, editor_core::model::Command, std::less<>>;

class Editor {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Position = std::size_t;

  // The widest the document column gets, between the horizontal paddings.
  static constexpr float max_content_width = 720.0f;

  // Builds the editor around a ready state with its own desktop providers; stops the process when the image
  // provider cannot be created. `clock` gives "now" to this editor's timings for its whole life.
  static Editor create(editor_core::model::EditorState state, KeyCommands commands, EditorStyle style,
                       std::vector<editor_core::extensions::ExtensionPtr> extensions,
                       const base::Clock& clock = base::real_clock());
  // The editor of a collaborative page: its state, key bindings, input rules and extensions come from the
  // session, which the editor then keeps; everything else as `create` sets it.
  static Editor new_collaborative(editor_headless::HeadlessSession session,
                                  editor_core::core::EditorProviders providers, EditorStyle style,
                                  const base::Clock& clock = base::real_clock());

  Editor(Editor&&) noexcept = default;
  Editor& operator=(Editor&&) noexcept = default;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Whether the mark is on the selected text; for an empty selection, whether the stored marks hold it (the
  // text around the caret is not consulted).
  bool is_mark_active(std::string_view mark_name) const;
  // Whether the selection's start lies inside a node of that type, the document itself included.
  bool is_node_active(std::string_view node_type_name) const;
  // The width given to the document column, capped at the content width plus both horizontal paddings; a real
  // change empties the height cache.
  void set_viewport_width(float width);
  // The height a top-level block is expected to take before it has been laid out, from the document alone: no
  // shaping, text counted in bytes at a fixed glyph width, container blocks as the sum of their children.
  float estimate_block_height(const editor_core::model::Node& node) const;
  // Empties the height cache when the document's body has another number of blocks or ends elsewhere than when
  // the heights were measured (the keys are start positions, which such a change moves), and remembers the new
  // shape. Called by the view before it reads the cache.
  void validate_height_cache(std::uint64_t body_blocks, std::uint64_t end) const;
  // The start position of every top-level block after the title (the first block when it is no title), then the
  // position after the last block. The first top-level block starts at 1.
  static std::vector<Position> body_block_positions(const editor_core::model::Node& doc);
  // How many top-level blocks at the front and at the back `after` shares with `before` (the same shared nodes, told
  // apart by their handles alone); the two runs never overlap.
  static std::pair<std::size_t, std::size_t> unchanged_blocks(const editor_core::model::Node& before,
                                                              const editor_core::model::Node& after);
  // The page the document pane shows inside its scroll area: the title, the header (left out with `hide_header`),
  // `extra_element`, the body blocks and a clickable area under the last one. Blocks far from the visible part of
  // `scroll_viewport` are stood in for by space of their measured or estimated height. `header_only` shows the
  // header alone and leaves its history button out; `hide_history_button` leaves out only the button (the document
  // pane sets it for a database's own document). Writes nothing but the height cache's shape (the blocks'
  // `MeasuredBlock`s fill it during layout).
  toolkit::Element view(const editor::HeaderMeta* meta, std::span<const std::string> tags,
                        const editor::TagInputState& tag_input, const editor::TagScope& tag_scope, bool header_only,
                        bool hide_header, std::optional<toolkit::Element> extra_element = std::nullopt,
                        bool hide_history_button = false) const;
  // The height of each body block of the current document: measured where the cache has it, else estimated.
  // Validates the cache against the document's shape first.
  std::vector<float> body_block_heights() const;
  // The same for a window resize, which also starts the resize's settling time.
  void resize_viewport(float width);
  void set_image_entry(std::string src, ImageEntry entry);
  // Stores a decoded picture here and in the process-wide store, so that other editors start with it.
  void put_raster_image(std::string src, toolkit::ImageHandle handle);
  // Swaps the palette and registers the colour-carrying mark renderers again with its colours.
  void apply_palette(const EditorPalette& palette);
  // Whether an extension that defines the node's type selects such a node as a whole (images do).
  static bool extension_claims_node(std::span<const editor_core::extensions::ExtensionPtr> extensions,
                                    const editor_core::model::Node& node);

  Instant now() const { return clock->steady_now(); }

  // ---- Update (editor_update.cpp)
  // Changes the editor for one message and answers what the toolkit is to run next: usually nothing, sometimes a
  // further editor message at once, the document's image loads or what a key asked for. While the session is
  // read-only, messages that would edit the document are dropped.
  toolkit::Task update(EditorMessage message);
  // Puts a copy of the editor's state into the collaborative session, so that the session's next command starts
  // from what the editor shows; nothing without a session.
  void refresh_state_snapshot();
  // Where the caret goes when a press or drag lands on position `p` at height `y` inside its block: true (after the
  // previous character) unless the laid-out block says the position starts a lower visual line or ends a hard line.
  bool click_caret_bias(Position p, float y) const;

  // ---- Link and attribute edits (link_edits.cpp)
  // Opens, refreshes or closes the link menu for the current selection. Reopening it starts a fresh link state, so
  // the link editor's undo history is dropped.
  void refresh_bubble_menu();
  // Closes whichever bubble menu is open, dropping its state.
  void close_bubble_menu();
  // Sets the attribute `key` ("href" or "title") on the link marks of the text nodes lying wholly inside
  // [from, to) of one textblock; the selection stays.
  void set_link_attr(Position from, Position to, std::string_view key, const std::string& value);
  // Drops the link marks of the text nodes lying wholly inside [from, to) of one textblock; the selection stays.
  void remove_link(Position from, Position to);
  // Writes the open link state's href, title and text over the link span [from, to): the first node of the span
  // takes the text, further nodes of the span are dropped (with a warning), and the caret goes after the text.
  void apply_link_state(Position from, Position to);
  // The size an image resize starts from: the image's "width" and "height" (400 × 300 when absent), scaled down to
  // the width the document column offers.
  void image_resize_start_size(const editor_core::model::Attrs& image_attrs);

  // ---- Keys (editor_keys.cpp)
  // One key press: a shortcut, a caret move or an edit of the document, through the session when there is one.
  // The task when the key needs one: focusing the link menu's address field, or delivering `Undo`, `Redo` or
  // `PasteImage`.
  std::optional<toolkit::Task> handle_key(const toolkit::keyboard::Key& key, toolkit::keyboard::Modifiers key_modifiers);
  // Where ArrowDown (`down`) or ArrowUp puts the caret by the laid-out lines of the caret's block, keeping the goal
  // column; none without a layout, without a line there, or when that is where the caret already is.
  std::optional<Position> vertical_caret_target(bool down) const;
  // Whether a vertical key that found no laid-out line stays inside the code block around the caret: true unless
  // the caret is on the code's first line (going up) or its last (going down).
  bool code_block_keeps_vertical_key(bool up) const;
  // The side of a soft wrap the caret is drawn on after the named key `key_string` moved it.
  void update_caret_bias(std::string_view key_string);

  // ---- Copy, cut and paste (editor_clipboard.cpp)
  // The selection onto the clipboard; a clipboard that refuses it changes nothing and shows nothing.
  void copy_selection();
  // Copies, then deletes a non-empty selection; when the clipboard refused the copy, the selection stays.
  void cut_selection();
  // The clipboard into the document at the selection: a picture becomes the returned task delivering
  // `PasteImage`; plain text into a code block; otherwise the clipboard's slice, placed by what the selection
  // starts in (the title, a list item, a paragraph).
  std::optional<toolkit::Task> paste();

  // ---- Search and subscription (editor_search.cpp)
  void set_search_query(std::string query);
  void next_match();
  void prev_match();
  // Ends the search; the selection stays where it is.
  void clear_search();
  // Selects the search's current match, if there is one.
  void select_current_match();
  // The window's events as editor messages, the caret blink while focused, the resize settling tick while a
  // resize settles and the animation tick while animated pictures are held.
  toolkit::Subscription subscription() const;

  // ---- Images (editor_images.cpp)
  // Loads the document's images that are neither held, loading nor failed; none when there are none. A source
  // named twice loads once.
  toolkit::Task load_document_images();
  // The load of one source: none when the shared store already has its picture (which is then taken) or a load
  // runs; else the source is marked loading and the task yields `ImageFetched` or `ImageFetchFailed`. Only http and
  // https sources are downloaded; any other fails without a read.
  toolkit::Task load_image_task(const std::string& src);
  // Files a finished image load as an SVG, an animation or a still raster picture; true when the update's common
  // tail is to run (a still raster picture).
  bool handle_image_fetched(std::string src, std::vector<std::uint8_t> bytes);
  // Files bytes the caller already has (a pasted, inserted or uploaded picture) as an SVG or a still picture; the
  // loading and failed sets stay as they are.
  void cache_image_bytes(std::string src, std::span<const std::uint8_t> bytes);
  // Moves each animation on by at most one frame once its current frame has shown for its delay.
  void advance_animations();
  // The picture of `src` as straight RGBA for the clipboard: an SVG drawn at most 2048 pixels on its longer side,
  // the frame of an animation on screen, or a raster picture decoded; none when nothing decodable is held.
  std::optional<editor_core::providers::ClipboardImage> image_pixels(std::string_view src) const;
  // The file a "Save As" of `src` offers: the SVG's bytes, a raster picture's own bytes, or the PNG of its pixels,
  // named after the source.
  std::optional<EditorMessage::SaveImageAs> image_export(std::string_view src) const;
  // Puts the picture of the image at `position` on the clipboard; a warning when there is none or the write fails.
  void copy_image(Position position);
  // A task delivering `SaveImageAs` when the image's bytes are at hand.
  std::optional<toolkit::Task> save_image(Position position);

  // ---- Document and editing
  editor_core::model::EditorState state;
  // Present for a collaborative page: edits run as its commands, and its read-only flag blocks editing.
  std::unique_ptr<editor_headless::HeadlessSession> session;
  KeyCommands commands;
  editor_core::model::Keymap keymap;
  std::vector<editor_core::extensions::InputRule> input_rules;
  std::vector<editor_core::extensions::ExtensionPtr> extensions;
  editor_core::extensions::BubbleMenuRegistry bubble_menus;
  std::vector<CollaboratorCursor> collaborator_cursors;

  // ---- Rendering setup
  EditorStyle style;
  EditorFonts fonts;
  renderers::RendererRegistry renderers;
  EditorPalette palette;
  // Written by the rich text holding the caret while it draws.
  std::shared_ptr<std::optional<toolkit::Rectangle>> caret_bounds;
  std::shared_ptr<std::optional<CaretLineInfo>> caret_line_info;
  // Laid-out heights of the top-level blocks by start position, written by the `MeasuredBlock` around each block.
  ui_extensions::measured_block::SharedBlockHeights height_cache;
  // (number of body blocks, position after the last block) of the document the heights were measured for.
  mutable std::pair<std::uint64_t, std::uint64_t> height_cache_key{0, 0};

  // ---- Providers and images
  editor_core::core::EditorProviders providers;
  RasterImages raster_images;
  renderers::SvgImages svg_images;
  renderers::ImageSources loading_images;
  renderers::ImageSources failed_images;
  renderers::ImageEntries image_entries;
  // Where this editor's downloads keep their bytes, and their time limit.
  DocumentImageSettings image_settings = DocumentImageSettings::default_settings();
  renderers::ImageSources uploading_images;       // "temp-src" keys
  renderers::ImageSources upload_failed_images;  // "temp-src" keys
  renderers::TableScrollOffsets table_scroll_offsets;

  // ---- Layout and viewport
  float viewport_width = 640.0f;
  std::optional<float> pending_viewport_width;
  Instant last_resize_at;
  std::pair<float, float> scroll_viewport{0.0f, 800.0f};  // (offset, height)
  std::optional<toolkit::Rectangle> caret_rect;
  Position caret_anchor_pos = 0;

  // ---- Pointer, clicks and drags
  toolkit::Point pointer_position;
  bool mouse_down = false;
  toolkit::keyboard::Modifiers modifiers;
  std::optional<Position> drag_anchor;
  std::uint8_t drag_unit = 0;  // 0 character, 1 word, 2 block
  std::optional<std::pair<Position, Position>> drag_unit_range;
  std::optional<Position> last_click_pos;
  Instant last_click_at;
  std::uint8_t click_count = 0;
  bool hovering_link = false;
  std::optional<float> goal_x;

  // ---- Images and tables under the pointer
  std::optional<Position> image_menu;
  toolkit::Point image_menu_anchor;
  std::optional<toolkit::Point> image_hover_point;
  std::optional<toolkit::Size> image_hover_size;
  std::uint8_t resize_handle = 4;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, 4 none
  Position image_resize_pos = 0;
  bool image_resizing = false;
  toolkit::Point image_resize_origin;
  std::optional<std::pair<float, float>> image_resize_start;
  std::optional<std::pair<float, float>> image_resize_size;
  std::optional<Position> hovered_table;
  std::optional<Position> table_menu;
  std::optional<toolkit::Point> table_menu_anchor;
  std::optional<Position> hovered_table_menu_button;
  bool pointer_in_table_menu = false;
  std::optional<std::pair<Position, std::size_t>> column_resize;  // (table position, column index)
  std::optional<float> resize_start_x;
  std::optional<std::vector<float>> column_widths_at_start;
  Position resized_column_table = 0;
  std::optional<std::vector<float>> column_widths_live;

  // ---- Bubble menu and input method
  std::optional<std::string> bubble_menu_key;
  // The open menu's state, told apart by its type (a LinkBubbleState for "link"); empty when none is open.
  std::any bubble_menu_state;
  std::uint32_t bubble_menu_extra = 0;
  bool bubble_input_focused = false;
  std::optional<ImePreedit> ime_preedit;

  // ---- Caret, focus and timing
  bool focused = true;
  bool caret_visible = true;
  Instant last_activity_at;
  bool caret_accent = false;  // set by the note state: palette entry 11 when true, 12 when false
  bool caret_bias_forward = true;
  bool images_requested = false;
  // Set by the note state while the page's collaboration connection is down.
  bool disconnected = false;

  const base::Clock* clock = &base::real_clock();

 private:
  // The update's handling of each message kind (editor_update.cpp).
  struct Updater;

  explicit Editor(editor_core::model::EditorState initial_state) : state(std::move(initial_state)) {}
  // What both constructors set alike, once the document, key bindings, input rules, extensions and providers are
  // in place.
  void set_up_widget(const base::Clock& widget_clock);
  // The viewport cap and the height cache's rule; answers the capped width.
  float apply_viewport_width(float width);

  // The estimates and start positions of the top-level blocks of the document last asked about, brought up to date
  // for the next document in place: a block the next document still holds is the same shared node, so only the
  // blocks between the unchanged front and back runs are estimated again, and the positions after them are shifted
  // by the change in length. An edit then costs a comparison of block handles and a shift, not a walk through every
  // block. The document is kept too, so that no node seen here can be freed and another take its address. Valid for
  // one width and style.
  struct BlockEstimates {
    editor_core::model::Node doc;
    std::vector<Position> body_positions;  // as body_block_positions gives them
    std::vector<float> estimates;          // one per top-level block, the title included
    float viewport_width = 0.0f;
    EditorStyle style;
  };
  const BlockEstimates& block_estimates() const;
  mutable std::optional<BlockEstimates> block_estimates_;

  // The image sources of the document last loaded for, kept per top-level block and brought up to date the same way,
  // so that a keystroke does not walk every node of a long document to find its pictures.
  struct ImageSourceIndex {
    editor_core::model::Node doc;
    // (block index, the block's sources as collect_image_sources gives them) for the blocks that have any, ascending.
    std::vector<std::pair<std::size_t, std::vector<std::string>>> blocks;
  };
  // The document's image sources in document order, duplicates kept, as collect_image_sources gives them.
  std::vector<std::string> document_image_sources();
  std::optional<ImageSourceIndex> image_sources_;
};

namespace editor {

// The source of the image that starts at `position` ("src", else "temp-src" while an upload runs); none when no
// image starts there or it names no source. The first top-level node starts at 1.
std::optional<std::string> image_key_at(std::span<const editor_core::model::Node> nodes, std::size_t position);
// The node that starts at `position`, at any depth; the first top-level node starts at 1.
std::optional<editor_core::model::Node> node_at(std::span<const editor_core::model::Node> nodes, std::size_t position);

// A table's "col_widths": each number of the array in order; elements that are not numbers are skipped, and a value
// that is no array gives none.
std::vector<float> column_widths_from_json(const editor_core::model::JsonValue& value);
editor_core::model::JsonValue column_widths_to_json(std::span<const float> widths);

// The textblock that `position` lies in, with where it starts; none at the top level or outside textblocks.
struct Textblock {
  editor_core::model::Node node;
  std::size_t start = 0;
  std::size_t content_start() const { return start + 1; }
};
std::optional<Textblock> textblock_at(const editor_core::model::Node& doc, std::size_t position);

// The binding looked up for a named key ("Shift-Mod-ArrowLeft"); none for keys that do nothing here. Ctrl is the
// command key on this platform, and moves by words like Alt does; Home and End move to the line's edges.
std::optional<std::string> named_key_string(toolkit::keyboard::Named key, toolkit::keyboard::Modifiers modifiers);
// A byte offset into the caret block's laid-out text as a character offset into the block's text.
std::size_t layout_index_to_offset(const CaretLineInfo& layout, std::size_t index);

// The collaborators' cursors a session reports, as the view draws them.
std::vector<CollaboratorCursor> collaborator_cursors_of(const std::vector<editor_core::yjs::RemoteCursor>& remote);

// A window event as an editor message; `status` says whether a widget (a focused text field) captured it.
std::optional<EditorMessage> event_to_message(const toolkit::Event& event, toolkit::Status status,
                                              toolkit::window::Id window);

// Whether a character continues a word when a double press selects one: Unicode letters and numbers, "_" and "-".
bool is_word_char(char32_t c);
// The word around `position` in its textblock, else the run of white space there, else (position, position); none
// outside a textblock.
std::optional<std::pair<std::size_t, std::size_t>> word_range_at(const editor_core::model::Node& doc,
                                                                 std::size_t position);
// The content range of the innermost block around `position`; none when there is none.
std::optional<std::pair<std::size_t, std::size_t>> block_content_range_at(const editor_core::model::Node& doc,
                                                                          std::size_t position);

}  // namespace editor

namespace note_state_simple {

// Whether a node of the position's path from depth `first` to depth `last` (both included; the document is depth
// 0, and depths past the path's end are not looked at) is a "list_item" or "task_item". Shared with the note
// state, which asks it before turning a list item's block into a heading.
bool has_list_item_ancestor(const editor_core::model::ResolvedPos& resolved, std::size_t first, std::size_t last);

}  // namespace note_state_simple

// The tag field ("tag-input-field"): borderless and transparent, so it reads as part of the row of tag chips;
// the same in every status.
ui_extensions::clipped_text_input::ClippedTextInput::StyleFn tag_input_style(const ui_extensions::AppPalette& palette);

}  // namespace editor_widgets
