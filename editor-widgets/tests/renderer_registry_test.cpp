// The renderer registry: replacement by name, text styles by node type, and the mark renderers' palette copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor_core/extensions/extension.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"

namespace editor_widgets::renderers {
namespace {

using editor_core::model::Mark;
using editor_core::model::MarkType;
using editor_core::model::Node;
using editor_core::model::NodeTypePtr;

// Walks the default extensions' node types for an exact name match. A miss is recorded as a
// non-fatal failure and yields null, so the caller has to check the result before building a node
// from it.
NodeTypePtr node_type_named(std::string_view name) {
  for (const auto& extension : editor_core::extensions::default_extensions()) {
    for (auto& type : extension->node_types()) {
      if (type->name == name) return type;
    }
  }
  ADD_FAILURE() << "no node type " << name;
  return nullptr;
}

// Each call makes a new closure behind its own pointer, so two results held at once differ even
// though they behave the same. The replacement test tells its renderers apart by that.
BlockRenderer declining() {
  return std::make_shared<const BlockRendererFn>([](RenderContext) { return std::optional<toolkit::Element>{}; });
}

TEST(RendererRegistryTest, ALaterRegistrationReplacesAndReleasesTheEarlierOne) {
  RendererRegistry registry;
  BlockRenderer first = declining();
  std::weak_ptr<const BlockRendererFn> first_alive = first;
  // Moved in, so the test keeps no strong reference and the weak pointer can expire once the entry
  // is replaced. A copy kept here would hold the first renderer alive.
  registry.register_block_renderer("table", std::move(first));
  const BlockRenderer second = declining();
  registry.register_block_renderer("table", second);

  EXPECT_TRUE(first_alive.expired());
  ASSERT_NE(registry.block_renderer("table"), nullptr);
  // Compares pointers, not behaviour: the entry must be the second closure itself. Lookup gives
  // null for a name without an entry and is case-sensitive, hence the miss on "Table" below.
  EXPECT_EQ(*registry.block_renderer("table"), second);
  EXPECT_EQ(registry.block_renderer_count(), 1u);
  EXPECT_EQ(registry.block_renderer("Table"), nullptr);
  EXPECT_EQ(registry.block_renderer("paragraph"), nullptr);
}

TEST(RendererRegistryTest, TextStylesFollowTheNodeTypeNameAndDefaultToScaleOne) {
  RendererRegistry registry;
  for (const auto& extension : editor_core::extensions::default_extensions()) {
    if (auto style = extension->text_style()) registry.register_text_style(std::string{extension->name()}, style);
  }
  EXPECT_EQ(registry.text_style_count(), 6u);

  const NodeTypePtr heading = node_type_named("heading");
  const NodeTypePtr paragraph = node_type_named("paragraph");
  // Fatal, because the nodes below are built from these pointers.
  ASSERT_TRUE(heading && paragraph);
  // The style depends on the node's attributes as well as its type: one heading entry gives 1.5
  // for level 2 and 2.0 for level 1.
  EXPECT_EQ(registry.text_style(Node::make(heading, {{"level", 2}}, {})).scale, 1.5);
  EXPECT_EQ(registry.text_style(Node::make(heading, {{"level", 1}}, {})).scale, 2.0);
  EXPECT_EQ(registry.text_style(Node::new_empty(paragraph)), TextStyle{});
  EXPECT_EQ(TextStyle{}.scale, 1.0);
}

// The mark type is built by hand with nothing but a name, so the styles checked below cannot
// depend on an extension's definition or on mark attributes.
Mark mark(std::string name) {
  auto type = std::make_shared<MarkType>();
  type->name = std::move(name);
  return Mark::make(type);
}

// The first dereference reaches the stored handle, the second the function it holds. A missing
// renderer is a non-fatal failure with a default style, so the remaining rows still run.
MarkStyle style_of(const RendererRegistry& registry, const std::string& name) {
  const MarkRenderer* renderer = registry.mark_renderer(name);
  if (renderer == nullptr) {
    ADD_FAILURE() << "no mark renderer " << name;
    return {};
  }
  return (**renderer)(mark(name));
}

TEST(MarkRenderersTest, ColoursAreCopiedFromThePaletteTheyWereRegisteredWith) {
  struct Case {
    const char* name;
    MarkStyle light;
    MarkStyle dark;
  };
  using toolkit::Color;
  const std::vector<Case> cases{
      {"bold", {.bold = true}, {.bold = true}},
      {"italic", {.italic = true}, {.italic = true}},
      {"underline", {.underline = true}, {.underline = true}},
      {"strikethrough", {.strikethrough = true}, {.strikethrough = true}},
      {"highlight", {.background = Color::from_rgb8(0xD2, 0xE4, 0xF4)},
       {.background = Color::from_rgb8(0x23, 0x46, 0x6E)}},
      {"code",
       {.color = Color::from_rgb8(0x8C, 0x3C, 0x64), .background = Color::from_rgb8(0xEE, 0xEE, 0xF0), .code = true},
       {.color = Color::from_rgb8(0xB4, 0x8C, 0xA0), .background = Color::from_rgb8(0x2A, 0x2A, 0x2E), .code = true}},
      {"link", {.color = Color::from_rgb8(0x2C, 0x60, 0x84)}, {.color = Color::from_rgb8(0x64, 0xA0, 0xD2)}},
  };
  RendererRegistry light;
  register_mark_renderers(light, EditorPalette::light());
  RendererRegistry dark;
  register_mark_renderers(dark, EditorPalette::dark());
  EXPECT_EQ(light.mark_renderer_count(), 7u);

  // Switching a light registry to dark re-registers only the colour-carrying three: the flag renderers stay the
  // very same closures, and the colours then agree with a registry built dark; a second switch changes nothing.
  RendererRegistry switched;
  register_mark_renderers(switched, EditorPalette::light());
  // A copy of the handle, so it still names the old closure if the entry is replaced.
  const MarkRenderer bold_before = *switched.mark_renderer("bold");
  register_palette_mark_renderers(switched, EditorPalette::dark());
  register_palette_mark_renderers(switched, EditorPalette::dark());
  EXPECT_EQ(*switched.mark_renderer("bold"), bold_before);
  // Still seven: re-registering replaces by name and adds no entries.
  EXPECT_EQ(switched.mark_renderer_count(), 7u);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(style_of(light, c.name), c.light);
    EXPECT_EQ(style_of(dark, c.name), c.dark);
    EXPECT_EQ(style_of(switched, c.name), c.dark);
  }
}

}  // namespace
}  // namespace editor_widgets::renderers
