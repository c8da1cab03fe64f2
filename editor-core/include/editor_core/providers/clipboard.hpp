// The editor's way to the system clipboard: plain text, HTML with its plain text beside it, and images as
// straight RGBA or PNG. The editor and the clipboard reader only see this interface; the desktop application
// supplies the system implementation, tests a fake.
//
// Thread-safety: implementations may be shared between threads, but their operations are synchronous and are
// called on the interface thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace editor_core::providers {

struct ClipboardError {
  enum class Kind : std::uint8_t { AccessDenied, UnsupportedFormat, SystemError };
  Kind kind = Kind::SystemError;
  std::string message;

  // The variant's name and the message quoted, as callers put it into their own messages:
  // SystemError("no text on the clipboard").
  std::string debug() const;
  friend bool operator==(const ClipboardError&, const ClipboardError&) = default;
};

// The HTML flavour with the plain-text flavour beside it (empty when the clipboard has none).
struct ClipboardHtmlPage {
  std::string html;
  std::string text;
  friend bool operator==(const ClipboardHtmlPage&, const ClipboardHtmlPage&) = default;
};
// No HTML flavour, but a plain-text one.
struct ClipboardTextOnly {
  std::string text;
  friend bool operator==(const ClipboardTextOnly&, const ClipboardTextOnly&) = default;
};
using ClipboardHtml = std::variant<ClipboardHtmlPage, ClipboardTextOnly>;

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom: width × height × 4 bytes when well
// formed.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const ClipboardImage&, const ClipboardImage&) = default;
};

template <class T>
using ClipboardResult = std::expected<T, ClipboardError>;

class ClipboardProvider {
 public:
  virtual ~ClipboardProvider() = default;

  virtual ClipboardResult<std::string> read_text() = 0;
  virtual ClipboardResult<ClipboardHtml> read_html() = 0;
  virtual ClipboardResult<void> write_text(const std::string& text) = 0;
  virtual ClipboardResult<void> write_html(const std::string& html, const std::string& text) = 0;
  // The clipboard's image as PNG bytes; nothing when it holds none.
  virtual ClipboardResult<std::optional<std::vector<std::uint8_t>>> read_image() = 0;
  virtual ClipboardResult<std::optional<ClipboardImage>> read_image_data() = 0;
  virtual ClipboardResult<void> write_image(const ClipboardImage& image) = 0;
};

// Whether `rgba` holds at least (exactly, when `exact`) width × height × 4 bytes; false when that product
// overflows.
bool holds_pixels(const ClipboardImage& image, bool exact);

}  // namespace editor_core::providers
