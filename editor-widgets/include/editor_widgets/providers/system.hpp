// The desktop's clipboard and link opener behind the editor's interfaces.
//
// SystemClipboardProvider works on the system clipboard through the toolkit: HTML and plain text, and images as
// straight RGBA (image/png and Qt's other image targets on X11). It never reports AccessDenied; a wrong pixel
// count is UnsupportedFormat, everything else SystemError. Main thread only, once the GUI application exists;
// what it put on the clipboard is served to other programs while Qt's loop runs.
//
// SystemUrlOpener hands http and https links (and mailto addresses, when asked to) to the desktop's launcher
// (`xdg-open`, found on PATH, run with an argument vector and no shell) and waits for it to exit. Any thread.
#pragma once

#include <editor_core/providers/clipboard.hpp>
#include <editor_core/providers/url_opener.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace editor_widgets::providers {

class SystemClipboardProvider : public editor_core::providers::ClipboardProvider {
 public:
  using ClipboardHtml = editor_core::providers::ClipboardHtml;
  using ClipboardImage = editor_core::providers::ClipboardImage;
  template <class T>
  using Result = editor_core::providers::ClipboardResult<T>;

  Result<std::string> read_text() override;
  Result<ClipboardHtml> read_html() override;
  Result<void> write_text(const std::string& text) override;
  // `html` goes inside a page of its own (with a UTF-8 charset), also when it is a whole page already.
  Result<void> write_html(const std::string& html, const std::string& text) override;
  // The PNG of read_image_data's pixels; nothing when there is no image or its pixels fall short of its size.
  Result<std::optional<std::vector<std::uint8_t>>> read_image() override;
  Result<std::optional<ClipboardImage>> read_image_data() override;
  Result<void> write_image(const ClipboardImage& image) override;
};

class SystemUrlOpener final : public editor_core::providers::UrlOpener {
 public:
  enum class Schemes : std::uint8_t { Web, WebAndMail };

  // Only "http://" and "https://" (as written, case-sensitive) are opened, and "mailto:" with WebAndMail: a link in
  // a shared document must not open a local file or program.
  explicit SystemUrlOpener(Schemes schemes = Schemes::Web) : schemes_(schemes) {}

  std::expected<void, editor_core::providers::UrlOpenError> open_url(const std::string& url) override;

 private:
  Schemes schemes_;
};

// The page write_html puts around its HTML.
std::string clipboard_page(const std::string& html);
// A PNG of `image`, 8-bit RGBA; the encoder's message when it fails.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const editor_core::providers::ClipboardImage& image);

}  // namespace editor_widgets::providers
