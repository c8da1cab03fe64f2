#include "ui/document_list/document_list.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/unicode.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_rows.hpp"
#include "ui/document_list/list_header.hpp"
#include "ui/document_list/tag_tree.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::document_list {

namespace {

// Whether `needle`, lower-cased and all ASCII, occurs in the lower case of `title`, found without lower-casing the
// title in full. Only two characters beyond ASCII lower-case into ASCII letters: the Kelvin sign into "k" and the
// capital I with dot above into "i" and a combining dot. Every other byte at or above 0x80 stands as 0x80, which an
// ASCII needle never holds, so the runs of ASCII the needle can match are those of the full lower case (a damaged
// sequence, repaired into U+FFFD there, breaks a run here too). `buffer` is kept between calls.
bool ascii_needle_in_lowered(std::string_view title, std::string_view needle, std::string& buffer) {
  buffer.clear();
  for (std::size_t at = 0; at < title.size(); ++at) {
    const auto byte = static_cast<unsigned char>(title[at]);
    if (byte < 0x80) {
      buffer.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte));
    } else if (title.substr(at).starts_with("\xE2\x84\xAA")) {
      buffer.push_back('k');
      at += 2;
    } else if (title.substr(at).starts_with("\xC4\xB0")) {
      buffer += "i\x80";
      at += 1;
    } else {
      buffer.push_back('\x80');
    }
  }
  return buffer.find(needle) != std::string::npos;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `tag` is `selected` or lies below it in the tag hierarchy; both lower-cased.
bool covers(std::string_view selected, std::string_view tag) {
  return tag.starts_with(selected) && (tag.size() == selected.size() || tag[selected.size()] == '/');
}

using namespace toolkit;
using PaneMessage = DocumentListPaneMessage;

// The body's padding above its first row or tile line, as laid out below.
constexpr float list_top_padding = 16;
constexpr float grid_padding = 24;
constexpr float tile_width = 210;
constexpr float tile_spacing = 20;
// Before the body reports its size: room for a tall screen, and the tiles a wide one holds on a line.
constexpr float unreported_height = 1440;
constexpr std::size_t unreported_tiles_per_line = 8;

// Lines [first, end) of `count` lines `line_height` apart, starting `top` below the content's top, that lie within
// one visible height of the visible part.
std::pair<std::size_t, std::size_t> near_lines(std::size_t count, float top, float line_height,
                                               const state::AppState::ListViewport& viewport) {
  const float height = viewport.height > 0 ? viewport.height : unreported_height;
  const float from = viewport.offset - height - top;
  const float to = viewport.offset + 2 * height - top;
  const auto first = static_cast<std::size_t>(std::clamp(std::floor(from / line_height), 0.0f, static_cast<float>(count)));
  const auto end = static_cast<std::size_t>(std::clamp(std::ceil(to / line_height), 0.0f, static_cast<float>(count)));
  return {first, std::max(first, end)};
}

Element no_tags_text(const ViewColors& colors) {
  return Element{container(label("No tags available", 13, colors.secondary_text, figtree()))
                     .width(Fill)
                     .align_x(Alignment::Center)
                     .padding(Padding{12})};
}

// The drop-down's rows, or the text saying there are none; publishes DocumentListMessage.
Element tag_drop_down(const state::AppState& state, const std::optional<std::string>& view_tag,
                      const ViewColors& colors) {
  Element rows{space(fixed(0), fixed(0))};
  if (state.tag_tree.empty()) {
    rows = no_tags_text(colors);
  } else {
    std::vector<Element> built;
    tag_tree::dropdown_rows(state.tag_tree, 0, state.expanded_tag_paths, state.selected_tags, view_tag, built);
    Flex column = toolkit::column();
    for (auto& row : built) column.push(std::move(row));
    rows = Element{std::move(column)}.map([](TagRowMessage message) { return to_list_message(std::move(message)); });
  }
  BoxStyle panel;
  panel.background = Background{colors.page_background};
  panel.border = Border{colors.border, 1, {8, 8, 8, 8}};
  panel.shadow = Shadow{Color{0, 0, 0, 0.12f}, {0, 2}, 8};
  return Element{container(Element{shared_scroll_area(std::move(rows))})
                     .padding(Padding{4, 0, 8, 0})
                     .max_width(260)
                     .max_height(400)
                     .style(box(panel))};
}

Element tag_panel_rows(const state::AppState& state, const std::optional<std::string>& view_tag,
                       const ViewColors& colors) {
  if (state.tag_tree.empty()) return no_tags_text(colors);
  std::vector<Element> built;
  tag_tree::panel_rows(state.tag_tree, 0, state.expanded_tag_paths, state.selected_tags, view_tag, built);
  Flex column = toolkit::column();
  for (auto& row : built) column.push(std::move(row));
  return Element{std::move(column)};
}

PaneMessage scrolled(const Viewport& viewport) {
  return PaneMessage{BodyScrolled{viewport.absolute_offset().y, viewport.bounds.width, viewport.bounds.height}};
}

Element body(const DocumentListProps& props, const state::AppState& state,
             const std::vector<const DocumentListItem*>& listed, const ThumbnailCache& thumbnails,
             const base::Clock& clock, const ViewColors& colors) {
  if (listed.empty()) {
    return Element{container(label("No documents here yet", 16, colors.secondary_text, figtree()))
                       .width(Fill)
                       .align_x(Alignment::Center)
                       .padding(Padding{80, 0, 0, 0})};
  }
  const ListContext context{.in_trash = props.is_trash,
                            .in_my_space = props.is_my_space,
                            .thumbnails = &thumbnails,
                            .subscribed = &state.subscribed_documents,
                            .muted = &state.muted_documents,
                            .clock = &clock};
  const auto is_id = [](const std::optional<std::string>& held, const std::string& id) { return held && *held == id; };
  const auto spacer = [](float height) { return Element{space(Fill, fixed(height))}; };

  Flex column = toolkit::column();
  Element content{space(fixed(0), fixed(0))};
  if (state.list_layout) {
    const BodyWindow window = list_window(listed.size(), state.document_list_viewport);
    if (window.space_above > 0) column.push(spacer(window.space_above));
    for (std::size_t i = window.first; i < window.end; ++i) {
      const DocumentListItem& entry = *listed[i];
      // Keyed by position in the list, so a row keeps its widget state while the slice moves over it.
      column.push_keyed(i, document_list::row(entry, is_id(state.open_document_id, entry.id), is_id(state.document_menu_open, entry.id),
                               is_unread(entry, state.read_states, state.collection_read_marks), context));
    }
    if (window.space_below > 0) column.push(spacer(window.space_below));
    content = Element{container(Element{std::move(column)}).width(Fill).padding(Padding{list_top_padding, 24, 24, 24})}
                  .map([](DocumentRowMessage message) { return PaneMessage{std::move(message)}; });
  } else {
    const BodyWindow window = grid_window(listed.size(), state.document_list_viewport);
    Flex tiles = toolkit::row().spacing(tile_spacing).wrap();
    for (std::size_t i = window.first; i < window.end; ++i) {
      const DocumentListItem& entry = *listed[i];
      tiles.push_keyed(i, document_list::tile(entry, is_id(state.open_document_id, entry.id),
                               is_id(state.highlighted_document_id, entry.id),
                               is_id(state.document_menu_open, entry.id),
                               is_unread(entry, state.read_states, state.collection_read_marks), context));
    }
    if (window.space_above > 0) column.push(spacer(window.space_above));
    column.push(Element{std::move(tiles)});
    if (window.space_below > 0) column.push(spacer(window.space_below));
    content = Element{container(Element{std::move(column).align_items(Alignment::Center)})
                          .width(Fill)
                          .padding(Padding{grid_padding})
                          .align_x(Alignment::Center)}
                  .map([](DocumentTileMessage message) { return PaneMessage{std::move(message)}; });
  }
  return Element{shared_scroll_area(std::move(content)).width(Fill).height(Fill).on_scroll(scrolled)};
}

}  // namespace

bool role_can_edit(std::string role) { return role == "owner" || role == "editor"; }

BodyWindow list_window(std::size_t count, const state::AppState::ListViewport& viewport) {
  const auto [first, end] = near_lines(count, list_top_padding, list_row_height, viewport);
  return {first, end, static_cast<float>(first) * list_row_height, static_cast<float>(count - end) * list_row_height};
}

BodyWindow grid_window(std::size_t count, const state::AppState::ListViewport& viewport) {
  std::size_t per_line = unreported_tiles_per_line;
  if (viewport.width > 0) {
    const float room = viewport.width - 2 * grid_padding + tile_spacing;
    per_line = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(room / (tile_width + tile_spacing))));
  }
  const std::size_t lines = (count + per_line - 1) / per_line;
  const auto [first_line, end_line] = near_lines(lines, grid_padding, tile_line_height, viewport);
  return {first_line * per_line, std::min(count, end_line * per_line), static_cast<float>(first_line) * tile_line_height,
          static_cast<float>(lines - end_line) * tile_line_height};
}

Element view(const DocumentListProps& props, const state::AppState& state, const ThumbnailCache& thumbnails, bool wide,
             const base::Clock& clock) {
  const auto& colors = ViewColors::current();
  const auto listed = filtered_documents(state);

  std::optional<Element> menu_content;
  if (state.tag_filter_open) menu_content = tag_drop_down(state, props.view_tag, colors);
  HeaderBar parts = header_bar(HeaderBarInputs{.title = props.title,
                                               .filter_text = state.document_filter,
                                               .selected = &state.selected_tags,
                                               .view_tag = props.view_tag,
                                               .list_layout = state.list_layout,
                                               .pinned = &state.pinned_tags,
                                               .menu_open = state.tag_filter_open,
                                               .menu_content = std::move(menu_content),
                                               .document_count = props.document_count,
                                               .show_invite = props.show_invite,
                                               .member_count = props.member_count,
                                               .unread_count = props.unread_count,
                                               .can_create = props.can_create,
                                               .wide = wide,
                                               .new_menu_open = state.new_menu_open});
  const auto to_pane = [](DocumentListMessage message) { return PaneMessage{std::move(message)}; };
  Element header_block = std::move(parts.header_block).map(to_pane);
  Element filter_bar = std::move(parts.filter_bar).map(to_pane);
  Element listed_body = body(props, state, listed, thumbnails, clock, colors);
  if (!wide) {
    return Element{toolkit::column(std::move(header_block), std::move(filter_bar), std::move(listed_body))
                       .width(Fill)
                       .height(Fill)};
  }
  BoxStyle divider;
  divider.background = Background{colors.divider};
  BoxStyle page;
  page.background = Background{colors.page_background};
  Flex panel = toolkit::column();
  if (parts.panel_heading) panel.push(std::move(*parts.panel_heading));
  panel.push(Element{shared_scroll_area(tag_panel_rows(state, props.view_tag, colors)).width(Fill).height(Fill)});
  auto tag_panel = container(Element{std::move(panel).height(Fill)}).width(fixed(260)).height(Fill).style(box(page));
  auto columns = toolkit::row(toolkit::column(std::move(filter_bar), std::move(listed_body)).width(Fill).height(Fill),
                              container(Element{space(Shrink, Shrink)}).width(fixed(1)).height(Fill).style(box(divider)),
                              Element{std::move(tag_panel)}.map(to_pane))
                     .height(Fill);
  return Element{toolkit::column(std::move(header_block), std::move(columns)).width(Fill).height(Fill)};
}

std::vector<const DocumentListItem*> filtered_documents(const state::AppState& state) {
  const std::string title_filter = base::unicode::to_lower(state.document_filter);
  std::vector<std::string> selected_tags;
  selected_tags.reserve(state.selected_tags.size());
  for (const auto& tag : state.selected_tags) selected_tags.push_back(base::unicode::to_lower(tag));

  std::vector<const DocumentListItem*> listed;
  listed.reserve(state.documents.size());
  const bool ascii_filter = is_ascii(title_filter);
  std::string lowered_title;
  std::vector<std::string> document_tags;
  for (const auto& entry : state.documents) {
    if (!title_filter.empty()) {
      const bool found = ascii_filter ? ascii_needle_in_lowered(entry.title, title_filter, lowered_title)
                                      : base::unicode::to_lower(entry.title).find(title_filter) != std::string::npos;
      if (!found) continue;
    }
    if (!selected_tags.empty()) {
      document_tags.clear();
      for (const auto& tag : entry.tags) document_tags.push_back(base::unicode::to_lower(tag));
      const bool carries_all = std::ranges::all_of(selected_tags, [&](const std::string& selected) {
        return std::ranges::any_of(document_tags, [&](const std::string& tag) { return covers(selected, tag); });
      });
      if (!carries_all) continue;
    }
    listed.push_back(&entry);
  }
  std::ranges::stable_sort(listed, [](const DocumentListItem* a, const DocumentListItem* b) {
    return a->last_update > b->last_update;
  });
  return listed;
}

bool is_unread(const DocumentListItem& entry, const std::map<std::string, std::uint64_t>& read_states,
               const std::map<std::string, std::uint64_t>& collection_read_marks) {
  // The maps hold stamps unsigned; a stamp of 0 or below is at or under max(read, mark, 0) whatever they hold.
  if (entry.modified_hlc <= 0) return false;
  const auto modified = static_cast<std::uint64_t>(entry.modified_hlc);
  if (const auto read = read_states.find(entry.id); read != read_states.end() && read->second >= modified) {
    return false;
  }
  if (entry.collection_id.empty()) return true;
  const auto mark = collection_read_marks.find(entry.collection_id);
  return mark == collection_read_marks.end() || mark->second < modified;
}

}  // namespace app::ui::document_list
