// Block dispatch: which renderer draws a block, what the default text block is given, and how container renderers
// reach the dispatch again through the context's callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor_core/extensions/extension.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers {
namespace {

using editor_core::model::Node;
using editor_core::model::NodeTypePtr;

NodeTypePtr type_named(std::string_view name) {
  for (const auto& extension : editor_core::extensions::default_extensions()) {
    for (auto& type : extension->node_types()) {
      if (type->name == name) return type;
    }
  }
  ADD_FAILURE() << "no node type " << name;
  return nullptr;
}

class RenderBlockTest : public ::testing::Test {
 protected:
  RenderBlockTest() {
    for (const auto& extension : editor_core::extensions::default_extensions()) {
      if (auto style = extension->text_style()) registry.register_text_style(std::string{extension->name()}, style);
    }
    style.padding = {40.0, 48.0, 0.0, 48.0};
  }

  RenderContext context_for(const Node& node, std::size_t pos = 1) const {
    return test_render_context(node, registry, style, fonts, 2000.0f, pos);
  }

  // The width of the text block's box for its lines (inside its press area and its spacing), or of the whole
  // element for anything else.
  static float laid_out_width(toolkit::Element element) {
    const bool text_block = dynamic_cast<toolkit::MouseArea*>(element.get()) != nullptr;
    toolkit::testing::Simulator simulator(std::move(element), {4000, 1000});
    const toolkit::Node& node = simulator.layout();
    return text_block ? node.children.at(0).children.at(0).size().width : node.size().width;
  }

  RendererRegistry registry;
  EditorStyle style;
  EditorFonts fonts = EditorFonts::from_style(style);
  Node paragraph = Node::new_empty(type_named("paragraph"));
  Node heading = Node::make(type_named("heading"), {{"level", 2}}, {});
  Node title = Node::new_empty(type_named("title"));
  Node table = Node::new_empty(type_named("table"));
  Node bullet_list = Node::new_empty(type_named("bullet_list"));
  Node blockquote = Node::new_empty(type_named("blockquote"));
};

TEST_F(RenderBlockTest, TextBlockInputsFollowTheNodeTypeAndWhereTheBlockSits) {
  struct Case {
    const Node* node;
    BlockContext block_context;
    bool in_table_cell;
    float viewport_width;
    bool heading_fonts;
    double scale;
    float wrap_width;
  };
  const BlockContext quoted{BlockContextKind::Blockquote, false, 0.0f};
  const std::vector<Case> cases{
      {&paragraph, {}, false, 2000.0f, false, 1.0, 1904.0f},
      {&paragraph, quoted, false, 816.0f, false, 1.0, 720.0f},
      {&heading, {}, false, 816.0f, true, 1.5, 720.0f},
      {&title, {}, false, 816.0f, true, 2.0, 720.0f},
      // A cell's width is used as it is: the column's padding is already outside the table.
      {&paragraph, {}, true, 200.0f, false, 1.0, 200.0f},
      {&heading, {}, true, 200.0f, true, 1.5, 200.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node->type_name() + (c.in_table_cell ? " in a cell" : " at top level"));
    RenderContext context = context_for(*c.node);
    context.viewport_width = c.viewport_width;
    const auto input = render_block::text_block_input(context, c.block_context, c.in_table_cell);
    EXPECT_EQ(input.node, c.node);
    EXPECT_EQ(*input.regular_font, c.heading_fonts ? context.fonts->heading_font : context.fonts->body_font);
    EXPECT_EQ(*input.bold_font, c.heading_fonts ? context.fonts->heading_bold_font : context.fonts->body_bold_font);
    EXPECT_EQ(input.font_scale, c.scale);
    EXPECT_EQ(input.wrap_width, c.wrap_width);
    EXPECT_EQ(input.block_context, c.block_context);
  }
}

TEST_F(RenderBlockTest, UnknownAndDeclinedBlocksGoToTheTextBlockWithTheContextAsGiven) {
  std::vector<RenderContext> seen;
  registry.register_block_renderer("blockquote", std::make_shared<const BlockRendererFn>([&](RenderContext context) {
                                     seen.push_back(std::move(context));
                                     return std::optional<toolkit::Element>{};
                                   }));
  RenderContext given = context_for(blockquote, 7);
  given.viewport_width = 816.0f;
  toolkit::Element element = render_block::render_block(given, {}, false);

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].node, &blockquote);
  EXPECT_EQ(seen[0].pos, 7u);
  EXPECT_EQ(seen[0].viewport_width, 816.0f);
  EXPECT_TRUE(seen[0].render_block && seen[0].render_block_in_table_cell);
  EXPECT_FALSE(given.render_block);
  EXPECT_NE(dynamic_cast<toolkit::MouseArea*>(element.get()), nullptr);
  EXPECT_EQ(laid_out_width(std::move(element)), 720.0f);

  // A type nobody registered (the document node here) is drawn by the text block too.
  Node doc = Node::new_empty(type_named("doc"));
  EXPECT_NE(dynamic_cast<toolkit::MouseArea*>(render_block::render_block(context_for(doc), {}, false).get()), nullptr);
}

// A table draws a cell through the table-cell callback; a list inside that cell draws its item through the plain
// callback, which must keep rendering as inside a cell (cell width, no column padding).
TEST_F(RenderBlockTest, NestedRendersKeepTheTableCellThroughAListInACell) {
  const Node* list_node = &bullet_list;
  const Node* item_node = &paragraph;
  std::vector<RenderBlockFn> list_callbacks;
  std::optional<float> item_width;
  registry.register_block_renderer(
      "table", std::make_shared<const BlockRendererFn>([&](RenderContext context) -> std::optional<toolkit::Element> {
        RenderContext cell = context;
        cell.node = list_node;
        return (*context.render_block_in_table_cell)(std::move(cell), BlockContext{}, 200.0f);
      }));
  registry.register_block_renderer(
      "bullet_list",
      std::make_shared<const BlockRendererFn>([&](RenderContext context) -> std::optional<toolkit::Element> {
        list_callbacks.push_back(context.render_block);
        RenderContext item = context;
        item.node = item_node;
        toolkit::Element element =
            (*context.render_block)(std::move(item), BlockContext{BlockContextKind::ListItem, false, 20.0f});
        item_width = laid_out_width(std::move(element));
        return toolkit::Element{toolkit::text("list")};
      }));

  // The item's lines wrap at the cell (or column) width less the list marker's 20.
  render_block::render_block(context_for(table), {}, false);
  ASSERT_TRUE(item_width);
  EXPECT_EQ(*item_width, 180.0f);

  item_width.reset();
  render_block::render_block(context_for(bullet_list), {}, false);
  ASSERT_TRUE(item_width);
  EXPECT_EQ(*item_width, 1884.0f);

  // Inside a cell and outside, the list is handed different callbacks; the same ones on every render and thread.
  render_block::render_block(context_for(bullet_list), {}, false);
  ASSERT_EQ(list_callbacks.size(), 3u);
  EXPECT_NE(list_callbacks[0], list_callbacks[1]);
  EXPECT_EQ(list_callbacks[1], list_callbacks[2]);
  std::thread([&] { render_block::render_block(context_for(bullet_list), {}, false); }).join();
  ASSERT_EQ(list_callbacks.size(), 4u);
  EXPECT_EQ(list_callbacks[3], list_callbacks[1]);
}

}  // namespace
}  // namespace editor_widgets::renderers
