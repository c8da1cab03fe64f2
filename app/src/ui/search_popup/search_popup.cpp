/*
 * Builds the whole pop-up from its state, without keeping any state of its own apart from looks
 * that are made once and then stay constant. view lays the backdrop and the centred panel over
 * each other; panel stacks the query row, a divider, the body and the offline hint, and puts the
 * sort menu on top while it is open. Controls do not change anything themselves: each press or
 * edit yields a SearchPopupMessage, and a change becomes visible when the view is built again from
 * the updated state. The grouping of recent documents and the header texts are plain functions of
 * their inputs.
 */
#include "ui/search_popup/search_popup.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/time_text.hpp"
#include "toolkit/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/search_popup/popup_colors.hpp"
#include "ui/search_popup/results_list.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::search_popup {

using namespace toolkit;
using native_app::RecentDocument;
using native_app::SearchPopupMessage;
using native_app::SearchPopupState;
namespace popup_msg = native_app::search_popup_message;

namespace {

constexpr float kPanelWidth = 620;
constexpr float kPanelHeight = 480;
constexpr float kSortMenuWidth = 240;

BoxStyle filled_with(Color color) {
  BoxStyle style;
  style.background = Background{color};
  return style;
}

// Every box and button look of the panel, made once: the colours are fixed.
struct PanelLooks {
  BoxStyle backdrop = filled_with(Color::black().with_alpha(0.3f));
  BoxStyle panel;
  BoxStyle divider = filled_with(colors::kBorder);
  BoxStyle sort_menu;
  Button::Appearance flat;           // transparent at rest
  Button::Appearance flat_hovered;   // the hover fill
  Button::Appearance option;         // white at rest
  Button::Appearance option_hovered;

  static const PanelLooks& get() {
    static const PanelLooks looks;
    return looks;
  }

 private:
  // The backdrop and the divider already have their fills from the member initialisers, which run
  // before this body. The button looks get no border here because the corner radius differs by
  // control and is set in hover_style.
  PanelLooks() {
    panel.background = Background{Color::white()};
    panel.border = Border{colors::kBorder, 1, {12, 12, 12, 12}};
    panel.shadow = Shadow{Color::black().with_alpha(0.15f), {0, 8}, 40};
    sort_menu.background = Background{Color::white()};
    sort_menu.border = Border{colors::kBorder, 1, {8, 8, 8, 8}};
    sort_menu.shadow = Shadow{Color::black().with_alpha(0.12f), {0, 4}, 16};
    flat.background = Background{Color::transparent()};
    flat_hovered.background = Background{colors::kHover};
    option.background = Background{Color::white()};
    option_hovered.background = Background{colors::kHover};
  }
};

// The hover fill over `resting`, with the corner radius of the control.
Button::StyleFn hover_style(float radius, bool is_white) {
  return [radius, is_white](const Theme&, Button::Status status) {
    const auto& looks = PanelLooks::get();
    // `auto` makes a copy, so the radius is set on the copy and one constant look can serve the
    // header button (4), the recent rows (6) and the menu options (0).
    auto appearance = status == Button::Status::Hovered ? (is_white ? looks.option_hovered : looks.flat_hovered)
                                                        : (is_white ? looks.option : looks.flat);
    appearance.border = Border::rounded(radius);
    return appearance;
  };
}

// Wraps one kind of message in the common message type, so that every control here sends the same
// type. The kind is taken by value and moved in.
SearchPopupMessage popup_message(auto kind) { return SearchPopupMessage{std::move(kind)}; }

// The field shows popup.query and reports each edit with its full new text, so the state remains
// the one source of what is typed. Its id is a constant of native_app, not a local one, so code
// elsewhere can refer to the same field.
Element query_row(const SearchPopupState& popup) {
  namespace cti = ui_extensions::clipped_text_input;
  auto field = cti::clipped_text_input("Search...", popup.query)
                   .id(Id{native_app::kSearchPopupInput})
                   .size(16)
                   .line_height(LineHeight::relative(1.3f))
                   .padding(Padding{12})
                   .width(Fill)
                   .style([](const Theme&, InputStatus) {
                     // The status parameter is ignored, so the field looks the same in every input
                     // status.
                     TextInputStyle style;
                     style.background = Background{Color::white()};
                     style.icon_color = colors::kMuted;
                     style.placeholder_color = colors::kMuted;
                     style.value_color = colors::kDark;
                     style.selection_color = colors::kMatch.with_alpha(0.2f);
                     return style;
                   })
                   .on_input([](std::string text) { return popup_message(popup_msg::SearchQueryChanged{std::move(text)}); });
  return Element{row(icon(Icon::MagnifyingGlass, 18, colors::kExcerpt).width(fixed(18)), std::move(field))
                     .padding(Padding{14, 16, 14, 16})
                     .align_items(Alignment::Center)};
}

// The row with the hit count and the sort button. The button only asks for the menu to be toggled;
// whether the menu is drawn depends on popup.sort_menu_open, which panel reads.
Element header_row(const SearchPopupState& popup) {
  auto sort_button = button(Element{label(fmt::format("{} ▾", sort_label(popup.sort)), 12, colors::kExcerpt)})
                         .padding(Padding{4, 8, 4, 8})
                         .style(hover_style(4, false))
                         .on_press(popup_message(popup_msg::ToggleSearchSortMenu{}));
  return Element{row(label(header_text(popup), 12, colors::kMuted), horizontal_space(), std::move(sort_button))
                     .width(Fill)
                     .padding(Padding{6, 16, 6, 16})
                     .align_items(Alignment::Center)};
}

// An option's index in kSortLabels is also the value sent with SetSearchSort and compared with
// popup.sort, so reordering the labels changes what each choice means. A sort value outside the
// table, such as 7, ticks no option, although the header button then shows the first label.
Element sort_menu(const SearchPopupState& popup) {
  Flex options = column().width(fixed(kSortMenuWidth));
  for (std::uint8_t value = 0; value < kSortLabels.size(); ++value) {
    const bool is_current = value == popup.sort;
    Flex content = row(label(std::string(kSortLabels[value]), 13, is_current ? colors::kMatch : colors::kDark),
                       horizontal_space())
                       .width(Fill)
                       .align_items(Alignment::Center);
    if (is_current) content.push(Element{label("✓", 13, colors::kMatch)});
    options.push(Element{button(Element{std::move(content)})
                             .width(Fill)
                             .padding(Padding{8, 12, 8, 12})
                             .style(hover_style(0, true))
                             .on_press(popup_message(popup_msg::SetSearchSort{value}))});
  }
  auto menu = container(Element{std::move(options)})
                  .padding(Padding{4, 0, 4, 0})
                  .style(constant_box(PanelLooks::get().sort_menu));
  // The outer container takes the full width so that its alignment has room to move the
  // fixed-width menu to the end side; the padding then sets its distance from the edges.
  return Element{container(Element{std::move(menu)})
                     .width(Fill)
                     .padding(Padding{80, 16, 0, 0})
                     .align_x(Alignment::End)
                     .align_y(Alignment::Start)};
}

Element recent_row(const RecentDocument& recent) {
  Flex content = column(label(recent.title, 13, colors::kDark)).spacing(1);
  // A document without a collection title gets a single line instead of an empty second label.
  if (!recent.collection_title.empty()) content.push(Element{label(recent.collection_title, 11, colors::kMuted)});
  return Element{button(Element{std::move(content)})
                     .padding(Padding{6, 8, 6, 8})
                     .style(hover_style(6, false))
                     .on_press(popup_message(popup_msg::OpenRecentDocument{recent.document_id}))};
}

Element recents_list(const SearchPopupState& popup, const base::Clock& clock) {
  if (popup.recents.empty()) {
    return Element{container(label("No recent documents", 14, colors::kMuted)).padding(Padding{16})};
  }
  // The groups hold pointers into popup.recents, so they may be used only while that list is
  // unchanged. Here they are read within this call, and the rows are built from them before it
  // returns.
  const RecentGroups groups = group_recents(popup.recents, clock);
  Flex list = column().spacing(1).padding(Padding{4, 12, 4, 12});
  // Adds a header and its rows, or nothing for an empty group, so no header stands alone. The
  // calls below fix the order of the groups on screen.
  const auto add_group = [&list](const char* header, const std::vector<const RecentDocument*>& entries) {
    if (entries.empty()) return;
    list.push(Element{container(label(header, 11, colors::kMuted, figtree(600))).padding(Padding{10, 4, 4, 4})});
    for (const auto* recent : entries) list.push(recent_row(*recent));
  };
  add_group("Today", groups.today);
  add_group("Yesterday", groups.yesterday);
  add_group("Older", groups.older);
  return Element{shared_scroll_area(Element{std::move(list)}).width(Fill).height(Fill)};
}

// Puts the panel together from top to bottom; the order of the pushes is the order on screen.
Element panel(const SearchPopupState& popup, const std::vector<state::document_list::DocumentListItem>& documents,
              const std::vector<op_schema::Tag>& tags, bool is_online, const base::Clock& clock,
              std::span<const op_schema::UserProfile> users) {
  const auto& looks = PanelLooks::get();
  // A running search counts as well, so while one is running the result view stays up even when
  // the query is blank, and the recent documents do not appear.
  const bool shows_results = !popup.is_query_blank() || popup.searching;
  Flex content = column(query_row(popup),
                        container(Element{space(Fill, Shrink)}).width(Fill).height(fixed(1)).style(constant_box(looks.divider)))
                     .width(Fill)
                     .height(Fill);
  if (shows_results) {
    content.push(header_row(popup));
    content.push(results_list(popup, documents, tags, clock, users));
  } else {
    content.push(recents_list(popup, clock));
  }
  if (!is_online) {
    content.push(Element{container(label(std::string(kOfflineHint), 11, colors::kMuted)).padding(Padding{0, 16, 4, 16})});
  }
  Element body{std::move(content)};
  // The menu is the later child of the stack, so it lies over the body and does not push the rows
  // down. The old body is moved into the stack before the new element is assigned to the same
  // variable.
  if (popup.sort_menu_open) body = Element{stack(std::move(body), sort_menu(popup))};
  return Element{container(std::move(body))
                     .width(fixed(kPanelWidth))
                     .height(fixed(kPanelHeight))
                     .style(constant_box(looks.panel))};
}

}  // namespace

// The bounds test must come before the indexing, since the sort value is a plain number from the
// state and may exceed the table.
std::string_view sort_label(std::uint8_t sort) { return kSortLabels[sort < kSortLabels.size() ? sort : 0]; }

std::string header_text(const SearchPopupState& popup) {
  const std::size_t hits = popup.document_source_count();
  // The running text gives way to the count as soon as one hit is there, so the number can grow
  // during a search. A finished search without hits reads "Search results (0)".
  if (hits == 0 && popup.searching) return "Searching...";
  return fmt::format("Search results ({})", hits);
}

// The groups store addresses of elements of `recents`, so the vector must outlive them and must
// not be changed meanwhile. Entries are appended in list order and are not sorted by time.
RecentGroups group_recents(const std::vector<RecentDocument>& recents, const base::Clock& clock) {
  using std::chrono::seconds;
  // A clock set before the epoch counts as the epoch.
  const auto now = std::max(clock.system_now(), std::chrono::system_clock::time_point{});
  const auto today = base::time_text::local_day_start(now);
  // One second before today's midnight lies in the previous local day however long that day was.
  // Going back 24 hours would fail after a 25-hour day at a clock change: it would land at 01:00,
  // and a document opened at 00:30 would be put under Older.
  const auto yesterday = base::time_text::local_day_start(today - seconds{1});
  RecentGroups groups;
  for (const auto& recent : recents) {
    // The bounds are inclusive and tested from the newest down, so a time exactly at midnight
    // belongs to the day it starts. A time later than now also counts as Today.
    if (recent.last_update >= today) {
      groups.today.push_back(&recent);
    } else if (recent.last_update >= yesterday) {
      groups.yesterday.push_back(&recent);
    } else {
      groups.older.push_back(&recent);
    }
  }
  return groups;
}

Element view(const SearchPopupState& popup, const std::vector<state::document_list::DocumentListItem>& documents,
             const std::vector<op_schema::Tag>& tags, sync_lib::SyncStatus sync_status, const base::Clock& clock,
             std::span<const op_schema::UserProfile> users) {
  const auto& looks = PanelLooks::get();
  // Syncing and Connected count as online; any other status brings up the offline hint in the
  // panel.
  const bool is_online = sync_status == sync_lib::SyncStatus::Syncing || sync_status == sync_lib::SyncStatus::Connected;
  auto backdrop = mouse_area(Element{container(Element{space(Fill, Fill)})
                                         .width(Fill)
                                         .height(Fill)
                                         .style(constant_box(looks.backdrop))})
                      .on_press(popup_message(popup_msg::CloseSearchPopup{}));
  // The outer container fills the area only to centre the panel. The mouse area wraps the panel
  // itself, so its close message is tied to the panel's own bounds.
  auto centred = container(Element{mouse_area(panel(popup, documents, tags, is_online, clock, users))
                                       .on_press(popup_message(popup_msg::CloseSearchPopup{}))})
                     .width(Fill)
                     .height(Fill)
                     .center();
  // The backdrop must come first: later children of the stack lie on top, so the other order would
  // put the dimming over the panel.
  return Element{stack(std::move(backdrop), std::move(centred)).width(Fill).height(Fill)};
}

}  // namespace app::ui::search_popup
