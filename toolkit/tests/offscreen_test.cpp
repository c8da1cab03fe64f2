/*
 * Renders views to pixel buffers without a window and checks the results. One test renders the
 * same page on a worker and on the main thread at the same time and compares the pixels with each
 * other and with a reference image, while a message handler collects what Qt complains about. The
 * other checks how scale and size determine the image. Both need the GUI application to exist
 * before the first render.
 */
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <QtCore/QtGlobal>
#include <QtCore/QString>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "toolkit/canvas.hpp"
#include "toolkit/offscreen.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

// Collects every warning Qt prints while it lives (Qt warns, for one, when something thread-bound is used off the
// main thread).
class QtWarnings {
 public:
  // The handler is global to the process, so the one found here is kept and put back by the
  // destructor. Until then messages are recorded instead of passed on.
  QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::record); }
  ~QtWarnings() { qInstallMessageHandler(previous_); }
  // Hands over the collected messages and leaves the list empty, so a second call returns only
  // what came later.
  static std::vector<std::string> take() {
    std::lock_guard lock{mutex_};
    return std::exchange(messages_, {});
  }

 private:
  // Static because Qt takes a plain function pointer, which is also why the list is static. Qt may
  // call it on whichever thread logs, hence the lock.
  static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    std::lock_guard lock{mutex_};
    messages_.push_back(message.toStdString());
  }
  static inline std::mutex mutex_;
  static inline std::vector<std::string> messages_;
  QtMessageHandler previous_;
};

// A filled disc in the middle of the canvas.
struct Dot {
  std::vector<drawing::Geometry> draw(const std::monostate&, Renderer&, const Theme&, const Rectangle& bounds,
                                      Cursor) const {
    drawing::Frame frame{bounds.size()};
    // The radius is a third of the width, so the 30 wide canvas on the page gets a disc of radius
    // 10.
    frame.fill(drawing::Path::circle(frame.center(), frame.width() / 3), Color{0.2f, 0.6f, 0.2f, 1});
    return {std::move(frame).into_geometry()};
  }
};

// The path is filled with currentColor and so has no colour of its own; the page's icon style
// supplies the red.
constexpr std::string_view star_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="currentColor" d="M12 2l3 7h7l-5.5 4.5 2 7.5-6.5-4.5-6.5 4.5 2-7.5L2 9h7z"/></svg>)";

// Something of everything a page shows: text in the default colour and in spans, a cropped photograph, a tinted
// icon, a canvas drawing, and a rounded card with a shadow that clips what it holds.
Element page(const ImageHandle& photo, const SvgHandle& icon) {
  // The page is built anew for each render, and only the two handles are shared between the
  // threads.
  auto card = container(image(photo).width(Fill).height(Fill).content_fit(ContentFit::Cover))
                  .width(fixed(70))
                  .height(fixed(50))
                  .clip(true)
                  .style([](const Theme& theme) {
                    return BoxStyle{.background = Background{theme.palette().primary},
                                    .border = Border::rounded(10),
                                    .shadow = Shadow{Color{0, 0, 0, 0.4f}, {0, 2}, 6}};
                  });
  return container(column(text("Thumbnails on a worker"),
                          rich_text({Span{.text = "plain "}, Span{.text = "blue", .color = Color{0, 0, 1, 1}}}),
                          row(std::move(card),
                              svg(icon).width(fixed(24)).height(fixed(24)).style([](const Theme&, IconStatus) {
                                return IconStyle{Color{0.8f, 0.1f, 0.1f, 1}};
                              }),
                              canvas(Dot{}).width(fixed(30)).height(fixed(30)))
                              .spacing(8))
                       .spacing(6))
      .padding(8);
}

TEST(Offscreen, AViewRenderedOnAWorkerAndOnTheMainThreadAtOnceIsTheSame) {
  ensure_gui_application();
  const OffscreenSettings settings{.size = {220, 130},
                                   .default_font = test::font(),
                                   .theme = Theme::dark(),
                                   .text_color = Color{0.9f, 0.1f, 0.1f, 1},
                                   .background = Color::white()};
  auto photo = ImageHandle::from_path(varlo_test::source_dir() + "/toolkit/tests/images/photo.jpg");
  auto icon = SvgHandle::from_static(star_icon);
  // Installed before the worker starts, so warnings from either thread are caught from the first
  // render on.
  QtWarnings warnings;

  constexpr int rounds = 3;
  // Both vectors get their full size before the thread starts, and each thread then writes only to
  // its own.
  std::vector<RgbaImage> on_worker(rounds), on_main(rounds);
  std::thread worker{[&] {
    for (auto& image : on_worker) image = render_offscreen(page(photo, icon), settings);
  }};
  for (auto& image : on_main) image = render_offscreen(page(photo, icon), settings);
  worker.join();

  for (int i = 0; i < rounds; ++i) {
    ASSERT_EQ(on_worker[i].width, 220);
    ASSERT_EQ(on_worker[i].height, 130);
    EXPECT_EQ(on_worker[i].pixels.size(), 220u * 130 * 4);
    // All rounds are compared with the first main thread image, so a difference between threads
    // and one between repeated renders are both found.
    EXPECT_EQ(on_worker[i].pixels, on_main[0].pixels) << "worker round " << i;
    EXPECT_EQ(on_main[i].pixels, on_main[0].pixels) << "main round " << i;
  }
  EXPECT_EQ(QtWarnings::take(), std::vector<std::string>{});
  test::expect_matches_reference(on_main[0], "offscreen_page.png");

  // The default text colour reaches text that sets none: the heading's pixels are red.
  int red = 0;
  // Scans the strip where the heading starts, just inside the padding of 8. The text colour 0.9,
  // 0.1, 0.1 is about 230, 26, 26 and passes; the white background fails on green and blue.
  for (int y = 8; y < 28; ++y) {
    for (int x = 8; x < 200; ++x) {
      auto p = on_main[0].pixel(x, y);
      if (p[0] > 180 && p[1] < 100 && p[2] < 100) ++red;
    }
  }
  EXPECT_GT(red, 40);
}

TEST(Offscreen, TheScaleMultipliesThePixelsAndNothingBelowTheSizeIsDrawn) {
  ensure_gui_application();
  // The column is 110 high, far more than the 30 of the image, so most of the blue box has to be
  // cut off.
  auto tall = column(container(space(fixed(10), fixed(10))).style([](const Theme&) {
                       return BoxStyle{.background = Background{Color::black()}};
                     }),
                     container(space(fixed(10), fixed(100))).style([](const Theme&) {
                       return BoxStyle{.background = Background{Color{0, 0, 1, 1}}};
                     }));
  RgbaImage image = render_offscreen(std::move(tall), {.size = {40, 30}, .scale = 2});
  ASSERT_EQ(image.width, 80);
  ASSERT_EQ(image.height, 60);
  EXPECT_EQ(image.pixels.size(), 80u * 60 * 4);
  EXPECT_EQ(image.pixel(5, 5), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  // At scale 2 the last row, 59, lies at about 29.5 in the view, inside the blue box that begins
  // at 10.
  EXPECT_EQ(image.pixel(5, 59), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  // Pixel 60 is x 30 in the view, to the right of the 10 wide column.
  EXPECT_EQ(image.pixel(60, 5), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // the transparent background
}

}  // namespace
}  // namespace toolkit
