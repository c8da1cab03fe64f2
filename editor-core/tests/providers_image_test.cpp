/*
 * Checks how SVG bytes become a pixel size, then two small rules of the clipboard types. A table
 * drives svg_dimensions with whole documents, and a second test covers its kind of input one
 * attribute at a time: svg_attribute takes out quoted text, and svg_number_attribute reads a
 * number from the front of such text. The clipboard tests compare the debug text of errors and the
 * byte count an image must have. The tests share no state.
 */
#include <editor_core/providers/image.hpp>

#include <gtest/gtest.h>

#include <string>

namespace editor_core::providers::image {
namespace {

TEST(SvgDimensionsTest, Table) {
  struct Case {
    std::string label;
    std::string bytes;
    SvgSize expected;
  };
  // The rows fix an order of choice: width with height, then the viewBox, then 400 by 300. Sources
  // are not mixed: with width 0, height 24 and a viewBox of 640 by 480 the answer is 640 by 480,
  // and the usable height is dropped.
  const Case cases[] = {
      {"width and height", R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)", {24, 24}},
      {"a zero width falls back to the viewBox", R"(<svg width="0" height="24" viewBox="0 0 640 480">)", {640, 480}},
      {"only a viewBox", R"(<?xml version="1.0"?><svg viewBox="0 0 640 480"><rect/></svg>)", {640, 480}},
      {"a viewBox of three parts", R"(<svg viewBox="0 0 640">)", {400, 300}},
      {"a viewBox with a zero size", R"(<svg viewBox="0 0 0 480">)", {400, 300}},
      {"a viewBox split by several kinds of white space", "<svg viewBox=\" 0\t0\n12.5  7 \">", {12, 7}},
      {"not SVG", "hello, world", {400, 300}},
      {"an unterminated start tag", R"(<svg width="24" height="24")", {400, 300}},
      {"the fraction is dropped", R"(<svg width="12.9" height="10.2">)", {12, 10}},
      {"units and percentages keep their number", R"(<svg width="100px" height="50%">)", {100, 50}},
      {"single quotes", R"(<svg width='7' height='8'>)", {7, 8}},
      {"a stroke width before the width is not the width", R"(<svg stroke-width="3" width="100" height="50">)",
       {100, 50}},
      {"a stroke width alone is no width", R"(<svg stroke-width="3" height="50" viewBox="0 0 20 10">)", {20, 10}},
      {"a value beyond the range saturates", R"(<svg width="99999999999" height="1">)", {4294967295u, 1}},
      {"attributes of a later element are not read", R"(<svg><rect width="5" height="6"/></svg>)", {400, 300}},
      {"invalid bytes before the tag", "\xFF\xFE<svg width=\"3\" height=\"4\">", {3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(svg_dimensions(c.bytes), c.expected) << c.label;
}

TEST(SvgDimensionsTest, Attributes) {
  EXPECT_EQ(svg_attribute(R"(<svg a="1" b='two'>)", "b"), std::optional<std::string>("two"));
  EXPECT_EQ(svg_attribute(R"(<svg width=24>)", "width"), std::nullopt) << "no quote";
  EXPECT_EQ(svg_attribute(R"(<svg width="24)", "width"), std::nullopt) << "no closing quote";
  EXPECT_EQ(svg_attribute(R"(<svg width = "24">)", "width"), std::nullopt) << "white space around the sign";
  // The name must match as a whole: the x that ends data-x comes first in the tag, yet the answer
  // is 2, not 1.
  EXPECT_EQ(svg_attribute(R"(<svg data-x="1" x="2">)", "x"), std::optional<std::string>("2"));

  EXPECT_EQ(svg_number_attribute(R"(<svg width="-2.5em">)", "width"), std::optional<double>(-2.5));
  EXPECT_EQ(svg_number_attribute(R"(<svg width="abc">)", "width"), std::nullopt);
  EXPECT_EQ(svg_number_attribute(R"(<svg width="-">)", "width"), std::nullopt);
  // Both dots belong to the number's run, so the run fails as a whole instead of giving 1.2.
  EXPECT_EQ(svg_number_attribute(R"(<svg width="1.2.3">)", "width"), std::nullopt);
  // Arabic-Indic digits stay in the number's run and make it unreadable.
  EXPECT_EQ(svg_number_attribute("<svg width=\"4\xD9\xA3\">", "width"), std::nullopt);
}

}  // namespace
}  // namespace editor_core::providers::image

#include <editor_core/providers/clipboard.hpp>

namespace editor_core::providers {
namespace {

TEST(ClipboardErrorTest, DebugFormNamesTheVariantAndQuotesTheMessage) {
  using Kind = ClipboardError::Kind;
  EXPECT_EQ((ClipboardError{Kind::AccessDenied, "no"}).debug(), R"(AccessDenied("no"))");
  EXPECT_EQ((ClipboardError{Kind::UnsupportedFormat, "RGBA length 3 does not match 1x1"}).debug(),
            R"(UnsupportedFormat("RGBA length 3 does not match 1x1"))");
  // The C++ literal holds quotes, a backslash, a newline, a tab and the byte 1; the last has no
  // short escape and is written as a number in braces.
  EXPECT_EQ((ClipboardError{Kind::SystemError, "say \"hi\"\\\n\t\x01"}).debug(),
            R"(SystemError("say \"hi\"\\\n\t\u{1}"))");
}

TEST(ClipboardImageTest, HoldsPixelsComparesWithTheSizeAndRefusesOverflow) {
  // Two pixels of four bytes need 8 bytes. With true the length must match exactly; with false a
  // longer buffer passes, so 9 bytes fail or pass by the flag, while 7 are too few even then.
  EXPECT_TRUE(holds_pixels({2, 1, std::vector<std::uint8_t>(8)}, true));
  EXPECT_FALSE(holds_pixels({2, 1, std::vector<std::uint8_t>(9)}, true));
  EXPECT_TRUE(holds_pixels({2, 1, std::vector<std::uint8_t>(9)}, false));
  EXPECT_FALSE(holds_pixels({2, 1, std::vector<std::uint8_t>(7)}, false));
  EXPECT_TRUE(holds_pixels({0, 5, {}}, true));
  EXPECT_FALSE(holds_pixels({0xFFFFFFFFu, 0xFFFFFFFFu, {}}, false)) << "the product's bytes overflow 64 bits";
}

}  // namespace
}  // namespace editor_core::providers
