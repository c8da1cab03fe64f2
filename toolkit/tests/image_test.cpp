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
#include "toolkit/image.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

std::string image_fixture(const char* name) { return varlo_test::source_dir() + "/toolkit/tests/images/" + name; }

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
    testing::Simulator sim{container(image(handle)).max_width(100), {300, 300}};
    EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{fmt::format("image #{} in 0,0 100x50 opacity=1", handle.id())}));
  }
  testing::Simulator sim{image(handle).width(fixed(100)).height(fixed(100)).content_fit(ContentFit::Cover).opacity(0.5f),
                         {300, 300}};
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
  EXPECT_EQ(image.pixel(5, 5), background);  // outside the top-left corner's arc
  EXPECT_EQ(image.pixel(51, 51), background);  // and the bottom-right one's
  EXPECT_NE(image.pixel(4, 28), background);   // the straight edges are not rounded away
  EXPECT_NE(image.pixel(28, 51), background);
  test::expect_matches_reference(image, "rounded_clip.png");
}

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
  auto draw = [copy = handle] {
    OffscreenCanvas canvas{{40, 30}, 1, Color::transparent()};
    canvas.renderer().draw_image(copy, Rectangle{0, 0, 40, 30}, 1);
    return canvas.finish();
  };
  RgbaImage first, second;
  std::thread worker{[&] { first = draw(); }};
  second = draw();
  worker.join();
  EXPECT_EQ(image_decode_count(), before + 1);
  EXPECT_EQ(first.pixels, second.pixels);
}

// ImageMagick decodes the same files independently.
RgbaImage imagemagick_rgba(const std::string& path, int width, int height) {
  RgbaImage out{width, height, {}};
  std::string command = "/usr/bin/convert '" + path + "' -depth 8 rgba:-";
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    std::uint8_t buffer[4096];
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
    ASSERT_EQ(decoded.pixels.size(), reference.pixels.size()) << lossy;
    EXPECT_LT(testing::differing_pixels(decoded, reference, 4), 0.02) << lossy;
  }
}

}  // namespace
}  // namespace toolkit
