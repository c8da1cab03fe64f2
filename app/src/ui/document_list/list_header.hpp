// The top of the document list pane: the header block (the view's icon and title, its action buttons, a
// description line for My space and Shared with me, and the "All" tab), and the filter bar under it (the layout
// toggle, the title filter field, the "Filter by Tag" drop-down and the chip line with the document count); in the
// wide layout the title filter field is the panel heading over the tag panel instead. Every element publishes
// `DocumentListMessage`. Pure functions of their inputs and the appearance; main thread only, like the widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "toolkit/widget.hpp"

namespace app::ui::document_list {

// The header block. "Mark all as read" shows while `unread_count` is above 0, the invite button (labelled with
// the member count) when `show_invite`, the New drop-down when `can_create`. The description is chosen by the exact
// title text.
toolkit::Element header(const std::string& title, std::uint32_t unread_count, bool show_invite,
                        std::uint32_t member_count, bool can_create, bool new_menu_open);

struct HeaderBarInputs {
  std::string title;
  std::string filter_text;
  const std::set<std::string>* selected = nullptr;  // required
  std::optional<std::string> view_tag;
  bool list_layout = false;
  const std::vector<std::string>* pinned = nullptr;  // required
  bool menu_open = false;
  // The drop-down's content, present while its menu is open.
  std::optional<toolkit::Element> menu_content;
  std::uint32_t document_count = 0;
  bool show_invite = false;
  std::uint32_t member_count = 0;
  std::uint32_t unread_count = 0;
  bool can_create = false;
  bool wide = false;
  bool new_menu_open = false;
};

struct HeaderBar {
  toolkit::Element header_block;
  toolkit::Element filter_bar;
  // Wide layout only: the title filter field over the tag panel.
  std::optional<toolkit::Element> panel_heading;
};

HeaderBar header_bar(HeaderBarInputs inputs);

// The line of pinned-tag buttons, the search chip and the selected-tag chips with the document count at its right
// end; none when there are no pins, no filter text and no selected tags.
std::optional<toolkit::Element> chip_line(const std::vector<std::string>& pinned, const std::string& filter_text,
                                          const std::set<std::string>& selected,
                                          const std::optional<std::string>& view_tag, std::uint32_t document_count);

// "0 documents", "1 document", "2 documents".
std::string document_count_text(std::uint32_t count);

}  // namespace app::ui::document_list
