/*
 * Checks pictures from decoding to drawn pixels: how they are fitted into a box, the draw calls
 * the image widget issues, the identity of handles, and the cache of scaled copies. Expected
 * pixels come from small generated pictures, from ImageMagick run on the same fixture files, or
 * from a reference image. Caching is observed through the global decode and scale counters, read
 * before and after a step so that work done by earlier tests does not matter. Several tests rely
 * on the order of their steps, because each one changes what the cache holds.
 */
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "qt/image_data.hpp"
#include "toolkit/image.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

// Resolves against the source checkout, so the fixtures are found whatever directory the tests run
// from.
std::string image_fixture(const char* name) { return varlo_test::source_dir() + "/toolkit/tests/images/" + name; }

// Opened in binary mode so the bytes stay unaltered. A file that cannot be opened gives an empty
// vector instead of an error.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageFit, ContainAndCoverKeepTheAspectAndCentre) {
  struct Case {
    ContentFit fit;
    Size box;
    Rectangle expected;
  };
  // The picture is 400x200. Contain takes the smaller of the two scales and Cover the larger: a
  // 100x300 box gives 0.25 and 1.5, so Contain draws 100x50 at y = (300 - 50) / 2 = 125, and Cover
  // draws 600x300 at x = (100 - 600) / 2 = -250.
  const Case cases[] = {
      {ContentFit::Contain, {100, 100}, {0, 25, 100, 50}},
      {ContentFit::Contain, {100, 300}, {0, 125, 100, 50}},
      {ContentFit::Cover, {100, 100}, {-50, 0, 200, 100}},
      {ContentFit::Cover, {100, 300}, {-250, 0, 600, 300}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit(c.fit, {400, 200}, Rectangle{0, 0, c.box.width, c.box.height}), c.expected)
        << (c.fit == ContentFit::Contain ? "contain " : "cover ") << c.box.width << "x" << c.box.height;
  }
}

TEST(ImageWidget, ShrinksToTheFittedImageAndCropsACover) {
  ensure_gui_application();
  auto handle = ImageHandle::from_rgba(400, 200, std::vector<std::uint8_t>(400 * 200 * 4, 255));
  {
    // The width limit of 100 scales the 400x200 picture by 0.25, and the widget takes the
    // resulting 100x50, leaving no empty bands.
    testing::Simulator sim{container(image(handle)).max_width(100), {300, 300}};
    EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{fmt::format("image #{} in 0,0 100x50 opacity=1", handle.id())}));
  }
  testing::Simulator sim{image(handle).width(fixed(100)).height(fixed(100)).content_fit(ContentFit::Cover).opacity(0.5f),
                         {300, 300}};
  // Covering 100x100 makes the picture 200 wide, 50 too many on each side, so the draw is enclosed
  // in a layer that crops it to the widget's bounds.
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{
                                  "layer 0,0 100x100",
                                  fmt::format("image #{} in -50,0 200x100 opacity=0.5", handle.id()),
                                  "end layer",
                              }));
}

// A thumbnail as document rows show it: a photograph covering a box whose rounded corners clip it.
Element rounded_thumbnail(const ImageHandle& handle, float radius) {
  return container(image(handle).width(Fill).height(Fill).content_fit(ContentFit::Cover))
      .width(fixed(48))
      .height(fixed(48))
      .clip(true)
      .style([radius](const Theme&) { return BoxStyle{.border = Border::rounded(radius)}; });
}

TEST(ImageWidget, ARoundedContainerClipsItsPictureAlongItsCorners) {
  ensure_gui_application();
  auto handle = ImageHandle::from_path(image_fixture("photo.jpg"));
  testing::Simulator sim{container(rounded_thumbnail(handle, 12)).padding(4).width(Fill).height(Fill), {56, 56}};
  // The photo is 48x32, so covering 48x48 scales it by 1.5 to 72x48, at x = 4 + (48 - 72) / 2 =
  // -8. The innermost layer is the image's own crop, as in the test above; the rounded one around
  // it shapes the corners.
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{
                                  "layer 4,4 48x48",
                                  "layer 4,4 48x48 radius=12,12,12,12",
                                  "layer 4,4 48x48",
                                  fmt::format("image #{} in -8,4 72x48 opacity=1", handle.id()),
                                  "end layer",
                                  "end layer",
                                  "end layer",
                              }));
  RgbaImage image = sim.render();
  const std::array<std::uint8_t, 4> background{0xF7, 0xF7, 0xF7, 0xFF};  // the light theme's window
  // The box covers 4 to 52 and its first arc is centred on 16,16 with radius 12. The centre of
  // pixel 5,5 lies about 14.8 away from there, so the background must show.
  EXPECT_EQ(image.pixel(5, 5), background);  // outside the top-left corner's arc
  EXPECT_EQ(image.pixel(51, 51), background);  // and the bottom-right one's
  EXPECT_NE(image.pixel(4, 28), background);   // the straight edges are not rounded away
  EXPECT_NE(image.pixel(28, 51), background);
  test::expect_matches_reference(image, "rounded_clip.png");
}

// Identity belongs to the handle, not to the content: loading equal bytes twice gives unequal
// handles, and only a copy compares equal. A path that cannot be read still gives a handle, with
// size 0x0.
TEST(ImageHandles, CopiesShareTheIdentityAndNewHandlesGetTheirOwn) {
  auto a = ImageHandle::from_bytes(file_bytes(image_fixture("photo.jpg")));
  auto copy = a;
  EXPECT_EQ(copy, a);
  EXPECT_NE(ImageHandle::from_bytes(file_bytes(image_fixture("photo.jpg"))), a);
  std::vector<std::uint8_t> pixels(4, 255);
  EXPECT_NE(ImageHandle::from_rgba(1, 1, pixels), ImageHandle::from_rgba(1, 1, pixels));
  EXPECT_EQ(ImageHandle::from_path("/nonexistent.png").size(), (Size{0, 0}));
}

TEST(ImageHandles, AHandleDrawnFromTwoThreadsAtOnceIsDecodedOnce) {
  ensure_gui_application();
  auto handle = ImageHandle::from_bytes(file_bytes(image_fixture("alpha_gradient.png")));
  const auto before = image_decode_count();
  // Both threads call this one closure and so draw the same captured handle, each on a canvas of
  // its own.
  auto draw = [copy = handle] {
    OffscreenCanvas canvas{{40, 30}, 1, Color::transparent()};
    canvas.renderer().draw_image(copy, Rectangle{0, 0, 40, 30}, 1);
    return canvas.finish();
  };
  RgbaImage first, second;
  std::thread worker{[&] { first = draw(); }};
  second = draw();
  // The join must come before the comparisons: until then the worker may still be writing `first`
  // or decoding.
  worker.join();
  EXPECT_EQ(image_decode_count(), before + 1);
  EXPECT_EQ(first.pixels, second.pixels);
}

// ImageMagick decodes the same files independently.
RgbaImage imagemagick_rgba(const std::string& path, int width, int height) {
  // Width and height are taken from the caller and not checked against the output. If the command
  // cannot be run, the pixels stay empty and the callers' comparisons fail.
  RgbaImage out{width, height, {}};
  std::string command = "/usr/bin/convert '" + path + "' -depth 8 rgba:-";
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    std::uint8_t buffer[4096];
    // Appends just the n bytes that were read, since a pipe may deliver less than a full buffer;
    // zero ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.pixels.insert(out.pixels.end(), buffer, buffer + n);
    ::pclose(pipe);
  }
  return out;
}

TEST(ImageHandles, DecodedPixelsAgreeWithImageMagick) {
  ensure_gui_application();
  auto png = ImageHandle::from_path(image_fixture("alpha_gradient.png")).rgba();
  ASSERT_EQ(png.width, 40);
  ASSERT_EQ(png.height, 30);
  EXPECT_EQ(png.pixels, imagemagick_rgba(image_fixture("alpha_gradient.png"), 40, 30).pixels);

  // Lossless WebP (made with cwebp -lossless -exact) decodes exactly, through the system's image format plugin.
  auto webp = ImageHandle::from_path(image_fixture("alpha_gradient.webp")).rgba();
  EXPECT_EQ(webp.pixels, png.pixels);

  // Lossy decoders may round their inverse transforms differently.
  for (const char* lossy : {"photo.jpg", "photo.webp"}) {
    auto decoded = ImageHandle::from_bytes(file_bytes(image_fixture(lossy))).rgba();
    auto reference = imagemagick_rgba(image_fixture(lossy), 48, 32);
    // Equal sizes are required before the pixels are compared, which also stops on an empty
    // ImageMagick result.
    ASSERT_EQ(decoded.pixels.size(), reference.pixels.size()) << lossy;
    EXPECT_LT(testing::differing_pixels(decoded, reference, 4), 0.02) << lossy;
  }
}


// Left half red, right half blue, opaque.
ImageHandle halves(int width, int height) {
  // Starts zeroed, so green is never written. The split is at width / 2: with a width of 100,
  // columns 0 to 49 are red and 50 to 99 blue.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto* p = pixels.data() + (static_cast<std::size_t>(y * width + x)) * 4;
      p[0] = x < width / 2 ? 255 : 0;
      p[2] = x < width / 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  return ImageHandle::from_rgba(width, height, std::move(pixels));
}

TEST(ImageDrawing, ScaledCopiesAreKeptPerIdentityAndDevicePixels) {
  ensure_gui_application();
  const auto picture = halves(100, 100), other = halves(100, 100);
  struct Case {
    const char* what;
    // A reference, so the handles must outlive the table; the copy count depends on which handle
    // is drawn.
    const ImageHandle& handle;
    Rectangle bounds;
    float scale;
    int new_copies;
  };
  // The rows build on each other and must keep their order. A copy is found by handle and size in
  // device pixels: 10x10 at ratio 2 is 20x20, which the first row already made. The last row needs
  // 100x100, the decoded size, so nothing is scaled.
  const Case cases[] = {
      {"first draw", picture, {0, 0, 20, 20}, 1, 1},
      {"same again, elsewhere", picture, {5, 3, 20, 20}, 1, 0},
      {"another size", picture, {0, 0, 30, 20}, 1, 1},
      {"twice the pixel ratio", picture, {0, 0, 20, 20}, 2, 1},
      {"the same device pixels at half the size", picture, {0, 0, 10, 10}, 2, 0},
      {"another picture of the same size", other, {0, 0, 20, 20}, 1, 1},
      {"its own size: drawn as decoded", picture, {0, 0, 50, 50}, 2, 0},
  };
  for (const auto& c : cases) {
    const auto before = image_scale_count();
    OffscreenCanvas canvas{{40, 40}, c.scale, Color::white()};
    canvas.renderer().draw_image(c.handle, c.bounds, 1);
    const RgbaImage image = canvas.finish();
    EXPECT_EQ(image_scale_count() - before, static_cast<std::uint64_t>(c.new_copies)) << c.what;
    // Drawn one to one: the halves meet in the middle of the box, with at most one blended column.
    const int top = static_cast<int>(c.bounds.y * c.scale), left = static_cast<int>(c.bounds.x * c.scale);
    // The last row's box is 100 pixels wide on a canvas of 80, so the width is cut to what exists
    // and the blue check below never reads past the edge.
    const int width = std::min(static_cast<int>(c.bounds.width * c.scale), image.width - left);
    const int middle = static_cast<int>(c.bounds.width * c.scale) / 2;
    EXPECT_EQ(image.pixel(left, top), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << c.what;
    // Two columns left of the middle must be pure red and one right of it pure blue. For a 20
    // pixel box that tests columns 8 and 11 and leaves 9 and 10 free to blend.
    EXPECT_EQ(image.pixel(left + middle - 2, top + 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << c.what;
    if (middle + 1 < width) {
      EXPECT_EQ(image.pixel(left + middle + 1, top + 1), (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << c.what;
    }
  }
}

// The same picture in a rounded card drawn twice: once the card's rounding cut into the copy (one rounded layer),
// once by Qt's clip (a second, larger rounded layer around it makes the clip one the renderer leaves to Qt).
TEST(ImageDrawing, ACutCopyMatchesTheRoundedClip) {
  ensure_gui_application();
  const auto picture = halves(420, 490);
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    auto draw = [&](bool outer_rounding) {
      OffscreenCanvas canvas{{120, 120}, scale, Color::white()};
      Renderer& renderer = canvas.renderer();
      // This layer spans the whole canvas and its small corners touch only white, so it changes
      // how the card is clipped but not what should be seen.
      if (outer_rounding) renderer.start_rounded_layer({0, 0, 120, 120}, {4, 4, 4, 4});
      renderer.start_rounded_layer({10, 10, 60, 70}, {12, 12, 0, 20});
      renderer.start_layer({10, 10, 60, 70});
      // 420x490 fits 60x70 at exactly 1/7, so Cover crops nothing and only the rounding can remove
      // pixels.
      renderer.draw_image(picture, fit(ContentFit::Cover, {420, 490}, {10, 10, 60, 70}), 1);
      renderer.end_layer();
      renderer.end_layer();
      if (outer_rounding) renderer.end_layer();
      return canvas.finish();
    };
    const RgbaImage cut = draw(false), clipped = draw(true);
    const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
    EXPECT_EQ(cut.pixel(static_cast<int>(10 * scale), static_cast<int>(10 * scale)), white) << scale;
    // The third radius, 0, is the bottom right corner, so the picture's blue half must reach its
    // last pixel. Each scale puts the card's edges on whole pixels: at 1.5 they run from 15 to 105
    // and 15 to 120.
    EXPECT_EQ(cut.pixel(static_cast<int>(70 * scale) - 1, static_cast<int>(80 * scale) - 1),
              (std::array<std::uint8_t, 4>{0, 0, 255, 255}))
        << "no rounding at the bottom right, scale " << scale;
    EXPECT_EQ(cut.pixel(static_cast<int>(10 * scale), static_cast<int>(80 * scale) - 1), white) << scale;
    EXPECT_LT(testing::differing_pixels(cut, clipped, 64), 0.003) << scale;
  }
}

TEST(ScaledImages, TheLeastRecentlyDrawnGoFirstPastTheBudget) {
  ensure_gui_application();
  const std::size_t copy = 10 * 10 * 4;
  // Each copy is 400 bytes, so the budget of 1600 holds exactly four.
  ScaledImages cache{4 * copy};
  const ImageHandle a = halves(40, 40), b = halves(40, 40), c = halves(40, 40), d = halves(40, 40), e = halves(40, 40);
  // Returns how many copies one lookup had to make. The lookup itself counts as a use, so calling
  // this also changes which entry goes next.
  auto copies_made = [&](const ImageHandle& handle) {
    const auto before = image_scale_count();
    EXPECT_NE(cache.get(handle, {10, 10}), nullptr);
    return image_scale_count() - before;
  };
  for (const auto* handle : {&a, &b, &c, &d}) EXPECT_EQ(copies_made(*handle), 1u);
  EXPECT_EQ(copies_made(a), 0u);  // drawn again: now the most recent
  EXPECT_EQ(copies_made(e), 1u);  // b goes, the least recently drawn
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_LE(cache.bytes(), 4 * copy);
  EXPECT_EQ(copies_made(a), 0u);
  // b was dropped for e and has to be made again, which now pushes out c, the entry left unused
  // the longest.
  EXPECT_EQ(copies_made(b), 1u);
  // A cut of a copy is an entry of its own and keeps the uncut one it was made from.
  EXPECT_NE(cache.get(c, {10, 10}, RoundedCut{QRect(0, 0, 10, 10), {3, 3, 3, 3}}), nullptr);
  // The top byte of a pixel is its alpha; below 255 at 0,0 means the corner really was cut.
  EXPECT_NE(cache.get(c, {10, 10}, RoundedCut{QRect(0, 0, 10, 10), {3, 3, 3, 3}})->pixel(0, 0) >> 24, 255u);
  // One copy larger than a quarter of the budget is not kept: the caller draws the picture scaled as it goes.
  EXPECT_EQ(cache.get(a, {20, 20}), nullptr);
  EXPECT_EQ(cache.get(ImageHandle::from_path("/nonexistent.png"), {10, 10}), nullptr);
}

}  // namespace
}  // namespace toolkit
