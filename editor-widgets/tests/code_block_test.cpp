// Code blocks: the spans and carets the code becomes (selection, own caret, collaborators), and the box around it:
// presses beside the text, wrapping inside a long token, the search match's identifier, the name tags drawn in
// the code itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_core/model/selection.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/renderers/code_block.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "fixture.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers {
namespace {

namespace t = editor_core::test;
using editor_core::model::Node;
using editor_core::model::Selection;

// Names a colour by its palette index, as in "c12" or "sel13", and falls back to hex for colours
// outside the palette, such as a collaborator's "#c03070ff". The search runs from the last entry
// down, so if two entries share a colour the higher index is the name the expected strings must
// use.
std::string colour_name(toolkit::Color colour) {
  const EditorPalette& palette = EditorPalette::light();
  // The test compares before it decrements, so index 0 is still visited and the unsigned counter
  // does not wrap inside the loop.
  for (std::size_t i = EditorPalette::size; i-- > 0;) {
    if (palette[i] == colour) return std::to_string(i);
  }
  return toolkit::to_hex(colour);
}

// GoogleTest builds a new fixture for each test, so renderers registered or collaborators set in
// one test do not reach the next.
class CodeBlockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }

  // Reads the collaborators field at the moment of the call, so a test must fill that field first.
  RenderContext context_for(const Node& block, std::size_t pos = 0) const {
    RenderContext context = test_render_context(block, registry, style, fonts, 800.0f, pos);
    context.collaborator_cursors = collaborators;
    return context;
  }

  // Each span as 'text' [sel], then each caret as ^<after span> [name] c<colour>.
  std::string describe(const code_block::CodeBlockSpans& data) const {
    std::string out;
    for (const toolkit::Span& span : data.spans) {
      if (!out.empty()) out += " | ";
      out += "'" + span.text + "'";
      // Font, size and the absence of a text colour are checked here for each span, which keeps
      // them out of the expected strings.
      EXPECT_EQ(span.font, fonts.code_font);
      EXPECT_EQ(span.size, 13.6f);
      EXPECT_FALSE(span.color);
      if (span.highlight) out += " sel" + colour_name(std::get<toolkit::Color>(span.highlight->background));
    }
    for (const rich_text::CaretMarker& marker : data.markers) {
      out += " ^";
      // A marker without a position stands before the first span and prints as "-"; position 0
      // means after span 0, so "'abc' | 'def' ^0" has its caret between the two.
      out += marker.position ? std::to_string(*marker.position) : "-";
      if (marker.label) out += " " + *marker.label;
      out += " c" + colour_name(marker.color);
      // The own caret's width of 1.5 is left out; another width is cut to three characters, so
      // 2.0, printed by to_string as "2.000000", becomes "/w2.0".
      out += marker.width == 1.5f ? "" : "/w" + std::to_string(marker.width).substr(0, 3);
    }
    return out;
  }

  RendererRegistry registry;
  EditorStyle style;
  // Built from style, so it must stay declared after it: members are initialised in order of
  // declaration.
  EditorFonts fonts = EditorFonts::from_style(style);
  std::vector<CollaboratorCursor> collaborators;
};

TEST_F(CodeBlockTest, SpansAndCarets) {
  struct Case {
    const char* name;
    Node block;
    Selection selection;
    std::vector<CollaboratorCursor> collaborators;
    std::string expected;
  };
  // Each block at 0, so its text starts at 1.
  const std::vector<Case> cases{
      {"an empty block: one space, the caret at its start", t::code_block(), Selection::cursor(1), {},
       "' ' ^- c12"},
      {"an empty block without the caret", t::code_block(), Selection::cursor(40), {}, "' '"},
      {"a selection entering from before: highlighted from the start, the caret at its end",
       t::code_block("abcdef"), Selection::text(0, 4), {}, "'abc' sel13 | 'def' ^0 c12"},
      {"the same selection made backwards: its caret is outside the block", t::code_block("abcdef"),
       Selection::text(4, 0), {}, "'abc' sel13 | 'def'"},
      {"a selection across two text nodes, marks ignored; collaborators not shown inside it",
       t::code_block(t::bold("ab"), "cd"), Selection::text(2, 4), {{"Ann", "#C03070", 2}},
       "'a' | 'b' sel13 | 'c' sel13 | 'd' ^2 c12"},
      {"two collaborators at one place show the first; one at the own caret is hidden",
       t::code_block("abc"), Selection::cursor(3), {{"Ann", "#C03070", 2}, {"Bo", "#3070C0", 2}, {"Cy", "#30C070", 3}},
       "'a' | 'b' | 'c' ^0 Ann c#c03070ff/w2.0 ^1 c12"},
      {"at the very start every collaborator shows, then the own caret", t::code_block("abc"), Selection::cursor(1),
       {{"Ann", "#C03070", 1}, {"Bo", "##3070C0", 1}},
       "'abc' ^- Ann c#c03070ff/w2.0 ^- Bo c#3070c0ff/w2.0 ^- c12"},
      {"a colour of five digits has no caret; one outside the block none either", t::code_block("abc"),
       Selection::cursor(40), {{"Ann", "#C0307", 2}, {"Bo", "#3070C0", 9}, {"Cy", "#30C070", 4}},
       "'abc' ^0 Cy c#30c070ff/w2.0"},
      {"a collaborator whose colour does not read hides no other caret", t::code_block("abc"), Selection::cursor(40),
       {{"Ann", "teal", 2}, {"Bo", "#3070C0", 2}}, "'a' | 'bc' ^0 Bo c#3070c0ff/w2.0"},
      {"a node selection around the block: all of it highlighted", t::code_block("ab"), Selection::node(0, 4), {},
       "'ab' sel13"},
      {"characters, not bytes", t::code_block("h\u00e9llo w\u00f6rld"), Selection::cursor(9), {},
       "'h\u00e9llo w\u00f6' | 'rld' ^0 c12"},
  };
  for (const Case& c : cases) {
    // The trace also names the case when one of the checks inside describe fails.
    SCOPED_TRACE(c.name);
    collaborators = c.collaborators;
    EXPECT_EQ(describe(code_block::build_code_block_spans(context_for(c.block), c.selection)), c.expected);
  }
}

TEST_F(CodeBlockTest, OwnCaretFollowsTheContext) {
  const Node block = t::code_block("ab");
  RenderContext context = context_for(block);
  context.caret_accent = true;
  context.caret_visible = false;
  context.caret_bias_forward = false;
  context.preedit = "xyz";  // an input method's text is not shown in code
  const auto data = code_block::build_code_block_spans(context, Selection::cursor(2));
  // The first 13 characters end just before the colour, which differs here from the usual c12 and
  // is checked on the next line.
  EXPECT_EQ(describe(data).substr(0, 13), "'a' | 'b' ^0 ");
  EXPECT_EQ(data.markers[0].color, EditorPalette::light()[11]);
  EXPECT_FALSE(data.markers[0].visible);
  EXPECT_FALSE(data.markers[0].bias_forward);
  // This is 20.4, the height of one line that the layout tests below add up.
  EXPECT_EQ(data.line_height, 13.6f * 1.5f);
  EXPECT_EQ(data.text_map.text, "ab");
}

// Walks the widget tree and gathers the identifiers of its containers. The call to children is
// what carries the walk further down; without it nested containers would be missed.
struct IdCollector final : toolkit::Operation {
  void container(const toolkit::Id* id, const toolkit::Rectangle& /*bounds*/,
                 const std::function<void(toolkit::Operation&)>& children) override {
    if (id != nullptr) ids.push_back(id->str());
    children(*this);
  }
  std::vector<std::string> ids;
};

TEST_F(CodeBlockTest, TheBox) {
  const Node code = t::code_block("let answer = 42;");
  // Block spacing 12: 15 above the box, 21 below; 8 inside it around one line of 20.4.
  RenderContext context = context_for(code, 30);
  // The block is at 30, so its 16 characters run from 31 to 47 and this match covers offsets 3 to
  // 9.
  context.current_match = {{34, 40}};  // inside the code: the identifier, no highlight
  toolkit::testing::Simulator sim{
      code_block::code_block_element(context, code_block::build_code_block_spans(context, Selection::cursor(100))),
      {400, 300}};
  EXPECT_FLOAT_EQ(sim.layout().size().height, 15 + 8 + 20.4f + 8 + 21);
  IdCollector ids;
  sim.operate(ids);
  EXPECT_EQ(ids.ids, std::vector<std::string>{"current-search-match-block"});
  const std::vector<std::string> calls = sim.draw_calls();
  ASSERT_FALSE(calls.empty());
  const EditorPalette& palette = EditorPalette::light();
  // The box starts below the 15 of spacing and is 8 + 20.4 + 8 = 36.4 high; the spacing itself is
  // not painted.
  EXPECT_EQ(calls[0], "quad 0,15 400x36.4 " + toolkit::to_hex(palette[27]) + " radius=4,4,4,4 border=1" +
                          toolkit::to_hex(palette[20]))
      << "the box";
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_FALSE(calls[i].starts_with("quad")) << "no highlight";

  // A press on the box's padding, or the spacing, puts the caret after the code; one on the text where it is.
  sim.click({200, 5});
  sim.click({395, 30});
  // The line of text spans 23 to 43.4 vertically and starts 8 from the left, so this point falls
  // on the first character and gives offset 0.
  sim.click({9, 30});
  std::vector<EditorMessage::TextPressed> presses;
  for (const EditorMessage& message : sim.messages<EditorMessage>()) {
    if (const auto* press = std::get_if<EditorMessage::TextPressed>(&message.value)) presses.push_back(*press);
  }
  // Stops the test here if a press is missing, since the lines below index the vector. The offset
  // 16 in the first two is the length of the code.
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0], (EditorMessage::TextPressed{0, 30, 16}));
  EXPECT_EQ(presses[1], (EditorMessage::TextPressed{0, 30, 16}));
  EXPECT_EQ(presses[2].block_position, 30u);
  EXPECT_EQ(presses[2].offset, 0u);

  // Outside the code the match gives no identifier.
  context.current_match = {{48, 50}};
  // The block takes 18 positions, its 16 characters and one at each side, so it ends at 48 and a
  // match from 48 to 50 begins just after it.
  sim.rebuild(code_block::code_block_element(context, code_block::build_code_block_spans(context, Selection{})));
  // A new collector is needed because the first one still holds the identifier it found.
  IdCollector none;
  sim.operate(none);
  EXPECT_TRUE(none.ids.empty());
}

TEST_F(CodeBlockTest, ALongTokenBreaksInsideAndLinesWrapAtWords) {
  // The context is still made for a width of 800; the narrower width comes from the simulator's
  // window.
  const auto height_at = [&](const Node& code, float width) {
    RenderContext context = context_for(code);
    toolkit::testing::Simulator sim{
        code_block::code_block_element(context, code_block::build_code_block_spans(context, Selection::cursor(100))),
        {width, 1000}};
    return sim.layout().size().height;
  };
  const float one_line = 15 + 8 + 20.4f + 8 + 21;
  EXPECT_FLOAT_EQ(height_at(t::code_block("short"), 300), one_line);
  // Asks for at least three lines more than the single one, each 20.4 high, with 0.5 of slack for
  // rounding.
  EXPECT_GT(height_at(t::code_block(std::string(120, 'x')), 300), one_line + 3 * 20.4f - 0.5f);
  // The threshold of 20 is just under one line height, so a single wrap is enough to pass.
  EXPECT_GT(height_at(t::code_block("alpha beta gamma delta epsilon zeta eta theta"), 150), one_line + 20.0f);
}

// In a table cell the table collects its paragraphs' name tags to draw them above the cells; a code block draws its
// own, so that the cell clips them.
TEST_F(CodeBlockTest, DrawsItsOwnNameTagsInATableCell) {
  // This test draws through render_block, which needs the registry filled; the tests above call
  // code_block_element directly and register nothing.
  register_block_renderers(registry);
  auto labels = std::make_shared<std::vector<CursorLabel>>();
  const auto draw_in_cell = [&](const Node& block) {
    RenderContext context = context_for(block, 0);
    // The context gets the address of the shared pointer, so labels has to outlive the drawing; it
    // is also the same list for both draws below.
    context.cursor_labels = &labels;
    toolkit::testing::Simulator sim{render_block::render_block(context, {}, true), {300, 200}};
    return sim.draw_calls();
  };
  collaborators = {{"Ann", "#C03070", 2}};
  // The code block is drawn first, while the list is still empty, so a label it handed over would
  // show up in the next check.
  const auto code_calls = draw_in_cell(t::code_block("abc"));
  EXPECT_TRUE(labels->empty());
  EXPECT_TRUE(std::ranges::any_of(code_calls, [](const std::string& call) { return call.starts_with("text \"Ann\""); }));

  // The counterpart: the same collaborator in a paragraph does reach the list, which shows that
  // the empty list above comes from the code block and not from the setup.
  const auto paragraph_calls = draw_in_cell(t::p("abc"));
  ASSERT_EQ(labels->size(), 1u);
  EXPECT_EQ(labels->front().label, "Ann");
  EXPECT_FALSE(
      std::ranges::any_of(paragraph_calls, [](const std::string& call) { return call.starts_with("text \"Ann\""); }));
}

}  // namespace
}  // namespace editor_widgets::renderers
