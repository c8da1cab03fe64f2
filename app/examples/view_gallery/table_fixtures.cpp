// The table rows fixture: a database table's header row and two body rows as the grid builds them, with resize
// handles after every cell, option chips, avatars and the right edge shadow. Its resize messages set the live
// widths, as the database view state would.
#include <array>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "support/column_def.hpp"
#include "state/database_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui_extensions/appearance.hpp"

namespace view_gallery {

using namespace toolkit;
namespace db = app::ui::database_view;

namespace {

// A heading's label and its column type; the type is the key by which the header loop looks up the
// icon.
struct Column {
  const char* name;
  const char* type;
};
// body_row builds its cells in this same order. The header loop reads specs[i] for each entry, so
// the gallery state must hold at least three widths.
constexpr Column columns[] = {{"Name", "text"}, {"Status", "select"}, {"Owner", "person"}};

// Turns a table message into its printed line and the state change that goes with it. The live and
// the final resize differ only in the name they print.
Said said_of(const db::DatabaseMessage& message) {
  if (const auto* live = std::get_if<db::DatabaseMessage::ColumnResizing>(&message.value)) {
    // Column and width are copied out of the message because the change below runs after this
    // function has returned.
    const auto column = static_cast<std::size_t>(live->column);
    const float width = live->width;
    // A drag of the second column to 212.5 prints "ColumnResizing 1 212.5". The at call throws for
    // a column that has no width instead of writing past the end.
    return Said{fmt::format("ColumnResizing {} {:g}", column, width),
                [column, width](GalleryState& state) { state.table.widths.at(column) = width; }};
  }
  if (const auto* kept = std::get_if<db::DatabaseMessage::ColumnResized>(&message.value)) {
    const auto column = static_cast<std::size_t>(kept->column);
    const float width = kept->width;
    // The final width is stored again, so the column ends at the committed value whatever the last
    // live message said.
    return Said{fmt::format("ColumnResized {} {:g}", column, width),
                [column, width](GalleryState& state) { state.table.widths.at(column) = width; }};
  }
  return Said{"other database message", nullptr};
}

}  // namespace

// Layout at 640 × 300: the header row 36 high from y 0, each cell followed by its 5 px handle (the first at x 180 to
// 185 with the default widths), then two rows 40 high, 1 px apart.
Element table_rows_fixture(const GalleryState& state) {
  const auto& palette = db::TablePalette::current();
  const auto sizes = db::table_text_sizes(16);
  std::vector<db::ColumnSpec> specs;
  // The specs are made anew from the stored widths on each build; this is how a dragged width
  // reaches the header, the body rows and the fitting of their texts.
  for (const float width : state.table.widths) specs.push_back({width, 80, 750, true});
  // The header and both body rows get the same pair of functions, so a column can be dragged by
  // its handle in any of the three rows with the same messages.
  const db::ResizeMessage live = [](std::size_t column, float width) { return db::column_resizing(column, width); };
  const db::ResizeMessage commit = [](std::size_t column, float width) { return db::column_resized(column, width); };

  std::vector<Element> header;
  for (std::size_t i = 0; i < std::size(columns); ++i) {
    // The first column holds the row's title and has an icon of its own, although its type is
    // "text" and column_type_icon could be asked for it.
    const auto icon = i == 0 ? std::string_view{"letter-case"} : db::column_type_icon(columns[i].type);
    // The label must leave room for the rest of the cell: 8 px of padding on each side, the 14 px
    // icon and 6 px of spacing make 36, and the 44 taken off leaves 8 to spare. At the default
    // width of 180 the label is fitted to 136.
    header.emplace_back(row(db::tinted_icon(icon, palette[9], 14),
                            text(db::fit_text_to_width(columns[i].name, specs[i].width - 44, sizes.header))
                                .font(db::table_font())
                                .size(sizes.header)
                                .line_height(db::table_line_height)
                                .color(palette[9]))
                            .spacing(6)
                            .padding({0, 8, 0, 8})
                            .align_items(Alignment::Center));
  }
  // Captures by reference, which is sound because it is called only inside this function, while
  // specs, live and commit still exist.
  auto body_row = [&](const char* title, const char* status, const char* status_color, const char* owner) {
    std::vector<Element> cells;
    // Only the padding of 8 on each side comes off here, as there is no icon: a 180 wide column
    // fits the title to 164.
    cells.emplace_back(container(text(db::fit_text_to_width(title, specs[0].width - 16, sizes.base))
                                     .font(db::table_font())
                                     .size(sizes.base)
                                     .line_height(db::table_line_height)
                                     .color(palette[7]))
                           .padding({0, 8, 0, 8}));
    // The chip and the owner's name are built without regard to the column's width; the title
    // alone is fitted to it.
    cells.emplace_back(container(db::option_chip(status, status_color, 13)).padding({0, 8, 0, 8}));
    cells.emplace_back(row(db::person_avatar(owner, std::nullopt, 22),
                           text(owner).font(db::table_font()).size(13).color(palette[7]))
                           .spacing(6)
                           .padding({0, 8, 0, 8})
                           .align_items(Alignment::Center));
    return db::table_row(std::move(cells), specs, palette[20], live, commit, 40);
  };
  auto rule = [&] { return Element{container(space(Fill, fixed(1))).width(Fill).style(db::plain_background_style(palette[20]))}; };
  auto table = column(db::table_row(std::move(header), specs, palette[20], live, commit, 36), rule(),
                      body_row("Launch plan", "In progress", "#f5e0a0", "Ada Lovelace"), rule(),
                      body_row("Quarterly planning for every team", "Done", "#bfe0c4", "Grace Hopper"), rule())
                   .width(Fill);
  // The two flags are the left and the right shadow; only the right one is on. The shadows wrap
  // the whole column, so they run over the header and the rows alike.
  return Element{container(db::with_edge_shadows(Element{std::move(table)}, false, true, palette[22]))
                     .width(Fill)
                     .height(Fill)
                     .style(db::plain_background_style(palette[4]))}
      .map([](db::DatabaseMessage message) { return said_of(message); });
}

namespace {

// The line each cell message prints; a text edit also becomes the cell's text, as the table passes the pending edit
// back, and a check box press flips the box.
Said said_of_cell(const db::DatabaseMessage& message) {
  using M = db::DatabaseMessage;
  // The line prints the edit's value while the state keeps its text, since the cell is given plain
  // text when it is next built. The text goes under "notes" whatever column_id says, so a further
  // cell with a live text needs a key of its own and a test here.
  if (const auto* input = std::get_if<M::CellInput>(&message.value)) {
    return Said{fmt::format("CellInput {} {} {}", input->row_id, input->column_id, input->value),
                [text = input->text](GalleryState& state) { state.texts["notes"] = text; }};
  }
  // Focus, commit and cursor moves are only printed: the fixture keeps no edit in progress and
  // builds its cells with the same flags each time.
  if (const auto* focus = std::get_if<M::FocusCell>(&message.value)) {
    return Said{fmt::format("FocusCell {} {}", focus->row_id, focus->column_id), nullptr};
  }
  if (const auto* commit = std::get_if<M::CommitCellEdit>(&message.value)) {
    return Said{fmt::format("CommitCellEdit {} {}", commit->row_id, commit->column_id), nullptr};
  }
  if (const auto* moved = std::get_if<M::CellCursorMoved>(&message.value)) {
    return Said{fmt::format("CellCursorMoved {}", moved->position), nullptr};
  }
  // The switch is flipped rather than set from the message's value. This holds as long as the
  // check box is the only cell here that sends SetCellValue.
  if (const auto* set = std::get_if<M::SetCellValue>(&message.value)) {
    return Said{fmt::format("SetCellValue {} {} {}", set->row_id, set->column_id, set->value),
                [](GalleryState& state) { state.switches["done"] = !state.is_on("done"); }};
  }
  if (const auto* page = std::get_if<M::OpenRowPage>(&message.value)) {
    return Said{fmt::format("OpenRowPage {}", page->row_id), nullptr};
  }
  return Said{"other database message", nullptr};
}

}  // namespace

// Layout at 640 × 120: one editable row 48 high from y 0: the title cell 200 wide, the "Notes" text cell from x 205
// (180 wide), the "Done" check box cell from x 390 (100 wide, the box at 402 to 424), the "Budget" number cell from
// x 495 (120 wide).
Element table_cells_fixture(const GalleryState& state) {
  const auto& palette = db::TablePalette::current();
  const auto sizes = db::table_text_sizes(16);
  // None of the four cells is a person cell, so the list of members can stay empty.
  static const std::vector<app::state::PersonEntry> no_members;
  // The widths are given twice, here for the row and again in the calls of cell below, and the two
  // must agree. With the 5 px handles they place the cells: 200 + 5 is 205, 205 + 180 + 5 is 390,
  // and 390 + 100 + 5 is 495.
  const std::vector<db::ColumnSpec> specs{{200, 80, 750, true}, {180, 80, 750, true}, {100, 80, 750, true},
                                          {120, 80, 750, true}};
  // Fills in the arguments that the three ordinary cells share, so that a call names only the
  // column, the text and the width.
  const auto cell = [&](db::CellColumn column, std::string_view text, float width) {
    return db::render_cell(palette, palette[20], column, {}, "r1", text, "", false, no_members, "full", false,
                           sizes.scale, width, sizes.base);
  };
  std::vector<Element> cells;
  // The title has its own builder and does not go through render_cell.
  cells.push_back(db::title_cell(palette, palette[20], "r1", "name", "Launch plan", sizes.base, false, true));
  cells.push_back(cell({"notes", "Notes", "text"}, state.text("notes"), 180));
  // A check box cell takes its state as text: a check mark when it is ticked, an empty string when
  // not. The switch comes from said_of_cell, so a press shows on the next build.
  cells.push_back(cell({"done", "Done", "checkbox"}, state.is_on("done") ? "\u2713" : "", 100));
  cells.push_back(cell({"budget", "Budget", "number"}, "1250.5", 120));
  // Both resize functions are empty, since this row's widths are constants and there is no state
  // for a drag to change.
  auto table = column(db::table_row(std::move(cells), specs, palette[20], {}, {}, 48),
                      container(space(Fill, fixed(1))).width(Fill).style(db::plain_background_style(palette[20])))
                   .width(Fill);
  return Element{container(std::move(table)).width(Fill).height(Fill).style(db::plain_background_style(palette[4]))}
      .map([](db::DatabaseMessage message) { return said_of_cell(message); });
}

namespace {

// Nine columns of 180 each (stored widths), so that the first separator's line is at x 48 + 22 + 180 + 2.
app::state::DatabaseState grid_table() {
  // One string serves the status and the tags columns, and it carries the width as well because a
  // column has a single options text. The ids o1 to o3 and their labels are repeated in
  // table_grid_fixture, and the ids also in the rows below, so they have to change together.
  constexpr const char* options =
      R"({"width":180,"options":[{"id":"o1","label":"Done","color":"#bfe0c4"},{"id":"o2","label":"In progress","color":"#f5e0a0"},{"id":"o3","label":"Blocked","color":"#f0c0c0"}]})";
  using app_test::column_def;
  const std::string width = R"({"width":180})";
  app::state::DatabaseState state;
  state.current_table = op_schema::DatasourceEntity{};
  state.current_table->id = "t1";
  // The first argument is the column's id and the key of its cell in each row below; the numbers 0
  // to 8 follow the order of the list.
  state.columns = {column_def("name", "Name", "text", 0, width, true),
                   column_def("status", "Status", "select", 1, options),
                   column_def("tags", "Tags", "multi_select", 2, options),
                   column_def("done", "Done", "checkbox", 3, width),
                   column_def("owner", "Owner", "person", 4, width),
                   column_def("notes", "Notes", "text", 5, width),
                   column_def("due", "Due", "date", 6, width),
                   column_def("budget", "Budget", "number", 7, width),
                   column_def("link", "Link", "url", 8, width)};
  // The owner cells refer to u1 by id, so this cache is where the name "Ada Lovelace" comes from.
  // No row refers to u2.
  state.people_cache = {{"u1", "Ada Lovelace", std::nullopt}, {"u2", "Grace Hopper", std::nullopt}};
  const std::array<const char*, 3> statuses{"o1", "o2", "o3"};
  // The values follow from the row's number, so a row can be told by its contents: row-7 has
  // status o2, "In progress", since 7 % 3 is 1, an unticked box, and a budget of 70.
  for (int r = 0; r < 2000; ++r) {
    sync_lib::DatasourceRow row;
    row.id = fmt::format("row-{}", r);
    row.document_id = fmt::format("doc-{}", r);
    // Each cell is a JSON text with its type and value. Where fmt::format builds it, a doubled
    // brace stands for one literal brace, so the budget of row 7 becomes
    // {"type":"Number","value":70}; the texts without fmt::format have single braces.
    row.cells = {
        {"name", fmt::format(R"({{"type":"Text","value":"Row {}"}})", r)},
        {"status", fmt::format(R"({{"type":"Select","value":"{}"}})", statuses[r % 3])},
        {"tags", R"({"type":"MultiSelect","value":["o1","o3"]})"},
        {"done", r % 2 == 0 ? R"({"type":"Checkbox","value":true})" : R"({"type":"Checkbox","value":false})"},
        {"owner", R"({"type":"Person","value":["u1"]})"},
        {"notes", fmt::format(R"({{"type":"Text","value":"Note {}"}})", r)},
        {"due", R"({"type":"Date","value":{"iso":"2024-03-05","include_time":false}})"},
        {"budget", fmt::format(R"({{"type":"Number","value":{}}})", r * 10)},
        {"link", R"({"type":"Url","value":"https://example.com"})"},
    };
    state.rows.push_back(std::move(row));
  }
  return state;
}

// The option picker's messages, handled as the database view state does for a select column: a submit or a pick
// closes the picker, a dismissal also forgets the search and the edited option.
Said said_of_option_picker(const db::DatabaseMessage& message) {
  using M = db::DatabaseMessage;
  // Submitting, picking and dismissing all share this, so the search text and the edited option
  // are cleared in each case and do not show up in the next cell's picker.
  const auto close = [](GalleryState& state) {
    state.grid.option_picker.reset();
    state.grid.option_search.clear();
    state.grid.editing_option.reset();
  };
  if (const auto* open = std::get_if<M::OpenOptionPicker>(&message.value)) {
    return Said{fmt::format("OpenOptionPicker {} {}", open->row_id, open->column_id),
                [cell = std::pair{open->row_id, open->column_id}](GalleryState& state) {
                  // Only the cell is set. The search and the edited option are blank by now if the
                  // last picker was closed, but they carry over when another cell is opened
                  // without a close in between.
                  state.grid.option_picker = cell;
                }};
  }
  if (const auto* search = std::get_if<M::OptionSearchChanged>(&message.value)) {
    return Said{fmt::format("OptionSearchChanged {}", search->text),
                [text = search->text](GalleryState& state) { state.grid.option_search = text; }};
  }
  if (std::holds_alternative<M::SubmitOptionSearch>(message.value)) return Said{"SubmitOptionSearch", close};
  if (const auto* pick = std::get_if<M::PickOption>(&message.value)) {
    // The picked option is printed but not written to the row, so the cell keeps its old value
    // after the picker closes.
    return Said{fmt::format("PickOption {}", pick->option_id), close};
  }
  if (const auto* edit = std::get_if<M::EditOption>(&message.value)) {
    // Leaves the picker open and stores only the option's id; table_grid_fixture looks up the
    // label that belongs to it.
    return Said{fmt::format("EditOption {}", edit->option_id),
                [id = edit->option_id](GalleryState& state) { state.grid.editing_option = id; }};
  }
  if (std::holds_alternative<M::CloseOptionPicker>(message.value)) return Said{"CloseOptionPicker", close};
  // The end of the chain from said_of_grid through said_of_cell_popups: a message that none of the
  // three knows is named here and changes nothing.
  return Said{"other database message", nullptr};
}

// The date editor's, the link editor's and the row menu's messages, handled as the database view state does: a
// picked day (the time is off), Return and the menu's entries close their pop-up; the date format's row opens its
// menu. The rest only print.
Said said_of_cell_popups(const db::DatabaseMessage& message) {
  using M = db::DatabaseMessage;
  if (const auto* open = std::get_if<M::OpenDateEditor>(&message.value)) {
    return Said{fmt::format("OpenDateEditor {} {}", open->row_id, open->column_id),
                [cell = std::pair{open->row_id, open->column_id}](GalleryState& state) {
                  // The format menu is reset along with the new cell, because the editor may be
                  // opened on another cell while the first one still has its menu open.
                  state.grid.date_editor = cell;
                  state.grid.date_format_menu = false;
                }};
  }
  const auto close_date = [](GalleryState& state) {
    state.grid.date_editor.reset();
    state.grid.date_format_menu = false;
  };
  if (const auto* pick = std::get_if<M::PickDate>(&message.value)) {
    // The date comes first and the cell's ids last. The row itself is not changed, so its due date
    // still reads 2024-03-05 after a pick.
    return Said{fmt::format("PickDate {} {} {} {} {}", pick->year, pick->month, pick->day, pick->row_id,
                            pick->column_id),
                close_date};
  }
  if (std::holds_alternative<M::ToggleDateFormatMenu>(message.value)) {
    return Said{"ToggleDateFormatMenu",
                [](GalleryState& state) { state.grid.date_format_menu = !state.grid.date_format_menu; }};
  }
  if (const auto* format = std::get_if<M::SetDateFormat>(&message.value)) {
    // Choosing a format closes the menu alone and leaves the date editor open; the format is
    // printed, not applied.
    return Said{fmt::format("SetDateFormat {}", format->format),
                [](GalleryState& state) { state.grid.date_format_menu = false; }};
  }
  if (std::holds_alternative<M::CloseDateEditor>(message.value)) return Said{"CloseDateEditor", close_date};
  if (const auto* open = std::get_if<M::OpenLinkEditor>(&message.value)) {
    return Said{fmt::format("OpenLinkEditor {} {}", open->row_id, open->column_id),
                [cell = std::pair{open->row_id, open->column_id}](GalleryState& state) {
                  // The link editor starts with an empty text, not with the address stored in the
                  // cell.
                  state.grid.link_editor = cell;
                  state.grid.link_text.clear();
                }};
  }
  if (const auto* typed = std::get_if<M::LinkTextChanged>(&message.value)) {
    return Said{fmt::format("LinkTextChanged {}", typed->text),
                [text = typed->text](GalleryState& state) { state.grid.link_text = text; }};
  }
  const auto close_link = [](GalleryState& state) {
    state.grid.link_editor.reset();
    state.grid.link_text.clear();
  };
  // Committing and closing have the same effect on the scene, and the row's link stays as it was;
  // only the printed line tells them apart.
  if (std::holds_alternative<M::CommitLink>(message.value)) return Said{"CommitLink", close_link};
  if (std::holds_alternative<M::CloseLinkEditor>(message.value)) return Said{"CloseLinkEditor", close_link};
  if (const auto* menu = std::get_if<M::OpenRowMenu>(&message.value)) {
    return Said{fmt::format("OpenRowMenu {}", menu->row_id),
                [id = menu->row_id](GalleryState& state) { state.grid.row_menu = id; }};
  }
  const auto close_menu = [](GalleryState& state) { state.grid.row_menu.reset(); };
  if (const auto* deleted = std::get_if<M::DeleteRow>(&message.value)) {
    // No row is removed: the menu closes and the table keeps its 2000 rows, so the same row can be
    // deleted again.
    return Said{fmt::format("DeleteRow {}", deleted->row_id), close_menu};
  }
  if (std::holds_alternative<M::CloseRowMenu>(message.value)) return Said{"CloseRowMenu", close_menu};
  return said_of_option_picker(message);
}

// The grid's entry to the three handlers. It deals with scrolling, hover and column widths and
// passes the rest on, so a message handled here never reaches the pop-ups' handlers.
Said said_of_grid(const db::DatabaseMessage& message) {
  using M = db::DatabaseMessage;
  if (const auto* scrolled = std::get_if<M::DatabaseViewScrolled>(&message.value)) {
    // A copy, since the pointer leads into a message that may be gone by the time the change runs.
    const auto value = *scrolled;
    return Said{fmt::format("DatabaseViewScrolled {:g} {:g} {:g}", value.offset, value.viewport_height,
                            value.viewport_width),
                [value](GalleryState& state) {
                  state.grid.scroll_offset = value.offset;
                  state.grid.viewport_height = value.viewport_height;
                  state.grid.viewport_width = value.viewport_width;
                }};
  }
  // The sideways scroll has its own offset and viewport width, kept apart from those of the
  // vertical scroll so that neither message overwrites the other's values.
  if (const auto* sideways = std::get_if<M::TableScrolled>(&message.value)) {
    const auto value = *sideways;
    return Said{fmt::format("TableScrolled {:g} {:g}", value.offset, value.viewport_width),
                [value](GalleryState& state) {
                  state.grid.horizontal_offset = value.offset;
                  state.grid.table_viewport_width = value.viewport_width;
                }};
  }
  if (const auto* hovered = std::get_if<M::RowHovered>(&message.value)) {
    return Said{fmt::format("RowHovered {}", hovered->row_id),
                [id = hovered->row_id](GalleryState& state) { state.grid.hovered_row_id = id; }};
  }
  if (std::holds_alternative<M::RowUnhovered>(message.value)) {
    return Said{"RowUnhovered", [](GalleryState& state) { state.grid.hovered_row_id.reset(); }};
  }
  // Makes the state change for both resize messages from a column and a width.
  const auto resize = [](std::size_t column, float width) {
    return [column, width](GalleryState& state) {
      // The list starts without an entry for each column and grows on demand. Dragging column 2 to
      // 240 on an empty list gives 0, 0, 240: the columns before it get 0, not their stored 180,
      // so the view has to take 0 as no live width.
      if (state.grid.live_widths.size() <= column) state.grid.live_widths.resize(column + 1, 0);
      state.grid.live_widths[column] = width;
    };
  };
  if (const auto* live = std::get_if<M::ColumnResizing>(&message.value)) {
    return Said{fmt::format("ColumnResizing {} {:g}", live->column, live->width),
                resize(static_cast<std::size_t>(live->column), live->width)};
  }
  // The final width also goes to the live widths; the 180 in the column's options is left alone.
  if (const auto* kept = std::get_if<M::ColumnResized>(&message.value)) {
    return Said{fmt::format("ColumnResized {} {:g}", kept->column, kept->width),
                resize(static_cast<std::size_t>(kept->column), kept->width)};
  }
  if (const auto* menu = std::get_if<M::OpenColumnMenu>(&message.value)) {
    return Said{fmt::format("OpenColumnMenu {}", menu->column_id), nullptr};
  }
  return said_of_cell_popups(message);
}

}  // namespace

// The view as the main window places it: in a vertical scroll area that reports its offset and size. The scene
// stands for the database view state's viewport, hover and live widths.
Element table_grid_fixture(const GalleryState& state) {
  // The 2000 rows are built on the first call only, and the same table is reused afterwards. Each
  // field that the scene governs must therefore be assigned again on each call, or it would keep
  // the value of the previous build.
  static app::state::DatabaseState table = grid_table();
  table.scroll_offset = state.grid.scroll_offset;
  table.viewport_height = state.grid.viewport_height;
  table.viewport_width = state.grid.viewport_width;
  table.horizontal_offset = state.grid.horizontal_offset;
  table.table_viewport_width = state.grid.table_viewport_width;
  table.hovered_row_id = state.grid.hovered_row_id;
  table.column_widths = state.grid.live_widths;
  table.select_editor_cell = state.grid.option_picker;
  table.option_input_text = state.grid.option_search;
  table.editing_option_id = state.grid.editing_option;
  // Cleared first, so that the label of an option edited earlier does not remain once the editing
  // has ended.
  table.option_label_text.clear();
  if (state.grid.editing_option) {
    // The scene knows the edited option only by id, so the label is found here: o2 gives "In
    // progress". The pairs must match the options in grid_table; an id that is not among them
    // leaves the label empty.
    for (const auto& option : {std::pair{"o1", "Done"}, std::pair{"o2", "In progress"}, std::pair{"o3", "Blocked"}}) {
      if (*state.grid.editing_option == option.first) table.option_label_text = option.second;
    }
  }
  // The names differ between the scene and the table from here on: date_editor_expanded takes the
  // state of the format menu, and the url_editor fields take the link editor's.
  table.date_editor_cell = state.grid.date_editor;
  table.date_editor_expanded = state.grid.date_format_menu;
  table.url_editor_cell = state.grid.link_editor;
  table.url_editor_text = state.grid.link_text;
  table.row_menu_row_id = state.grid.row_menu;
  // This closes the loop: a scroll comes back through view_scrolled to said_of_grid, which stores
  // the offset and the size in the scene, and the next call copies them into the table before the
  // view is built.
  return Element{scrollable(db::view(table, 16))
                     .width(Fill)
                     .height(Fill)
                     .scrollbar(ScrollArea::Scrollbar{.width = 6, .margin = 2, .scroller_width = 6})
                     .style(db::transparent_scroll_style)
                     .on_scroll(db::view_scrolled)}
      .map([](db::DatabaseMessage message) { return said_of_grid(message); });
}

}  // namespace view_gallery
