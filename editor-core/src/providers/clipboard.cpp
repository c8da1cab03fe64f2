/*
 * Formats clipboard errors for logs and checks that an image's byte buffer is large enough for its
 * stated dimensions.
 */
#include <editor_core/providers/clipboard.hpp>

#include <base/utf8.hpp>

#include <limits>

namespace editor_core::providers {

std::string ClipboardError::debug() const {
  std::string_view name;
  switch (kind) {
    case Kind::AccessDenied: name = "AccessDenied"; break;
    case Kind::UnsupportedFormat: name = "UnsupportedFormat"; break;
    case Kind::SystemError: name = "SystemError"; break;
  }
  std::string out(name);
  out += '(';
  out += base::utf8::quoted(message);
  out += ')';
  return out;
}

bool holds_pixels(const ClipboardImage& image, bool exact) {
  constexpr auto max = std::numeric_limits<std::size_t>::max();
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  // Both divisions test for overflow before the multiplication they guard. A 2 by 3 image needs 24
  // bytes; exact demands just that, otherwise a longer buffer passes too.
  if (height != 0 && width > max / height) return false;
  const std::size_t pixels = width * height;
  if (pixels > max / 4) return false;
  return exact ? image.rgba.size() == pixels * 4 : image.rgba.size() >= pixels * 4;
}

}  // namespace editor_core::providers
