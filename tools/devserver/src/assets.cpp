/*
 * Takes image uploads in three steps and serves the results. start_upload hands out an id with a
 * signed URL and notes a pending entry, put checks the signature and size and stores the bytes
 * under a ".part" name, and confirm renames that file, writes the content type beside it and drops
 * the entry. published reads from disk alone, so finished assets outlast the process while pending
 * ones do not. mutex_ guards the pending entries and the file work of put, confirm and published.
 */
#include "assets.hpp"

#include <base/log.hpp>
#include <base/url.hpp>
#include <base/uuid.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>

namespace devserver::assets {

namespace {

constexpr base::Logger kAssetsLog{"devserver::assets"};

// Compared byte for byte, so "image/PNG" or a type with parameters after it is refused.
constexpr std::array<std::string_view, 5> kAcceptedTypes = {"image/png", "image/jpeg", "image/gif", "image/webp",
                                                            "image/svg+xml"};

// Asset ids are the server's own UUIDs; anything else never names a file.
bool is_asset_id(std::string_view id) {
  // The length and alphabet are checked, not where the hyphens stand. Neither '/' nor '.' passes,
  // so an id cannot lead to another folder or to a ".part" or ".type" file.
  if (id.size() != 36) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

std::optional<std::int64_t> parse_seconds(std::string_view text) {
  std::int64_t value = 0;
  // The whole text must be one number: "12x", empty text and a value beyond 64 bits all give
  // nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show up just here; testing the stream before it
  // would miss that.
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

bool is_accepted_type(std::string_view content_type) {
  return std::find(kAcceptedTypes.begin(), kAcceptedTypes.end(), content_type) != kAcceptedTypes.end();
}

std::string upload_signature(const std::vector<std::uint8_t>& key, std::string_view asset_id,
                             std::string_view content_type, std::int64_t expires_at) {
  // start_upload and check_upload both sign through this text, so a change to the id, type or
  // expiry in the request breaks the signature.
  const std::string signed_text = fmt::format("PUT\n{}\n{}\n{}", asset_id, content_type, expires_at);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(signed_text.data()),
       signed_text.size(), digest.data(), &length);
  std::string hex;
  // SHA-256 yields 32 bytes, hence 64 hex digits; the two-digit padding keeps that length fixed.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

UploadCheck check_upload(const std::vector<std::uint8_t>& key, std::string_view asset_id,
                         std::string_view content_type, std::int64_t expires_at, std::string_view signature,
                         std::int64_t now) {
  const std::string expected = upload_signature(key, asset_id, content_type, expires_at);
  // The sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both
  // sides. Its running time does not tell where they differ.
  if (signature.size() != expected.size() || CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    return UploadCheck::BadSignature;
  }
  // The expiry second itself is too late: a URL issued at 1000 with a lifetime of 600 works at
  // 1599 and has expired at 1600.
  return now < expires_at ? UploadCheck::Valid : UploadCheck::Expired;
}

std::expected<UploadRequest, rest::Answer> read_upload_request(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  // Text that is not JSON parses to a discarded value without throwing, which fails is_object
  // here. The pointers returned lead into `json` and last as long as it does; UploadRequest takes
  // copies.
  const auto text = [&](const char* key) -> const std::string* {
    if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return nullptr;
    return json[key].get_ptr<const std::string*>();
  };
  const std::string* content_type = text("content_type");
  const std::string* document_id = text("document_id");
  const std::string* file_name = text("file_name");
  // The tests run left to right, so file_size is looked up after the texts have shown that the
  // body is an object.
  if (content_type == nullptr || document_id == nullptr || file_name == nullptr || !json.contains("file_size") ||
      !json["file_size"].is_number_integer()) {
    return std::unexpected(rest::malformed("content_type, document_id, file_name and file_size"));
  }
  const auto file_size = json["file_size"].get<std::int64_t>();
  if (file_size < 0) return std::unexpected(rest::text(400, "file_size must not be negative"));
  // The cast to unsigned relies on the negative sizes having been refused above.
  if (static_cast<std::uint64_t>(file_size) > kMaxAssetBytes) {
    return std::unexpected(rest::text(400, "File too large. Maximum size is 10 MB."));
  }
  if (!is_accepted_type(*content_type)) {
    return std::unexpected(rest::text(400, "Unsupported content type: " + *content_type));
  }
  return UploadRequest{*document_id, *file_name, *content_type, file_size};
}

Assets::Assets(std::filesystem::path dir, std::vector<std::uint8_t> key, std::int64_t ttl_secs)
    : dir_(std::move(dir)), key_(std::move(key)), ttl_secs_(ttl_secs) {}

rest::Answer Assets::start_upload(const UploadRequest& request, std::string_view user_id, std::string_view base_url,
                                  std::int64_t now) {
  const std::string asset_id = base::new_uuid_v4();
  const std::int64_t expires_at = now + ttl_secs_;
  {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(asset_id, Pending{std::string(user_id), request.content_type, request.file_size, false});
  }
  const std::string upload_url =
      fmt::format("{}{}{}?expires={}&signature={}", base_url, kUploadPrefix, asset_id, expires_at,
                  upload_signature(key_, asset_id, request.content_type, expires_at));
  return rest::json_answer(200, {{"asset_id", asset_id},
                                 {"upload_url", upload_url},
                                 {"cdn_url", fmt::format("{}{}{}", base_url, kCdnPrefix, asset_id)}});
}

rest::Answer Assets::put(std::string_view asset_id, std::string_view content_type, std::string_view expires,
                         std::string_view signature, std::string_view body, std::int64_t now) {
  // An expiry that is no number cannot have been signed, so it gets the same answer as a wrong
  // signature.
  const auto expires_at = parse_seconds(expires);
  if (!expires_at) return rest::text(403, "Request signature does not match");
  switch (check_upload(key_, asset_id, content_type, *expires_at, signature, now)) {
    case UploadCheck::BadSignature: return rest::text(403, "Request signature does not match");
    case UploadCheck::Expired: return rest::text(403, "Request has expired");
    case UploadCheck::Valid: break;
  }
  std::lock_guard lock(mutex_);
  const auto found = pending_.find(asset_id);
  // The signature can still be valid when the entry is gone, for instance after confirm has erased
  // it.
  if (found == pending_.end()) return rest::text(404, "no upload for asset " + std::string(asset_id));
  if (static_cast<std::int64_t>(body.size()) != found->second.file_size) {
    return rest::text(400, fmt::format("expected {} bytes, got {}", found->second.file_size, body.size()));
  }
  // The error can be ignored because write_file fails if the folder is missing, and that is
  // reported.
  std::error_code ignored;
  std::filesystem::create_directories(dir_, ignored);
  if (!write_file(dir_ / (std::string(asset_id) + ".part"), body)) {
    kAssetsLog.error("cannot store the upload of asset {}", asset_id);
    return rest::text(500, "cannot store the upload");
  }
  found->second.is_uploaded = true;
  return rest::text(200, "");
}

rest::Answer Assets::confirm(std::string_view asset_id, std::string_view user_id) {
  std::lock_guard lock(mutex_);
  const auto found = pending_.find(asset_id);
  // Another user's upload gets the same 404 as an unknown id, so the answer does not reveal that
  // it exists.
  if (found == pending_.end() || found->second.user_id != user_id) {
    return rest::text(404, "no upload for asset " + std::string(asset_id));
  }
  if (!found->second.is_uploaded) return rest::text(409, "the bytes of asset " + std::string(asset_id) + " have not arrived");
  const std::string id(asset_id);
  std::error_code error;
  std::filesystem::rename(dir_ / (id + ".part"), dir_ / id, error);
  // The type is written after the rename, and published looks for it first, so an asset without it
  // counts as unpublished.
  if (error || !write_file(dir_ / (id + ".type"), found->second.content_type)) {
    kAssetsLog.error("cannot publish asset {}", id);
    return rest::text(500, "cannot publish the asset");
  }
  // Erased last, since the type above is read from the entry and a failed step must leave it in
  // place.
  pending_.erase(found);
  return rest::json_answer(200, nlohmann::json::object());
}

std::optional<Assets::Published> Assets::published(std::string_view asset_id) const {
  if (!is_asset_id(asset_id)) return std::nullopt;
  const std::string id(asset_id);
  std::lock_guard lock(mutex_);
  auto content_type = read_file(dir_ / (id + ".type"));
  if (!content_type) return std::nullopt;
  auto bytes = read_file(dir_ / id);
  if (!bytes) return std::nullopt;
  return Published{std::move(*content_type), std::move(*bytes)};
}

}  // namespace devserver::assets
