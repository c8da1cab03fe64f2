// The context menus' rows and panel: a row's background only while hovered (gone while the button is held), one
// message per press, the icon and label as laid out, the square-cornered variant and the panel's box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_resources/icons.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/image_menu.hpp"
#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::image_menu {
namespace {

using M = EditorMessage;
using toolkit::Color;

constexpr Color kHover{0.9f, 0.9f, 0.95f, 1};
constexpr Color kText{0.1f, 0.1f, 0.1f, 1};
constexpr Color kIcon{0.4f, 0.4f, 0.4f, 1};

class ImageMenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
};

TEST_F(ImageMenuTest, RowsHighlightOnlyWhileHoveredAndPublishOncePerPress) {
  const MenuColors colors{kHover, kText, kIcon};
  toolkit::testing::Simulator sim{
      toolkit::column(item(colors, app::resources::icon_svg(app::resources::Icon::Download), "Save As",
                           M{M::SaveImage{5}}),
                      item(colors, app::resources::icon_svg(app::resources::Icon::Copy), "Copy Image",
                           M{M::CopyImage{5}}))
          .width(toolkit::fixed(200)),
      {200, 100}};
  // Two rows of 8 + 14 × 1.3 + 8 = 34.2, each across the whole width.
  const toolkit::Node& column = sim.layout();
  ASSERT_EQ(column.children.size(), 2u);
  for (std::size_t row = 0; row < 2; ++row) {
    const toolkit::Rectangle& bounds = column.children[row].bounds;
    EXPECT_NEAR(bounds.y, 34.2f * static_cast<float>(row), 1e-4f);
    EXPECT_EQ(bounds.width, 200);
    EXPECT_NEAR(bounds.height, 34.2f, 1e-4f);
  }

  const auto backgrounds = [&] {
    std::vector<std::string> quads;
    for (const std::string& call : sim.draw_calls()) {
      if (call.starts_with("quad ")) quads.push_back(call);
    }
    return quads;
  };
  EXPECT_TRUE(backgrounds().empty());
  const std::vector<std::string> calls = sim.draw_calls();
  // Icon 16 × 16 at padding 10, tinted; the label 10 to its right in the text colour.
  EXPECT_EQ(calls[0], "svg " + std::to_string(app::resources::icon_svg(app::resources::Icon::Download).size()) +
                          " bytes in 10,9.1 16x16 tint=" + toolkit::to_hex(kIcon) + " opacity=1");
  EXPECT_TRUE(calls[1].starts_with("text \"Save As\" at 36,")) << calls[1];
  EXPECT_TRUE(calls[1].ends_with(toolkit::to_hex(kText))) << calls[1];

  sim.move_to({150, 50});  // the second row
  EXPECT_EQ(backgrounds(), std::vector<std::string>{"quad 0,34.2 200x34.2 " + toolkit::to_hex(kHover) + " radius=4,4,4,4"});
  sim.press();
  EXPECT_TRUE(backgrounds().empty());
  EXPECT_TRUE(sim.messages<M>().empty());
  sim.release();
  EXPECT_EQ(sim.messages<M>(), std::vector<M>{M{M::CopyImage{5}}});
  EXPECT_EQ(backgrounds().size(), 1u);
  sim.click({150, 10});
  EXPECT_EQ(sim.messages<M>(), std::vector<M>{M{M::SaveImage{5}}});
  sim.move_to({150, 90});
  EXPECT_TRUE(backgrounds().empty());
}

}  // namespace
}  // namespace editor_widgets::image_menu
