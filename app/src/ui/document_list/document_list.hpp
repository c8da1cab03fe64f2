// The middle pane's list of documents: which of the selected view's documents it shows, in which order, and which
// of them are unread (pure functions of the application state, safe on any thread), and the pane itself: the
// header, the filter bar, the tag drop-down or tag panel and the body of rows or tiles (main thread only, like the
// widgets). The pane keeps nothing: filters, layout, expansion, menus and the body's scroll position are state
// fields its messages change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "state/app_state.hpp"
#include "state/document_list_item.hpp"
#include "toolkit/widget.hpp"
#include "ui/document_list/document_list_message.hpp"
#include "ui/document_list/document_messages.hpp"
#include "ui/document_list/document_thumbnail.hpp"

namespace app::ui::document_list {

using state::document_list::DocumentListItem;

// The documents passing the title filter (a case-insensitive substring under full Unicode lower-casing) and carrying
// every selected tag (a tag equal to it or below it, "work" covering "Work/q3" but not "workshop"), newest change
// first; equal times keep the state's order. The pointers refer into `state.documents` and are valid until it
// changes.
std::vector<const DocumentListItem*> filtered_documents(const state::AppState& state);

// True when the entry changed after both the document's own read stamp and its collection's read mark (an entry
// in no collection ignores the marks); a stamp of 0 or below is never unread.
bool is_unread(const DocumentListItem& entry, const std::map<std::string, std::uint64_t>& read_states,
               const std::map<std::string, std::uint64_t>& collection_read_marks);

// True exactly for "owner" and "editor" (case-sensitive).
bool role_can_edit(std::string role);

// What the main window content tells the pane about the selected view.
struct DocumentListProps {
  bool show_invite = false;  // a collection: the header shows the invite button
  std::uint32_t member_count = 0;
  std::string title;
  std::optional<std::string> view_tag;  // the tag of a pinned-tag view
  std::uint32_t unread_count = 0;
  std::uint32_t document_count = 0;  // the length of filtered_documents
  bool can_create = false;
  bool is_trash = false;
  bool is_my_space = false;
};

// The body's scroll area moved or changed size; the state keeps it as `document_list_viewport`.
struct BodyScrolled {
  float offset = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(BodyScrolled, BodyScrolled) = default;
};

// What the pane publishes: its header's and tag rows' messages, its rows' or its tiles', and the body's scrolling.
struct DocumentListPaneMessage {
  using Value = std::variant<DocumentListMessage, DocumentRowMessage, DocumentTileMessage, BodyScrolled>;
  Value value;
  friend bool operator==(const DocumentListPaneMessage&, const DocumentListPaneMessage&) = default;
};

// Whether the width left for the pane (the window less the sidebar, its handle and an open chat panel) takes the
// wide layout with the tag panel.
inline bool is_wide(float available_width) { return available_width > 880; }

// The pane, narrow (header, filter bar, body) or `wide` (the body beside the 260-wide tag panel).
toolkit::Element view(const DocumentListProps& props, const state::AppState& state, const ThumbnailCache& thumbnails,
                      bool wide, const base::Clock& clock = base::real_clock());

// The slice of the listed documents the body builds, and the heights of the spaces standing in for the rest.
struct BodyWindow {
  std::size_t first = 0;
  std::size_t end = 0;  // one past the last built
  float space_above = 0;
  float space_below = 0;
  friend bool operator==(BodyWindow, BodyWindow) = default;
};

// Heights as the rows and tiles lay out: a row 90 high, a tile 242 high with 20 between lines and 210 wide with 20
// between tiles.
inline constexpr float list_row_height = 90;
inline constexpr float tile_line_height = 242 + 20;

// The rows within one visible height above and below the visible part of the body scrolled to `viewport` (an
// unreported height counts as a tall screen's).
BodyWindow list_window(std::size_t count, const state::AppState::ListViewport& viewport);
// The same for the grid, whole lines of as many tiles as the reported width holds.
BodyWindow grid_window(std::size_t count, const state::AppState::ListViewport& viewport);

}  // namespace app::ui::document_list
