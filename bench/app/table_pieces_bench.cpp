// A 1440 × 900 frame of the database table: 40 rows of eight columns with resize handles, holding 500 tinted icons,
// 500 option chips and 200 avatars, built, reconciled with the kept tree, laid out and drawn (icon rasters and
// shaped texts warm after the first frame), against the same rows holding as many plain rectangles (for the icons
// and avatars) and plain texts (for the chips) in the same run.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "app_resources/fonts.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/option_colors.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
namespace db = app::ui::database_view;

constexpr Size window{1440, 900};
constexpr std::size_t rows = 40;
constexpr std::size_t columns = 8;
constexpr std::size_t icon_count = 500;
constexpr std::size_t chip_count = 500;
constexpr std::size_t avatar_count = 200;
// 40 rows of 22 come to 880, inside the window's height of 900; a 41st row would bring the sum to
// 902.
constexpr float row_height = 22;

enum class Kind { Icon, Chip, Avatar };

// Every piece's kind, dealt round-robin over the rows' cells so that each row holds its share of each kind.
const std::vector<Kind>& pieces() {
  // Built on the first call and shared by all later ones. The kinds lie in blocks, not mixed:
  // indexes 0–499 are icons, 500–999 chips and 1000–1199 avatars. The spreading over rows happens
  // in table().
  static const std::vector<Kind> all = [] {
    std::vector<Kind> out;
    out.insert(out.end(), icon_count, Kind::Icon);
    out.insert(out.end(), chip_count, Kind::Chip);
    out.insert(out.end(), avatar_count, Kind::Avatar);
    return out;
  }();
  return all;
}

const std::array<const char*, 6> labels{"Done", "In progress", "Blocked", "Review", "Later", "Design"};
const std::array<const char*, 5> people{"Ada Lovelace", "Grace Hopper", "Alan Turing", "山田 太郎", "Zoë Ångström"};

Element piece(Kind kind, std::size_t i, bool plain, const db::TablePalette& palette) {
  const auto names = db::icon_names();
  switch (kind) {
    case Kind::Icon:
      if (plain) return container(space(fixed(14), fixed(14))).style(db::plain_background_style(palette[9]));
      return db::tinted_icon(names[i % names.size()], palette[9], 14);
    case Kind::Chip:
      // Keeps the chip's label and its size of 11 but drops the option colour, leaving the cost of
      // a bare text.
      if (plain) return text(labels[i % labels.size()]).font(db::table_font()).size(11).color(palette[7]);
      return db::option_chip(labels[i % labels.size()], db::OPTION_COLORS[i % db::OPTION_COLORS.size()].color, 11);
    case Kind::Avatar:
      if (plain) return container(space(fixed(18), fixed(18))).style(db::plain_background_style(palette[11]));
      return db::person_avatar(people[i % people.size()], std::nullopt, 18);
  }
  // Reached only by a value outside the three kinds, since each case returns; it gives every path
  // a result.
  return space(Shrink, Shrink);
}

// Builds the whole element tree anew on each call. Both variants share everything here except what
// piece() returns, so a change to the rows or columns affects baseline and subject alike.
Element table(bool plain) {
  const auto& palette = db::TablePalette::current();
  std::vector<std::vector<Flex>> cells(rows);
  for (auto& cells_of_row : cells) {
    for (std::size_t c = 0; c < columns; ++c) cells_of_row.push_back(row().spacing(4).align_items(Alignment::Center));
  }
  const auto& all = pieces();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The row advances with each piece and the column after every 40: piece 500 lands in row 20,
    // column (500 / 40) % 8 = 4. The 1,200 pieces give each row 30, and each cell four in columns
    // 0–5 and three in columns 6 and 7.
    cells[i % rows][(i / rows) % columns].push(piece(all[i], i, plain, palette));
  }
  const std::vector<db::ColumnSpec> specs(columns, db::ColumnSpec{170, 80, 750, true});
  const db::ResizeMessage live = [](std::size_t column, float width) { return db::column_resizing(column, width); };
  const db::ResizeMessage commit = [](std::size_t column, float width) { return db::column_resized(column, width); };
  auto body = column().width(Fill);
  for (auto& cells_of_row : cells) {
    std::vector<Element> row_cells;
    // The cells are moved out, which is fine because the vector is local to this call.
    for (auto& cell : cells_of_row) row_cells.emplace_back(std::move(cell));
    body.push(db::table_row(std::move(row_cells), specs, palette[20], live, commit, row_height));
  }
  return db::with_edge_shadows(Element{std::move(body)}, true, true, palette[22]);
}

void register_fonts() {
  // The static's initializer runs once per process, so both frame benchmarks can call this without
  // registering the faces twice.
  static const bool registered = [] {
    for (const auto& face : app::resources::font_faces()) (void)register_static_font(face.data);
    return true;
  }();
  (void)registered;
}

void BM_TableFrame_Baseline_PlainRectanglesAndTexts(benchmark::State& state) {
  register_fonts();
  bench_app::steady_frame(state, [] { return table(true); }, window);
}

void BM_TableFrame_IconsChipsAvatars(benchmark::State& state) {
  register_fonts();
  bench_app::steady_frame(state, [] { return table(false); }, window);
}

// Takes neither the window nor the registered fonts, unlike the frame benchmarks.
void BM_TableView_Baseline_PlainRectanglesAndTexts(benchmark::State& state) {
  bench_app::view_only(state, [] { return table(true); });
}

void BM_TableView_IconsChipsAvatars(benchmark::State& state) {
  bench_app::view_only(state, [] { return table(false); });
}

BENCHMARK(BM_TableView_Baseline_PlainRectanglesAndTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableView_IconsChipsAvatars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFrame_Baseline_PlainRectanglesAndTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFrame_IconsChipsAvatars)->Unit(benchmark::kMillisecond);

}  // namespace
