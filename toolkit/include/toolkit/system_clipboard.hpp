// The system clipboard through Qt: plain text (what widgets reach through `Clipboard`), HTML with its plain text,
// and images as straight RGBA. On X11 the flavours are offered as text/html, UTF8_STRING (and Qt's other text
// targets) and image/png (and Qt's other image targets); another program's image/png, image/bmp, … is read back.
// What this process put on the clipboard is served only while Qt's event loop runs. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "toolkit/image.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

struct ClipboardHtml {
  std::string html;
  std::string text;  // the plain-text flavour beside it; empty when there is none
  friend bool operator==(const ClipboardHtml&, const ClipboardHtml&) = default;
};

class SystemClipboard final : public Clipboard {
 public:
  std::optional<std::string> read(Kind kind) override;
  void write(Kind kind, std::string contents) override;

  // The HTML flavour with the plain text beside it; nothing when the clipboard holds no HTML.
  std::optional<ClipboardHtml> read_html();
  // Replaces the clipboard's contents with the two flavours.
  void write_html(std::string html, std::string text);
  // The image flavour; nothing when the clipboard holds no image or it cannot be decoded.
  std::optional<RgbaImage> read_image();
  // Replaces the clipboard's contents with the image, which must hold width × height × 4 bytes.
  void write_image(const RgbaImage& image);
};

}  // namespace toolkit
