// A nested render must cost no allocation: the dispatch hands the child plain callbacks and copies the context
// without copying strings or tables. Counted with a replaced operator new that counts
// only on this thread and only while asked to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "editor_core/extensions/extension.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/widgets.hpp"
#include "varlo_test/counting_new.hpp"

namespace editor_widgets::renderers {
namespace {

using editor_core::model::Node;

TEST(RenderBlockAllocationTest, ANestedRenderAllocatesNothing) {
  // The counter must see allocations at all, or a zero below proves nothing.
  ASSERT_GE(varlo_test::allocations_of([] { auto probe = std::make_unique<std::string>(64, 'x'); }), 1u);

  editor_core::model::NodeTypePtr blockquote_type, image_type;
  for (const auto& extension : editor_core::extensions::default_extensions()) {
    for (auto& type : extension->node_types()) {
      if (type->name == "blockquote") blockquote_type = type;
      if (type->name == "image") image_type = type;
    }
  }
  ASSERT_TRUE(blockquote_type && image_type);
  const Node blockquote = Node::new_empty(blockquote_type);
  const Node image = Node::new_empty(image_type);

  // The child hands back an element built beforehand, so whatever is counted is the dispatch's own cost.
  std::optional<toolkit::Element> prepared{toolkit::text("picture")};
  std::optional<std::size_t> nested_allocations;
  RendererRegistry registry;
  registry.register_block_renderer("image", std::make_shared<const BlockRendererFn>([&](RenderContext) {
                                     return std::exchange(prepared, std::nullopt);
                                   }));
  registry.register_block_renderer(
      "blockquote",
      std::make_shared<const BlockRendererFn>([&](RenderContext context) -> std::optional<toolkit::Element> {
        RenderContext child = context;
        child.node = &image;
        std::optional<toolkit::Element> element;
        nested_allocations = varlo_test::allocations_of(
            [&] { element.emplace((*context.render_block)(std::move(child), BlockContext{})); });
        return element;
      }));

  const EditorStyle style;
  const EditorFonts fonts = EditorFonts::from_style(style);
  RenderContext context = test_render_context(blockquote, registry, style, fonts, 816.0f);
  const auto caret_bounds = std::make_shared<std::optional<toolkit::Rectangle>>();
  context.caret_bounds = &caret_bounds;
  render_block::render_block(context, {}, false);

  ASSERT_TRUE(nested_allocations);
  EXPECT_EQ(*nested_allocations, 0u);
}

}  // namespace
}  // namespace editor_widgets::renderers
