/*
 * Decodes GIF fixtures from the source tree and checks their frames, delays and pixels, and that
 * unsuitable input yields no result. Frame counts and delays are compared with what ImageMagick's
 * identify prints, so the decoder is not measured against itself. Each test sets up the GUI
 * application before it decodes anything.
 */
#include "ui_extensions/animated_image.hpp"

#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/painter_renderer.hpp"

namespace ui_extensions::animated_image {
namespace {

using namespace std::chrono_literals;

std::string fixture(const char* name) { return varlo_test::source_dir() + "/ui-extensions/tests/gifs/" + name; }

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ImageMagick's reading of the same file: one delay in centiseconds per frame.
std::vector<int> identify_delays(const std::string& path) {
  // Stays empty if the pipe cannot be opened or the tool prints nothing; the caller's check for at
  // least two delays then fails instead of comparing nothing.
  std::vector<int> out;
  if (std::FILE* pipe = ::popen(("/usr/bin/identify -format '%T\\n' '" + path + "'").c_str(), "r")) {
    char line[64];
    while (std::fgets(line, sizeof line, pipe) != nullptr) out.push_back(std::atoi(line));
    ::pclose(pipe);
  }
  return out;
}

TEST(AnimatedImage, FramesAndDelaysAgreeWithImageMagick) {
  toolkit::ensure_gui_application();
  // The start time is taken from this clock, which the test does not move, so it can be compared
  // exactly.
  base::ManualClock clock;
  for (const char* name : {"delays.gif", "four_frames.gif", "layered.gif"}) {
    const auto delays = identify_delays(fixture(name));
    ASSERT_GE(delays.size(), 2u) << name;
    const auto frames = decode_frames(file_bytes(fixture(name)), clock);
    ASSERT_TRUE(frames.has_value()) << name;
    ASSERT_EQ(frames->frames.size(), delays.size()) << name;
    EXPECT_EQ(frames->current, 0u);
    EXPECT_EQ(frames->started, clock.steady_now());
    for (std::size_t i = 0; i < delays.size(); ++i) {
      // Centiseconds times ten are milliseconds, raised to at least 20: a delay of 1 gives 10 ms
      // and is expected as 20 ms, while 3 stays 30 ms.
      EXPECT_EQ(frames->frames[i].delay, std::max(std::chrono::milliseconds(delays[i] * 10), 20ms)) << name << " " << i;
    }
  }
  // 0, 10 and 20 ms all show for 20 ms; 30 ms stays.
  const auto frames = decode_frames(file_bytes(fixture("delays.gif")));
  ASSERT_TRUE(frames.has_value());
  std::vector<std::chrono::nanoseconds> delays;
  for (const auto& frame : frames->frames) delays.push_back(frame.delay);
  EXPECT_EQ(delays, (std::vector<std::chrono::nanoseconds>{20ms, 20ms, 20ms, 30ms}));
}

TEST(AnimatedImage, EachFrameIsTheWholeCanvasWithAnIdentityOfItsOwn) {
  toolkit::ensure_gui_application();
  // Frame two is a 3 × 2 blue patch at (2, 1) over the red first frame, which stays.
  const auto frames = decode_frames(file_bytes(fixture("layered.gif")));
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->frames.size(), 2u);
  EXPECT_NE(frames->frames[0].image, frames->frames[1].image);
  const auto first = frames->frames[0].image.rgba(), second = frames->frames[1].image.rgba();
  ASSERT_EQ(second.width, 8);
  ASSERT_EQ(second.height, 6);
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  // The patch covers x 2 to 4 and y 1 to 2. This point lies inside it and must still be red in
  // frame one; below, (2, 1) and (4, 2) are opposite corners and (5, 2) is the first pixel past
  // the right edge.
  EXPECT_EQ(first.pixel(3, 2), red);
  EXPECT_EQ(second.pixel(0, 0), red);
  EXPECT_EQ(second.pixel(2, 1), blue);
  EXPECT_EQ(second.pixel(4, 2), blue);
  EXPECT_EQ(second.pixel(5, 2), red);
  EXPECT_EQ(second.pixel(7, 5), red);
}

TEST(AnimatedImage, WhatIsNotAnAnimatedGif) {
  toolkit::ensure_gui_application();
  const auto one = file_bytes(fixture("one_frame.gif"));
  EXPECT_TRUE(is_gif(one));
  EXPECT_FALSE(decode_frames(one).has_value());

  // Cut inside the third frame: the two whole frames before the break are not a result.
  const auto truncated = file_bytes(fixture("truncated.gif"));
  EXPECT_TRUE(is_gif(truncated));
  EXPECT_FALSE(decode_frames(truncated).has_value());

  struct Case {
    std::string bytes;
    bool gif;
  };
  // Six signature bytes are enough for is_gif, even with nothing behind them, but five are not;
  // decode_frames must return nothing in each of these cases.
  const Case cases[] = {{"GIF89", false}, {"GIF89a", true}, {"GIF87a", true}, {"GIF88a", false}, {"", false},
                        {"\x89PNG\r\n\x1a\n", false}};
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(is_gif(bytes), c.gif) << c.bytes;
    EXPECT_FALSE(decode_frames(bytes).has_value()) << c.bytes;
  }
}

}  // namespace
}  // namespace ui_extensions::animated_image
