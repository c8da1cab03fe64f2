// A listed document drawn as a list row or as a grid tile: its thumbnail, title, modification time, unread mark and
// the more button that opens its action menu; a row also shows up to three tags and the owner's name. Each is a
// pure function of one entry and a few flags the list computes; hover, selection, the open menu and the read state
// come in as inputs and change only through the messages. Main thread only, like the widgets they build; the time
// texts are safe anywhere.
#pragma once

#include <set>
#include <string>

#include "base/clock.hpp"
#include "state/document_list_item.hpp"
#include "toolkit/widget.hpp"
#include "ui/document_list/document_messages.hpp"
#include "ui/document_list/document_thumbnail.hpp"

namespace app::ui::document_list {

// What every row or tile of one list shares. Null sets are empty.
struct ListContext {
  bool in_trash = false;     // the list shows the Trash
  bool in_my_space = false;  // the list shows My space: only there can a document be shared from its menu
  const ThumbnailCache* thumbnails = nullptr;  // required
  const std::set<std::string>* subscribed = nullptr;
  const std::set<std::string>* muted = nullptr;
  const base::Clock* clock = &base::real_clock();
};

// The row's time: "now" within ten seconds, else "5 minutes ago", or "in 2 hours" for a time stamped ahead of now.
std::string row_time_text(state::document_list::WallTime modified, const base::Clock& clock);
// The tile's time: "Modified just now", "Modified 5m ago", … for the last week, else "Modified Mar 5" in this
// (local) year and "Modified Mar 5, 2024" before it.
std::string tile_time_text(state::document_list::WallTime modified, const base::Clock& clock);

// The row (list layout), as wide as the list. `selected`: the document is open in the pane; `menu_open`: its
// menu is the open one.
toolkit::Element row(const state::document_list::DocumentListItem& entry, bool selected, bool menu_open, bool unread,
                     const ListContext& list);

// The tile (grid layout), 210 wide. `highlighted`: the pointer is over it as the state knows it, so a tile is
// outlined only once its HoverDocument has been handled.
toolkit::Element tile(const state::document_list::DocumentListItem& entry, bool selected, bool highlighted,
                      bool menu_open, bool unread, const ListContext& list);

}  // namespace app::ui::document_list
