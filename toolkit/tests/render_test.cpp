/*
 * Checks drawing at three depths. Whole views run in a Simulator or Harness, which takes pointer
 * input and then yields either an image to compare with a reference file or a list of draw calls
 * as text. Single quads, gradients, shadows, layers and pictures go straight to an
 * OffscreenCanvas, whose pixels are sampled after finish(). One test skips drawing and questions a
 * shaped paragraph about byte offsets, hits and carets. Input has to come before the render that
 * should show it, since each image captures the state reached so far.
 */
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>
#include <varlo_test/paths.hpp>

#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "../examples/demo_view.hpp"
#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

// Widens the channels to int, so a failed comparison prints numbers rather than characters, and a
// whole pixel can be compared at once.
std::array<int, 4> rgba(const RgbaImage& image, int x, int y) {
  auto p = image.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Logical size shared by the demo tests; the pixel size is this times the render scale.
constexpr Size demo_size{400, 200};

TEST(Render, TheDemoViewMatchesItsReferenceImage) {
  demo::State state{3, "Enter"};
  testing::Simulator sim{demo::view(state, test::font_family()), demo_size, test::font()};
  test::expect_matches_reference(sim.render(), "demo_view.png");
}

// What the demonstration window under Xvfb must show after its script (examples/xvfb_smoke.sh): two presses,
// Ctrl+Shift+X, two wheel notches over the list, the pointer resting on the button.
TEST(Render, TheDemoAfterItsWindowScriptMatchesTheWindowsReference) {
  testing::Simulator sim{demo::view(demo::State{2, "Mod-Shift-x"}, test::font_family()), demo_size, test::font()};
  // The wheel acts where the pointer is, so the pointer goes to the list first and to the button
  // only after both notches. The final move also leaves the button hovered in the image.
  sim.move_to({330, 100});
  sim.wheel(0, -1, mouse::WheelScrolled::Unit::Lines);
  sim.wheel(0, -1, mouse::WheelScrolled::Unit::Lines);
  sim.move_to({40, 60});
  test::expect_matches_reference(sim.render(), "demo_xvfb.png");
}

TEST(Render, TheSameViewAtTwiceTheScaleHasTwiceThePixels) {
  testing::Simulator sim{demo::view({}, test::font_family()), demo_size, test::font()};
  // Scale 2 turns the logical 400 by 200 into 800 by 400 pixels, while the view is still laid out
  // at its logical size.
  RgbaImage image = sim.render(2);
  EXPECT_EQ(image.width, 800);
  EXPECT_EQ(image.height, 400);
}

TEST(Render, ButtonStatusesMatchTheirReferenceImages) {
  // Active, hovered or pressed (the middle one, under the pointer), and disabled.
  auto label = [](const char* s) { return text(s).font(test::font()).size(14); };
  // The third button is given no on_press, and that alone makes it disabled.
  testing::Simulator sim{row(button(label("Active")).on_press(1), button(label("Under the pointer")).on_press(2),
                             button(label("Disabled")))
                             .spacing(8)
                             .padding(8),
                         {320, 46}, test::font()};
  sim.move_to({120, 20});
  test::expect_matches_reference(sim.render(), "buttons_hovered.png");
  // The press is never released, and the pointer stays where it was, so the second image holds the
  // pressed look. The hovered image has to be rendered before this.
  sim.press();
  test::expect_matches_reference(sim.render(), "buttons_pressed.png");
}

TEST(Render, ScrollablesMatchTheirReferenceImages) {
  auto font = test::font();
  // Gives each row or tile its own colour, so the images show how far the content has scrolled.
  // Shade runs from 0 towards 1: row 0 is (0, 0.6, 1), row 3 of 12 is (0.25, 0.6, 0.75).
  auto tinted = [](float shade) {
    return [shade](const Theme&) {
      BoxStyle box;
      box.background = Background{Color{shade, 0.6f, 1 - shade, 1}};
      return box;
    };
  };
  auto list = column();
  for (int i = 0; i < 12; ++i) {
    list.push(container(text(fmt::format("Row {}", i)).font(font).size(14)).padding(4).width(Fill).style(tinted(i / 12.0f)));
  }
  // The content must overflow or there is nothing to scroll: twelve rows with 8 of vertical
  // padding and 14 high text need at least 264, against a height of 120.
  testing::Simulator vertical{scrollable(std::move(list).width(Fill)).height(Fill), {160, 120}, font};
  vertical.move_to({80, 60});
  vertical.wheel(0, -1, mouse::WheelScrolled::Unit::Lines);
  vertical.move_to({155, 60});  // over the scrollbar
  test::expect_matches_reference(vertical.render(), "scrollable_vertical.png");

  auto tiles = row();
  for (int i = 0; i < 8; ++i) {
    tiles.push(container(text(fmt::format("Tile {}", i)).font(font).size(14)).padding(10).style(tinted(i / 8.0f)));
  }
  testing::Simulator horizontal{scrollable(std::move(tiles).spacing(4))
                                    .direction(ScrollArea::Direction::Horizontal)
                                    .width(Fill)
                                    .scrollbar({6, 2, 6}),
                                {200, 60}, font};
  horizontal.move_to({100, 20});
  // Only the vertical delta is set, although this scrollable runs horizontally; the reference
  // image fixes what such a wheel event does here.
  horizontal.wheel(0, -50, mouse::WheelScrolled::Unit::Pixels);
  test::expect_matches_reference(horizontal.render(), "scrollable_horizontal.png");
}

TEST(Render, RecordsTheDrawCallsOfNestedContainersInOrder) {
  auto style = [](Color background, Color text) {
    return [=](const Theme&) {
      BoxStyle box;
      box.background = Background{background};
      box.text_color = text;
      box.border = Border{Color::black(), 1, {4, 4, 4, 4}};
      return box;
    };
  };
  // The two styles differ in background and text colour, so each recorded call can be traced to
  // its container: outer blue with green text, inner white with red text.
  auto view = container(container(text("hi")).padding(4).style(style(Color::white(), Color{1, 0, 0, 1})))
                  .padding(10)
                  .style(style(Color{0, 0, 1, 1}, Color{0, 1, 0, 1}));
  testing::Simulator sim{std::move(view), {200, 100}, test::font()};
  // Parents come before their content: outer quad, inner quad, text. The paddings add up on the
  // way in, so the inner quad starts at 10,10 and the text at 10 + 4 = 14 on both axes.
  auto calls = sim.draw_calls();
  ASSERT_EQ(calls.size(), 3u);
  // Only the start and end of a quad's line are compared, because the size between them depends on
  // how wide the font makes "hi".
  EXPECT_TRUE(calls[0].starts_with("quad 0,0 ")) << calls[0];
  EXPECT_TRUE(calls[0].ends_with("#0000ffff radius=4,4,4,4 border=1#000000ff")) << calls[0];
  EXPECT_TRUE(calls[1].starts_with("quad 10,10 ")) << calls[1];
  // The innermost style's text colour wins.
  EXPECT_EQ(calls[2], "text \"hi\" at 14,14 #ff0000ff");
}

TEST(Render, TextIsAlignedInsideItsBounds) {
  // A text without Fill shrinks to its own extent, so this first simulator supplies the size from
  // which the expected positions follow. If it were 12 by 20, Center would start at 94,40 and End
  // at 188,80.
  testing::Simulator measure{text("hi"), {200, 100}, test::font()};
  const float w = measure.layout().bounds.width, h = measure.layout().bounds.height;
  struct Case {
    Alignment x, y;
    Point expected;
  };
  for (const auto& c : std::vector<Case>{{Alignment::Start, Alignment::Start, {0, 0}},
                                         {Alignment::Center, Alignment::Center, {(200 - w) / 2, (100 - h) / 2}},
                                         {Alignment::End, Alignment::End, {200 - w, 100 - h}}}) {
    // Fill stretches the bounds to the whole 200 by 100; without it the text would have no spare
    // room to be aligned in.
    testing::Simulator sim{text("hi").width(Fill).height(Fill).align_x(c.x).align_y(c.y).color(Color::black()),
                           {200, 100}, test::font()};
    EXPECT_EQ(sim.draw_calls(), std::vector<std::string>{fmt::format("text \"hi\" at {:g},{:g} #000000ff",
                                                                     c.expected.x, c.expected.y)});
  }
}

TEST(Render, QuadsHaveRoundedCornersBordersAndGradients) {
  OffscreenCanvas canvas{{100, 60}, 1, Color::white()};
  // The quad covers x 10 to 90 and y 10 to 50. Only the top left corner is rounded: its circle is
  // centred on 30,30, and pixel 11,11 lies about 26 away, beyond the radius of 20, so the white
  // canvas shows.
  Quad quad{{10, 10, 80, 40}, Border{Color{0, 0, 1, 1}, 4, {20, 0, 0, 0}}};
  canvas.renderer().fill_quad(
      quad, Background{LinearGradient{std::numbers::pi_v<float> / 2, {{0, Color{1, 0, 0, 1}}, {1, Color{0, 1, 0, 1}}}}});
  RgbaImage image = canvas.finish();
  EXPECT_EQ(rgba(image, 11, 11), (std::array<int, 4>{255, 255, 255, 255}));  // cut by the 20 radius
  EXPECT_EQ(rgba(image, 88, 11), (std::array<int, 4>{0, 0, 255, 255}));     // square corner, border
  // Both samples sit just inside the 4 wide border, which ends at x 14 and begins again at x 86.
  // They are 6 of 80 in from either side, so each is close to a pure end colour but not equal to
  // it, hence the loose bounds.
  auto left = rgba(image, 16, 30), right = rgba(image, 84, 30);               // angle π/2 runs left to right
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[1], 60);
  EXPECT_GT(right[1], 200);
  EXPECT_LT(right[0], 60);
}

TEST(Render, GradientAtPiRunsTopToBottom) {
  OffscreenCanvas canvas{{20, 100}, 1, Color::white()};
  canvas.renderer().fill_quad(Quad{{0, 0, 20, 100}},
                              Background{LinearGradient{std::numbers::pi_v<float>, {{0, Color::black()}, {1, Color::white()}}}});
  RgbaImage image = canvas.finish();
  // On a black to white ramp over 100 pixels, row 2 is about 6, row 50 about 128 and row 97 about
  // 249; the limits leave room for rounding.
  EXPECT_LT(rgba(image, 10, 2)[0], 20);
  EXPECT_NEAR(rgba(image, 10, 50)[0], 128, 8);
  EXPECT_GT(rgba(image, 10, 97)[0], 235);
  EXPECT_EQ(rgba(image, 2, 50), rgba(image, 18, 50));  // nothing changes across
}

TEST(Render, ShadowsBlurOutsideTheQuad) {
  OffscreenCanvas canvas{{100, 100}, 1, Color::white()};
  Quad quad{{30, 30, 40, 40}, Border{}, Shadow{Color::black(), {0, 0}, 10}};
  // White on a white canvas: whatever darkness is found outside the quad can come only from the
  // shadow.
  canvas.renderer().fill_quad(quad, Background{Color::white()});
  RgbaImage image = canvas.finish();
  EXPECT_LT(rgba(image, 28, 50)[0], 200);  // just outside: dark
  EXPECT_GT(rgba(image, 10, 50)[0], 240);  // far outside: barely touched
  EXPECT_EQ(rgba(image, 50, 50)[0], 255);  // the quad itself is drawn over its shadow
}

TEST(Render, LayersClipAndTransformationsMove) {
  OffscreenCanvas canvas{{100, 100}, 1, Color::white()};
  Renderer& r = canvas.renderer();
  r.start_layer({0, 0, 50, 100});
  // The layer is opened first, so its clip of x 0 to 50 is in untranslated coordinates. The quad
  // then moves from 0..60 to 20..80, and only 20..50 stays visible. The two are closed in reverse
  // order.
  r.start_transformation(Transformation{{20, 0}, 1});
  r.fill_quad(Quad{{0, 0, 60, 10}}, Background{Color::black()});
  r.end_transformation();
  r.end_layer();
  RgbaImage image = canvas.finish();
  EXPECT_EQ(rgba(image, 10, 5)[0], 255);  // before the translated quad
  EXPECT_EQ(rgba(image, 30, 5)[0], 0);
  EXPECT_EQ(rgba(image, 60, 5)[0], 255);  // clipped by the layer
}

TEST(Render, SvgTakesItsTintAndImagesTheirOpacity) {
  OffscreenCanvas canvas{{40, 20}, 1, Color::white()};
  // The fill is currentColor, so the drawn colour comes from the tint passed to draw_svg and not
  // from the markup.
  const std::string square =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="currentColor"/></svg>)";
  canvas.renderer().draw_svg(SvgHandle::from_text(square), {0, 0, 20, 20}, Color{1, 0, 0, 1}, 1);
  // Two by two pixels of four bytes make 16. The loop sets blue and alpha of each pixel and leaves
  // red and green at zero.
  RgbaImage blue{2, 2, std::vector<std::uint8_t>(16, 0)};
  for (std::size_t i = 0; i < 16; i += 4) {
    blue.pixels[i + 2] = 255;
    blue.pixels[i + 3] = 255;
  }
  canvas.renderer().draw_image(blue, {20, 0, 20, 20}, 0.5f);
  RgbaImage image = canvas.finish();
  EXPECT_EQ(rgba(image, 10, 10), (std::array<int, 4>{255, 0, 0, 255}));
  // Half opaque blue over white: red is 0.5 * 0 + 0.5 * 255, about 128, while blue is 255 in both
  // layers and stays there.
  auto half = rgba(image, 30, 10);
  EXPECT_NEAR(half[0], 128, 2);
  EXPECT_NEAR(half[2], 255, 1);
}

TEST(Paragraph, OffsetsAreUtf8BytesAcrossGraphemes) {
  ensure_gui_application();
  TextSpec spec;
  spec.content = "aé😀e\u0301\nb";
  spec.font = test::font();
  auto paragraph = shape_paragraph(spec, {});
  // "a" 1 byte, "é" 2, the emoji 4, "e" + combining acute 3: four clusters on the first line.
  EXPECT_EQ(paragraph->grapheme_offsets(0), (std::vector<std::size_t>{0, 1, 3, 7, 10}));
  // Offsets restart on each line and include its end, so "b" gives 0 and 1, not positions within
  // the whole content.
  EXPECT_EQ(paragraph->grapheme_offsets(1), (std::vector<std::size_t>{0, 1}));
  // The spec sets no size, so this relies on the default of 16. Each line is 20.8 high: the second
  // starts at 20.8 and the paragraph ends at 41.6.
  float lh = 16 * 1.3f;
  // A point far right of the text snaps to the end of its line, but one above or below the
  // paragraph, as tested further down, hits nothing.
  auto hit_end = paragraph->hit_test({1000, 1});
  ASSERT_TRUE(hit_end.has_value());
  EXPECT_EQ(hit_end->line, 0u);
  EXPECT_EQ(hit_end->offset, 10u);
  auto hit_second = paragraph->hit_test({0, lh + 2});
  ASSERT_TRUE(hit_second.has_value());
  EXPECT_EQ(hit_second->line, 1u);
  EXPECT_EQ(hit_second->offset, 0u);
  EXPECT_FALSE(paragraph->hit_test({0, -1}).has_value());
  EXPECT_FALSE(paragraph->hit_test({0, 2 * lh}).has_value());
  // Carets advance cluster by cluster, and sit on their visual line.
  float previous = -1;
  for (auto offset : paragraph->grapheme_offsets(0)) {
    Point caret = paragraph->caret_position(0, offset);
    // Starting from -1 lets a first caret at x 0 pass the strict comparison.
    EXPECT_GT(caret.x, previous);
    EXPECT_EQ(caret.y, 0);
    previous = caret.x;
  }
  EXPECT_EQ(paragraph->caret_position(1, 1).y, lh);
}

// Asks for the input method with a composition in progress, as a focused input does on every frame.
class Composing final : public Widget {
 public:
  Lengths size() const override { return {Fill, Fill}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override { return Node{limits.max()}; }
  // Draws nothing itself, so the recorded calls come from the toolkit and not from this widget.
  void draw(const Tree&, Renderer&, const Theme&, const Style&, const Layout&, Cursor, const Rectangle&) const override {}
  void update(Tree&, const Event& event, const Layout&, Cursor, Renderer&, Clipboard&, Shell& shell,
              const Rectangle&) override {
    if (auto* w = std::get_if<window::Event>(&event); w && std::holds_alternative<window::RedrawRequested>(*w)) {
      // The caret is 1 wide and 20 high at 20,10. The segment 4 to 7 counts UTF-8 bytes: "n" 1,
      // "é" 2 and the space 1 make 4, so it covers "hao".
      InputMethod request{true, {20, 10, 1, 20}, InputMethod::Purpose::Normal,
                          InputMethod::Preedit{"né hao", std::pair<std::size_t, std::size_t>{4, 7}, 16}};
      shell.request_input_method(request);
    }
  }
};

TEST(Render, ACompositionShowsInABoxAtTheCaretWithItsSegmentUnderlined) {
  Program<int, int> program;
  program.boot = [] { return std::pair{0, Task::none()}; };
  program.update = [](int&, int) { return Task::none(); };
  program.view = [](const int&) { return Element{Composing{}}; };
  testing::Harness h{program, {160, 60}, nullptr, test::font()};
  auto calls = h.draw_calls();
  ASSERT_GE(calls.size(), 5u);
  // The box starts at the caret's corner, and its text is inset by 4 and 2, giving 24,12. The
  // underline is left to the reference image.
  EXPECT_TRUE(calls[1].starts_with("quad 20,10 ")) << calls[1];
  EXPECT_EQ(calls[2], "text \"né hao\" at 24,12 #202024ff");
  test::expect_matches_reference(h.render(), "preedit_box.png");
}

}  // namespace
}  // namespace toolkit
