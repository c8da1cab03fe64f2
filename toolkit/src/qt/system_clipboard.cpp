/*
 * Reads and writes the system clipboard through Qt, converting between Qt's strings and images and
 * the toolkit's own types. Plain text can go to either the standard clipboard or the selection;
 * HTML and images use the standard one only. Reads give an empty optional when the wanted format
 * is absent.
 */
#include "toolkit/system_clipboard.hpp"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <cassert>

#include "qt/image_data.hpp"

namespace toolkit {

namespace {

QClipboard& clipboard() {
  assert(QGuiApplication::instance() != nullptr && "the clipboard needs the GUI application");
  return *QGuiApplication::clipboard();
}

QClipboard::Mode mode(Clipboard::Kind kind) {
  return kind == Clipboard::Kind::Standard ? QClipboard::Clipboard : QClipboard::Selection;
}

}  // namespace

std::optional<std::string> SystemClipboard::read(Kind kind) {
  QString text = clipboard().text(mode(kind));
  // A null string means there is no text; text that is present but empty comes back as an empty
  // string.
  if (text.isNull()) return std::nullopt;
  return text.toStdString();
}

void SystemClipboard::write(Kind kind, std::string contents) {
  clipboard().setText(QString::fromStdString(contents), mode(kind));
}

std::optional<ClipboardHtml> SystemClipboard::read_html() {
  // The clipboard owns this object and may drop it when its contents change, so everything is
  // copied out right away.
  const QMimeData* data = clipboard().mimeData(QClipboard::Clipboard);
  if (data == nullptr || !data->hasHtml()) return std::nullopt;
  return ClipboardHtml{data->html().toStdString(), data->hasText() ? data->text().toStdString() : std::string{}};
}

void SystemClipboard::write_html(std::string html, std::string text) {
  auto* data = new QMimeData;  // the clipboard takes it over
  // Both formats go into one object because setting the clipboard replaces all it held; a second
  // write would discard the first.
  data->setHtml(QString::fromStdString(html));
  data->setText(QString::fromStdString(text));
  clipboard().setMimeData(data, QClipboard::Clipboard);
}

std::optional<RgbaImage> SystemClipboard::read_image() {
  const QMimeData* data = clipboard().mimeData(QClipboard::Clipboard);
  if (data == nullptr || !data->hasImage()) return std::nullopt;
  QImage image = qvariant_cast<QImage>(data->imageData());
  // Data can be announced as an image and still not convert to one, which counts as no image.
  if (image.isNull()) return std::nullopt;
  return to_rgba_image(image);
}

void SystemClipboard::write_image(const RgbaImage& image) {
  // Rows are tightly packed, four bytes a pixel: a 2x3 image needs exactly 24 bytes.
  assert(image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
  // A copy: the clipboard keeps the image after the caller's pixels are gone.
  QImage pixels = QImage(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888)
                      .copy();
  auto* data = new QMimeData;
  data->setImageData(pixels);
  clipboard().setMimeData(data, QClipboard::Clipboard);
}

}  // namespace toolkit
