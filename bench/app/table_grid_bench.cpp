// The database view's table grid at 1440 × 900 in the main window's vertical scroll area, scrolled 40 px a frame:
// the wheel event through the tree, the scroll message applied to the state, the view built again, reconciled,
// laid out and drawn. A table of 10,000 rows of 12 mixed columns (title, text, number, select, multi-select, check
// box, date, link, person and three more) put straight into the state, against an empty table and a 40-row table
// of the same columns in the same run. The row extents (heights and tops of every row), which each frame computes
// over the whole table, are timed apart. The 10,000-row frames start at several offsets, so that a frame far down
// shows it costs what one at the top does. The option picker frames type one key a frame (a letter, then Backspace)
// into the search field of a select cell's picker of 200 options over row 5,000 with the option editor open beside
// it, against the same frames with no pop-up open. The date editor frames show another month a frame in the editor
// of row 5,000's date cell with its format menu open, against the same frames with no pop-up open.
// The same 10,000-row table grouped in 20 sections is timed against the ungrouped one.
#include <benchmark/benchmark.h>

#include <any>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app_resources/fonts.hpp"
#include "state/database_state.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/option_colors.hpp"
#include "ui/database_view/table_grid.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui_extensions/table_layout.hpp"

namespace {

using namespace toolkit;
namespace db = app::ui::database_view;
using M = db::DatabaseMessage;

constexpr Size window{1440, 900};
constexpr Point pointer{720, 450};

constexpr const char* options =
    R"({"options":[{"id":"o1","label":"Done","color":"#bfe0c4"},{"id":"o2","label":"In progress","color":"#f5e0a0"},{"id":"o3","label":"Blocked","color":"#f0c0c0"}]})";

op_schema::ColumnDef column_def(const char* id, const char* type, double order, std::string config = "{}",
                                bool primary = false) {
  op_schema::ColumnDef column;
  column.id = id;
  column.name = fmt::format("{} column", id);
  column.column_type = type;
  column.order_key = order;
  column.config_json = std::move(config);
  column.is_primary = primary;
  return column;
}

// Three values per column, dealt by row.
struct Values {
  const char* column;
  std::array<const char*, 3> jsons;
};
const std::array<Values, 12> dealt{{
    {"name", {R"({"type":"Text","value":"Launch plan"})", R"({"type":"Text","value":"Review the copy"})",
              R"({"type":"Text","value":"Quarterly planning"})"}},
    {"notes", {R"({"type":"Text","value":"Plan the launch"})", R"({"type":"Text","value":"Review copy"})", nullptr}},
    {"budget", {R"({"type":"Number","value":1250.5})", R"({"type":"Number","value":-3})", nullptr}},
    {"status", {R"({"type":"Select","value":"o1"})", R"({"type":"Select","value":"o2"})", nullptr}},
    {"tags", {R"({"type":"MultiSelect","value":["o1","o2"]})", R"({"type":"MultiSelect","value":["o3"]})",
              R"({"type":"MultiSelect","value":["o1","o2","o3"]})"}},
    {"done", {R"({"type":"Checkbox","value":true})", R"({"type":"Checkbox","value":false})", nullptr}},
    {"due", {R"({"type":"Date","value":{"iso":"2024-03-05","include_time":false}})",
             R"({"type":"Date","value":{"iso":"2025-12-31T09:30:00","include_time":true}})", nullptr}},
    {"link", {R"({"type":"Url","value":"https://example.com/launch"})", nullptr, R"({"type":"Url","value":"a.io"})"}},
    {"owner", {R"({"type":"Person","value":["u1"]})", R"({"type":"Person","value":["u1","u2"]})", nullptr}},
    {"summary", {R"({"type":"Text","value":"Short"})", R"({"type":"Text","value":"A somewhat longer note"})", nullptr}},
    {"count", {R"({"type":"Number","value":7})", R"({"type":"Number","value":1000000})", nullptr}},
    {"phase", {R"({"type":"Select","value":"o3"})", nullptr, R"({"type":"Select","value":"o1"})"}},
}};

app::state::DatabaseState table_state(std::size_t rows) {
  app::state::DatabaseState state;
  state.current_table = op_schema::DatasourceEntity{};
  state.current_table->id = "t1";
  state.columns = {column_def("name", "text", 0, "{}", true), column_def("notes", "text", 1),
                   column_def("budget", "number", 2),         column_def("status", "select", 3, options),
                   column_def("tags", "multi_select", 4, options), column_def("done", "checkbox", 5),
                   column_def("due", "date", 6),              column_def("link", "url", 7),
                   column_def("owner", "person", 8),          column_def("summary", "text", 9),
                   column_def("count", "number", 10),         column_def("phase", "select", 11, options)};
  state.people_cache = {{"u1", "Ada Lovelace", std::nullopt}, {"u2", "Grace Hopper", std::nullopt}};
  for (std::size_t r = 0; r < rows; ++r) {
    sync_lib::DatasourceRow row;
    row.id = fmt::format("row-{}", r);
    row.document_id = fmt::format("doc-{}", r);
    for (const auto& values : dealt) {
      const char* json = values.jsons[r % 3];
      row.cells.push_back(sync_lib::RowCell{values.column, json == nullptr ? std::nullopt
                                                                            : std::optional<std::string>{json}});
    }
    state.rows.push_back(std::move(row));
  }
  state.viewport_width = window.width;
  state.viewport_height = window.height;
  return state;
}

void register_fonts() {
  static const bool registered = [] {
    ensure_gui_application();
    for (const auto& face : app::resources::font_faces()) (void)register_static_font(face.data);
    return true;
  }();
  (void)registered;
}

// The program's loop around the view: the state as the handlers keep it, and the frame of the last view.
struct Screen {
  app::state::DatabaseState state;
  OffscreenCanvas canvas{window, 1, Color::white(), Font{"Figtree"}};
  Theme theme = Theme::light();
  MemoryClipboard clipboard;
  std::optional<UserInterface> ui;
  Instant now{};
  float direction = -40;  // down; back up at either end

  explicit Screen(std::size_t rows, std::size_t groups = 0) : state(table_state(rows)) {
    if (groups > 0) group_by_status(groups);
    build();
    draw();
  }
  // Grouped by the "status" column in `count` sections, the rows dealt among them in turn (as a view sorted by
  // another column groups them), each section scrolled sideways by its own offset.
  void group_by_status(std::size_t count) {
    state.group_column_id = "status";
    for (std::size_t g = 0; g < count; ++g) {
      state.groups.push_back(sync_lib::group_engine::RowGroup{fmt::format("g{}", g), fmt::format("Group {}", g), {},
                                                              g % 2 == 0 ? std::optional<std::string>{"#bfe0c4"}
                                                                         : std::nullopt});
      state.group_scroll_offsets_a[fmt::format("g{}", g)] = static_cast<float>(g);
    }
    for (std::size_t r = 0; r < state.rows.size(); ++r) state.groups[r % count].row_indices.push_back(r);
  }
  void build() {
    Tree cache = ui ? std::move(*ui).into_cache() : Tree{};
    ui.reset();
    ui.emplace(Element{scrollable(db::view(state, 16)).width(Fill).height(Fill).on_scroll(db::view_scrolled)}, window,
               std::move(cache), canvas.renderer());
  }
  void draw() {
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, Style{theme.palette().text}, Cursor::available(pointer));
  }
  // The wheel moves the main area 40 px; its message and the hover are applied as the handlers would.
  void step() {
    std::vector<std::any> messages;
    const std::array<Event, 2> events{Event{mouse::Event{mouse::CursorMoved{pointer}}},
                                      Event{mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Pixels, 0,
                                                                              direction}}}};
    auto outcome = ui->update(events, now, Cursor::available(pointer), canvas.renderer(), clipboard, messages);
    if (outcome.statuses.back() == Status::Ignored) direction = -direction;
    for (const auto& message : messages) {
      const auto* database = std::any_cast<M>(&message);
      if (database == nullptr) continue;
      if (const auto* scrolled = std::get_if<M::DatabaseViewScrolled>(&database->value)) {
        state.scroll_offset = scrolled->offset;
        state.viewport_height = scrolled->viewport_height;
        state.viewport_width = scrolled->viewport_width;
      } else if (const auto* hovered = std::get_if<M::RowHovered>(&database->value)) {
        state.hovered_row_id = hovered->row_id;
      }
    }
    build();
    draw();
  }
  // Scrolls the main area to about `offset` before the measured frames.
  void scroll_to(float offset) {
    std::vector<std::any> messages;
    const Event wheel{mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Pixels, 0, -offset}}};
    ui->update(std::span<const Event>{&wheel, 1}, now, Cursor::available(pointer), canvas.renderer(), clipboard,
               messages);
    for (const auto& message : messages) {
      if (const auto* database = std::any_cast<M>(&message)) {
        if (const auto* scrolled = std::get_if<M::DatabaseViewScrolled>(&database->value)) {
          state.scroll_offset = scrolled->offset;
        }
      }
    }
    build();
    draw();
  }
};

void frames(benchmark::State& bench, std::size_t rows, float start, std::size_t groups = 0) {
  register_fonts();
  Screen screen{rows, groups};
  if (start > 0) screen.scroll_to(start);
  for (auto _ : bench) screen.step();
  bench.SetLabel(fmt::format("{} rows in {} groups from offset {:g}", rows, groups, screen.state.scroll_offset));
}

void BM_TableGridFrame_Baseline_EmptyTable(benchmark::State& bench) { frames(bench, 0, 0); }
void BM_TableGridFrame_Baseline_40Rows(benchmark::State& bench) { frames(bench, 40, 0); }
void BM_TableGridFrame_10000Rows(benchmark::State& bench) {
  frames(bench, 10'000, static_cast<float>(bench.range(0)));
}
// The same rows in 20 group sections of 500: each section its own header row and sideways scroll area, and the
// sections build the rows at positions below 200 only.
void BM_TableGridFrame_10000Rows_20Groups(benchmark::State& bench) {
  frames(bench, 10'000, static_cast<float>(bench.range(0)), 20);
}

// The heights and tops of all rows, which every frame computes before choosing the rows it builds.
void BM_TableGridExtents_10000Rows(benchmark::State& bench) {
  register_fonts();
  const auto state = table_state(10'000);
  const auto sizes = db::table_text_sizes(16);
  auto columns = db::visible_grid_columns(state);
  const auto widths =
      db::column_widths(state, columns, ui_extensions::table_layout::average_char_width(db::table_font(), sizes.base));
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i].width = widths[i];
  for (auto _ : bench) {
    auto extents = db::row_extents(state, columns, sizes.scale);
    benchmark::DoNotOptimize(extents.tops.data());
  }
}

// ---- The option picker ----

constexpr std::size_t picker_row = 5'000;

std::string two_hundred_options() {
  std::string json = R"({"options":[)";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) json += ',';
    // The rows' values name o1 to o3, as in the other frames.
    json += fmt::format(R"({{"id":"o{}","label":"Option {}","color":"{}"}})", i + 1, i + 1,
                        db::OPTION_COLORS[static_cast<std::size_t>(i) % db::OPTION_COLORS.size()].color);
  }
  return json + "]}";
}

// Scrolls the main area so that the row is 200 px below the window's top; the cell's rectangle in the table.
Rectangle scroll_to_cell(Screen& screen, const std::string& row_id, std::string_view column_id) {
  const auto sizes = db::table_text_sizes(16);
  const auto grid = db::lay_out_grid(screen.state, sizes,
                                     ui_extensions::table_layout::average_char_width(db::table_font(), sizes.base));
  const auto cell = db::cell_anchor_rect(screen.state, grid, row_id, column_id);
  // The body starts below the view's padding 32, the tabs bar (the tab text's line of 1.3 and 6 px above and below),
  // 12 of space, the header row and its line.
  const float body_top = 32 + (1.3f * sizes.tab + 12) + 12 + db::header_row_height + 1;
  screen.scroll_to(body_top + cell.y - 200);
  return cell;
}

// The main area scrolled so that row 5,000 is 200 px below the window's top; with `with_popups`, its status cell's
// picker is open with the editor of option 5 beside it and the search field holds the focus.
struct PickerScreen {
  Screen screen{10'000};
  Point field{};
  bool has_focus = false;

  explicit PickerScreen(bool with_popups) {
    auto& state = screen.state;
    state.columns[3].config_json = two_hundred_options();
    const std::string row_id = fmt::format("row-{}", picker_row);
    const auto cell = scroll_to_cell(screen, row_id, "status");
    if (!with_popups) return;
    state.select_editor_cell = app::state::CellRef{row_id, "status"};
    state.editing_option_id = "o5";
    state.option_label_text = "Option 5";
    screen.build();
    screen.draw();
    // The table area is 48 px in. A picker of 200 options is taller than the window, which fits it neither below
    // nor above its cell: it stands at the window's top, its field 8 px inside its card.
    field = Point{48 + cell.x + 40, 8 + 18};
    std::vector<std::any> messages;
    const std::array<Event, 3> click{Event{mouse::Event{mouse::CursorMoved{field}}},
                                     Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}},
                                     Event{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}}};
    screen.ui->update(click, screen.now, Cursor::available(field), screen.canvas.renderer(), screen.clipboard,
                      messages);
    screen.build();
    screen.draw();
    has_focus = key('o') && key(0);
  }

  // One key in the search field (`letter`, or Backspace for 0); the search message applied as its handler does.
  bool key(char letter) {
    std::vector<std::any> messages;
    const auto pressed = letter == 0 ? keyboard::Key{keyboard::Named::Backspace} : keyboard::Key{std::string(1, letter)};
    keyboard::KeyPressed press;
    press.key = pressed;
    if (letter != 0) press.text = std::string(1, letter);
    const Event event{keyboard::Event{std::move(press)}};
    screen.ui->update(std::span<const Event>{&event, 1}, screen.now, Cursor::available(field), screen.canvas.renderer(),
                      screen.clipboard, messages);
    bool searched = false;
    for (const auto& message : messages) {
      const auto* database = std::any_cast<M>(&message);
      if (database == nullptr) continue;
      if (const auto* search = std::get_if<M::OptionSearchChanged>(&database->value)) {
        screen.state.option_input_text = search->text;
        searched = true;
      }
    }
    screen.build();
    screen.draw();
    return searched;
  }
};

void picker_frames(benchmark::State& bench, bool with_popups) {
  register_fonts();
  PickerScreen picker{with_popups};
  if (with_popups && !picker.has_focus) {
    bench.SkipWithError("the picker's search field did not take the keys");
    return;
  }
  bool is_typing = true;
  for (auto _ : bench) {
    picker.key(is_typing ? 'o' : 0);
    is_typing = !is_typing;
  }
  bench.SetLabel(fmt::format("{} from offset {:g}", with_popups ? "picker and editor open" : "no pop-up",
                             picker.screen.state.scroll_offset));
}

void BM_OptionPickerFrame_Baseline_NoPopup(benchmark::State& bench) { picker_frames(bench, false); }
void BM_OptionPickerFrame_200Options(benchmark::State& bench) { picker_frames(bench, true); }

// ---- The date editor ----

// The main area scrolled as for the picker; with `with_popups`, the date editor of row 5,000's date cell is open
// with its format menu beside it. Each frame moves the pointer and shows the other of two months, as the month
// arrows do.
struct DateEditorScreen {
  Screen screen{10'000};
  bool is_later = false;

  explicit DateEditorScreen(bool with_popups) {
    auto& state = screen.state;
    const std::string row_id = fmt::format("row-{}", picker_row);
    scroll_to_cell(screen, row_id, "due");
    state.calendar_month = std::pair{2026, 2};
    if (!with_popups) return;
    state.date_editor_cell = app::state::CellRef{row_id, "due"};
    state.date_editor_text = "02/14/2026";
    state.time_text = "09:30";
    state.date_editor_expanded = true;
    screen.build();
    screen.draw();
  }

  void frame() {
    is_later = !is_later;
    screen.state.calendar_month = std::pair{2026, is_later ? 3 : 2};
    std::vector<std::any> messages;
    const Point at{pointer.x + (is_later ? 1.0f : 0.0f), pointer.y};
    const Event moved{mouse::Event{mouse::CursorMoved{at}}};
    screen.ui->update(std::span<const Event>{&moved, 1}, screen.now, Cursor::available(at), screen.canvas.renderer(),
                      screen.clipboard, messages);
    screen.build();
    screen.draw();
  }
};

void date_editor_frames(benchmark::State& bench, bool with_popups) {
  register_fonts();
  DateEditorScreen editor{with_popups};
  for (auto _ : bench) editor.frame();
  bench.SetLabel(fmt::format("{} from offset {:g}", with_popups ? "date editor and format menu open" : "no pop-up",
                             editor.screen.state.scroll_offset));
}

void BM_DateEditorFrame_Baseline_NoPopup(benchmark::State& bench) { date_editor_frames(bench, false); }
void BM_DateEditorFrame_WithFormatMenu(benchmark::State& bench) { date_editor_frames(bench, true); }

BENCHMARK(BM_TableGridFrame_Baseline_EmptyTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableGridFrame_Baseline_40Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableGridFrame_10000Rows)->Arg(0)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableGridFrame_10000Rows_20Groups)->Arg(0)->Arg(4'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableGridExtents_10000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionPickerFrame_Baseline_NoPopup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionPickerFrame_200Options)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateEditorFrame_Baseline_NoPopup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateEditorFrame_WithFormatMenu)->Unit(benchmark::kMillisecond);

}  // namespace
