/*
 * Links the editor to the system clipboard and to the desktop's handler for web and mail
 * addresses. Each clipboard method opens its own `toolkit::SystemClipboard`, so nothing is kept
 * between calls. Images travel as RGBA, and `read_image` builds on `read_image_data` to offer them
 * as PNG. `open_url` checks the scheme, starts xdg-open and waits for it to exit, so it blocks its
 * caller until then.
 */
#include "editor_widgets/providers/system.hpp"

#include <toolkit/system_clipboard.hpp>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

// POSIX leaves this declaration to the program. `open_url` passes it on, so that xdg-open runs in
// the same environment.
extern char** environ;

namespace editor_widgets::providers {

namespace {

using editor_core::providers::ClipboardError;
using editor_core::providers::UrlOpenError;

ClipboardError system_error(std::string message) {
  return ClipboardError{ClipboardError::Kind::SystemError, std::move(message)};
}

}  // namespace

// The HTML goes in as markup, unescaped, so plain text must be escaped beforehand. The meta
// element tells the receiving program that the bytes are UTF-8.
std::string clipboard_page(const std::string& html) {
  return fmt::format(
      "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head><body>{}</body></html>",
      html);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const editor_core::providers::ClipboardImage& image) {
  // QImage only wraps the pixels, at four bytes each, so a row 10 wide is 40 bytes. The buffer
  // must really hold width × height × 4 bytes, because nothing here checks it.
  const QImage pixels(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                      static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(pixels)) return std::unexpected(writer.errorString().toStdString());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

SystemClipboardProvider::Result<std::string> SystemClipboardProvider::read_text() {
  toolkit::SystemClipboard clipboard;
  auto text = clipboard.read(toolkit::Clipboard::Kind::Standard);
  if (!text) return std::unexpected(system_error("the clipboard holds no text"));
  return std::move(*text);
}

SystemClipboardProvider::Result<SystemClipboardProvider::ClipboardHtml> SystemClipboardProvider::read_html() {
  toolkit::SystemClipboard clipboard;
  // HTML is tried first because it comes with its text. Plain text alone is returned as a
  // different type, so the caller can tell the two apart.
  if (auto html = clipboard.read_html()) {
    return editor_core::providers::ClipboardHtmlPage{std::move(html->html), std::move(html->text)};
  }
  if (auto text = clipboard.read(toolkit::Clipboard::Kind::Standard)) {
    return editor_core::providers::ClipboardTextOnly{std::move(*text)};
  }
  return std::unexpected(system_error("the clipboard holds neither HTML nor text"));
}

SystemClipboardProvider::Result<void> SystemClipboardProvider::write_text(const std::string& text) {
  toolkit::SystemClipboard clipboard;
  clipboard.write(toolkit::Clipboard::Kind::Standard, text);
  return {};
}

SystemClipboardProvider::Result<void> SystemClipboardProvider::write_html(const std::string& html,
                                                                          const std::string& text) {
  toolkit::SystemClipboard clipboard;
  // Only the HTML is wrapped in a page; the text goes along unchanged for programs that take no
  // markup.
  clipboard.write_html(clipboard_page(html), text);
  return {};
}

SystemClipboardProvider::Result<std::optional<std::vector<std::uint8_t>>> SystemClipboardProvider::read_image() {
  auto image = read_image_data();
  if (!image) return std::unexpected(std::move(image).error());
  // An absent or unusable image is an empty result, not an error. This check must stay ahead of
  // `encode_png`, which reads as many bytes as the width and height call for.
  if (!*image || !editor_core::providers::holds_pixels(**image, false)) return std::nullopt;
  auto png = encode_png(**image);
  if (!png) return std::unexpected(system_error(fmt::format("PNG encode failed: {}", png.error())));
  return std::move(*png);
}

SystemClipboardProvider::Result<std::optional<SystemClipboardProvider::ClipboardImage>>
SystemClipboardProvider::read_image_data() {
  toolkit::SystemClipboard clipboard;
  auto image = clipboard.read_image();
  // Having no image on the clipboard counts as success with an empty value.
  if (!image) return std::nullopt;
  return ClipboardImage{static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height),
                        std::move(image->pixels)};
}

SystemClipboardProvider::Result<void> SystemClipboardProvider::write_image(const ClipboardImage& image) {
  if (!editor_core::providers::holds_pixels(image, true)) {
    return std::unexpected(ClipboardError{
        ClipboardError::Kind::UnsupportedFormat,
        fmt::format("RGBA length {} does not match {}x{}", image.rgba.size(), image.width, image.height)});
  }
  // An image with a zero side that passes the length check is still refused, as a SystemError
  // rather than an UnsupportedFormat.
  if (image.width == 0 || image.height == 0) return std::unexpected(system_error("the image is empty"));
  toolkit::SystemClipboard clipboard;
  clipboard.write_image(toolkit::RgbaImage{static_cast<int>(image.width), static_cast<int>(image.height), image.rgba});
  return {};
}

std::expected<void, UrlOpenError> SystemUrlOpener::open_url(const std::string& url) {
  // Prefixes are compared exactly, in lower case. Since an accepted address starts with one of
  // them, xdg-open cannot take the argument for an option.
  const bool is_web = url.starts_with("http://") || url.starts_with("https://");
  const bool is_mail = schemes_ == Schemes::WebAndMail && url.starts_with("mailto:");
  if (!is_web && !is_mail) {
    return std::unexpected(UrlOpenError{UrlOpenError::Kind::InvalidScheme, fmt::format("Invalid URL scheme: {}", url)});
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets /dev/null for its standard input, output and error, so it neither reads the
  // editor's input nor prints to its terminal.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::string program = "xdg-open";
  // argv needs writable strings, hence the copies. No shell is involved, so characters such as &
  // or spaces in the address need no quoting.
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // The program is looked up in PATH. posix_spawnp returns its error number instead of setting
  // errno, which is why the message below is made from `spawned`.
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return std::unexpected(
        UrlOpenError{UrlOpenError::Kind::LaunchFailed, fmt::format("cannot run xdg-open: {}", std::strerror(spawned))});
  }
  int status = 0;
  // Waiting collects the child's exit status and leaves no zombie behind. A signal can interrupt
  // the wait with EINTR, which only means trying again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected(UrlOpenError{UrlOpenError::Kind::LaunchFailed,
                                          fmt::format("waiting for xdg-open failed: {}", std::strerror(errno))});
    }
  }
  // Only a normal exit with status 0 is a success. A status of 3 gives "xdg-open exited with
  // status 3", and death by a signal is reported with the signal's number.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string how = WIFEXITED(status) ? fmt::format("exited with status {}", WEXITSTATUS(status))
                                            : fmt::format("was killed by signal {}", WTERMSIG(status));
  return std::unexpected(UrlOpenError{UrlOpenError::Kind::LaunchFailed, fmt::format("xdg-open {}", how)});
}

}  // namespace editor_widgets::providers
