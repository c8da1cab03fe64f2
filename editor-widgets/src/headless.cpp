#include "editor_widgets/headless.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "app_resources/fonts.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "toolkit/offscreen.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"

#include <QGuiApplication>
// Qt's `emit` keyword would break the logging facade's `emit` in the sources compiled together with this one.
#undef emit

namespace editor_widgets::headless {

namespace {

using editor_core::model::Node;
using toolkit::Color;
using toolkit::Element;
using toolkit::fixed;

constexpr std::size_t kPageBackground = 4;
constexpr std::size_t kPageText = 7;
constexpr std::size_t kPlaceholderShape = 27;
constexpr std::size_t kPlaceholderLine = 19;

// The families the block renderers draw with: text, headings and titles, code.
constexpr std::array<std::string_view, 3> kThumbnailFamilies{"Nunito", "Metropolis", "IBM Plex Mono"};

std::expected<void, ThumbnailError> register_thumbnail_fonts() {
  for (const app::resources::FontFace& face : app::resources::font_faces()) {
    if (std::ranges::find(kThumbnailFamilies, face.family) == kThumbnailFamilies.end()) continue;
    // A lookup after the first time: the toolkit keeps each face's family by its address.
    if (auto family = toolkit::register_static_font(face.data); !family) {
      return std::unexpected(ThumbnailError{fmt::format("Failed to load font {}: {}", face.file, family.error())});
    }
  }
  return {};
}

auto filled(Color color, float radius) {
  return [color, radius](const toolkit::Theme&) {
    toolkit::BoxStyle style;
    style.background = color;
    style.border = toolkit::Border::rounded(radius);
    return style;
  };
}

Element shape(float width, float height, Color color, float radius) {
  return toolkit::container(toolkit::space(fixed(width), fixed(height)))
      .width(fixed(width))
      .height(fixed(height))
      .style(filled(color, radius));
}

Element page(const Editor& editor, const EditorPalette& page_palette) {
  const Node& doc = editor.state.doc();
  renderers::RenderContext context;
  context.editor = &editor;
  context.registry = &editor.renderers;
  context.fonts = &editor.fonts;
  context.settings = &editor.style;
  context.palette = &editor.palette;
  // Animations are drawn as their still picture: a thumbnail has no frame clock.
  context.image_tables = {&editor.raster_images,    &editor.svg_images,           &editor.loading_images,
                          &editor.failed_images,    &editor.uploading_images,     &editor.upload_failed_images,
                          nullptr};
  context.table_scroll_offsets = &editor.table_scroll_offsets;
  context.viewport_width = editor.viewport_width;
  context.caret_visible = false;
  context.caret_accent = true;
  context.caret_bias_forward = true;

  toolkit::Flex column = toolkit::column();
  bool has_header = false;
  std::size_t position = 1;
  for (const Node& block : doc.content()) {
    context.node = &block;
    context.pos = position;
    column.push(renderers::render_block::render_block(context, {}, false));
    if (block.type_name() == "title" && !has_header) {
      column.push(header_placeholder());
      column.push(toolkit::space(toolkit::Fill, fixed(12)));
      has_header = true;
    }
    position += block.node_size();
  }
  const auto& padding = editor.style.padding;
  return toolkit::container(std::move(column).spacing(0))
      .width(fixed(editor.viewport_width))
      .padding(toolkit::Padding{static_cast<float>(padding.top), static_cast<float>(padding.right),
                                static_cast<float>(padding.bottom), static_cast<float>(padding.left)})
      .style(filled(page_palette[kPageBackground], 0));
}

// ---- Lanczos-3

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// For each target coordinate, the first source coordinate it reads and the normalised weights of the sources from
// there on. Shrinking widens the kernel by the ratio, so every source pixel contributes.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // `stride` per target coordinate
  int stride = 0;
};

// The taps from `source` pixels of which the picture spans `extent` from `start` (all of them, or less when a pixel
// at either end stands partly beyond the picture) to `target` pixels spanning all of it.
Taps taps(int source, double start, double extent, int target) {
  Taps result;
  const double ratio = extent / target;
  const double filter_scale = std::max(ratio, 1.0);
  const double support = 3.0 * filter_scale;
  result.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
  result.first.resize(static_cast<std::size_t>(target));
  result.count.resize(static_cast<std::size_t>(target));
  result.weights.assign(static_cast<std::size_t>(target) * static_cast<std::size_t>(result.stride), 0.0f);
  std::vector<double> row(static_cast<std::size_t>(result.stride));
  for (int i = 0; i < target; ++i) {
    const double center = start + (i + 0.5) * ratio;
    const int first = std::max(static_cast<int>(center - support + 0.5), 0);
    const int last = std::min(static_cast<int>(center + support + 0.5), source);
    const int count = std::min(last - first, result.stride);
    double total = 0.0;
    for (int k = 0; k < count; ++k) {
      row[static_cast<std::size_t>(k)] = lanczos3((first + k + 0.5 - center) / filter_scale);
      total += row[static_cast<std::size_t>(k)];
    }
    auto* weights = &result.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(result.stride)];
    for (int k = 0; k < count; ++k) {
      weights[k] = static_cast<float>(total != 0.0 ? row[static_cast<std::size_t>(k)] / total : 0.0);
    }
    result.first[static_cast<std::size_t>(i)] = first;
    result.count[static_cast<std::size_t>(i)] = count;
  }
  return result;
}

// Rounded half away from zero and clamped to a byte, as std::lround and a clamp would, without a library call per
// channel.
std::uint8_t to_byte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  const int whole = static_cast<int>(value);
  return static_cast<std::uint8_t>(whole + (value - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// ---- PNG

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.insert(out.end(), {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  const auto crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Each row with the filter whose output has the smallest sum of absolute values (as signed bytes): the usual
// heuristic, which suits drawn pages with their flat areas and sharp edges.
std::vector<std::uint8_t> filtered_rows(const toolkit::RgbaImage& image) {
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  const std::size_t rows = static_cast<std::size_t>(image.height);
  std::vector<std::uint8_t> out(rows * (stride + 1));
  std::array<std::vector<std::uint8_t>, 5> candidates;
  for (auto& candidate : candidates) candidate.resize(stride);
  const std::vector<std::uint8_t> zero_row(stride, 0);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = image.pixels.data() + y * stride;
    const std::uint8_t* up = y > 0 ? row - stride : zero_row.data();
    for (std::size_t i = 0; i < stride; ++i) {
      const int left = i >= 4 ? row[i - 4] : 0;
      const int above = up[i];
      const int corner = i >= 4 ? up[i - 4] : 0;
      candidates[0][i] = row[i];
      candidates[1][i] = static_cast<std::uint8_t>(row[i] - left);
      candidates[2][i] = static_cast<std::uint8_t>(row[i] - above);
      candidates[3][i] = static_cast<std::uint8_t>(row[i] - (left + above) / 2);
      candidates[4][i] = static_cast<std::uint8_t>(row[i] - paeth(left, above, corner));
    }
    std::size_t best = 0;
    std::uint64_t best_sum = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t f = 0; f < candidates.size(); ++f) {
      std::uint64_t sum = 0;
      for (const std::uint8_t byte : candidates[f]) sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(byte)));
      if (sum < best_sum) {
        best_sum = sum;
        best = f;
      }
    }
    std::uint8_t* target = out.data() + y * (stride + 1);
    target[0] = static_cast<std::uint8_t>(best);
    std::memcpy(target + 1, candidates[best].data(), stride);
  }
  return out;
}

}  // namespace

Element header_placeholder() {
  const EditorPalette& palette = EditorPalette::of(ui_extensions::is_dark_mode());
  const Color shape_colour = palette[kPlaceholderShape];
  const Color line_colour = palette[kPlaceholderLine];
  const auto rule = [&] {
    return toolkit::container(toolkit::space(toolkit::Fill, fixed(1)))
        .width(toolkit::Fill)
        .height(fixed(1))
        .style(filled(line_colour, 0));
  };
  const auto circle = [&] { return shape(20, 20, shape_colour, 10); };
  const auto bar = [&](float width) { return shape(width, 10, shape_colour, 3); };
  const auto separator = [&] { return shape(1, 16, line_colour, 0); };
  return toolkit::column(rule(),
                         toolkit::row(circle(), bar(60), separator(), circle(), bar(50), separator(), bar(70))
                             .spacing(8)
                             .align_items(toolkit::Alignment::Center)
                             .padding(toolkit::Padding{6, 0, 6, 0}),
                         rule())
      .width(toolkit::Fill)
      .spacing(0);
}

std::expected<std::vector<std::uint8_t>, ThumbnailError> render_thumbnail(const Editor& editor, std::uint32_t width,
                                                                          std::uint32_t height, float scale) {
  // Drawing off screen needs the GUI application, which only the main thread may create.
  if (QGuiApplication::instance() == nullptr) {
    return std::unexpected(ThumbnailError{"Failed to create headless renderer"});
  }
  if (auto fonts = register_thumbnail_fonts(); !fonts) return std::unexpected(std::move(fonts).error());

  const EditorPalette& palette = EditorPalette::of(ui_extensions::is_dark_mode());
  const Color background = palette[kPageBackground];
  toolkit::OffscreenSettings settings;
  settings.size = {static_cast<float>(width), static_cast<float>(height)};
  settings.scale = 1;
  settings.default_font = toolkit::Font{"Nunito", 500};
  settings.default_size = 16;
  const bool is_dark_page = background.r < 0.5f && background.g < 0.5f && background.b < 0.5f;
  settings.theme = is_dark_page ? toolkit::Theme::dark() : toolkit::Theme::light();
  // Text that sets no colour of its own (the code block's) is black on a light page; black on a dark page could
  // not be read, so a dark page takes the palette's text colour.
  settings.text_color = is_dark_page ? palette[kPageText] : Color::black();
  settings.background = background;
  toolkit::RgbaImage image = toolkit::render_offscreen(page(editor, palette), settings);
  if (image.width != static_cast<int>(width) || image.height != static_cast<int>(height) ||
      image.pixels.size() < static_cast<std::size_t>(width) * height * 4) {
    return std::unexpected(ThumbnailError{"Failed to create image from pixels"});
  }

  if (scale < 1.0f) {
    // Truncated toward zero; a negative size is none.
    const auto target = [scale](std::uint32_t size) {
      return static_cast<int>(std::max(std::trunc(scale * static_cast<float>(size)), 0.0f));
    };
    image = shrink_lanczos3(image, target(width), target(height));
  }
  return encode_png(image);
}

toolkit::RgbaImage shrink_lanczos3(const toolkit::RgbaImage& image, int width, int height) {
  const bool whole = image.width > 0 && image.height > 0 &&
                     image.pixels.size() >= static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
  return shrink_lanczos3(PixelRows{whole ? image.pixels.data() : nullptr, whole ? image.width : 0,
                                   whole ? image.height : 0, static_cast<std::size_t>(std::max(image.width, 0)) * 4},
                         width, height);
}

toolkit::RgbaImage shrink_lanczos3(const PixelRows& image, int width, int height) {
  toolkit::RgbaImage out{width, height, {}};
  out.pixels.assign(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * 4, 0);
  if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0 || image.pixels == nullptr) return out;
  const std::size_t target_stride = static_cast<std::size_t>(width) * 4;
  if (width == image.width && height == image.height) {
    for (int y = 0; y < height; ++y) {
      std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * target_stride,
                  image.pixels + static_cast<std::size_t>(y) * image.stride, target_stride);
    }
    return out;
  }

  // Each source row is narrowed once, horizontally into floats, when the first target row needs it; the vertical
  // taps of a target row then sum the narrowed rows they cover. The taps move down monotonically, so a ring of as
  // many rows as a target row's taps holds every row still needed, and the whole pass touches little memory beyond
  // the source and the result.
  const auto extent = [](double given, int size) { return given > 0 ? given : static_cast<double>(size); };
  const Taps horizontal = taps(image.width, image.left, extent(image.extent_width, image.width), width);
  const Taps vertical = taps(image.height, image.top, extent(image.extent_height, image.height), height);
  const auto ring_rows = static_cast<std::size_t>(vertical.stride);
  std::vector<float> ring(ring_rows * target_stride);
  std::vector<float> source_row(static_cast<std::size_t>(image.width) * 4);
  std::vector<float> sums(target_stride);
  const auto ring_row = [&](int row) { return ring.data() + static_cast<std::size_t>(row) % ring_rows * target_stride; };
  const auto narrow = [&](int row) {
    const std::uint8_t* bytes = image.pixels + static_cast<std::size_t>(row) * image.stride;
    for (std::size_t i = 0; i < source_row.size(); ++i) source_row[i] = static_cast<float>(bytes[i]);
    float* target = ring_row(row);
    for (int x = 0; x < width; ++x) {
      const float* weights =
          &horizontal.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(horizontal.stride)];
      const float* pixel = source_row.data() + static_cast<std::size_t>(horizontal.first[static_cast<std::size_t>(x)]) * 4;
      std::array<float, 4> sum{0, 0, 0, 0};
      for (int k = 0; k < horizontal.count[static_cast<std::size_t>(x)]; ++k, pixel += 4) {
        for (std::size_t c = 0; c < 4; ++c) sum[c] += weights[k] * pixel[c];
      }
      std::copy(sum.begin(), sum.end(), target + static_cast<std::size_t>(x) * 4);
    }
  };
  int narrowed = 0;  // source rows narrowed so far, from the top
  for (int y = 0; y < height; ++y) {
    const int first = vertical.first[static_cast<std::size_t>(y)];
    const int count = vertical.count[static_cast<std::size_t>(y)];
    for (; narrowed < first + count; ++narrowed) narrow(narrowed);
    std::fill(sums.begin(), sums.end(), 0.0f);
    const float* weights = &vertical.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(vertical.stride)];
    for (int k = 0; k < count; ++k) {
      const float weight = weights[k];
      const float* row = ring_row(first + k);
      for (std::size_t i = 0; i < target_stride; ++i) sums[i] += weight * row[i];
    }
    std::uint8_t* target = out.pixels.data() + static_cast<std::size_t>(y) * target_stride;
    for (std::size_t i = 0; i < target_stride; ++i) target[i] = to_byte(sums[i]);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, ThumbnailError> encode_png(const toolkit::RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) {
    return std::unexpected(ThumbnailError{fmt::format("Invalid image dimensions: {}x{}", image.width, image.height)});
  }
  const std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
  if (image.pixels.size() < size) {
    return std::unexpected(ThumbnailError{fmt::format("Image data of {} bytes is shorter than {}x{} RGBA",
                                                      image.pixels.size(), image.width, image.height)});
  }
  const std::vector<std::uint8_t> rows = filtered_rows(image);
  uLongf compressed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> compressed(compressed_size);
  if (compress2(compressed.data(), &compressed_size, rows.data(), static_cast<uLong>(rows.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return std::unexpected(ThumbnailError{"Failed to compress the image data"});
  }

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.reserve(png.size() + compressed_size + 64);
  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(image.width));
  put_u32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // bit depth, RGBA, deflate, adaptive filters, not interlaced
  put_chunk(png, "IHDR", header.data(), header.size());
  put_chunk(png, "IDAT", compressed.data(), compressed_size);
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace editor_widgets::headless
