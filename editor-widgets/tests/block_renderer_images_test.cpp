// Lists, task lists, a quote, a rule and a code block as they look, against reference images in both palettes:
// bullet and ordered lists nested four levels, checked and unchecked tasks with a nested list, a quote holding a
// list, a code block with a selection, the own caret, a collaborator's caret and a token too long for its line.
// Set VARLO_UPDATE_REFERENCE=1 to write new references after a deliberate change, then look at them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/selection.hpp"
#include "editor_core_test/builders.hpp"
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

// A list nested `levels` deep under each first item, two items a level.
Node nested(Node (*list)(std::vector<Node>), int levels, const std::string& word) {
  std::vector<Node> items;
  for (int i = 0; i < 2; ++i) {
    const std::string text = word + " " + std::to_string(levels) + "." + std::to_string(i + 1);
    if (i == 0 && levels > 0) {
      items.push_back(t::li(t::p(text), nested(list, levels - 1, word)));
    } else {
      items.push_back(t::li(t::p(text)));
    }
  }
  return list(std::move(items));
}

Node bullets(std::vector<Node> items) { return t::node("bullet_list", {}, {items.begin(), items.end()}); }
Node numbers(std::vector<Node> items) { return t::node("ordered_list", {}, {items.begin(), items.end()}); }

class BlockRendererImagesTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
};

TEST_P(BlockRendererImagesTest, MatchTheReference) {
  const bool is_dark = GetParam();
  const EditorPalette& palette = EditorPalette::of(is_dark);
  RendererRegistry registry;
  register_default_text_styles(registry);
  register_mark_renderers(registry, palette);
  register_block_renderers(registry);
  EditorStyle style;
  style.padding = {0.0, 0.0, 0.0, 0.0};
  const EditorFonts fonts = EditorFonts::from_style(style);
  constexpr float width = 560.0f;

  const std::vector<Node> blocks{
      nested(bullets, 4, "Point"),
      nested(numbers, 4, "Step"),
      t::task_list(t::task_item(true, t::p("Done and struck"), t::task_list(t::task_item(false, t::p("Nested to do")))),
                   t::task_item(false, t::p("Still to do"), t::bullet_list(t::li(t::p("a note under it"))))),
      t::blockquote(t::p("Quoted words"), t::bullet_list(t::li(t::p("a quoted point")), t::li(t::p("another")))),
      t::hr(),
  };
  toolkit::Flex column = toolkit::column();
  for (const Node& block : blocks) {
    RenderContext context = test_render_context(block, registry, style, fonts, width, 0);
    context.palette = &palette;
    column.push(render_block::render_block(context, {}, false));
  }
  // The code block at 0, its text from 1: "main()" selected, a collaborator after "let". A selection hides the
  // collaborators of the text node it touches, so the code is two nodes (a mark splits them; code ignores marks).
  const Node code = t::code_block("fn main() {\n", t::bold("    let x = \"" + std::string(70, 'w') + "\";\n}"));
  const std::vector<CollaboratorCursor> collaborators{{"Ann", "#C03070", 20}};
  RenderContext context = test_render_context(code, registry, style, fonts, width, 0);
  context.palette = &palette;
  context.collaborator_cursors = collaborators;
  column.push(code_block::code_block_element(context, code_block::build_code_block_spans(context, Selection::text(4, 10))));

  toolkit::testing::Simulator sim{toolkit::container(std::move(column)).padding(toolkit::Padding{24, 20, 0, 20}),
                                  {600, 1280}};
  sim.set_theme(is_dark ? toolkit::Theme::dark() : toolkit::Theme::light());
  toolkit::test::expect_matches_reference(sim.render(),
                                          is_dark ? "block_renderers_dark.png" : "block_renderers_light.png",
                                          "editor-widgets/tests/reference");
}

INSTANTIATE_TEST_SUITE_P(Palettes, BlockRendererImagesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace editor_widgets::renderers
