// Frames of pictures. A 1280 × 800 frame of 200 tinted 16 × 16 icons and 30 thumbnails (420 × 490 pixels, Cover
// into rounded 210 × 245 cards) with warm caches (pictures decoded and scaled, icons rasterised), against the same
// frame with plain rectangles in place of the pictures: the ratio is what pictures cost over boxes. And an
// 800 × 600 page of text rendered off screen (fresh widget tree, shaping included), against QPainter drawing the
// same paragraphs with word wrap.
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "toolkit/offscreen.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;

// Times a frame of icons and thumbnails against the same frame with boxes, and a page of text
// against a plain QPainter version. Both picture rows go through run_frames and differ in one
// flag, which picks what a cell shows but not its size, so the layouts match. A PictureFrame keeps
// its picture handles, canvas and widget state from frame to frame, while the text page is built
// and rendered from nothing each time.
constexpr Size window{1280, 800};
constexpr int icon_count = 200;
constexpr int thumbnail_count = 30;

constexpr std::string_view icon_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="currentColor" d="M4 4h10l6 6v10H4z"/><circle cx="9" cy="15" r="2" fill="currentColor"/></svg>)";

std::vector<ImageHandle> thumbnails() {
  std::vector<ImageHandle> out;
  for (int i = 0; i < thumbnail_count; ++i) {
    std::vector<std::uint8_t> pixels(420 * 490 * 4);
    for (std::size_t p = 0; p < pixels.size(); p += 4) {
      // p / 4 is the pixel's index; its remainder by 420 is the column and its quotient the row.
      // Red grows to the right and blue downwards: column 210 gives 210 * 255 / 420 = 127. Green
      // sets the images apart and fits a byte, being at most 29 * 8 = 232.
      pixels[p] = static_cast<std::uint8_t>(p / 4 % 420 * 255 / 420);
      pixels[p + 1] = static_cast<std::uint8_t>(i * 8);
      pixels[p + 2] = static_cast<std::uint8_t>(p / 4 / 420 * 255 / 490);
      pixels[p + 3] = 255;
    }
    out.push_back(ImageHandle::from_rgba(420, 490, std::move(pixels)));
  }
  return out;
}

BoxStyle card_style(const Theme&) {
  return BoxStyle{.background = Background{Color{0.9f, 0.9f, 0.92f, 1}}, .border = Border::rounded(12)};
}

// Five tints take turns: i = 7 leaves the remainder 2 and so gets a red of 0.5. The style
// functions outlive this call, so they capture the tint by value.
Element icon_cell(bool pictures, const SvgHandle& icon, int i) {
  const Color tint{0.2f + static_cast<float>(i % 5) * 0.15f, 0.3f, 0.6f, 1};
  if (pictures) {
    return svg(icon).width(fixed(16)).height(fixed(16)).style([tint](const Theme&, IconStatus) {
      return IconStyle{tint};
    });
  }
  return container(space(fixed(16), fixed(16))).style([tint](const Theme&) {
    return BoxStyle{.background = Background{tint}};
  });
}

// The pictures are exactly twice the card's size, 420 × 490 against 210 × 245, so Cover halves
// them without cropping. Both branches are wrapped in Element because the two sides of the
// conditional need one type.
Element thumbnail_card(bool pictures, const ImageHandle& image_handle) {
  Element content = pictures ? Element{image(image_handle).width(Fill).height(Fill).content_fit(ContentFit::Cover)}
                             : Element{space(Fill, Fill)};
  return container(std::move(content)).width(fixed(210)).height(fixed(245)).clip(true).style(card_style);
}

// Icons in rows along the top, the thumbnail cards in a grid below them.
Element picture_view(bool pictures, const SvgHandle& icon, const std::vector<ImageHandle>& images) {
  auto icons = row().spacing(8).wrap();
  for (int i = 0; i < icon_count; ++i) icons.push(icon_cell(pictures, icon, i));
  auto cards = row().spacing(8).wrap();
  for (const auto& handle : images) cards.push(thumbnail_card(pictures, handle));
  return column(container(std::move(icons)).width(Fill), container(std::move(cards)).width(Fill))
      .spacing(16)
      .padding(16)
      .width(Fill);
}

struct PictureFrame {
  bool pictures;
  SvgHandle icon = SvgHandle::from_static(icon_svg);
  std::vector<ImageHandle> images = thumbnails();
  OffscreenCanvas canvas{window, 1, Color::white()};
  Theme theme = Theme::light();
  std::optional<UserInterface> ui;

  explicit PictureFrame(bool with_pictures) : pictures(with_pictures) {}
  void run() {
    // The widget state is taken out of the old interface before that is destroyed and is then
    // handed to the new one. The first frame has no old interface and starts from an empty tree.
    Tree cache = ui ? std::move(*ui).into_cache() : Tree{};
    ui.reset();
    ui.emplace(picture_view(pictures, icon, images), window, std::move(cache), canvas.renderer());
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, Style{theme.palette().text}, Cursor::unavailable());
  }
};

void run_frames(benchmark::State& state, bool pictures) {
  // Comes before the frame is constructed, because its canvas and text need Qt to be set up.
  ensure_gui_application();
  PictureFrame frame{pictures};
  frame.run();  // warms the caches: pictures decoded and scaled, icons rasterised
  for (auto _ : state) frame.run();
}

void BM_IconsAndThumbnailsWarmFrame(benchmark::State& state) {
  run_frames(state, true);
  state.SetLabel("200 tinted icons + 30 Cover thumbnails, view + layout + draw");
}
BENCHMARK(BM_IconsAndThumbnailsWarmFrame)->Unit(benchmark::kMillisecond);

void BM_Baseline_SameFrameOfRectangles(benchmark::State& state) {
  run_frames(state, false);
  state.SetLabel("the same view with plain boxes in place of the pictures");
}
BENCHMARK(BM_Baseline_SameFrameOfRectangles)->Unit(benchmark::kMillisecond);

// Formatted on first use and then kept, so both text benchmarks draw the same 14 strings without
// making them anew in each round.
const std::vector<std::string>& paragraphs() {
  static const std::vector<std::string> text = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 14; ++i) {
      out.push_back(fmt::format("Paragraph {}: notes from the planning meeting, with the decisions taken, the open "
                                "questions and who follows up on each of them before the next review.",
                                i + 1));
    }
    return out;
  }();
  return text;
}

Element text_page() {
  auto body = column().spacing(8).padding(24).width(Fill);
  for (const auto& paragraph : paragraphs()) body.push(text(paragraph).width(Fill));
  return container(std::move(body)).width(Fill);
}

void BM_OffscreenTextPage(benchmark::State& state) {
  ensure_gui_application();
  const OffscreenSettings settings{.size = {800, 600}, .background = Color::white()};
  // The page is built inside the loop, so creating the widgets is timed together with shaping and
  // drawing.
  for (auto _ : state) benchmark::DoNotOptimize(render_offscreen(text_page(), settings));
  state.SetLabel("800 x 600, 14 wrapped paragraphs, shaped each time");
}
BENCHMARK(BM_OffscreenTextPage)->Unit(benchmark::kMillisecond);

void BM_Baseline_QPainterTextPage(benchmark::State& state) {
  ensure_gui_application();
  QFont font;
  font.setPixelSize(16);
  for (auto _ : state) {
    // Allocated and cleared in each round, so that the baseline also pays for a new image per
    // page.
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    double top = 24;
    for (const auto& paragraph : paragraphs()) {
      // 24 and 8 repeat the padding and spacing of text_page, which leaves 800 - 48 = 752 pixels
      // for a line. drawText reports the area it took in used, and that places the next paragraph:
      // a height of 40 moves top from 24 to 72.
      QRectF room(24, top, 800 - 48, 600);
      QRectF used;
      painter.drawText(room, Qt::TextWordWrap, QString::fromStdString(paragraph), &used);
      top += used.height() + 8;
      // A paragraph that starts below the image would not show, so the rest is skipped.
      if (top > 600) break;
    }
    // Painting has to be finished before the image is read for the conversion.
    painter.end();
    // The same hand-over as the toolkit's: straight RGBA rows.
    benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_RGBA8888));
  }
}
BENCHMARK(BM_Baseline_QPainterTextPage)->Unit(benchmark::kMillisecond);

}  // namespace
