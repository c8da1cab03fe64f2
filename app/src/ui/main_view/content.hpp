// The main window below the title bar: one row of columns (the sidebar, its resize handle, the assistant's panel
// while it is open, and the main area: the document list, or the open document's pane alone or above its table,
// with the find bar laid over it), and over that row the open database row's page and then either the invite
// prompt or at most one dialog. Built afresh from the application state on every frame; it keeps nothing but the
// resize handle's drag flag, which the toolkit holds. Every element publishes a `native_app::AppMessage`: the
// views' own messages are translated into the application's view messages here. Main thread only; the width and
// count rules are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native_app/native_app.hpp"
#include "state/app_state.hpp"
#include "state/unified_search_state.hpp"
#include "toolkit/widget.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list.hpp"

namespace app::ui::main_view {

inline constexpr float kResizeHandleWidth = 4;
// The pointer positions a drag of the handle reports; the layout handler clamps to the same range.
inline constexpr float kMinDraggedWidth = 150;
inline constexpr float kMaxDraggedWidth = 500;
// The row page's panel takes this share of the content's width, right of an empty strip.
inline constexpr float kRowPageStrip = 0.35f;

// ---- Widths ----

// The chat panel's own width by its width mode: 320 (normal), 300 (narrow) or 640 (wide).
float chat_panel_width(state::ChatPanelWidth mode);
// The room the panel takes in the row with its 1-wide divider; 0 while it is closed.
float chat_column_width(const state::ChatPanelState& panel);
// What is left of the window for the document list, never below 0.
float list_width(float window_width, float sidebar_width, float chat_column);
// The main document pane's left edge in the window.
float pane_offset(float sidebar_width, float chat_column);

// ---- The document list's header ----

// The collection's unread documents among `state.documents`: in the collection, not in the trash, and changed
// after both the document's read stamp and the collection's read mark (signed comparison; an entry without a
// collection has no mark).
std::uint32_t collection_unread_count(const state::AppState& state, std::string_view collection_id);
// What the list is told about the selected view; none when the selection names a collection that is not loaded
// (or none at all), and the main area then shows "Select a collection to view documents".
std::optional<document_list::DocumentListProps> list_props(const state::AppState& state);

// ---- The find bar ----

// "" without matches and without a query, "No results" for a query without matches, else "{current}/{count}"
// with 0 for no current match.
std::string find_counter(const state::UnifiedSearchState& bar);
// The bar as it lies over a pane: a full-width strip 37 below the pane's top. Publishes the find bar's messages.
toolkit::Element find_bar(const state::UnifiedSearchState& bar);

// What the database document's scroll area reports on every scroll: its offset in pixels (a relative offset times
// what can scroll, an absolute one kept within it, never below 0), the viewport's height and width.
native_app::AppMessage database_scrolled(const toolkit::Viewport& viewport);

// ---- The resize handle ----

// A drag of the handle reached this pointer x (window coordinates).
struct SidebarResized {
  float x = 0;
  friend bool operator==(SidebarResized, SidebarResized) = default;
};

// The 4-wide strip right of the sidebar: a 1-wide line at 1.5 from its left edge. A left press on it starts a drag
// (kept in its widget state); while dragging every pointer move with x from 150 to 500 publishes `SidebarResized`,
// others publish nothing; the left button's release ends the drag. Shows the horizontal-resize cursor over it and
// for the whole drag.
class SidebarResizeHandle final : public toolkit::Widget {
 public:
  struct Drag {
    bool is_dragging = false;
  };

  explicit SidebarResizeHandle(toolkit::Color line) : line_(line) {}

  toolkit::Lengths size() const override;
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  toolkit::Tag tag() const override;
  toolkit::State state() const override;
  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;
  toolkit::Interaction mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                         toolkit::Cursor cursor, const toolkit::Rectangle& viewport,
                                         toolkit::Renderer& renderer) const override;

 private:
  toolkit::Color line_;
};

// ---- The layers over the row ----

// The row page of the open database row: a dimmed strip (35 parts of the width) whose press closes the page, and
// the panel (65 parts) holding the row document's pane with its find bar.
toolkit::Element row_page(const native_app::NativeApp& app);
// The "Invite to {}" card with its top-left corner at `anchor` (content coordinates), kept inside the window; a
// press outside it dismisses it.
toolkit::Element invite_prompt(const state::AppState::InvitePrompt& prompt, toolkit::Point anchor);
// The first dialog of the chain that applies, on its overlay; none when no dialog applies.
std::optional<toolkit::Element> modal(const native_app::NativeApp& app);
// `content` taking every press and wheel turn over it that the content itself left, and the pointer's hover: a
// layer through which nothing beneath can be reached.
toolkit::Element press_shield(toolkit::Element content);

// ---- The whole ----

toolkit::Element content(const native_app::NativeApp& app);

}  // namespace app::ui::main_view
