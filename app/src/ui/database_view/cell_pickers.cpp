// The pop-ups of the table's cells and rows: the option picker, the option editor, the person picker, the link
// editor and the row menu, and the pieces they and the date editor share.
#include "ui/database_view/cell_pickers.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <variant>
#include <string>
#include <utility>

#include "base/unicode.hpp"
#include "state/database_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_message.hpp"
#include "ui/database_view/option_colors.hpp"
#include "ui/database_view/table_grid.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::database_view {

using namespace toolkit;

namespace {

// Palette entries of the pop-ups.
constexpr std::size_t picker_input_entry = 4;
constexpr std::size_t picker_popup_entry = 6;
constexpr std::size_t picker_text_entry = 7;
constexpr std::size_t picker_muted_entry = 9;
constexpr std::size_t picker_accent_entry = 11;
constexpr std::size_t picker_hover_entry = 21;
constexpr std::size_t picker_shadow_entry = 22;

// The colour a new option from the "Create" entry is previewed in.
constexpr std::string_view create_preview_color = "#e0cfc4";
// Used by check_mark for both the icon and the blank in its place, and by popup_action for its
// icons.
constexpr float mark_size = 14;

// Only A to Z change. The bytes of a multi-byte UTF-8 character pass through as they are, so
// letters outside ASCII match only in the same case.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Texts of different length are never equal. It serves both option labels ("Done" and "done") and
// colour strings ("#E0CFC4" and "#e0cfc4").
bool equal_folding_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return fold_ascii(x) == fold_ascii(y); });
}

// A chosen option of a multi-select cell with its "✕".
Element removable_option_chip(const sync_lib::SelectOption& option) {
  // Only the "✕" is a button here, not the whole chip. It publishes the same PickOption as the
  // option's row in the list, so the handler has to tell removing from adding by what the cell
  // already holds.
  const auto colors = option_chip_colors(option.color);
  auto remove = button(caption("\u2715", 11, colors.text))
                    .style(transparent_button_style())
                    .on_press(DatabaseMessage{DatabaseMessage::PickOption{option.id}});
  return container(row(caption(option.label, 11, colors.text), Element{std::move(remove)})
                       .spacing(6)
                       .align_items(Alignment::Center))
      .padding({2, 6, 2, 8})
      .style([background = colors.background](const Theme&) {
        // The background was captured by value, so this callback does not depend on the locals of
        // the function that built the chip.
        BoxStyle style;
        style.background = Background{background};
        style.border = Border::rounded(4);
        return style;
      });
}

// The chips follow the order of the chosen ids, not that of the options. The result is empty when
// there is nothing to show, so the caller adds no element and the 8 px below the chips do not
// appear either.
std::optional<Element> chip_area(std::span<const sync_lib::SelectOption> options,
                                 std::span<const std::string> chosen_ids) {
  auto chips = row().spacing(4).wrap();
  bool has_chip = false;
  for (const auto& id : chosen_ids) {
    const auto* option = database_view::find_option(options, id);
    // An id may name an option that is not in the list, and it then gets no chip. `has_chip` is
    // set only after this check, so a cell holding nothing but such ids counts as having none.
    if (option == nullptr) continue;
    chips.push(removable_option_chip(*option));
    has_chip = true;
  }
  if (!has_chip) return std::nullopt;
  return Element{container(Element{std::move(chips).width(Fill)}).width(Fill).padding({0, 0, 8, 0})};
}

// The row holds two targets: the ellipsis publishes EditOption and the row around it PickOption,
// both with the option's id. Chosen and unchosen rows publish the same message; `is_chosen`
// changes only the check mark.
Element option_row(const TablePalette& palette, const sync_lib::SelectOption& option, bool is_chosen) {
  auto edit = button(tinted_icon("ellipsis-v", palette[picker_muted_entry], 14))
                  .padding(4)
                  .style(hover_button_style(palette[picker_hover_entry]))
                  .on_press(DatabaseMessage{DatabaseMessage::EditOption{option.id}});
  auto content = row(Element{std::move(edit)}, option_chip(option.label, option.color, 13), horizontal_space(),
                     check_mark(is_chosen, palette[picker_accent_entry]))
                     .spacing(6)
                     .align_items(Alignment::Center);
  return button(std::move(content))
      .width(Fill)
      .padding({5, 6, 5, 8})
      .style(hover_button_style(palette[picker_hover_entry]))
      .on_press(DatabaseMessage{DatabaseMessage::PickOption{option.id}});
}

// Pressing this is the same as submitting the search field: both publish SubmitOptionSearch. The
// label shown here is not put into the message, so the handler has to take it from the search text
// it keeps.
Element create_entry(const TablePalette& palette, std::string_view trimmed) {
  auto content = row(caption("Create", 13, palette[picker_text_entry]),
                     option_chip(std::string{trimmed}, create_preview_color, 13))
                     .spacing(8)
                     .align_items(Alignment::Center);
  return button(std::move(content))
      .padding({6, 6, 6, 8})
      .style(hover_button_style(palette[picker_hover_entry]))
      .on_press(DatabaseMessage{DatabaseMessage::SubmitOptionSearch{}});
}

// The check mark compares the colour strings without regard to ASCII case. An option whose colour
// is not in the table leaves all rows unchecked. The message carries the table's own spelling of
// the colour, not the parsed value used for the swatch.
Element color_row(const TablePalette& palette, Color border_color, const sync_lib::SelectOption& option,
                  const OptionColor& entry) {
  auto swatch = container(space(fixed(16), fixed(16)))
                    .width(fixed(16))
                    .height(fixed(16))
                    .style([fill = parse_option_color(entry.color), border_color](const Theme&) {
                      BoxStyle style;
                      style.background = Background{fill};
                      style.border = Border{border_color, 1, {4, 4, 4, 4}};
                      return style;
                    });
  auto content = row(Element{std::move(swatch)}, caption(std::string{entry.name}, 13, palette[picker_text_entry]),
                     horizontal_space(),
                     check_mark(equal_folding_ascii(option.color, entry.color), palette[picker_accent_entry]))
                     .spacing(10)
                     .align_items(Alignment::Center);
  return button(std::move(content))
      .width(Fill)
      .padding({5, 8})
      .style(hover_button_style(palette[picker_hover_entry]))
      .on_press(DatabaseMessage{DatabaseMessage::SetOptionColor{option.id, std::string{entry.color}}});
}

// ---- People ----

std::optional<ImageHandle> picture_of(const state::PersonEntry& person) {
  // The avatar is an optional holding a variant, so two things can be missing: the avatar itself,
  // or a picture inside it. Both give an empty result, and person_avatar is then called with the
  // name and no picture.
  if (!person.avatar) return std::nullopt;
  if (const auto* image = std::get_if<ImageHandle>(&*person.avatar)) return *image;
  return std::nullopt;
}

// A linear search by exact id, run once for each listed person.
bool is_chosen(std::span<const std::string> chosen_ids, std::string_view id) {
  return std::ranges::find(chosen_ids, id) != chosen_ids.end();
}

// The whole chip is the button, unlike an option's chip, where only the "✕" is. The name is fitted
// to 140 px as measured at size 12, the size the caption draws it in; the two sizes must change
// together or the fitted text will no longer match its room.
Element person_chip_button(const TablePalette& palette, Color border_color, const state::PersonEntry& person) {
  auto content = row(person_avatar(person.name, picture_of(person), 16),
                     caption(fit_text_to_width(person.name, 140, 12), 12, palette[picker_text_entry]),
                     caption("\u2715", 11, palette[picker_muted_entry]))
                     .spacing(5)
                     .align_items(Alignment::Center);
  return button(std::move(content))
      .padding({3, 6})
      .style(bordered_hover_button_style(palette[picker_hover_entry], palette[picker_input_entry], border_color))
      .on_press(DatabaseMessage{DatabaseMessage::TogglePerson{person.user_id}});
}

// Publishes TogglePerson whether or not the person is checked, just as the chip does, so one
// message both adds and removes. As in the chip, the size given to fit_text_to_width has to equal
// the caption's.
Element person_result_row(const TablePalette& palette, const state::PersonEntry& person, bool is_checked) {
  auto content = row(person_avatar(person.name, picture_of(person), 20),
                     caption(fit_text_to_width(person.name, 180, 13), 13, palette[picker_text_entry]),
                     horizontal_space(), check_mark(is_checked, palette[picker_accent_entry]))
                     .spacing(8)
                     .align_items(Alignment::Center);
  return button(std::move(content))
      .width(Fill)
      .padding({5, 8})
      .style(hover_button_style(palette[picker_hover_entry]))
      .on_press(DatabaseMessage{DatabaseMessage::TogglePerson{person.user_id}});
}

Element person_results(const TablePalette& palette, std::span<const std::string> chosen_ids,
                       std::span<const state::PersonEntry> results) {
  auto rows = column().spacing(1).width(Fill);
  for (const auto& person : results) rows.push(person_result_row(palette, person, is_chosen(chosen_ids, person.user_id)));
  // The list takes the height of its rows up to 220 and scrolls beyond that, so a long result
  // cannot stretch the pop-up.
  return container(Element{scrollable(Element{std::move(rows)})
                               .width(Fill)
                               .scrollbar(ScrollArea::Scrollbar{.width = 10, .margin = 0, .scroller_width = 10})})
      .width(Fill)
      .max_height(220);
}

}  // namespace

Element caption(std::string content, float size, Color color) {
  return text(std::move(content)).font(table_font()).size(size).line_height(table_line_height).color(color);
}

// The unchecked form is a blank of the icon's size, so a row keeps its layout when its mark comes
// or goes.
Element check_mark(bool is_checked, Color accent) {
  if (is_checked) return tinted_icon("check-circle", accent, mark_size);
  return space(fixed(mark_size), fixed(mark_size));
}

// Shared by the option search, the option's name, the person search and the link editor. `value`
// is the text to show, and edits leave through `on_input`, which wraps the new text in the message
// of the pop-up concerned.
Element popup_field(const TablePalette& palette, Color border_color, std::string placeholder, std::string_view value,
                    Padding padding, std::function<DatabaseMessage(std::string)> on_input,
                    std::optional<DatabaseMessage> on_submit) {
  auto field = ui_extensions::clipped_text_input::clipped_text_input(std::move(placeholder), value)
                   .font(table_font())
                   .size(14)
                   .line_height(table_line_height)
                   .width(Fill)
                   .padding(padding)
                   .style(text_field_style(palette[picker_input_entry], border_color, palette[picker_muted_entry],
                                           palette[picker_text_entry], palette[picker_accent_entry]))
                   .on_input(std::move(on_input));
  // Without a message no submit handler is attached at all; the person search uses the field this
  // way.
  if (!on_submit) return Element{std::move(field)};
  return Element{std::move(field).on_submit(std::move(*on_submit))};
}

Element popup_card(const TablePalette& palette, Color border_color, Element content, Padding padding) {
  return container(std::move(content))
      .padding(padding)
      .style(popup_card_style(palette[picker_popup_entry], border_color, palette[picker_shadow_entry]));
}

Element popup_divider(Color color) {
  return container(space(Fill, fixed(1))).width(Fill).height(fixed(1)).style(plain_background_style(color));
}

// The icon size and the label's text size are fixed here, while padding, spacing and colours come
// from the caller. The link editor and the row menu each wrap this call in a small lambda that
// fixes their own values.
Element popup_action(std::string_view icon, std::string label, Color icon_color, Color label_color, Color hover,
                     Padding padding, float spacing, DatabaseMessage message) {
  return button(row(tinted_icon(icon, icon_color, mark_size), caption(std::move(label), 13, label_color))
                    .spacing(spacing)
                    .align_items(Alignment::Center))
      .width(Fill)
      .padding(padding)
      .style(hover_button_style(hover))
      .on_press(std::move(message));
}

// `listed` holds pointers into `options`, so the options must outlive the listing and must not be
// moved while it is in use. Matching works on the trimmed, lowercased search text, so white space
// around it does not count.
OptionListing list_options(std::span<const sync_lib::SelectOption> options, std::string_view search_text) {
  OptionListing listing;
  listing.trimmed = base::unicode::trim_white_space(search_text);
  const std::string lowered = base::unicode::to_lower(listing.trimmed);
  // The iterator is kept across the calls below: each call has to move it past the option it
  // returns, or the loop would find the same one for ever. Null ends the loop.
  auto next = options.begin();
  while (const auto* option = option_matches_search(next, options.end(), lowered)) listing.listed.push_back(option);
  // The test runs over all options, not only the listed ones, and wants the whole label to be
  // equal. With an option "Done", searching " done " offers no creation, while "don" does. A blank
  // search never offers it.
  listing.offers_create =
      !listing.trimmed.empty() && std::ranges::none_of(options, [&](const sync_lib::SelectOption& option) {
        return equal_folding_ascii(option.label, listing.trimmed);
      });
  return listing;
}

// Returns a pointer into `options`, valid only as long as they are, or null when the id is not
// among them. With repeated ids the first one wins.
const sync_lib::SelectOption* find_option(std::span<const sync_lib::SelectOption> options,
                                          std::string_view option_id) {
  const auto found = std::ranges::find(options, option_id, &sync_lib::SelectOption::id);
  return found == options.end() ? nullptr : &*found;
}

// Builds the card from top to bottom: chips, search field, hint, then the matching options with
// the "Create" entry last. The selection is only read here; changes leave as messages, and the
// next build shows their effect through `chosen_ids` and `search_text`.
Element option_picker(const TablePalette& palette, Color border_color, std::span<const sync_lib::SelectOption> options,
                      std::span<const std::string> chosen_ids, std::string_view search_text, bool is_multi_select) {
  auto body = column().width(fixed(280));
  // A single-select cell gets no chips; its choice shows only as the check mark in the list below.
  if (is_multi_select) {
    if (auto chips = chip_area(options, chosen_ids)) body.push(std::move(*chips));
  }
  // Submitting the field publishes the same message as pressing the "Create" entry, also when that
  // entry is not offered, so the handler must cope with blank text and with a label that already
  // exists.
  body.push(popup_field(
      palette, border_color, "Search for an option...", search_text, Padding{8, 10},
      [](std::string text) { return DatabaseMessage{DatabaseMessage::OptionSearchChanged{std::move(text)}}; },
      DatabaseMessage{DatabaseMessage::SubmitOptionSearch{}}));
  body.push(space(Fill, fixed(10)));
  body.push(caption("Select an option or create one", 12, palette[picker_muted_entry]));
  body.push(space(Fill, fixed(4)));

  const auto listing = list_options(options, search_text);
  auto entries = column().spacing(1).width(Fill);
  for (const auto* option : listing.listed) {
    entries.push(option_row(palette, *option, std::ranges::find(chosen_ids, option->id) != chosen_ids.end()));
  }
  if (listing.offers_create) entries.push(create_entry(palette, listing.trimmed));
  body.push(std::move(entries));
  return popup_card(palette, border_color, std::move(body), Padding{8});
}

// The field shows `name_buffer`, not the option's label: typing publishes OptionNameChanged, and
// RenameOption follows only on submit. Neither message is given the option's id here, so the
// handler must know which option is open. Deleting and recolouring do pass the id.
Element option_editor(const TablePalette& palette, Color border_color, const sync_lib::SelectOption& option,
                      std::string_view name_buffer) {
  auto body = column().width(fixed(220));
  body.push(popup_field(
      palette, border_color, "Option name", name_buffer, Padding{8, 10},
      [](std::string text) { return DatabaseMessage{DatabaseMessage::OptionNameChanged{std::move(text)}}; },
      DatabaseMessage{DatabaseMessage::RenameOption{}}));
  body.push(space(Fill, fixed(6)));
  // Built in place rather than with popup_action, which would draw the icon at 14 instead of 15.
  body.push(button(row(tinted_icon("trash", palette[picker_muted_entry], 15), caption("Delete", 13, palette[picker_text_entry]))
                       .spacing(10)
                       .align_items(Alignment::Center))
                .width(Fill)
                .padding({7, 10, 7, 8})
                .style(hover_button_style(palette[picker_hover_entry]))
                .on_press(DatabaseMessage{DatabaseMessage::DeleteOption{option.id}}));
  // A blank divider: 1 px of nothing between 4 px above and below.
  body.push(container(space(Fill, fixed(1))).width(Fill).padding({4, 0}));
  body.push(caption("Colors", 11, palette[picker_muted_entry]));
  body.push(space(Fill, fixed(2)));
  auto colors = column().spacing(1).width(Fill);
  for (const auto& entry : OPTION_COLORS) colors.push(color_row(palette, border_color, option, entry));
  body.push(std::move(colors));
  return popup_card(palette, border_color, std::move(body), Padding{8});
}

// Gives exactly one entry for each chosen id, in the same order, so the result lines up with
// `chosen_ids` index by index.
std::vector<state::PersonEntry> resolve_people(std::span<const std::string> chosen_ids,
                                               std::span<const state::PersonEntry> known_people) {
  std::vector<state::PersonEntry> people;
  people.reserve(chosen_ids.size());
  for (const auto& id : chosen_ids) {
    const auto known = std::ranges::find(known_people, id, &state::PersonEntry::user_id);
    // For an unknown person the id serves as the name too, with no picture. With "u1" known and
    // "u9" not, the second chip reads "u9". Leaving such a person out would leave no chip to
    // remove them with.
    people.push_back(known != known_people.end() ? *known : state::PersonEntry{id, id, std::nullopt});
  }
  return people;
}

// The chips come from `chosen_people` and the check marks in the results from `chosen_ids`. Both
// must describe the same selection, or a person could have a chip and still be listed unchecked.
Element person_picker(const TablePalette& palette, Color border_color, std::span<const state::PersonEntry> chosen_people,
                      std::span<const std::string> chosen_ids, std::span<const state::PersonEntry> results,
                      std::string_view search_text, bool is_searching) {
  auto body = column().width(fixed(280));
  if (!chosen_people.empty()) {
    auto chips = row().spacing(4).wrap().width(Fill);
    for (const auto& person : chosen_people) chips.push(person_chip_button(palette, border_color, person));
    body.push(std::move(chips));
    body.push(space(Fill, fixed(8)));
  }
  // There is no submit message: people are added and removed only by pressing a result or a chip.
  body.push(popup_field(
      palette, border_color, "Type a name or email to add\u2026", search_text, Padding{8, 10},
      [](std::string text) { return DatabaseMessage{DatabaseMessage::PersonSearchChanged{std::move(text)}}; },
      std::nullopt));
  const auto muted_note = [&](std::string note, Padding padding) {
    return container(caption(std::move(note), 12, palette[picker_muted_entry])).padding(padding);
  };
  // Text of nothing but white space counts as no search, and any results passed in are then not
  // shown.
  if (!base::unicode::trim_white_space(search_text).empty()) {
    body.push(space(Fill, fixed(8)));
    // Results take precedence over `is_searching`, so a list already there stays visible while a
    // search runs. The two notes appear only when there is nothing to list.
    if (!results.empty()) {
      body.push(person_results(palette, chosen_ids, results));
    } else {
      body.push(muted_note(is_searching ? "Searching\u2026" : "No people found", Padding{8}));
    }
  } else if (chosen_people.empty()) {
    body.push(space(Fill, fixed(8)));
    body.push(muted_note("Type at least one character to search", Padding{4, 8}));
  }
  return popup_card(palette, border_color, std::move(body), Padding{8});
}

// The cell and the returned point are in the table's scrolled content, so the scroll offset is
// subtracted only to find the room left on screen. With a viewport of 600, a scroll offset of 400
// and a cell at y 900 that is 36 high, the room below is 600 - 500 - 36 = 64. If that were enough,
// `top` would be 938 and the returned y 1018.
Point option_editor_corner(const state::DatabaseState& state, const Rectangle& cell) {
  const double viewport = state.viewport_height > 0 ? state.viewport_height : unreported_viewport_height;
  const double row_bottom = cell.y + cell.height;
  const double room_below = viewport - (cell.y - state.scroll_offset) - cell.height;
  double top = row_bottom + 2;
  // Moves above the cell only when the room below is too small and the new top would not be
  // negative in content coordinates; otherwise it stays below, however tight.
  if (room_below < option_editor_room && cell.y - option_editor_room >= 0) top = cell.y - option_editor_room;
  // 296 equals the option picker's outer width, 280 plus a padding of 8 on either side, so the
  // point lies at the right edge of a picker whose left edge is at the cell's.
  return Point{cell.x + 296, static_cast<float>(top + 80)};
}

// Typing publishes LinkTextChanged and submitting publishes CommitLink, which is given no text, so
// the handler has to use the buffer it keeps.
Element link_editor(const TablePalette& palette, Color border_color, std::string_view url_buffer,
                    std::string_view row_id, std::string_view column_id) {
  const Color muted = palette[picker_muted_entry];
  const Color label = palette[picker_text_entry];
  const Color hover = palette[picker_hover_entry];
  const auto action = [&](std::string_view icon, std::string text, DatabaseMessage message) {
    return popup_action(icon, std::move(text), muted, label, hover, Padding{6, 8}, 8, std::move(message));
  };
  // Opening and copying use the buffer as it was when this view was built, so they act on what has
  // been typed even if it is not committed yet.
  const std::string url{url_buffer};
  auto body = column().width(fixed(280));
  body.push(caption("URL", 12, muted));
  body.push(space(Fill, fixed(4)));
  body.push(popup_field(
      palette, border_color, "https://example.com", url_buffer, Padding{8, 10},
      [](std::string text) { return DatabaseMessage{DatabaseMessage::LinkTextChanged{std::move(text)}}; },
      DatabaseMessage{DatabaseMessage::CommitLink{}}));
  body.push(space(Fill, fixed(8)));
  body.push(popup_divider(border_color));
  body.push(space(Fill, fixed(4)));
  body.push(action("link", "Open link", DatabaseMessage{DatabaseMessage::OpenLink{url}}));
  body.push(action("file-copy-line", "Copy", DatabaseMessage{DatabaseMessage::CopyLink{url}}));
  // Clearing names the cell by row and column instead of relying on the buffer. The ids are copied
  // because the message may outlive the views passed in.
  body.push(action("trash", "Clear",
                   DatabaseMessage{DatabaseMessage::ClearLink{std::string{row_id}, std::string{column_id}}}));
  return popup_card(palette, border_color, std::move(body), Padding{12, 14});
}

Element row_menu(const TablePalette& palette, Color border_color, std::string_view row_id) {
  const Color hover = palette[picker_hover_entry];
  // Takes separate icon and label colours because the delete entry departs from the muted icon and
  // normal text of the others.
  const auto entry = [&](std::string_view icon, std::string text, Color icon_color, Color label_color,
                         DatabaseMessage message) {
    return popup_action(icon, std::move(text), icon_color, label_color, hover, Padding{7, 12}, 10,
                        std::move(message));
  };
  const Color muted = palette[picker_muted_entry];
  const Color label = palette[picker_text_entry];
  // An owned copy of the id, since every entry's message carries it and may be delivered after the
  // view behind `row_id` is gone.
  const std::string id{row_id};
  auto body = column().width(fixed(180)).spacing(1);
  body.push(entry("arrow-up", "Add row above", muted, label, DatabaseMessage{DatabaseMessage::AddRowAbove{id}}));
  body.push(entry("arrow-down", "Add row below", muted, label, DatabaseMessage{DatabaseMessage::AddRowBelow{id}}));
  body.push(popup_divider(border_color));
  body.push(entry("user-plus", "Access control", muted, label, DatabaseMessage{DatabaseMessage::OpenRowAccess{id}}));
  body.push(entry("trash", "Delete row", row_delete_color, row_delete_color,
                  DatabaseMessage{DatabaseMessage::DeleteRow{id}}));
  return popup_card(palette, border_color, std::move(body), Padding{6});
}

}  // namespace app::ui::database_view
