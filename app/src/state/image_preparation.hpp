// Images made ready for upload: the content type a file name stands for, a chosen file turned upright, narrowed to
// the widest uploaded width and re-encoded only when it has to be, and pasted pixels encoded as PNG.
//
// Pure functions over bytes; safe from any thread (Qt's image reader and writer are reentrant).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/image.hpp"

namespace app::state::image_preparation {

// The largest upload in bytes, and the widest image in pixels; a wider one is scaled down to it.
inline constexpr std::size_t kMaxUploadBytes = 10'485'760;
inline constexpr std::uint32_t kMaxUploadWidth = 1920;

inline constexpr std::string_view kTooLarge = "Image is too large. Maximum size is 10 MB.";
inline constexpr std::string_view kPasteEncodingFailed = "Failed to encode pasted image.";

struct PreparationError {
  std::string message;
  const std::string& text() const { return message; }
  friend bool operator==(const PreparationError&, const PreparationError&) = default;
};

// The bytes to upload and the image's size (0 × 0 when unknown).
struct PreparedImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The text after the last "." of the file name, lower-cased; empty when there is none (no ".", or only a leading
// one, as in ".png" or "..").
std::string file_extension(std::string_view file_name);
// The content type of an accepted extension (png, jpg, jpeg, gif, webp, svg); none for any other.
std::optional<std::string_view> content_type_for_extension(std::string_view extension);

// Whether the bytes read as SVG: they begin with "<?xml", or "<svg" begins within their first 256 bytes.
bool looks_like_svg(std::span<const std::uint8_t> bytes);
// The size of a chosen file for its preview: an SVG's declared size, else the raster header's; 0 × 0 when unknown.
std::pair<std::uint32_t, std::uint32_t> preview_size(std::span<const std::uint8_t> bytes);

// The height that keeps the proportions at `kMaxUploadWidth` wide, rounded half away from zero.
std::uint32_t scaled_height(std::uint32_t width, std::uint32_t height);

// By how much a stored width × height JPEG is shrunk while it is decoded before it is narrowed (1, 2, 4 or 8): its
// upright width (the stored height when its orientation turns it a quarter) stays at least twice
// `kMaxUploadWidth`, so the Lanczos filter still has about two source pixels for each one it makes and the result
// stays that of a full decode to within rounding.
int decode_reduction(std::uint32_t width, std::uint32_t height, bool quarter_turned);

// A chosen file made ready: SVG kept; a raster image kept byte for byte when it is upright and at most 1920 × 1920,
// otherwise decoded, turned upright, narrowed to 1920 wide and re-encoded (JPEG at quality 75, lossless WebP, PNG,
// a one-frame GIF). Undecodable or unencodable images keep their bytes. Fails only when the result is too large.
std::expected<PreparedImage, PreparationError> prepare_image(std::vector<std::uint8_t> bytes,
                                                             std::string_view content_type);
// Pasted RGBA pixels (rows top to bottom) as an 8-bit RGBA PNG, narrowed to 1920 wide when wider.
std::expected<PreparedImage, PreparationError> encode_pasted_pixels(std::span<const std::uint8_t> rgba,
                                                                    std::uint32_t width, std::uint32_t height);

// A one-frame GIF89a of the image: its colours as they are when there are at most 256 (a fully transparent pixel
// uses a transparent entry), else reduced by Qt's palette conversion; none for an empty image.
std::optional<std::vector<std::uint8_t>> encode_gif(const toolkit::RgbaImage& image);

}  // namespace app::state::image_preparation
