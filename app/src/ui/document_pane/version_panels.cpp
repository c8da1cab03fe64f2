/*
 * Turns the load statuses, versions and comparison lines of a `VersionHistoryState` into widget
 * trees. Both panels have the same shape: a backdrop that fills the window and sends the closing
 * message, with the shielded panel stacked over it. `list_body` and `diff_body` first answer for
 * the load status and the empty case, and build rows only for loaded data. The comparison reckons
 * a height for each line, builds only those near the stored offset, and sends each scroll back as
 * a message so that the next build can move the window of lines.
 */
#include "ui/document_pane/version_panels.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/time_text.hpp"
#include "base/utf8.hpp"
#include "ui/row_window.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"

namespace app::ui::document_pane {

using namespace toolkit;
using state::VersionHistoryMessage;
using state::VersionHistoryState;
namespace vh = state::version_history_message;
namespace vc = version_colors;

namespace version_panels_detail {

Element note(std::string text, float size, Color color) {
  return Element{container(Element{label(std::move(text), size, color, figtree())}).padding(Padding{12})};
}

// Keeps a press inside a panel from reaching the backdrop below it.
Element shielded(Element panel) { return Element{mouse_area(std::move(panel)).interaction(Interaction::Idle)}; }

// Only hovering changes the fill. Any other status, a press included, takes the panel's own fill,
// so a row at rest has no visible edge against the panel.
Button::Appearance entry_style(Button::Status status) {
  Button::Appearance appearance;
  appearance.background = Background{status == Button::Status::Hovered ? vc::kRowHover : vc::kPanelFill};
  appearance.text_color = Color::black();
  appearance.border = Border::rounded(4);
  return appearance;
}

// Button and inner container both fill the width, so the whole row takes the press and shows the
// hover fill, not just the part under its text.
Element entry(Element content, VersionHistoryMessage message) {
  return Element{button(Element{container(std::move(content)).padding(Padding{8}).width(Fill)})
                     .padding(Padding{5, 10})
                     .width(Fill)
                     .on_press(std::move(message))
                     .style([](const Theme&, Button::Status status) { return entry_style(status); })};
}

// There is no version number to send for this row, so its press sends `CompareWithCurrent` where
// the other rows send `SelectVersion`. "Just now" is fixed text and does not come from the clock.
Element latest_entry() {
  Element texts{column(label("Latest", 13, vc::kTitleInk, figtree()), label("Just now", 11, vc::kSecondaryInk, figtree()))
                    .spacing(2)};
  return entry(Element{row(std::move(texts), horizontal_space())},
               VersionHistoryMessage{vh::CompareWithCurrent{}});
}

Element version_entry(const state::version_history_state::VersionListItem& version, const base::Clock& clock) {
  Element texts{column(label(fmt::format("Version {}", version.version_number), 13, vc::kTitleInk, figtree()),
                       label(base::time_text::stamp_relative(version.created_at, clock), 11, vc::kSecondaryInk,
                             figtree()))
                    .spacing(2)};
  // The stretching space between the texts and the size pushes the size to the row's right edge.
  return entry(Element{row(std::move(texts), horizontal_space(),
                           label(version_size_text(version.char_count), 11, vc::kFaintInk, figtree()))
                           .align_items(Alignment::Center)},
               VersionHistoryMessage{vh::SelectVersion{version.version_number}});
}

Element list_body(const VersionHistoryState& history, const base::Clock& clock) {
  using Kind = state::LoadStatus::Kind;
  // Idle reads as loading, so a list opened before its load has begun shows the same note and not
  // "No versions yet".
  switch (history.versions_status.kind) {
    case Kind::Idle:
    case Kind::Loading:
      return note("Loading...", 13, vc::kFaintInk);
    case Kind::Error:
      return note(fmt::format("Error: {}", history.versions_status.message), 12, vc::kErrorInk);
    case Kind::Loaded:
      break;
  }
  // An empty list is not enough for this note: when the text differs from the newest version, the
  // "Latest" row still has to be offered.
  if (history.versions.empty() && !history.differs_from_current) return note("No versions yet", 13, vc::kFaintInk);
  Flex entries = column().spacing(2).padding(Padding{4});
  if (history.differs_from_current) entries.push(latest_entry());
  for (const auto& version : history.versions) entries.push(version_entry(version, clock));
  // The height is fixed, so the panel is as tall for one version as for many; the notes above
  // return earlier and take only the height they need.
  return Element{shared_scroll_area(Element{std::move(entries)}).height(fixed(250))};
}

BoxStyle panel_style(float radius, float shadow_alpha, float shadow_offset, float blur) {
  BoxStyle style;
  style.background = Background{vc::kPanelFill};
  style.border = Border{vc::kPanelBorder, 1, {radius, radius, radius, radius}};
  style.shadow = Shadow{Color::black().with_alpha(shadow_alpha), Vector{0, shadow_offset}, blur};
  return style;
}

// Built once and shared by every view, since neither style depends on the history.
const BoxStyle kListPanel = panel_style(8, 0.15f, 4, 12);
const BoxStyle kDiffPanel = panel_style(12, 0.2f, 8, 24);

// An unchanged line sets no colour or highlight of its own; `diff_line` gives the whole text
// `kTitleInk`. Only removed lines are struck through, so they differ from added ones by more than
// colour.
Span diff_span(const state::DiffLine& line) {
  Span span;
  span.text = line.text;
  switch (line.kind) {
    case state::DiffLineKind::Unchanged:
      break;
    case state::DiffLineKind::Added:
      span.color = vc::kAddedInk;
      span.highlight = Highlight{Background{vc::kAddedFill}, Border{}};
      break;
    case state::DiffLineKind::Removed:
      span.color = vc::kRemovedInk;
      span.highlight = Highlight{Background{vc::kRemovedFill}, Border{}};
      span.strikethrough = true;
      break;
  }
  return span;
}

// The comparison builds only the lines near the part in view (row_window.hpp); the others are stood in for by the
// height they are reckoned to take: as many text lines as the line's characters need at an average advance of half
// the text size across the body's width.
constexpr float kDiffTextSize = 14;
// 14 × 1.3 = 18.2. The factor must equal the relative line height in `diff_line`, or the reckoned
// heights drift from the drawn ones as the list grows.
constexpr float kDiffLineHeight = kDiffTextSize * 1.3f;
// The panel's 700 less the 16 of padding the body has on each side: 668. It has to follow the
// widths set in `version_diff_layers`.
constexpr float kDiffBodyWidth = 700 - 2 * 16;
// 7 pixels a character, so 95 characters (665) are reckoned to fit one text line and the 96th
// (672) starts a second.
constexpr float kAverageAdvance = kDiffTextSize / 2;
// The body is shorter than the panel; a taller view only builds a few more lines.
constexpr float kDiffViewHeight = 500;

Element diff_line(const state::DiffLine& line) {
  Span span = diff_span(line);
  // Works on the span's copy of the text, not on the history's line. `diff_line_height` leaves out
  // the same single terminator, so the two must change together.
  if (span.text.ends_with('\n')) span.text.pop_back();
  return Element{rich_text({std::move(span)})
                     .size(kDiffTextSize)
                     .line_height(LineHeight::relative(1.3f))
                     .color(vc::kTitleInk)
                     .width(Fill)};
}

// Unlike the list, an idle comparison shows nothing at all: the panel can already be up because a
// version is chosen while its comparison has not started to load.
Element diff_body(const VersionHistoryState& history) {
  using Kind = state::LoadStatus::Kind;
  switch (history.diff_status.kind) {
    case Kind::Idle:
      return Element{text("")};
    case Kind::Loading:
      return Element{label("Loading diff...", 13, vc::kFaintInk, figtree())};
    case Kind::Error:
      return Element{label(fmt::format("Error: {}", history.diff_status.message), 13, vc::kErrorInk, figtree())};
    case Kind::Loaded:
      break;
  }
  if (history.diff_lines.empty()) return Element{label("No changes in this version", 13, vc::kFaintInk, figtree())};
  // One rich text per line: a paragraph of thousands of spans works out every span's rectangles on each draw,
  // which for a long comparison takes seconds a frame. A line's terminator is left to the column.
  const std::vector<state::DiffLine>& diff = history.diff_lines;
  // Heights are reckoned for all lines on each build, though few lines are built: the place of the
  // lines in view depends on the height of everything above them.
  std::vector<float> heights;
  heights.reserve(diff.size());
  for (const auto& line : diff) heights.push_back(diff_line_height(line.text));
  // The callback gets a position in `diff`, so `heights` must hold exactly one entry per line, in
  // the same order.
  Flex lines = windowed_rows(heights, history.diff_offset, kDiffViewHeight, 0,
                             [&diff](std::size_t position) { return diff_line(diff[position]); });
  // Without this message `diff_offset` would stay put while the view scrolls on, past the lines
  // built around the old offset.
  return Element{scrollable(Element{std::move(lines)}).height(Fill).width(Fill).on_scroll([](const Viewport& viewport) {
    return VersionHistoryMessage{vh::DiffScrolled{viewport.absolute_offset().y}};
  })};
}

}  // namespace version_panels_detail

std::string version_size_text(std::int32_t char_count) {
  if (char_count <= 0) return "empty";
  return fmt::format("{} chars", char_count);
}

// Counts code points, not bytes, so accented letters are not counted twice. With 200 of them: 200
// × 7 = 1400, 1400 / 668 = 2.1, rounded up to 3 text lines, 54.6 high. An empty line gives 0 and
// is raised to one text line, 18.2.
float diff_line_height(std::string_view line) {
  namespace d = version_panels_detail;
  if (line.ends_with('\n')) line.remove_suffix(1);
  const float width = static_cast<float>(base::utf8::count_code_points(line)) * d::kAverageAdvance;
  return d::kDiffLineHeight * std::max(1.0f, std::ceil(width / d::kDiffBodyWidth));
}

// The status has to be asked too, because the comparison of the newest version with the editor's
// text has no selected version to keep the panel up.
bool shows_diff_panel(const VersionHistoryState& history) {
  return history.selected_version.has_value() || history.diff_status.kind != state::LoadStatus::Kind::Idle;
}

Element version_list_layers(const VersionHistoryState& history, const base::Clock& clock) {
  namespace d = version_panels_detail;
  Element backdrop{mouse_area(Element{space(Fill, Fill)}).on_press(VersionHistoryMessage{vh::Close{}})};
  Element panel{container(d::list_body(history, clock)).width(fixed(260)).style(constant_box(d::kListPanel))};
  // Only the panel is shielded, not the container that places it: that one fills the window, and
  // shielding it would keep every press from the backdrop.
  Element placed{container(d::shielded(std::move(panel)))
                     .width(Fill)
                     .height(Fill)
                     .align_x(Alignment::End)
                     .padding(Padding{48, 16, 0, 0})};
  return Element{stack(std::move(backdrop), std::move(placed)).width(Fill).height(Fill)};
}

Element version_diff_layers(const VersionHistoryState& history) {
  namespace d = version_panels_detail;
  // Shared by the backdrop and the close mark, so both ways out of the comparison do the same.
  const VersionHistoryMessage clear{vh::ClearSelection{}};
  BoxStyle dim;
  dim.background = Background{Color::black().with_alpha(0.3f)};
  // The dimming is the button's own background and ignores the status, so it does not change as
  // the pointer moves over it.
  Element backdrop{button(Element{space(Fill, Fill)})
                       .width(Fill)
                       .height(Fill)
                       .padding(Padding{0})
                       .on_press(clear)
                       .style([dim](const Theme&, Button::Status) {
                         return Button::Appearance{.background = dim.background, .text_color = Color::black()};
                       })};
  // No chosen version together with a status that is not idle means the newest version is being
  // compared. With neither, the title would fall to "Version 0", but `shows_diff_panel` is false
  // for that state.
  const bool is_latest = !history.selected_version && history.diff_status.kind != state::LoadStatus::Kind::Idle;
  std::string title = is_latest ? std::string{"Latest"}
                                : fmt::format("Version {}", history.selected_version.value_or(0));
  Element close{button(Element{label("✕", 14, vc::kSecondaryInk)})
                    .padding(Padding{4})
                    .on_press(clear)
                    .style([](const Theme&, Button::Status) {
                      return Button::Appearance{.text_color = vc::kSecondaryInk};
                    })};
  Element header{container(Element{row(label(std::move(title), 16, vc::kTitleInk, figtree()), horizontal_space(),
                                       std::move(close))
                                       .align_items(Alignment::Center)})
                     .padding(Padding{16})
                     .width(Fill)};
  // No padding on top, since the header above already ends in 16 of its own. The 16 at the sides
  // is what `kDiffBodyWidth` takes off.
  Element body{container(d::diff_body(history)).padding(Padding{0, 16, 16, 16}).width(Fill).height(Fill)};
  Element panel{container(Element{column(std::move(header), std::move(body))})
                    .width(fixed(700))
                    .height(fixed(500))
                    .style(constant_box(d::kDiffPanel))};
  Element placed{container(d::shielded(std::move(panel))).width(Fill).height(Fill).center()};
  return Element{stack(std::move(backdrop), std::move(placed)).width(Fill).height(Fill)};
}

}  // namespace app::ui::document_pane
