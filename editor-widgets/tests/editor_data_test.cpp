// The editor's plain data: its messages, palettes, fonts and the process-wide store of decoded pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "editor_widgets/editor_style.hpp"
#include "editor_widgets/shared_raster_images.hpp"

namespace editor_widgets {
namespace {

using toolkit::Color;
using toolkit::ImageHandle;

// Tags are what other code switches on and what logs show, so every variant keeps its number.
TEST(EditorMessageTest, EveryVariantKeepsItsTag) {
  // Each row pairs a default-built message with a tag written out by hand, so the expectation
  // doesn't follow along when the alternatives are reordered.
  struct Case {
    EditorMessage message;
    std::size_t tag;
  };
  const std::vector<Case> cases{
      {EditorMessage{EditorMessage::KeyPressed{}}, 0},
      {EditorMessage{EditorMessage::TextInput{}}, 1},
      {EditorMessage{EditorMessage::TextPressed{}}, 2},
      {EditorMessage{EditorMessage::TextDragged{}}, 3},
      {EditorMessage{EditorMessage::TextHovered{}}, 4},
      {EditorMessage{EditorMessage::PointerMoved{}}, 5},
      {EditorMessage{EditorMessage::ClickBelowTitle{}}, 6},
      {EditorMessage{EditorMessage::ClickBelowContent{}}, 7},
      {EditorMessage{EditorMessage::MouseDown{}}, 8},
      {EditorMessage{EditorMessage::MouseUp{}}, 9},
      {EditorMessage{EditorMessage::BlinkTick{}}, 10},
      {EditorMessage{EditorMessage::WindowFocused{}}, 11},
      {EditorMessage{EditorMessage::WindowUnfocused{}}, 12},
      {EditorMessage{EditorMessage::SetCollaboratorCursors{}}, 13},
      {EditorMessage{EditorMessage::SearchQueryChanged{}}, 14},
      {EditorMessage{EditorMessage::SearchNext{}}, 15},
      {EditorMessage{EditorMessage::SearchPrevious{}}, 16},
      {EditorMessage{EditorMessage::SearchCleared{}}, 17},
      {EditorMessage{EditorMessage::ToggleTaskItem{}}, 18},
      {EditorMessage{EditorMessage::ImageFetched{}}, 19},
      {EditorMessage{EditorMessage::ImageFetchFailed{}}, 20},
      {EditorMessage{EditorMessage::ImagePressed{}}, 21},
      {EditorMessage{EditorMessage::ImageResizeStarted{}}, 22},
      {EditorMessage{EditorMessage::ImageResizeDragged{}}, 23},
      {EditorMessage{EditorMessage::ImageResizeEnded{}}, 24},
      {EditorMessage{EditorMessage::ImageHovered{}}, 25},
      {EditorMessage{EditorMessage::OpenImageMenu{}}, 26},
      {EditorMessage{EditorMessage::CopyImage{}}, 27},
      {EditorMessage{EditorMessage::SaveImage{}}, 28},
      {EditorMessage{EditorMessage::CloseImageMenu{}}, 29},
      {EditorMessage{EditorMessage::SaveImageAs{}}, 30},
      {EditorMessage{EditorMessage::TableScrolled{}}, 31},
      {EditorMessage{EditorMessage::TableHovered{}}, 32},
      {EditorMessage{EditorMessage::TableUnhovered{}}, 33},
      {EditorMessage{EditorMessage::ToggleTableMenu{}}, 34},
      {EditorMessage{EditorMessage::TableMenuButtonHovered{}}, 35},
      {EditorMessage{EditorMessage::TableMenuButtonUnhovered{}}, 36},
      {EditorMessage{EditorMessage::TableMenuEntered{}}, 37},
      {EditorMessage{EditorMessage::OpenUrl{}}, 38},
      {EditorMessage{EditorMessage::TableMenuExited{}}, 39},
      {EditorMessage{EditorMessage::CloseTableMenu{}}, 40},
      {EditorMessage{EditorMessage::TableCommand{}}, 41},
      {EditorMessage{EditorMessage::ColumnResizeStarted{}}, 42},
      {EditorMessage{EditorMessage::Ignored{}}, 43},
      {EditorMessage{EditorMessage::ColumnResizeEnded{}}, 44},
      {EditorMessage{EditorMessage::ImeOpened{}}, 45},
      {EditorMessage{EditorMessage::ImeClosed{}}, 46},
      {EditorMessage{EditorMessage::ImePreeditChanged{}}, 47},
      {EditorMessage{EditorMessage::ImeCommitted{}}, 48},
      {EditorMessage{EditorMessage::Undo{}}, 49},
      {EditorMessage{EditorMessage::Redo{}}, 50},
      {EditorMessage{EditorMessage::ShowTagInput{}}, 51},
      {EditorMessage{EditorMessage::TagInputChanged{}}, 52},
      {EditorMessage{EditorMessage::TagInputSubmitted{}}, 53},
      {EditorMessage{EditorMessage::RemoveTag{}}, 54},
      {EditorMessage{EditorMessage::ShowHistory{}}, 55},
      {EditorMessage{EditorMessage::ShowShare{}}, 56},
      {EditorMessage{EditorMessage::PasteImage{}}, 57},
      {EditorMessage{EditorMessage::LinkHrefChanged{}}, 58},
      {EditorMessage{EditorMessage::LinkTitleChanged{}}, 59},
      {EditorMessage{EditorMessage::LinkTextChanged{}}, 60},
      {EditorMessage{EditorMessage::RemoveLink{}}, 61},
      {EditorMessage{EditorMessage::CloseBubbleMenu{}}, 62},
      {EditorMessage{EditorMessage::BubbleInputFocused{}}, 63},
      {EditorMessage{EditorMessage::BubbleInputBlurred{}}, 64},
      {EditorMessage{EditorMessage::LinkUndo{}}, 65},
      {EditorMessage{EditorMessage::LinkRedo{}}, 66},
      {EditorMessage{EditorMessage::ScrollChanged{}}, 67},
      {EditorMessage{EditorMessage::AnimationTick{}}, 68},
      {EditorMessage{EditorMessage::ResizeSettleTick{}}, 69}};
  // Tags run from 0 to 69, hence 70 for both counts. A new alternative fails here until the number
  // and the table grow with it, and ASSERT stops the test before an incomplete table can pass.
  ASSERT_EQ(std::variant_size_v<decltype(EditorMessage::value)>, 70u);
  ASSERT_EQ(cases.size(), 70u);
  // EXPECT carries on after a mismatch, so a whole run of shifted tags shows up at once.
  for (const auto& c : cases) EXPECT_EQ(c.message.tag(), c.tag);
}

TEST(EditorMessageTest, CopiesOwnTheirPayloadAndCompareByValue) {
  EditorMessage fetched{EditorMessage::ImageFetched{"https://a.b/c.png", {1, 2, 3}}};
  EditorMessage copy = fetched;
  // The original grows to {1, 2, 3, 4} after the copy was made. A copy that shared its buffer
  // would show the fourth byte too.
  std::get<EditorMessage::ImageFetched>(fetched.value).bytes.push_back(4);
  EXPECT_EQ(std::get<EditorMessage::ImageFetched>(copy.value).bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_NE(copy, fetched);

  // The key is built once through an explicit Key and once straight from a string. Both routes
  // must give equal messages, or comparisons would depend on how the caller spelled the key.
  const EditorMessage key{EditorMessage::KeyPressed{toolkit::keyboard::Key{std::string{"b"}}, {.logo = true}}};
  EXPECT_EQ(key, (EditorMessage{EditorMessage::KeyPressed{std::string{"b"}, {.logo = true}}}));
  // Only the modifier differs here, so equality has to look past the key itself.
  EXPECT_NE(key, (EditorMessage{EditorMessage::KeyPressed{std::string{"b"}, {.control = true}}}));
  // Same text, but one message carries a range and the other none, so the optional part must take
  // part in equality. In UTF-8 each of these kana takes three bytes, so 0 to 3 counted in bytes
  // covers just the first.
  const EditorMessage preedit{EditorMessage::ImePreeditChanged{"かな", std::pair<std::size_t, std::size_t>{0, 3}}};
  EXPECT_NE(preedit, (EditorMessage{EditorMessage::ImePreeditChanged{"かな", std::nullopt}}));
}

// Rounds instead of truncating, because n / 255.0f times 255 may land just under n and would then
// lose a step. The channel must lie in 0 to 1: 0.5 gives 127.5 and so 128, while a result above
// 255 would wrap in the cast.
std::uint8_t byte_of(float channel) { return static_cast<std::uint8_t>(std::lround(channel * 255.0f)); }

// Alpha is left out of the text, so callers must check it separately. The buffer holds '#', six
// digits and the terminating null, and is copied into the returned string before it goes out of
// scope.
std::string hex_of(Color color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", byte_of(color.r), byte_of(color.g), byte_of(color.b));
  return text;
}

// Expected colours stand in index order, eight to a row, so entry 22 is the seventh in the third
// row of each table.
TEST(EditorPaletteTest, BothTablesMatchTheirBytes) {
  // Entry 22 is black with its own alpha; every other entry is opaque.
  const char* light[] = {"#F7F7F7", "#F1F1F1", "#E8E8E8", "#F9F9F9", "#FFFFFF", "#EEEEF0", "#F4F4F6", "#202024",
                         "#232322", "#88888E", "#FFFFFF", "#38749C", "#B4823C", "#C6DAEC", "#2C6084", "#8C3C64",
                         "#D2E4F4", "#FFEC8C", "#FFC832", "#E8E8E8", "#D4D4D8", "#ECECEE", "#000000", "#808086",
                         "#38749C", "#A4A4AA", "#38749C", "#ECEDF0", "#FAFAFA", "#EEEEEE", "#E0E0E0", "#F8F8F8"};
  const char* dark[] = {"#18181C", "#18222E", "#161C24", "#1E1E20", "#1E1E20", "#2A2A2E", "#303034", "#D2DAE2",
                        "#D2DAE2", "#788C9E", "#FFFFFF", "#50A0E6", "#C87850", "#284664", "#64A0D2", "#B48CA0",
                        "#23466E", "#3C5032", "#506E3C", "#37373C", "#3E3E44", "#323237", "#000000", "#8296A8",
                        "#64829E", "#5A6E82", "#648CC8", "#232326", "#232326", "#1A2430", "#26303C", "#121A24"};
  // The bound is the palette's size, not the length of the arrays. Both hold 32 strings, so a
  // larger palette needs its new strings added first or the loop reads past their end.
  for (std::size_t i = 0; i < EditorPalette::size; ++i) {
    // Puts the index into each failure message, since the compared values don't tell which entry
    // they came from.
    SCOPED_TRACE(i);
    EXPECT_EQ(hex_of(EditorPalette::light()[i]), light[i]);
    EXPECT_EQ(hex_of(EditorPalette::dark()[i]), dark[i]);
    // Exact: each channel is the byte divided by 255, not a rounded neighbour.
    EXPECT_EQ(EditorPalette::light()[i].r, byte_of(EditorPalette::light()[i].r) / 255.0f);
    EXPECT_EQ(EditorPalette::dark()[i].b, byte_of(EditorPalette::dark()[i].b) / 255.0f);
    if (i != 22) {
      EXPECT_EQ(EditorPalette::light()[i].a, 1.0f);
      EXPECT_EQ(EditorPalette::dark()[i].a, 1.0f);
    }
  }
  // Compared with the literal and not through byte_of, because 0.07 * 255 is 17.85 and so matches
  // no whole byte.
  EXPECT_EQ(EditorPalette::light()[22].a, 0.07f);
  EXPECT_EQ(EditorPalette::dark()[22].a, 0.4f);
  // Addresses are compared, not colours: the selector must hand back the very same table objects,
  // with true choosing dark.
  EXPECT_EQ(&EditorPalette::of(true), &EditorPalette::dark());
  EXPECT_EQ(&EditorPalette::of(false), &EditorPalette::light());
}

TEST(EditorFontsTest, DerivedFromTheStyleFamilies) {
  using toolkit::Font;
  // Builds a complete font, so the comparisons below cover weight, style, stretch and kind as well
  // as the family.
  auto named = [](std::string family, std::uint16_t weight) {
    return Font{std::move(family), weight, Font::Style::Normal, Font::Stretch::Normal, Font::Kind::Named};
  };
  const EditorFonts application = EditorFonts::from_style(EditorStyle{});
  EXPECT_EQ(application.body_font, named("Nunito", 500));
  EXPECT_EQ(application.body_bold_font, named("Nunito", 700));
  // Headings already use 800, so their bold variant stays the same, whereas body text steps from
  // 500 to 700.
  EXPECT_EQ(application.heading_font, named("Metropolis", 800));
  EXPECT_EQ(application.heading_bold_font, named("Metropolis", 800));
  EXPECT_EQ(application.code_font, named("IBM Plex Mono", 400));

  // Three different names make a family that lands in the wrong font visible.
  EditorStyle other;
  other.text_family = "Body";
  other.heading_family = "Head";
  other.code_family = "Mono";
  const EditorFonts fonts = EditorFonts::from_style(other);
  EXPECT_EQ(fonts.body_bold_font.family, "Body");
  EXPECT_EQ(fonts.heading_bold_font.family, "Head");
  EXPECT_EQ(fonts.code_font.family, "Mono");
}

TEST(EditorStyleTest, DefaultsAreTheApplicationsValues) {
  const EditorStyle style;
  // Exact comparison works for these doubles because each of the values has an exact binary form.
  EXPECT_EQ(style.font_size, 16.0);
  EXPECT_EQ(style.line_height, 1.5);
  EXPECT_EQ(style.block_spacing, 12.0);
  EXPECT_EQ(style.spacing_a, 0.0);
  EXPECT_EQ(style.spacing_b, 0.0);
  EXPECT_EQ(style.padding, (EditorStyle::Padding{40.0, 80.0, 0.0, 80.0}));
}

ImageHandle pixel() { return ImageHandle::from_rgba(1, 1, {0, 0, 0, 255}); }

// The same number gives the same key again, so tests can recompute a source instead of keeping it.
std::string source(int i) { return "https://images.test/" + std::to_string(i) + ".png"; }

TEST(RasterImageLruTest, FullStoreDropsTheLeastRecentlyUsed) {
  RasterImageLru images(100);
  // Afterwards source 0 is the oldest entry and source 99 the newest.
  for (int i = 0; i < 100; ++i) images.put(source(i), pixel());
  ASSERT_EQ(images.size(), 100u);

  // A look-up refreshes the oldest entry, so the 101st source pushes out the second one stored instead.
  ASSERT_TRUE(images.get(source(0)));
  images.put(source(100), pixel());
  EXPECT_EQ(images.size(), 100u);
  // These checks use contains, which leaves the order alone. A get here would refresh an entry and
  // change which one the next put drops.
  EXPECT_TRUE(images.contains(source(0)));
  EXPECT_FALSE(images.contains(source(1)));
  EXPECT_TRUE(images.contains(source(100)));

  // Storing a held source again replaces its handle, refreshes it and does not grow the store.
  const ImageHandle replacement = pixel();
  // Source 2 is the oldest by now, since source 1 is gone. Storing it again moves it to the front,
  // so source 101 pushes out source 3; without the refresh, source 2 would be lost.
  images.put(source(2), replacement);
  images.put(source(101), pixel());
  EXPECT_EQ(images.size(), 100u);
  EXPECT_EQ(images.get(source(2)), replacement);
  EXPECT_FALSE(images.contains(source(3)));
  // A look-up for a dropped source yields an empty result that tests as false.
  EXPECT_FALSE(images.get(source(1)));
}

TEST(RasterImageLruTest, ContainsDoesNotRefresh) {
  RasterImageLru images(2);
  images.put("a", pixel());
  images.put("b", pixel());
  EXPECT_TRUE(images.contains("a"));
  // With two places, "a" is still the oldest despite the check above, so it goes. Had contains
  // refreshed it, "b" would have been dropped.
  images.put("c", pixel());
  EXPECT_FALSE(images.contains("a"));
  std::vector<std::string> order;
  // The walk runs from the most recently used entry to the least, so "c" comes before "b".
  images.for_each([&](const std::string& src, const ImageHandle&) { order.push_back(src); });
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b"}));
}

TEST(SharedRasterImagesTest, SnapshotsShareHandlesAcrossThreads) {
  SharedRasterImages images;
  std::vector<std::thread> writers;
  // Each writer has its own range, 0 to 59, 1000 to 1059 and so on, which makes 240 distinct
  // sources with no overlap.
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while earlier
    // writers may still be running.
    writers.emplace_back([&images, t] {
      for (int i = 0; i < 60; ++i) images.put(source(t * 1000 + i), pixel());
    });
  }
  // Set on the reader's thread and checked on the main one after the join.
  std::atomic<bool> oversized = false;
  std::thread reader([&] {
    // Snapshots are taken while the writers run, so the store may not exceed its capacity even for
    // a moment between adding one picture and dropping another.
    for (int i = 0; i < 50; ++i) {
      if (images.snapshot().size() > SharedRasterImages::capacity) oversized = true;
    }
  });
  for (auto& writer : writers) writer.join();
  reader.join();
  EXPECT_FALSE(oversized);
  // Holds as long as the capacity is at most 240, the number of distinct sources written.
  EXPECT_EQ(images.size(), SharedRasterImages::capacity);

  // A picture stored on one thread is the same identity in a snapshot taken on another.
  const ImageHandle decoded = pixel();
  // Joining at once orders this put before the snapshot below. As the newest entry in a full store
  // it displaces another picture and is itself still held when the snapshot is taken.
  std::thread([&] { images.put("https://images.test/shared.png", decoded); }).join();
  RasterImages copy;
  std::thread([&] { copy = images.snapshot(); }).join();
  ASSERT_TRUE(copy.contains("https://images.test/shared.png"));
  EXPECT_EQ(copy.at("https://images.test/shared.png"), decoded);
  // Two calls must reach one object; a fresh store per call would share nothing between editors.
  EXPECT_EQ(&SHARED_RASTER_IMAGES(), &SHARED_RASTER_IMAGES());
}

}  // namespace
}  // namespace editor_widgets
