/*
 * Draws the strips around the table's rows: the table tabs, the buttons for a new row and for
 * pasting, the header of a row group and the button for a new group. The functions read the state,
 * palette and text sizes and return elements; a press comes out as a DatabaseMessage, so nothing
 * is changed here. A group's colour runs through a small chain of its own: its hexadecimal text is
 * split into three channels, which give the label's background and the luminance that decides
 * between dark and white ink.
 */
#include "ui/database_view/table_bars.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "state/database_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::database_view {

using namespace toolkit;

namespace {

constexpr std::size_t bar_muted_entry = 9;
constexpr std::size_t bar_accent_entry = 11;
constexpr std::size_t bar_hover_entry = 21;

constexpr float tabs_left_padding = 80;
constexpr float bar_gutter = 22;
// On the scale of 0 to 255 that group_color_luminance returns; a background above it gets dark
// ink, one at or below it white.
constexpr float light_label_luminance = 160;
constexpr Color dark_label = Color{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};

Element bar_text(std::string content, float size, Color color) {
  return text(std::move(content)).font(table_font()).size(size).line_height(table_line_height).color(color);
}

// A press asks to switch to the table and a double click to rename it. Both messages carry the
// table's id, so they do not depend on its name or on its place among the tabs.
Element table_tab(const op_schema::DatasourceEntity& table, bool is_active, const TablePalette& palette,
            const TableTextSizes& sizes) {
  auto label = container(bar_text(fmt::format("⊞ {}", table.name), sizes.tab,
                                  palette[is_active ? bar_accent_entry : bar_muted_entry]))
                   .padding({6, 12, 6, 12})
                   .style(table_chip_style(ui_extensions::AppPalette::current(), is_active));
  return mouse_area(Element{std::move(label)})
      .on_press(DatabaseMessage{DatabaseMessage::SwitchTable{table.id}})
      .on_double_click(DatabaseMessage{DatabaseMessage::BeginTableRename{table.id}});
}

// Stands in for the tab of the table being renamed. The text lives in the state, and RenameTable
// carries neither text nor id, so whoever handles it has to take both from there.
Element rename_field(const state::DatabaseState& state, const TableTextSizes& sizes) {
  return ui_extensions::clipped_text_input::clipped_text_input("Table name", state.table_rename_text)
      .id(Id{"table-rename-input"})
      .on_input(rename_input_changed)
      .on_submit(DatabaseMessage{DatabaseMessage::RenameTable{}})
      .width(fixed(140))
      .padding({5, 10, 5, 10})
      .font(table_font())
      .size(sizes.tab)
      .style(rename_input_style(ui_extensions::AppPalette::current()));
}

// Two hexadecimal digits, or 128 when they are not.
float color_channel(std::string_view digits) {
  // Gives 0 to 15 for a digit in either case and -1 for anything else, which the caller turns into
  // the middle value.
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Must come before the digits are read, as the view may be empty or hold a single character.
  if (digits.size() < 2) return 128;
  const int high = value(digits[0]);
  const int low = value(digits[1]);
  if (high < 0 || low < 0) return 128;
  // The first digit counts sixteen times: "3f" gives 3 × 16 + 15 = 63.
  return static_cast<float>(high * 16 + low);
}

}  // namespace

Element plain_text_button(std::string label, float size, Color color, Padding padding, DatabaseMessage message) {
  // On one line: "+ Add property" has 120 px after the last column, less than it needs at larger text sizes, and
  // a second line would make the header row taller than the rows' positions count it.
  return button(text(std::move(label))
                    .font(table_font())
                    .size(size)
                    .line_height(table_line_height)
                    .wrapping(Wrapping::None)
                    .color(color))
      .padding(padding)
      .style(transparent_button_style())
      .on_press(std::move(message));
}

Element tabs_bar(const state::DatabaseState& state, const TablePalette& palette, const TableTextSizes& sizes) {
  auto tabs = row().spacing(6).align_items(Alignment::Center);
  // Adds either the rename field or the tab, so a table takes one place in the bar whether or not
  // it is being renamed.
  const auto push_tab = [&](const op_schema::DatasourceEntity& table) {
    const bool is_active = state.current_table && state.current_table->id == table.id;
    if (state.renaming_table_id && *state.renaming_table_id == table.id) {
      tabs.push(rename_field(state, sizes));
    } else {
      tabs.push(table_tab(table, is_active, palette, sizes));
    }
  };
  // With no list of tables the current one alone gets a tab; without that either, the bar holds
  // just the plus button.
  if (state.tables.empty()) {
    if (state.current_table) push_tab(*state.current_table);
  } else {
    for (const auto& table : state.tables) push_tab(table);
  }
  // Rounded to whole pixels: a scale of 1.25 gives 17.5 and so an icon of 18.
  const float plus = std::round(14 * sizes.scale);
  tabs.push(mouse_area(container(tinted_icon("plus", palette[bar_muted_entry], plus)).padding({6, 8, 6, 8}))
                .on_press(DatabaseMessage{DatabaseMessage::CreateTable{}}));
  return container(row(Element{std::move(tabs)}, horizontal_space()).align_items(Alignment::Center).width(Fill))
      .width(Fill)
      .padding({0, 0, 0, tabs_left_padding});
}

Element bottom_bar(const TablePalette& palette, const TableTextSizes& sizes) {
  // None of the bundled faces (nor the usual system ones) has the "⎘" glyph, so it would show as a missing-glyph
  // box: the copy icon of the same size stands in front of the words instead.
  const Color muted = palette[bar_muted_entry];
  auto paste_label = row(tinted_icon("file-copy-line", muted, std::round(sizes.tab)),
                         text("Paste table")
                             .font(table_font())
                             .size(sizes.tab)
                             .line_height(table_line_height)
                             .wrapping(Wrapping::None)
                             .color(muted))
                         .spacing(4)
                         .align_items(Alignment::Center);
  // The empty space in front sets the buttons in by the gutter's 22.
  return row(space(fixed(bar_gutter), fixed(1)),
             plain_text_button("+ New row", sizes.tab, muted, {10, 12, 10, 12},
                               DatabaseMessage{DatabaseMessage::AddRow{}}),
             button(Element{std::move(paste_label)})
                 .padding({10, 12, 10, 12})
                 .style(transparent_button_style())
                 .on_press(DatabaseMessage{DatabaseMessage::PasteTable{}}))
      .align_items(Alignment::Center);
}

std::array<float, 3> group_color_channels(std::string_view color) {
  // All leading "#" are skipped, so "#3366cc" and "3366cc" read alike, as 51, 102 and 204. An
  // empty text, or one of "#" alone, has no digits and gives 128 for each channel.
  const auto start = color.find_first_not_of('#');
  const std::string_view digits = start == std::string_view::npos ? std::string_view{} : color.substr(start);
  const auto part = [digits](std::size_t index) {
    // Without the test, substr would throw for a start beyond the end, as with two digits and
    // index 4. The empty view makes color_channel fall back to 128.
    return index < digits.size() ? digits.substr(index, 2) : std::string_view{};
  };
  return {color_channel(part(0)), color_channel(part(2)), color_channel(part(4))};
}

float group_color_luminance(std::string_view color) {
  const auto [red, green, blue] = group_color_channels(color);
  // Green weighs most and blue least, as the eye sees them. The weights add up to 1, so the result
  // stays between 0 and 255: 51, 102 and 204 give about 98, which is below the limit and gets
  // white ink.
  return 0.299f * red + 0.587f * green + 0.114f * blue;
}

// The buttons send the group's key rather than the label shown, which may have been cut.
Element group_header(const sync_lib::group_engine::RowGroup& group, bool is_collapsed, const TablePalette& palette,
                     const TableTextSizes& sizes) {
  const Color muted = palette[bar_muted_entry];
  auto chevron = button(tinted_icon(is_collapsed ? "chevron-right" : "chevron-down", muted, 12))
                     .padding(4)
                     .style(hover_button_style(palette[bar_hover_entry]))
                     .on_press(DatabaseMessage{DatabaseMessage::ToggleGroupCollapsed{group.key}});
  std::string shown = truncate_label(group.label);
  // Copies the text instead of moving it, because the branch for a coloured group still needs it
  // for the chip that replaces this label.
  Element label = bar_text(shown, sizes.tab, muted);
  if (group.color) {
    const auto [red, green, blue] = group_color_channels(*group.color);
    // The channels come as 0 to 255, while Color takes parts of 1.
    const Color background{red / 255, green / 255, blue / 255, 1};
    const Color ink = group_color_luminance(*group.color) > light_label_luminance ? dark_label : Color::white();
    label = label_chip(std::move(shown), ChipColors{ink, background}, sizes.header);
  }
  auto select = button(bar_text("Select", sizes.small, muted))
                    .padding({4, 6, 4, 6})
                    .style(hover_button_style(palette[bar_hover_entry]))
                    .on_press(DatabaseMessage{DatabaseMessage::SelectGroupRows{group.key}});
  auto add = button(tinted_icon("plus", muted, 12))
                 .padding(4)
                 .style(hover_button_style(palette[bar_hover_entry]))
                 .on_press(DatabaseMessage{DatabaseMessage::AddRowInGroup{group.key}});
  // The number in brackets counts the group's rows, whether or not it is collapsed. The inner
  // row's height is 1.3 times the tab size but at least 20: a tab size of 14 would give 18.2 and
  // so gets 20, one of 16 gets 20.8.
  return container(row(Element{std::move(chevron)}, std::move(label), space(fixed(6), fixed(1)),
                       bar_text(fmt::format("({})", group.row_indices.size()), sizes.header, muted), horizontal_space(),
                       Element{std::move(select)}, Element{std::move(add)})
                       .spacing(4)
                       .align_items(Alignment::Center)
                       .width(Fill)
                       // As high as the group sections' estimates count it, whatever the buttons' padding.
                       .height(fixed(std::max(1.3f * sizes.tab, 20.0f))))
      .width(Fill)
      .padding({8, 12, 8, 12});
}

std::optional<Element> new_group_row(const state::DatabaseState& state, const TablePalette& palette,
                                     const TableTextSizes& sizes) {
  // Offers the button only while the table is grouped by a select or multi-select column. No
  // grouping, a grouping column that is not among the columns, or another type gives none, and the
  // caller has nothing to draw.
  if (!state.group_column_id) return std::nullopt;
  const auto column = std::ranges::find(state.columns, *state.group_column_id, &op_schema::ColumnDef::id);
  if (column == state.columns.end()) return std::nullopt;
  if (column->column_type != "select" && column->column_type != "multi_select") return std::nullopt;
  // The message names no column, so its handler has to take the grouping column from the state, as
  // this function does.
  return Element{row(plain_text_button("+ New group", sizes.header, palette[bar_muted_entry], {8, 12, 8, 12},
                                        DatabaseMessage{DatabaseMessage::CreateGroup{}}))};
}

}  // namespace app::ui::database_view
