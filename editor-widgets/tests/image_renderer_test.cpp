// Image blocks: which state a node shows for which tables (precedence, upload flags, sizes), the element of each
// state as drawn and laid out, the messages the picture and the boxes publish through the harness, the search
// match's identifier, and how the states look against reference images in both palettes.
// Set VARLO_UPDATE_REFERENCE=1 to write new references after a deliberate change, then look at them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_resources/icons.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/image_menu.hpp"
#include "editor_widgets/renderers/image.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "fixture.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers {
namespace {

namespace t = editor_core::test;
using editor_core::model::Attrs;
using editor_core::model::Node;
using image::ImageOverlay;
using image::ImageState;
using M = EditorMessage;

// Rows of a small two-colour picture: red on the left half, blue on the right.
toolkit::ImageHandle two_colour_picture(int width = 40, int height = 30) {
  // Four bytes a pixel, rows from top to bottom. The default 40 × 30 is 4:3, which is where the
  // expected heights in these tests come from: a width of 200 gives 150, a width of 300 gives 225.
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division: with an odd width the extra column falls to the blue side.
      const bool left = x < width / 2;
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(left ? 220 : 30), 40,
                                   static_cast<std::uint8_t>(left ? 30 : 200), 255});
    }
  }
  return toolkit::ImageHandle::from_rgba(width, height, std::move(pixels));
}

// Also 40 × 30, so an SVG at the default width of 400 comes out 300 high.
std::vector<std::uint8_t> svg_bytes() {
  const std::string text =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30" viewBox="0 0 40 30">)"
      R"(<rect width="40" height="30" fill="#2a9d8f"/><circle cx="20" cy="15" r="10" fill="#e9c46a"/></svg>)";
  return {text.begin(), text.end()};
}

// Counts the calls that contain the part, not its occurrences: a call holding it twice counts
// once. It serves where a call's place in the list or its coordinates should not matter.
std::size_t count_with(const std::vector<std::string>& calls, const std::string& part) {
  return static_cast<std::size_t>(
      std::ranges::count_if(calls, [&](const std::string& call) { return call.find(part) != std::string::npos; }));
}

class ImageRendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }

  // The default paddings (80 a side) leave 500 of a 660 viewport.
  RenderContext context_for(const Node& node, float viewport_width = 660.0f, std::size_t pos = 7) const {
    RenderContext context = test_render_context(node, registry, style, fonts, viewport_width, pos);
    // The context gets pointers to the fixture's tables, so a test may fill them after making the
    // context and still have them seen. The loading, failed and two upload tables share one type:
    // swapping two of them here would compile and give wrong states.
    context.image_tables = {&raster_images,    &svg_images,           &loading_images, &failed_images,
                            &uploading_images, &upload_failed_images, &image_entries};
    return context;
  }

  // Dereferences the optional element, so it is for nodes that do render. The default window is as
  // wide as the default viewport, while its size does not change the column width held by the
  // context.
  toolkit::testing::Simulator simulate(const RenderContext& context, toolkit::Size size = {660, 500}) const {
    return toolkit::testing::Simulator{*image::render_image(context), size};
  }


 public:
  // Public because the case table's functions reach these members through an ImageRendererTest
  // reference, which protected access would refuse inside a test's derived class.
  RendererRegistry registry;
  EditorStyle style;
  // Has to stay below style, since members are initialised in the order of declaration. A test
  // that changes style later keeps the fonts made here.
  EditorFonts fonts = EditorFonts::from_style(style);
  RasterImages raster_images;
  SvgImages svg_images;
  ImageSources loading_images;
  ImageSources failed_images;
  ImageSources uploading_images;
  ImageSources upload_failed_images;
  ImageEntries image_entries;
};

// ---- The state table

TEST_F(ImageRendererTest, StateOverlayAndSizeFromTheNodeAndTheTables) {
  struct Case {
    const char* name;
    Attrs attrs;
    // Gets the context besides the fixture because selection and resize are set on the context,
    // while pictures and flags live in the tables.
    std::function<void(ImageRendererTest&, RenderContext&)> set_up;
    ImageState state;
    ImageOverlay overlay;
    toolkit::Size size;  // pictures only
    float viewport_width = 660.0f;
  };
  const auto raster = [](const char* key) {
    // The key is captured as a pointer, which holds because the callers pass string literals.
    return [key](ImageRendererTest& f, RenderContext&) { f.raster_images.emplace(key, two_colour_picture()); };
  };
  const auto svg = [](const char* key) {
    return [key](ImageRendererTest& f, RenderContext&) { f.svg_images.emplace(key, svg_bytes()); };
  };
  // A missing side follows the picture's 4:3, and a picture wider than the column shrinks with its
  // ratio kept. The column is the viewport less 160: 660 gives 500, so 1000 × 500 becomes 500 ×
  // 250; 480 gives 320, so the SVG's 400 × 300 becomes 320 × 240. A viewport of 100 leaves less
  // than nothing, and 1000 × 750 stays unscaled.
  const std::vector<Case> cases{
      {"no attributes, no tables", {}, [](auto&, auto&) {}, ImageState::Loading, ImageOverlay::None, {}},
      {"a numeric string is no width", {{"src", "a.png"}, {"width", "300"}}, raster("a.png"), ImageState::Raster,
       ImageOverlay::None, {200, 150}},
      {"width alone", {{"src", "a.png"}, {"width", 300}}, raster("a.png"), ImageState::Raster, ImageOverlay::None,
       {300, 225}},
      {"signed and floating numbers", {{"src", "a.png"}, {"width", -0.0}, {"height", 12.5}}, raster("a.png"),
       ImageState::Raster, ImageOverlay::None, {0, 12.5f}},
      {"too wide: scaled to the column", {{"src", "a.png"}, {"width", 1000}, {"height", 500}}, raster("a.png"),
       ImageState::Raster, ImageOverlay::None, {500, 250}},
      {"SVG defaults to 400", {{"src", "v.svg"}}, svg("v.svg"), ImageState::Svg, ImageOverlay::None, {400, 300}},
      {"SVG in a 320 column", {{"src", "v.svg"}}, svg("v.svg"), ImageState::Svg, ImageOverlay::None, {320, 240}, 480},
      {"a column of no width never scales", {{"src", "a.png"}, {"width", 1000}}, raster("a.png"), ImageState::Raster,
       ImageOverlay::None, {1000, 750}, 100},
      {"SVG before the raster tables", {{"src", "a"}},
       [](ImageRendererTest& f, RenderContext&) {
         // Both tables hold the key. The state tells which one won, and so does the size: an SVG
         // defaults to 400 wide, a raster picture to 200.
         f.svg_images.emplace("a", svg_bytes());
         f.raster_images.emplace("a", two_colour_picture());
       },
       ImageState::Svg, ImageOverlay::None, {400, 300}},
      {"an animation shows its frame", {{"src", "g.gif"}},
       [](ImageRendererTest& f, RenderContext&) {
         // raster_images stays empty here, so the picture can only come from the animation's
         // entry.
         f.image_entries.emplace("g.gif", ImageEntry{{{two_colour_picture(), {}}, {two_colour_picture(), {}}}, {}, 1});
       },
       ImageState::Raster, ImageOverlay::None, {200, 150}},
      {"failed but held: the picture", {{"src", "a.png"}},
       [](ImageRendererTest& f, RenderContext&) {
         // A picture already held outranks the failure flag, so a failed reload does not take a
         // visible picture away.
         f.failed_images.insert("a.png");
         f.raster_images.emplace("a.png", two_colour_picture());
       },
       ImageState::Raster, ImageOverlay::None, {200, 150}},
      {"loading and failed: the empty box", {{"src", "a.png"}},
       [](ImageRendererTest& f, RenderContext&) {
         // With no picture held, the loading flag outranks the failed one; the error box appears
         // once loading has ended.
         f.failed_images.insert("a.png");
         f.loading_images.insert("a.png");
       },
       ImageState::Loading, ImageOverlay::None, {}},
      {"failed: the error box", {{"src", "a.png"}},
       [](ImageRendererTest& f, RenderContext&) { f.failed_images.insert("a.png"); }, ImageState::Failed,
       ImageOverlay::None, {}},
      {"a local picture before its upload", {{"temp-src", "local://upload-1"}}, [](auto&, auto&) {},
       ImageState::Preparing, ImageOverlay::None, {}},
      {"with its bytes: the picture, keyed by temp-src", {{"temp-src", "local://upload-1"}}, raster("local://upload-1"),
       ImageState::Raster, ImageOverlay::None, {200, 150}},
      {"src set: never preparing", {{"src", "a.png"}, {"temp-src", "local://upload-1"}}, [](auto&, auto&) {},
       ImageState::Loading, ImageOverlay::None, {}},
      {"uploading", {{"temp-src", "t"}},
       [](ImageRendererTest& f, RenderContext&) {
         f.uploading_images.insert("t");
         f.raster_images.emplace("t", two_colour_picture());
       },
       ImageState::Raster, ImageOverlay::Uploading, {200, 150}},
      {"uploading over upload failed and selected", {{"temp-src", "t"}},
       [](ImageRendererTest& f, RenderContext& c) {
         // All three conditions hold at once, so the case fixes the top of the overlay order:
         // uploading, then upload failed, then selected.
         f.uploading_images.insert("t");
         f.upload_failed_images.insert("t");
         f.raster_images.emplace("t", two_colour_picture());
         c.selected_image = c.pos;
       },
       ImageState::Raster, ImageOverlay::Uploading, {200, 150}},
      {"upload failed over selected", {{"temp-src", "t"}},
       [](ImageRendererTest& f, RenderContext& c) {
         f.upload_failed_images.insert("t");
         f.raster_images.emplace("t", two_colour_picture());
         c.selected_image = c.pos;
       },
       ImageState::Raster, ImageOverlay::UploadFailed, {200, 150}},
      {"an SVG whose upload failed", {{"temp-src", "t.svg"}},
       [](ImageRendererTest& f, RenderContext&) {
         // The overlay is chosen apart from the kind of picture, so an SVG carries the upload
         // flags as well.
         f.upload_failed_images.insert("t.svg");
         f.svg_images.emplace("t.svg", svg_bytes());
       },
       ImageState::Svg, ImageOverlay::UploadFailed, {400, 300}},
      {"upload flags are read by temp-src only", {{"src", "a.png"}},
       [](ImageRendererTest& f, RenderContext&) {
         // The flag's key equals the node's src, but the node has no temp-src to look it up by, so
         // no overlay appears.
         f.uploading_images.insert("a.png");
         f.raster_images.emplace("a.png", two_colour_picture());
       },
       ImageState::Raster, ImageOverlay::None, {200, 150}},
      {"selected", {{"src", "a.png"}},
       [](ImageRendererTest& f, RenderContext& c) {
         f.raster_images.emplace("a.png", two_colour_picture());
         c.selected_image = c.pos;
       },
       ImageState::Raster, ImageOverlay::Selected, {200, 150}},
      {"another image selected", {{"src", "a.png"}},
       [](ImageRendererTest& f, RenderContext& c) {
         f.raster_images.emplace("a.png", two_colour_picture());
         // An image takes two positions, so pos + 2 is where a neighbour directly after this one
         // would start.
         c.selected_image = c.pos + 2;
       },
       ImageState::Raster, ImageOverlay::None, {200, 150}},
      {"a resize of this image replaces the attributes", {{"src", "a.png"}, {"width", 100}, {"height", 80}},
       [](ImageRendererTest& f, RenderContext& c) {
         f.raster_images.emplace("a.png", two_colour_picture());
         // The size in progress wins over 100 × 80 but is still held to the column: 640 × 320 in
         // 500 gives 500 × 250.
         c.image_resize = ImageResize{c.pos, 640, 320};
       },
       ImageState::Raster, ImageOverlay::None, {500, 250}},
      {"a resize of another image does not", {{"src", "a.png"}, {"width", 100}, {"height", 80}},
       [](ImageRendererTest& f, RenderContext& c) {
         f.raster_images.emplace("a.png", two_colour_picture());
         c.image_resize = ImageResize{c.pos + 2, 640, 320};
       },
       ImageState::Raster, ImageOverlay::None, {100, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One fixture serves the whole loop, so an entry left from the case before would change the
    // state of the next.
    raster_images.clear();
    svg_images.clear();
    loading_images.clear();
    failed_images.clear();
    uploading_images.clear();
    upload_failed_images.clear();
    image_entries.clear();
    const Node node = t::node("image", c.attrs, {});
    // Made before set_up runs, because set_up writes into it and reads its pos; the tables filled
    // afterwards are seen through the context's pointers.
    RenderContext context = context_for(node, c.viewport_width);
    c.set_up(*this, context);
    const image::ImageBlock block = image::image_block(context);
    EXPECT_EQ(block.state, c.state);
    EXPECT_EQ(block.overlay, c.overlay);
    // The boxes and the placeholder take their sizes by other rules, checked in the tests below,
    // so the size is compared for pictures only.
    if (c.state == ImageState::Raster || c.state == ImageState::Svg) {
      EXPECT_EQ(block.size, c.size);
    }
    // Every state gives an element, whatever the tables.
    EXPECT_TRUE(image::render_image(context).has_value());
  }
}

TEST_F(ImageRendererTest, AContextWithoutTablesShowsTheEmptyBox) {
  const Node node = t::image("a.png");
  // Built without context_for, which is what attaches the tables. The node names a source, and
  // still the result is the loading state and not a failure.
  RenderContext context = test_render_context(node, registry, style, fonts, 660.0f, 7);
  EXPECT_EQ(image::image_block(context).state, ImageState::Loading);
}

// ---- Boxes and placeholder as laid out and drawn

TEST_F(ImageRendererTest, EmptyBoxTakesTheRequestedSizeAsItIsInsideTheFullWidthWrapper) {
  struct Case {
    const char* name;
    Attrs attrs;
    std::optional<ImageResize> resize;
    toolkit::Size box;
  };
  // Unlike a picture, the empty box has no default size, derives no missing side and is not held
  // to the column: 900 stays 900 in a column of 500, and a side not given is 0.
  const std::vector<Case> cases{
      {"no attributes", {}, std::nullopt, {0, 0}},
      {"given, wider than the column: not scaled", {{"src", "a"}, {"width", 900}, {"height", 40}}, std::nullopt,
       {900, 40}},
      {"height alone", {{"src", "a"}, {"height", 40}}, std::nullopt, {0, 40}},
      {"a resize's size", {{"src", "a"}, {"width", 10}}, ImageResize{7, 120, 90}, {120, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Node node = t::node("image", c.attrs, {});
    RenderContext context = context_for(node);
    context.image_resize = c.resize;
    // The window is wider than the context's viewport of 660, so a wrapper 1000 wide shows that it
    // fills the room it is given and does not use the column width.
    auto sim = simulate(context, {1000, 500});
    // Wrapper (full width, 12 below) > press area > box.
    const toolkit::Node& wrapper = sim.layout();
    // The 12 below is part of the wrapper's height: a box of 40 gives 52, and an image without
    // attributes still takes 12.
    EXPECT_EQ(wrapper.size(), (toolkit::Size{1000, c.box.height + 12}));
    ASSERT_EQ(wrapper.children.size(), 1u);
    EXPECT_EQ(wrapper.children[0].children[0].size(), c.box);
    // The box holds its place in the layout and paints nothing, not even a frame.
    EXPECT_TRUE(sim.draw_calls().empty());
  }
}

TEST_F(ImageRendererTest, PreparingPlaceholderFrameIconSpinnerAndBadge) {
  struct Case {
    const char* name;
    Attrs attrs;
    std::optional<ImageResize> resize;
    toolkit::Size badge_box;
  };
  // The 7 in the resize is the position context_for gives by default; a resize for another
  // position would be ignored. The last case also shows the resize replacing the given width of
  // 300.
  const std::vector<Case> cases{
      {"default box", {{"temp-src", "t"}}, std::nullopt, {200, 150}},
      {"given size", {{"temp-src", "t"}, {"width", 300}, {"height", 100}}, std::nullopt, {300, 100}},
      {"a resize's size", {{"temp-src", "t"}, {"width", 300}}, ImageResize{7, 240, 180}, {240, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Node node = t::node("image", c.attrs, {});
    RenderContext context = context_for(node);
    context.image_resize = c.resize;
    auto sim = simulate(context);
    EXPECT_EQ(sim.layout().size(), (toolkit::Size{660, c.badge_box.height + 12}));
    const std::vector<std::string> calls = sim.draw_calls();
    // Frame, icon, badge, track, arc and label make six. The assertion also guards the two indexed
    // reads below.
    ASSERT_GE(calls.size(), 6u);
    const float h = c.badge_box.height;
    // The frame spans the window's 660 whatever width the node asks for; only its height follows
    // the requested box.
    EXPECT_EQ(calls[0], fmt::format("quad 0,0 660x{:g} #f5f5f5ff radius=4,4,4,4 border=1#d9d9d9ff", h));
    // The 24 × 24 icon is centred in the frame: (660 − 24) / 2 = 318 across, and for a height of
    // 150, 75 − 12 = 63 down.
    EXPECT_EQ(calls[1], fmt::format("svg {} bytes in 318,{:g} 24x24 tint=#999999ff opacity=1",
                                    app::resources::icon_svg(app::resources::Icon::Image).size(), h / 2 - 12));
    // The badge, centred in the badge box: a rounded white box, the spinner's track and arc, then the label.
    EXPECT_EQ(count_with(calls, "#ffffffe6 radius=6,6,6,6"), 1u);
    EXPECT_EQ(count_with(calls, "stroke #0000001a 2 "), 1u);
    EXPECT_EQ(count_with(calls, "stroke #666666ff 2 "), 1u);
    EXPECT_EQ(count_with(calls, "text \"Preparing…\""), 1u);
    EXPECT_EQ(count_with(calls, "#808080ff"), 1u);  // the label's colour
  }
}

TEST_F(ImageRendererTest, ErrorBoxShowsThePictureSignTheAltAndTheKey) {
  // An empty alt leaves the label ending in its colon and space; no other text is put in its
  // place.
  for (const auto& [alt, expected] : {std::pair{"", "Failed to load: "}, std::pair{"A cat", "Failed to load: A cat"}}) {
    const Node node = t::image("https://img.example/c.png", alt);
    failed_images = {"https://img.example/c.png"};
    auto sim = simulate(context_for(node));
    const std::vector<std::string> calls = sim.draw_calls();
    // Exactly four calls in paint order: the frame, the picture sign, the label and the address.
    // Only the starts and ends are compared, because the parts between depend on measured text.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].starts_with("quad 0,0 660x")) << calls[0];
    EXPECT_TRUE(calls[0].ends_with("#faf2f2ff radius=4,4,4,4 border=1#e6b3b3ff")) << calls[0];
    EXPECT_TRUE(calls[1].starts_with("text \"\U0001F5BC\uFE0F\"")) << calls[1];
    EXPECT_TRUE(calls[2].starts_with(fmt::format("text \"{}\"", expected))) << calls[2];
    EXPECT_TRUE(calls[2].ends_with("#b34d4dff")) << calls[2];
    EXPECT_TRUE(calls[3].starts_with("text \"https://img.example/c.png\"")) << calls[3];
    EXPECT_TRUE(calls[3].ends_with("#999999ff")) << calls[3];
  }
}

// ---- Pictures and their overlays as drawn

TEST_F(ImageRendererTest, PictureOverlaysAsDrawn) {
  // Resets the tables before running set_up, so each picture starts from no upload flags. A flag
  // has to be set inside set_up to count; one set before the call is cleared here.
  const auto picture_calls = [&](const Attrs& attrs, const std::function<void(RenderContext&)>& set_up) {
    raster_images = {{"t", two_colour_picture()}};
    uploading_images.clear();
    upload_failed_images.clear();
    const Node node = t::node("image", attrs, {});
    RenderContext context = context_for(node);
    set_up(context);
    return simulate(context).draw_calls();
  };
  // The source is given as temp-src because the upload flags are looked up by that key; the same
  // key finds the picture.
  const Attrs sized{{"temp-src", "t"}, {"width", 300}, {"height", 200}};

  // Plain: the picture alone, fitted into its 300 × 200 box (the picture's 4:3 centred in it).
  std::vector<std::string> calls = picture_calls(sized, [](RenderContext&) {});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].starts_with("image #")) << calls[0];
  // At a height of 200 a 4:3 picture is 266.667 wide, which leaves (300 − 266.667) / 2 = 16.6667
  // on either side.
  EXPECT_TRUE(calls[0].ends_with("in 16.6667,0 266.667x200 opacity=1")) << calls[0];

  // Selected: the blue outline and the 10 × 10 handle 4 inside the bottom-right corner.
  calls = picture_calls(sized, [](RenderContext& c) { c.selected_image = c.pos; });
  ASSERT_EQ(calls.size(), 3u);
  // The outline follows the 300 × 200 box and not the narrower picture fitted into it; its fill is
  // fully transparent, so the picture shows through.
  EXPECT_EQ(calls[1], "quad 0,0 300x200 #00000000 radius=4,4,4,4 border=1#3380ffff");
  // From the corner inwards: 300 − 4 − 10 = 286 and 200 − 4 − 10 = 186.
  EXPECT_EQ(calls[2], "quad 286,186 10x10 #3380ffff radius=2,2,2,2 border=1#ffffffff");

  // Uploading, also when selected and failed: a dark badge with a white spinner; no outline, no handle.
  uploading_images.insert("t");
  calls = picture_calls(sized, [this](RenderContext& c) {
    c.selected_image = c.pos;
    uploading_images.insert("t");
    upload_failed_images.insert("t");
  });
  // The blue belongs to both the outline and the handle, so a count of zero rules out the two at
  // once.
  EXPECT_EQ(count_with(calls, "#3380ffff"), 0u);
  EXPECT_EQ(count_with(calls, "#00000080 radius=8,8,8,8"), 1u);
  EXPECT_EQ(count_with(calls, "stroke #ffffff33 2.5 "), 1u);
  EXPECT_EQ(count_with(calls, "stroke #ffffffff 2.5 "), 1u);
  EXPECT_EQ(count_with(calls, "text \"Uploading…\""), 1u);

  // Upload failed: the red frame and the badge 28 above the bottom, centred.
  calls = picture_calls(sized, [this](RenderContext&) { upload_failed_images.insert("t"); });
  // The picture, the frame, the badge and its label; a selection would add calls, and none is set
  // here.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], "quad 0,0 300x200 #00000000 radius=4,4,4,4 border=1.5#cc4d4dff");
  EXPECT_TRUE(calls[2].starts_with("quad ")) << calls[2];
  // 200 − 28 = 172. The comma and the space around the number tie it to the y coordinate; x is
  // left open because it depends on the label's measured width.
  EXPECT_TRUE(calls[2].find(",172 ") != std::string::npos) << calls[2];
  EXPECT_TRUE(calls[2].ends_with("#cc3333bf radius=4,4,4,4")) << calls[2];
  EXPECT_TRUE(calls[3].starts_with("text \"Upload failed\"")) << calls[3];
}

TEST_F(ImageRendererTest, SpinnersHaveTheirSizesAndStrokes) {
  // The spinner's circle has radius size / 2 − stroke: 9.5 for the uploading one (24, 2.5), 8 for the preparing one
  // (20, 2).
  raster_images = {{"t", two_colour_picture()}};
  uploading_images = {"t"};
  const Node uploading = t::node("image", {{"temp-src", "t"}}, {});
  std::vector<std::string> calls = simulate(context_for(uploading)).draw_calls();
  // The circle's centre is half the spinner's size, 12 for 24 and 10 for 20, in the spinner's own
  // coordinates and not the window's.
  EXPECT_EQ(count_with(calls, "circle 12,12 r=9.5"), 1u) << testing::PrintToString(calls);
  // With its bytes gone the same node turns from a picture being uploaded into the preparing
  // placeholder, which has the smaller spinner.
  raster_images.clear();
  uploading_images.clear();
  const Node preparing = t::node("image", {{"temp-src", "t"}}, {});
  calls = simulate(context_for(preparing)).draw_calls();
  EXPECT_EQ(count_with(calls, "circle 10,10 r=8"), 1u) << testing::PrintToString(calls);
}

// ---- Messages

TEST_F(ImageRendererTest, APicturePublishesPressHoverAndMenuMessages) {
  raster_images = {{"a.png", two_colour_picture()}};
  const Node node = t::node("image", {{"src", "a.png"}, {"width", 300}, {"height", 200}}, {});
  RenderContext context = context_for(node);
  context.selected_image = context.pos;  // the overlay's layers do not stop the picture's messages
  auto sim = simulate(context);

  sim.move_to({30, 40});
  // The message carries the block's position, the pointer within the picture and the picture's
  // size. The picture sits at the window's origin, so the pointer reads the same in both. Reading
  // the messages also empties the list, so later checks see only what came after.
  EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::ImageHovered{7, {30, 40}, {300, 200}}}}));
  sim.press(toolkit::mouse::Button::Right);
  sim.release(toolkit::mouse::Button::Right);
  // One message for the press and release together, and no ImagePressed: the right button opens
  // the menu and does not select.
  EXPECT_EQ(sim.messages<M>(), std::vector<M>{M{M::OpenImageMenu{7}}});
  sim.click({299, 199});
  // A click moves the pointer first, so the hover comes before the press. The point is just inside
  // the bottom-right corner, past the handle, which ends at 296, 196.
  EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::ImageHovered{7, {299, 199}, {300, 200}}}, M{M::ImagePressed{7}}}));
  // Beside the picture, in the rest of the block's width: nothing.
  sim.click({500, 100});
  sim.press(toolkit::mouse::Button::Right);
  EXPECT_TRUE(sim.messages<M>().empty());
}

TEST_F(ImageRendererTest, BoxesAndThePlaceholderPublishOnlyThePress) {
  failed_images = {"f.png"};
  struct Case {
    const char* name;
    Attrs attrs;
  };
  // The empty box needs a given size: without one it would be 0 × 0 and the click at 50, 35 would
  // miss it.
  const std::vector<Case> cases{
      {"error box", {{"src", "f.png"}}},
      {"empty box", {{"src", "l.png"}, {"width", 200}, {"height", 100}}},
      {"preparing placeholder", {{"temp-src", "t"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Node node = t::node("image", c.attrs, {});
    auto sim = simulate(context_for(node));
    sim.move_to({40, 30});
    // A second move inside the box, so that a message on entering and one on moving within would
    // both be caught.
    sim.move_to({50, 35});
    sim.press(toolkit::mouse::Button::Right);
    sim.release(toolkit::mouse::Button::Right);
    EXPECT_TRUE(sim.messages<M>().empty());
    sim.click({50, 35});
    // The position is the same as for a picture, so a block can be selected before its picture has
    // arrived or after it has failed.
    EXPECT_EQ(sim.messages<M>(), std::vector<M>{M{M::ImagePressed{7}}});
  }
}

// ---- The current search match

struct SearchMatchIds final : toolkit::Operation {
  // Notes the containers that have an identifier, with the height cut to a whole number, and then
  // goes down into the children. Without that last call the walk would end at the outermost
  // container.
  void container(const toolkit::Id* id, const toolkit::Rectangle& bounds,
                 const std::function<void(toolkit::Operation&)>& children) override {
    if (id != nullptr) ids.push_back(id->str() + " " + std::to_string(static_cast<int>(bounds.height)));
    children(*this);
  }
  std::vector<std::string> ids;
};

TEST_F(ImageRendererTest, TheCurrentMatchMarksTheBlockItOverlaps) {
  // The image at 7 occupies 7 and 8.
  struct Case {
    std::pair<std::size_t, std::size_t> match;
    bool marked;
  };
  // Ranges exclude their end. The image covers 7 up to 9, so a match overlaps it when it starts
  // before 9 and ends after 7: 3..7 stops short, 3..8 reaches it, 8..12 starts inside and 9..12
  // starts just past it.
  const std::vector<Case> cases{{{3, 7}, false}, {{3, 8}, true}, {{8, 12}, true}, {{9, 12}, false}, {{1, 30}, true}};
  raster_images = {{"a.png", two_colour_picture()}};
  const Node node = t::image("a.png");
  for (const Case& c : cases) {
    RenderContext context = context_for(node);
    context.current_match = c.match;
    auto sim = simulate(context);
    SearchMatchIds ids;
    sim.operate(ids);
    // 162 is the default height of 150 and the 12 below it, so the identifier is on the whole
    // block and not on the picture alone. An image outside the match has no identifier at all.
    const std::vector<std::string> expected =
        c.marked ? std::vector<std::string>{"current-search-match-block 162"} : std::vector<std::string>{};
    EXPECT_EQ(ids.ids, expected) << c.match.first << ".." << c.match.second;
  }
}

// ---- Reference images

class ImageReferenceTest : public ImageRendererTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ImageReferenceTest, EachStateAndTheMenuMatchTheReference) {
  const bool is_dark = GetParam();
  const EditorPalette& palette = EditorPalette::of(is_dark);
  // Without paddings the column is the viewport's full 260, so pictures of 160 × 120 are drawn
  // unscaled.
  style.padding = {0.0, 0.0, 0.0, 0.0};
  raster_images = {{"r", two_colour_picture(80, 60)}, {"u", two_colour_picture(80, 60)},
                   {"x", two_colour_picture(80, 60)}, {"s", two_colour_picture(80, 60)}};
  svg_images = {{"v", svg_bytes()}};
  uploading_images = {"u"};
  upload_failed_images = {"x"};
  failed_images = {"https://img.example/missing.png"};

  struct Block {
    Attrs attrs;
    bool selected = false;
  };
  // The keys choose the states through the tables above. "p" is in none of them and is given as
  // temp-src, so it shows the preparing placeholder.
  const std::vector<std::vector<Block>> rows{
      {{{{"src", "v"}, {"width", 160}, {"height", 120}}}, {{{"src", "s"}, {"width", 160}, {"height", 120}}, true}},
      {{{{"temp-src", "u"}, {"width", 160}, {"height", 120}}}, {{{"temp-src", "x"}, {"width", 160}, {"height", 120}}}},
      {{{{"temp-src", "p"}, {"width", 160}, {"height", 120}}},
       {{{"src", "https://img.example/missing.png"}, {"alt", "A chart"}}}},
  };
  // Filled completely before the first block is rendered, so no later push_back moves a node
  // already handed to a context.
  std::vector<Node> nodes;
  for (const auto& row : rows) {
    for (const Block& block : row) nodes.push_back(t::node("image", block.attrs, {}));
  }
  toolkit::Flex column = toolkit::column();
  // Runs on across the rows in the order in which nodes was filled, which keeps each block with
  // its own node.
  std::size_t index = 0;
  for (const auto& row : rows) {
    toolkit::Flex line = toolkit::row().spacing(16);
    for (const Block& block : row) {
      // Positions 1, 3, 5 and so on: two apart, as images next to each other would be, so
      // selecting one block leaves the others unselected.
      RenderContext context = context_for(nodes[index], 260.0f, 1 + 2 * index);
      context.palette = &palette;
      if (block.selected) context.selected_image = context.pos;
      // Two blocks of 260 with 16 between them take 536, and with the page's 16 on both sides 568,
      // which fits the window's 580.
      line.push(toolkit::container(*image::render_image(context)).width(toolkit::fixed(260)));
      ++index;
    }
    column.push(std::move(line));
  }
  // In the order the rows expect: the hovered background, the text, the icon. The same entries are
  // read from both palettes, so the two references differ by palette and not by choice of entry.
  const image_menu::MenuColors colors{palette[27], palette[7], palette[9]};
  toolkit::Element menu =
      toolkit::container(toolkit::column(image_menu::item(colors, app::resources::icon_svg(app::resources::Icon::Download),
                                                          "Save As", M{M::SaveImage{1}}),
                                         image_menu::item(colors, app::resources::icon_svg(app::resources::Icon::Copy),
                                                          "Copy Image", M{M::CopyImage{1}})))
          .width(toolkit::fixed(180))
          .padding(toolkit::Padding{4})
          .style([&palette](const toolkit::Theme&) {
            // The theme passed in goes unused; the panel takes its colours from the palette, as
            // the blocks do.
            return image_menu::menu_panel_style(palette[4], palette[19], {0, 0, 0, 0.15f});
          });
  column.push(toolkit::container(std::move(menu)).padding(toolkit::Padding{8}));

  toolkit::testing::Simulator sim{toolkit::container(std::move(column).spacing(8)).padding(toolkit::Padding{16}),
                                  {580, 640}};
  // The theme and the palette are chosen separately from the same flag and have to agree, or the
  // picture would mix light and dark.
  sim.set_theme(is_dark ? toolkit::Theme::dark() : toolkit::Theme::light());
  // The pointer over the menu's first row: past the page's padding, the menu's margin and the panel's padding.
  const toolkit::Node& menu_box = sim.layout().children[0].children[3];
  // The menu's y comes from the layout because the rows above decide it, and it counts from the
  // column, so the page's 16 is added. Across, 16 + 8 + 4 + 60 = 88. The last 10 lands inside the
  // first row, which therefore shows its hovered background in the reference.
  sim.move_to({16 + 8 + 4 + 60, 16 + menu_box.bounds.y + 8 + 4 + 10});
  toolkit::test::expect_matches_reference(sim.render(), is_dark ? "image_blocks_dark.png" : "image_blocks_light.png",
                                          "editor-widgets/tests/reference");
}

// Names the two runs Light and Dark; without the last argument they would be listed by index.
INSTANTIATE_TEST_SUITE_P(Palettes, ImageReferenceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace editor_widgets::renderers
