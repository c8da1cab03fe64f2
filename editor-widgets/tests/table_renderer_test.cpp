// Tables: the column widths and row heights a frame draws with, which rows a long table builds, the context each
// cell block gets (through a recording stand-in for the cell callback), the cells' colours, corners, shadows and
// scroller as recorded draw calls, the hover button, the floating copy of an overflowing cell, collaborator labels
// above the table, and the wheel filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "editor_core_test/builders.hpp"
#include "editor_update_fixture.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "editor_widgets/renderers/table.hpp"
#include "fixture.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers {
namespace {

namespace t = editor_core::test;
using editor_core::model::Attrs;
using editor_core::model::JsonValue;
using editor_core::model::Node;
using editor_core::model::Selection;
using M = EditorMessage;

// Lower than a one-line row on purpose: drawn rows still come out 48 high, so the row height has
// to come from the computed heights and not from what the cell callback returns.
constexpr float cell_stand_in_height = 10.0f;

// `rows` may be empty, which the column count cases use: the widths then depend on the attributes
// alone.
Node table_of(Attrs attrs, std::vector<Node> rows) {
  std::vector<t::Child> children(rows.begin(), rows.end());
  return t::node("table", attrs, std::move(children));
}

// The number of cells is not checked against the table's num_columns, so tests can build rows that
// are too short or too long for their table.
Node row_of(std::vector<Node> cells) {
  std::vector<t::Child> children(cells.begin(), cells.end());
  return t::node("table_row", {}, std::move(children));
}

// A table of `rows` × `columns` cells, each holding one paragraph "rrr.c": rows of one size, each 48 high.
Node grid_table(std::size_t rows, std::size_t columns, Attrs attrs = {}) {
  // Set after the caller's attributes, so `columns` wins over a num_columns passed in `attrs`.
  attrs["num_columns"] = columns;
  std::vector<Node> all;
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<Node> cells;
    // The row number is padded to three digits, so each text has five characters for up to 1,000
    // rows and 10 columns. Rows then have equal node sizes, and tests can turn a position into a
    // row index by division.
    for (std::size_t c = 0; c < columns; ++c) cells.push_back(t::table_cell(t::p(fmt::format("{:03}.{}", r, c))));
    all.push_back(row_of(std::move(cells)));
  }
  return table_of(std::move(attrs), std::move(all));
}

// What the stand-in for the cell callback was asked to draw: one entry per block.
struct CellBlock {
  // Document position of the block itself, not of its cell: a cell's first block is one past the
  // cell's opening token.
  std::size_t pos;
  std::uint16_t weight;  // of the body font
  // The width handed to the callback, which is the column width less 24.
  float width;
  bool has_preedit;
  bool has_caret_line;
  // Kept for its address only: the tests compare it with other addresses and never read through
  // it, as its target may be gone once the table is rendered.
  const std::shared_ptr<std::vector<CursorLabel>>* labels;
  bool bias_forward;
  float viewport_height;
};

// The callback has no access to the fixture, so its record lives in one static list. It outlasts a
// test, so the fixture's constructor empties it, and a test that renders several tables in a loop
// must empty it before each one.
std::vector<CellBlock>& cell_blocks() {
  static std::vector<CellBlock> blocks;
  return blocks;
}

// Copies the values out of the context at the moment of the call, because the context is a
// by-value argument that ends with it. A block is appended once per call, in call order.
toolkit::Element record_cell(RenderContext context, BlockContext, float width) {
  cell_blocks().push_back(CellBlock{context.pos, context.fonts->body_font.weight, width, context.preedit.has_value(),
                                    context.caret_line_info != nullptr, context.cursor_labels,
                                    context.caret_bias_forward, context.viewport_height});
  return toolkit::container(toolkit::space(toolkit::fixed(20), toolkit::fixed(cell_stand_in_height)));
}

class TableTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, since tests measure and wrap text and need the fonts
  // registered by then.
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }

  // Marks get the light palette, the same one the colour expectations read. The zero padding lets
  // the expected quads start at 0,0. The static record is emptied here because a new fixture
  // object alone would not reset it.
  TableTest() {
    register_default_text_styles(registry);
    register_mark_renderers(registry, EditorPalette::light());
    register_block_renderers(registry);
    style.padding = {0.0, 0.0, 0.0, 0.0};
    fonts = EditorFonts::from_style(style);
    cell_blocks().clear();
  }

  // The table's context with the recording stand-in for its cells.
  RenderContext recording(const Node& table, float width = 800.0f, std::size_t pos = 0) {
    // The context is built on the fixture's registry, style and fonts. `pos` is the table's own
    // position, from which the positions of its rows, cells and blocks count.
    RenderContext context = test_render_context(table, registry, style, fonts, width, pos);
    // Blocks drawn through the ordinary callback leave no entry in the record, so a cell block
    // that took this path would show up as missing.
    context.render_block = [](RenderContext, BlockContext) -> toolkit::Element { return toolkit::text(""); };
    context.render_block_in_table_cell = record_cell;
    return context;
  }

  // Passes a real font, so text is measured. The width test calls table_widths with a null font
  // instead and gets widths that follow from the byte count.
  std::vector<float> widths(const Node& table) {
    return table::table_widths(table, std::nullopt, &fonts.body_font, static_cast<float>(style.font_size));
  }

  // Replaces the simulator of an earlier call and keeps the new one in the fixture, so a test can
  // go on to click, read messages or ask for the layout of what was just drawn.
  std::vector<std::string> draw_calls(toolkit::Element element, toolkit::Size size = {800, 600}) {
    simulator.emplace(std::move(element), size);
    return simulator->draw_calls();
  }

  RendererRegistry registry;
  EditorStyle style;
  EditorFonts fonts;
  std::optional<toolkit::testing::Simulator> simulator;
};

// Counts the calls that contain `part`, not its occurrences, so a call with further attributes
// after the given text still matches.
std::size_t count_with(const std::vector<std::string>& calls, const std::string& part) {
  return static_cast<std::size_t>(
      std::ranges::count_if(calls, [&](const std::string& call) { return call.find(part) != std::string::npos; }));
}

// ---- Widths

TEST_F(TableTest, ColumnWidthsFromCellsAttributesAndDrags) {
  const auto image = [](std::optional<int> width) {
    Attrs attrs{{"src", "https://img.example/a.png"}};
    // Without a width the attribute is left out altogether, not set to null.
    if (width) attrs["width"] = *width;
    return t::node("image", attrs, {});
  };
  const std::string sixty(60, 'x');
  struct Case {
    const char* name;
    Node table;
    std::optional<std::vector<float>> live;
    std::vector<float> expected;
  };
  // With no font, text asks 8.5 per byte at size 16 plus 24 for the cell's padding: 20 bytes give
  // 170 + 24 = 194, and 60 give 534, cut to 400. No column falls below 80. An image asks its
  // width, or 200 without one, plus 24. Stored widths count only if as many numbers remain as
  // there are columns: [50, "w", 90] leaves two and is used, while three numbers on two columns
  // are dropped and the cells are measured. Stored and live widths are not clamped.
  const std::vector<Case> cases{
      {"empty cells", table_of({{"num_columns", 2}}, {row_of({t::table_cell(t::p()), t::table_cell(t::p())})}),
       {}, {80, 80}},
      {"60 bytes ask 534, capped", table_of({{"num_columns", 2}}, {row_of({t::table_cell(t::p(sixty))})}), {},
       {400, 80}},
      {"20 bytes", table_of({{"num_columns", 2}}, {row_of({t::table_cell(t::p(std::string(20, 'x')))})}), {},
       {194, 80}},
      {"images", table_of({{"num_columns", 2}},
                          {row_of({t::table_cell(image(std::nullopt)), t::table_cell(image(100))})}),
       {}, {224, 124}},
      {"cells past the count ask nothing",
       table_of({{"num_columns", 2}},
                {row_of({t::table_cell(t::p()), t::table_cell(t::p()), t::table_cell(t::p(sixty))})}),
       {}, {80, 80}},
      {"three widths on two columns", table_of({{"num_columns", 2}, {"col_widths", JsonValue::parse("[50,60,70]")}},
                                               {row_of({t::table_cell(t::p(sixty))})}),
       {}, {400, 80}},
      {"two widths used as given", table_of({{"num_columns", 2}, {"col_widths", JsonValue::parse("[50, 500.5]")}},
                                            {row_of({t::table_cell(t::p(sixty))})}),
       {}, {50, 500.5f}},
      {"non-numbers skipped", table_of({{"num_columns", 2}, {"col_widths", JsonValue::parse(R"([50, "w", 90])")}},
                                       {row_of({t::table_cell(t::p())})}),
       {}, {50, 90}},
      {"not an array", table_of({{"num_columns", 2}, {"col_widths", "50,90"}}, {row_of({t::table_cell(t::p())})}),
       {}, {80, 80}},
      {"live widths, whatever their count",
       table_of({{"num_columns", 2}, {"col_widths", JsonValue::parse("[50, 90]")}}, {row_of({t::table_cell(t::p())})}),
       std::vector<float>{10, 20, 30}, {10, 20, 30}},
      {"bad column counts read 2", table_of({{"num_columns", -4}}, {}), {}, {80, 80}},
      {"a float column count reads 2", table_of({{"num_columns", 3.5}}, {}), {}, {80, 80}},
  };
  for (const Case& c : cases) {
    std::optional<std::span<const float>> live;
    // The span points into the case's own vector, which lives as long as the table of cases.
    if (c.live) live = *c.live;
    EXPECT_EQ(table::table_widths(c.table, live, nullptr, 16.0f), c.expected) << c.name;
  }
  // A peer's absurd column count is read as 1,000 columns, not an allocation without bound.
  const Node huge = table_of({{"num_columns", 1'000'000'000'000LL}}, {row_of({t::table_cell(t::p())})});
  // All 1,000 columns get the minimum of 80, including the one that has an empty cell.
  EXPECT_EQ(table::table_widths(huge, std::nullopt, nullptr, 16.0f), std::vector<float>(1000, 80.0f));
}

// One declared column but two cells. The extra cell is drawn and its divider still publishes a
// press, so it is the editor's update that has to turn the drag down. The test therefore needs
// both a rendered table and a real editor holding the same table.
TEST_F(TableTest, CellsPastTheColumnCountAre80WideAndTheirDividerStartsNoDrag) {
  const Node table = table_of({{"num_columns", 1}, {"col_widths", JsonValue::parse("[200]")}},
                              {row_of({t::table_cell(t::p("a")), t::table_cell(t::p("b"))})});
  base::ManualClock clock;
  Editor editor = test::editor_for(t::doc(t::title("T"), table, t::p()), Selection::cursor(2), clock);
  // Goes into the render context and must come back in the ColumnResizeStarted message, next to
  // the column index 1.
  const std::size_t table_pos = 4;
  RenderContext context = recording(editor.state.doc().child(1), 800.0f, table_pos);
  draw_calls(*table::render_table(context));
  // An assertion, because the next lines index the record.
  ASSERT_EQ(cell_blocks().size(), 2u);
  // The stored 200 for the declared column, and the minimum of 80 for the extra one, each less the
  // 24 of padding.
  EXPECT_EQ(cell_blocks()[0].width, 200 - 24);
  EXPECT_EQ(cell_blocks()[1].width, 80 - 24);
  // Press the second cell's divider (x 203 + 80 .. + 3).
  simulator->click({203 + 80 + 1, 10});
  const auto messages = simulator->messages<EditorMessage>();
  // The click may publish other messages as well, so the press is searched for instead of being
  // expected at a fixed index.
  const auto press = std::ranges::find(messages, M{M::ColumnResizeStarted{table_pos, 1}});
  ASSERT_NE(press, messages.end());
  editor.update(*press);
  // Index 1 is outside a table with num_columns 1, so no drag state may be left behind.
  EXPECT_FALSE(editor.column_resize);
}

// ---- Heights

TEST_F(TableTest, RowHeightsFromTheCellsBlocks) {
  // Font size 16, line height 1.5, spacing 12: a line is 24, a default block 36.
  const auto heading = [](JsonValue level) { return t::node("heading", {{"level", level}}, {t::text("H")}); };
  const auto image = [](std::optional<int> height) {
    Attrs attrs{{"src", "https://img.example/a.png"}};
    if (height) attrs["height"] = *height;
    return t::node("image", attrs, {});
  };
  struct Case {
    const char* name;
    Node cell;
    float expected;
  };
  // Each height is 12 at the top plus the blocks, each with its own spacing. Two paragraphs give
  // 12 + 2 × 36 = 84. Heading 1 has a 48 high line with 13.2 above and 10.8 below, which are 1.1
  // and 0.9 of the spacing of 12; heading 2 has 1.05 of it above, or 12.6. An image adds 4 to its
  // height, which is 200 when not given. A list costs 36 per one-line item, nested or not. A cell
  // without blocks falls back to the floor of 32.
  const std::vector<Case> cases{
      {"no blocks: the floor", t::table_cell(), 32},
      {"an empty paragraph", t::table_cell(t::p()), 12 + 24 + 12},
      {"two one-line paragraphs", t::table_cell(t::p("a"), t::p("b")), 12 + 2 * 36},
      {"heading 1", t::table_cell(heading(1)), 12 + 48 + 24},
      {"heading 2", t::table_cell(heading(2)), 12 + 36 + 12.6f + 10.8f},
      {"heading 3", t::table_cell(heading(3)), 12 + 30 + 12 + 10.8f},
      {"heading 5", t::table_cell(heading(5)), 12 + 24 + 12 + 10.8f},
      {"heading 0", t::table_cell(heading(0)), 12 + 21 + 12 + 10.8f},
      {"heading 257 is 1", t::table_cell(heading(257)), 12 + 48 + 24},
      {"a text level is 1", t::table_cell(heading("two")), 12 + 48 + 24},
      {"a float level is 1", t::table_cell(heading(2.0)), 12 + 48 + 24},
      {"image with height", t::table_cell(image(100)), 12 + 100 + 4 + 12},
      {"image without", t::table_cell(image(std::nullopt)), 12 + 204 + 12},
      {"a code block", t::table_cell(t::code_block("x")), 12 + 36},
      {"a list", t::table_cell(t::bullet_list(t::li(t::p("a")), t::li(t::p("b")))), 12 + 2 * (12 + 24)},
      {"a nested list with an empty item",
       t::table_cell(t::ordered_list(t::li(t::p("a"), t::bullet_list(t::li(t::p()))))), 12 + 36 + 36},
  };
  for (const Case& c : cases) {
    // The second cell is empty and asks only for the floor of 32, so the cell under test decides
    // the height of the row.
    const Node table = table_of({{"num_columns", 2}}, {row_of({c.cell, t::table_cell()})});
    const auto heights = table::row_heights(table, widths(table), fonts, style);
    ASSERT_EQ(heights.size(), 1u);
    // Compared with a tolerance, since spacings such as 12.6 and 10.8 have no exact float value.
    EXPECT_NEAR(heights[0], c.expected, 1e-3) << c.name;
  }
}

TEST_F(TableTest, LongParagraphsWrapAtTheColumnWidthIntoWholeLines) {
  const std::string words = "several short words that wrap inside a narrow column of the table";
  // The column width is stored in the table, because a measured one would stop at 400 and the
  // 2,000 wide case could not be reached.
  const auto height_at = [&](double width) {
    const Node table = table_of({{"num_columns", 1}, {"col_widths", JsonValue::array({width})}},
                                {row_of({t::table_cell(t::p(words))})});
    return table::row_heights(table, widths(table), fonts, style)[0];
  };
  const float narrow = height_at(100);
  const float wide = height_at(2000);
  // One line: 12 above, 24 of text and 12 below.
  EXPECT_EQ(wide, 12 + 24 + 12);
  // More than three lines, so the text did wrap.
  EXPECT_GT(narrow, 12 + 3 * 24 + 12);
  // Taking off the 12 above and the 12 below must leave a multiple of 24, a whole number of lines.
  EXPECT_EQ(std::fmod(narrow - 24, 24.0f), 0.0f) << narrow;
  // The header row measures in the bold font, which is wider: never fewer lines.
  const Node two_rows = table_of({{"num_columns", 1}, {"col_widths", JsonValue::array({100})}},
                                 {row_of({t::table_cell(t::p(words))}), row_of({t::table_cell(t::p(words))})});
  const auto heights = table::row_heights(two_rows, widths(two_rows), fonts, style);
  // Not strictly greater: the wider bold text can still break into the same number of lines.
  EXPECT_GE(heights[0], heights[1]);
}

// ---- Rows in view

TEST_F(TableTest, LongTablesBuildOnlyTheRowsNearTheWindowAndKeepTheirHeight) {
  struct Case {
    const char* name;
    std::size_t rows;
    float viewport_height;
    float scroll_offset;
    // The row that holds the current search match, if the case has one.
    std::optional<std::size_t> match_row;
    std::vector<std::size_t> built;  // row indices; empty: every row
  };
  // Rows are 48 high (12 + a line of 24 + 12); a 600 high viewport scrolled to 3,200 builds [2,600, 4,400]:
  // rows 54 (2,592 to 2,640) to 91 (4,368 to 4,416).
  std::vector<std::size_t> near;
  // The header row is built however far the table is scrolled, so row 0 comes before the window's
  // own rows.
  near.push_back(0);
  for (std::size_t r = 54; r <= 91; ++r) near.push_back(r);
  std::vector<std::size_t> near_and_match = near;
  near_and_match.push_back(150);
  // 30 rows are still built whole and 31 are not. A viewport height of 0 switches the window off
  // even for 200 rows. The window reaches one viewport above the scroll offset and two below it:
  // for a height of 100 at offset 0 it ends at 200, and row 4, from 192 to 240, is the last one it
  // touches.
  const std::vector<Case> cases{
      {"30 rows: whole", 30, 600, 3200, std::nullopt, {}},
      {"viewport height 0: whole", 200, 0, 3200, std::nullopt, {}},
      {"200 rows scrolled", 200, 600, 3200, std::nullopt, near},
      {"the match row kept", 200, 600, 3200, 150, near_and_match},
      {"31 rows at the top", 31, 100, 0, std::nullopt, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // The record is static and would otherwise still hold the rows of the case before.
    cell_blocks().clear();
    const Node table = grid_table(c.rows, 1);
    RenderContext context = recording(table);
    context.viewport_height = c.viewport_height;
    context.scroll_offset = c.scroll_offset;
    if (c.match_row) {
      // The paragraph of the match row's only cell: table 0, rows start at 1, each row 9 long.
      const std::size_t from = 1 + *c.match_row * table.child(0).node_size() + 3;
      // A match of one character, the first of the row's text.
      context.current_match = std::pair{from, from + 1};
    }
    // High enough for the tallest case, 200 × 48 + 16 = 9,616, so the simulator's size cannot cut
    // the height checked below.
    draw_calls(*table::render_table(context), {800, 20000});
    std::vector<std::size_t> built;
    // Turns a block's position back into its row: the table is at 0, so row r starts at 1 + r ×
    // size, and its only paragraph lies two further on, which the integer division drops.
    for (const CellBlock& block : cell_blocks()) built.push_back((block.pos - 1) / table.child(0).node_size());
    // Only the set of rows matters here, not the order in which the callback was called.
    std::ranges::sort(built);
    std::vector<std::size_t> expected = c.built;
    if (expected.empty()) {
      for (std::size_t r = 0; r < c.rows; ++r) expected.push_back(r);
    }
    EXPECT_EQ(built, expected) << c.name;
    // Spacers stand in for the skipped rows: the table is as high as all its rows, plus 16 below.
    EXPECT_EQ(simulator->layout().size().height, static_cast<float>(c.rows) * 48 + 16) << c.name;
  }
}

// A match inside a row marks that row; one that touches the table but no row marks the whole
// table. Row 1 spans [21, 41), so a match at 22 puts the id at y = 48. Position 61 is in the table
// but past the last row, giving y = 0. A match that starts at 62, the table's end, is outside it.
TEST_F(TableTest, TheSearchMatchRowOrTheWholeTableCarriesTheMatchId) {
  const Node table = grid_table(3, 2);
  struct Case {
    const char* name;
    std::pair<std::size_t, std::size_t> match;
    std::optional<float> top;  // of the element with the id; none when absent
  };
  // Rows are 20 long and 48 high; the table spans [0, 62).
  const std::vector<Case> cases{
      {"in row 1", {22, 23}, 48},
      {"on the table's closing token", {61, 62}, 0},
      {"after the table", {62, 64}, std::nullopt},
  };
  for (const Case& c : cases) {
    RenderContext context = recording(table);
    context.current_match = c.match;
    // Built without draw_calls because only the layout is looked at.
    simulator.emplace(*table::render_table(context), toolkit::Size{800, 600});
    // Walks the laid-out containers and notes the top of the one with the match id. `top` stays
    // empty when none has it, which is what the last case expects.
    struct Find : toolkit::Operation {
      std::optional<float> top;
      void container(const toolkit::Id* id, const toolkit::Rectangle& bounds,
                     const std::function<void(toolkit::Operation&)>& children) override {
        // Containers without an id pass a null pointer, so it is tested before use.
        if (id != nullptr && id->str() == "current-search-match-block") top = bounds.y;
        // Without this call the walk would stop at the outermost container and never reach the
        // rows.
        children(*this);
      }
    } find;
    simulator->operate(find);
    EXPECT_EQ(find.top, c.top) << c.name;
  }
}

// ---- Cells

TEST_F(TableTest, CellBlocksGetTheCellsContext) {
  // The header's first cell holds two blocks and the second row has only one cell, so the expected
  // list also shows that a block is recorded for each paragraph and none for a missing cell.
  const Node table = table_of({{"num_columns", 2}, {"col_widths", JsonValue::parse("[150, 250]")}},
                              {row_of({t::table_cell(t::p("a"), t::p("b")), t::table_cell(t::p("c"))}),
                               row_of({t::table_cell(t::p("d"))})});
  // The editor's own list. Its address goes into the table's context so that the check below can
  // tell whether the cells were given it or another one.
  const auto editor_labels = std::make_shared<std::vector<CursorLabel>>();
  const auto caret_line = std::make_shared<std::optional<CaretLineInfo>>();
  RenderContext context = recording(table, 800.0f, 10);
  // From here on each field gets a value that differs from what a cell must see, so a context
  // copied through unchanged fails the checks.
  context.preedit = "composing";
  context.cursor_labels = &editor_labels;
  context.caret_line_info = &caret_line;
  context.caret_bias_forward = false;
  context.viewport_height = 600;
  draw_calls(*table::render_table(context));
  // Table at 10, row 0 at 11, its first cell at 12 (content 13): "a" at 13, "b" at 16; the next cell at 20
  // (content 21); row 1 at 26, its cell at 27 (content 28).
  const std::vector<std::pair<std::size_t, float>> expected{{13, 126}, {16, 126}, {21, 226}, {28, 126}};
  ASSERT_EQ(cell_blocks().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const CellBlock& block = cell_blocks()[i];
    EXPECT_EQ(block.pos, expected[i].first);
    EXPECT_EQ(block.width, expected[i].second);
    // Positions below 26 belong to the header row, which is drawn in the bold font.
    EXPECT_EQ(block.weight, block.pos < 26 ? fonts.body_bold_font.weight : fonts.body_font.weight) << block.pos;
    EXPECT_FALSE(block.has_preedit);
    EXPECT_FALSE(block.has_caret_line);
    ASSERT_NE(block.labels, nullptr);
    EXPECT_NE(block.labels, &editor_labels);
    EXPECT_EQ(block.labels, cell_blocks()[0].labels);  // one list for the whole table
    // Cells see true although the table's own context says false.
    EXPECT_TRUE(block.bias_forward);
    // 0 is also the height at which a long table builds all its rows, so nothing drawn with a
    // cell's context is cut to the editor's viewport.
    EXPECT_EQ(block.viewport_height, 0.0f);
  }
  // With equal weights the header check above would pass whatever font was used.
  EXPECT_NE(fonts.body_bold_font.weight, fonts.body_font.weight);
}

TEST_F(TableTest, RowColoursCornersDividersAndOutline) {
  // Stored widths make the x positions independent of text measurement.
  const Node table = grid_table(3, 2, {{"col_widths", JsonValue::parse("[100, 120]")}});
  const EditorPalette& palette = EditorPalette::light();
  const auto calls = draw_calls(*table::render_table(recording(table)));
  const std::string even = toolkit::to_hex(palette[28]);
  const std::string odd = toolkit::to_hex(palette[3]);
  // If both rows had the same colour, the quads below could not show that the colours alternate.
  ASSERT_NE(even, odd);
  // Cells are 48 high; column 1 starts after 100 + 3.
  const std::vector<std::string> expected{
      fmt::format("quad 0,0 100x48 {} radius=8,0,0,0", even),
      fmt::format("quad 103,0 120x48 {} radius=0,8,0,0", even),
      fmt::format("quad 0,48 100x48 {}", odd),
      fmt::format("quad 103,48 120x48 {}", odd),
      fmt::format("quad 0,96 100x48 {} radius=0,0,0,8", even),
      fmt::format("quad 103,96 120x48 {} radius=0,0,8,0", even),
  };
  // Exactly once each, so a cell background drawn twice fails too. Only the corner cells of the
  // first and last row carry a radius, each at its outer corner.
  for (const std::string& quad : expected) EXPECT_EQ(count_with(calls, quad), 1u) << quad;
  // One divider line per row, between the two columns only, and the outline over everything.
  EXPECT_EQ(count_with(calls, fmt::format("quad 101,0 1x48 {}", toolkit::to_hex(palette[19]))), 1u);
  // Three rows, one line each. The space before the size keeps wider quads such as 101x48 from
  // matching.
  EXPECT_EQ(count_with(calls, fmt::format(" 1x48 {}", toolkit::to_hex(palette[19]))), 3u);
  // The width is 100 + 3 + 120 + 3 = 226: the strip after the last column counts although no line
  // is drawn in it. The height is 3 × 48 = 144.
  EXPECT_EQ(count_with(calls, fmt::format("quad 0,0 226x144 #00000000 radius=8,8,8,8 border=1{}",
                                          toolkit::to_hex(palette[19]))),
            1u);
}

TEST_F(TableTest, EdgeShadowsShowWhereContentIsScrolledOut) {
  // Four columns of 300 in 800: 400 to scroll.
  const Node table = grid_table(2, 4, {{"col_widths", JsonValue::parse("[300, 300, 300, 300]")}});
  const std::string shadow = toolkit::to_hex(EditorPalette::light()[22]);
  std::string clear = shadow;
  // The hex text ends in two alpha digits. Setting them to 00 keeps the shadow's own colour at the
  // far end of the gradient, only fully transparent.
  clear.replace(clear.size() - 2, 2, "00");
  // The angle is a quarter turn in radians. Both shadows share it, so left and right differ only
  // in the order of their stops and each can be counted apart from the other.
  const std::string left = fmt::format("gradient(1.5708 0:{} 1:{})", shadow, clear);
  const std::string right = fmt::format("gradient(1.5708 0:{} 1:{})", clear, shadow);
  struct Case {
    float offset;
    bool has_left;
    bool has_right;
  };
  // A shadow needs more than one pixel of hidden content: offset 1 shows none on the left, and 399
  // of 400 none on the right, while 398.5 still leaves 1.5 and does.
  for (const Case& c : std::vector<Case>{{0, false, true}, {1, false, true}, {2, true, true}, {398.5f, true, true},
                                         {399, true, false}, {400, true, false}}) {
    // Keyed by the table's position, which is 0 here. The context keeps a pointer to it, so it has
    // to live until the table is drawn.
    TableScrollOffsets offsets{{0, {c.offset, 0.0f}}};
    RenderContext context = recording(table);
    context.table_scroll_offsets = &offsets;
    const auto calls = draw_calls(*table::render_table(context));
    EXPECT_EQ(count_with(calls, left), c.has_left ? 1u : 0u) << c.offset;
    EXPECT_EQ(count_with(calls, right), c.has_right ? 1u : 0u) << c.offset;
    if (c.has_left) {
      // 16 wide at the left edge and as high as both rows, 2 × 48 = 96.
      EXPECT_EQ(count_with(calls, "quad 0,0 16x96 " + left), 1u) << c.offset;
    }
    if (c.has_right) {
      // 784 is the visible width of 800 less the shadow's 16.
      EXPECT_EQ(count_with(calls, "quad 784,0 16x96 " + right), 1u) << c.offset;
    }
  }
  // A table that fits shows none.
  const auto calls = draw_calls(*table::render_table(recording(grid_table(2, 2))));
  // Two narrow columns fit in 800, so nothing is hidden on either side.
  EXPECT_EQ(count_with(calls, "gradient"), 0u);
}

TEST_F(TableTest, WheelAxisFilterWithholdsTheGesturesOfItsAxis) {
  struct Case {
    bool horizontal_axis;
    bool pass_through;
    float x;
    float y;
    std::vector<std::string> seen;
  };
  // With horizontal_axis false the filter holds back mainly vertical gestures, with true mainly
  // horizontal ones, and a tie goes through. With pass_through the gesture does reach the content,
  // preceded by a move event. That move comes from the filter, since the other cases show the
  // simulator's wheel sending none.
  const std::vector<Case> cases{
      {false, false, 0, -3, {}},
      {false, false, -3, 0, {"wheel -3,0"}},
      {false, false, -2, 2, {"wheel -2,2"}},  // a tie is not mainly vertical
      {true, false, -3, 1, {}},
      {true, false, 1, -3, {"wheel 1,-3"}},
      {false, true, 0, -3, {"move", "wheel 0,-3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    // Notes the mouse events that get past the filter. A local struct cannot use the loop's
    // variables, so it gets a pointer to the list, which also stays valid when the probe is moved
    // into the filter.
    struct Probe final : toolkit::Widget {
      std::vector<std::string>* seen;
      explicit Probe(std::vector<std::string>* s) : seen(s) {}
      // Half the simulator's width and height, which leaves (50, 50) inside and (150, 150)
      // outside.
      toolkit::Lengths size() const override { return {toolkit::fixed(100), toolkit::fixed(100)}; }
      toolkit::Node layout(toolkit::Tree&, toolkit::Renderer&, const toolkit::Limits&) override {
        return toolkit::Node{toolkit::Size{100, 100}};
      }
      void draw(const toolkit::Tree&, toolkit::Renderer&, const toolkit::Theme&, const toolkit::Style&,
                const toolkit::Layout&, toolkit::Cursor, const toolkit::Rectangle&) const override {}
      void update(toolkit::Tree&, const toolkit::Event& event, const toolkit::Layout&, toolkit::Cursor,
                  toolkit::Renderer&, toolkit::Clipboard&, toolkit::Shell&, const toolkit::Rectangle&) override {
        // std::get throws for another kind of event; the test drives the probe with the mouse
        // alone.
        const auto& mouse = std::get<toolkit::mouse::Event>(event);
        if (const auto* wheel = std::get_if<toolkit::mouse::WheelScrolled>(&mouse)) {
          // The `g` format writes whole numbers without decimals, which the expected texts rely
          // on.
          seen->push_back(fmt::format("wheel {:g},{:g}", wheel->x, wheel->y));
        } else if (std::holds_alternative<toolkit::mouse::CursorMoved>(mouse)) {
          seen->push_back("move");
        }
      }
    };
    toolkit::testing::Simulator sim{table::WheelAxisFilter{Probe{&seen}, c.horizontal_axis, c.pass_through},
                                    {200, 200}};
    sim.move_to({50, 50});
    // Drops the move that brought the cursor here, leaving just what the wheel causes.
    seen.clear();
    sim.wheel(c.x, c.y);
    EXPECT_EQ(seen, c.seen) << c.x << "," << c.y;
    // Outside its bounds nothing is filtered.
    seen.clear();
    sim.move_to({150, 150});
    seen.clear();
    sim.wheel(c.x, c.y);
    // Just the wheel event: out here even pass_through adds no move.
    EXPECT_EQ(seen.size(), 1u);
  }
}

}  // namespace
}  // namespace editor_widgets::renderers
