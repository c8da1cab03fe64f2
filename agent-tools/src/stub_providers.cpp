/*
 * Supplies an editor session with image, clipboard and URL providers that touch no outside
 * resource. What must deliver text or image data fails with an error, clipboard image reads report
 * that there is none, and text writes and URL opening report success while doing nothing. The
 * providers hold no state, so nothing written can be read back.
 */
#include <agent_tools/stub_providers.hpp>

// Only the interface of the editor widget's image provider: its header holds no Qt, and
// nothing of that library is linked.
#include <editor_widgets/providers/image.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace agent_tools::document_manager {

namespace {

using editor_core::providers::ClipboardError;
using editor_core::providers::ClipboardHtml;
using editor_core::providers::ClipboardImage;
using editor_core::providers::ClipboardResult;
using editor_widgets::providers::image::ImageData;
using editor_widgets::providers::image::ImageProviderError;
using editor_widgets::providers::image::ImageResult;

constexpr std::string_view kNoImageProvider = "agent-tools: no image provider";
constexpr std::string_view kNoClipboard = "agent-tools: no clipboard";

class StubImageProvider final : public editor_widgets::providers::image::ImageProvider {
 public:
  // The error travels inside the awaited result, so the caller sees an ordinary failed fetch and
  // no exception.
  runtime::Task<ImageResult<ImageData>> fetch(std::string) override {
    co_return std::unexpected(
        ImageProviderError{ImageProviderError::Kind::NetworkError, std::string(kNoImageProvider)});
  }
  runtime::Task<ImageResult<ImageData>> read_local_file(std::string) override {
    co_return std::unexpected(
        ImageProviderError{ImageProviderError::Kind::FileSystemError, std::string(kNoImageProvider)});
  }
  // Succeeds because there is never anything to clear: both ways of loading an image above fail.
  runtime::Task<ImageResult<void>> clear_cache() override { co_return ImageResult<void>{}; }
};

ClipboardError no_clipboard() { return {ClipboardError::Kind::SystemError, std::string(kNoClipboard)}; }

// Text reads fail, yet text writes succeed, so an editor command that copies can run to its end
// although the text is dropped.
class StubClipboardProvider final : public editor_core::providers::ClipboardProvider {
 public:
  ClipboardResult<std::string> read_text() override { return std::unexpected(no_clipboard()); }
  ClipboardResult<ClipboardHtml> read_html() override { return std::unexpected(no_clipboard()); }
  ClipboardResult<void> write_text(const std::string&) override { return {}; }
  ClipboardResult<void> write_html(const std::string&, const std::string&) override { return {}; }
  // nullopt becomes the value of the result, not its error: the read succeeded and found no image.
  // The same holds for read_image_data.
  ClipboardResult<std::optional<std::vector<std::uint8_t>>> read_image() override { return std::nullopt; }
  ClipboardResult<std::optional<ClipboardImage>> read_image_data() override { return std::nullopt; }
  // Unlike the text writes, this one reports failure, so a caller can tell that the image was not
  // copied.
  ClipboardResult<void> write_image(const ClipboardImage&) override {
    return std::unexpected(ClipboardError{ClipboardError::Kind::UnsupportedFormat, "image clipboard write not supported"});
  }
};

// Reports success without opening anything, whatever the URL.
class StubUrlOpener final : public editor_core::providers::UrlOpener {
 public:
  std::expected<void, editor_core::providers::UrlOpenError> open_url(const std::string&) override { return {}; }
};

}  // namespace

editor_core::core::EditorProviders stub_providers() {
  // Each call makes three new objects, so sessions built by separate calls share no provider.
  return {std::make_shared<StubImageProvider>(), std::make_shared<StubClipboardProvider>(),
          std::make_shared<StubUrlOpener>()};
}

}  // namespace agent_tools::document_manager
