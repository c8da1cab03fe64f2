/*
 * Gets images ready for upload: measures them, brings those wider than `kMaxUploadWidth` down to
 * it and encodes them again. prepare_image handles files: an SVG is only measured, a raster file
 * that is upright and within the limit keeps its bytes, and the others are decoded, passed through
 * narrowed and written by encode_as in their own format. encode_pasted_pixels takes raw RGBA and
 * gives PNG. Both check the byte limit last, on the result. GIF is written by the palette and LZW
 * code here. No state is shared between calls.
 */
#include "state/image_preparation.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "editor_core/providers/image.hpp"
#include "editor_widgets/headless.hpp"
#include "state/reduced_decode.hpp"

namespace app::state::image_preparation {

namespace {

constexpr int kJpegQuality = 75;
constexpr int kLosslessWebpQuality = 100;  // Qt's WebP plugin writes lossless at quality 100

// Makes no copy: `bytes` must outlive the array and the buffer and reader built on it.
QByteArray borrowed(std::span<const std::uint8_t> bytes) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

toolkit::RgbaImage rgba_of(const QImage& image) {
  const QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
  toolkit::RgbaImage out{converted.width(), converted.height(), {}};
  const auto row_bytes = static_cast<std::size_t>(converted.width()) * 4;
  out.pixels.resize(row_bytes * static_cast<std::size_t>(converted.height()));
  for (int y = 0; y < converted.height(); ++y) {
    std::copy_n(converted.constScanLine(y), row_bytes, out.pixels.data() + static_cast<std::size_t>(y) * row_bytes);
  }
  return out;
}

// Borrows the pixels: the image must outlive the result.
QImage qimage_of(const toolkit::RgbaImage& image) {
  return QImage(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
}

// Only the width is limited; a tall image within it comes back at its full height.
toolkit::RgbaImage narrowed(toolkit::RgbaImage image) {
  const auto width = static_cast<std::uint32_t>(image.width);
  if (width <= kMaxUploadWidth) return image;
  return editor_widgets::headless::shrink_lanczos3(
      image, static_cast<int>(kMaxUploadWidth),
      static_cast<int>(scaled_height(width, static_cast<std::uint32_t>(image.height))));
}

// A decoded image narrowed to `kMaxUploadWidth` when the full upright width is wider; its height keeps the full
// size's proportions. The decoder's pixels are resampled where they lie, converted to RGBA in place.
//
// The image may have been decoded at 1/`reduction` of its full upright size `upright`, and turned upright by
// `turn` afterwards. Such a decode rounds its sides up, so that the file's last column and row stand partly beyond
// the picture: the filter maps the picture's true extent, found at the side the turn took those to.
toolkit::RgbaImage narrowed(QImage decoded, QSize upright, int reduction, QImageIOHandler::Transformations turn) {
  decoded.convertTo(QImage::Format_RGBA8888);
  const auto width = static_cast<std::uint32_t>(upright.width());
  if (width <= kMaxUploadWidth) return rgba_of(decoded);
  // Qt mirrors, flips, then turns a quarter clockwise: a turned column becomes the row of its index, a turned row
  // the column of its reversed index.
  bool column_first = turn.testFlag(QImageIOHandler::TransformationMirror);
  bool row_first = turn.testFlag(QImageIOHandler::TransformationFlip);
  if (turn.testFlag(QImageIOHandler::TransformationRotate90)) {
    // For a plain quarter turn both flags start false and become column_first = true, row_first =
    // false: the file's last row now stands as the first column. The pair is complete before
    // std::tie assigns, so both flags are computed from the old values.
    std::tie(column_first, row_first) = std::pair{!row_first, column_first};
  }
  // Example: an upright width of 4001 at reduction 2 is decoded to 2001 columns, of which the
  // picture covers 2000.5. The filter starts at 0.5 when the partial column comes first and at 0
  // otherwise.
  const double extent_width = static_cast<double>(upright.width()) / reduction;
  const double extent_height = static_cast<double>(upright.height()) / reduction;
  const editor_widgets::headless::PixelRows rows{decoded.constBits(),
                                                 decoded.width(),
                                                 decoded.height(),
                                                 static_cast<std::size_t>(decoded.bytesPerLine()),
                                                 column_first ? decoded.width() - extent_width : 0.0,
                                                 row_first ? decoded.height() - extent_height : 0.0,
                                                 extent_width,
                                                 extent_height};
  return editor_widgets::headless::shrink_lanczos3(
      rows, static_cast<int>(kMaxUploadWidth),
      static_cast<int>(scaled_height(width, static_cast<std::uint32_t>(upright.height()))));
}

// A negative quality leaves the format's default. Gives nullopt when Qt cannot write the image,
// for instance because the format's plugin is not installed.
std::optional<std::vector<std::uint8_t>> write_with_qt(const toolkit::RgbaImage& image, const char* format,
                                                       int quality) {
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  QImage source = qimage_of(image);
  // JPEG has no alpha: write the colours only, as the decoder gave them.
  if (std::string_view(format) == "jpeg") source = source.convertToFormat(QImage::Format_RGB888);
  if (!writer.write(source)) return std::nullopt;
  return std::vector<std::uint8_t>(encoded.begin(), encoded.end());
}

// On nullopt, from another type or a failed write, prepare_image keeps the file's own bytes.
std::optional<std::vector<std::uint8_t>> encode_as(const toolkit::RgbaImage& image, std::string_view content_type) {
  if (content_type == "image/png") return write_with_qt(image, "png", -1);
  if (content_type == "image/jpeg") return write_with_qt(image, "jpeg", kJpegQuality);
  if (content_type == "image/webp") return write_with_qt(image, "webp", kLosslessWebpQuality);
  if (content_type == "image/gif") return encode_gif(image);
  return std::nullopt;
}

// ---- GIF

// Codes of up to 12 bits, least significant bit first, as GIF's LZW packs them.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Fewer than 8 bits wait in `bits_` between calls. Example: 256 in 9 bits writes 0x00 and keeps
  // a single 1; then 5 in 9 bits goes above it, making 11, which writes 0x0B and leaves two zero
  // bits. `code` must fit in `width`, as it is not masked.
  void put(std::uint32_t code, int width) {
    bits_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void flush() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
    bits_ = 0;
    count_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

// The LZW stream of 8-bit indices (minimum code size 8). The dictionary is a table of (prefix, byte) pairs whose
// entries count only when their generation is current, so a clear costs nothing.
std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> indices) {
  constexpr std::uint32_t kClear = 256;
  constexpr std::uint32_t kEnd = 257;
  constexpr std::uint32_t kLastCode = 4095;
  std::vector<std::uint8_t> out;
  CodeWriter writer(out);
  std::vector<std::uint16_t> codes(4096 * 256);
  std::vector<std::uint32_t> generations(4096 * 256, 0);
  // Starts at 1 so that no entry of the zeroed table counts as current.
  std::uint32_t generation = 1;
  int width = 9;
  std::uint32_t last_code = kEnd;
  writer.put(kClear, width);
  std::uint32_t current = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::size_t key = static_cast<std::size_t>(current) * 256 + indices[i];
    if (generations[key] == generation) {
      current = codes[key];
      continue;
    }
    writer.put(current, width);
    codes[key] = static_cast<std::uint16_t>(++last_code);
    generations[key] = generation;
    // A decoder enters each string one code later than this loop. When 512 is entered here, it has
    // just filled 511, the last 9-bit code, and reads the next code with 10 bits, so the width has
    // to grow at this very point.
    if (last_code >= (1U << width)) ++width;
    // 4095 is the last code that 12 bits can hold. The clear goes out before the width is reset,
    // because the decoder still reads it at the old width.
    if (last_code == kLastCode) {
      writer.put(kClear, width);
      ++generation;
      width = 9;
      last_code = kEnd;
    }
    current = indices[i];
  }
  writer.put(current, width);
  writer.put(kEnd, width);
  writer.flush();
  return out;
}

// Low byte first, as GIF stores its numbers: 300 becomes 0x2C, 0x01. Higher bits would be lost, so
// encode_gif refuses sides above 0xFFFF.
void put_u16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

// Expects a bare file name. "photo.JPG" gives "jpg"; "notes", "notes." and ".png" give an empty
// string. Only ASCII letters are lowered, so the bytes of UTF-8 characters stay intact.
std::string file_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return {};
  std::string extension(file_name.substr(dot + 1));
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return extension;
}

// Compares exactly, so `extension` must be in lower case, as file_extension returns it.
std::optional<std::string_view> content_type_for_extension(std::string_view extension) {
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "webp") return "image/webp";
  if (extension == "svg") return "image/svg+xml";
  return std::nullopt;
}

bool looks_like_svg(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("<?xml")) return true;
  // "<svg" may begin at any offset from 0 to 255.
  return text.substr(0, 255 + 4).find("<svg") != std::string_view::npos;
}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::span<const std::uint8_t> bytes) {
  if (looks_like_svg(bytes)) {
    const auto size = editor_core::providers::image::svg_dimensions(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return {size.width, size.height};
  }
  QByteArray data = borrowed(bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return {0, 0};
  return {static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())};
}

// `width` must not be 0. The product is taken in double, where two 32-bit factors cannot overflow.
// Example: at twice `kMaxUploadWidth` a height of 1001 gives 500.5, rounded to 501.
std::uint32_t scaled_height(std::uint32_t width, std::uint32_t height) {
  const double scaled = static_cast<double>(height) * static_cast<double>(kMaxUploadWidth) / static_cast<double>(width);
  return static_cast<std::uint32_t>(std::round(scaled));
}

// Only the upright width decides, as it is the side that narrowed limits: 4000 by 3000 stored with
// a quarter turn counts as 3000 wide. The clamp keeps a side beyond the range of int from turning
// negative in the cast.
int decode_reduction(std::uint32_t width, std::uint32_t height, bool quarter_turned) {
  const std::uint32_t upright_width = quarter_turned ? height : width;
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  return reduced_decode::reduction(static_cast<int>(std::min(upright_width, kMaxSide)),
                                   static_cast<int>(2 * kMaxUploadWidth));
}

// A raster file that cannot be read or decoded is not an error here: its bytes go on unchanged,
// and only the byte limit can refuse them.
std::expected<PreparedImage, PreparationError> prepare_image(std::vector<std::uint8_t> bytes,
                                                             std::string_view content_type) {
  PreparedImage prepared;
  if (content_type == "image/svg+xml") {
    const auto size = editor_core::providers::image::svg_dimensions(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    prepared.width = size.width;
    prepared.height = size.height;
  } else {
    QByteArray data = borrowed(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (reader.canRead()) {
      const bool upright = reader.transformation() == QImageIOHandler::TransformationNone;
      const bool known = size.isValid() && !size.isEmpty();
      // A file that needs turning is encoded again even when it is small: the new file holds the
      // turned pixels, since encode_as passes on no orientation mark.
      if (upright && known && static_cast<std::uint32_t>(size.width()) <= kMaxUploadWidth &&
          static_cast<std::uint32_t>(size.height()) <= kMaxUploadWidth) {
        prepared.width = static_cast<std::uint32_t>(size.width());
        prepared.height = static_cast<std::uint32_t>(size.height());
      } else {
        // From here the decoder applies the turn itself, so the sides of `decoded` are upright
        // while `size` still has the stored ones.
        reader.setAutoTransform(true);
        const QImageIOHandler::Transformations turn = reader.transformation();
        const bool quarter_turned = turn.testFlag(QImageIOHandler::TransformationRotate90);
        const int reduction =
            known ? reduced_decode::request(reader, size,
                                            decode_reduction(static_cast<std::uint32_t>(size.width()),
                                                             static_cast<std::uint32_t>(size.height()), quarter_turned))
                  : 1;
        QImage decoded;
        if (reader.read(&decoded)) {
          // A reduced decode is narrowed to the proportions of the full size, turned as the decoded image was.
          const QSize upright = reduction > 1 ? (quarter_turned ? size.transposed() : size) : decoded.size();
          const toolkit::RgbaImage image = narrowed(std::move(decoded), upright, reduction, turn);
          prepared.width = static_cast<std::uint32_t>(image.width);
          prepared.height = static_cast<std::uint32_t>(image.height);
          // The assignment frees the bytes that `data`, `buffer` and `reader` borrow, so nothing
          // may be read through them after it.
          if (auto encoded = encode_as(image, content_type)) bytes = std::move(*encoded);
        }
      }
    }
  }
  // Checked on the final bytes, so a file over the limit passes when encoding it again made it
  // small enough.
  if (bytes.size() > kMaxUploadBytes) return std::unexpected(PreparationError{std::string(kTooLarge)});
  prepared.bytes = std::move(bytes);
  return prepared;
}

std::expected<PreparedImage, PreparationError> encode_pasted_pixels(std::span<const std::uint8_t> rgba,
                                                                    std::uint32_t width, std::uint32_t height) {
  const auto failed = [] { return std::unexpected(PreparationError{std::string(kPasteEncodingFailed)}); };
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return failed();
  // The count is compared before it is multiplied by 4, so that a wrapped product cannot match a
  // short buffer. 2 by 3 pixels need exactly 24 bytes.
  const std::uint64_t expected = static_cast<std::uint64_t>(width) * height;
  if (expected > std::numeric_limits<std::uint64_t>::max() / 4 || expected * 4 != rgba.size()) return failed();
  toolkit::RgbaImage image{static_cast<int>(width), static_cast<int>(height), {rgba.begin(), rgba.end()}};
  image = narrowed(std::move(image));
  auto png = editor_widgets::headless::encode_png(image);
  if (!png) return failed();
  if (png->size() > kMaxUploadBytes) return std::unexpected(PreparationError{std::string(kTooLarge)});
  return PreparedImage{std::move(*png), static_cast<std::uint32_t>(image.width),
                       static_cast<std::uint32_t>(image.height)};
}

// Writes a single still frame. Up to 256 table entries, one of them for transparency if present,
// keep the colours exact; beyond that Qt picks the palette and dithers.
std::optional<std::vector<std::uint8_t>> encode_gif(const toolkit::RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.width > 0xFFFF || image.height > 0xFFFF) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (image.pixels.size() < count * 4) return std::nullopt;

  // A pixel less than half opaque is transparent; the others keep their colour without alpha.
  const auto transparent_at = [&](std::size_t i) { return image.pixels[i * 4 + 3] < 128; };
  const auto colour_at = [&](std::size_t i) {
    return (std::uint32_t{image.pixels[i * 4]} << 16) | (std::uint32_t{image.pixels[i * 4 + 1]} << 8) |
           image.pixels[i * 4 + 2];
  };

  std::vector<std::uint32_t> palette;
  std::vector<std::uint8_t> indices(count);
  bool has_transparency = false;
  std::unordered_map<std::uint32_t, std::uint8_t> exact;
  bool fits = true;
  for (std::size_t i = 0; i < count && fits; ++i) {
    if (transparent_at(i)) {
      has_transparency = true;
      continue;
    }
    const auto colour = colour_at(i);
    if (exact.contains(colour)) continue;
    if (exact.size() + 1 > 256) fits = false;
    // The 257th colour would wrap to index 0, but `fits` is false by then and the indices in
    // `exact` are not used.
    exact.emplace(colour, static_cast<std::uint8_t>(exact.size()));
  }
  if (fits && exact.size() + (has_transparency ? 1 : 0) > 256) fits = false;

  std::size_t transparent_index = 0;
  if (fits) {
    palette.resize(exact.size());
    for (const auto& [colour, index] : exact) palette[index] = colour;
    // The slot after the last colour. With transparency present there are at most 255 colours
    // here, so it fits in a byte.
    transparent_index = palette.size();
    for (std::size_t i = 0; i < count; ++i) {
      indices[i] = transparent_at(i) ? static_cast<std::uint8_t>(transparent_index) : exact.at(colour_at(i));
    }
  } else {
    QImage rgb = qimage_of(image).convertToFormat(QImage::Format_RGB888);
    const QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    for (const QRgb entry : indexed.colorTable()) palette.push_back(entry & 0xFFFFFF);
    for (int y = 0; y < indexed.height(); ++y) {
      // Qt pads Indexed8 lines to a multiple of 4 bytes (a width of 3 takes 4) while `indices` is
      // packed, so the rows are copied one at a time.
      std::copy_n(indexed.constScanLine(y), indexed.width(),
                  indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width));
    }
    if (has_transparency) {
      // The last entry gives way to transparency when the palette is full.
      transparent_index = std::min<std::size_t>(palette.size(), 255);
      for (std::size_t i = 0; i < count; ++i) {
        if (transparent_at(i)) indices[i] = static_cast<std::uint8_t>(transparent_index);
      }
    }
  }
  if (has_transparency && transparent_index >= palette.size()) palette.resize(transparent_index + 1, 0);
  // The header announces 256 entries, so the table is filled up with black; a shorter one would
  // make the decoder read what follows as colours.
  palette.resize(256, 0);

  std::vector<std::uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
  put_u16(out, image.width);
  put_u16(out, image.height);
  out.push_back(0xF7);  // a global table of 256 colours, 8 bits per primary
  out.push_back(0);     // background colour
  out.push_back(0);     // no aspect ratio
  for (const auto colour : palette) {
    out.push_back(static_cast<std::uint8_t>(colour >> 16));
    out.push_back(static_cast<std::uint8_t>(colour >> 8));
    out.push_back(static_cast<std::uint8_t>(colour));
  }
  if (has_transparency) {
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, static_cast<std::uint8_t>(transparent_index), 0x00});
  }
  out.push_back(0x2C);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, image.width);
  put_u16(out, image.height);
  out.push_back(0);  // no local table, not interlaced
  out.push_back(8);  // minimum code size
  const auto data = lzw_encode(indices);
  // The data goes out in blocks of at most 255 bytes, each after its length: 600 bytes become 255,
  // 255 and 90. The zero length written after the loop ends them.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t length = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

}  // namespace app::state::image_preparation
