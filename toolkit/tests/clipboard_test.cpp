#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/system_clipboard.hpp"

namespace toolkit {
namespace {

// Four pixels, one of them half transparent: straight alpha must survive the trip.
RgbaImage small_image() {
  return RgbaImage{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 10, 20, 30, 255}};
}

constexpr const char* html = "<p>Hello <b>w\xc3\xb6rld</b></p>";
constexpr const char* text = "Hello w\xc3\xb6rld";

// Qt's own in-process clipboard (offscreen platform), or the X server's under Xvfb: what we write, we read back.
TEST(SystemClipboard, HtmlWithItsTextAndImagesRoundTrip) {
  ensure_gui_application();
  SystemClipboard clipboard;
  clipboard.write_html(html, text);
  EXPECT_EQ(clipboard.read_html(), (ClipboardHtml{html, text}));
  EXPECT_EQ(clipboard.read(Clipboard::Kind::Standard), text);
  EXPECT_EQ(clipboard.read_image(), std::nullopt);

  clipboard.write_image(small_image());
  auto image = clipboard.read_image();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->pixels, small_image().pixels);
  EXPECT_EQ(clipboard.read_html(), std::nullopt);

  clipboard.write(Clipboard::Kind::Standard, "plain");
  EXPECT_EQ(clipboard.read_html(), std::nullopt);
  EXPECT_EQ(clipboard.read(Clipboard::Kind::Standard), "plain");
}

// The X11 checks run in the build's Xvfb test (ctest toolkit_clipboard_xvfb), where another program, xclip, reads
// and writes the real clipboard. Qt serves its selection from the event loop, so the loop runs while xclip works.
class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_gui_application();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "runs under Xvfb (toolkit_clipboard_xvfb)";
  }

  // Runs a shell command to its end while Qt's loop keeps running; its standard output.
  static std::string run(const std::string& command) {
    std::atomic<bool> done{false};
    std::string output;
    std::thread worker{[&] {
      if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        ::pclose(pipe);
      }
      done = true;
    }};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    worker.join();  // xclip gives up by itself (-selection read with a time limit) if it was never answered
    return output;
  }

  // Keeps Qt's loop running until `holds` is true (another program's write reaches Qt through X events) or a
  // generous limit passes.
  static bool eventually(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (holds()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return holds();
  }

  SystemClipboard clipboard;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(X11Clipboard, OurHtmlAndImageReachOtherPrograms) {
  clipboard.write_html(html, text);
  const auto targets = lines(run("xclip -selection clipboard -t TARGETS -o"));
  EXPECT_TRUE(contains(targets, "text/html")) << ::testing::PrintToString(targets);
  EXPECT_TRUE(contains(targets, "UTF8_STRING")) << ::testing::PrintToString(targets);
  EXPECT_EQ(run("xclip -selection clipboard -t text/html -o"), html);
  EXPECT_EQ(run("xclip -selection clipboard -t UTF8_STRING -o"), text);

  clipboard.write_image(small_image());
  const auto image_targets = lines(run("xclip -selection clipboard -t TARGETS -o"));
  EXPECT_TRUE(contains(image_targets, "image/png")) << ::testing::PrintToString(image_targets);
  const std::string png = run("xclip -selection clipboard -t image/png -o");
  auto decoded = ImageHandle::from_bytes(std::vector<std::uint8_t>(png.begin(), png.end())).rgba();
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.pixels, small_image().pixels);
}

TEST_F(X11Clipboard, OtherProgramsHtmlAndImagesReachUs) {
  // xclip stays behind to serve what it took; its output goes elsewhere so that our pipe ends.
  run(std::string{"printf '%s' '"} + html + "' | xclip -selection clipboard -t text/html -i >/dev/null 2>&1");
  // xclip offers only the one target: HTML without a plain-text flavour.
  EXPECT_TRUE(eventually([&] { return clipboard.read_html() == ClipboardHtml{html, ""}; }))
      << (clipboard.read_html() ? clipboard.read_html()->html : std::string{"no HTML"});

  const std::string png = varlo_test::source_dir() + "/toolkit/tests/images/alpha_gradient.png";
  run("xclip -selection clipboard -t image/png -i '" + png + "' >/dev/null 2>&1");
  const RgbaImage expected = ImageHandle::from_path(png).rgba();
  EXPECT_TRUE(eventually([&] {
    auto image = clipboard.read_image();
    return image && image->pixels == expected.pixels;
  }));
}

}  // namespace
}  // namespace toolkit
