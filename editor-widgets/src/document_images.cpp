/*
 * Gets the bytes of a document's images from a disk cache or the network, and recognises, names
 * and unpacks them for export and the clipboard. download_image checks the address, waits for a
 * permit, looks in the cache and only then sends a request. A successful body goes both into the
 * message and to a background task, which stores it and evicts the oldest entries until the cache
 * fits its limit. The permits and the set of animated sources are shared by the whole process.
 */
#include "editor_widgets/document_images.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <variant>

#include <base/log.hpp>
#include <base/unicode.hpp>
#include <base/utf8.hpp>
#include <http/client.hpp>
#include <runtime/runtime.hpp>

#include "toolkit/image_source.hpp"

namespace editor_widgets {

namespace {

constexpr base::Logger kImageLoadLog{"editor_widgets::editor"};

using editor_core::providers::ClipboardImage;
using Fetched = EditorMessage::ImageFetched;
using FetchFailed = EditorMessage::ImageFetchFailed;

EditorMessage fetch_failed(std::string src) { return EditorMessage{FetchFailed{std::move(src)}}; }

std::string_view bytes_as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The store of a downloaded body, left to run after the load's message has gone out.
runtime::Task<void> store_in_background(disk_cache::DiskCache cache, std::string src, std::vector<std::uint8_t> bytes,
                                        std::uint64_t limit) {
  // Without a runtime there is nowhere to run the blocking write, so the image simply stays
  // uncached.
  const auto handle = runtime::Handle::current();
  if (!handle) co_return;
  try {
    // The lambda may capture by reference because the parameters are taken by value and live in
    // this coroutine's frame, which stays suspended until the write is done. Reference parameters
    // would dangle once download_image has returned.
    co_await handle->spawn_blocking([&] { (void)editor::store_and_evict(cache, src, bytes, limit); });
  } catch (const std::exception& error) {
    kImageLoadLog.debug("storing {} in the image cache failed: {}", src, error.what());
  }
}

std::optional<ClipboardImage> rgba_to_clipboard(const toolkit::RgbaImage& image) {
  // The signed sizes must be checked before the casts below: a width of -1 would turn into
  // 4294967295.
  if (image.width <= 0 || image.height <= 0 || image.pixels.empty()) return std::nullopt;
  return ClipboardImage{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                        image.pixels};
}

}  // namespace

DocumentImageSettings DocumentImageSettings::default_settings() {
  const auto base = user_cache_dir();
  DocumentImageSettings settings;
  // With no user cache directory the path is relative, so the cache lands under the process's
  // working directory.
  settings.cache_dir = (base ? *base : std::filesystem::path(".cache")) / "Varlo" / "images";
  return settings;
}

bool AnimatedImageSrcs::contains(std::string_view src) const {
  const std::lock_guard lock(mutex_);
  return srcs_.find(src) != srcs_.end();
}

void AnimatedImageSrcs::insert(std::string src) {
  const std::lock_guard lock(mutex_);
  srcs_.insert(std::move(src));
}

AnimatedImageSrcs& ANIMATED_IMAGE_SRCS() {
  static AnimatedImageSrcs srcs;
  return srcs;
}

runtime::Semaphore& IMAGE_DOWNLOAD_PERMITS() {
  // Created on the first call and shared by every download in the process, so at most five run at
  // once.
  static runtime::Semaphore permits(5);
  return permits;
}

namespace editor {

bool is_downloadable_source(std::string_view src) { return src.starts_with("http://") || src.starts_with("https://"); }

runtime::Task<EditorMessage> download_image(std::string src, DocumentImageSettings settings) {
  // Anything but http and https, such as a file path or a data URL, fails here before it can take
  // up a permit.
  if (!is_downloadable_source(src)) co_return fetch_failed(std::move(src));
  const auto handle = runtime::Handle::current();
  if (!handle) co_return fetch_failed(std::move(src));

  // The permit stays in this frame until the coroutine ends, so a cache lookup counts against the
  // five just as a request does. The background store takes none.
  auto permit = co_await IMAGE_DOWNLOAD_PERMITS().acquire();
  if (!permit) {
    std::fputs("the image download permits were closed\n", stderr);
    std::abort();
  }

  const disk_cache::DiskCache cache(settings.cache_dir);
  // Starting out as NotFound means that a lookup which throws leaves a miss behind, and the
  // download goes on.
  std::expected<std::vector<std::uint8_t>, disk_cache::Error> cached =
      std::unexpected(disk_cache::Error{disk_cache::Error::Kind::NotFound, {}});
  try {
    cached = co_await handle->spawn_blocking([&] { return cache.read(src); });
  } catch (const std::exception&) {
    // A lookup that could not run is a miss like any other.
  }
  if (cached) co_return EditorMessage{Fetched{std::move(src), std::move(*cached)}};

  http::Limits limits;
  // The timeout can only shorten the client's own connect limit, while it replaces the total and
  // idle limits outright.
  limits.connect = std::min(limits.connect, settings.timeout);
  limits.total = settings.timeout;
  limits.idle = settings.timeout;
  const http::Client client(limits);
  // A named request: g++ 12 mishandles an aggregate temporary inside a co_await.
  http::Request request{.method = "GET", .url = src, .headers = {}, .body = {}, .follow_redirects = true};
  auto response = co_await client.send(std::move(request));
  if (!response) co_return fetch_failed(std::move(src));

  std::vector<std::uint8_t> body(response->body.begin(), response->body.end());
  // An error page is shown as it stands, but kept only when the answer was a success: cached, it would stand in
  // for the picture on every later open.
  if (response->status >= 200 && response->status <= 299) {
    // The task gets its own copies of src and body, since both are moved into the message below.
    // The message does not wait for the store, and a failed store does not affect it.
    handle->spawn(store_in_background(cache, src, body, settings.cache_limit));
  }
  co_return EditorMessage{Fetched{std::move(src), std::move(body)}};
}

std::vector<std::string> store_and_evict(const disk_cache::DiskCache& cache, std::string_view src,
                                         std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  (void)cache.write(src, bytes);
  // Eviction runs whatever the write returned, so a cache already over its limit still shrinks. If
  // the listing fails, nothing is removed.
  auto entries = cache.list();
  if (!entries) return {};
  // One listing serves the whole walk: it also tells which stored bytes another entry still holds.
  disk_cache::ListedHolders holders(*entries);
  return evict_oldest(std::move(*entries), limit, [&](const std::string& key) {
    // Returning false makes evict_oldest pass over this entry without counting its bytes as freed.
    if (!cache.remove(key, holders)) return false;
    kImageLoadLog.debug("evicted {} from the image cache", key);
    return true;
  });
}

// Removes entries from the oldest on until the total is within the limit, and returns the removed
// keys in that order. With sizes 40, 30 and 50, oldest first, and a limit of 80, the total of 120
// drops to 80 after the first removal and the walk stops. If that first removal is refused, the
// other two go instead, leaving 40.
std::vector<std::string> evict_oldest(std::vector<disk_cache::Entry> entries, std::uint64_t limit,
                                      const std::function<bool(const std::string& key)>& remove) {
  std::uint64_t total = 0;
  for (const auto& entry : entries) total += entry.size;
  std::vector<std::string> removed;
  if (total <= limit) return removed;
  // The stable sort keeps entries with the same write time in their listed order, so the choice
  // among them is repeatable for a given listing.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const disk_cache::Entry& a, const disk_cache::Entry& b) { return a.written_at_ms < b.written_at_ms; });
  for (auto& entry : entries) {
    if (total <= limit) break;
    if (!remove(entry.key)) continue;
    total -= entry.size;
    removed.push_back(std::move(entry.key));
  }
  return removed;
}

bool is_svg_content(std::span<const std::uint8_t> bytes) {
  std::string_view text = bytes_as_text(bytes);
  // The byte order mark comes off before the cut, so it does not use up three of the 1024 bytes
  // that are examined.
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = text.substr(0, 1024);
  if (!base::utf8::is_valid(text)) return false;
  const std::string_view trimmed = base::unicode::trim_white_space(text);
  // Trimming both ends and keeping all that followed the leading white space drops only the leading white space.
  text = trimmed.empty() ? std::string_view{} : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
  if (text.size() < 4) return false;
  if (text.starts_with("<svg")) return true;
  // An XML declaration, comments or a doctype may stand before the root element, so here the tag
  // may appear anywhere in the examined part.
  if (text.starts_with("<?xml")) return text.find("<svg") != std::string_view::npos;
  return false;
}

// The content decides first; the name is a fallback for bytes that do not look like SVG. The last
// test accepts a query after the suffix, as in "logo.svg?v=2".
bool is_svg_image(std::string_view src, std::span<const std::uint8_t> bytes) {
  return is_svg_content(bytes) || src.ends_with(".svg") || src.find(".svg?") != std::string_view::npos;
}

std::optional<ClipboardImage> raster_pixels(const toolkit::ImageHandle& handle) {
  const toolkit::ImageSource source = toolkit::image_source(handle);
  if (const auto* rgba = std::get_if<toolkit::RgbaSource>(&source)) {
    // Pixels that are already RGBA are copied without a decode. Negative sizes become 0, so this
    // branch always returns an image, whereas the decoding path below returns nullopt for an empty
    // one.
    return ClipboardImage{static_cast<std::uint32_t>(std::max(rgba->width, 0)),
                          static_cast<std::uint32_t>(std::max(rgba->height, 0)),
                          std::vector<std::uint8_t>(rgba->pixels.begin(), rgba->pixels.end())};
  }
  // Bytes and files: the handle's decode recognises the format from the content and gives straight RGBA.
  return rgba_to_clipboard(handle.rgba());
}

// Keeps the last path segment and adds the extension only if the segment has no dot. With "png",
// "pics/cat?w=200" gives "cat.png", "pics/cat.webp#top" stays "cat.webp", and "pics/" gives
// "image.png".
std::string export_file_name(std::string_view src, std::string_view extension) {
  // The query and fragment must go before the search for the last slash, because they may hold
  // slashes themselves: "cat?from=a/b" would otherwise yield "b".
  src = src.substr(0, src.find_first_of("?#"));
  if (const auto slash = src.find_last_of("/\\"); slash != std::string_view::npos) src.remove_prefix(slash + 1);
  const std::string_view name = base::unicode::trim_white_space(src);
  if (name.find('.') != std::string_view::npos) return std::string(name);
  if (name.empty()) return "image." + std::string(extension);
  return std::string(name) + "." + std::string(extension);
}

// Goes by the leading bytes alone and falls back to "png" for whatever it does not recognise,
// including empty input.
std::string image_extension(std::span<const std::uint8_t> bytes) {
  const auto starts = [&](std::initializer_list<std::uint8_t> head) {
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
  };
  if (bytes.size() < 2) return "png";
  if (bytes.size() < 4) {
    if (starts({0xFF, 0xD8})) return "jpg";
    if (starts({'B', 'M'})) return "bmp";
  }
  if (bytes.size() >= 4) {
    if (starts({0x89, 'P', 'N', 'G'})) return "png";
    if (starts({0xFF, 0xD8})) return "jpg";
    if (starts({'G', 'I', 'F', '8'})) return "gif";
  }
  // RIFF is a container for other formats too, so the form type at bytes 8 to 11 has to say WEBP.
  // The size test comes first because subspan needs those 12 bytes to exist.
  if (bytes.size() >= 12 && starts({'R', 'I', 'F', 'F'}) && bytes_as_text(bytes.subspan(8, 4)) == "WEBP") return "webp";
  if (starts({'B', 'M'})) return "bmp";
  return "png";
}

}  // namespace editor

namespace headless {

// Walks the tree depth first, so sources come out in document order. A source used twice is listed
// twice, and the vector is appended to, not cleared.
void collect_image_sources(const editor_core::model::Node& node, std::vector<std::string>& sources) {
  if (node.type_name() == "image") {
    const auto* src = node.attr("src");
    // The type test must precede get_ref, which throws when the attribute is not a string.
    if (src != nullptr && src->is_string() && !src->get_ref<const std::string&>().empty()) {
      sources.push_back(src->get<std::string>());
    }
  }
  for (std::size_t i = 0; i < node.child_count(); ++i) collect_image_sources(node.child(i), sources);
}

}  // namespace headless

}  // namespace editor_widgets
