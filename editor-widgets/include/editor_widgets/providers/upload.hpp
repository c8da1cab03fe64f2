// Uploading a pasted or inserted picture: ask the REST API for an upload address, put the bytes to that
// presigned address, and confirm the upload. Each operation classifies its failure into one UploadError.
//
// Thread-safety: a provider may be shared between threads and its operations may run at once on any worker. The
// token holder is shared with the application, which replaces the token under the same lock; the operations
// only read it. A task borrows its text and byte arguments and needs its provider until it ends.
#pragma once

#include <http/client.hpp>
#include <runtime/rw_lock.hpp>
#include <runtime/task.hpp>

#include <base/json_reader.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace editor_widgets::providers::upload {

// The signed-in user's access token, kept current by the application; empty when nobody is signed in.
using SharedAccessToken = std::shared_ptr<runtime::RwLock<std::optional<std::string>>>;

struct ServerUploadUrlResponse {
  std::string asset_id;
  std::string upload_url;
  std::string cdn_url;
  friend bool operator==(const ServerUploadUrlResponse&, const ServerUploadUrlResponse&) = default;
};

// The reply's three required texts; other keys are skipped, a key given twice is refused.
std::expected<ServerUploadUrlResponse, base::json::Error> parse_upload_url_response(std::string_view text);

struct UploadError {
  enum class Kind : std::uint8_t {
    NetworkError,
    ServerError,
    FileTooLarge,
    UnsupportedFormat,
    PermissionDenied,
    UploadExpired,
  };
  Kind kind = Kind::NetworkError;
  // The text of NetworkError and ServerError; empty for the others.
  std::string message;

  // The variant's name, with the quoted text for NetworkError and ServerError: ServerError("Confirm failed: x").
  std::string to_string() const;
  friend bool operator==(const UploadError&, const UploadError&) = default;
};

template <class T>
using UploadResult = std::expected<T, UploadError>;

class UploadProvider {
 public:
  virtual ~UploadProvider() = default;
  virtual runtime::Task<UploadResult<ServerUploadUrlResponse>> request_upload_url(std::string_view document_id,
                                                                                  std::string_view file_name,
                                                                                  std::string_view content_type,
                                                                                  std::int64_t file_size) = 0;
  virtual runtime::Task<UploadResult<void>> upload_bytes(std::string_view upload_url,
                                                         std::span<const std::uint8_t> data,
                                                         std::string_view content_type) = 0;
  virtual runtime::Task<UploadResult<void>> confirm_upload(std::string_view asset_id) = 0;
};

class ServerUploadProvider final : public UploadProvider {
 public:
  // `base_url` without a trailing slash. The API requests have 10 s to connect and 60 s in all; the PUT of the
  // bytes has no total limit, only the client's idle limit (60 s), which the client counts from the start of the
  // request until the answer's head and then between chunks.
  ServerUploadProvider(std::string base_url, SharedAccessToken token, http::Client client = http::Client());

  runtime::Task<UploadResult<ServerUploadUrlResponse>> request_upload_url(std::string_view document_id,
                                                                          std::string_view file_name,
                                                                          std::string_view content_type,
                                                                          std::int64_t file_size) override;
  runtime::Task<UploadResult<void>> upload_bytes(std::string_view upload_url, std::span<const std::uint8_t> data,
                                                 std::string_view content_type) override;
  runtime::Task<UploadResult<void>> confirm_upload(std::string_view asset_id) override;

 private:
  std::string base_url_;
  http::Client client_;
  SharedAccessToken token_;
};

}  // namespace editor_widgets::providers::upload
