// A table in the editor's page, driven through the headless harness: the wheel over it (vertical scrolls the page,
// horizontal the table), the hover button, divider drags written to "col_widths" on release, the scroller's
// colours; and, on the renderer with a real dispatch, the floating copy of an overflowing caret cell and
// collaborator labels drawn above the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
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
#include "toolkit/program.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets {
namespace {

namespace t = editor_core::test;
using editor_core::model::Attrs;
using editor_core::model::JsonValue;
using editor_core::model::Node;
using editor_core::model::Selection;
using M = EditorMessage;

Node table_node(const std::string& widths, std::size_t rows = 2) {
  std::vector<t::Child> all;
  for (std::size_t r = 0; r < rows; ++r) {
    all.push_back(t::table_row(t::table_cell(t::p(fmt::format("r{}a", r))), t::table_cell(t::p("b")),
                               t::table_cell(t::p("c"))));
  }
  return t::node("table", {{"num_columns", 3}, {"col_widths", JsonValue::parse(widths)}}, std::move(all));
}

// ---- The page

struct PageScrolled {
  float offset;
};
using Message = std::variant<EditorMessage, PageScrolled>;

struct Page {
  Editor editor;
  float page_offset = 0;
};

toolkit::Program<Page, Message> page_program(Node doc, base::Clock& clock) {
  toolkit::Program<Page, Message> program;
  program.boot = [doc, &clock] {
    return std::pair{Page{test::editor_for(doc, Selection::cursor(2), clock)}, toolkit::Task::none()};
  };
  program.update = [](Page& page, Message message) {
    if (const auto* scrolled = std::get_if<PageScrolled>(&message)) {
      page.page_offset = scrolled->offset;
      return toolkit::Task::none();
    }
    return page.editor.update(std::get<EditorMessage>(std::move(message))).map([](EditorMessage next) {
      return Message{std::move(next)};
    });
  };
  program.view = [](const Page& page) {
    return toolkit::Element{
        toolkit::scrollable(page.editor
                                .view(nullptr, {}, editor::TagInputState{}, editor::TagScope{}, false, true)
                                .map([](EditorMessage message) { return Message{std::move(message)}; }))
            .width(toolkit::Fill)
            .height(toolkit::Fill)
            .on_scroll([](const toolkit::Viewport& viewport) { return Message{PageScrolled{viewport.absolute_offset().y}}; })};
  };
  program.subscription = [](const Page& page) {
    return page.editor.subscription().map([](EditorMessage message) { return Message{std::move(message)}; });
  };
  return program;
}

class TablePageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }

  void open(const std::string& widths) {
    std::vector<t::Child> blocks{t::title("T"), table_node(widths)};
    for (int i = 0; i < 40; ++i) blocks.push_back(t::p(fmt::format("paragraph {}", i)));
    harness.emplace(page_program(t::node("doc", {}, std::move(blocks)), clock), toolkit::Size{640, 400});
    first_cell = cell_origin();
  }

  // The top-left of the first cell: the only quad in the header row's colour rounded at its top-left.
  toolkit::Point cell_origin() {
    const std::string even = toolkit::to_hex(EditorPalette::light()[28]);
    for (const std::string& call : harness->draw_calls()) {
      float x = 0;
      float y = 0;
      float w = 0;
      float h = 0;
      if (std::sscanf(call.c_str(), "quad %f,%f %fx%f", &x, &y, &w, &h) == 4 &&
          call.find(even + " radius=8,0,0,0") != std::string::npos) {
        row_height = h;
        return {x, y};
      }
    }
    ADD_FAILURE() << "no header cell drawn";
    return {};
  }

  Editor& editor() { return harness->state().editor; }
  const Node& table() { return editor().state.doc().child(1); }
  static constexpr std::size_t table_pos = 4;  // after the title "T"

  base::ManualClock clock;
  std::optional<toolkit::testing::Harness<Page, Message>> harness;
  toolkit::Point first_cell;
  float row_height = 0;
};

TEST_F(TablePageTest, VerticalWheelScrollsThePageAndHorizontalTheTable) {
  open("[300, 300, 300]");  // 900 in 480: the table scrolls by 420
  harness->move_to({first_cell.x + 50, first_cell.y + 10});
  harness->wheel(0, -40);
  EXPECT_EQ(harness->state().page_offset, 40);
  EXPECT_TRUE(editor().table_scroll_offsets.empty());

  harness->move_to({first_cell.x + 50, first_cell.y - 40 + 10});
  harness->wheel(-70, 5);
  ASSERT_TRUE(editor().table_scroll_offsets.contains(table_pos));
  EXPECT_EQ(editor().table_scroll_offsets.at(table_pos).first, 70);
  EXPECT_EQ(harness->state().page_offset, 40);
  // Scrolling the table closes its menu.
  editor().table_menu = table_pos + 3;
  harness->wheel(-10, 0);
  EXPECT_EQ(editor().table_scroll_offsets.at(table_pos).first, 80);
  EXPECT_FALSE(editor().table_menu);
}

TEST_F(TablePageTest, TheMenuButtonShowsInTheHoveredCellAndStaysUnderThePointer) {
  open("[120, 120, 120]");
  // The second cell of the first row: table 4, row 5, cells 6 (content 7) and 13 (content 14).
  const std::size_t second_cell = 14;
  const float cell_right = first_cell.x + 123 + 120;
  harness->move_to({cell_right - 60, first_cell.y + 20});
  EXPECT_EQ(editor().hovered_table, second_cell);
  const std::string tint = toolkit::to_hex(EditorPalette::light()[23]);
  const auto buttons = [&] {
    const auto calls = harness->draw_calls();
    return std::ranges::count_if(calls, [&](const std::string& c) { return c.find("svg") == 0 && c.find(tint) != std::string::npos; });
  };
  EXPECT_EQ(buttons(), 1);

  // Onto the button (16 + 4 padding each side, 4 from the top-right corner): the cell stays hovered.
  const toolkit::Point on_button{cell_right - 4 - 12, first_cell.y + 4 + 12};
  harness->move_to(on_button);
  EXPECT_EQ(editor().hovered_table, second_cell);
  EXPECT_EQ(editor().hovered_table_menu_button, second_cell);
  EXPECT_EQ(buttons(), 1);
  harness->move_to({on_button.x - 1, on_button.y + 1});
  EXPECT_EQ(editor().hovered_table, second_cell);
  EXPECT_EQ(buttons(), 1);

  harness->click(on_button);
  EXPECT_EQ(editor().table_menu, second_cell);
  harness->move_to({first_cell.x + 10, first_cell.y + 3 * row_height});
  EXPECT_FALSE(editor().hovered_table);
}

TEST_F(TablePageTest, DividerDragsWriteTheWidthsOnceOnRelease) {
  struct Case {
    const char* name;
    std::size_t column;
    float dx;
    std::vector<float> widths;
  };
  const std::vector<Case> cases{
      {"right by 50", 0, 50, {170, 70, 120}},
      {"past the neighbour's width − 60", 0, 100, {220, 60, 120}},
      {"left", 1, -30, {120, 90, 150}},
      {"the last column alone", 2, 40, {120, 120, 160}},
  };
  for (const Case& c : cases) {
    open("[120, 120, 120]");
    const float divider_x = first_cell.x + static_cast<float>(c.column) * 123 + 120 + 1;
    const toolkit::Point start{divider_x, first_cell.y + 10};
    harness->move_to(start);
    EXPECT_EQ(harness->mouse_interaction(), toolkit::Interaction::ResizingHorizontally) << c.name;
    harness->press();
    harness->move_to({start.x + c.dx / 2, start.y + 3});
    harness->move_to({start.x + c.dx, start.y + 5});
    EXPECT_EQ(editor().column_widths_live, c.widths) << c.name;
    EXPECT_EQ(table().attr("col_widths")->dump(), "[120,120,120]") << c.name;
    harness->release();
    ASSERT_TRUE(table().attr("col_widths")) << c.name;
    EXPECT_EQ(editor::column_widths_from_json(*table().attr("col_widths")), c.widths) << c.name;
    EXPECT_FALSE(editor().column_resize) << c.name;
    // The next frame draws the written widths.
    const float second_x = cell_origin().x + c.widths[0] + 3;
    const auto calls = harness->draw_calls();
    EXPECT_TRUE(std::ranges::any_of(calls, [&](const std::string& call) {
      return call.starts_with(fmt::format("quad {:g},", second_x));
    })) << c.name;
  }
}

// A busy program gets the whole drag in one turn (as on a loaded machine): the press still starts the drag at the
// divider, and the release writes the widths.
TEST_F(TablePageTest, ADragThatArrivesInOneTurnStillWritesTheWidths) {
  open("[120, 120, 120]");
  const toolkit::Point start{first_cell.x + 120 + 1, first_cell.y + 10};
  harness->move_to({start.x - 60, start.y});
  using namespace toolkit::mouse;
  harness->send_together({Event{CursorMoved{start}}, Event{ButtonPressed{Button::Left}},
                          Event{CursorMoved{{start.x + 25, start.y}}}, Event{CursorMoved{{start.x + 50, start.y}}},
                          Event{ButtonReleased{Button::Left}}});
  ASSERT_TRUE(table().attr("col_widths"));
  EXPECT_EQ(editor::column_widths_from_json(*table().attr("col_widths")), (std::vector<float>{170, 70, 120}));
  EXPECT_FALSE(editor().column_resize);
}

TEST_F(TablePageTest, TheScrollerShowsWhileThePointerIsOverTheTableOrDragsIt) {
  open("[300, 300, 300]");
  const toolkit::Color base = EditorPalette::light()[7];
  const auto scroller_alpha = [&]() -> std::optional<std::string> {
    const std::string rgb = toolkit::to_hex(base).substr(0, 7);
    std::optional<std::string> alpha;
    for (const std::string& call : harness->draw_calls()) {
      // The scroller: a quad in entry 7's colour, rounded by 4, inside the table's bottom 10 pixels.
      const auto at = call.find(" " + rgb);
      if (call.starts_with("quad") && at != std::string::npos && call.find("radius=4,4,4,4") != std::string::npos) {
        alpha = call.substr(at + 8, 2);
      }
    }
    // The rail comes first, transparent; the scroller over it.
    return alpha;
  };
  const auto alpha = [&] {
    const std::optional<std::string> hex = scroller_alpha();
    return hex ? static_cast<float>(std::stoi(*hex, nullptr, 16)) / 255.0f : -1.0f;
  };
  const float table_bottom = first_cell.y + 2 * row_height;
  harness->move_to({first_cell.x + 50, table_bottom + 100});
  EXPECT_NEAR(alpha(), 0.0f, 0.003f);
  harness->move_to({first_cell.x + 50, first_cell.y + 10});
  EXPECT_NEAR(alpha(), 0.3f, 0.003f);
  harness->move_to({first_cell.x + 20, table_bottom - 5});
  EXPECT_NEAR(alpha(), 0.55f, 0.003f);
  harness->press();
  harness->move_to({first_cell.x + 60, table_bottom - 5});
  EXPECT_NEAR(alpha(), 0.7f, 0.003f);
  harness->release();

  // A dragged vertical scroller, which the table never has, would show at 0.4.
  using Status = toolkit::ScrollableStatus;
  EXPECT_EQ(renderers::table::scroller_style(base, Status::dragged(false, true)).vertical_rail.scroller.color.a, 0.4f);
  EXPECT_EQ(renderers::table::scroller_style(base, Status::hovered(false, false)).horizontal_rail.scroller.color.a, 0.3f);
  const std::optional<toolkit::Background> clear_rail{base.with_alpha(0.0f)};
  EXPECT_EQ(renderers::table::scroller_style(base, Status::active()).horizontal_rail.background, clear_rail);
}

// ---- The renderer with a real dispatch

class TableCellTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }

  TableCellTextTest() {
    renderers::register_default_text_styles(registry);
    renderers::register_mark_renderers(registry, EditorPalette::light());
    renderers::register_block_renderers(registry);
    style.padding = {0.0, 0.0, 0.0, 0.0};
    fonts = EditorFonts::from_style(style);
  }

  // The table at `pos` in the editor's document, drawn at the window's top-left.
  std::vector<std::string> draw(const Editor& editor, std::size_t pos, std::span<const CollaboratorCursor> cursors = {}) {
    renderers::RenderContext context =
        renderers::test_render_context(editor.state.doc().child(1), registry, style, fonts, 600.0f, pos);
    context.editor = &editor;
    context.collaborator_cursors = cursors;
    context.caret_bounds = &editor.caret_bounds;
    simulator.emplace(renderers::render_block::render_block(context, {}, false), toolkit::Size{800, 400});
    return simulator->draw_calls();
  }

  renderers::RendererRegistry registry;
  EditorStyle style;
  EditorFonts fonts;
  base::ManualClock clock;
  std::optional<toolkit::testing::Simulator> simulator;
};

std::ptrdiff_t index_of(const std::vector<std::string>& calls, const std::string& part) {
  const auto found = std::ranges::find_if(calls, [&](const std::string& c) { return c.find(part) != std::string::npos; });
  return found == calls.end() ? -1 : found - calls.begin();
}

TEST_F(TableCellTextTest, ACaretInACellWithAnOverlongWordShowsTheFloatingCopy) {
  const std::string word = "Incomprehensibilities";
  const Node table = t::node("table", {{"num_columns", 2}, {"col_widths", JsonValue::parse("[100, 100]")}},
                             {t::table_row(t::table_cell(t::p("head")), t::table_cell(t::p("side"))),
                              t::table_row(t::table_cell(t::p("x")), t::table_cell(t::p(word)))});
  const Node doc = t::doc(t::title("T"), table, t::p("after"));
  // Title at 1, table at 4; row 1 at 23, its second cell at 29, the word's paragraph at 30, text at 31.
  Editor editor = test::editor_for(doc, Selection::cursor(33), clock);
  const std::size_t table_pos = 4;
  const float unwrapped = renderers::table::measure_text(word, fonts.body_font, 16, 24, toolkit::infinity, false).width;
  ASSERT_GT(unwrapped, 76.0f);
  const std::vector<float> heights = renderers::table::row_heights(table, std::vector<float>{100, 100}, fonts, style);
  const std::string odd = toolkit::to_hex(EditorPalette::light()[3]);

  const auto calls = draw(editor, table_pos);
  // At x = 100 + 3 + 1, y = row 0's height + 1; U + 44 wide, one less than the row high; no rounded corner.
  const std::string copy = fmt::format("quad 104,{:g} {:g}x{:g} {}", heights[0] + 1, unwrapped + 44, heights[1] - 1, odd);
  const auto copy_at = index_of(calls, copy);
  ASSERT_GE(copy_at, 0) << copy << "\n" << fmt::format("{}", fmt::join(calls, "\n"));
  EXPECT_EQ(calls[copy_at].find("radius"), std::string::npos);
  // Drawn over the cells and the outline, and the word drawn again on it, at the copy's padding.
  EXPECT_LT(index_of(calls, "radius=8,8,8,8 border=1"), copy_at);
  const auto word_again = std::ranges::find_if(calls.begin() + copy_at, calls.end(), [&](const std::string& c) {
    return c.starts_with("text \"" + word + "\" at 116,");
  });
  EXPECT_NE(word_again, calls.end());

  // Laid out to fit U + 20 in one line, the copy's paragraph is one line: the copy is a row high.
  test::select(editor, Selection::cursor(1 + doc.child(0).node_size() + table.node_size() + 1));
  EXPECT_EQ(index_of(draw(editor, table_pos), fmt::format("{:g}x", unwrapped + 44)), -1) << "caret outside";
  test::select(editor, Selection::cursor(26));  // in "x", a cell that fits
  EXPECT_EQ(index_of(draw(editor, table_pos), fmt::format("{:g}x", unwrapped + 44)), -1) << "a cell that fits";
  // The header cell's copy has the table's top-left corner.
  Node header_word = t::node("table", {{"num_columns", 2}, {"col_widths", JsonValue::parse("[100, 100]")}},
                             {t::table_row(t::table_cell(t::p(word)), t::table_cell(t::p("b")))});
  Editor header = test::editor_for(t::doc(t::title("T"), header_word), Selection::cursor(9), clock);
  const auto header_calls = draw(header, table_pos);
  const float bold = renderers::table::measure_text(word, fonts.body_bold_font, 16, 24, toolkit::infinity, false).width;
  // One row: the copy takes both left corners, in the header row's colour.
  EXPECT_GE(index_of(header_calls, fmt::format("quad 1,1 {:g}x", bold + 44)), 0);
  EXPECT_GE(index_of(header_calls, fmt::format("x{:g} {} radius=8,0,0,8",
                                               renderers::table::row_heights(header_word, std::vector<float>{100, 100}, fonts, style)[0] - 1,
                                               toolkit::to_hex(EditorPalette::light()[28]))),
            0);
}

TEST_F(TableCellTextTest, PointerEventsOverTheCopyGoToTheCopy) {
  const std::string word = "Incomprehensibilities";
  const Node table = t::node("table", {{"num_columns", 2}, {"col_widths", JsonValue::parse("[100, 100]")}},
                             {t::table_row(t::table_cell(t::p(word)), t::table_cell(t::p("side")))});
  Editor editor = test::editor_for(t::doc(t::title("T"), table), Selection::cursor(9), clock);
  draw(editor, 4);
  // Over the second cell, which the copy covers: the text cursor, and a press reports a place in the word.
  simulator->move_to({150, 20});
  EXPECT_EQ(simulator->mouse_interaction(), toolkit::Interaction::Text);
  simulator->take_messages();
  simulator->press();
  bool pressed_word = false;
  for (const EditorMessage& message : simulator->messages<EditorMessage>()) {
    if (const auto* press = std::get_if<M::TextPressed>(&message.value)) pressed_word |= press->block_position == 7;
    EXPECT_FALSE(std::holds_alternative<M::TableHovered>(message.value));
  }
  EXPECT_TRUE(pressed_word);
}

TEST_F(TableCellTextTest, CollaboratorLabelsInCellsAreDrawnAboveTheTable) {
  const Node table = t::node("table", {{"num_columns", 2}},
                             {t::table_row(t::table_cell(t::p("text")), t::table_cell(t::code_block("code")))});
  // Table at 4, row 5, first cell 6 (paragraph 7, text 8); second cell 14, code block 15, code text 16.
  Editor editor = test::editor_for(t::doc(t::title("T"), table, t::p()), Selection::cursor(25), clock);
  const std::vector<CollaboratorCursor> cursors{{"Ann", "#C03070", 9}, {"Bob", "#3070C0", 17}};
  const auto calls = draw(editor, 4, cursors);
  const auto outline = index_of(calls, "radius=8,8,8,8 border=1");
  ASSERT_GE(outline, 0);
  // Ann's tag in the paragraph: after the outline, outside every cell's clip, in white on its colour.
  const auto ann_tag = index_of(calls, "#c03070ff radius=3,3,3,3");
  ASSERT_GT(ann_tag, outline);
  EXPECT_EQ(calls[ann_tag + 1].substr(0, 11), "text \"Ann\" ");
  EXPECT_NE(calls[ann_tag + 1].find("#ffffffff"), std::string::npos);
  float y = 0;
  ASSERT_EQ(std::sscanf(calls[ann_tag].c_str(), "quad %*f,%f", &y), 1);
  EXPECT_LT(y, 0.0f) << "the tag stands above the first row, outside the table";
  // Bob's, in the code block, is drawn by the code block itself, before the outline.
  const auto bob_tag = index_of(calls, "#3070c0ff radius=3,3,3,3");
  ASSERT_GE(bob_tag, 0);
  EXPECT_LT(bob_tag, outline);
}

TEST_F(TableCellTextTest, NoPreeditInACellAndTheCaretAtASoftWrapStartsTheLowerLine) {
  const Node table = t::node("table", {{"num_columns", 1}, {"col_widths", JsonValue::parse("[90]")}},
                             {t::table_row(t::table_cell(t::p("aaaa bbbb cccc dddd")))});
  Editor editor = test::editor_for(t::doc(t::title("T"), table), Selection::cursor(8), clock);
  editor.ime_preedit = ImePreedit{"zzz", {}};
  editor.caret_bias_forward = false;
  renderers::RenderContext context =
      renderers::test_render_context(editor.state.doc().child(1), registry, style, fonts, 600.0f, 4);
  context.editor = &editor;
  context.preedit = "zzz";
  context.caret_bias_forward = false;
  context.caret_bounds = &editor.caret_bounds;
  simulator.emplace(renderers::render_block::render_block(context, {}, false), toolkit::Size{800, 400});
  const auto calls = simulator->draw_calls();
  EXPECT_EQ(index_of(calls, "zzz"), -1);
  // The caret after "aaaa " (offset 5) sits where the wrapped line starts, not at the end of the first line.
  const std::size_t wrap_offset = [&] {
    for (std::size_t offset = 5; offset < 19; offset += 5) {
      editor_core::model::Selection at = Selection::cursor(8 + offset);
      test::select(editor, at);
      renderers::RenderContext again = context;
      simulator.emplace(renderers::render_block::render_block(again, {}, false), toolkit::Size{800, 400});
      simulator->draw_calls();
      if ((*editor.caret_bounds)->y > 20) return offset;
    }
    return std::size_t{0};
  }();
  ASSERT_NE(wrap_offset, 0u) << "the text did not wrap";
  EXPECT_EQ((*editor.caret_bounds)->x, 12.0f);
}

// ---- As it looks

class TableImagesTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
};

// Four columns in three rows, the first the header row, scrolled by 2 so both edge shadows show; the pointer's cell
// (row 1, column 1) with its menu button, and the caret in a cell whose word is too long for its column (row 2,
// column 0), shown in its floating copy.
TEST_P(TableImagesTest, MatchTheReference) {
  const bool is_dark = GetParam();
  const EditorPalette& palette = EditorPalette::of(is_dark);
  renderers::RendererRegistry registry;
  renderers::register_default_text_styles(registry);
  renderers::register_mark_renderers(registry, palette);
  renderers::register_block_renderers(registry);
  EditorStyle style;
  style.padding = {0.0, 0.0, 0.0, 0.0};
  const EditorFonts fonts = EditorFonts::from_style(style);

  const auto row = [](std::vector<std::string> texts) {
    std::vector<t::Child> cells;
    for (const std::string& text : texts) cells.push_back(t::table_cell(t::p(text)));
    return t::node("table_row", {}, std::move(cells));
  };
  const Node table =
      t::node("table", {{"num_columns", 4}, {"col_widths", JsonValue::parse("[150, 150, 150, 150]")}},
              {row({"Name", "Role", "Team", "Since"}), row({"Ada", "Engineer", "Core", "2019"}),
               row({"Incomprehensibilities", "Designer with a long title", "Apps", "2021"})});
  base::ManualClock clock;
  // Title at 1, table at 4; row 2's first cell's text starts after rows 0 and 1.
  const std::size_t table_pos = 4;
  const std::size_t row2 = table_pos + 1 + table.child(0).node_size() + table.child(1).node_size();
  Editor editor = test::editor_for(t::doc(t::title("T"), table), Selection::cursor(row2 + 3 + 5), clock);
  const std::size_t hovered = table_pos + 1 + table.child(0).node_size() + 1 + table.child(1).child(0).node_size() + 1;

  renderers::TableScrollOffsets offsets;
  const auto view = [&] {
    renderers::RenderContext context = renderers::test_render_context(editor.state.doc().child(1), registry, style,
                                                                      fonts, 560.0f, table_pos);
    context.palette = &palette;
    context.editor = &editor;
    context.caret_bounds = &editor.caret_bounds;
    context.hovered_table = hovered;
    context.table_scroll_offsets = &offsets;
    return toolkit::container(renderers::render_block::render_block(context, {}, false))
        .padding(toolkit::Padding{24, 20, 0, 20});
  };
  toolkit::testing::Simulator sim{view(), {600, 240}};
  sim.set_theme(is_dark ? toolkit::Theme::dark() : toolkit::Theme::light());
  sim.move_to({300, 40});
  sim.wheel(-2, 0);
  for (const EditorMessage& message : sim.messages<EditorMessage>()) {
    if (const auto* scrolled = std::get_if<M::TableScrolled>(&message.value)) {
      offsets[scrolled->table_position] = {scrolled->x, scrolled->y};
    }
  }
  ASSERT_EQ(offsets[table_pos].first, 2.0f);
  sim.rebuild(view());
  toolkit::test::expect_matches_reference(sim.render(), is_dark ? "table_dark.png" : "table_light.png",
                                          "editor-widgets/tests/reference");
}

INSTANTIATE_TEST_SUITE_P(Palettes, TableImagesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace editor_widgets
