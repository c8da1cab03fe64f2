// The default text block as data: which spans, carets and text map a block's text, marks, the selection, the
// search matches, the input method and the collaborators give, and the block's spacing.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "editor_core/model/search.hpp"
#include "editor_core/model/selection.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "editor_widgets/editor_message.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/testing.hpp"

namespace editor_widgets::renderers {
namespace {

namespace t = editor_core::test;
using editor_core::model::Node;
using editor_core::model::Selection;
using editor_core::model::search::SearchState;

// A colour as the light palette entry it is ("c8"; the last of equal entries, the more specific one), or as
// hexadecimal when it is none.
std::string colour_name(toolkit::Color colour) {
  // Naming colours by palette index keeps the expected strings independent of the palette's actual
  // values.
  const EditorPalette& palette = EditorPalette::light();
  // The index is unsigned, so it is tested before it is lowered: the loop runs from size - 1 down
  // to 0 and stops without wrapping round.
  for (std::size_t i = EditorPalette::size; i-- > 0;) {
    if (palette[i] == colour) return std::to_string(i);
  }
  // Seven characters of "#RRGGBB" and the terminating null.
  char hex[8];
  // Adding 0.5 before the cast rounds to the nearest step; truncation could turn 128 into 127.
  // Alpha is left out of the name.
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", static_cast<int>(colour.r * 255 + 0.5f),
                static_cast<int>(colour.g * 255 + 0.5f), static_cast<int>(colour.b * 255 + 0.5f));
  return hex;
}

// Cases are written with designated initialisers, so the fields must stay in this order. A case
// that sets no selection gets a cursor at 1000, past the end of its block, and no caret in the
// expected text.
struct SpanCase {
  const char* name;
  Node block;
  Selection selection = Selection::cursor(1000);
  std::optional<SearchState> search;
  std::optional<std::string_view> preedit;
  std::vector<CollaboratorCursor> collaborators;
  BlockContext block_context;
  // Each span as 'text' font size colour [hl<colour>] [r4] [pad] [u] [s] [->link], joined by " | ", then each
  // caret as ^<span index or -> with its label and colour.
  std::string expected;
};

class TextBlockSpansTest : public ::testing::Test {
 protected:
  TextBlockSpansTest() { register_mark_renderers(registry, EditorPalette::light()); }

  // Runs a case through the two steps under test: the block's settings first, then its spans. The
  // block sits at position 0, so its first character is at 1. The search pointer refers into `c`,
  // so the case has to live through the call.
  render_block::TextBlockSpans build(const SpanCase& c) const {
    RenderContext context = test_render_context(c.block, registry, style, fonts, 800.0f, 0);
    context.preedit = c.preedit;
    context.collaborator_cursors = c.collaborators;
    const render_block::TextBlockInput input = render_block::text_block_input(context, c.block_context, true);
    return render_block::build_text_block_spans(context, input,
                                                {c.selection, c.search ? &*c.search : nullptr});
  }

  // Compares the font with its slant removed, so italic is only a suffix and does not double the
  // list of names. "Cb" is the code face in another weight, and "?" a font that matches none,
  // which makes the expected string fail visibly.
  std::string font_name(const toolkit::Font& font) const {
    toolkit::Font upright = font;
    upright.style = toolkit::Font::Style::Normal;
    std::string name = upright == fonts.body_font              ? "R"
                       : upright == fonts.body_bold_font       ? "B"
                       : upright == fonts.heading_font         ? "H"
                       : upright == fonts.code_font            ? "C"
                       : upright.kind == fonts.code_font.kind && upright.family == fonts.code_font.family ? "Cb"
                                                                                                            : "?";
    if (font.style == toolkit::Font::Style::Italic) name += "i";
    return name;
  }

  std::string describe(const render_block::TextBlockSpans& spans) const {
    std::string out;
    for (const toolkit::Span& span : spans.spans) {
      if (!out.empty()) out += " | ";
      // A zero-width space would be invisible in a failure message, so it is spelled out.
      out += "'" + (span.text == "\u200B" ? std::string("<zw>") : span.text) + "' ";
      out += span.font ? font_name(*span.font) : "-";
      char size[16];
      // A missing size is written as 0, and %g prints 14.4 without trailing digits.
      std::snprintf(size, sizeof size, " %g", span.size.value_or(0.0f));
      out += size;
      if (span.color) out += " c" + colour_name(*span.color);
      if (span.highlight) {
        // std::get throws if the background is not a plain colour, so another kind of background
        // fails the test.
        out += " hl" + colour_name(std::get<toolkit::Color>(span.highlight->background));
        // Looks at the first corner only.
        if (span.highlight->border.radius[0] > 0) out += " r4";
      }
      if (span.padding.left != 0 || span.padding.top != 0) out += " pad";
      if (span.underline) out += " u";
      if (span.strikethrough) out += " s";
      if (span.link) out += " ->" + *span.link;
      // Checked for each span described: the line height belongs to the block, and a span with its
      // own would make lines uneven.
      EXPECT_FALSE(span.line_height.has_value());
    }
    for (const rich_text::CaretMarker& marker : spans.markers) {
      out += " ^";
      // The caret stands after the span with this index. Without a position it stands before the
      // first span, at the start of the block.
      out += marker.position ? std::to_string(*marker.position) : "-";
      if (marker.label) out += " " + *marker.label;
      out += " c" + colour_name(marker.color);
    }
    return out;
  }

  RendererRegistry registry;
  EditorStyle style;
  // Initialised from `style`, so it has to be declared after it. Tests that change the style later
  // keep these fonts.
  EditorFonts fonts = EditorFonts::from_style(style);
};

TEST_F(TextBlockSpansTest, SpansAndCaretsFollowTextMarksSelectionSearchAndCollaborators) {
  // In the selection case "abcdef" is marked throughout, 2 to 4 selects "bc" and the match 3 to 6
  // covers "cde". "c" lies in both and gets the selection's colour, "de" the match's, while "a"
  // and "f" keep the mark's. The head is at 4, after span 1, hence ^1. The zero-width space
  // appears where the font changes, is set in the font of the text after it, and takes no colour,
  // underline or strike. Carets at one position are listed with the user's own first.
  const std::vector<SpanCase> cases = {
      {.name = "empty paragraph with the caret: one space and the caret at its start",
       .block = t::p(),
       .selection = Selection::cursor(1),
       .expected = "' ' R 16 ^- c12"},
      {.name = "a zero-width space between bold and plain text, never underlined or linked",
       .block = t::p(t::bold("ab"), t::underline(t::link("x.org", "cd")), "ef"),
       .expected = "'ab' B 16 c8 | '<zw>' R 16 | 'cd' R 16 c14 u ->x.org | 'ef' R 16 c8"},
      {.name = "hrefs starting with www. get https://, others pass unchanged",
       .block = t::p(t::link("www.a.org", "a"), t::link("http://b", "b"), t::link("https://c", "c"),
                     t::link("mailto:d", "d")),
       .expected = "'a' R 16 c14 ->https://www.a.org | 'b' R 16 c14 ->http://b | 'c' R 16 c14 ->https://c | "
                   "'d' R 16 c14 ->mailto:d"},
      {.name = "selection over search over mark background; the caret at the head",
       .block = t::p(t::highlight("abcdef")),
       .selection = Selection::text(2, 4),
       .search = SearchState{.current_index = std::nullopt, .query = "cde", .matches = {{3, 6}}},
       .expected = "'a' R 16 c8 hl16 | 'bc' R 16 c8 hl13 | 'de' R 16 c8 hl17 | 'f' R 16 c8 hl16 ^1 c12"},
      {.name = "the current search match, and a backward selection's caret at its head",
       .block = t::p("abcdef"),
       .selection = Selection::text(5, 2),
       .search = SearchState{.current_index = 1, .query = "x", .matches = {{1, 2}, {6, 7}}},
       .expected = "'a' R 16 c8 hl17 | 'bcd' R 16 c8 hl13 | 'e' R 16 c8 | 'f' R 16 c8 hl18 ^0 c12"},
      {.name = "preedit after the caret, in the node's font, not document text",
       .block = t::p(t::bold("abcd")),
       .selection = Selection::cursor(3),
       .preedit = "xy",
       .expected = "'ab' B 16 c8 | 'xy' B 16 c26 u | 'cd' B 16 c8 ^0 c12"},
      {.name = "no preedit while text is selected",
       .block = t::p("abcd"),
       .selection = Selection::text(2, 3),
       .preedit = "xy",
       .expected = "'a' R 16 c8 | 'b' R 16 c8 hl13 | 'cd' R 16 c8 ^1 c12"},
      {.name = "preedit at the block start",
       .block = t::p("ab"),
       .selection = Selection::cursor(1),
       .preedit = "xy",
       .expected = "'xy' R 16 c26 u | 'ab' R 16 c8 ^- c12"},
      {.name = "a #RRGGBB collaborator drawn with its name, a named colour not",
       .block = t::p("abcd"),
       .collaborators = {{"Ann", "#FF8000", 3}, {"Bob", "red", 3}, {"Cy", "##00ff00", 1}},
       .expected = "'ab' R 16 c8 | 'cd' R 16 c8 ^- Cy c#00FF00 ^0 Ann c#FF8000"},
      {.name = "equal split points: selection start, caret, collaborator, selection end",
       .block = t::p("abcd"),
       .selection = Selection::text(5, 3),
       .collaborators = {{"Ann", "#FF8000", 3}, {"Bob", "#0000FF", 5}},
       .expected = "'ab' R 16 c8 | 'cd' R 16 c8 hl13 ^0 c12 ^0 Ann c#FF8000 ^1 Bob c#0000FF"},
      {.name = "inline code at 0.9 of the size on a rounded, padded background",
       .block = t::p("a", t::code("b()")),
       .expected = "'a' R 16 c8 | '<zw>' C 14.4 | 'b()' C 14.4 c15 hl5 r4 pad"},
      {.name = "bold italic code is synthesised from the code face",
       .block = t::p(t::italic(t::bold(t::code("x")))),
       .expected = "'x' Cbi 14.4 c15 hl5 r4 pad"},
      {.name = "a checked task item's text struck through in the muted colour, its zero-width space not",
       .block = t::p("a", t::bold("b")),
       .block_context = {.kind = BlockContextKind::TaskItem, .checked = true, .indent = 20.0f},
       .expected = "'a' R 16 c25 s | '<zw>' B 16 | 'b' B 16 c25 s"},
      {.name = "accented letters and emoji split at character offsets",
       .block = t::p("é😀x"),
       .selection = Selection::text(2, 3),
       .expected = "'é' R 16 c8 | '😀' R 16 c8 hl13 | 'x' R 16 c8 ^1 c12"},
  };
  for (const SpanCase& c : cases) {
    // Adds the case's name to a failure, as the strings alone do not tell which rule broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(build(c)), c.expected);
  }
}

TEST_F(TextBlockSpansTest, TheTextMapCoversOnlyDocumentText) {
  // The caret is after "hé" and the preedit is "hé" as well, so a map found by comparing text
  // instead of tracking where each span came from would go wrong.
  const SpanCase c{.name = "",
                   .block = t::p("hé", t::bold("llo")),
                   .selection = Selection::cursor(3),
                   .preedit = "hé"};
  const render_block::TextBlockSpans spans = build(c);
  // 'hé' | preedit 'hé' | <zw> | 'llo': the preedit repeats the text after it, and must still not be mapped.
  ASSERT_EQ(describe(spans), "'hé' R 16 c8 | 'hé' R 16 c26 u | '<zw>' B 16 | 'llo' B 16 c8 ^0 c12");
  // Just the document's characters, without the preedit and the zero-width space.
  EXPECT_EQ(spans.text_map.text, "héllo");
  // Each segment is start and end in the drawn text, then start in the document text, all in
  // bytes. "hé" takes 3 bytes, as do the preedit and the zero-width space, so "llo" is drawn at 9
  // to 12 but starts at 3 in the document.
  const std::vector<rich_text::TextSegment> expected = {{0, 3, 0}, {9, 12, 3}};
  EXPECT_EQ(spans.text_map.segments, expected);
  // Offsets in the gap from 3 to 9 give 2, the character count before it. Offset 11 is two bytes
  // into the second segment, document byte 5, with four characters before it. Offsets past the end
  // give the full 5.
  for (const auto& [rich, chars] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 0}, {1, 1}, {3, 2}, {5, 2}, {9, 2}, {11, 4}, {12, 5}, {100, 5}}) {
    EXPECT_EQ(render_block::rich_offset_to_char(rich, spans.text_map.text, spans.text_map.segments), chars)
        << rich;
  }
}

TEST_F(TextBlockSpansTest, SpacingAndWrapWidthFollowTheBlockTypeAndContext) {
  // Changed after the fonts were made, which is harmless since only the spacing differs.
  style.block_spacing = 16.0;
  struct Case {
    const char* name;
    Node block;
    BlockContext block_context;
    float above;
    float below;
    float wrap_width;
  };
  // Spacing is a share of 16: above a heading 1.1, 1.05 or 1.0 for levels 1 to 3, below it 0.9, or
  // 14.4. A task item has 0.67 below, or 10.72, and a quoted paragraph none, while a heading in a
  // quote keeps its own. The wrap width is 800 less the indent, so 24 leaves 776.
  const Case cases[] = {
      {"level 1", t::h(1, "a"), {}, 17.6f, 14.4f, 800.0f},
      {"level 2", t::h(2, "a"), {}, 16.8f, 14.4f, 800.0f},
      {"level 3", t::h(3, "a"), {}, 16.0f, 14.4f, 800.0f},
      {"a string level counts as level 1", t::node("heading", {{"level", "2"}}, {"a"}), {}, 17.6f, 14.4f, 800.0f},
      {"a heading keeps its spacing in a quote", t::h(2, "a"), {.kind = BlockContextKind::Blockquote}, 16.8f,
       14.4f, 800.0f},
      {"paragraph", t::p("a"), {}, 0.0f, 16.0f, 800.0f},
      {"title", t::title("a"), {}, 0.0f, 16.0f, 800.0f},
      {"quoted paragraph", t::p("a"), {.kind = BlockContextKind::Blockquote}, 0.0f, 0.0f, 800.0f},
      {"list item", t::p("a"), {.kind = BlockContextKind::ListItem, .indent = 24.0f}, 0.0f, 16.0f, 776.0f},
      {"task item", t::p("a"), {.kind = BlockContextKind::TaskItem, .indent = 30.0f}, 0.0f, 10.72f, 770.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const render_block::TextBlockSpans spans =
        build({.name = c.name, .block = c.block, .block_context = c.block_context});
    EXPECT_FLOAT_EQ(spans.space_above, c.above);
    EXPECT_FLOAT_EQ(spans.space_below, c.below);
    EXPECT_FLOAT_EQ(spans.wrap_width, c.wrap_width);
    // Still 16 for headings too: this is the block's base size, the same in all cases.
    EXPECT_FLOAT_EQ(spans.font_size, 16.0f);
    EXPECT_FLOAT_EQ(spans.line_height, 24.0f);
  }
}

// The space below a block belongs to the block, so a press there must still give a caret position
// instead of being lost. The test lays out a real element and checks its height first, because the
// click's y is computed from the same three numbers.
TEST_F(TextBlockSpansTest, APressInTheSpaceBelowTheTextPutsTheCaretAtTheBlocksEnd) {
  style.block_spacing = 16.0;
  // Seven characters but 11 bytes, so an end offset counted in bytes would show up as 11.
  const Node block = t::h(2, "héllo", t::bold(" 😀"));
  const RenderContext context = test_render_context(block, registry, style, fonts, 600.0f, 7);
  toolkit::Element element =
      render_block::render_text_block(context, render_block::text_block_input(context, {}, true));
  toolkit::testing::Simulator simulator(std::move(element), {600, 400});
  // Padding 16.8 above and 14.4 below one line of 24 pixels.
  EXPECT_FLOAT_EQ(simulator.layout().size().height, 16.8f + 24.0f + 14.4f);
  // y = 47.8, which is 7 into the 14.4 below the text line that ends at 40.8.
  simulator.click({300, 16.8f + 24.0f + 7.0f});
  const std::vector<EditorMessage> messages = simulator.messages<EditorMessage>();
  ASSERT_EQ(messages.size(), 1u);
  // The block's position, given to the context, is 7, and its text has 7 characters, so both
  // numbers are the same here.
  EXPECT_EQ(messages[0], (EditorMessage{EditorMessage::TextPressed{0.0f, 7, 7}}));
}

TEST(TextBlockOffsetsTest, RichOffsetsMapToCharactersAndHexColoursParse) {
  // "hé" then two bytes that are not document text, then "llo 😀x".
  const std::string text = "héllo 😀x";
  // Rich bytes 5 to 14 are document bytes 3 to 12; bytes 3 and 4 of the drawn text belong to no
  // segment.
  const std::vector<rich_text::TextSegment> segments = {{0, 3, 0}, {5, 14, 3}};
  // An offset inside a character counts only the characters before it: 2 is in the middle of "é"
  // and gives 1, 10 is inside the emoji and gives 6 like its start at 9. Offsets 3 and 4 in the
  // gap give 2, and those past the end the total of 8.
  for (const auto& [rich, chars] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {9, 6}, {10, 6}, {13, 7}, {14, 8}, {15, 8}, {99, 8}}) {
    EXPECT_EQ(render_block::rich_offset_to_char(rich, text, segments), chars) << rich;
  }
  // No text and no segments must give 0 and not read anything.
  EXPECT_EQ(render_block::rich_offset_to_char(0, "", {}), 0u);

  // The # may be missing or doubled, and the digits may be of either case.
  EXPECT_EQ(render_block::parse_hex_color("#FF8000"), toolkit::Color::from_rgb8(255, 128, 0));
  EXPECT_EQ(render_block::parse_hex_color("##ff8000"), toolkit::Color::from_rgb8(255, 128, 0));
  EXPECT_EQ(render_block::parse_hex_color("00Aa10"), toolkit::Color::from_rgb8(0, 170, 16));
  // Besides wrong lengths and names, this covers signs and spaces that a general number parser
  // would accept, and "ÉÉÉ", which is six bytes long and so passes a length check in bytes without
  // holding a single hex digit.
  for (const char* bad : {"", "#", "#FF800", "#FF80000", "red", "#GG0000", "#+f+f+f", "# ff00f", "#ÉÉÉ"}) {
    EXPECT_EQ(render_block::parse_hex_color(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace editor_widgets::renderers
