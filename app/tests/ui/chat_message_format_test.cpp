// The chat's markdown subset: one table of messages and the spans they become, each span written as its face,
// size and colour in a few letters and its text, and the inline builder's own arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "toolkit/widgets.hpp"
#include "ui/chat_panel/message_format.hpp"

namespace app::ui::chat_panel {
namespace {

using toolkit::Color;
using toolkit::Font;
using toolkit::Span;

constexpr Color kPrimary = Color::from_rgb8(0x20, 0x20, 0x24);

// A span as "<face><size><colour>|<text>": the face "s" (sans-serif) or "m" (monospace) followed by "b" when bold and
// "i" when italic, or "-" for none; "@N" for a size; "~" when the span has no colour, "?" for a colour other than
// `expected`. Anything else a span may carry shows as "!" so that no stray attribute passes.
std::string describe(const Span& span, Color expected) {
  std::string out;
  if (!span.font) {
    out += '-';
  } else {
    const Font& font = *span.font;
    out += font.kind == Font::Kind::Monospace ? "m" : font.kind == Font::Kind::SansSerif ? "s" : "n" + font.family;
    if (font.weight == 700) {
      out += 'b';
    } else if (font.weight != 400) {
      out += fmt::format("w{}", font.weight);
    }
    if (font.style == Font::Style::Italic) out += 'i';
    if (font.stretch != Font::Stretch::Normal) out += '!';
  }
  if (span.size) out += fmt::format("@{:g}", *span.size);
  if (!span.color) {
    out += '~';
  } else if (*span.color != expected) {
    out += '?';
  }
  if (span.line_height || span.link || span.highlight || span.underline || span.strikethrough) out += '!';
  return out + "|" + span.text;
}

std::vector<std::string> described(const std::vector<Span>& spans, Color expected) {
  std::vector<std::string> out;
  for (const auto& span : spans) out.push_back(describe(span, expected));
  return out;
}

TEST(ChatMessageFormat, MessagesBecomeSpans) {
  struct Case {
    std::string text;
    std::vector<std::string> spans;
  };
  const std::string line_feed = "-~|\n";
  const std::vector<Case> cases{
      // Inline code, bold and italic.
      {"Run `ls -la` now", {"s|Run ", "m|ls -la", "s| now"}},
      {"*a **b** c*", {"si|a ", "sbi|b", "si| c"}},
      {"the end *", {"s|the end "}},
      {"x **y", {"s|x ", "sb|y"}},
      {"**a `b` c**", {"sb|a ", "mb|b", "sb| c"}},
      {"x `a *b* [c](d) #e", {"s|x ", "m|a *b* [c](d) #e"}},
      {"x `open\nnext", {"s|x ", "m|open", line_feed, "s|next"}},
      // Links show their label alone.
      {"see [the docs](https://example.com/a) now", {"s|see ", "s|the docs", "s| now"}},
      {"a [](https://example.com) b", {"s|a ", "s| b"}},
      {"[a] (b)", {"s|[a] (b)"}},
      {"look [a](", {"s|look [a]("}},
      {"look [a](b", {"s|look [a](b"}},
      {"[a](f(x)) y", {"s|a", "s|) y"}},
      {"[a [b](c) d", {"s|a [b", "s| d"}},
      {"## [Guide](https://g.example) intro", {"sb@16|Guide", "sb@16| intro"}},
      {"*[x](y) z*", {"s|x", "si| z"}},
      {"**[x](y) `z`**", {"sb|x", "sb| ", "mb|z"}},
      // Headings.
      {"# One", {"sb@18|One"}},
      {"## Two", {"sb@16|Two"}},
      {"### Three", {"sb@14|Three"}},
      {"###### Six *it*", {"sb@14|Six ", "sbi@14|it"}},
      {"#x", {"s|#x"}},
      {"####### Seven", {"s|####### Seven"}},
      {"   ## Indented", {"sb@16|Indented"}},
      {"#   spaced", {"sb@18|spaced"}},
      {"\u00A0\u3000# Wide spaces", {"sb@18|Wide spaces"}},
      {"# ", {}},
      // List items.
      {"- one", {"-|• ", "s|one"}},
      {"* two", {"-|• ", "s|two"}},
      {"+ three", {"-|• ", "s|three"}},
      {"12. twelve", {"-|• ", "s|twelve"}},
      {"  - nested **b**", {"-|• ", "s|nested ", "sb|b"}},
      {"12.x", {"s|12.x"}},
      {"-", {"s|-"}},
      {"-x", {"s|-x"}},
      // Plain lines and line feeds.
      {"   plain", {"s|   plain"}},
      {" \t ", {"s| \t "}},
      {"a\n", {"s|a", line_feed}},
      {"a\n\nb", {"s|a", line_feed, line_feed, "s|b"}},
      {"a\r\nb", {"s|a\r", line_feed, "s|b"}},
      {"\n", {line_feed}},
      {"", {}},
      // A broken character is never white space: the line stays plain.
      {"\xC2# x", {"s|\xC2# x"}},
      {"\xC0\xA0# x", {"s|\xC0\xA0# x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(described(message_spans(c.text, kPrimary), kPrimary), c.spans) << base::utf8::quoted(c.text);
  }
}

TEST(ChatMessageFormat, InlineSpansTakeTheGivenColourSizeAndBoldStartAndAppend) {
  constexpr Color red = Color::from_rgb8(0xFF, 0, 0);
  std::vector<Span> spans{Span{.text = "kept"}};
  push_inline_spans(spans, "a *b* [c](d)", red, 20.0f, true);
  EXPECT_EQ(described(spans, red), (std::vector<std::string>{"-~|kept", "sb@20|a ", "sbi@20|b", "sb@20| ", "sb@20|c"}));

  spans.clear();
  push_inline_spans(spans, "**a** b", red, std::nullopt, true);
  EXPECT_EQ(described(spans, red), (std::vector<std::string>{"s|a", "sb| b"}));
}

}  // namespace
}  // namespace app::ui::chat_panel
