// Images made ready for upload, on fixtures made by ImageMagick's convert and exiftool and checked with identify,
// exiftool, webpinfo and gifsicle: bytes kept when nothing needs doing, orientations, narrowing, re-encoding, the
// size limit, pasted pixels, and the Lanczos scaling against convert's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QImage>

#include "shell_command.hpp"
#include "state/image_preparation.hpp"
#include "toolkit/painter_renderer.hpp"

namespace app::state::image_preparation {
namespace {

namespace fs = std::filesystem;
using test_peers::run_command;
using Bytes = std::vector<std::uint8_t>;

// Gives each test a folder of its own for fixtures, and helpers to make, prepare and inspect them.
// The external tools create the inputs and also examine the results, so the code under test is not
// judged by its own reading of a file.
class ImagePreparationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::ensure_gui_application();
    // The process id and the test's name together keep test programs running at the same time out
    // of each other's files.
    dir_ = fs::temp_directory_path() /
           ("varlo-image-prep-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Runs after a failed assertion too, so the folder does not outlive its test.
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Runs a tool with the fixture folder as its working folder.
  std::string tool(const std::string& command) const { return run_command("cd '" + dir_.string() + "' && " + command); }

  // A file that cannot be opened reads as empty bytes.
  Bytes read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a tool opens it.
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  // The prepared bytes of a fixture, written back as `out` for the tools to look at.
  PreparedImage prepare(const std::string& name, std::string_view content_type, const std::string& out) const {
    // The content type is the caller's claim and is not taken from the file's name. One test below
    // relies on this to get a JPEG written out as PNG.
    auto prepared = prepare_image(read(name), content_type);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The caller gets an empty result and goes on to fail its own checks.
    EXPECT_TRUE(prepared.has_value()) << name;
    if (!prepared) return {};
    write(out, prepared->bytes);
    return *prepared;
  }

  fs::path dir_;
};

// Bytes that Qt cannot decode give a null image of size 0 × 0.
QImage decoded(const Bytes& bytes) { return QImage::fromData(bytes.data(), static_cast<int>(bytes.size())); }

// How far two images of one size lie apart: the mean and the largest difference of a colour channel.
struct Difference {
  // Both are in steps of an 8-bit channel, so they range from 0 to 255, and alpha counts like a
  // colour.
  double mean = 0;
  int worst = 0;
};
// Both images must have the same size and not be empty: the loops follow the first one, and the
// mean divides by its pixel count. Callers assert equal sizes beforehand.
Difference difference(const QImage& ours, const QImage& theirs) {
  // One common format with four bytes per pixel lets the loops compare plain bytes, whatever
  // format each decoder produced.
  const QImage a = ours.convertToFormat(QImage::Format_RGBA8888);
  const QImage b = theirs.convertToFormat(QImage::Format_RGBA8888);
  Difference d;
  double total = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width() * 4; ++x) {
      const int channel = std::abs(int{a.constScanLine(y)[x]} - int{b.constScanLine(y)[x]});
      total += channel;
      d.worst = std::max(d.worst, channel);
    }
  }
  d.mean = total / (static_cast<double>(a.width()) * a.height() * 4);
  return d;
}

// Only the part after the last dot counts, and it is put in small letters first. A name whose only
// dot is its first character has no extension, so ".png" is not taken for an image.
TEST_F(ImagePreparationTest, ExtensionsChooseTheContentType) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> type;
  };
  for (const auto& [name, type] : std::vector<Case>{{"photo.JPG", "image/jpeg"},
                                                    {"a.b.jpeg", "image/jpeg"},
                                                    {"x.png", "image/png"},
                                                    {"x.Gif", "image/gif"},
                                                    {"x.webp", "image/webp"},
                                                    {"drawing.svg", "image/svg+xml"},
                                                    {".png", std::nullopt},
                                                    {"image", std::nullopt},
                                                    {"..", std::nullopt},
                                                    {"x.bmp", std::nullopt},
                                                    {"x.tiff", std::nullopt}}) {
    EXPECT_EQ(content_type_for_extension(file_extension(name)), type) << name;
  }
  EXPECT_EQ(file_extension("photo.JPG"), "jpg");
  EXPECT_EQ(file_extension(".png"), "");
}

TEST_F(ImagePreparationTest, SvgIsKeptAndSniffedWithinItsFirst256Bytes) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"90\"></svg>";
  // 255 is the last position within the first 256 bytes and 256 the first one past them. The two
  // values pin the limit from both sides.
  for (const std::size_t offset : {std::size_t{0}, std::size_t{255}, std::size_t{256}}) {
    const std::string text = std::string(offset, ' ') + svg;
    const Bytes bytes(text.begin(), text.end());
    const auto preview = preview_size(bytes);
    if (offset <= 255) {
      EXPECT_EQ(preview, (std::pair<std::uint32_t, std::uint32_t>{120, 90})) << offset;
    } else {
      // Past the limit the preview reports 0 × 0, meaning unknown, and is not an error.
      EXPECT_EQ(preview, (std::pair<std::uint32_t, std::uint32_t>{0, 0})) << offset;
    }
    // Preparation reads an SVG's size wherever its tag is, and keeps its bytes.
    const auto prepared = prepare_image(bytes, "image/svg+xml");
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->bytes, bytes);
    EXPECT_EQ(prepared->width, 120u);
    EXPECT_EQ(prepared->height, 90u);
  }
}

TEST_F(ImagePreparationTest, TheLimitLetsExactlyTenMebibytesThrough) {
  const std::string head = "<svg width=\"10\" height=\"10\">";
  // An SVG is kept as it is, so padding it with spaces sets the upload's size exactly, without
  // encoding a picture of 10 MB.
  Bytes bytes(head.begin(), head.end());
  bytes.resize(kMaxUploadBytes, ' ');
  EXPECT_TRUE(prepare_image(bytes, "image/svg+xml").has_value());
  // One byte over is already refused, so the limit itself is still allowed.
  bytes.push_back(' ');
  EXPECT_EQ(prepare_image(bytes, "image/svg+xml").error().text(), "Image is too large. Maximum size is 10 MB.");
}

// The picture is upright and within the limits, so encoding it again would only lose quality.
// Comparing the bytes proves that this did not happen.
TEST_F(ImagePreparationTest, AnUprightJpegWithinTheLimitsIsKeptByteForByte) {
  tool("convert -size 1000x800 plasma:fractal -seed 3 plain.jpg");
  const auto prepared = prepare("plain.jpg", "image/jpeg", "out.jpg");
  EXPECT_EQ(prepared.bytes, read("plain.jpg"));
  EXPECT_EQ(prepared.width, 1000u);
  EXPECT_EQ(prepared.height, 800u);
  EXPECT_EQ(preview_size(read("plain.jpg")), (std::pair<std::uint32_t, std::uint32_t>{1000, 800}));
}

// Each orientation turns the image as convert's -auto-orient does: same size, red corner in the same place.
TEST_F(ImagePreparationTest, EveryExifOrientationIsTurnedUpright) {
  // 60 × 30, white with a red top-left block.
  tool("convert -size 60x30 xc:white -fill red -draw 'rectangle 0,0 14,9' base.jpg");
  // Looks at one point 2 pixels inside each corner. The block is 15 × 10 pixels, so such a point
  // lies within it however the picture is turned. The thresholds are loose because JPEG does not
  // keep pure red exactly.
  const auto red_corner = [](const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    const auto red = [&](int x, int y) { return qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 80; };
    return std::string(red(2, 2) ? "top-left" : red(w - 3, 2) ? "top-right" : red(2, h - 3) ? "bottom-left"
                       : red(w - 3, h - 3)                    ? "bottom-right"
                                                              : "none");
  };
  // EXIF knows the values 1 to 8. From 5 on the sides change places, so the 60 × 30 picture comes
  // out as 30 × 60.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string name = "o" + std::to_string(orientation) + ".jpg";
    // Only the tag is changed and the pixels stay those of base.jpg, so any difference in the
    // result comes from the orientation. With -n the value is written as a number.
    tool("cp base.jpg " + name + " && exiftool -q -overwrite_original -n -Orientation=" +
         std::to_string(orientation) + " " + name);
    // Makes sure the tag really is in the file, as the loop would otherwise test an upright
    // picture eight times.
    ASSERT_EQ(tool("exiftool -s3 -n -Orientation " + name), std::to_string(orientation) + "\n");
    const auto prepared = prepare(name, "image/jpeg", "prepared-" + name);
    tool("convert " + name + " -auto-orient reference-" + name);
    const QImage reference = decoded(read("reference-" + name));
    EXPECT_EQ(prepared.width, static_cast<std::uint32_t>(reference.width()));
    EXPECT_EQ(prepared.height, static_cast<std::uint32_t>(reference.height()));
    // Reads the size from the written file as well, since the reported width and height could
    // differ from what the bytes hold.
    EXPECT_EQ(tool("identify -format '%wx%h' prepared-" + name),
              std::to_string(reference.width()) + "x" + std::to_string(reference.height()));
    // The prepared pixels are already turned: decoded without any turn, they match convert's upright image.
    const QImage ours = decoded(prepared.bytes);
    EXPECT_EQ(red_corner(ours), red_corner(reference));
    // Orientation 1 asks for no turn, so the tag's mere presence must not lead to a new encoding.
    if (orientation == 1) {
      EXPECT_EQ(prepared.bytes, read(name));
    }
  }
}

TEST_F(ImagePreparationTest, LargeJpegsAreNarrowedOrReencodedAtQuality75) {
  struct Case {
    const char* size;
    std::uint32_t width, height;
  };
  // The first is wider than 1920 and shrinks in proportion: 3000 × 1920 / 4000 = 1440. The second
  // is narrow enough to keep its size and is nevertheless encoded anew, so width alone does not
  // decide.
  for (const auto& c : std::vector<Case>{{"4000x3000", 1920, 1440}, {"1900x2500", 1900, 2500}}) {
    SCOPED_TRACE(c.size);
    tool(std::string("convert -size ") + c.size + " plasma:fractal -seed 5 -quality 98 big.jpg");
    const auto prepared = prepare("big.jpg", "image/jpeg", "out.jpg");
    EXPECT_EQ(prepared.width, c.width);
    EXPECT_EQ(prepared.height, c.height);
    EXPECT_NE(prepared.bytes, read("big.jpg"));
    EXPECT_EQ(tool("identify -format '%m %wx%h' out.jpg"),
              "JPEG " + std::to_string(c.width) + "x" + std::to_string(c.height));
    // The tool estimates the quality from the file, so a margin of 2 on either side of 75 is
    // allowed.
    const int quality = std::stoi(tool("identify -format '%Q' out.jpg"));
    EXPECT_GE(quality, 73);
    EXPECT_LE(quality, 77);
  }
}

TEST_F(ImagePreparationTest, AnimatedGifsAreKeptUpTo1920AndWiderOnesBecomeOneNarrowedFrame) {
  tool("convert -size 100x80 xc:red xc:lime xc:blue -set delay 10 -loop 0 small.gif");
  const auto small = prepare("small.gif", "image/gif", "small-out.gif");
  EXPECT_EQ(small.bytes, read("small.gif"));
  EXPECT_EQ(small.width, 100u);
  // All three frames are still there, which a pass through a decoder for single pictures would
  // have lost.
  EXPECT_NE(tool("gifsicle --info small-out.gif").find("3 images"), std::string::npos);

  // Two frames go in and one comes out. The height follows from 100 × 1920 / 2000 = 96.
  tool("convert -size 2000x100 gradient:red-blue gradient:lime-black -set delay 10 -loop 0 wide.gif");
  const auto wide = prepare("wide.gif", "image/gif", "wide-out.gif");
  EXPECT_EQ(wide.width, 1920u);
  EXPECT_EQ(wide.height, 96u);
  const std::string info = tool("gifsicle --info wide-out.gif");
  EXPECT_NE(info.find("1 image"), std::string::npos) << info;
  EXPECT_NE(info.find("1920x96"), std::string::npos) << info;
  EXPECT_EQ(tool("identify -format '%wx%h' wide-out.gif"), "1920x96");
}

TEST_F(ImagePreparationTest, WideWebpBecomesLosslessAndWidePngStaysPng) {
  // 60 × 1920 / 2400 = 48. The source is written at quality 50, so the lossless format found below
  // comes from the preparation and not from the input.
  tool("convert -size 2400x60 gradient:white-navy -quality 50 wide.webp");
  const auto webp = prepare("wide.webp", "image/webp", "out.webp");
  EXPECT_EQ(webp.width, 1920u);
  EXPECT_EQ(webp.height, 48u);
  const std::string info = tool("webpinfo out.webp");
  EXPECT_NE(info.find("Format: Lossless"), std::string::npos) << info;

  // 30 × 1920 / 3000 = 19.2, which gives a height of 19.
  tool("convert -size 3000x30 gradient:yellow-black wide.png");
  const auto png = prepare("wide.png", "image/png", "out.png");
  EXPECT_EQ(tool("identify -format '%m %wx%h' out.png"), "PNG 1920x19");
  EXPECT_EQ(png.height, 19u);
}

// Content that does not match its claimed type is passed on unchanged and not reported as an
// error. A width of 0 tells the caller that the size is unknown.
TEST_F(ImagePreparationTest, UndecodableBytesAreKept) {
  const Bytes junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  const auto prepared = prepare_image(junk, "image/png");
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->bytes, junk);
  EXPECT_EQ(prepared->width, 0u);
}

TEST_F(ImagePreparationTest, PastedPixelsBecomePngNarrowedBeyond1920) {
  struct Case {
    std::uint32_t width, height;
    std::uint32_t out_width, out_height;
  };
  // 1920 is the widest size left alone and 1921 the first to shrink: 1081 × 1920 / 1921 is about
  // 1080.4, so the height becomes 1080. The last row shows that small pictures are not enlarged.
  for (const auto& c : std::vector<Case>{{1920, 4, 1920, 4}, {1921, 1081, 1920, 1080}, {3, 2, 3, 2}}) {
    Bytes rgba(static_cast<std::size_t>(c.width) * c.height * 4, 0x80);
    const auto png = encode_pasted_pixels(rgba, c.width, c.height);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, c.out_width);
    EXPECT_EQ(png->height, c.out_height);
    write("pasted.png", png->bytes);
    EXPECT_EQ(tool("identify -format '%m %wx%h' pasted.png"),
              "PNG " + std::to_string(c.out_width) + "x" + std::to_string(c.out_height));
  }
  // One byte short of the 24 that 3 × 2 pixels of four bytes need.
  const Bytes short_buffer(3 * 2 * 4 - 1, 0);
  // Besides the short buffer, an empty picture and one with a width of 0 but bytes present are
  // refused. All three give the same error text.
  for (const auto& [bytes, w, h] : std::vector<std::tuple<Bytes, std::uint32_t, std::uint32_t>>{
           {short_buffer, 3, 2}, {Bytes{}, 0, 0}, {Bytes(16, 0), 0, 4}}) {
    EXPECT_EQ(encode_pasted_pixels(bytes, w, h).error().text(), "Failed to encode pasted image.");
  }
}

// Narrowing matches convert's Lanczos resize to within rounding on a detailed image.
TEST_F(ImagePreparationTest, ScalingIsCloseToConvertsLanczos) {
  // From 2880 to 1920 is a factor of 1.5, so most output pixels lie between source pixels and the
  // filter's weights matter.
  tool("convert -size 2880x240 plasma:fractal -seed 9 -blur 0x1 source.png");
  const QImage source = decoded(read("source.png")).convertToFormat(QImage::Format_RGBA8888);
  Bytes rgba(static_cast<std::size_t>(source.width()) * source.height() * 4);
  // Copied row by row into a buffer without gaps, so the result does not depend on how Qt lays out
  // its scan lines.
  for (int y = 0; y < source.height(); ++y) {
    std::copy_n(source.constScanLine(y), source.width() * 4, rgba.data() + static_cast<std::size_t>(y) * source.width() * 4);
  }
  // Pasted pixels are written as PNG, which loses nothing, so any difference left comes from the
  // scaling.
  const auto ours = encode_pasted_pixels(rgba, static_cast<std::uint32_t>(source.width()),
                                         static_cast<std::uint32_t>(source.height()));
  ASSERT_TRUE(ours.has_value());
  tool("convert source.png -filter Lanczos -resize 1920x reference.png");
  const QImage a = decoded(ours->bytes);
  const QImage b = decoded(read("reference.png"));
  // A precondition of `difference`, hence fatal.
  ASSERT_EQ(a.size(), b.size());
  const Difference d = difference(a, b);
  EXPECT_LT(d.mean, 1.0);
  EXPECT_LE(d.worst, 12);
}

TEST_F(ImagePreparationTest, AJpegTwiceTheWidestIsDecodedSmallerWithTheUprightWidthDeciding) {
  struct Case {
    std::uint32_t width, height;
    bool quarter_turned;
    int reduction;
  };
  // The reduction is the largest of 1, 2, 4 and 8 that leaves the upright width at 3840 or more,
  // twice the widest output. So 7680 / 2 = 3840 allows 2, while 7679 does not. After a quarter
  // turn the stored height is the upright width: 300 × 7680 turned gives 2, and 7680 × 300 turned
  // gives 1. It stops at 8 even for 65535.
  for (const auto& c : std::vector<Case>{{4000, 3000, false, 1},
                                         {7679, 300, false, 1},
                                         {7680, 300, false, 2},
                                         {300, 7680, true, 2},
                                         {7680, 300, true, 1},
                                         {15359, 9000, false, 2},
                                         {15360, 9000, false, 4},
                                         {9000, 30720, true, 8},
                                         {65535, 65535, false, 8}}) {
    EXPECT_EQ(decode_reduction(c.width, c.height, c.quarter_turned), c.reduction)
        << c.width << "x" << c.height << (c.quarter_turned ? " turned" : "");
  }
}

// A JPEG wide enough to be decoded at half its size still comes out as convert's full-size Lanczos resize does,
// upright or in any of the orientations (the file holds it mirrored or turned, and says how to turn it back); its
// height keeps the full size's proportions though the half-size decode rounds its odd sides up, whichever sides of
// the upright picture those end on. The file is named as a PNG, so that the result is written without loss and only
// the resampling is compared.
TEST_F(ImagePreparationTest, AJpegDecodedAtHalfSizeStillMatchesConvertsResize) {
  // The width 7691 is just enough for half size, and both sides are odd so that halving has to
  // round. The height expected below is 301 × 1920 / 7691, about 75.1.
  tool("convert -seed 13 -size 7691x301 plasma:fractal -blur 0x1 -quality 95 upright.jpg");
  struct Case {
    int orientation;
    const char* stored_turn;  // what the file holds, which the orientation turns back upright
  };
  // Each turn is the inverse of what its orientation asks for. Orientation 6, for example, means a
  // quarter turn clockwise, so the file holds the picture turned by 270 degrees.
  for (const auto& [orientation, stored_turn] :
       std::vector<Case>{{1, ""}, {2, "-flop"}, {3, "-rotate 180"}, {4, "-flip"}, {5, "-transpose"},
                         {6, "-rotate 270"}, {7, "-transverse"}, {8, "-rotate 90"}}) {
    SCOPED_TRACE(orientation);
    const std::string name = "o" + std::to_string(orientation) + ".jpg";
    tool(std::string("convert upright.jpg ") + stored_turn + " -quality 95 " + name +
         " && exiftool -q -overwrite_original -n -Orientation=" + std::to_string(orientation) + " " + name);
    const auto prepared = prepare(name, "image/png", "prepared.png");
    EXPECT_EQ(prepared.width, 1920u);
    EXPECT_EQ(prepared.height, 75u);
    EXPECT_EQ(tool("identify -format '%wx%h' prepared.png"), "1920x75");
    // Made from the same JPEG, so the losses of its encoding are in both pictures and cancel out
    // of the comparison.
    tool("convert " + name + " -auto-orient -filter Lanczos -resize 1920x reference.png");
    const QImage reference = decoded(read("reference.png"));
    const QImage ours = decoded(prepared.bytes);
    ASSERT_EQ(ours.size(), reference.size());
    const Difference d = difference(ours, reference);
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LE(d.worst, 12);
  }
}

TEST_F(ImagePreparationTest, GifWriterKeepsFewColoursExactlyAndReducesMany) {
  // 300 × 200: four colour bands and a transparent hole.
  toolkit::RgbaImage few{300, 200, {}};
  // Four bytes per pixel, row after row without gaps, which is the layout the index below assumes.
  few.pixels.resize(300 * 200 * 4);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      auto* p = &few.pixels[(static_cast<std::size_t>(y) * 300 + x) * 4];
      // Covers x from 101 to 139 and y from 51 to 89, well inside the picture, so the hole has
      // opaque pixels on all sides.
      const bool hole = x > 100 && x < 140 && y > 50 && y < 90;
      // Integer division gives bands 75 pixels wide with red 0, 60, 120 and 180. With two greens
      // that makes eight opaque colours, few enough for a GIF palette to hold exactly.
      p[0] = static_cast<std::uint8_t>((x / 75) * 60);
      p[1] = static_cast<std::uint8_t>(y < 100 ? 200 : 20);
      p[2] = 7;
      p[3] = hole ? 0 : 255;
    }
  }
  const auto gif = encode_gif(few);
  ASSERT_TRUE(gif.has_value());
  write("few.gif", *gif);
  EXPECT_NE(tool("gifsicle --info few.gif").find("1 image"), std::string::npos);
  const QImage back = decoded(*gif).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(back.size(), QSize(300, 200));
  // Differences are counted and checked once, so a broken writer gives one failure and not one for
  // each of 60'000 pixels.
  int differing = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      const auto* p = &few.pixels[(static_cast<std::size_t>(y) * 300 + x) * 4];
      const QColor colour = back.pixelColor(x, y);
      if (p[3] == 0) {
        differing += colour.alpha() != 0;  // a transparent pixel's colour is not kept
      } else {
        differing += colour != QColor(p[0], p[1], p[2]);
      }
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(back.pixelColor(120, 70).alpha(), 0);
  EXPECT_EQ(back.pixelColor(10, 10), QColor(0, 200, 7));
  // The last pixel: 299 / 75 is 3, so red is 180, and row 199 is in the lower half, where green is
  // 20. A decoder that lost its place in the code stream would be wrong here.
  EXPECT_EQ(back.pixelColor(299, 199), QColor(180, 20, 7));

  // A smooth gradient of many colours, long enough for the code table to fill and clear several times.
  tool("convert -size 640x480 plasma:fractal -seed 11 many.png");
  const QImage many = decoded(read("many.png")).convertToFormat(QImage::Format_RGBA8888);
  toolkit::RgbaImage source{many.width(), many.height(), {}};
  // One copy is enough, since rows of four-byte pixels have no padding in a QImage.
  source.pixels.assign(many.constBits(), many.constBits() + many.sizeInBytes());
  const auto reduced = encode_gif(source);
  ASSERT_TRUE(reduced.has_value());
  write("many.gif", *reduced);
  // A second decoder reads the file too, so a fault shared by the writer and Qt's reader would not
  // go unnoticed.
  EXPECT_EQ(tool("identify -format '%m %wx%h' many.gif"), "GIF 640x480");
  EXPECT_NE(tool("gifsicle --info many.gif").find("1 image"), std::string::npos);
  const QImage many_back = decoded(*reduced).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(many_back.size(), many.size());
  double total = 0;
  for (int y = 0; y < many.height(); ++y) {
    for (int x = 0; x < many.width() * 4; ++x) total += std::abs(int{many_back.constScanLine(y)[x]} - int{many.constScanLine(y)[x]});
  }
  // A GIF palette holds at most 256 colours, so an exact match is impossible here. The bound is on
  // the mean over all channels, in steps of 255, with alpha included.
  EXPECT_LT(total / (static_cast<double>(many.width()) * many.height() * 4), 24.0);
}

}  // namespace
}  // namespace app::state::image_preparation
