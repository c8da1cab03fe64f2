// Every embedded icon drawn by the toolkit's SVG support against librsvg's rendering of the same text, so that no
// icon relies on something QtSvg leaves out (masks, clip paths, style sheets).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <shell_command.hpp>

#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/icons.hpp"

namespace app::ui {
namespace {

using namespace toolkit;

// Mid grey shows black outlines, the white mark and the coloured one alike.
constexpr Color backdrop{0.5f, 0.5f, 0.5f, 1};

struct Difference {
  double mean = 0;           // mean absolute channel difference, 0 to 255
  double share_off = 0;      // share of pixels off by more than a quarter of the range in some channel
  double share_painted = 0;  // share of the reference's pixels that are not the backdrop
};

Difference compare(const RgbaImage& drawn, const RgbaImage& reference) {
  Difference d;
  const std::size_t pixels = reference.pixels.size() / 4;
  std::size_t off = 0, painted = 0;
  double total = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    int worst = 0;
    bool is_painted = false;
    for (std::size_t c = 0; c < 3; ++c) {
      const int a = drawn.pixels[p * 4 + c], b = reference.pixels[p * 4 + c];
      total += std::abs(a - b);
      worst = std::max(worst, std::abs(a - b));
      is_painted = is_painted || std::abs(b - 128) > 16;
    }
    off += worst > 64 ? 1 : 0;
    painted += is_painted ? 1 : 0;
  }
  d.mean = total / static_cast<double>(pixels * 3);
  d.share_off = static_cast<double>(off) / static_cast<double>(pixels);
  d.share_painted = static_cast<double>(painted) / static_cast<double>(pixels);
  return d;
}

// Draws every icon fitted into `side` × `side` with the toolkit and with librsvg (one shell for all of them),
// keeping the aspect, on the backdrop, and compares the two.
void expect_icons_agree_with_librsvg(int side, double mean_limit, double off_limit) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("varlo_icons_" + std::to_string(::getpid()) + "_" + std::to_string(side));
  std::filesystem::create_directories(folder);
  const auto px = std::to_string(side);
  std::string script;
  const auto icons = app::resources::all_icons();
  for (const Icon shape : icons) {
    const auto index = std::to_string(static_cast<int>(shape));
    std::ofstream(folder / (index + ".svg"), std::ios::binary) << app::resources::icon_svg(shape);
    script += "rsvg-convert -w " + px + " -h " + px + " -a -b '#808080' -o '" + (folder / (index + ".png")).string() +
              "' '" + (folder / (index + ".svg")).string() + "' && ";
  }
  test_peers::run_command(script + "true");

  for (const Icon shape : icons) {
    const auto index = std::to_string(static_cast<int>(shape));
    const std::string file{app::resources::icon_file(shape)};
    const auto reference = toolkit::testing::load_png((folder / (index + ".png")).string());
    ASSERT_TRUE(reference.has_value()) << file;
    const Size size{static_cast<float>(reference->width), static_cast<float>(reference->height)};
    auto view = container(svg(icon_handle(shape)).width(Fill).height(Fill).content_fit(ContentFit::Contain))
                    .width(Fill)
                    .height(Fill)
                    .style([](const Theme&) {
                      BoxStyle s;
                      s.background = Background{backdrop};
                      return s;
                    });
    toolkit::testing::Simulator sim{Element{std::move(view)}, size};
    const auto drawn = sim.render();
    ASSERT_EQ(drawn.width, reference->width) << file;
    ASSERT_EQ(drawn.height, reference->height) << file;
    const auto d = compare(drawn, *reference);
    if (shape == Icon::Blank) {
      // The blank document draws nothing in either renderer.
      EXPECT_EQ(d.share_painted, 0.0) << file;
    } else {
      EXPECT_GT(d.share_painted, 0.03) << file << ": librsvg drew next to nothing at " << side;
    }
    // Edges differ a little between the two rasterisers (and by a pixel where a box does not divide evenly);
    // a missing part shows as a share of pixels far off.
    EXPECT_LT(d.mean, mean_limit) << file << " at " << side;
    EXPECT_LT(d.share_off, off_limit) << file << " at " << side;
  }
  std::filesystem::remove_all(folder);
}

TEST(Icons, EachIconDrawsAsLibrsvgDrawsIt) {
  // Twice the common 24-unit box, where a missing stroke or cut-out shows plainly.
  expect_icons_agree_with_librsvg(48, 3.0, 0.01);
}

TEST(Icons, EachIconDrawsAsLibrsvgDrawsItAtTheCommonSize) {
  // At 24 px anti-aliased edges are a larger share of each icon.
  expect_icons_agree_with_librsvg(24, 8.0, 0.05);
}

}  // namespace
}  // namespace app::ui
