// A screen of 40 paragraphs that carry every mark, a link, a search match (one of them current), the selection
// (in paragraph 5) and a collaborator (in paragraph 7), with the render context of each, as the text block
// benchmarks draw it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "editor_core/model/search.hpp"
#include "editor_core/model/selection.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "render_context_fixture.hpp"

namespace editor_widgets::bench {

inline constexpr std::size_t paragraph_count = 40;

// `edited` spells one word otherwise, at the same length, so an edit moves no later block.
inline editor_core::model::Node marked_paragraph(std::size_t i, bool edited = false) {
  namespace t = editor_core::test;
  return t::p("Paragraph " + std::to_string(100 + i) + (edited ? " starts PLAIN" : " starts plain") + ", then ",
              t::bold("bold"), ", ", t::italic("italic"), ", ", t::underline("underlined"), ", ", t::strike("struck"),
              ", ", t::highlight("highlighted"), ", ", t::code("code()"), " and ",
              t::link("www.example.org", "a link"), " before it ends in plain words.");
}

struct MarkedScreen {
  renderers::RendererRegistry registry;
  EditorStyle style;
  EditorFonts fonts = EditorFonts::from_style(style);
  std::vector<editor_core::model::Node> paragraphs;
  std::vector<std::size_t> positions;
  std::vector<CollaboratorCursor> collaborators;
  editor_core::model::search::SearchState search;
  editor_core::model::Selection selection;

  MarkedScreen() {
    renderers::register_mark_renderers(registry, EditorPalette::light());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < paragraph_count; ++i) {
      paragraphs.push_back(marked_paragraph(i));
      positions.push_back(pos);
      search.matches.push_back({pos + 3, pos + 9});
      pos += paragraphs.back().node_size();
    }
    search.current_index = 0;
    selection = editor_core::model::Selection::text(positions[5] + 4, positions[5] + 30);
    collaborators.push_back({"Ann", "#C03070", positions[7] + 12});
  }

  renderers::RenderContext context(std::size_t i, float viewport_width = 816.0f) const {
    renderers::RenderContext context =
        renderers::test_render_context(paragraphs[i], registry, style, fonts, viewport_width, positions[i]);
    context.collaborator_cursors = collaborators;
    return context;
  }
};

}  // namespace editor_widgets::bench
