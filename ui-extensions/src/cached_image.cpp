/*
 * Keeps images by key in memory, with files on disk behind them, and downloads what is missing.
 * `load` only decides: it marks the key as loading and tells the caller to read the file or to
 * download, and the caller has to report the outcome through handle_load_event or
 * handle_load_failure, which clear the mark. Decoded images go to the front of a list that is
 * indexed by key and limited in length. The download functions touch none of this state; they
 * follow redirects themselves and run under one time limit.
 */
#include "ui_extensions/cached_image.hpp"

#include <base/log.hpp>
#include <runtime/time.hpp>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

namespace ui_extensions::cached_image {

namespace {

constexpr base::Logger kLog{"ui_extensions::cached_image"};

// The error_code overload reports failure without throwing. A file that is already gone counts as
// removed, with no error.
std::error_code remove_file(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  return error;
}

// Deletes the oldest files while the folder holds more than its budget. Files whose time cannot be read count
// as the oldest; a file that cannot be deleted is skipped. One lstat per entry gives its kind, size and time (the
// folder holds thousands of thumbnails and start-up waits for this).
void evict_oldest(const std::filesystem::path& dir, const RemoveFile& remove) {
  struct File {
    std::filesystem::path path;
    std::uint64_t size;
    std::timespec modified;
  };
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return;
  std::vector<File> files;
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    struct stat info {};
    // The entry itself, not what a link points to: a link is not a cached file.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back(File{entry.path(), static_cast<std::uint64_t>(info.st_size), info.st_mtim});
    total += static_cast<std::uint64_t>(info.st_size);
  }
  if (total <= max_disk_bytes) return;
  std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return std::pair(a.modified.tv_sec, a.modified.tv_nsec) < std::pair(b.modified.tv_sec, b.modified.tv_nsec);
  });
  for (const auto& file : files) {
    if (total <= max_disk_bytes) break;
    // An error leaves the file's size in the total, and the next oldest goes instead. With a
    // budget of 100 and files of 60, 30 and 40 from oldest to newest, removing the 60 leaves 70
    // and ends the loop; if the 60 cannot be removed, the 30 goes and leaves exactly 100, which is
    // within the budget.
    if (remove(file.path)) continue;
    total -= file.size;
    kLog.debug("Evicted disk cache file: {}", file.path.string());
  }
}

}  // namespace

// A folder that cannot be created is not an error here: the images still work from memory, and the
// failed file writes are logged later. An empty `remove` means real deletion.
CachedImage::CachedImage(std::filesystem::path dir, const RemoveFile& remove) : dir_(std::move(dir)) {
  std::error_code ignored;
  std::filesystem::create_directories(dir_, ignored);
  evict_oldest(dir_, remove ? remove : RemoveFile(remove_file));
}

// The answers FromDisk and Download come with the key marked as loading, so a second call before
// the outcome is reported gets InMemory or Wait and starts no second load.
LoadDecision CachedImage::load(const std::string& key, const std::string& address) {
  if (index_.contains(key)) {
    if (auto url = urls_.find(key); url != urls_.end() && url->second == address) return InMemory{};
    urls_[key] = address;
    // The file belongs to the old address; the image shown meanwhile stays the old one.
    if (loading_.contains(key)) return InMemory{};
    loading_.insert(key);
    return Download{};
  }
  if (loading_.contains(key)) return Wait{};
  if (failed_.contains(key)) {
    // A failed key is not tried again under the same address; a new address clears the failure and
    // starts over.
    if (auto url = urls_.find(key); url != urls_.end() && url->second == address) return Wait{};
    failed_.erase(key);
  }
  urls_[key] = address;
  loading_.insert(key);
  // A key that `store` pushed out of memory comes through here again and finds its file, if that
  // is still there. An error while looking for the file leads to a download.
  std::filesystem::path path = disk_path(key);
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!error && std::filesystem::exists(status)) return FromDisk{std::move(path)};
  return Download{};
}

void CachedImage::handle_load_event(const std::string& key, std::span<const std::uint8_t> bytes) {
  loading_.erase(key);
  failed_.erase(key);
  // Written even when the bytes came from the file: the new time keeps it from start-up eviction.
  const std::filesystem::path path = disk_path(key);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed by hand so that an error in flushing shows in the check below; the destructor would
    // drop it. A failed write is only logged, as the image can still be decoded and shown.
    if (out) out.close();
    if (!out) kLog.error("Failed to write image to disk cache: {}", std::strerror(errno));
  }
  auto image = toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  // Decoded here rather than at the first draw, so that a failure is known now.
  if (image.size().width <= 0) {
    kLog.error("Failed to decode image for key: {}", key);
    failed_.insert(key);
    return;
  }
  store(key, std::move(image));
}

// With no image in memory for the key, this mark makes `load` answer Wait until it is given
// another address. An image already in memory stays and is still returned by `get`.
void CachedImage::handle_load_failure(const std::string& key) {
  loading_.erase(key);
  failed_.insert(key);
}

// index_ holds iterators into memory_. Splicing a list node to the front keeps its iterator valid,
// so a replaced image needs no change to the index.
void CachedImage::store(const std::string& key, toolkit::ImageHandle image) {
  if (auto found = index_.find(key); found != index_.end()) {
    found->second->second = std::move(image);
    memory_.splice(memory_.begin(), memory_, found->second);
    return;
  }
  if (memory_.size() >= memory_capacity) {
    // The index entry goes first, because its key is read from the list node that is removed next.
    index_.erase(memory_.back().first);
    memory_.pop_back();
  }
  memory_.emplace_front(key, std::move(image));
  index_.emplace(key, memory_.begin());
}

// Reading does not reorder the list, so a full memory drops the image stored longest ago, not the
// one read longest ago.
std::optional<toolkit::ImageHandle> CachedImage::get(const std::string& key) const {
  if (auto found = index_.find(key); found != index_.end()) return found->second->second;
  return std::nullopt;
}

// Names the file by the SHA-256 of the key in hex, 64 characters whatever the key holds, so
// slashes or great length in a key do no harm to the path. The suffix says nothing of the format:
// the bytes are written as they came.
std::filesystem::path CachedImage::disk_path(std::string_view key) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool hashed = EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr) == 1;
  assert(hashed && length == 32);
  (void)hashed;
  std::string name;
  name.reserve(64 + 4);
  for (unsigned int i = 0; i < length; ++i) fmt::format_to(std::back_inserter(name), "{:02x}", digest[i]);
  name += ".png";
  return dir_ / name;
}

namespace {

constexpr int max_redirects = 10;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// HTTP header names ignore case, and the first match wins. The casts are needed because tolower is
// undefined for negative char values.
std::optional<std::string> header(const std::vector<http::Header>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (h.name.size() == name.size() &&
        std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return h.value;
    }
  }
  return std::nullopt;
}

// Where a failure that ran out of time happened.
enum class Stage : std::uint8_t { Fetching, Reading };

runtime::Task<DownloadResult> fetch(std::string address, std::optional<std::string> token,
                                    std::optional<http::Origin> api, http::Client client, Stage& stage) {
  bool credentials = token.has_value();
  std::string url = std::move(address);
  // Hop 0 is the address itself, so ten redirects are followed and the eleventh is an error.
  for (int hop = 0;; ++hop) {
    http::Request request{.method = "GET", .url = url, .headers = {}, .body = {}};
    // The token goes to the API only, and never again once a redirect has left it.
    credentials = credentials && api && http::origin_of(url) == api;
    if (credentials) request.headers.push_back({"Authorization", fmt::format("Bearer {}", *token)});
    auto response = co_await client.send_streamed(std::move(request));
    if (!response) co_return std::unexpected(fmt::format("Failed to fetch image: {}", response.error().message));
    if (is_redirect(response->status)) {
      const auto location = header(response->headers, "location");
      // A relative location is resolved against the address that sent it, not against the first
      // one.
      const auto next = location ? http::resolve_location(url, *location) : std::nullopt;
      if (!next) co_return std::unexpected(std::string("Failed to fetch image: a redirect without a valid location"));
      if (hop == max_redirects) co_return std::unexpected(std::string("Failed to fetch image: too many redirects"));
      url = *next;
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      co_return std::unexpected(fmt::format("HTTP error: {}", http::status_with_reason(response->status)));
    }
    // From here on a time-out is reported as one of reading, not of fetching.
    stage = Stage::Reading;
    std::vector<std::uint8_t> bytes;
    // An empty optional ends the body; an error inside it drops the bytes gathered so far, so the
    // caller does not get half an image.
    while (auto chunk = co_await response->body.next()) {
      if (!*chunk) co_return std::unexpected(fmt::format("Failed to read image bytes: {}", chunk->error().message));
      bytes.insert(bytes.end(), (*chunk)->begin(), (*chunk)->end());
    }
    co_return bytes;
  }
}

// The whole download, redirects and body included, under the client's total limit.
runtime::Task<DownloadResult> fetch_within_limit(std::string address, std::optional<std::string> token,
                                                 std::optional<http::Origin> api, http::Client client) {
  // Lives in this coroutine's frame, which waits for the fetch, so the reference handed to it
  // stays valid and can still be read after a time-out.
  Stage stage = Stage::Fetching;
  const auto limit = client.limits().total;
  auto result = co_await runtime::timeout(limit, fetch(std::move(address), std::move(token), std::move(api),
                                                       std::move(client), stage));
  if (result) co_return std::move(*result);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  co_return std::unexpected(stage == Stage::Reading
                                ? fmt::format("Failed to read image bytes: timed out after {} s", seconds)
                                : fmt::format("Failed to fetch image: timed out after {} s", seconds));
}

}  // namespace

// Takes its arguments by value, as the coroutine may resume after the caller's own are gone.
runtime::Task<DownloadResult> download(std::string address, std::string token, std::string api_base,
                                       http::Client client) {
  kLog.debug("Downloading image (auth): {}", address);
  auto api = http::origin_of(api_base);
  co_return co_await fetch_within_limit(std::move(address), std::move(token), std::move(api), std::move(client));
}

// Without a token or an API origin, no hop carries an Authorization header.
runtime::Task<DownloadResult> download_plain(std::string address, http::Client client) {
  kLog.debug("Downloading image: {}", address);
  co_return co_await fetch_within_limit(std::move(address), std::nullopt, std::nullopt, std::move(client));
}

}  // namespace ui_extensions::cached_image
