// The system clipboard provider on Qt's offscreen clipboard and, in the Xvfb run (ctest
// editor_widgets_clipboard_xvfb), against xclip on a real X server; the link opener with a recording xdg-open first
// on PATH.
#include "editor_widgets/providers/image.hpp"
#include "editor_widgets/providers/system.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shell_command.hpp>
#include <varlo_test/paths.hpp>

#include <toolkit/painter_renderer.hpp>

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace editor_widgets::providers {
namespace {

using editor_core::providers::ClipboardError;
using editor_core::providers::ClipboardHtml;
using editor_core::providers::ClipboardHtmlPage;
using editor_core::providers::ClipboardImage;
using editor_core::providers::ClipboardTextOnly;
using editor_core::providers::UrlOpenError;

// Red, green, half-transparent blue and an opaque dark pixel: 2 x 2 x 4 = 16 bytes. The blue
// pixel's alpha of 128 is the one that matters: stored premultiplied, its 255 would shrink to 128,
// so a lost or doubled alpha step shows.
ClipboardImage two_by_two() {
  return ClipboardImage{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 10, 20, 30, 255}};
}

class SystemClipboardTest : public ::testing::Test {
 protected:
  // gtest constructs the fixture, and clipboard_ with it, before SetUp, so the provider's
  // constructor can't count on a Qt application; only its later calls can.
  void SetUp() override { toolkit::ensure_gui_application(); }
  SystemClipboardProvider clipboard_;
};

TEST_F(SystemClipboardTest, FlavoursComeBackInTheirForms) {
  ASSERT_TRUE(clipboard_.write_html("<p>Hi</p>", "Hi"));
  EXPECT_EQ(clipboard_.read_html(), (ClipboardHtml{ClipboardHtmlPage{clipboard_page("<p>Hi</p>"), "Hi"}}));
  // The check above builds its expected value with clipboard_page too, so it would hold for any
  // wrapper. The literal here pins the exact markup.
  EXPECT_EQ(clipboard_page("<p>Hi</p>"),
            "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>"
            "<body><p>Hi</p></body></html>");
  EXPECT_EQ(clipboard_.read_text(), "Hi");

  // HTML without a plain-text flavour, as some programs offer it.
  auto* only_html = new QMimeData;
  only_html->setHtml("<b>x</b>");
  // setMimeData takes ownership of the object, so the test doesn't delete it. The foreign HTML
  // comes back without our page wrapper, and the absent text as an empty string, not an error.
  QGuiApplication::clipboard()->setMimeData(only_html);
  EXPECT_EQ(clipboard_.read_html(), (ClipboardHtml{ClipboardHtmlPage{"<b>x</b>", ""}}));

  // Writing text replaces the whole clipboard content, so the HTML set above is gone and read_html
  // falls back to its text-only form.
  ASSERT_TRUE(clipboard_.write_text("plain"));
  EXPECT_EQ(clipboard_.read_html(), (ClipboardHtml{ClipboardTextOnly{"plain"}}));
  // Having no image is a successful read of an empty optional. A failed read would not compare
  // equal to nullopt.
  EXPECT_EQ(clipboard_.read_image_data(), std::nullopt);
  EXPECT_EQ(clipboard_.read_image(), std::nullopt);

  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(clipboard_.read_text().error().kind, ClipboardError::Kind::SystemError);
  EXPECT_EQ(clipboard_.read_html().error().kind, ClipboardError::Kind::SystemError);
}

TEST_F(SystemClipboardTest, ImagesGoInOnlyWithTheirExactSizeAndComeOutAsPng) {
  ASSERT_TRUE(clipboard_.write_image(two_by_two()));
  EXPECT_EQ(clipboard_.read_image_data(), two_by_two());
  const auto png = clipboard_.read_image();
  // Two layers to check before the bytes can be reached: the read succeeded, and it found an
  // image.
  ASSERT_TRUE(png && *png);
  const auto decoded = image::decode_image(**png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, two_by_two().rgba) << "straight alpha survives the PNG";

  // One byte short of the 16 that 2x2 needs, one byte over, and empty: the length must match
  // exactly, not just be large enough.
  for (const std::size_t length : {15u, 17u, 0u}) {
    ClipboardImage wrong = two_by_two();
    wrong.rgba.resize(length);
    EXPECT_EQ(clipboard_.write_image(wrong),
              std::unexpected(ClipboardError{ClipboardError::Kind::UnsupportedFormat,
                                             fmt::format("RGBA length {} does not match 2x2", length)}));
  }
  EXPECT_EQ(clipboard_.read_image_data(), two_by_two()) << "a refused image leaves the clipboard as it was";
}

// A clipboard whose image data falls short of its size (the platform's decoder is trusted for nothing).
class ShortPixelsClipboard final : public SystemClipboardProvider {
 public:
  // Returns 15 bytes for a 2x2 image. The test depends on the inherited read_image fetching its
  // pixels through this virtual call.
  Result<std::optional<ClipboardImage>> read_image_data() override {
    ClipboardImage image = two_by_two();
    image.rgba.pop_back();
    return image;
  }
};

TEST_F(SystemClipboardTest, ShortPixelsGiveNoImage) {
  ShortPixelsClipboard clipboard;
  EXPECT_EQ(clipboard.read_image(), std::nullopt);
}

// The X11 checks run in the build's Xvfb test, where another program, xclip, reads and writes the real clipboard.
// Qt serves its selection from the event loop, so the loop runs while xclip works.
class X11ClipboardTest : public SystemClipboardTest {
 protected:
  void SetUp() override {
    // The base SetUp goes first because the platform name is known only once the application
    // exists. A skip in SetUp also keeps the test body from running.
    SystemClipboardTest::SetUp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "runs under Xvfb (editor_widgets_clipboard_xvfb)";
  }

  // Returns the command's standard output, or an empty string if it can't be started. The blocking
  // reads are on a worker thread, since this thread must keep handling events for xclip to get its
  // answer.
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
    // The worker writes to done and output by reference, so it must have ended before they are
    // returned or destroyed. Destroying a thread that is still joinable would also end the
    // program.
    worker.join();
    return output;
  }

  static bool eventually(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (holds()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // One last look after the deadline, so a change brought in by the final round of events still
    // counts.
    return holds();
  }
};

TEST_F(X11ClipboardTest, OurPageAndTextReachOtherProgramsAndTheirPngReachesUs) {
  // The ö is two bytes in UTF-8, c3 b6, so a wrong encoding in either flavour changes the bytes
  // xclip prints.
  ASSERT_TRUE(clipboard_.write_html("<p>w\xc3\xb6rld</p>", "w\xc3\xb6rld"));
  EXPECT_EQ(run("xclip -selection clipboard -t text/html -o"), clipboard_page("<p>w\xc3\xb6rld</p>"));
  EXPECT_EQ(run("xclip -selection clipboard -t UTF8_STRING -o"), "w\xc3\xb6rld");

  const std::string png = varlo_test::source_dir() + "/toolkit/tests/images/alpha_gradient.png";
  // After reading its input, xclip stays in the background to serve the selection. Without the
  // redirection it would hold the pipe open, and run would wait for an end of file.
  run("xclip -selection clipboard -t image/png -i '" + png + "' >/dev/null 2>&1");
  const std::string expected = test_peers::run_command("convert '" + png + "' -depth 8 rgba:-");
  // Qt learns of the new selection owner through X events, so the read is repeated while they are
  // handled. The pixels are compared with what convert decodes from the same file.
  EXPECT_TRUE(eventually([&] {
    auto image = clipboard_.read_image_data();
    return image && *image && std::string((*image)->rgba.begin(), (*image)->rgba.end()) == expected;
  }));
}

class UrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("varlo-url-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    record_ = dir_ / "argv";
    {
      // The inner block closes the stream, so the whole script is on disk before a test runs it.
      std::ofstream script(dir_ / "xdg-open");
      // Each argument is written with a NUL after it, so the boundaries stay visible: "a" and "b"
      // give a, NUL, b, NUL. Each run overwrites the record, and the exit status is 0 unless a
      // test sets the variable.
      script << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << record_.string() << "'\nexit ${FAKE_XDG_OPEN_STATUS:-0}\n";
    }
    std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("FAKE_XDG_OPEN_STATUS");
    std::filesystem::remove_all(dir_);
  }

  std::string recorded() const {
    std::ifstream in(record_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
  std::filesystem::path record_;
  std::string saved_path_;
  SystemUrlOpener opener_;
};

TEST_F(UrlOpenerTest, HandsTheUrlAsTheOnlyArgumentWithoutAShell) {
  const std::string url = "https://example.com/a b;$(touch pwned)'\"?q=1&r=2";
  ASSERT_TRUE(opener_.open_url(url));
  // Exactly one NUL, at the end, means one argument. Reading the record at once relies on open_url
  // returning only after the script has finished.
  EXPECT_EQ(recorded(), url + std::string(1, '\0'));
  ASSERT_TRUE(opener_.open_url("http://127.0.0.1/"));
  EXPECT_EQ(recorded(), std::string("http://127.0.0.1/") + '\0');

  ::setenv("FAKE_XDG_OPEN_STATUS", "3", 1);
  EXPECT_EQ(opener_.open_url("https://x"),
            std::unexpected(UrlOpenError{UrlOpenError::Kind::LaunchFailed, "xdg-open exited with status 3"}));
}

TEST_F(UrlOpenerTest, OtherSchemesAreRefusedBeforeTheLauncher) {
  // The scheme is matched by case and from the first character: capitals, a leading space and an
  // empty string are all refused, and mailto is too with the default opener.
  for (const std::string url : {"mailto:someone@example.com", "HTTPS://example.com", "file:///etc/passwd",
                                "javascript:alert(1)", "", " https://x"}) {
    EXPECT_EQ(opener_.open_url(url), std::unexpected(UrlOpenError{UrlOpenError::Kind::InvalidScheme,
                                                                  "Invalid URL scheme: " + url}))
        << url;
  }
  // Only the fake launcher creates this file, so its absence shows that no refused URL got as far
  // as starting it.
  EXPECT_FALSE(std::filesystem::exists(record_)) << "the launcher never ran";
}

TEST_F(UrlOpenerTest, TheMailOpenerAlsoHandsOnMailtoAndStillRefusesTheRest) {
  SystemUrlOpener mail_opener{SystemUrlOpener::Schemes::WebAndMail};
  ASSERT_TRUE(mail_opener.open_url("mailto:someone@example.com?subject=a b"));
  EXPECT_EQ(recorded(), std::string("mailto:someone@example.com?subject=a b") + '\0');
  for (const std::string url : {"MAILTO:x@example.com", "file:///etc/passwd", "javascript:alert(1)", "x-app:open"}) {
    EXPECT_EQ(mail_opener.open_url(url), std::unexpected(UrlOpenError{UrlOpenError::Kind::InvalidScheme,
                                                                       "Invalid URL scheme: " + url}))
        << url;
  }
}

TEST_F(UrlOpenerTest, AMissingLauncherFailsToLaunch) {
  ::setenv("PATH", dir_.string().c_str(), 1);
  // PATH now holds only this folder, so once the script is gone an xdg-open installed on the
  // machine can't be found in its place.
  std::filesystem::remove(dir_ / "xdg-open");
  const auto result = opener_.open_url("https://x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UrlOpenError::Kind::LaunchFailed);
}

}  // namespace
}  // namespace editor_widgets::providers

#include "editor_widgets/editor_manager.hpp"

namespace editor_widgets {
namespace {

TEST(CreateProviders, GivesTheThreeDesktopProvidersWithTheCacheInTheUsersCacheFolder) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  // Copied because setenv may invalidate the pointer from getenv. After that, saved only tells an
  // unset variable from an empty one.
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_CACHE_HOME", "/tmp/varlo-xdg-cache", 1);
  const auto providers = editor_manager::create_providers();
  // Restored before the first assertion: a failing ASSERT returns from the test and would leave
  // the changed variable to later tests.
  if (saved) {
    ::setenv("XDG_CACHE_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
  ASSERT_TRUE(providers.image && providers.clipboard && providers.url_opener);
  // A cast to a reference throws on the wrong type, which fails the test; the pointer cast below
  // gives null instead.
  const auto& image = dynamic_cast<const providers::image::DesktopImageProvider&>(*providers.image);
  EXPECT_EQ(image.cache_dir(), std::filesystem::path("/tmp/varlo-xdg-cache/editor-images"));
  EXPECT_EQ(image.download_permits()->available_permits(), 4u);
  EXPECT_NE(dynamic_cast<providers::SystemUrlOpener*>(providers.url_opener.get()), nullptr);
  EXPECT_FALSE(std::filesystem::exists("/tmp/varlo-xdg-cache/editor-images")) << "made by the first write only";
}

}  // namespace
}  // namespace editor_widgets
