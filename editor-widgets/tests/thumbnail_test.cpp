// Page thumbnails: the PNG as pngcheck reads it and its sizes by scale, the shrink against Pillow's and
// ImageMagick's Lanczos filters, the header's stand-in after the first title only, the dark page, renders on three
// threads at once, the thumbnail worker's steps for a page with pictures, and a page holding every block kind
// against reference images in both appearances.
// Set VARLO_UPDATE_REFERENCE=1 to write new references after a deliberate change, then look at them.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "editor_core/core/editor_core.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/editor_state.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/headless.hpp"
#include "fixture.hpp"
#include "python_oracle.hpp"
#include "shell_command.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/testing.hpp"
#include "ui_extensions/appearance.hpp"

namespace editor_widgets::headless {
namespace {

namespace t = editor_core::test;
using editor_core::model::Node;

// Built on the calling thread, as the thumbnail worker builds its editors.
Editor page_editor(const Node& doc, std::uint32_t width) {
  // The core is built only to supply the keymap and goes away on return. It reads the state here,
  // so the state can be moved into the editor only after this line.
  auto state = editor_core::model::EditorState::create(doc, t::schema(), std::nullopt);
  editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), state, {});
  Editor editor = Editor::create(std::move(state), core.keymap(), EditorStyle{},
                                 editor_core::extensions::default_extensions());
  // Callers pass the same width to render_thumbnail, so the editor's viewport and the rendered
  // page agree; a test that renders at another width must build another editor.
  editor.set_viewport_width(static_cast<float>(width));
  return editor;
}


Node words_page() {
  return t::doc(t::title("Quarterly notes"), t::h(1, "Plans"),
                t::p("Ship the editor, then ", t::bold("measure"), " what users do with it."),
                t::bullet_list(t::li(t::p("first point")), t::li(t::p("second point"))),
                t::blockquote(t::p("A quoted line that runs on for a while to wrap.")), t::hr(),
                t::p("The end."));
}

// A PNG of a small picture with sharp edges.
std::vector<std::uint8_t> picture_png(int width, int height, std::array<std::uint8_t, 3> a,
                                      std::array<std::uint8_t, 3> b) {
  // Pixels are appended row by row, so y must stay the outer loop. The integer divisions make
  // squares of 10 pixels: (9, 0) gives 0 and takes a, (10, 0) gives 1 and takes b, (10, 10) gives
  // 2 and takes a again. Passing the same colour twice makes a flat picture.
  toolkit::RgbaImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto& c = (x / 10 + y / 10) % 2 == 0 ? a : b;
      image.pixels.insert(image.pixels.end(), {c[0], c[1], c[2], 255});
    }
  }
  // The encoder's result is unwrapped without a check, so width and height must be positive; a
  // zero size makes the encoder report an error instead of bytes.
  return *encode_png(image);
}

// The two raw literals join into one string with no newline between them. Its size of 120 × 90 is
// also what the reference test writes into the image node's attributes, so the picture keeps its
// proportions there.
std::string svg_text() {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="90" viewBox="0 0 120 90">)"
         R"(<rect width="120" height="90" fill="#264653"/><circle cx="60" cy="45" r="30" fill="#f4a261"/></svg>)";
}

// Owns a directory for as long as the object lives: paths from file() are usable only until it
// goes out of scope, when the directory is removed with all its contents.
class TempDir {
 public:
  // The process id separates test processes running side by side and the counter separates
  // directories within one process: process 4711 gets thumbnail-4711-1, then thumbnail-4711-2.
  TempDir() : path_(std::filesystem::temp_directory_path() / fmt::format("thumbnail-{}-{}", ::getpid(), ++count_)) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Builds a path and creates nothing. The same name gives the same path again, so a second write
  // replaces the first file.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  // A plain int, so directories must be created on one thread at a time; the test that renders on
  // several threads makes none.
  static inline int count_ = 0;
  std::filesystem::path path_;
};

// The stream is a temporary, destroyed at the end of the statement, which flushes and closes the
// file. A command or a load on the next line therefore sees all the bytes. Opening it also
// truncates an older file of that name.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Goes through a file because the loader takes a path. Each call overwrites decoded.png, which is
// fine since the returned image is held in memory. A failed load is recorded as a test failure and
// yields a default image, so the caller carries on.
toolkit::RgbaImage decode(const std::vector<std::uint8_t>& png, const TempDir& dir) {
  const std::string path = dir.file("decoded.png");
  write_file(path, png);
  auto image = toolkit::testing::load_png(path);
  EXPECT_TRUE(image.has_value());
  return image ? *image : toolkit::RgbaImage{};
}

// Counts exact matches of all four channels, alpha included, so blended edge pixels are left out.
// Rounding matters when turning the floats back into bytes: a 12 stored as 12/255 could come back
// slightly under 12 and truncate to 11.
std::size_t count_colour(const toolkit::RgbaImage& image, toolkit::Color colour) {
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  const std::array<std::uint8_t, 4> wanted{byte(colour.r), byte(colour.g), byte(colour.b), byte(colour.a)};
  std::size_t count = 0;
  for (std::size_t i = 0; i + 4 <= image.pixels.size(); i += 4) {
    if (std::equal(wanted.begin(), wanted.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i))) ++count;
  }
  return count;
}

// The largest difference of any channel, and the share of pixels with a channel more than `tolerance` apart.
struct Difference {
  int largest = 0;
  double share_over = 0.0;
};

// Works pixel by pixel: the worst of the four channels stands for the pixel, so one pixel counts
// once however many channels differ. With a tolerance of 2, channel differences of 0, 3, 5 and 0
// raise largest to at least 5 and add one to the count; a difference of exactly 2 adds nothing.
Difference difference(const toolkit::RgbaImage& a, const toolkit::RgbaImage& b, int tolerance) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // Buffers that cannot be compared return the worst possible result, so the caller's limits fail
  // too, and two empty images never pass as equal.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return {255, 1.0};
  Difference result;
  std::size_t over = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    int pixel = 0;
    for (std::size_t c = 0; c < 4; ++c) pixel = std::max(pixel, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
    result.largest = std::max(result.largest, pixel);
    if (pixel > tolerance) ++over;
  }
  result.share_over = static_cast<double>(over) / static_cast<double>(a.pixels.size() / 4);
  return result;
}

class ThumbnailTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so the application object exists before any editor is
  // built or page rendered, including on worker threads.
  static void SetUpTestSuite() { toolkit::ensure_gui_application(); }
  // The appearance is set through a free function and outlasts the test that changed it. Without
  // this reset, a test that expects the light palette could run dark after another one.
  void TearDown() override { ui_extensions::set_dark_mode(false); }
};

TEST_F(ThumbnailTest, PngcheckFindsOnlyHeaderDataAndEndIn8BitRgba) {
  struct Case {
    std::uint32_t width, height;
    float scale;
    const char* size;
  };
  // The expected sizes pin two rules. Fractions are cut off: 333 × 0.7 = 233.1 gives 233 and 101 ×
  // 0.7 = 70.7 gives 70. A scale above 1 does not enlarge: 1.5 leaves 300 × 200 as it is.
  const std::vector<Case> cases{{800, 600, 0.5f, "400 x 300"}, {800, 600, 1.0f, "800 x 600"},
                                {300, 200, 1.5f, "300 x 200"}, {333, 101, 0.7f, "233 x 70"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Editor editor = page_editor(words_page(), c.width);
    auto png = render_thumbnail(editor, c.width, c.height, c.scale);
    ASSERT_TRUE(png.has_value()) << png.error().text();
    const std::string path = dir.file("page.png");
    write_file(path, *png);
    // Standard error is merged into the report, so complaints sent there show up in the failure
    // messages below.
    const std::string report = test_peers::run_command("pngcheck -v " + path + " 2>&1");
    std::vector<std::string> chunks;
    // "chunk " is six characters long, so the four-letter chunk type starts at at + 6. The search
    // resumes one character further on, which finds the chunks in file order.
    for (std::size_t at = report.find("chunk "); at != std::string::npos; at = report.find("chunk ", at + 1)) {
      chunks.push_back(report.substr(at + 6, 4));
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << report;
    EXPECT_NE(report.find(fmt::format("{} image, 32-bit RGB+alpha, non-interlaced", c.size)), std::string::npos)
        << report;
    EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
  }
}

TEST_F(ThumbnailTest, ASizeOfNothingAfterShrinkingIsTheEncodersError) {
  const Editor editor = page_editor(words_page(), 400);
  // 400 × 0.001 is 0.4, which becomes a width of 0, and the negative scale is expected to end at 0
  // as well, not at a negative size. The check stops after "0x", leaving the reported height open.
  for (const float scale : {0.0f, -1.0f, 0.001f}) {
    auto png = render_thumbnail(editor, 400, 300, scale);
    ASSERT_FALSE(png.has_value()) << scale;
    EXPECT_TRUE(png.error().text().starts_with("Invalid image dimensions: 0x")) << png.error().text();
  }
}

// Opaque pages and a synthetic picture of hard edges, shrunk by ours, by Pillow's LANCZOS and by ImageMagick's
// Lanczos filter. The three differ in rounding and clamping (Pillow keeps 8 bits between its passes and runs them
// the other way round; ImageMagick computes in 16 bits): the hard-edged checks agree within one level, and on the
// pages at most 0.5 % of the pixels (measured: 0.1 to 0.2 %, at glyph edges, where the filter rings) are more than
// 2 levels apart, none more than 32 (measured: 17 to 21).
TEST_F(ThumbnailTest, ShrinkAgreesWithPillowAndImageMagick) {
  TempDir dir;
  const Editor editor = page_editor(words_page(), 800);
  auto full_png = render_thumbnail(editor, 800, 600, 1.0f);
  auto half_png = render_thumbnail(editor, 800, 600, 0.5f);
  ASSERT_TRUE(full_png && half_png);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> source;
    toolkit::RgbaImage ours;
    int width, height;
    int largest;  // the most any channel may differ
  };
  std::vector<Case> cases;
  // This case takes the shrink done inside render_thumbnail, while the other two call
  // shrink_lanczos3 directly. All three give the peers the unshrunk PNG as their source.
  cases.push_back({"page at 0.5", *full_png, decode(*half_png, dir), 400, 300, 32});
  const std::vector<std::uint8_t> checks = picture_png(640, 480, {200, 30, 40}, {20, 90, 220});
  // 640 × 480 at 0.3 is 192 × 144, so the 10-pixel squares become 3 pixels wide. The limit of 2
  // equals the tolerance used below, so a pass here means no pixel at all is counted as over.
  cases.push_back({"checks to 0.3", checks, shrink_lanczos3(decode(checks, dir), 192, 144), 192, 144, 2});
  const toolkit::RgbaImage page_full = decode(*full_png, dir);
  cases.push_back({"page to 0.7", *full_png, shrink_lanczos3(page_full, 560, 420), 560, 420, 32});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.file("source.png");
    write_file(source, c.source);
    const std::string pillow = dir.file("pillow.png");
    const std::string magick = dir.file("magick.png");
    // The shell sees the Python program in single quotes and Python sees the paths in double
    // quotes, so the paths must contain neither.
    test_peers::run_command(fmt::format(
        "{} -c 'from PIL import Image; Image.open(\"{}\").resize(({}, {}), Image.LANCZOS).save(\"{}\")'",
        test_peers::python3(), source, c.width, c.height, pillow));
    // The "!" forces the exact size instead of fitting the picture within it by aspect ratio, and
    // the PNG32: prefix forces RGBA output with 8 bits per channel, so both peers' files load in a
    // comparable form.
    test_peers::run_command(
        fmt::format("convert {} -filter Lanczos -resize {}x{}! PNG32:{}", source, c.width, c.height, magick));
    const auto pillow_image = toolkit::testing::load_png(pillow);
    const auto magick_image = toolkit::testing::load_png(magick);
    ASSERT_TRUE(pillow_image && magick_image);
    for (const auto& [peer, image] : {std::pair{"Pillow", &*pillow_image}, std::pair{"ImageMagick", &*magick_image}}) {
      const Difference d = difference(c.ours, *image, 2);
      EXPECT_LE(d.largest, c.largest) << peer;
      // At 400 × 300 there are 120,000 pixels, so up to 600 may be more than 2 levels apart.
      EXPECT_LE(d.share_over, 0.005) << peer << ": " << d.share_over << " of the pixels more than 2 apart";
    }
  }
}

TEST_F(ThumbnailTest, ShrinkEdgeSizes) {
  toolkit::RgbaImage source{3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}};
  // With the size unchanged, the pixels must come back exactly, with no filtering loss.
  EXPECT_EQ(shrink_lanczos3(source, 3, 2).pixels, source.pixels);
  const toolkit::RgbaImage empty{0, 5, {}};
  // An empty source still gives an image of the requested size, filled with zeros: 2 × 2 pixels ×
  // 4 channels = 16 bytes.
  const toolkit::RgbaImage blank = shrink_lanczos3(empty, 2, 2);
  EXPECT_EQ(blank.pixels, std::vector<std::uint8_t>(16, 0));
  // A flat colour stays that colour whatever the ratio: the weights are normalised.
  toolkit::RgbaImage flat{97, 61, {}};
  for (int i = 0; i < 97 * 61; ++i) flat.pixels.insert(flat.pixels.end(), {12, 200, 77, 255});
  const toolkit::RgbaImage shrunk = shrink_lanczos3(flat, 13, 7);
  EXPECT_EQ(count_colour(shrunk, toolkit::Color::from_rgb8(12, 200, 77)), 13u * 7u);
}

// Rows read in place: padding between them is skipped and the channels keep their order, so a BGRA image with
// padded rows shrinks to the same numbers as the packed RGBA one, channel for channel.
TEST_F(ThumbnailTest, ShrinkReadsPaddedRowsInTheirChannelOrder) {
  toolkit::RgbaImage packed{301, 97, {}};
  for (int y = 0; y < packed.height; ++y) {
    for (int x = 0; x < packed.width; ++x) {
      packed.pixels.insert(packed.pixels.end(), {static_cast<std::uint8_t>((x * 7 + y * 3) % 256),
                                                 static_cast<std::uint8_t>((x * x + y) % 256),
                                                 static_cast<std::uint8_t>(y * 2 % 256), static_cast<std::uint8_t>(255 - x % 200)});
    }
  }
  // A packed row is 301 × 4 = 1204 bytes and the padding makes it 1216. The filler value differs
  // from zero, so reading padding as pixels would disturb the result.
  const std::size_t stride = static_cast<std::size_t>(packed.width) * 4 + 12;
  std::vector<std::uint8_t> padded(stride * static_cast<std::size_t>(packed.height), 0xEE);
  for (std::size_t i = 0; i < packed.pixels.size(); i += 4) {
    // Splits the packed offset into row and position in the row: i = 1204 gives row 1, position 0,
    // and is written at byte 1216.
    const std::size_t y = i / (static_cast<std::size_t>(packed.width) * 4);
    std::uint8_t* p = padded.data() + y * stride + i % (static_cast<std::size_t>(packed.width) * 4);
    p[0] = packed.pixels[i + 2];
    p[1] = packed.pixels[i + 1];
    p[2] = packed.pixels[i];
    p[3] = packed.pixels[i + 3];
  }
  // The rows point into the padded buffer, which must stay alive and unresized while they are in
  // use.
  const PixelRows rows{padded.data(), packed.width, packed.height, stride};
  // The sizes cover shrinking both ways, height alone (301 × 50), width alone (64 × 97) and
  // enlarging both (400 × 150).
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{120, 40}, {301, 50}, {64, 97}, {400, 150}}) {
    SCOPED_TRACE(fmt::format("{}x{}", width, height));
    const toolkit::RgbaImage rgba = shrink_lanczos3(packed, width, height);
    toolkit::RgbaImage bgra = shrink_lanczos3(rows, width, height);
    ASSERT_EQ(bgra.pixels.size(), rgba.pixels.size());
    // Only red and blue are swapped back, after the resize. Exact equality can be asked for
    // because each channel is filtered by itself with the same weights.
    for (std::size_t i = 0; i < bgra.pixels.size(); i += 4) std::swap(bgra.pixels[i], bgra.pixels[i + 2]);
    EXPECT_EQ(bgra.pixels, rgba.pixels);
  }
}

TEST_F(ThumbnailTest, TheHeaderStandInFollowsOnlyTheFirstTitle) {
  TempDir dir;
  const toolkit::Color shape = EditorPalette::light()[27];
  const auto shapes = [&](const Node& doc) {
    const Editor editor = page_editor(doc, 600);
    auto png = render_thumbnail(editor, 600, 500, 1.0f);
    EXPECT_TRUE(png.has_value());
    return png ? count_colour(decode(*png, dir), shape) : 0;
  };
  const std::size_t one = shapes(t::doc(t::title("Title"), t::p("body")));
  // Two circles, three bars: most of their 2 × 314 + 1,800 pixels are the shape colour, edges excepted.
  EXPECT_GT(one, 2000u);
  EXPECT_LT(one, 2500u);
  EXPECT_EQ(shapes(t::doc(t::p("no title"), t::p("body"))), 0u);
  EXPECT_EQ(shapes(t::doc(t::title("Title"), t::p("body"), t::title("Again"))), one);
}

TEST_F(ThumbnailTest, DarkAppearanceDrawsADarkGreyPage) {
  TempDir dir;
  for (const bool dark : {false, true}) {
    // The mode is set before the editor is built and stays unchanged through the render, so both
    // work with the same appearance.
    ui_extensions::set_dark_mode(dark);
    const Editor editor = page_editor(words_page(), 1200);  // the page is capped at 880, the rest is background
    auto png = render_thumbnail(editor, 1200, 400, 1.0f);
    ASSERT_TRUE(png.has_value());
    const toolkit::RgbaImage image = decode(*png, dir);
    // Dark grey, not black: a black page is a hole in the window's dark surfaces.
    const auto expected =
        dark ? std::array<std::uint8_t, 4>{0x1E, 0x1E, 0x20, 255} : std::array<std::uint8_t, 4>{255, 255, 255, 255};
    EXPECT_EQ(image.pixel(0, 0), expected);
    EXPECT_EQ(image.pixel(1199, 399), expected);
    EXPECT_EQ(count_colour(image, EditorPalette::of(dark)[27]) > 1000, true);
  }
}

TEST_F(ThumbnailTest, RendersOnTwoWorkersAndTheMainThreadAtOnceGiveTheSameBytes) {
  // A Qt message handler is a plain function pointer, so the lambda cannot capture and needs a
  // static counter. It is atomic because messages may arrive from any of the three threads.
  static std::atomic<int> warnings{0};
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type != QtDebugMsg && type != QtInfoMsg) ++warnings;
  });
  // The static keeps its value between runs in one process, so a repeated test has to start again
  // from zero.
  warnings = 0;
  const Node doc = words_page();
  // Sized before the threads start and never resized. Each thread writes only to its own slot, so
  // no lock is needed.
  std::vector<std::vector<std::uint8_t>> results(3);
  const auto render = [&](std::size_t i) {
    for (int round = 0; round < 3; ++round) {
      const Editor editor = page_editor(doc, 600);
      auto png = render_thumbnail(editor, 600, 700, 0.7f);
      if (png && (results[i].empty() || results[i] == *png)) results[i] = std::move(*png);
      else results[i].clear();
    }
  };
  // The threads hold copies of the lambda, but its captures are references to doc and results, so
  // both threads must be joined before those locals go away.
  std::thread first(render, 1);
  std::thread second(render, 2);
  render(0);
  first.join();
  second.join();
  // Restored after the joins, so that warnings from the workers are still counted, and before the
  // first ASSERT, which may leave the test early.
  qInstallMessageHandler(previous);
  // Three empty results would compare equal, so the first must be shown to hold an image.
  ASSERT_FALSE(results[0].empty());
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
  EXPECT_EQ(warnings.load(), 0);
}

// What the thumbnail worker does for one page: its editor at 600 wide, the pictures it does not hold fetched once
// per source (a failed fetch leaves its picture out), a render at 600 × 700 shrunk to 0.7.
TEST_F(ThumbnailTest, TheWorkersStepsForAPageWithPictures) {
  TempDir dir;
  const std::string svg = svg_text();
  const std::map<std::string, std::vector<std::uint8_t>> server{
      {"https://img.example/red.png", picture_png(160, 120, {230, 0, 0}, {230, 0, 0})},
      {"https://img.example/shape.svg", std::vector<std::uint8_t>(svg.begin(), svg.end())},
  };
  const Node doc = t::doc(t::title("Pictures"), t::image("https://img.example/red.png"),
                          t::image("https://img.example/red.png"), t::image("https://img.example/shape.svg"),
                          t::image("https://img.example/missing.png"));
  Editor editor = page_editor(doc, 600);
  EXPECT_EQ(editor.viewport_width, 600.0f);
  std::vector<std::string> sources;
  collect_image_sources(editor.state.doc(), sources);
  std::vector<std::string> fetched;
  for (const std::string& src : sources) {
    // Bytes are cached as soon as they are found, so a picture already held is not requested
    // again. The source is noted before the lookup, which is why the missing one appears among the
    // fetched.
    if (editor.raster_images.contains(src) || editor.svg_images.contains(src)) continue;
    fetched.push_back(src);
    if (auto found = server.find(src); found != server.end()) editor.cache_image_bytes(src, found->second);
  }
  EXPECT_EQ(fetched, (std::vector<std::string>{"https://img.example/red.png", "https://img.example/shape.svg",
                                               "https://img.example/missing.png"}));
  auto png = render_thumbnail(editor, 600, 700, 0.7f);
  ASSERT_TRUE(png.has_value());
  const toolkit::RgbaImage image = decode(*png, dir);
  EXPECT_EQ(image.width, 420);
  EXPECT_EQ(image.height, 490);
  // Both red pictures, 200 × 150 each at 0.7: about 2 × 140 × 105 pixels of pure red inside their edges.
  const std::size_t red = count_colour(image, toolkit::Color::from_rgb8(230, 0, 0));
  // Two pictures of 140 × 105 make 29,400 pixels; the bounds are 24,700 and 29,892. One picture
  // alone, at 14,700, would fall short.
  EXPECT_GT(red, 2u * 130 * 95);
  EXPECT_LT(red, 2u * 141 * 106);
}

// The parameter is true for the dark appearance. Deriving from ThumbnailTest keeps the application
// setup and the reset to light after each run.
class ThumbnailReferenceTest : public ThumbnailTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ThumbnailReferenceTest, EveryBlockKindMatchesTheReference) {
  const bool dark = GetParam();
  ui_extensions::set_dark_mode(dark);
  const auto cell = [](std::string text) { return t::table_cell(t::p(std::move(text))); };
  const Node table = t::node("table", {{"num_columns", 2}},
                             {t::table_row(cell("Name"), cell("Count")), t::table_row(cell("Apples"), cell("12"))});
  const Node doc = t::doc(
      t::title("Every block"), t::h(1, "Heading one"), t::h(2, "Heading two"), t::h(3, "Heading three"),
      t::p("Plain, ", t::bold("bold"), ", ", t::italic("italic"), ", ", t::underline("underlined"), ", ",
           t::strike("struck"), ", ", t::code("code"), ", ", t::highlight("marked"), " and ",
           t::link("https://example.com", "a link"), "."),
      t::bullet_list(t::li(t::p("bullet one")), t::li(t::p("bullet two"))),
      t::ordered_list(t::li(t::p("step one")), t::li(t::p("step two"))),
      t::task_list(t::task_item(true, t::p("done")), t::task_item(false, t::p("to do"))),
      t::blockquote(t::p("A quotation.")), t::hr(), t::code_block("int main() {\n  return 0;\n}"), table,
      t::node("image", {{"src", "https://img.example/checks.png"}, {"width", 160}, {"height", 120}}, {}),
      t::node("image", {{"src", "https://img.example/shape.svg"}, {"width", 120}, {"height", 90}}, {}),
      t::image("https://img.example/gone.png", "A lost chart"));
  Editor editor = page_editor(doc, 700);
  // The pictures are handed to the editor before rendering; their addresses serve only as keys and
  // must match the src attributes in the document.
  editor.cache_image_bytes("https://img.example/checks.png", picture_png(160, 120, {200, 30, 40}, {20, 90, 220}));
  const std::string svg = svg_text();
  editor.cache_image_bytes("https://img.example/shape.svg", std::vector<std::uint8_t>(svg.begin(), svg.end()));
  // No bytes are cached for this source. Listing it as failed puts a lost picture on the page
  // beside a raster and an SVG one.
  editor.failed_images.insert("https://img.example/gone.png");
  // 700 × 2000 at 0.5 is compared as a 350 × 1000 image, so a change to the width, height or scale
  // here needs new references for both appearances.
  auto png = render_thumbnail(editor, 700, 2000, 0.5f);
  ASSERT_TRUE(png.has_value());
  TempDir dir;
  toolkit::test::expect_matches_reference(decode(*png, dir), dark ? "thumbnail_dark.png" : "thumbnail_light.png",
                                          "editor-widgets/tests/reference");
}

// The generated names end in Light or Dark instead of an index. GoogleTest requires such suffixes
// to be unique, so a further parameter value would need a name of its own.
INSTANTIATE_TEST_SUITE_P(Appearances, ThumbnailReferenceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace editor_widgets::headless
