// Block dispatch over the 1,000 blocks of a mixed document (paragraphs, headings, code blocks, and block quotes
// whose renderer draws their paragraph through the nested-render callback), elements built but not laid out,
// against building as many default text blocks directly with the same fonts and width: the ratio is what the
// dispatch adds (registry look-up, context copy, callbacks, text style) to the element it builds anyway.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_core/extensions/extension.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/widgets.hpp"

namespace {

using editor_core::model::Node;
using namespace editor_widgets;
using namespace editor_widgets::renderers;

// Holds what both benchmarks read. The blockquote renderer keeps a pointer into
// `quoted_paragraph`, so a built Document must stay where it is: a copy's or moved object's
// registry would still point into the first one.
struct Document {
  RendererRegistry registry;
  EditorStyle style;
  // Read from `style`, so it has to be declared after it: members are initialised in declaration
  // order.
  EditorFonts fonts = EditorFonts::from_style(style);
  std::vector<Node> blocks;
  std::optional<Node> quoted_paragraph;

  Document() {
    const auto extensions = editor_core::extensions::default_extensions();
    editor_core::model::NodeTypePtr paragraph, heading, code_block, blockquote, text;
    for (const auto& extension : extensions) {
      if (auto style_fn = extension->text_style()) {
        registry.register_text_style(std::string{extension->name()}, style_fn);
      }
      for (auto& type : extension->node_types()) {
        // Types are picked by name, as the extensions come in no order this code relies on. All
        // five must be found before `with_text` runs, since it captures `text` by reference.
        if (type->name == "paragraph") paragraph = type;
        if (type->name == "heading") heading = type;
        if (type->name == "code_block") code_block = type;
        if (type->name == "blockquote") blockquote = type;
        if (type->name == "text") text = type;
      }
    }
    auto with_text = [&](editor_core::model::NodeTypePtr type, editor_core::model::Attrs attrs, int i) {
      return Node::make(std::move(type), std::move(attrs),
                        editor_core::model::Fragment(std::vector<Node>{
                            Node::text(text, "Block " + std::to_string(i) + " of a mixed document")}));
    };
    // The index -1 gives "Block -1 of a mixed document", a text that none of the blocks 0 to 999
    // has.
    quoted_paragraph = with_text(paragraph, {}, -1);
    for (int i = 0; i < 1000; ++i) {
      // The remainder gives 250 blocks of each kind, interleaved: block 5 is a heading, block 7 a
      // block quote.
      switch (i % 4) {
        case 0: blocks.push_back(with_text(paragraph, {}, i)); break;
        case 1: blocks.push_back(with_text(heading, {{"level", 2}}, i)); break;
        case 2: blocks.push_back(with_text(code_block, {}, i)); break;
        // Left without text of its own: the renderer registered below draws `quoted_paragraph` in
        // its place.
        case 3: blocks.push_back(Node::new_empty(blockquote)); break;
      }
    }
    const Node* child = &*quoted_paragraph;
    registry.register_block_renderer(
        "blockquote", std::make_shared<const BlockRendererFn>([child](RenderContext context) {
          // Only the node changes, so the paragraph is drawn at the quote's own position. The
          // callback is read from `context`, which stays intact when `nested` is moved away.
          RenderContext nested = context;
          nested.node = child;
          return std::optional<toolkit::Element>{(*context.render_block)(
              std::move(nested), BlockContext{BlockContextKind::Blockquote, false, 0.0f})};
        }));
  }

  RenderContext context(const Node& node, std::size_t pos) const {
    return test_render_context(node, registry, style, fonts, 816.0f, pos);
  }
};

// Built on the first call, which both benchmarks make before their timed loop, so set-up is not
// measured.
const Document& document() {
  static const Document built;
  return built;
}

void BM_DispatchMixedDocument(benchmark::State& state) {
  const Document& doc = document();
  for (auto _ : state) {
    std::size_t pos = 1;
    for (const Node& block : doc.blocks) {
      toolkit::Element element = render_block::render_block(doc.context(block, pos), {}, false);
      benchmark::DoNotOptimize(element.get());
      // Positions are a plain step of 10, not node sizes: block 3 gets 31. The baseline steps
      // alike, so both sides see the same values.
      pos += 10;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DispatchMixedDocument);

// Baseline: the same number of default text blocks, built straight from each block's text.
void BM_TextElementsDirectly(benchmark::State& state) {
  const Document& doc = document();
  render_block::TextBlockInput input{.regular_font = &doc.fonts.body_font,
                                     .bold_font = &doc.fonts.body_bold_font,
                                     .wrap_width = 656.0f};
  for (auto _ : state) {
    std::size_t pos = 1;
    for (const Node& block : doc.blocks) {
      // A quote node here holds no text, so its paragraph is used instead, the one the dispatch
      // ends up drawing.
      const Node& shown = block.type_name() == "blockquote" ? *doc.quoted_paragraph : block;
      input.node = &shown;
      input.pos = pos;
      toolkit::Element element = render_block::render_text_block(doc.context(shown, pos), input);
      benchmark::DoNotOptimize(element.get());
      pos += 10;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TextElementsDirectly);

}  // namespace
