// Picture uploads, as a storage service with presigned addresses would serve them:
// POST /api/assets/upload-url (bearer token) checks the size (at most 10,485,760 bytes:
// 400 "File too large. Maximum size is 10 MB."), the type (PNG, JPEG, GIF, WebP or SVG,
// else 400 "Unsupported content type: {}") and the caller's right to edit the document
// (else 403), and answers {asset_id, upload_url, cdn_url}. The upload address is good
// for one PUT of the bytes with that content type until it expires: its query carries
// the expiry (Unix seconds) and an HMAC-SHA256 over the asset, the type and the expiry,
// so a changed or late request is refused with 403, as such services do. POST
// /api/assets/{id}/confirm (bearer token, the requester only) publishes the uploaded
// bytes at the public address GET /cdn/{id}.
//
// The bytes live in the data folder's "assets" folder; an upload asked for but not yet
// confirmed is remembered only while the server runs.
//
// Thread-safety: Assets may be used from any thread; the signing functions are pure.
#pragma once

#include "rest_answer.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::assets {

inline constexpr std::size_t kMaxAssetBytes = 10'485'760;
inline constexpr std::string_view kUploadPrefix = "/assets/upload/";
inline constexpr std::string_view kCdnPrefix = "/cdn/";

bool is_accepted_type(std::string_view content_type);

// The lower-case hex HMAC-SHA256 of an upload address.
std::string upload_signature(const std::vector<std::uint8_t>& key, std::string_view asset_id,
                             std::string_view content_type, std::int64_t expires_at);

enum class UploadCheck { Valid, BadSignature, Expired };
// Whether a PUT may store the bytes: the signature matches what was signed (compared in
// constant time) and `now` is before the expiry.
UploadCheck check_upload(const std::vector<std::uint8_t>& key, std::string_view asset_id,
                         std::string_view content_type, std::int64_t expires_at, std::string_view signature,
                         std::int64_t now);

// What an upload request asks for, checked by the caller against the document's access.
struct UploadRequest {
  std::string document_id;
  std::string file_name;
  std::string content_type;
  std::int64_t file_size = 0;
};
// The body's four members; the answer of a refusal otherwise (400 for a malformed body,
// a size over the limit or a type not accepted).
std::expected<UploadRequest, rest::Answer> read_upload_request(std::string_view body);

class Assets {
 public:
  // `key` signs the upload addresses; `ttl_secs` is how long one is good for.
  Assets(std::filesystem::path dir, std::vector<std::uint8_t> key, std::int64_t ttl_secs);

  // Remembers the upload for `user_id` and answers its addresses under `base_url`.
  rest::Answer start_upload(const UploadRequest& request, std::string_view user_id, std::string_view base_url,
                            std::int64_t now);
  // The PUT of the bytes: `asset_id` from the path, `expires` and `signature` from the query.
  rest::Answer put(std::string_view asset_id, std::string_view content_type, std::string_view expires,
                   std::string_view signature, std::string_view body, std::int64_t now);
  rest::Answer confirm(std::string_view asset_id, std::string_view user_id);

  struct Published {
    std::string content_type;
    std::string bytes;
  };
  // A confirmed asset; none for any other id.
  std::optional<Published> published(std::string_view asset_id) const;

 private:
  struct Pending {
    std::string user_id;
    std::string content_type;
    std::int64_t file_size = 0;
    bool is_uploaded = false;
  };

  std::filesystem::path dir_;
  std::vector<std::uint8_t> key_;
  std::int64_t ttl_secs_;
  mutable std::mutex mutex_;
  std::map<std::string, Pending, std::less<>> pending_;
};

}  // namespace devserver::assets
