// The thumbnail cache: decoded images to draw (the 200 stored most recently), a folder of their files so that they
// survive a restart, and the bookkeeping that keeps one load per image in flight and does not retry an address
// whose load failed. The cache decides and the caller acts: `load` says whether to read a file, download or wait,
// and the caller's tasks hand the bytes (or the failure) back. The downloads are free functions run by tasks.
//
// Thread-safety: a CachedImage is used by one thread (the application's main thread); the downloads touch none
// and run on any runtime.
#pragma once

#include <http/client.hpp>
#include <runtime/task.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "toolkit/image.hpp"

namespace ui_extensions::cached_image {

// Nothing to do: the image is (or stays) in memory.
struct InMemory {
  friend bool operator==(InMemory, InMemory) = default;
};
// Read this file and hand its bytes to handle_load_event, or report a failure.
struct FromDisk {
  std::filesystem::path path;
  friend bool operator==(const FromDisk&, const FromDisk&) = default;
};
// Download the address and hand the bytes to handle_load_event, or report a failure.
struct Download {
  friend bool operator==(Download, Download) = default;
};
// Nothing to do: a load is in flight, or the last load of this same address failed.
struct Wait {
  friend bool operator==(Wait, Wait) = default;
};
using LoadDecision = std::variant<InMemory, FromDisk, Download, Wait>;

inline constexpr std::size_t memory_capacity = 200;
inline constexpr std::uint64_t max_disk_bytes = 104'857'600;  // 100 MiB, enforced at start-up only

// Deletes one file of the folder; tests put failures in its place.
using RemoveFile = std::function<std::error_code(const std::filesystem::path&)>;

class CachedImage {
 public:
  // Creates the folder when missing and deletes its oldest files until at most max_disk_bytes remain.
  explicit CachedImage(std::filesystem::path dir, const RemoveFile& remove = {});

  LoadDecision load(const std::string& key, const std::string& address);
  // Bytes of a finished load: written to the key's file, decoded and stored as the most recent image.
  void handle_load_event(const std::string& key, std::span<const std::uint8_t> bytes);
  void handle_load_failure(const std::string& key);

  // The folder joined with the SHA-256 of the key in lower-case hex and ".png", whatever the bytes' format.
  std::filesystem::path disk_path(std::string_view key) const;
  // The key's image, without making it more recent: drawing does not count as using it.
  std::optional<toolkit::ImageHandle> get(const std::string& key) const;

  const std::filesystem::path& dir() const { return dir_; }
  bool is_loading(const std::string& key) const { return loading_.contains(key); }
  bool has_failed(const std::string& key) const { return failed_.contains(key); }

 private:
  void store(const std::string& key, toolkit::ImageHandle image);

  std::filesystem::path dir_;
  std::list<std::pair<std::string, toolkit::ImageHandle>> memory_;  // most recently stored first
  std::unordered_map<std::string, std::list<std::pair<std::string, toolkit::ImageHandle>>::iterator> index_;
  std::unordered_set<std::string> loading_;
  std::unordered_set<std::string> failed_;
  std::unordered_map<std::string, std::string> urls_;
};

using DownloadResult = std::expected<std::vector<std::uint8_t>, std::string>;

// GET of an image with the bearer token, which travels only to `api_base`'s origin (scheme, host and port) and
// never again once a redirect has left it. Redirects are followed; errors are the messages to show.
runtime::Task<DownloadResult> download(std::string address, std::string token, std::string api_base,
                                       http::Client client = http::Client());
// The same without any authorisation.
runtime::Task<DownloadResult> download_plain(std::string address, http::Client client = http::Client());

}  // namespace ui_extensions::cached_image
