// Bullet, ordered and task lists: the rows their builders make (each block drawn through a recording stand-in for
// the nested render, so a row table shows which block went where, with which context and how far indented), the
// presses on markers, indentations and checkboxes, the ordered labels and the markers' geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "editor_core_test/builders.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/renderers/bullet_list.hpp"
#include "editor_widgets/renderers/ordered_list.hpp"
#include "editor_widgets/renderers/task_list.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers {
namespace {

namespace t = editor_core::test;
using editor_core::model::Node;

// Equal to the height in the quad pattern that draw() looks for, and the reason the press tests
// aim 5 below a block's top: that is the middle of its row's box.
constexpr float stand_in_height = 10.0f;

// What the stand-in for the nested render was asked to draw, in order.
std::vector<std::string>& drawn_blocks() {
  // record_block is a free function with no object to hold state, so the record lives here. It
  // survives from one render to the next, which is why it has to be cleared before each render
  // whose rows are compared.
  static std::vector<std::string> blocks;
  return blocks;
}

// The short form used in the row tables: ListItem with indent 20 gives "item/20", a checked
// TaskItem with indent 28 gives "task+/28". The :g format drops the decimals of a whole number.
std::string block_context_name(BlockContext context) {
  switch (context.kind) {
    case BlockContextKind::Plain: return "plain";
    case BlockContextKind::Blockquote: return "quote";
    case BlockContextKind::ListItem: return fmt::format("item/{:g}", context.indent);
    case BlockContextKind::TaskItem: return fmt::format("task{}/{:g}", context.checked ? "+" : "", context.indent);
  }
  return "?";
}

// Draws every block as a 60 × 10 box of a colour no renderer uses.
toolkit::Element record_block(RenderContext context, BlockContext block_context) {
  // The entry is written while the element is being built, not when it is drawn. draw() later
  // pairs entries with boxes by index, so the pairing holds as long as blocks are built in the
  // order they are painted.
  drawn_blocks().push_back(
      fmt::format("{}@{} {}", context.node->type_name(), context.pos, block_context_name(block_context)));
  return toolkit::container(toolkit::space(toolkit::fixed(60), toolkit::fixed(stand_in_height)))
      .style([](const toolkit::Theme&) {
        toolkit::BoxStyle style;
        style.background = toolkit::Color::from_rgb8(0x12, 0x34, 0x56);
        return style;
      });
}

struct Drawn {
  std::vector<std::string> rows;  // markers and blocks in drawing order, each with its left edge
  std::vector<toolkit::Point> blocks;  // where each block's box starts
};

class ListRenderersTest : public ::testing::Test {
 protected:
  RenderContext context_for(const Node& list, std::size_t pos) {
    RenderContext context = test_render_context(list, registry, style, fonts, 800.0f, pos);
    // With the recorder in place of the nested render, child blocks are not drawn by their own
    // renderers. A list of another kind therefore shows up as one row such as "ordered_list@12",
    // with nothing of its content.
    context.render_block = record_block;
    return context;
  }

  // The recorded draw calls with the stand-in's boxes named by what they stand for.
  Drawn draw(toolkit::Element element) {
    // Kept in the fixture rather than in a local, so that after draw() returns a test can still
    // click and move over the very layout whose rows it received.
    simulator.emplace(std::move(element), toolkit::Size{800, 600});
    Drawn out;
    std::size_t block = 0;
    for (const std::string& call : simulator->draw_calls()) {
      float x = 0;
      float y = 0;
      // sscanf returns the number of conversions made, so 2 means that the text before the first
      // number matched and both coordinates were read. Calls that begin differently fall through
      // to the next branch.
      if (std::sscanf(call.c_str(), "quad %f,%f 60x10 #123456ff", &x, &y) == 2) {
        // More boxes than recorded blocks yield "?" instead of an index past the end, and the
        // count check after the loop fails as well.
        out.rows.push_back(fmt::format("{} @{:g}", block < drawn_blocks().size() ? drawn_blocks()[block] : "?", x));
        out.blocks.push_back({x, y});
        ++block;
      } else if (std::sscanf(call.c_str(), "fill #666666ff at %f,%f: circle", &x, &y) == 2) {
        out.rows.push_back(fmt::format("dot @{:g}", x));
      } else if (call.starts_with("text \"")) {
        // The label starts at index 6, just after the opening quotation mark. For text "1." at
        // 0,1.5 the closing mark is at 8, so the substring of length 2 is "1." and the coordinates
        // are read from behind the mark.
        const std::size_t end = call.find('"', 6);
        std::sscanf(call.c_str() + end + 1, " at %f,%f", &x, &y);
        out.rows.push_back(fmt::format("{} @{:g}", call.substr(6, end - 6), x));
      } else if (std::sscanf(call.c_str(), "fill #38749cff at %f,%f: rectangle", &x, &y) == 2) {
        out.rows.push_back(fmt::format("checked box @{:g}", x));
      } else if (std::sscanf(call.c_str(), "stroke #38749cff 1.5 butt miter at %f,%f: rectangle", &x, &y) == 2) {
        // A checked box is filled and then outlined in the same colour. The outline directly after
        // a "checked box" row belongs to that box and adds nothing, while an outline without such
        // a row before it is an unchecked box.
        if (out.rows.empty() || !out.rows.back().starts_with("checked box")) {
          out.rows.push_back(fmt::format("box @{:g}", x));
        }
      } else if (call.starts_with("stroke #ffffffff 2 round round")) {
        continue;  // the tick of a checked box
      } else {
        // Calls of an unknown form become rows too, so anything extra that a renderer paints makes
        // the table comparison fail instead of passing unnoticed.
        out.rows.push_back("unexpected: " + call);
      }
    }
    // Catches blocks that were handed to the nested render but whose element was then left out of
    // the tree. EXPECT and not ASSERT, because ASSERT needs a function returning void.
    EXPECT_EQ(block, drawn_blocks().size()) << "every block drawn once";
    return out;
  }

  void SetUp() override { drawn_blocks().clear(); }

  RendererRegistry registry;
  EditorStyle style;
  // Built from the style, so it has to stay declared after it: members are initialised in the
  // order of their declaration.
  EditorFonts fonts = EditorFonts::from_style(style);
  std::optional<toolkit::testing::Simulator> simulator;
};

// A row reads "marker @left" or "type@position context @left". The first number of a block row is
// its place in the document, the last its left edge in pixels.
struct RowCase {
  const char* name;
  Node list;
  std::vector<std::string> rows;
};

// Lists at position 10: the first item at 11, its content from 12. p("ab") is 4 long, li(p("a")) 5.
TEST_F(ListRenderersTest, BulletListRows) {
  // Positions count the opening and closing of each node. In the first case p("ab") covers 12 to
  // 16 and the item closes at 17, where the second item opens, so its paragraph is at 18. The
  // context says item/20 at every depth because it carries the indent of one level; the depth
  // shows in the left edge, 40 for a block two levels in.
  const std::vector<RowCase> cases{
      {"two items of one paragraph: the second at p + 2 + s + 2",
       t::bullet_list(t::li(t::p("ab")), t::li(t::p("cde"))),
       {"dot @0", "paragraph@12 item/20 @20", "dot @0", "paragraph@18 item/20 @20"}},
      {"a second paragraph indented without a marker",
       t::bullet_list(t::li(t::p("a"), t::p("b"))),
       {"dot @0", "paragraph@12 item/20 @20", "paragraph@15 item/20 @20"}},
      {"a nested list as the second block: one level deeper in the same column",
       t::bullet_list(t::li(t::p("a"), t::bullet_list(t::li(t::p("b")), t::li(t::p("c"))))),
       {"dot @0", "paragraph@12 item/20 @20", "dot @20", "paragraph@17 item/20 @40", "dot @20",
        "paragraph@22 item/20 @40"}},
      {"a nested list as the first block: the item's marker waits for the block after it",
       t::bullet_list(t::li(t::bullet_list(t::li(t::p("b"))), t::p("c")), t::li(t::p("d"))),
       {"dot @20", "paragraph@14 item/20 @40", "dot @0", "paragraph@19 item/20 @20", "dot @0",
        "paragraph@24 item/20 @20"}},
      {"lists of other kinds are drawn by their own renderers, indented, and keep the marker waiting",
       t::bullet_list(t::li(t::ordered_list(t::li(t::p("x"))), t::task_list(t::task_item(false, t::p("y"))),
                            t::p("z"))),
       {"ordered_list@12 item/20 @20", "task_list@19 item/20 @20", "dot @0", "paragraph@26 item/20 @20"}},
      {"another kind inside a nested list is indented by its depth too",
       t::bullet_list(t::li(t::p("a"), t::bullet_list(t::li(t::p("b"), t::ordered_list(t::li(t::p("c"))))))),
       {"dot @0", "paragraph@12 item/20 @20", "dot @20", "paragraph@17 item/20 @40",
        "ordered_list@20 item/20 @40"}},
      {"an item of only another kind of list never shows its marker",
       t::bullet_list(t::li(t::task_list(t::task_item(false, t::p("y"))))), {"task_list@12 item/20 @20"}},
      {"an empty list", t::bullet_list(), {}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The render call below appends to the record, so without this the rows of the previous case
    // would be paired with the boxes of this one.
    drawn_blocks().clear();
    EXPECT_EQ(draw(*bullet_list::render_bullet_list(context_for(c.list, 10))).rows, c.rows);
  }
}

TEST_F(ListRenderersTest, OrderedListRowsAndLabels) {
  // The childless item is 2 long and draws no row: the first item covers 11 to 16, the empty one
  // 16 to 18, and the third item's paragraph is at 19 under the label 3.
  const std::vector<RowCase> cases{
      {"an item without children still takes its number",
       t::ordered_list(t::li(t::p("a")), t::li(), t::li(t::p("c"))),
       {"1. @0", "paragraph@12 item/20 @20", "3. @0", "paragraph@19 item/20 @20"}},
      {"nested lists number their own items, in the style of their depth",
       t::ordered_list(t::li(t::p("a"), t::ordered_list(t::li(t::p("b"), t::ordered_list(t::li(t::p("c")))),
                                                        t::li(t::p("d")))),
                       t::li(t::p("e"))),
       {"1. @0", "paragraph@12 item/20 @20", "a. @20", "paragraph@17 item/20 @40", "i. @40",
        "paragraph@22 item/20 @60", "b. @20", "paragraph@29 item/20 @40", "2. @0", "paragraph@36 item/20 @20"}},
      {"a bullet list inside is another kind",
       t::ordered_list(t::li(t::p("a"), t::bullet_list(t::li(t::p("b"))))),
       {"1. @0", "paragraph@12 item/20 @20", "bullet_list@15 item/20 @20"}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    drawn_blocks().clear();
    EXPECT_EQ(draw(*ordered_list::render_ordered_list(context_for(c.list, 10))).rows, c.rows);
  }

  // Index and depth both count from 0, and the label comes without the full stop that the drawn
  // marker adds: marker_label(0, 0) is "1", the row shows "1.".
  struct Label {
    std::size_t index;
    std::size_t depth;
    const char* label;
  };
  // The styles repeat every four depths: numbers, letters, roman, numbers. Depths 3 and 4 are thus
  // both plain numbers, and depth 6 is roman again. Letters have no zero digit: 26 single letters
  // and 676 pairs make 702 labels, so index 701 is "zz" and 702 is "aaa". In roman, 4000 is
  // written as four m.
  const std::vector<Label> labels{
      {0, 0, "1"},   {2, 0, "3"},   {9, 0, "10"},   {0, 1, "a"},     {2, 1, "c"},      {25, 1, "z"},
      {26, 1, "aa"}, {27, 1, "ab"}, {51, 1, "az"},  {52, 1, "ba"},   {701, 1, "zz"},   {702, 1, "aaa"},
      {0, 2, "i"},   {1, 2, "ii"},  {2, 2, "iii"},  {3, 2, "iv"},    {8, 2, "ix"},     {13, 2, "xiv"},
      {1993, 2, "mcmxciv"},         {3999, 2, "mmmm"},               {0, 3, "1"},      {2, 3, "3"},
      {0, 4, "1"},   {1, 4, "2"},   {0, 5, "a"},    {1, 5, "b"},     {3, 6, "iv"},
  };
  for (const Label& l : labels) {
    EXPECT_EQ(ordered_list::marker_label(l.index, l.depth), l.label) << l.index << " at depth " << l.depth;
  }
}

TEST_F(ListRenderersTest, TaskListRows) {
  // Only the paragraph beside the checkbox gets the task context with its checked state; further
  // blocks of the item get the plain item context. In the first case the nested paragraph at 17 is
  // task+/28, while its sibling at 20 is item/28 at the same left edge.
  const std::vector<RowCase> cases{
      {"a nested task list one level (28) deeper, a further block of its item 56 in",
       t::task_list(t::task_item(false, t::p("a"), t::task_list(t::task_item(true, t::p("b"), t::p("c"))))),
       {"box @0", "paragraph@12 task/28 @28", "checked box @28", "paragraph@17 task+/28 @56",
        "paragraph@20 item/28 @56"}},
      {"a bullet list in a task item is drawn by its own renderer, indented 28",
       t::task_list(t::task_item(true, t::p("a"), t::bullet_list(t::li(t::p("b"))))),
       {"checked box @0", "paragraph@12 task+/28 @28", "bullet_list@15 item/28 @28"}},
      {"an item without a paragraph has no checkbox",
       t::task_list(t::task_item(false, t::ordered_list(t::li(t::p("b"))))), {"ordered_list@12 item/28 @28"}},
      {"a checked text \"true\" is not checked",
       t::task_list(t::node("task_item", {{"checked", "true"}}, {t::p("a")})),
       {"box @0", "paragraph@12 task/28 @28"}},
      {"items follow each other at their true positions",
       t::task_list(t::task_item(false, t::p("ab")), t::task_item(true, t::p("c"))),
       {"box @0", "paragraph@12 task/28 @28", "checked box @0", "paragraph@18 task+/28 @28"}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    drawn_blocks().clear();
    EXPECT_EQ(draw(*task_list::render_task_list(context_for(c.list, 10))).rows, c.rows);
  }
}

// Presses beside the text (on a marker, an indentation, a checkbox) and the messages they publish: the caret to
// the end of the row's block, or the item toggled by its own position.
TEST_F(ListRenderersTest, PressesOnMarkersIndentationsAndCheckboxes) {
  using Message = EditorMessage;
  {
    drawn_blocks().clear();
    // The accented letter takes two bytes in UTF-8, so the second text is 5 characters but 6 bytes
    // long. The offset 5 expected below shows that the caret's place is counted in characters.
    const Node list = t::bullet_list(t::li(t::p("ab"), t::p("h\u00e9llo")));
    const Drawn drawn = draw(*bullet_list::render_bullet_list(context_for(list, 10)));
    // Stops the test here if the rows are not as assumed, since the lines below index into the
    // blocks.
    ASSERT_EQ(drawn.blocks.size(), 2u);
    simulator->click({10, drawn.blocks[0].y + 5});  // the dot
    simulator->click({10, drawn.blocks[1].y + 5});  // the second paragraph's indentation
    EXPECT_EQ(simulator->messages<Message>(),
              (std::vector<Message>{Message{Message::TextPressed{0, 12, 2}}, Message{Message::TextPressed{0, 16, 5}}}));
  }
  {
    drawn_blocks().clear();
    const Node list = t::ordered_list(t::li(t::p("ab")), t::li(t::p("cd")));
    const Drawn drawn = draw(*ordered_list::render_ordered_list(context_for(list, 10)));
    ASSERT_EQ(drawn.blocks.size(), 2u);
    // The second label's row: the message must carry 18, the position of that item's own
    // paragraph, and the end of its text, 2.
    simulator->click({10, drawn.blocks[1].y + 5});
    EXPECT_EQ(simulator->messages<Message>(), (std::vector<Message>{Message{Message::TextPressed{0, 18, 2}}}));
  }
  {
    drawn_blocks().clear();
    // The items open at 11, 17 and 22 and their paragraphs at 12, 18 and 23. A toggle names the
    // item and a press names the paragraph, so the two differ by one for the same row.
    const Node list = t::task_list(t::task_item(false, t::p("ab")),
                                   t::task_item(true, t::p("c"), t::task_list(t::task_item(false, t::p("d")))));
    const Drawn drawn = draw(*task_list::render_task_list(context_for(list, 10)));
    ASSERT_EQ(drawn.blocks.size(), 3u);
    // At size 16 the box spans 5 to 19 across and 4.12 to 18.12 down, as CheckboxGeometry checks,
    // so the point 12,12 lies well inside it.
    simulator->click({12, drawn.blocks[0].y + 12});  // the first box
    simulator->click({12, drawn.blocks[1].y + 12});  // the second
    // Past the box's right edge at 19 and before the text at 28, so the press sets the caret and
    // leaves the item as it is.
    simulator->click({26, drawn.blocks[1].y + 5});   // between the second box and its text
    // The nested level is moved 28 to the right, so the same spot in its box is at 28 + 12 = 40.
    simulator->click({40, drawn.blocks[2].y + 12});  // the nested item's box
    // Left of the nested box, under the outer one: the press goes to the nested paragraph at 23
    // and does not toggle the outer item.
    simulator->click({10, drawn.blocks[2].y + 5});   // the nested item's indentation
    EXPECT_EQ(simulator->messages<Message>(),
              (std::vector<Message>{Message{Message::ToggleTaskItem{11}}, Message{Message::ToggleTaskItem{17}},
                                    Message{Message::TextPressed{0, 18, 1}}, Message{Message::ToggleTaskItem{22}},
                                    Message{Message::TextPressed{0, 23, 1}}}));
    simulator->move_to({12, drawn.blocks[0].y + 12});
    EXPECT_EQ(simulator->mouse_interaction(), toolkit::Interaction::Pointer);
  }
}

// At base size 16 and line height 1.5: the dot's radius and cell padding, the ordered label's padding.
TEST_F(ListRenderersTest, MarkerGeometry) {
  const Node bullets = t::bullet_list(t::li(t::p("a")));
  simulator.emplace(*bullet_list::render_bullet_list(context_for(bullets, 0)), toolkit::Size{400, 200});
  const std::vector<std::string> calls = simulator->draw_calls();
  ASSERT_FALSE(calls.empty());
  // The coordinates after "at" are the canvas's corner, moved down by the cell's padding of 2.8.
  // The circle's centre is given within the canvas, in the middle of the 20 wide marker column.
  EXPECT_EQ(calls[0], "fill #666666ff at 0,2.8: circle 10,10 r=1.92");
  EXPECT_FLOAT_EQ(bullet_list::marker_top_padding(16.0f), 2.8f);

  // The notes beside these cases show two figures, each taken to the nearest half before they are
  // subtracted: 17.5 - 16 = 1.5 here, and 20 - 18 = 2 for size 24 at line height 1.
  EXPECT_FLOAT_EQ(ordered_list::marker_top_padding(16.0f, 1.5f), 1.5f);  // 17.264 → 17.5 less 15.948 → 16
  EXPECT_FLOAT_EQ(ordered_list::marker_top_padding(20.0f, 1.5f), 1.5f);  // 21.58 → 21.5 less 19.935 → 20
  EXPECT_FLOAT_EQ(ordered_list::marker_top_padding(24.0f, 1.0f), 2.0f);  // 19.896 → 20 less 17.922 → 18
  const Node numbers = t::ordered_list(t::li(t::p("a")));
  simulator.emplace(*ordered_list::render_ordered_list(context_for(numbers, 0)), toolkit::Size{400, 200});
  const std::vector<std::string> ordered_calls = simulator->draw_calls();
  ASSERT_FALSE(ordered_calls.empty());
  EXPECT_TRUE(ordered_calls[0].starts_with("text \"1.\" at 0,1.5 #666666ff")) << ordered_calls[0];

  // Nothing for a dot without room.
  toolkit::RecordingRenderer renderer;
  // The bounds are half a pixel wide but 20 high, so one short side is enough for the marker to
  // draw nothing.
  EXPECT_TRUE(bullet_list::BulletMarker{16.0f}.draw({}, renderer, toolkit::Theme::light(), {0, 0, 0.5f, 20},
                                                    toolkit::Cursor::unavailable())
                  .empty());
}

struct CheckboxPoint {
  float x;
  float y;
};

// Draws the checkbox directly, without a simulator, so coordinates are relative to its own bounds.
// The primitives of all returned geometries are joined in painting order; how they are split among
// geometries does not matter to the caller.
std::vector<toolkit::drawing::Primitive> checkbox_primitives(float font_size, float height, bool checked) {
  const task_list::TaskCheckbox checkbox{7, toolkit::Color::from_rgb8(0x38, 0x74, 0x9C), toolkit::Color::white(),
                                         font_size, checked};
  toolkit::RecordingRenderer renderer;
  const auto geometry =
      checkbox.draw({}, renderer, toolkit::Theme::light(), {0, 0, 24, height}, toolkit::Cursor::unavailable());
  std::vector<toolkit::drawing::Primitive> out;
  for (const auto& g : geometry) out.insert(out.end(), g.primitives().begin(), g.primitives().end());
  return out;
}

TEST_F(ListRenderersTest, CheckboxGeometry) {
  using toolkit::drawing::Path;
  // Meant for the fill and the outline. On a path that starts with something other than a
  // rectangle std::get throws, and an empty path makes at(0) throw, so a wrong shape fails the
  // test.
  const auto box_of = [](const toolkit::drawing::Primitive& primitive) {
    return std::get<Path::Rectangle>(primitive.path.commands().at(0));
  };

  // Size 16: a box of side 14 (13.6 is below the least) at (5, 4.12), filled, outlined and ticked.
  const auto checked = checkbox_primitives(16.0f, 24.0f, true);
  ASSERT_EQ(checked.size(), 3u);
  const Path::Rectangle box = box_of(checked[0]);
  // Centred across: (24 - 14) / 2 = 5. Vertically the centre would be 5 as well, but the box sits
  // 0.88 higher, at 4.12.
  EXPECT_NEAR(box.top_left.x, 5.0f, 1e-4);
  EXPECT_NEAR(box.top_left.y, 4.12f, 1e-4);
  EXPECT_EQ(box.size, (toolkit::Size{14, 14}));
  EXPECT_EQ(box.radius, (std::array<float, 4>{3, 3, 3, 3}));
  EXPECT_TRUE(std::holds_alternative<toolkit::drawing::Fill>(checked[0].style));
  const auto& outline = std::get<toolkit::drawing::Stroke>(checked[1].style);
  EXPECT_EQ(box_of(checked[1]), box);
  EXPECT_EQ(outline.width, 1.5f);
  EXPECT_EQ(outline.cap, toolkit::drawing::LineCap::Butt);
  const auto& tick = std::get<toolkit::drawing::Stroke>(checked[2].style);
  EXPECT_EQ(tick.color, toolkit::Color::white());
  EXPECT_EQ(tick.width, 2.0f);
  EXPECT_EQ(tick.cap, toolkit::drawing::LineCap::Round);
  EXPECT_EQ(tick.join, toolkit::drawing::LineJoin::Round);
  // The corners scale with the box. The first is about 0.222 of the side across and half of it
  // down: 5 + 3.11 = 8.11 and 4.12 + 7 = 11.12.
  const std::vector<CheckboxPoint> expected{{8.11f, 11.12f}, {10.83f, 13.84f}, {15.89f, 8.01f}};
  const auto& commands = checked[2].path.commands();
  ASSERT_EQ(commands.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The path must start with a move and go on with lines; std::get throws on any other kind of
    // command, so the shape is checked along with the points.
    const toolkit::Point p = i == 0 ? std::get<Path::MoveTo>(commands[i]).to : std::get<Path::LineTo>(commands[i]).to;
    // The expected corners are rounded to two decimals, which can be off by 0.005, hence the
    // tolerance just above that.
    EXPECT_NEAR(p.x, expected[i].x, 0.006) << i;
    EXPECT_NEAR(p.y, expected[i].y, 0.006) << i;
  }

  // Unchecked: the outline alone. Size 20: side 17.
  const auto unchecked = checkbox_primitives(16.0f, 24.0f, false);
  ASSERT_EQ(unchecked.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<toolkit::drawing::Stroke>(unchecked[0].style));
  // Here 0.85 of the font size gives 17, above the least side of 14, so the box grows with the
  // text; at size 16 the same share is the 13.6 that was raised to 14.
  EXPECT_EQ(box_of(checkbox_primitives(20.0f, 30.0f, false)[0]).size, (toolkit::Size{17, 17}));
  EXPECT_TRUE(checkbox_primitives(16.0f, 0.5f, true).empty());
}

// These contexts skip context_for, so no nested render is set, and the renderers must stop rather
// than drop the children. EXPECT_DEATH runs its statement in a child process, which lets the
// second check run after the first has died.
TEST(ListRenderersDeathTest, AListWithoutTheNestedRenderStops) {
  RendererRegistry registry;
  const EditorStyle style;
  const EditorFonts fonts = EditorFonts::from_style(style);
  const Node list = t::bullet_list(t::li(t::p("a")));
  const RenderContext context = test_render_context(list, registry, style, fonts, 800.0f);
  EXPECT_DEATH(bullet_list::render_bullet_list(context), "render_block callback must be provided");
  EXPECT_DEATH(task_list::render_task_list(context), "render_block callback must be provided");
}

}  // namespace
}  // namespace editor_widgets::renderers
