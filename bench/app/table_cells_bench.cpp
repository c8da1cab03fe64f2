// A 1440 × 1680 frame of the database table's body: 40 rows of 12 mixed columns (the title, text, number, select,
// multi-select, check box, date, link, person and three more text, number and select columns), every cell built
// by the cell renderer, editable, in rows with resize handles; built, reconciled with the kept tree, laid out and
// drawn. The baseline is the same 480 cells as plain texts in the same rows, in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "state/database_state.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
namespace db = app::ui::database_view;

// Tall enough for every row to be drawn.
constexpr Size window{1440, 1680};
// 40 rows in the window's 1680 px leave 42 px for each; more rows need a taller window if all are
// to be drawn.
constexpr std::size_t rows = 40;
// Twelve columns of 115 take 1380 px, which fits the window's 1440.
constexpr float column_width = 115;
constexpr float base_size = 15;

// One body column with three sample values, dealt by row number modulo 3: row 4 shows the value at
// index 1.
struct Column {
  db::CellColumn column;
  std::array<const char*, 3> texts;  // dealt by row
  // Left as {} these are null pointers, which table() turns into empty strings. Only the person
  // column fills them in.
  std::array<const char*, 3> jsons;
};

// Shared by the whole table: each rendered cell is given this list, whatever its type. The select
// and multi-select texts refer to these ids, so an id changed here must change there too.
const std::vector<sync_lib::SelectOption> options{{"o1", "Done", "#bfe0c4"},
                                                  {"o2", "In progress", "#f5e0a0"},
                                                  {"o3", "Blocked", "#f0c0c0"}};
// The ids match those in the person column's texts and JSON.
const std::vector<app::state::PersonEntry> members{{"u1", "Ada Lovelace", std::nullopt},
                                                   {"u2", "Grace Hopper", std::nullopt}};

// The title is not listed here; table() adds it in front, which makes twelve cells a row. A column
// added here also gets its spec, as specs() goes by this array's size.
const std::array<Column, 11> body_columns{{
    {{"notes", "Notes", "text"}, {"Plan the launch", "Review copy", ""}, {}},
    {{"budget", "Budget", "number"}, {"1250.5", "-3", "42"}, {}},
    {{"status", "Status", "select"}, {"o1", "o2", "o3"}, {}},
    {{"tags", "Tags", "multi_select"}, {"o1, o2", "o3", "o2, o3"}, {}},
    {{"done", "Done", "checkbox"}, {"\u2713", "", "\u2713"}, {}},
    {{"due", "Due", "date"}, {"2024-03-05", "2025-12-31T09:30:00", ""}, {}},
    {{"link", "Link", "url"}, {"https://example.com/launch", "a.io", ""}, {}},
    {{"owner", "Owner", "person"},
     {"u1", "u1, u2", ""},
     {R"({"type":"Person","value":["u1"]})", R"({"type":"Person","value":["u1","u2"]})", ""}},
    {{"summary", "Summary", "text"}, {"Short", "A somewhat longer note", "x"}, {}},
    {{"count", "Count", "number"}, {"7", "1000000", "0.25"}, {}},
    {{"phase", "Phase", "select"}, {"o2", "o3", "o1"}, {}},
}};

std::vector<db::ColumnSpec> specs() {
  // The extra one is for the title column. All columns share the same spec.
  return std::vector<db::ColumnSpec>(body_columns.size() + 1, db::ColumnSpec{column_width, 80, 750, true});
}

// Builds the whole body anew on each call. Both variants use the same specs, resize handlers and
// table_row(), so the difference between them comes from the cells alone.
Element table(bool plain) {
  const auto& palette = db::TablePalette::current();
  const auto column_specs = specs();
  const db::ResizeMessage live = [](std::size_t column, float width) { return db::column_resizing(column, width); };
  const db::ResizeMessage commit = [](std::size_t column, float width) { return db::column_resized(column, width); };
  auto body = column().width(Fill);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::string row_id = fmt::format("row-{}", r);
    std::vector<Element> cells;
    cells.reserve(column_specs.size());
    if (plain) {
      // The plain title differs from the plain body cells in its last padding value, 4 in place of
      // 12.
      cells.push_back(container(text("Launch plan").font(db::table_font()).size(base_size).color(palette[7]))
                          .width(Fill)
                          .padding({10, 12, 10, 4}));
    } else {
      // The last argument alternates by row, so 20 of the 40 titles are built with it true and 20
      // with it false.
      cells.push_back(db::title_cell(palette, palette[20], row_id, "name", "Launch plan", base_size, false, r % 2 == 0));
    }
    for (const auto& c : body_columns) {
      // Index 0 falls to 14 of the 40 rows, indexes 1 and 2 to 13 each.
      const char* cell_text = c.texts[r % 3];
      if (plain) {
        // Draws the raw value, so a select cell reads "o1" here, while the renderer is also given
        // the options list.
        cells.push_back(container(text(cell_text).font(db::table_font()).size(base_size).color(palette[7]))
                            .width(Fill)
                            .padding({10, 12, 10, 12}));
      } else {
        // Guards against the null entries of columns without JSON samples.
        const char* json = c.jsons[r % 3] == nullptr ? "" : c.jsons[r % 3];
        cells.push_back(db::render_cell(palette, palette[20], c.column, options, row_id, cell_text, json, false,
                                        members, "full", false, 1, column_width, base_size));
      }
    }
    // The cells must match column_specs in number and order, title first. They are moved out, and
    // the next row starts with a fresh vector.
    body.push(db::table_row(std::move(cells), column_specs, palette[20], live, commit, 40));
  }
  return Element{std::move(body)};
}

void BM_TableCellsFrame_Baseline_PlainTexts(benchmark::State& state) {
  // Comes before the frames so that their text is shaped with the app's fonts.
  bench_app::register_app_fonts();
  bench_app::steady_frame(state, [] { return table(true); }, window);
}

void BM_TableCellsFrame_MixedCells(benchmark::State& state) {
  bench_app::register_app_fonts();
  bench_app::steady_frame(state, [] { return table(false); }, window);
}

void BM_TableCellsView_Baseline_PlainTexts(benchmark::State& state) {
  bench_app::view_only(state, [] { return table(true); });
}

void BM_TableCellsView_MixedCells(benchmark::State& state) {
  bench_app::view_only(state, [] { return table(false); });
}

// Each baseline is registered just ahead of the benchmark it is compared with, so the two appear
// next to each other in the results.
BENCHMARK(BM_TableCellsView_Baseline_PlainTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableCellsView_MixedCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableCellsFrame_Baseline_PlainTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableCellsFrame_MixedCells)->Unit(benchmark::kMillisecond);

}  // namespace
