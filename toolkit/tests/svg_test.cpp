/*
 * Checks SVG drawing at two levels: the pixels an icon leaves on an offscreen canvas, and the draw
 * calls a widget makes in the simulator. The pixel tests go through draw_one, which paints one
 * icon over a whole transparent canvas and returns the image. The cache test compares parse and
 * raster counters before and after a step, so it needs documents no other test has used, and its
 * cases must run in their written order. The last test compares the toolkit's images with those of
 * the external rsvg-convert command and fails if that command cannot run.
 */
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/svg.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

// Built from the source directory, so the tests find the icons whatever directory they are started
// in.
std::string icon_path(const char* name) { return varlo_test::source_dir() + "/toolkit/tests/icons/" + name; }

// Reads the whole file unchanged in binary mode. A file that cannot be opened gives an empty
// string, not an error.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A disc in the current colour with a half-transparent square on it: a tint must keep both alphas.
constexpr std::string_view disc_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
    R"(<circle cx="5" cy="5" r="4" fill="currentColor"/><rect x="0" y="0" width="3" height="3" fill="#00ff00" opacity="0.5"/></svg>)";

// The size is in logical units and the image in pixels: 16x16 at scale 2 gives an image 32 pixels
// wide.
RgbaImage draw_one(const SvgHandle& icon, Size size, std::optional<Color> tint, float scale = 1) {
  OffscreenCanvas canvas{size, scale, Color::transparent()};
  // The canvas starts out transparent, so the alpha read back is the icon's own and not that of a
  // backdrop.
  canvas.renderer().draw_svg(icon, Rectangle{0, 0, size.width, size.height}, tint, 1);
  return canvas.finish();
}

TEST(Svg, ATintPaintsEveryPixelInItsColourAndKeepsTheAlpha) {
  ensure_gui_application();
  auto icon = SvgHandle::from_static(disc_icon);
  RgbaImage plain = draw_one(icon, {20, 20}, std::nullopt);
  RgbaImage red = draw_one(icon, {20, 20}, Color{1, 0, 0, 1});
  ASSERT_EQ(red.pixels.size(), 20u * 20 * 4);
  int painted = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      auto tinted = red.pixel(x, y);
      // The alpha must be equal in every pixel, faint edges included; the colour is checked only
      // from alpha 64 upwards.
      EXPECT_EQ(tinted[3], plain.pixel(x, y)[3]) << x << "," << y;
      if (tinted[3] >= 64) {
        ++painted;
        EXPECT_GE(tinted[0], 250) << x << "," << y;
        // The square's own fill is green, so a low green channel proves that the tint replaced the
        // fill and was not blended with it.
        EXPECT_LE(std::max(tinted[1], tinted[2]), 4) << x << "," << y;
      }
    }
  }
  // Guards against a loop that checked nothing. The disc's radius of 4 in a 10-unit view box is 8
  // pixels here, which covers about 200 pixels.
  EXPECT_GT(painted, 150);
  EXPECT_EQ(red.pixel(10, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));  // the disc
  // The square covers pixels 0 to 5 each way, and this corner lies outside the disc, so only the
  // square's opacity of 0.5 counts: about 128 of 255.
  EXPECT_NEAR(red.pixel(1, 1)[3], 128, 2);                                     // the half-transparent square
  EXPECT_EQ(plain.pixel(10, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));  // untinted: currentColor is black
}

TEST(Svg, TheStyleTintsTheIconIdleAndWhileThePointerIsOverIt) {
  auto icon = SvgHandle::from_static(disc_icon);
  auto style = [](const Theme&, IconStatus status) {
    return IconStyle{status == IconStatus::Hovered ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1}};
  };
  // The icon lies inside a button, with the button's padding around it, so the pointer can be over
  // the button without being over the icon.
  testing::Simulator sim{button(svg(icon).width(fixed(16)).height(fixed(16)).style(style)).on_press(1), {100, 100}};
  auto svg_call = [&] {
    for (auto& call : sim.draw_calls()) {
      if (call.starts_with("svg")) return call;
    }
    // With no svg call the empty string fails the comparison, and the message shows that nothing
    // was drawn.
    return std::string{};
  };
  const std::string size = std::to_string(disc_icon.size());
  EXPECT_EQ(svg_call(), "svg " + size + " bytes in 10,5 16x16 tint=#0000ffff opacity=1");
  sim.move_to({15, 10});  // over the icon
  // The icon spans x 10 to 26 and y 5 to 21, so 15,10 is inside it. The point 3,3 used next is
  // not, and the tint must go back to idle there.
  EXPECT_EQ(svg_call(), "svg " + size + " bytes in 10,5 16x16 tint=#ff0000ff opacity=1");
  sim.move_to({3, 3});  // over the button's padding, beside the icon
  EXPECT_EQ(svg_call(), "svg " + size + " bytes in 10,5 16x16 tint=#0000ffff opacity=1");
}

TEST(Svg, ADocumentIsParsedOnceAndItsRastersAreKeptBySizeTintAndPixelRatio) {
  ensure_gui_application();
  // Bytes of its own, so that no other test has parsed or drawn it yet.
  static const std::string bytes = std::string{disc_icon} + "<!-- cache test -->";
  auto icon = SvgHandle::from_static(bytes);
  const auto parses = svg_parse_count();
  testing::Simulator sim{svg(icon).width(fixed(24)).height(fixed(24)).style([](const Theme&, IconStatus) {
                           return IconStyle{Color{1, 0, 0, 1}};
                         }),
                         {40, 40}};
  sim.render();
  sim.render();
  // A new handle to the same bytes and a style without the red tint: neither may cause a second
  // parse.
  sim.rebuild(svg(SvgHandle::from_static(bytes)).width(fixed(24)).height(fixed(24)));
  sim.render();
  EXPECT_EQ(svg_parse_count(), parses + 1);

  // Generated text is known by its content: another handle with the same text shares the parse.
  const std::string generated = std::string{disc_icon} + "<!-- generated -->";
  auto first = SvgHandle::from_text(generated);
  first.size();
  SvgHandle::from_text(generated).size();
  SvgHandle::from_bytes(std::vector<std::uint8_t>(generated.begin(), generated.end())).size();
  // Three handles, two made from text and one from bytes, add a single parse. The other one
  // counted here is the simulator's document above.
  EXPECT_EQ(svg_parse_count(), parses + 2);

  struct Case {
    const char* what;
    Size size;
    std::optional<Color> tint;
    float scale;
    int new_rasters;
  };
  // The order matters, as each row counts on the rasters left by the rows before it. The 8x8 draw
  // at ratio 2 needs 16x16 pixels in red, which the first draw already made, so it adds none.
  const Case cases[] = {
      {"first draw", {16, 16}, Color{1, 0, 0, 1}, 1, 1},
      {"same again", {16, 16}, Color{1, 0, 0, 1}, 1, 0},
      {"other tint", {16, 16}, Color{0, 0, 1, 1}, 1, 1},
      {"untinted", {16, 16}, std::nullopt, 1, 1},
      {"other size", {24, 24}, Color{1, 0, 0, 1}, 1, 1},
      {"twice the pixel ratio", {16, 16}, Color{1, 0, 0, 1}, 2, 1},
      {"the same pixels at half the size", {8, 8}, Color{1, 0, 0, 1}, 2, 0},
      {"twice the ratio again", {16, 16}, Color{1, 0, 0, 1}, 2, 0},
  };
  for (const auto& c : cases) {
    const auto before = svg_raster_count();
    // Every call makes a new canvas, so a count of 0 shows that rasters outlive the canvas they
    // were first drawn on.
    RgbaImage image = draw_one(first, c.size, c.tint, c.scale);
    EXPECT_EQ(svg_raster_count() - before, static_cast<std::uint64_t>(c.new_rasters)) << c.what;
    EXPECT_EQ(image.width, static_cast<int>(c.size.width * c.scale)) << c.what;
  }
}

TEST(Svg, AnUnreadableDocumentDrawsNothingAndHasNoSize) {
  ensure_gui_application();
  auto broken = SvgHandle::from_text("<svg");
  EXPECT_EQ(broken.size(), (Size{0, 0}));
  RgbaImage image = draw_one(broken, {10, 10}, Color{1, 0, 0, 1});
  // A canvas of 10x10 pixels with four bytes each, all still zero: the failed document left no
  // mark, even with a tint given.
  EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(10 * 10 * 4, 0));
}

// rsvg-convert renders the same documents independently.
std::optional<RgbaImage> rsvg(const std::string& path, int size) {
  // The process id and the size are part of the name, so test processes running side by side do
  // not overwrite each other's image.
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("varlo_rsvg_" + std::to_string(::getpid()) + "_" + std::to_string(size) + ".png"))
                              .string();
  const std::string command = "rsvg-convert -w " + std::to_string(size) + " -h " + std::to_string(size) + " '" +
                              path + "' -o '" + out + "'";
  // Any non-zero status, also when the command is not installed, gives no image; the caller's
  // assertion then stops the test.
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto image = testing::load_png(out);
  std::filesystem::remove(out);
  return image;
}

TEST(Svg, IconsOfSeveralViewBoxesAgreeWithRsvg) {
  ensure_gui_application();
  for (const char* name : {"check_20.svg", "search_24.svg", "tag_512.svg"}) {
    for (int size : {16, 48}) {
      auto reference = rsvg(icon_path(name), size);
      ASSERT_TRUE(reference.has_value()) << "rsvg-convert failed on " << name;
      // Drawn without a tint and at scale 1, so the image has the same pixel size and the
      // document's own colours, as the reference does.
      RgbaImage ours = draw_one(SvgHandle::from_text(file_text(icon_path(name))),
                                {static_cast<float>(size), static_cast<float>(size)}, std::nullopt);
      // Antialiased edges are covered a little differently; the shapes, colours and strokes must agree.
      EXPECT_LT(testing::differing_pixels(ours, *reference, 40), 0.03) << name << " at " << size;
    }
  }
}

}  // namespace
}  // namespace toolkit
