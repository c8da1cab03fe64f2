// Block quotes and horizontal rules laid out with real text blocks through the dispatch: the bar beside the quoted
// blocks, their spacing, the space after; the rule's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_core/extensions/extension.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/renderers/blockquote.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "fixture.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/testing.hpp"

namespace editor_widgets::renderers {
namespace {

namespace t = editor_core::test;
using editor_core::model::Node;

// Unlike the list tests, this fixture registers the block renderers, so quoted text and lists are
// really laid out and the heights can be checked as sums of line heights and spacings.
class QuoteAndRuleTest : public ::testing::Test {
 protected:
  // Text is measured here, so the fonts have to be registered before the first layout; once for
  // the suite is enough.
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
  QuoteAndRuleTest() {
    register_block_renderers(registry);
    // A fixed spacing and no padding, so that every expected height below adds up from lines of 24
    // and gaps of 16.
    style.block_spacing = 16.0;
    style.padding = {0.0, 0.0, 0.0, 0.0};
  }

  toolkit::testing::Simulator draw(const Node& block, const EditorPalette& palette = EditorPalette::light()) {
    RenderContext context = test_render_context(block, registry, style, fonts, 500.0f, 0);
    // The context holds a pointer, so the palette has to live until the render below has finished.
    context.palette = &palette;
    // Going through the dispatch gives the quote its nested render; called directly without one it
    // stops, as QuoteDeathTest shows.
    return toolkit::testing::Simulator{render_block::render_block(context, {}, false), {500, 400}};
  }

  // Draw calls of one kind, by their prefix.
  static std::vector<std::string> calls_starting(toolkit::testing::Simulator& sim, std::string_view prefix) {
    std::vector<std::string> out;
    for (std::string& call : sim.draw_calls()) {
      if (call.starts_with(prefix)) out.push_back(std::move(call));
    }
    return out;
  }

  RendererRegistry registry;
  EditorStyle style;
  // Initialised before the constructor's body runs, so it is made from the default style, without
  // the spacing and padding set there.
  EditorFonts fonts = EditorFonts::from_style(style);
};

TEST_F(QuoteAndRuleTest, AQuoteOfTwoParagraphs) {
  auto sim = draw(t::blockquote(t::p("first"), t::p("second")));
  // Two lines of 24, 16 apart, the bar as tall, 16 after the quote.
  EXPECT_EQ(sim.layout().size().height, 24 + 16 + 24 + 16);
  EXPECT_EQ(calls_starting(sim, "quad"), std::vector<std::string>{"quad 0,0 4x64 #e8e8e8ff"});
  const auto texts = calls_starting(sim, "text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with("text \"first\" at 16,")) << texts[0];
  EXPECT_TRUE(texts[1].starts_with("text \"second\" at 16,")) << texts[1];
  // Where a text sits within its line depends on the font, so only the difference of the two is
  // checked: one line of 24 and the gap of 16.
  float first_y = 0;
  float second_y = 0;
  std::sscanf(texts[0].c_str(), "text \"first\" at 16,%f", &first_y);
  std::sscanf(texts[1].c_str(), "text \"second\" at 16,%f", &second_y);
  EXPECT_FLOAT_EQ(second_y - first_y, 40.0f);
}

TEST_F(QuoteAndRuleTest, AQuoteHoldingAListAndAnEmptyQuote) {
  auto with_list = draw(t::blockquote(t::bullet_list(t::li(t::p("one")), t::li(t::p("two")))));
  // The list's two rows (24 + 16 each: a paragraph in a list keeps its spacing) and the quote's 16.
  EXPECT_EQ(with_list.layout().size().height, 2 * (24 + 16) + 16);
  // The bar is as tall as both rows with their spacing, 2 × 40 = 80, and leaves out the quote's
  // own 16 below.
  const auto bars = calls_starting(with_list, "quad");
  EXPECT_EQ(bars, std::vector<std::string>{"quad 0,0 4x80 #e8e8e8ff"});
  EXPECT_EQ(calls_starting(with_list, "fill #666666ff at 16,").size(), 2u) << "the dots beside the bar";

  auto empty = draw(t::blockquote());
  EXPECT_EQ(empty.layout().size().height, 16);
  // A bar of no height may be drawn or left out; the loop accepts both, but a drawn one must be 0
  // tall.
  for (const std::string& bar : calls_starting(empty, "quad")) EXPECT_EQ(bar, "quad 0,0 4x0 #e8e8e8ff");
}

TEST_F(QuoteAndRuleTest, ARule) {
  auto light = draw(t::hr());
  EXPECT_EQ(light.layout().size(), (toolkit::Size{500, 1 + 16}));
  // The whole list of calls is compared, so the rule may paint nothing besides its line. The 16
  // below it is empty space.
  EXPECT_EQ(light.draw_calls(), std::vector<std::string>{"quad 0,0 500x1 #e8e8e8ff"});
  auto dark = draw(t::hr(), EditorPalette::dark());
  EXPECT_EQ(dark.draw_calls(), std::vector<std::string>{"quad 0,0 500x1 #37373cff"});
}

TEST(QuoteDeathTest, AQuoteWithoutTheNestedRenderStops) {
  RendererRegistry registry;
  const EditorStyle style;
  const EditorFonts fonts = EditorFonts::from_style(style);
  const Node quote = t::blockquote(t::p("a"));
  EXPECT_DEATH(blockquote::render_blockquote(test_render_context(quote, registry, style, fonts, 800.0f)),
               "render_block callback must be provided");
}

}  // namespace
}  // namespace editor_widgets::renderers
