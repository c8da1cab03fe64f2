// Fakes of the editor's clipboard and link opener for tests: an in-memory clipboard that holds each flavour
// apart (so a test can put HTML without text, or text only) and can be told to fail, and a link opener that
// records what it was asked to open.
#pragma once

#include <editor_core/providers/clipboard.hpp>
#include <editor_core/providers/url_opener.hpp>

#include <optional>
#include <string>
#include <vector>

namespace editor_core_test {

class FakeClipboard final : public editor_core::providers::ClipboardProvider {
 public:
  using Error = editor_core::providers::ClipboardError;

  std::optional<std::string> html;
  std::optional<std::string> text;
  std::optional<editor_core::providers::ClipboardImage> image;
  // PNG bytes that read_image answers, when set.
  std::optional<std::vector<std::uint8_t>> png;
  // Every operation fails with this while it is set.
  std::optional<Error> failure;

  editor_core::providers::ClipboardResult<std::string> read_text() override {
    if (failure) return std::unexpected(*failure);
    if (!text) return std::unexpected(no_text());
    return *text;
  }
  editor_core::providers::ClipboardResult<editor_core::providers::ClipboardHtml> read_html() override {
    if (failure) return std::unexpected(*failure);
    if (html) return editor_core::providers::ClipboardHtmlPage{*html, text.value_or("")};
    if (text) return editor_core::providers::ClipboardTextOnly{*text};
    return std::unexpected(no_text());
  }
  editor_core::providers::ClipboardResult<void> write_text(const std::string& value) override {
    if (failure) return std::unexpected(*failure);
    clear();
    text = value;
    return {};
  }
  editor_core::providers::ClipboardResult<void> write_html(const std::string& page, const std::string& value) override {
    if (failure) return std::unexpected(*failure);
    clear();
    html = page;
    text = value;
    return {};
  }
  editor_core::providers::ClipboardResult<std::optional<std::vector<std::uint8_t>>> read_image() override {
    if (failure) return std::unexpected(*failure);
    return png;
  }
  editor_core::providers::ClipboardResult<std::optional<editor_core::providers::ClipboardImage>> read_image_data()
      override {
    if (failure) return std::unexpected(*failure);
    return image;
  }
  editor_core::providers::ClipboardResult<void> write_image(const editor_core::providers::ClipboardImage& value) override {
    if (failure) return std::unexpected(*failure);
    if (!editor_core::providers::holds_pixels(value, true)) {
      return std::unexpected(Error{Error::Kind::UnsupportedFormat, "wrong pixel count"});
    }
    clear();
    image = value;
    return {};
  }

  void clear() {
    html.reset();
    text.reset();
    image.reset();
    png.reset();
  }

 private:
  static Error no_text() { return Error{Error::Kind::SystemError, "no text on the clipboard"}; }
};

class RecordingUrlOpener final : public editor_core::providers::UrlOpener {
 public:
  std::vector<std::string> opened;
  std::optional<editor_core::providers::UrlOpenError> failure;

  std::expected<void, editor_core::providers::UrlOpenError> open_url(const std::string& url) override {
    if (failure) return std::unexpected(*failure);
    opened.push_back(url);
    return {};
  }
};

}  // namespace editor_core_test
