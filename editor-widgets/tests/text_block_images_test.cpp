// Text blocks as they look, against reference images in both palettes: every mark, a selection over a search
// match, a collaborator's caret and name, an input method's text, a checked task's text, the title and the six
// heading levels. Set VARLO_UPDATE_REFERENCE=1 to write new references after a deliberate change, then look at them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/search.hpp"
#include "editor_core/model/selection.hpp"
#include "editor_core_test/builders.hpp"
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
using editor_core::model::search::SearchState;

// One block of the picture with the state it is drawn under. The cases fill it with designated
// initialisers, so the fields must keep this order. The default selection lies far behind any
// text, so a block shows no caret unless it asks for one.
struct Block {
  Node node;
  Selection selection = Selection::cursor(100000);
  std::optional<SearchState> search;
  // A view, not a copy: give it text that outlives the block, such as a literal.
  std::optional<std::string_view> preedit;
  std::vector<CollaboratorCursor> collaborators;
  BlockContext block_context;
};

// Every block starts at 0 here, so its text starts at 1.
std::vector<Block> blocks() {
  std::vector<Block> out;
  out.push_back({.node = t::title("The title")});
  for (int level = 1; level <= 6; ++level) out.push_back({.node = t::h(level, "Heading " + std::to_string(level))});
  out.push_back({.node = t::p("Plain, ", t::bold("bold"), ", ", t::italic("italic"), ", ", t::underline("underlined"),
                              ", ", t::strike("struck"), ", ", t::highlight("highlighted"), ", ", t::code("code()"),
                              t::code(t::bold("bold_code")), " and ", t::link("www.example.org", "a link"), ".")});
  // "Select across a search match here": the selection runs from inside "across" into "match".
  SearchState search;
  // "Select across a " has 16 characters and the text starts at 1, so the 12 characters of "search
  // match" run from 17 to 29.
  search.matches = {{17, 29}};
  search.current_index = 0;
  // The selection covers 11 to 25 and the match starts at 17, so 17 to 25 shows a selection, the
  // current match and a highlight mark on top of each other.
  out.push_back({.node = t::p("Select across a ", t::highlight("search match"), " here."),
                 .selection = Selection::text(11, 25),
                 .search = search});
  // Ann's colour is hexadecimal, Bo's is a name. The picture covers both, though only a
  // hexadecimal colour gives a caret.
  out.push_back({.node = t::p("A collaborator is typing here, the caret blinking on."),
                 .selection = Selection::cursor(8),
                 .collaborators = {{"Ann", "#C03070", 30}, {"Bo", "teal", 5}}});
  // Position 12 is right after the 11 characters, so the composed text follows at the end of the
  // line.
  out.push_back({.node = t::p("Composing: "), .selection = Selection::cursor(12), .preedit = "niho"});
  out.push_back({.node = t::p("Buy milk and ", t::bold("bread")),
                 .block_context = {.kind = BlockContextKind::TaskItem, .checked = true, .indent = 30.0f}});
  return out;
}

// The parameter is true for the dark palette.
class TextBlockImagesTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
};

TEST_P(TextBlockImagesTest, MatchTheReference) {
  const bool is_dark = GetParam();
  const EditorPalette& palette = EditorPalette::of(is_dark);
  RendererRegistry registry;
  register_default_text_styles(registry);
  // The mark renderers take the palette when they are registered, so each run fills a registry of
  // its own.
  register_mark_renderers(registry, palette);
  const EditorStyle style;
  const EditorFonts fonts = EditorFonts::from_style(style);
  const std::vector<Block> all = blocks();

  toolkit::Flex column = toolkit::column();
  // By reference, because the search pointer handed on below points into the block and a copy made
  // per turn would be gone by the time the image is rendered.
  for (const Block& block : all) {
    RenderContext context = test_render_context(block.node, registry, style, fonts, 560.0f + 160.0f, 0);
    // Must be the palette the marks were registered with, or text and marks would mix the two.
    context.palette = &palette;
    context.preedit = block.preedit;
    context.collaborator_cursors = block.collaborators;
    const render_block::TextBlockInput input = render_block::text_block_input(context, block.block_context, false);
    // The spans are built from the same input the element gets, so both work from the same block
    // settings.
    column.push(render_block::text_block_element(
        context, input,
        render_block::build_text_block_spans(context, input,
                                             {block.selection, block.search ? &*block.search : nullptr})));
  }
  // The 20 on either side of a 600 wide window leaves 560 for the blocks.
  toolkit::testing::Simulator sim{toolkit::container(std::move(column)).padding(toolkit::Padding{24, 20, 0, 20}),
                                  {600, 760}};
  // Set before rendering, so that what the toolkit draws itself matches the palette too.
  sim.set_theme(is_dark ? toolkit::Theme::dark() : toolkit::Theme::light());
  // Each palette has its own reference file, so a change to one leaves the other's comparison
  // alone.
  toolkit::test::expect_matches_reference(sim.render(), is_dark ? "text_blocks_dark.png" : "text_blocks_light.png",
                                          "editor-widgets/tests/reference");
}

INSTANTIATE_TEST_SUITE_P(Palettes, TextBlockImagesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace editor_widgets::renderers
