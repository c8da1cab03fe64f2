/*
 * Builds the property lines for the open row's page from the state alone. The row is looked up
 * once; then each visible column is matched with its definition and its cell, and
 * panel_value_element picks the look by the column's type. An absent value travels as a null
 * pointer, otherwise the pointer leads into the state's rows, which must stay unchanged while the
 * panel is built. Dates and people also go back to those rows by row and column id, for what the
 * display text does not give them.
 */
#include "ui/database_view/row_properties.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_reader.hpp"
#include "state/database_columns.hpp"
#include "state/database_state.hpp"
#include "state/database_values.hpp"
#include "sync_lib/date_display.hpp"
#include "toolkit/widgets.hpp"
#include "ui/checkbox_canvas.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui/view_text.hpp"

namespace app::ui::database_view {

using namespace toolkit;
namespace values = state::database_state;

namespace {

constexpr float panel_label_width = 160;
constexpr float panel_value_size = 14;
constexpr float panel_chip_size = 13;
constexpr float panel_chip_spacing = 4;

// Taken from the palette once per call of row_properties, so all lines of a panel share the same
// appearance.
struct PanelColors {
  Color primary;
  Color muted;
  Color checked;
};

Element panel_empty_value(const PanelColors& colors) { return label("Empty", panel_value_size, colors.muted, figtree()); }

Element panel_value_text(std::string content, const PanelColors& colors) {
  return label(std::move(content), panel_value_size, colors.primary, figtree());
}

// Shared by options, with a corner radius of 4, and people, with 10. The style function keeps its
// own copies of colour and radius.
Element panel_chip(std::string text_of_chip, Color text_color, Color background, float radius) {
  return container(label(std::move(text_of_chip), panel_chip_size, text_color, figtree()))
      .padding({3, 8, 3, 8})
      .style([background, radius](const Theme&) {
        BoxStyle style;
        style.background = Background{background};
        style.border = Border::rounded(radius);
        return style;
      });
}

Element panel_option_chip(const sync_lib::SelectOption& option) {
  const auto colors = option_chip_colors(option.color);
  return panel_chip(option.label, colors.text, colors.background, 4);
}

// The result points into `options`, so it is good only while that list lives; null stands for an
// id without an option.
const sync_lib::SelectOption* panel_find_option(std::span<const sync_lib::SelectOption> options, std::string_view id) {
  const auto found = std::ranges::find(options, id, &sync_lib::SelectOption::id);
  return found == options.end() ? nullptr : &*found;
}

// Only a JSON true counts. Text that does not parse, a missing "value" and a value of another
// kind, such as the string "true", all read as unchecked.
bool panel_is_checked(std::string_view cell_json) {
  const auto document = base::json::Document::parse(cell_json);
  if (!document) return false;
  const auto value = values::json_member(document->root(), "value");
  return value && value->kind() == base::json::Kind::Boolean && value->boolean();
}

Element panel_check_box(bool checked, const PanelColors& colors) {
  return container(canvas(ui::CheckboxCanvas{checked ? colors.checked : colors.muted, Color::white(), checked})
                       .width(fixed(20))
                       .height(fixed(20)));
}

// What the line of `column` shows for the row's cell, `cell_json` none when the value is absent.
Element panel_value_element(const state::DatabaseState& state, const op_schema::ColumnDef& column,
                      std::string_view row_id, const std::string* cell_json, const PanelColors& colors) {
  const std::string_view type = column.column_type;
  // Has to come before the test for a missing value, because a check box without one shows an
  // unchecked box and not "Empty".
  if (type == "checkbox") return panel_check_box(cell_json != nullptr && panel_is_checked(*cell_json), colors);
  if (cell_json == nullptr) return panel_empty_value(colors);
  const std::string shown = values::cell_display_text(*cell_json, type);
  if (type == "select") {
    // Held in a local because the option found below points into it until the chip is built.
    const auto options = values::column_options(state.columns, column.id);
    const auto* option = panel_find_option(options, shown);
    return option == nullptr ? panel_empty_value(colors) : panel_option_chip(*option);
  }
  if (type == "multi_select") {
    if (shown.empty()) return panel_empty_value(colors);
    const auto options = values::column_options(state.columns, column.id);
    auto chips = row().spacing(panel_chip_spacing);
    for (const auto id : split_option_ids(shown)) {
      if (const auto* option = panel_find_option(options, id)) chips.push(panel_option_chip(*option));
    }
    return chips;
  }
  if (type == "date") {
    if (shown.empty()) return panel_empty_value(colors);
    // Whether to show the time is not part of the display text, so it is read from the row's cell,
    // and the format from the column.
    return panel_value_text(sync_lib::date_display::format_date_cell(
                          shown, values::column_date_format(state.columns, column.id),
                          values::cell_date_include_time(state.rows, row_id, column.id)),
                      colors);
  }
  if (type == "person") {
    // The ids are read from the state's rows rather than from the display text.
    const auto ids = values::cell_value_strings(state.rows, row_id, column.id);
    if (ids.empty()) return panel_empty_value(colors);
    auto chips = row().spacing(panel_chip_spacing).wrap();
    const Color background = colors.primary.with_alpha(0.06f);
    for (const auto& id : ids) {
      const auto member = std::ranges::find(state.people_cache, id, &state::PersonEntry::user_id);
      // A person missing from the cache is shown by the whole id, so the chip stays.
      chips.push(panel_chip(member == state.people_cache.end() ? id : member->name, colors.primary, background, 10));
    }
    return Element{std::move(chips).width(Fill)};
  }
  // Reached by text, number, links and any type not named above, which show their display text as
  // it is.
  if (shown.empty()) return panel_empty_value(colors);
  return panel_value_text(shown, colors);
}

}  // namespace

Element row_properties(const state::DatabaseState& state) {
  const auto& palette = TablePalette::current();
  const PanelColors colors{palette[7], palette[9], palette[24]};

  // Stays null when no row page is open or the open row is not among the loaded rows. The lines
  // are still built then, with every value absent.
  const sync_lib::DatasourceRow* shown_row = nullptr;
  if (state.open_row_page_row_id) {
    const auto found = std::ranges::find(state.rows, *state.open_row_page_row_id, &sync_lib::DatasourceRow::id);
    if (found != state.rows.end()) shown_row = &*found;
  }

  auto lines = column().spacing(0);
  for (const auto& id : values::visible_column_ids(state)) {
    const auto column_def = std::ranges::find(state.columns, id, &op_schema::ColumnDef::id);
    if (column_def->is_primary) continue;
    const std::string* cell_json = nullptr;
    if (shown_row != nullptr) {
      const auto cell = std::ranges::find(shown_row->cells, id, &sync_lib::RowCell::column_id);
      // A row without a cell for the column and a cell without a value both leave the pointer
      // null, so the two look alike.
      if (cell != shown_row->cells.end() && cell->value_json) cell_json = &*cell->value_json;
    }
    auto name = row(tinted_icon(column_type_icon(column_def->column_type), colors.muted, 14), space(fixed(6), Shrink),
                    label(column_def->name, panel_value_size, colors.muted, figtree()))
                    .align_items(Alignment::Center);
    // The empty row id that stands in for a missing row is not looked up: the cell pointer is null
    // then, and panel_value_element returns before it needs the id.
    auto value = panel_value_element(state, *column_def, shown_row == nullptr ? std::string_view{} : shown_row->id,
                               cell_json, colors);
    // The fixed width of the name part makes the values start at the same place in each line.
    lines.push(container(row(container(std::move(name)).width(fixed(panel_label_width)), std::move(value))
                             .spacing(0)
                             .align_items(Alignment::Center))
                   .padding({6, 0, 6, 0}));
  }
  return container(std::move(lines)).width(Fill).padding({4, 0, 12, 0});
}

}  // namespace app::ui::database_view
