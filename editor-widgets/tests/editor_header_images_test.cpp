// The top of a page as it looks, against reference images in both appearances: "Untitled" over the meta row
// (one avatar with a picture, one with initials, the age, the collection, the share and history buttons), the
// tag row (scoped chips and the open tag field) and the first block. Set VARLO_UPDATE_REFERENCE=1 to write new references after a
// deliberate change, then look at them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <base/clock.hpp>
#include <editor_core_test/builders.hpp>

#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_header.hpp"
#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"

namespace editor_widgets::editor {
namespace {

namespace t = editor_core::test;
using editor_core::model::EditorState;
using editor_core::model::Selection;
using namespace std::chrono_literals;

// A 48 × 48 picture: a warm top half over a cool bottom half with a light square in the middle, so the disc's edge
// and the picture's scaling both show.
toolkit::ImageHandle portrait() {
  constexpr int side = 48;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(side * side * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const bool middle = x >= 16 && x < 32 && y >= 12 && y < 30;
      if (middle) {
        pixels.insert(pixels.end(), {0xF4, 0xE0, 0xC8, 0xFF});
      } else if (y < side / 2) {
        pixels.insert(pixels.end(), {0xD0, 0x60, 0x30, 0xFF});
      } else {
        pixels.insert(pixels.end(), {0x30, 0x58, 0xA0, 0xFF});
      }
    }
  }
  return toolkit::ImageHandle::from_rgba(side, side, std::move(pixels));
}

class HeaderImagesTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
  void TearDown() override { ui_extensions::set_dark_mode(false); }
};

TEST_P(HeaderImagesTest, MatchTheReference) {
  const bool is_dark = GetParam();
  ui_extensions::set_dark_mode(is_dark);
  base::ManualClock clock;
  auto state = EditorState::create(t::doc(t::title(), t::p("Body")), t::schema());
  auto tr = state.tr();
  tr.set_selection(Selection::cursor(4));  // in the body, so the empty title shows "Untitled"
  Editor editor =
      Editor::create(state.apply(tr), {}, EditorStyle{}, editor_core::extensions::default_extensions(), clock);
  editor.apply_palette(EditorPalette::of(is_dark));

  const HeaderMeta meta{.author_picture = portrait(),
                        .author_name = "Ada Lovelace",
                        .last_editor_name = "grace hopper",
                        .collection_name = "Analytical Engines",
                        .last_update = clock.system_now() - 2h};
  const std::vector<std::string> tags{"notes", "plan", "x"};
  const TagScope scope{.scoped_tags = std::vector<ScopedTag>{{"x", "team"}, {"plan", std::nullopt}, {"notes", "ops"}}};
  const TagInputState input{.text = "dra", .visible = true};

  editor.style.padding = EditorStyle::Padding{24, 20, 0, 20};
  toolkit::testing::Simulator sim{editor.view(&meta, tags, input, scope, false, false), {620, 240},
                                  toolkit::Font{"Figtree"}};
  sim.set_theme(is_dark ? toolkit::Theme::dark() : toolkit::Theme::light());
  toolkit::test::expect_matches_reference(sim.render(), is_dark ? "page_header_dark.png" : "page_header_light.png",
                                          "editor-widgets/tests/reference");
}

INSTANTIATE_TEST_SUITE_P(Appearances, HeaderImagesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace editor_widgets::editor
