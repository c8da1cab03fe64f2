// The default text block drawn by the rich text inside an editor: the editor messages its presses, drags, hovers
// and links become, and the caret cells it writes while drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <editor_core/core/editor_core.hpp>
#include <editor_core_test/builders.hpp>

#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/rich_text.hpp"
#include "fixture.hpp"
#include "toolkit/testing.hpp"

namespace editor_widgets {
namespace {

namespace t = editor_core::test;
using editor_core::model::EditorState;
using editor_core::model::Node;
using editor_core::model::Selection;

const toolkit::Tree* find_rich_text(const toolkit::Tree& tree) {
  if (tree.tag == toolkit::Tag::of<rich_text::RichTextState>()) return &tree;
  for (const toolkit::Tree& child : tree.children) {
    if (const toolkit::Tree* found = find_rich_text(child)) return found;
  }
  return nullptr;
}

TEST(TextBlockWidgetTest, PointerReportsBecomeEditorMessagesAndTheCaretBlockIsPublished) {
  toolkit::test::register_bundled_fonts();
  // The title occupies 1..4, so the paragraph starts at 4 and its text at 5; the caret is after "héllo wö".
  const Node doc = t::doc(t::title("T"), t::p("héllo ", t::link("www.example.org", "wörld")));
  auto state = EditorState::create(doc, t::schema());
  auto tr = state.tr();
  tr.set_selection(Selection::cursor(13));
  state = state.apply(tr);
  Editor editor = Editor::create(std::move(state), {}, EditorStyle{}, editor_core::extensions::default_extensions());

  renderers::RenderContext context;
  context.node = &doc.child(1);
  context.pos = 4;
  context.editor = &editor;
  context.registry = &editor.renderers;
  context.settings = &editor.style;
  context.palette = &editor.palette;
  context.fonts = &editor.fonts;
  context.viewport_width = 600.0f + static_cast<float>(editor.style.padding.horizontal());
  context.caret_bounds = &editor.caret_bounds;
  context.caret_line_info = &editor.caret_line_info;
  toolkit::testing::Simulator sim{renderers::render_block::render_block(context, {}, false), {800, 200}};

  const toolkit::Tree* text = find_rich_text(sim.tree());
  ASSERT_NE(text, nullptr);
  const auto& paragraph = *text->state.get<rich_text::RichTextState>().paragraph;
  const float after_wo = paragraph.caret_x(0, 10);  // "héllo wö" is 10 bytes, 8 characters
  const float in_plain = paragraph.caret_x(0, 3);   // after "hé", 2 characters

  sim.draw_calls();
  ASSERT_TRUE(editor.caret_bounds->has_value());
  EXPECT_EQ(**editor.caret_bounds, (toolkit::Rectangle{std::round(after_wo), 0, 1, 24}));
  ASSERT_TRUE(editor.caret_line_info->has_value());
  EXPECT_EQ((*editor.caret_line_info)->text_map.text, "héllo wörld");
  EXPECT_EQ((*editor.caret_line_info)->hit_test({after_wo, 12}), 10u);

  sim.move_to({in_plain, 12});
  sim.press();
  sim.move_to({after_wo, 20});
  sim.release();
  sim.move_to({after_wo, 12});  // over the link: a press opens it and reports no press on the text
  sim.press();
  sim.release();
  const std::vector<EditorMessage> messages = sim.messages<EditorMessage>();
  EXPECT_EQ(messages,
            (std::vector<EditorMessage>{
                EditorMessage{EditorMessage::TextHovered{4, 2}},
                EditorMessage{EditorMessage::TextPressed{12.0f, 4, 2}},
                EditorMessage{EditorMessage::TextDragged{20.0f, 4, 8}},
                EditorMessage{EditorMessage::TextHovered{4, 8}},
                EditorMessage{EditorMessage::OpenUrl{"https://www.example.org"}},
            }));
}

}  // namespace
}  // namespace editor_widgets
