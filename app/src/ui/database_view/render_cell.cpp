// The table's body cells and title cell (declared in cell_renderer.hpp).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/json_reader.hpp"
#include "base/utf8.hpp"
#include "state/database_state.hpp"
#include "state/database_values.hpp"
#include "sync_lib/date_display.hpp"
#include "sync_lib/group_engine.hpp"
#include "ui/checkbox_canvas.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::database_view {

using namespace toolkit;
using ui_extensions::clipped_text_input::clipped_text_input;
using ui_extensions::clipped_text_input::ClippedTextInput;

namespace {

// Palette entries the cells draw with.
constexpr std::size_t cell_text_entry = 7;
// The muted entry colours what is not a value yet: the outline of an unchecked box, the prompts of
// empty cells and the icon of the page button.
constexpr std::size_t muted_entry = 9;
constexpr std::size_t check_mark_entry = 10;
constexpr std::size_t cursor_entry = 11;
constexpr std::size_t link_entry = 14;
constexpr std::size_t check_accent_entry = 24;

// The 12 on the left and the 12 on the right add up to the 24 that link labels and chip lines take
// off the column width, so these sides and that number have to change together.
constexpr Padding text_box_padding{10, 12, 10, 12};
constexpr Padding chip_box_padding{8, 12, 8, 12};
// The left side has 4 instead of 12 because the page button, with padding of its own, stands in
// front of the title.
constexpr Padding title_padding{10, 12, 10, 4};
constexpr float chip_line_gap = 4;
constexpr float check_box_side = 22;
constexpr float person_avatar_side = 16;
// A check box cell counts as checked when its display text is exactly this mark; an empty or
// different text counts as unchecked.
constexpr std::string_view checked_mark = "\u2713";
constexpr Color selection_color{0.3f, 0.5f, 0.9f, 0.3f};

Element text_box(Element content) { return container(std::move(content)).width(Fill).padding(text_box_padding); }
Element chip_box(Element content) { return container(std::move(content)).width(Fill).padding(chip_box_padding); }

// Nunito Medium at the base size, line height 1.3, wrapping at words.
Text cell_text(std::string content, float size, Color color) {
  return text(std::move(content)).font(table_font()).size(size).line_height(table_line_height).color(color);
}

// A whole-width button without any look of its own around a whole-width box.
Element cell_button(Element content, Padding padding, DatabaseMessage message) {
  // The padding belongs to the button, not to the box inside. A caller whose content already has
  // its padding passes 0, otherwise the space would count twice: the date cell hands over a bare
  // label with text_box_padding, the link cell a finished text_box with 0.
  return button(container(std::move(content)).width(Fill))
      .width(Fill)
      .padding(padding)
      .style(transparent_button_style())
      .on_press(std::move(message));
}

Element check_box(const TablePalette& palette, bool checked) {
  return canvas(ui::CheckboxCanvas{checked ? palette[check_accent_entry] : palette[muted_entry],
                                   palette[check_mark_entry], checked})
      .width(fixed(check_box_side))
      .height(fixed(check_box_side));
}

// Shared by the read-only and the editable date cell, so that a date reads the same in both.
std::string date_label(std::string_view iso, std::string_view date_format, bool include_time) {
  return sync_lib::date_display::format_date_cell(iso, date_format, include_time);
}

// ---- chips ----

struct Chip {
  // The element is moved out once the chips are spread over lines, so a Chip is good for one use.
  Element element;
  // An estimate made from the label, since the lines are packed before anything is laid out.
  float width = 0;
};

// Counts 0.58 of the font size for each code point, plus the fixed parts around the label: five
// letters at size 12 with padding 16 give 0.58 × 12 × 5 + 16 = 50.8. Code points rather than bytes
// are counted, so an accented letter stored in two bytes is not taken for two letters.
float estimated_chip_width(std::string_view label, float size, float padding) {
  return padding + 0.58f * size * static_cast<float>(base::utf8::count_code_points(label));
}

// The option chip of an option id, its label cut to the column.
std::optional<Chip> option_chip_of(std::span<const sync_lib::SelectOption> options, std::string_view option_id,
                                   float column_width, float chip_size) {
  // An id without an option gives none and leaves the choice to the caller: the multi-select skips
  // it, while a read-only select falls back to plain text.
  const auto option = std::ranges::find(options, option_id, &sync_lib::SelectOption::id);
  if (option == options.end()) return std::nullopt;
  // The 40 is the 24 of the cell's side padding plus the 16 of the chip's own, the same 16 the
  // estimate below adds. In a column 200 wide the label gets 160, and with its 16 the chip comes
  // to 176, just the width of a chip line.
  std::string label = fit_text_to_width(option->label, column_width - 40, chip_size);
  const float width = estimated_chip_width(label, chip_size, 16);
  return Chip{option_chip(std::move(label), option->color, chip_size), width};
}

// The chips in lines of at most column width − 24, 4 apart both ways; none without chips.
std::optional<Element> chip_lines(std::vector<Chip> chips, float column_width) {
  if (chips.empty()) return std::nullopt;
  // Kept in the order of the chips, because the packed lines refer to them by index.
  std::vector<float> widths;
  widths.reserve(chips.size());
  for (const auto& chip : chips) widths.push_back(chip.width);
  auto lines = column().spacing(chip_line_gap);
  for (const auto& line : pack_chip_lines(widths, column_width - 24)) {
    auto chips_of_line = row().spacing(chip_line_gap);
    // Moves the element out of its chip, which relies on an index turning up in one line only.
    for (const std::size_t index : line) chips_of_line.push(std::move(chips[index].element));
    lines.push(std::move(chips_of_line));
  }
  return Element{std::move(lines)};
}

std::optional<Element> multi_select_chips(std::span<const sync_lib::SelectOption> options, std::string_view ids,
                                          float column_width, float chip_size) {
  // Ids that match no option are passed over. When none matches, chip_lines gets an empty list and
  // the result is none, the same as for an empty cell.
  std::vector<Chip> chips;
  for (const auto id : split_option_ids(ids)) {
    if (auto chip = option_chip_of(options, id, column_width, chip_size)) chips.push_back(std::move(*chip));
  }
  return chip_lines(std::move(chips), column_width);
}

// The string elements of the "value" array of a cell's JSON; none when the text is no JSON, has no "value" array
// or the array holds no string.
std::vector<std::string> person_ids(std::string_view cell_json) {
  std::vector<std::string> ids;
  const auto document = base::json::Document::parse(cell_json);
  if (!document) return ids;
  const auto value = state::database_state::json_member(document->root(), "value");
  if (!value || value->kind() != base::json::Kind::Array) return ids;
  // Elements of another kind are skipped one by one, so a stray number or null does not cost the
  // ids beside it. The ids are copied into strings of their own, as the document ends with this
  // function.
  for (const auto element : value->elements()) {
    if (element.kind() == base::json::Kind::String) ids.emplace_back(element.string());
  }
  return ids;
}

// The avatar gets the full name while the text beside it is the label already cut to the column.
// Around the label stand 4 + 16 + 4 + 6 = 30 of padding, avatar and gap, which the 34 in the
// estimate of person_chips covers.
Element person_chip(const TablePalette& palette, std::string_view name, std::optional<ImageHandle> picture,
                    std::string label, float chip_size) {
  const Color text_color = palette[cell_text_entry];
  auto content = row(person_avatar(name, std::move(picture), person_avatar_side),
                     text(std::move(label))
                         .font(table_font())
                         .size(chip_size)
                         .line_height(table_line_height)
                         .wrapping(Wrapping::None)
                         .color(text_color))
                     .spacing(4)
                     .align_items(Alignment::Center);
  return container(std::move(content)).padding({2, 6, 2, 4}).style([background = text_color.with_alpha(0.06f)](
                                                                      const Theme&) {
    BoxStyle style;
    style.background = Background{background};
    style.border = Border::rounded(12);
    return style;
  });
}

std::optional<Element> person_chips(const TablePalette& palette, std::span<const state::PersonEntry> members,
                                    std::string_view cell_json, float column_width, float chip_size) {
  // Turns each id in the cell's JSON into a chip, looking up name and picture among the members.
  // An id without a member still gets a chip, so a person who is not in the list does not vanish
  // from the cell.
  std::vector<Chip> chips;
  for (const auto& id : person_ids(cell_json)) {
    const auto member = std::ranges::find(members, id, &state::PersonEntry::user_id);
    std::string_view name;
    std::optional<ImageHandle> picture;
    if (member != members.end()) {
      name = member->name;
      if (member->avatar) {
        // A picture is taken only when the avatar holds an image handle; with any other
        // alternative the chip is built without one, as for a member who has no avatar.
        if (const auto* image = std::get_if<ImageHandle>(&*member->avatar)) picture = *image;
      }
    } else {
      name = first_characters(id, 8);
    }
    // Of the 80, 24 are the cell's side padding and 34 the fixed parts of the chip; the other 22
    // are slack. A column 200 wide leaves 120 for the name.
    std::string label = fit_text_to_width(name, column_width - 80, chip_size);
    // Has to be worked out before the next line moves the label into the chip.
    const float width = estimated_chip_width(label, chip_size, 34);
    chips.push_back({person_chip(palette, name, std::move(picture), std::move(label), chip_size), width});
  }
  return chip_lines(std::move(chips), column_width);
}

// ---- inputs ----

ClippedTextInput::StyleFn cell_input_style(const TablePalette& palette, Color border_color) {
  TextInputStyle style;
  style.background = Background{Color::transparent()};
  style.border = Border{border_color, 0, {0, 0, 0, 0}};
  style.icon_color = palette[cell_text_entry];
  style.value_color = palette[cell_text_entry];
  style.placeholder_color = palette[cell_text_entry].with_alpha(0.4f);
  style.selection_color = selection_color;
  style.caret_color = palette[cursor_entry];
  style.caret_width = 1.5f;
  // The same look is returned for every status, so hovering or focusing the field does not change
  // it. The function holds its own copy of the style and needs no palette later.
  return [style](const Theme&, InputStatus) { return style; };
}

// The input of a text or number cell and of an editable title: every message but the edit's is the same.
template <class OnInput>
Element cell_input(const TablePalette& palette, Color border_color, std::string_view row_id,
                   std::string_view column_id, std::string placeholder, std::string_view value, float size,
                   Padding padding, Alignment alignment, OnInput on_input) {
  // Leaving the field and submitting it send the same commit message. It is therefore copied into
  // on_submit first and moved into on_blur after that; the other way round on_submit would get an
  // emptied message.
  DatabaseMessage commit{DatabaseMessage::CommitCellEdit{std::string{row_id}, std::string{column_id}}};
  DatabaseMessage focus{DatabaseMessage::FocusCell{std::string{row_id}, std::string{column_id}}};
  return clipped_text_input(std::move(placeholder), value)
      .id(Id{cell_input_id(row_id, column_id)})
      .font(table_font())
      .size(size)
      .line_height(table_line_height)
      .width(Fill)
      .padding(padding)
      .alignment(alignment)
      .style(cell_input_style(palette, border_color))
      .on_input(std::move(on_input))
      .on_submit(commit)
      .on_blur(std::move(commit))
      .on_focus(std::move(focus))
      .on_cursor_move([](std::size_t position) {
        // The position goes out alone, without the row and column ids that the commit and focus
        // messages carry.
        return DatabaseMessage{DatabaseMessage::CellCursorMoved{static_cast<std::uint64_t>(position)}};
      });
}

// The decimal number of `kept` (digits, "-" and "." only): an optional leading minus, digits with at most one
// point anywhere among them, at least one digit.
std::optional<double> read_decimal(std::string_view kept) {
  // Checks the shape by hand before converting: "-12.5" passes and gives -12.5, while "1-2", "--5"
  // and "1.2.3" give none.
  std::string_view digits = kept;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  bool has_digit = false;
  bool has_point = false;
  for (const char c : digits) {
    if (c == '.') {
      if (has_point) return std::nullopt;
      has_point = true;
    } else if (c == '-') {
      return std::nullopt;
    } else {
      // Taken for a digit without a look, which holds because the caller has filtered out
      // everything but digits, minus and point.
      has_digit = true;
    }
  }
  // Turns away the empty text, "-", "." and "-.", which pass the loop but hold no number.
  if (!has_digit) return std::nullopt;
  // from_chars reads no leading "+" or lone point but does read ".5" and "1."; the minus is put back by hand so that
  // "-.5" reads too.
  double magnitude = 0;
  // The fixed format rules out exponents. A number too large for a double comes back as an error
  // and so gives none, and the check of the end makes sure that the whole text was read.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude,
                                            std::chars_format::fixed);
  if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(magnitude)) return std::nullopt;
  return kept.starts_with('-') ? -magnitude : magnitude;
}

// ---- cells by type ----

struct CellArguments {
  // Bundles the arguments of render_cell for the two functions below. It holds references and
  // views that are good for the length of that call, so whatever a message or an input handler
  // keeps must be copied into a string first.
  const TablePalette& palette;
  Color border_color;
  const CellColumn& column;
  std::span<const sync_lib::SelectOption> options;
  std::string_view row_id;
  std::string_view cell_text;
  std::string_view cell_json;
  std::span<const state::PersonEntry> members;
  std::string_view date_format;
  bool include_time;
  float column_width;
  float base_size;
  float chip_size;
};

// Also the fallback for cells whose chips cannot be built: it shows the cell's text as it stands.
Element plain_text(const CellArguments& a) {
  return text_box(cell_text(std::string{a.cell_text}, a.base_size, a.palette[cell_text_entry]));
}

// Kept on one line, as an address cut to the column's width should not break into several.
Element url_text(const CellArguments& a, std::string content, Color color) {
  return cell_text(std::move(content), a.base_size, color).wrapping(Wrapping::None);
}

// Builds the cell without any button or input, so no branch sends a message. Types not named here,
// text and number among them, end in plain_text.
Element read_only_cell(const CellArguments& a) {
  const std::string_view type = a.column.type;
  const Color text_color = a.palette[cell_text_entry];
  if (type == "date") {
    return text_box(cell_text(date_label(a.cell_text, a.date_format, a.include_time), a.base_size, text_color));
  }
  if (type == "url") {
    if (a.cell_text.empty()) return plain_text(a);
    return text_box(url_text(a, fit_text_to_width(a.cell_text, a.column_width - 24, a.base_size),
                             a.palette[link_entry]));
  }
  if (type == "checkbox") return text_box(check_box(a.palette, a.cell_text == checked_mark));
  if (type == "select") {
    // For a select the cell's text is the id of the option, not its label.
    if (auto chip = option_chip_of(a.options, a.cell_text, a.column_width, a.chip_size)) {
      return chip_box(std::move(chip->element));
    }
    return plain_text(a);
  }
  if (type == "multi_select") {
    if (auto lines = multi_select_chips(a.options, a.cell_text, a.column_width, a.chip_size)) {
      return chip_box(std::move(*lines));
    }
    return plain_text(a);
  }
  if (type == "person") {
    // The ids come from the cell's JSON; the cell's text serves only when no chip results.
    if (auto lines = person_chips(a.palette, a.members, a.cell_json, a.column_width, a.chip_size)) {
      return chip_box(std::move(*lines));
    }
    return plain_text(a);
  }
  return plain_text(a);
}

// Chooses how a cell is edited. A check box sets its value at once, text and number are typed in
// place, and the other named types are a button that asks for an editor or picker to open.
Element editable_cell(const CellArguments& a) {
  const std::string_view type = a.column.type;
  const Color text_color = a.palette[cell_text_entry];
  const Color muted = a.palette[muted_entry];
  // Gives fresh strings on each call, since the message of a button outlives the views in the
  // arguments.
  const auto cell_ref = [&a] { return std::pair{std::string{a.row_id}, std::string{a.column.id}}; };
  if (type == "date") {
    auto [row_id, column_id] = cell_ref();
    auto label = a.cell_text.empty()
                     ? cell_text("Pick a date\u2026", a.base_size, muted)
                     : cell_text(date_label(a.cell_text, a.date_format, a.include_time), a.base_size, text_color);
    // The label is clipped inside the padding, which is why the button gets the padding here and
    // the container none.
    return cell_button(container(std::move(label)).width(Fill).clip(true), text_box_padding,
                       DatabaseMessage{DatabaseMessage::OpenDateEditor{std::move(row_id), std::move(column_id)}});
  }
  if (type == "url") {
    auto [row_id, column_id] = cell_ref();
    auto label = a.cell_text.empty()
                     ? url_text(a, "Add URL\u2026", muted)
                     : url_text(a, fit_text_to_width(a.cell_text, a.column_width - 24, a.base_size),
                                a.palette[link_entry]);
    return cell_button(text_box(std::move(label)), 0,
                       DatabaseMessage{DatabaseMessage::OpenLinkEditor{std::move(row_id), std::move(column_id)}});
  }
  if (type == "checkbox") {
    auto [row_id, column_id] = cell_ref();
    const bool checked = a.cell_text == checked_mark;
    // The message carries the value to set, the opposite of the one shown, rather than a request
    // to toggle. Two presses on the same drawn cell therefore both send the same value instead of
    // cancelling out.
    return cell_button(container(check_box(a.palette, checked)).width(fixed(check_box_side)).height(fixed(check_box_side)),
                       text_box_padding,
                       DatabaseMessage{DatabaseMessage::SetCellValue{
                           std::move(row_id), std::move(column_id), state::database_state::checkbox_cell_json(!checked)}});
  }
  if (type == "select" || type == "multi_select") {
    auto [row_id, column_id] = cell_ref();
    std::optional<Element> chips;
    if (type == "select") {
      if (auto chip = option_chip_of(a.options, a.cell_text, a.column_width, a.chip_size)) chips = std::move(chip->element);
    } else {
      chips = multi_select_chips(a.options, a.cell_text, a.column_width, a.chip_size);
    }
    // Without a chip the button is still drawn around an empty text, so that the cell can be
    // pressed to open the picker. Unlike the read-only cell, it does not show an unmatched id as
    // text.
    Element content = chips ? std::move(*chips) : Element{text("")};
    return cell_button(container(std::move(content)).width(Fill).padding(chip_box_padding).clip(true), 0,
                       DatabaseMessage{DatabaseMessage::OpenOptionPicker{std::move(row_id), std::move(column_id)}});
  }
  if (type == "person") {
    auto [row_id, column_id] = cell_ref();
    auto chips = person_chips(a.palette, a.members, a.cell_json, a.column_width, a.chip_size);
    Element content = chips ? chip_box(std::move(*chips)) : text_box(cell_text("Add person\u2026", a.base_size, muted));
    return cell_button(std::move(content), 0,
                       DatabaseMessage{DatabaseMessage::OpenPersonPicker{std::move(row_id), std::move(column_id)}});
  }
  if (type == "number") {
    // Numbers are aligned to the end and have no placeholder. The handler owns copies of both ids,
    // as it runs on later typing, and number_cell_input filters what was typed.
    return cell_input(a.palette, a.border_color, a.row_id, a.column.id, {}, a.cell_text, a.base_size,
                      text_box_padding, Alignment::End,
                      [row_id = std::string{a.row_id}, column_id = std::string{a.column.id}](std::string typed) {
                        return number_cell_input(row_id, column_id, typed);
                      });
  }
  // Every type not handled above is edited as text, with the column's name as the placeholder.
  return cell_input(a.palette, a.border_color, a.row_id, a.column.id, std::string{a.column.name}, a.cell_text,
                    a.base_size, text_box_padding, Alignment::Start,
                    [row_id = std::string{a.row_id}, column_id = std::string{a.column.id}](std::string typed) {
                      return text_cell_input(row_id, column_id, std::move(typed));
                    });
}

}  // namespace

// Row "r1" and column "c2" give "db-cell-input::r1::c2". Code that wants to reach a cell's field
// by id must build it here, so that both sides agree on the form.
std::string cell_input_id(std::string_view row_id, std::string_view column_id) {
  return fmt::format("db-cell-input::{}::{}", row_id, column_id);
}

DatabaseMessage text_cell_input(std::string_view row_id, std::string_view column_id, std::string typed) {
  // The JSON is made from the typed text before that text is moved into the message. Braces
  // evaluate their parts from left to right; with parentheses the order would not be guaranteed.
  return DatabaseMessage{DatabaseMessage::CellInput{std::string{row_id}, std::string{column_id},
                                                    state::database_state::text_cell_json(typed), std::move(typed)}};
}

// Drops every character that cannot belong to a plain decimal and reads the rest: "$1,234.50"
// becomes "1234.50" and is stored as a number. The text kept travels beside the JSON.
DatabaseMessage number_cell_input(std::string_view row_id, std::string_view column_id, std::string_view typed) {
  std::string kept;
  for (const char c : typed) {
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept.push_back(c);
  }
  // A cleared field, or one with nothing usable such as "abc", stores 0 while its text stays
  // empty.
  if (kept.empty()) {
    return DatabaseMessage{DatabaseMessage::CellInput{std::string{row_id}, std::string{column_id},
                                                      R"({"type":"Number","value":0})", std::string{}}};
  }
  const auto number = read_decimal(kept);
  // Text that is no number yet, such as "-" or ".", changes nothing: no cell input is sent until
  // it can be read.
  if (!number) return DatabaseMessage{DatabaseMessage::Noop{}};
  // The kept text goes along as typed, so "1." can be continued to "1.5" although its value is
  // already 1. Doubled braces in the format string stand for single ones in the JSON.
  return DatabaseMessage{DatabaseMessage::CellInput{
      std::string{row_id}, std::string{column_id},
      fmt::format(R"({{"type":"Number","value":{}}})", sync_lib::group_engine::number_key(*number)), std::move(kept)}};
}

Element render_cell(const TablePalette& palette, Color border_color, const CellColumn& column,
                    std::span<const sync_lib::SelectOption> options, std::string_view row_id, std::string_view cell_text,
                    std::string_view cell_json, bool is_read_only, std::span<const state::PersonEntry> members,
                    std::string_view date_format, bool include_time, float scale, float column_width,
                    float base_size) {
  // Filled by position, so the order must follow the fields of CellArguments. Chips get a
  // whole-number size: a scale of 1.1 gives 13.2, rounded to 13. The base size is used as passed
  // in and not scaled here.
  const CellArguments arguments{palette,  border_color, column,       options,   row_id,
                                cell_text, cell_json,   members,      date_format, include_time,
                                column_width, base_size, std::round(12 * scale)};
  return is_read_only ? read_only_cell(arguments) : editable_cell(arguments);
}

Element title_cell(const TablePalette& palette, Color border_color, std::string_view row_id,
                   std::string_view column_id, std::string_view title, float size, bool is_read_only,
                   bool page_has_content) {
  // Present in read-only tables too, since opening the row's page is no edit. The filled icon
  // marks a page that has content, the line icon one that has none.
  auto page_button =
      button(tinted_icon(page_has_content ? "layout-right-2-fill" : "layout-right-2-line", palette[muted_entry], 14))
          .padding({8, 4, 8, 8})
          .style(transparent_button_style())
          .on_press(DatabaseMessage{DatabaseMessage::OpenRowPage{std::string{row_id}}});
  // An empty title reads "Untitled" either way, but as ordinary text when read-only and as the
  // input's placeholder when editable, so the word does not become the value.
  Element shown_title =
      is_read_only
          ? Element{container(cell_text(std::string{title.empty() ? std::string_view{"Untitled"} : title}, size,
                                        palette[cell_text_entry]))
                        .width(Fill)
                        .padding(title_padding)}
          : cell_input(palette, border_color, row_id, column_id, "Untitled", title, size, title_padding,
                       Alignment::Start,
                       [row_id = std::string{row_id}, column_id = std::string{column_id}](std::string typed) {
                         return text_cell_input(row_id, column_id, std::move(typed));
                       });
  return row(std::move(page_button), std::move(shown_title)).align_items(Alignment::Center);
}

}  // namespace app::ui::database_view
