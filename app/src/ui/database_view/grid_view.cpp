// The database view's entry and its table grid: the header row pinned over the body, the body rows near the
// visible part of the main scroll area, the sideways scroll area with its edge shadows, and the two pop-up layers.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "state/database_state.hpp"
#include "state/database_values.hpp"
#include "toolkit/content_wrapper.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_pickers.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/column_menu.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/date_editor.hpp"
#include "ui/database_view/table_grid.hpp"
#include "ui/database_view/table_bars.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui_extensions/anchored_popups.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/sticky.hpp"
#include "ui_extensions/table_layout.hpp"

namespace app::ui::database_view {

using namespace toolkit;
namespace values = state::database_state;
using ui_extensions::anchored_popups::AnchoredPopup;
using ui_extensions::anchored_popups::AnchoredPopups;

namespace {

// Palette entries the grid draws with.
constexpr std::size_t background_entry = 4;
constexpr std::size_t popup_entry = 6;
constexpr std::size_t scroller_entry = 7;
constexpr std::size_t grid_muted_entry = 9;
constexpr std::size_t grid_line_entry = 20;
constexpr std::size_t header_hover_entry = 21;
constexpr std::size_t shadow_entry = 22;

constexpr float popup_gap = 2;
constexpr float gutter_icon_size = 12;
constexpr float header_icon_size = 14;

// Everything the builders of one frame share.
struct Frame {
  // state and palette are references, so a Frame is good only during the view() call that makes
  // it. Callbacks that run later must copy what they need, as the scroll callback in group_section
  // does with the group's key.
  const state::DatabaseState& state;
  const TablePalette& palette;
  TableTextSizes sizes;
  GridLayout grid;
  // One entry per grid column, in the same order, filled by view() once the grid is laid out.
  // table_row takes it beside the list of cells, so the two must keep the same length and order.
  std::vector<ColumnSpec> specs;
};

// Built once and handed out by reference, so the many rows of a frame share one function object.
// table_row takes this one first and committed_resize second; both have the same type, so a swap
// would still compile.
const ResizeMessage& live_resize() {
  static const ResizeMessage message = [](std::size_t column, float width) { return column_resizing(column, width); };
  return message;
}

const ResizeMessage& committed_resize() {
  static const ResizeMessage message = [](std::size_t column, float width) { return column_resized(column, width); };
  return message;
}

Element grid_line(const TablePalette& palette) {
  // The line is an empty box 1 px high whose background is the line colour. In body_row it comes
  // on top of the height given to table_row, so a built row takes its height plus 1.
  return container(space(Fill, fixed(1))).width(Fill).height(fixed(1)).style(
      plain_background_style(palette[grid_line_entry]));
}

// A line of text alone in the view: while loading, or with no table open.
Element notice(std::string message, const TablePalette& palette, const TableTextSizes& sizes) {
  return container(text(std::move(message)).size(sizes.notice).color(palette[grid_muted_entry]))
      .width(Fill)
      .height(Fill)
      .center()
      .style(plain_background_style(palette[background_entry]));
}

// The returned function captures the colour by value because the toolkit calls it after the
// builder has returned. Any status but Hovered leaves the background unset, so the view's own
// background shows through.
Button::StyleFn header_cell_style(Color hover) {
  return [hover](const Theme&, Button::Status status) {
    Button::Appearance look;
    if (status == Button::Status::Hovered) look.background = Background{hover};
    return look;
  };
}

// ---- Header ----

// `group`: the key of the group section whose header row holds the cell; none for the ungrouped table's header.
Element header_cell(const Frame& frame, const GridColumn& column, const std::string* group) {
  const auto& palette = frame.palette;
  const auto& def = *column.column;
  const std::string_view icon = def.is_primary ? std::string_view{"letter-case"} : column_type_icon(def.column_type);
  // The name gets the column's width less 44: 20 for the side padding, 14 for the icon and 6 for
  // the spacing make 40, with 4 to spare. A column 200 wide leaves 156 for the text. A change to
  // any of these sizes needs a change to the 44.
  auto content = row(tinted_icon(icon, palette[grid_muted_entry], header_icon_size),
                     text(fit_text_to_width(def.name, column.width - 44, frame.sizes.header))
                         .font(table_font())
                         .size(frame.sizes.header)
                         .line_height(table_line_height)
                         .color(palette[grid_muted_entry]))
                     .spacing(6)
                     .align_items(Alignment::Center);
  // In the grouped view the same column has a header cell in each open section, so the message
  // carries the section's key as well as the column id.
  return button(std::move(content))
      .width(Fill)
      .padding({5, 10, 5, 10})
      .style(header_cell_style(palette[header_hover_entry]))
      .on_press(group == nullptr ? DatabaseMessage{DatabaseMessage::OpenColumnMenu{def.id}}
                                 : DatabaseMessage{DatabaseMessage::OpenGroupColumnMenu{def.id, *group}});
}

Element header_row(const Frame& frame, const std::string* group = nullptr) {
  std::vector<Element> cells;
  cells.reserve(frame.grid.columns.size());
  for (const auto& column : frame.grid.columns) cells.push_back(header_cell(frame, column, group));
  auto add_property = plain_text_button("+ Add property", frame.sizes.header, frame.palette[grid_muted_entry],
                                        {8, 12, 8, 12}, DatabaseMessage{DatabaseMessage::OpenAddProperty{}});
  // The empty space at the start is as wide as the gutter that begins each body row, which keeps
  // the header cells over their columns.
  return row(space(fixed(row_gutter_width), fixed(header_row_height)),
             table_row(std::move(cells), frame.specs, frame.palette[grid_line_entry], live_resize(),
                       committed_resize(), header_row_height),
             std::move(add_property))
      .align_items(Alignment::Center);
}

// The header row and its line on the view's background, which hides the rows passing under the pinned header.
Element header_block(const Frame& frame) {
  return container(column(header_row(frame), grid_line(frame.palette)))
      .width(fixed(frame.grid.content_width))
      .style(plain_background_style(frame.palette[background_entry]));
}

// ---- Body ----

// Where each visible column stands, by column id, so that a row's cells are placed in one pass over them.
using ColumnIndex = std::unordered_map<std::string_view, std::size_t>;

// The keys are views of the ids held by the columns, so the index must not outlive the grid or the
// state behind it. If two columns had the same id, emplace would keep the first.
ColumnIndex index_columns(const GridLayout& grid) {
  ColumnIndex index;
  index.reserve(grid.columns.size());
  for (std::size_t i = 0; i < grid.columns.size(); ++i) index.emplace(grid.columns[i].column->id, i);
  return index;
}

RowMarks marks_of(const state::DatabaseState& state, const sync_lib::DatasourceRow& row, std::size_t position) {
  RowMarks marks;
  marks.is_selected = state.selection && state.selection->row_id_set.contains(row.id);
  // One row can hold several matches, so the loop does not stop at the first. With matches in rows
  // 3, 3 and 7 and the current index at 1, row 3 is marked as a match at index 0 and as the
  // current one at index 1, while row 7 is a plain match.
  for (std::size_t i = 0; i < state.search_matches.size(); ++i) {
    if (state.search_matches[i].row_position != position) continue;
    marks.is_match = true;
    if (state.current_match_index == i) marks.is_current_match = true;
  }
  return marks;
}

Element gutter(const Frame& frame, const sync_lib::DatasourceRow& row, float height) {
  // Both branches fill the same width and height, so the cells do not shift when the icon comes
  // and goes. The hovered id compared here belongs to the row whose mouse area in body_row
  // reported the pointer.
  if (frame.state.hovered_row_id != row.id) return space(fixed(row_gutter_width), fixed(height));
  auto icon = container(tinted_icon("ellipsis-v", frame.palette[grid_muted_entry], gutter_icon_size))
                  .width(fixed(row_gutter_width))
                  .height(fixed(height))
                  .center();
  return button(std::move(icon))
      .padding(0)
      .style(transparent_button_style())
      .on_press(DatabaseMessage{DatabaseMessage::OpenRowMenu{row.id}});
}

Element body_cell(const Frame& frame, const GridColumn& column, const sync_lib::DatasourceRow& row,
                  const sync_lib::RowCell* cell) {
  const auto& state = frame.state;
  const auto& def = *column.column;
  // A row without a cell for this column and a cell without a value both give empty text from here
  // on.
  const std::string_view stored = cell != nullptr && cell->value_json ? std::string_view{*cell->value_json} : "";
  const auto& pending = state.pending_cell_edit;
  // While an edit of this very cell is pending, its value is shown in place of the stored one. The
  // stored text is still what render_cell receives as such and what decides about the time below.
  const bool is_pending = pending && pending->row_id == row.id && pending->column_id == def.id;
  std::string shown = is_pending   ? values::cell_display_text(pending->current_value, def.column_type)
                      : stored.empty() ? std::string{}
                                       : values::cell_display_text(stored, def.column_type);
  if (def.is_primary) {
    // The primary column leaves here, before options and date settings are looked up, since
    // title_cell takes neither.
    return title_cell(frame.palette, frame.palette[grid_line_entry], row.id, def.id, shown, frame.sizes.base,
                      column.is_read_only, state.row_documents_with_content.contains(row.document_id));
  }
  // A shared empty list gives the conditional below two lasting objects to choose from, so options
  // refers to the column's list without copying it for each cell.
  static const std::vector<sync_lib::SelectOption> no_options;
  const auto& options = column.config.options ? *column.config.options : no_options;
  // The lookup takes a span of rows. Passing a span of this one row keeps it from searching the
  // whole table for each date cell.
  const bool include_time = def.column_type == "date" && !stored.empty() &&
                            values::cell_date_include_time(std::span{&row, 1}, row.id, def.id);
  const std::string_view date_format = column.config.date_format ? std::string_view{*column.config.date_format}
                                                                 : std::string_view{"full"};
  return render_cell(frame.palette, frame.palette[grid_line_entry], CellColumn{def.id, def.name, def.column_type},
                     options, row.id, shown, stored, column.is_read_only, state.people_cache, date_format,
                     include_time, frame.sizes.scale, column.width, frame.sizes.base);
}

// position indexes both state.rows and the row heights with no check here, so the caller must pass
// one that is in range.
Element body_row(const Frame& frame, const ColumnIndex& columns, std::size_t position) {
  const auto& state = frame.state;
  const auto& row = state.rows[position];
  const float height = frame.grid.rows.heights[position];

  // One slot per visible column, null where the row has no cell. For columns a, b, c and row cells
  // in the order c, a, x, the slots become a, null, c, and x is passed over because it is not
  // shown. Should a column occur twice in the row, its first cell wins.
  std::vector<const sync_lib::RowCell*> cells(frame.grid.columns.size(), nullptr);
  for (const auto& cell : row.cells) {
    const auto found = columns.find(cell.column_id);
    if (found != columns.end() && cells[found->second] == nullptr) cells[found->second] = &cell;
  }
  std::vector<Element> elements;
  elements.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    elements.push_back(body_cell(frame, frame.grid.columns[i], row, cells[i]));
  }
  // The call is qualified because the local variable row hides the toolkit's function of that
  // name.
  auto line = toolkit::row(gutter(frame, row, height),
                     table_row(std::move(elements), frame.specs, frame.palette[grid_line_entry], live_resize(),
                               committed_resize(), height));
  // The area covers the gutter as well as the cells, so the pointer can move onto the row menu's
  // button without leaving the row. Both messages name the row, so leaving one row can be told
  // apart from entering the next.
  auto hover = mouse_area(Element{std::move(line)})
                   .on_enter(DatabaseMessage{DatabaseMessage::RowHovered{row.id}})
                   .on_exit(DatabaseMessage{DatabaseMessage::RowUnhovered{row.id}});
  auto boxed = container(Element{std::move(hover)})
                   .id(Id{fmt::format("db-row::{}", row.id)})
                   .style(row_style(ui_extensions::AppPalette::current(), marks_of(state, row, position)));
  // The line stays outside the styled box, so the colours for selection and search matches do not
  // reach it.
  return column(std::move(boxed), grid_line(frame.palette));
}

// Row ids key the rows, so that a row keeps its widget state (a focused input and its cursor) while rows above it
// are built or dropped as the view scrolls. Spaces are pushed without a key; the toolkit keys those by position
// with the top bit set, which row keys leave clear.
std::uint64_t row_key(std::string_view row_id) {
  // The mask clears bit 63 alone: a hash of 0x8000000000000005 becomes 0x5. The group sections use
  // the same function for their keys.
  return std::hash<std::string_view>{}(row_id) & ~(std::uint64_t{1} << 63);
}

Element body_column(const Frame& frame) {
  // Built once here and shared by all rows, instead of searching the columns again for each cell.
  const auto columns = index_columns(frame.grid);
  auto body = column().width(fixed(frame.grid.content_width));
  for (const auto& entry : plan_body(frame.state, frame.grid.rows)) {
    if (entry.row) {
      body.push_keyed(row_key(frame.state.rows[*entry.row].id), body_row(frame, columns, *entry.row));
    } else {
      // A spacer stands for a run of rows that is not built and takes up their height, so the rows
      // that are built keep their places.
      body.push(space(Fill, fixed(entry.spacer_height)));
    }
  }
  return body;
}

// ---- Pop-ups ----

// A cell editor without a builder of its own yet shows an empty card of its width.
Element popup_placeholder(const Frame& frame, const PopupFamily& family) {
  // Apart from the row menu, the card is as wide as its anchor but at least 200: an anchor of 120
  // gives 200 and one of 320 gives 320.
  const float width = family.kind == PopupKind::RowMenu ? 180 : std::max(family.anchor.width, 200.0f);
  return container(space(fixed(width), fixed(120)))
      .width(fixed(width))
      .style(popup_card_style(frame.palette[popup_entry], frame.palette[grid_line_entry], frame.palette[shadow_entry]));
}

// The open cell's column; none when it does not show.
const GridColumn* column_of(const Frame& frame, std::string_view column_id) {
  // The projection names its return type as a reference; without it each comparison would copy the
  // id. The pointer returned below points into the frame's own column list and is valid as long as
  // that list is unchanged.
  const auto found = std::ranges::find(frame.grid.columns, column_id,
                                       [](const GridColumn& column) -> const std::string& { return column.column->id; });
  return found == frame.grid.columns.end() ? nullptr : &*found;
}

// The option picker of the open select cell and, when one of its options is being edited, that option's editor
// with its corner set beside the picker.
void push_option_popups(const Frame& frame, const PopupFamily& family, AnchoredPopups& popups) {
  const auto& state = frame.state;
  // The dereference relies on popup_family choosing this kind only while select_editor_cell is
  // set. The other editors below depend on their own cell in the same way.
  const auto& [row_id, column_id] = *state.select_editor_cell;
  const GridColumn* column = column_of(frame, column_id);
  static const std::vector<sync_lib::SelectOption> no_options;
  // If the cell's column does not show, the picker still opens, with no options and as a single
  // select.
  const auto& options = column != nullptr && column->config.options ? *column->config.options : no_options;
  const bool is_multi_select = column != nullptr && column->column->column_type == "multi_select";
  std::vector<std::string> chosen;
  // A multi-select cell gives its whole list of ids. A single select gives one id or none, so
  // chosen may stay empty.
  if (is_multi_select) {
    chosen = values::cell_multi_select_values(state.rows, row_id, column_id);
  } else if (auto id = values::cell_select_value(state.rows, row_id, column_id)) {
    chosen.push_back(std::move(*id));
  }
  const Color border = frame.palette[grid_line_entry];
  popups.push(AnchoredPopup{option_picker(frame.palette, border, options, chosen, state.option_input_text,
                                          is_multi_select),
                            family.anchor, false, std::nullopt});
  if (!state.editing_option_id) return;
  const auto* option = database_view::find_option(options, *state.editing_option_id);
  // The id being edited may have no match among the column's options; then the picker stands
  // alone.
  if (option == nullptr) return;
  // The editor's anchor is a rectangle without width or height, that is, the bare point worked out
  // from the picker's anchor.
  const Point corner = option_editor_corner(state, family.anchor);
  popups.push(AnchoredPopup{option_editor(frame.palette, border, *option, state.option_label_text),
                            Rectangle{corner.x, corner.y, 0, 0}, true, std::nullopt});
}

void push_person_picker(const Frame& frame, const PopupFamily& family, AnchoredPopups& popups) {
  const auto& state = frame.state;
  const auto& [row_id, column_id] = *state.person_editor_cell;
  // The ids are read from the rows on each build, so the picker follows the cell's present value
  // and not a copy taken when it opened.
  const auto ids = values::cell_value_strings(state.rows, row_id, column_id);
  popups.push(AnchoredPopup{person_picker(frame.palette, frame.palette[grid_line_entry],
                                          resolve_people(ids, state.people_cache), ids, state.person_search_results,
                                          state.person_search_text, state.person_searching),
                            family.anchor, false, std::nullopt});
}

void push_link_editor(const Frame& frame, const PopupFamily& family, AnchoredPopups& popups) {
  // The text shown comes from url_editor_text in the state and not from the cell; the row and
  // column ids tell the editor which cell it belongs to.
  const auto& [row_id, column_id] = *frame.state.url_editor_cell;
  popups.push(AnchoredPopup{link_editor(frame.palette, frame.palette[grid_line_entry], frame.state.url_editor_text,
                                        row_id, column_id),
                            family.anchor, false, std::nullopt});
}

// The date editor of the open date cell and, while it is open, the format menu against the editor's right edge.
void push_date_editor(const Frame& frame, const PopupFamily& family, AnchoredPopups& popups) {
  const auto& state = frame.state;
  const auto& [row_id, column_id] = *state.date_editor_cell;
  const auto cell_date = values::cell_date_iso(state.rows, row_id, column_id);
  bool include_time = false;
  // The time is left out unless the row, its cell and a stored value are all there and the value
  // itself says otherwise.
  if (const auto* row = find_row(state.rows, row_id)) {
    const auto* cell = find_cell(*row, column_id);
    if (cell != nullptr && cell->value_json) include_time = date_cell_include_time(*cell->value_json).value_or(false);
  }
  std::optional<date_editor::YearMonth> shown;
  // The month is checked before the cast to an unsigned type. A month such as 0 or 13 is treated
  // as if none had been chosen.
  if (state.calendar_month && state.calendar_month->second >= 1 && state.calendar_month->second <= 12) {
    shown = date_editor::YearMonth{state.calendar_month->first, static_cast<std::uint32_t>(state.calendar_month->second)};
  }
  // The month chosen in the calendar comes first, then that of the cell's date, then today's. The
  // clock is read only when the first two are missing, so displayed_month gets at least a month or
  // a date to work from.
  if (!shown && !cell_date) {
    const auto today = sync_lib::date_display::local_today(*state.clock);
    shown = date_editor::YearMonth{today.year, today.month};
  }
  const auto format_key = values::column_date_format(state.columns, column_id);
  const Color border = frame.palette[grid_line_entry];
  popups.push(AnchoredPopup{date_editor::view(frame.palette, border, state.date_editor_text,
                                              date_editor::displayed_month(shown, cell_date, {}), cell_date,
                                              format_key, include_time, state.time_text, row_id, column_id),
                            family.anchor, false, std::nullopt});
  if (!state.date_editor_expanded) return;
  // The menu has an empty anchor because it is placed against the date editor, which must
  // therefore be pushed before it.
  popups.push(AnchoredPopup{date_editor::format_menu(frame.palette, border, format_key), {}, false,
                            ui_extensions::anchored_popups::BesidePopup{0, date_editor::format_menu_offset}});
}

// table_area calls this once for the header and once for the body with the same family. The
// content is wrapped even when nothing is open, so the widget tree around it keeps its shape as
// pop-ups open and close.
AnchoredPopups popup_layer(const Frame& frame, Element content, const std::optional<PopupFamily>& family,
                           PopupLayer layer) {
  auto popups = ui_extensions::anchored_popups::anchored_popups(std::move(content)).gap(popup_gap);
  // The layer that the family does not belong to returns here, without pop-ups and without a
  // dismiss message.
  if (!family || family->layer != layer) return popups;
  switch (family->kind) {
    case PopupKind::OptionPicker:
      push_option_popups(frame, *family, popups);
      break;
    case PopupKind::PersonPicker:
      push_person_picker(frame, *family, popups);
      break;
    case PopupKind::LinkEditor:
      push_link_editor(frame, *family, popups);
      break;
    case PopupKind::DateEditor:
      push_date_editor(frame, *family, popups);
      break;
    case PopupKind::RowMenu:
      popups.push(AnchoredPopup{row_menu(frame.palette, frame.palette[grid_line_entry], *frame.state.row_menu_row_id),
                                family->anchor, false, std::nullopt});
      break;
    case PopupKind::AddProperty:
      popups.push(AnchoredPopup{add_property_popup(frame.state, frame.palette), family->anchor, false, std::nullopt});
      break;
    case PopupKind::ColumnMenu:
      // A column menu can bring several pop-ups, each with its place already set, so they are
      // moved over as they are.
      for (auto& popup : column_menu_popups(frame.state, frame.grid, frame.palette, family->anchor)) {
        popups.push(std::move(popup));
      }
      break;
    default:
      popups.push(AnchoredPopup{popup_placeholder(frame, *family), family->anchor, false, std::nullopt});
      break;
  }
  // One dismiss message serves the whole layer, however many pop-ups the family has pushed.
  return std::move(popups).on_dismiss(family->dismiss);
}

// What the table's pieces keep from their child, which gets everything else.
// - A wheel without a sideways part: the table's sideways scroll areas take a wheel that turns along the other
//   axis too; inside the main window's vertical scroll area that would scroll the table sideways when the user
//   means to scroll the page down, so the main area gets it instead.
// - A pointer floating above a pop-up or anything else over the table: the toolkit still tells the widgets
//   beneath where it is (enter and leave follow it), but rows under a pop-up must not take hover from it.
enum class KeptFromChild : std::uint8_t { UnturnedSidewaysWheel, FloatingPointer };

// Only update is overridden; everything else comes from ContentWrapper as it is.
class EventFilter final : public ContentWrapper {
 public:
  EventFilter(Element child, KeptFromChild kept) : ContentWrapper(std::move(child)), kept_(kept) {}

  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override {
    if (kept_ == KeptFromChild::UnturnedSidewaysWheel) {
      if (const auto* mouse_event = std::get_if<mouse::Event>(&event)) {
        const auto* wheel = std::get_if<mouse::WheelScrolled>(mouse_event);
        // Returning here keeps the event from the child without marking it as handled, so the
        // scroll area further out can still take it. A wheel turn of 0 across and 3 down stops
        // here, while 2 across and 3 down goes to the child whole.
        if (wheel != nullptr && wheel->x == 0) return;
      }
    } else if (cursor.kind() == Cursor::Kind::Levitating) {
      // This changes only the copy of the cursor passed to the child. The event still goes
      // through, so a row that was hovered gets the chance to see that the pointer has gone.
      cursor = Cursor::unavailable();
    }
    ContentWrapper::update(tree, event, layout, cursor, renderer, clipboard, shell, viewport);
  }

 private:
  KeptFromChild kept_;
};

// The filter must go around the sideways scroll area, not inside it: the area would otherwise have
// the wheel before the filter could hold it back.
Element sideways_wheel_only(Element child) {
  return Element{EventFilter{std::move(child), KeptFromChild::UnturnedSidewaysWheel}};
}

// ---- Group sections ----

constexpr float section_gap = 8;

Element group_section(const Frame& frame, const ColumnIndex& columns, const sync_lib::group_engine::RowGroup& group) {
  const auto& state = frame.state;
  const bool is_collapsed = state.collapsed_groups.contains(group.key);
  // The group's header stays outside the sideways scroll area built below, so it keeps still while
  // the columns move under it.
  auto section = column(group_header(group, is_collapsed, frame.palette, frame.sizes)).width(Fill);
  if (is_collapsed) return section;

  auto body = column(header_row(frame, &group.key), grid_line(frame.palette)).width(Fill);
  for (const auto position : group.row_indices) {
    // body_row does not check its position, so an index past the end of the rows has to be dropped
    // here.
    if (position >= state.rows.size()) continue;
    // The limit applies to the row's position in state.rows, not to its place within the group.
    // Rows beyond it are built only when is_always_built asks for them.
    if (position >= group_rows_built && !is_always_built(state, position)) continue;
    body.push_keyed(row_key(state.rows[position].id), body_row(frame, columns, position));
  }
  auto new_row = plain_text_button("+ New row", frame.sizes.header, frame.palette[grid_muted_entry], {8, 12, 8, 12},
                                   DatabaseMessage{DatabaseMessage::AddRowInGroup{group.key}});
  body.push(row(space(fixed(row_gutter_width), fixed(1)), std::move(new_row)).align_items(Alignment::Center));

  const auto& palette = frame.palette;
  // The column headers, the rows and "+ New row" share one scrolled box, so they move together.
  // The padding at the bottom leaves room for the scrollbar.
  auto scrolled = scrollable(container(Element{std::move(body)})
                                 .width(fixed(frame.grid.content_width))
                                 .padding({0, 0, table_scrollbar_room, 0}))
                      .id(Id{fmt::format("db-group-hscroll-{}", group.key)})
                      .direction(ScrollArea::Direction::Horizontal)
                      .scrollbar(ScrollArea::Scrollbar{.width = 6, .margin = 2, .scroller_width = 6})
                      .width(Fill)
                      .style(table_scroll_style(palette[scroller_entry]))
                      .on_scroll([key = group.key](const Viewport& viewport) {
                        // The callback runs after the frame is gone, which is why it holds its own
                        // copy of the key. The offset is worked out from the content's width and
                        // the visible width.
                        const float visible = viewport.bounds.width;
                        return DatabaseMessage{DatabaseMessage::GroupScrolled{
                            key, viewport.x.absolute(viewport.content_bounds.width, visible), visible}};
                      });
  // The shadows follow the offset kept in the state for this group, not the widget's own, so they
  // change once the scroll message has been applied and the view is built again.
  const auto edges = group_edge_flags(state, group.key, frame.grid.columns_width);
  section.push(with_edge_shadows(sideways_wheel_only(Element{std::move(scrolled)}), edges.left, edges.right,
                                 palette[shadow_entry]));
  return section;
}

// The grouped view's body column: a section per group, each followed by 8 px, then "+ New group".
Element group_sections(const Frame& frame) {
  const auto columns = index_columns(frame.grid);
  auto body = column().width(Fill);
  for (const auto& group : frame.state.groups) {
    // Keyed by the group, so that each section keeps its own sideways offset when groups come and go above it.
    body.push_keyed(row_key(group.key), column(group_section(frame, columns, group), space(Fill, fixed(section_gap))));
  }
  // new_group_row may give nothing, and then the column ends with the last section's gap.
  if (auto add_group = new_group_row(frame.state, frame.palette, frame.sizes)) body.push(std::move(*add_group));
  return body;
}

Element table_area(const Frame& frame) {
  // Worked out once and given to both layers, so that they agree on which one shows the pop-up.
  const auto family = popup_family(frame.state, frame.grid);
  const bool is_grouped = frame.state.group_column_id.has_value();
  // Group sections build their own header rows; their layer has nothing under it.
  Element header = is_grouped ? Element{space(fixed(0), fixed(0))} : header_block(frame);
  Element body = is_grouped ? group_sections(frame) : body_column(frame);
  auto pinned = ui_extensions::sticky::sticky(Element{popup_layer(frame, std::move(header), family, PopupLayer::Header)},
                                              Element{popup_layer(frame, std::move(body), family, PopupLayer::Body)})
                    .top_offset(0);
  // Each group section has a sideways scroll area of its own, so the grouped view gets none around
  // the whole table.
  if (is_grouped) return container(Element{std::move(pinned)}).width(Fill).padding({0, table_side_padding, 0, table_side_padding});

  const auto& palette = frame.palette;
  // The pinned header and the body lie in the same sideways area, which keeps the columns in line
  // with their headers at any offset.
  auto scrolled = scrollable(container(Element{std::move(pinned)})
                                 .width(fixed(frame.grid.content_width))
                                 .padding({0, 0, table_scrollbar_room, 0}))
                      .direction(ScrollArea::Direction::Horizontal)
                      .scrollbar(ScrollArea::Scrollbar{.width = 6, .margin = 2, .scroller_width = 6})
                      .width(Fill)
                      .style(table_scroll_style(palette[scroller_entry]))
                      .on_scroll([](const Viewport& viewport) { return horizontal_scrolled(viewport); });
  const auto edges = edge_flags(frame.state, frame.grid.columns_width);
  return container(with_edge_shadows(sideways_wheel_only(Element{std::move(scrolled)}), edges.left, edges.right,
                                     palette[shadow_entry]))
      .width(Fill)
      .padding({0, table_side_padding, 0, table_side_padding});
}

}  // namespace

Element view(const state::DatabaseState& state, double font_size) {
  const auto& palette = TablePalette::current();
  const auto sizes = table_text_sizes(font_size);
  // Loading is tested before the missing table, so a view that is loading with no table yet says
  // so instead of reporting that none is selected.
  if (state.is_loading) return notice("Loading...", palette, sizes);
  if (!state.current_table) return notice("No datasource selected", palette, sizes);

  const float glyph_width = ui_extensions::table_layout::average_char_width(table_font(), sizes.base);
  // The specs start out empty because they are made from the column widths that lay_out_grid has
  // just settled.
  Frame frame{state, palette, sizes, lay_out_grid(state, sizes, glyph_width), {}};
  frame.specs.reserve(frame.grid.columns.size());
  for (const auto& column : frame.grid.columns) frame.specs.push_back(ColumnSpec{column.width, 80, 750, true});

  // Only the table sits inside the pointer filter; the bars above and below it get the pointer
  // unchanged.
  auto layout = column(tabs_bar(state, palette, sizes), space(Fill, fixed(12)),
                       Element{EventFilter{table_area(frame), KeptFromChild::FloatingPointer}});
  // The grouped view goes without the bottom bar; there each open section ends with its own "+ New
  // row".
  if (!state.group_column_id) layout.push(bottom_bar(palette, sizes));
  return container(std::move(layout).width(Fill))
      .width(Fill)
      .padding({32, 0, 16, 0})
      .style(plain_background_style(palette[background_entry]));
}

DatabaseMessage view_scrolled(const Viewport& viewport) {
  // The visible height is used twice: to work out the vertical offset and as a part of the
  // message.
  const float visible = viewport.bounds.height;
  return DatabaseMessage{DatabaseMessage::DatabaseViewScrolled{
      viewport.y.absolute(viewport.content_bounds.height, visible), visible, viewport.bounds.width}};
}

// Both rails are transparent in every status, so the area still scrolls but shows no bar.
ScrollableStyle transparent_scroll_style(const Theme&, ScrollableStatus) {
  const RailStyle rail{Background{Color::transparent()}, Border{},
                       ScrollerStyle{Color::transparent(), Border::rounded(4)}};
  return ScrollableStyle{BoxStyle{}, rail, rail};
}

ScrollArea::StyleFn table_scroll_style(Color scroller) {
  return [scroller](const Theme&, ScrollableStatus status) {
    // The bar is invisible until the pointer is over the area. It then shows at 0.3, at 0.55 with
    // the pointer on the bar itself and at 0.7 while the bar is dragged.
    float alpha = 0;
    switch (status.kind) {
      case ScrollableStatus::Kind::Active:
        break;
      case ScrollableStatus::Kind::Hovered:
        alpha = status.is_horizontal_scrollbar ? 0.55f : 0.3f;
        break;
      case ScrollableStatus::Kind::Dragged:
        alpha = status.is_horizontal_scrollbar ? 0.7f : 0.4f;
        break;
    }
    const RailStyle hidden{Background{Color::transparent()}, Border{},
                           ScrollerStyle{Color::transparent(), Border::rounded(4)}};
    // Only the horizontal rail takes the colour; the vertical one stays hidden in every status.
    RailStyle horizontal = hidden;
    horizontal.scroller.color = scroller.with_alpha(alpha);
    return ScrollableStyle{BoxStyle{}, hidden, horizontal};
  };
}

}  // namespace app::ui::database_view
