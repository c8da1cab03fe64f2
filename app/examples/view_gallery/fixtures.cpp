/*
 * Holds the table that ties each fixture name to the function building its view, and the
 * string-keyed part of the state those views read. A view looks up switches and texts with is_on
 * and text, and its widgets answer with Said values. The line of such a value comes back through
 * apply, which flips a switch or stores a text before the next view is built. The custom widgets
 * and the icon grid are built here, and the other entries call functions declared in fixtures.hpp.
 * The table is constant, so pointers and spans into it stay valid while the program runs.
 */
#include "fixtures.hpp"

#include <array>
#include <string>

#include "ui/checkbox_canvas.hpp"
#include "ui/ellipsis_text.hpp"
#include "ui/icons.hpp"
#include "ui/ime_wrapper.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_colors.hpp"
#include "toolkit/canvas.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/spinner.hpp"

namespace view_gallery {

using namespace toolkit;
using app::ui::Icon;
using app::ui::ViewColors;

// A name that was never toggled reads as off. find is used because operator[] would insert the
// name and cannot be called on a const map.
bool GalleryState::is_on(std::string_view name) const {
  const auto found = switches.find(name);
  return found != switches.end() && found->second;
}

// The result points into the stored string, so it must be copied if it is to survive a change to
// that entry. A missing name and a stored empty text look the same to the caller.
std::string_view GalleryState::text(std::string_view name) const {
  const auto found = texts.find(name);
  return found == texts.end() ? std::string_view{} : std::string_view{found->second};
}

// Only lines starting with "toggle " or "input ", the space included, change anything. Others,
// such as "icon " with a file name, pass through without effect, so a fixture's printed line must
// not start with these words by accident.
void GalleryState::apply(std::string_view line) {
  if (line.starts_with("toggle ")) {
    // The name starts after the 7 characters of "toggle ". operator[] inserts false for a new
    // name, so its first toggle turns it on.
    auto& value = switches[std::string{line.substr(7)}];
    value = !value;
  } else if (line.starts_with("input ")) {
    const auto rest = line.substr(6);
    // The first space ends the name, so a name cannot contain one but the text can: "input note a
    // b" stores "a b" under "note".
    const auto space = rest.find(' ');
    // Clearing the field sends "input note " with nothing after the space; substr then starts
    // exactly at the end, which is allowed and gives an empty string. With no space at all the
    // whole rest is the name and the text is empty too.
    texts[std::string{rest.substr(0, space)}] = space == std::string_view::npos ? "" : std::string{rest.substr(space + 1)};
  }
}

namespace {

const Font figtree{"Figtree"};

// The colour is captured by value because the style function is called after this one has
// returned. The theme is ignored, since the colour was already picked by the caller.
std::function<BoxStyle(const Theme&)> filled(Color color) {
  return [color](const Theme&) {
    BoxStyle s;
    s.background = Background{color};
    return s;
  };
}

// The padding of 12 is where the origin (12, 12) of the custom widgets' layout comes from.
Element page(Element content, const ViewColors& colors) {
  return container(std::move(content)).padding(12).width(Fill).height(Fill).style(filled(colors.page_background));
}

// A check box that a press flips, as the document rows use it.
Element check_box(const GalleryState& state, const std::string& name, const ViewColors& colors) {
  // The box keeps no state of its own. A press sends "toggle first", say, apply flips that switch,
  // and the next view draws the new value.
  const bool checked = state.is_on(name);
  auto box = canvas(app::ui::CheckboxCanvas{checked ? colors.accent : colors.secondary_text, Color::white(), checked})
                 .width(fixed(25))
                 .height(fixed(25));
  // Said is given no effect here; the line alone does the work through GalleryState::apply.
  return mouse_area(Element{std::move(box)}).on_press(Said{"toggle " + name});
}

// Layout at 360 × 120: the spinner at (12, 12), 28 × 28; the check boxes at (52, 12) and (89, 12), 25 × 25; two
// ellipsis labels from x 126, 150 wide; the input, wrapped for the input method, across the window at y 60.
Element custom_widgets(const GalleryState& state) {
  const auto& colors = ViewColors::current();
  auto labels = column(app::ui::ellipsis_text::EllipsisText{figtree, "Roadmap", colors.text, 15},
                       app::ui::ellipsis_text::EllipsisText{
                           figtree, "Quarterly planning for every team in the company", colors.secondary_text, 13})
                    .spacing(4)
                    .width(fixed(150));
  // With the spacing of 12 the items start at x 12, then 12 + 28 + 12 = 52, then 52 + 25 + 12 =
  // 89, then 89 + 25 + 12 = 126. Changing a size or the spacing moves everything to its right, and
  // the layout note above must follow.
  auto top = row(Element{ui_extensions::Spinner{}}, check_box(state, "first", colors),
                 check_box(state, "second", colors), std::move(labels))
                 .spacing(12);
  // The field shows the text "note" from the state, and typing comes back as "input note ..." for
  // apply to store. The name in both places must agree, or typed text would not reappear in the
  // next view.
  auto input = ui_extensions::clipped_text_input::clipped_text_input("Type here", std::string{state.text("note")})
                   .id(Id{"gallery-input"})
                   .font(figtree)
                   .size(14)
                   .width(Fill)
                   .on_input([](std::string text) { return Said{"input note " + text}; });
  auto wrapped = app::ui::ime_wrapper::ime_wrapper(Element{std::move(input)}, Rectangle{20, 4, 2, 20}, true);
  return page(column(std::move(top), space(Fill, fixed(8)), Element{std::move(wrapped)}).width(Fill), colors);
}

// Every icon at 24 × 24 in the muted icon colour over its number (the sign-in marks in their own colours, on the
// backgrounds of their buttons), wrapped into lines, in a scroll area with the shared scrollbar.
Element icons(const GalleryState&) {
  const auto& colors = ViewColors::current();
  Flex grid = row();
  for (const Icon shape : app::resources::all_icons()) {
    // The marks go through untinted_icon to keep their own colours; every other icon is drawn in
    // the muted colour.
    const bool is_mark = shape == Icon::GoogleMark || shape == Icon::AppleMark;
    Element glyph = is_mark ? Element{app::ui::untinted_icon(shape, 24)}
                            : Element{app::ui::icon(shape, 24, colors.muted_icon)};
    auto number = text(std::to_string(static_cast<int>(shape))).font(figtree).size(10).color(colors.secondary_text);
    // A press only prints the icon's file name, as apply does not act on lines starting with "icon
    // ".
    auto cell = button(Element{column(std::move(glyph), std::move(number)).align_items(Alignment::Center).spacing(2)})
                    .padding(4)
                    .width(fixed(44))
                    .style([colors, is_mark, shape](const Theme&, Button::Status status) {
                      // The style function runs later, so it holds its own copy of the colours.
                      // The order of the assignments matters: the hover fill comes last and
                      // replaces a mark's white or black background.
                      Button::Appearance look;
                      if (is_mark) look.background = Background{shape == Icon::GoogleMark ? Color::white() : Color::black()};
                      if (status == Button::Status::Hovered) look.background = Background{colors.hover_fill};
                      look.border = Border::rounded(4);
                      return look;
                    })
                    .on_press(Said{"icon " + std::string{app::resources::icon_file(shape)}});
    grid.push(Element{std::move(cell)});
  }
  // This consumes grid, so all cells must have been pushed before it.
  auto lines = std::move(grid).wrap().spacing(4).width(Fill);
  return page(Element{app::ui::shared_scroll_area(Element{std::move(lines)}).width(Fill).height(Fill)}, colors);
}

// The size must be raised with each new entry: too many entries do not compile, while too few
// leave a blank fixture at the end with an empty name and no view function. Functions that take a
// second argument are wrapped in a lambda, because view receives the state alone; this also lets
// one function serve several entries.
const std::array<Fixture, 25> table{{
    {"custom_widgets", "spinner, check boxes, ellipsis labels and an input wrapped for the input method", custom_widgets},
    {"icons", "every icon, numbered in declaration order; a press prints its file", icons},
    {"sidebar", "the sidebar of a workspace with two spaces; presses print the message and act on the scene",
     sidebar_fixture},
    {"document_rows", "four document rows, one per thumbnail state; presses print the message and act on the scene",
     document_rows_fixture},
    {"document_tiles", "four document tiles, one per thumbnail state; presses and hover print the message",
     document_tiles_fixture},
    {"document_list", "the document list pane, narrow, over 40 documents; presses and typing print the message",
     [](const GalleryState& state) { return document_list_fixture(state, false); }},
    {"document_list_wide", "the document list pane, wide, with the tag panel",
     [](const GalleryState& state) { return document_list_fixture(state, true); }},
    {"table_rows", "a database table's header and two rows with resize handles, chips and avatars; dragging a "
     "separator prints the live widths and the commit", table_rows_fixture},
    {"table_cells", "a database table row of editable cells: title, text, check box and number; edits, focus and "
     "presses print their message", table_cells_fixture},
    {"table_grid", "the database view over 2,000 rows in the main scroll area: scrolling, hover, header presses, "
     "the gutter button and resizing print their message and act on the scene", table_grid_fixture},
    {"table_menus", "the database view grouped in three sections under two tabs: the column menu and its sort "
     "submenu, renaming a tab and collapsing a group print their message and act on the scene", table_menus_fixture},
    {"invite_dialog", "a collection's access dialog for its owner in the modal overlay; typing, picking, choosing a "
     "role and pressing the backdrop print the message", invite_dialog_fixture},
    {"members_dialog", "the members dialog for the workspace's owner in the modal overlay; typing, sending and choosing "
     "a member's role print the message", members_dialog_fixture},
    {"preferences", "the preferences dialog for the workspace's owner; \"Edit\" opens the role editor, whose presses "
     "print the message", preferences_fixture},
    {"management_panel", "the management panel for the workspace's owner on its structure tab; a space's edit icon "
     "opens its rename row; presses and typing print the message", management_panel_fixture},
    {"share_dialog", "a document's share dialog for its owner; presses print the message", share_dialog_fixture},
    {"document_pane", "a short page in the document pane; toolbar presses print their command, the triggers open "
     "their menu and the backdrop closes it",
     [](const GalleryState& state) { return document_pane_fixture(state, false); }},
    {"version_history", "the version list over the document pane; choosing an entry shows its comparison, presses "
     "print the message", [](const GalleryState& state) { return document_pane_fixture(state, true); }},
    {"search_popup", "the search pop-up: recent documents, then two hits once something is typed; typing and presses "
     "print the message", search_popup_fixture},
    {"chat_panel", "the assistant's chat panel over a conversation with every kind of item; typing, sending, stopping "
     "and restoring print the message and act on the scene", chat_panel_fixture},
    {"main_content", "the main window's content: sidebar, resize handle and a collection's list; dragging the handle "
     "prints the widths and resizes the sidebar", [](const GalleryState& s) { return main_content_fixture(s, ""); }},
    {"main_content_row", "the content with a database row's page over it; a press left of the page closes it",
     [](const GalleryState& s) { return main_content_fixture(s, "row"); }},
    {"main_content_prompt", "the content with the invite prompt over it",
     [](const GalleryState& s) { return main_content_fixture(s, "prompt"); }},
    {"main_content_modal", "the content with the management panel over it",
     [](const GalleryState& s) { return main_content_fixture(s, "modal"); }},
    {"workspace_switcher", "the workspace switcher over three workspaces, then the creation form; presses and typing "
     "print the message and act on the scene", workspace_switcher_fixture},
}};

}  // namespace

// The order of the table is also the order in which the usage text lists the fixtures.
std::span<const Fixture> fixtures() { return table; }

// The name must match exactly, including case. The result is null for an unknown name; otherwise
// it points into the table and is not the caller's to free.
const Fixture* find_fixture(std::string_view name) {
  for (const auto& fixture : table) {
    if (fixture.name == name) return &fixture;
  }
  return nullptr;
}

}  // namespace view_gallery
