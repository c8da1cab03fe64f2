#include "ui/database_view/database_view.hpp"

#include <variant>
#include <utility>

namespace app::ui::database_view {

using namespace toolkit;
using ui_extensions::AppPalette;

DatabaseMessage column_resizing(std::uint64_t column, float width) {
  return DatabaseMessage{DatabaseMessage::ColumnResizing{column, width}};
}

DatabaseMessage column_resized(std::uint64_t column, float width) {
  return DatabaseMessage{DatabaseMessage::ColumnResized{column, width}};
}

DatabaseMessage rename_input_changed(std::string text) {
  return DatabaseMessage{DatabaseMessage::TableNameChanged{std::move(text)}};
}

DatabaseMessage horizontal_scrolled(const Viewport& viewport) {
  const float visible = viewport.bounds.width;
  return DatabaseMessage{
      DatabaseMessage::TableScrolled{viewport.x.absolute(viewport.content_bounds.width, visible), visible}};
}

std::function<BoxStyle(const Theme&)> table_chip_style(const AppPalette& palette, bool is_current) {
  BoxStyle style;
  style.background = Background{is_current ? palette.accent.with_alpha(0.08f) : Color::transparent()};
  style.border = Border::rounded(4);
  style.snap = true;
  return [style](const Theme&) { return style; };
}

ui_extensions::clipped_text_input::ClippedTextInput::StyleFn rename_input_style(const AppPalette& palette) {
  TextInputStyle style;
  style.background = Background{palette.accent.with_alpha(0.08f)};
  style.border = Border{palette.accent, 1, {4, 4, 4, 4}};
  style.icon_color = palette.secondary_text;
  style.placeholder_color = palette.secondary_text;
  style.value_color = palette.text;
  style.selection_color = palette.accent;
  return [style](const Theme&, InputStatus) { return style; };
}

namespace {

// The rules give no background with alpha 0, so a transparent colour can stand for "none" and the captured state
// stays one colour: small enough for the style function to hold it without allocating.
Color row_background(Color accent, RowMarks marks) {
  if (marks.is_selected) return accent.with_alpha(0.18f);
  if (marks.is_current_match) return Color{1.0f, 0.84f, 0.0f, 0.18f};
  if (marks.is_match) return Color{1.0f, 1.0f, 0.0f, 0.10f};
  return Color::transparent();
}

// A row's style runs for every row on every draw. Copying a prepared record and setting its colour measured
// markedly cheaper than building the record field by field (bench/app).
BoxStyle prepared_row_box(bool has_background) {
  BoxStyle style;
  if (has_background) style.background = Background{Color::transparent()};
  style.snap = true;
  return style;
}
const BoxStyle tinted_row_box = prepared_row_box(true);
const BoxStyle plain_row_box = prepared_row_box(false);

}  // namespace

std::function<BoxStyle(const Theme&)> row_style(const AppPalette& palette, RowMarks marks) {
  return [background = row_background(palette.accent, marks)](const Theme&) {
    if (background.a <= 0) return plain_row_box;
    BoxStyle style = tinted_row_box;
    std::get<Color>(*style.background) = background;
    return style;
  };
}

}  // namespace app::ui::database_view
