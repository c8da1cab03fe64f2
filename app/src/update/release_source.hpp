// The release bucket as an S3-style object store: its address, the listing of its keys (ListObjectsV2) and the
// download of one object, all through the shared HTTP client.
//
// Thread-safety: the tasks run on any runtime; a ReleaseSource is an immutable value.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/client.hpp"
#include "runtime/task.hpp"
#include "update/update.hpp"

namespace app::update {

// "{binary}-{version}-{target}.tar.gz"
std::string release_key(std::string_view binary, std::string_view version, std::string_view target);

// Whether `name` is a bucket name the store accepts (3 to 63 of a-z, 0-9, "." and "-", starting and ending with a
// letter or digit); nothing else may go into the bucket's host name or path.
bool is_valid_bucket_name(std::string_view name);

// Called with the bytes received so far and the total when the store said it.
using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class ReleaseSource {
 public:
  // The bucket at "https://{bucket}.s3.{region}.amazonaws.com", or under `endpoint` by path when one is given.
  static std::expected<ReleaseSource, UpdateError> for_bucket(std::string_view bucket, std::string_view region,
                                                              std::optional<std::string_view> endpoint);

  const std::string& address() const { return address_; }

  // Every key that starts with `prefix`, following the listing's continuation.
  runtime::Task<std::expected<std::vector<std::string>, UpdateError>> list(std::string prefix) const;
  // The object's bytes.
  runtime::Task<std::expected<std::string, UpdateError>> download(std::string key,
                                                                  DownloadProgress progress = {}) const;

 private:
  explicit ReleaseSource(std::string address) : address_(std::move(address)) {}
  std::string address_;
  http::Client client_;
};

// The keys and the continuation token of one ListObjectsV2 answer; nothing for a body that is not one.
struct ListingPage {
  std::vector<std::string> keys;
  std::optional<std::string> continuation;
};
std::optional<ListingPage> parse_listing(std::string_view xml);

}  // namespace app::update
