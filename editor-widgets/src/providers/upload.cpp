/*
 * Uploads a file in three requests that the caller makes in order. `request_upload_url` asks the
 * API for an asset id and addresses, `upload_bytes` puts the data at the upload address, and
 * `confirm_upload` reports the asset id back to the API. The first and last need the shared access
 * token and read it afresh each time. Every failure ends as an `UploadError`, whose kind is drawn
 * from the HTTP status and, for a 400, from the reply's wording.
 */
#include "editor_widgets/providers/upload.hpp"

#include <base/url.hpp>
#include <base/utf8.hpp>
#include <http/body.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>

namespace editor_widgets::providers::upload {

namespace {

using Kind = UploadError::Kind;
namespace json = base::json;

// The API requests end within this, answer included; the PUT of the bytes has no such bound, so that a large
// picture may take longer.
constexpr std::chrono::milliseconds kApiTimeLimit{60'000};

UploadError failure(Kind kind, std::string message = {}) { return UploadError{kind, std::move(message)}; }

// A reply's body, or nothing when it breaks off: callers treat an unreadable reply as empty.
runtime::Task<std::string> read_text_or_empty(http::StreamedResponse& response) {
  auto body = co_await http::read_all(response.body);
  co_return body ? std::move(*body) : std::string{};
}

// Redirects do not count as success. The API requests do not follow them either, so a 3xx reply
// there ends as a ServerError.
bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::expected<ServerUploadUrlResponse, json::Error> parse_upload_url_response(std::string_view text) {
  auto document = json::Document::parse(text);
  if (!document) return std::unexpected(std::move(document).error());
  // The order matters: the values come back in the order of these names and are handed by index to
  // the result, so texts[1] must be the upload address.
  static constexpr std::array<json::Field, 3> kFields{{{"asset_id"}, {"upload_url"}, {"cdn_url"}}};
  auto fields = json::read_record(document->root(), "struct ServerUploadUrlResponse", kFields);
  if (!fields) return std::unexpected(std::move(fields).error());
  std::array<std::string, 3> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto value = json::read_string(*(*fields)[i]);
    if (!value) return std::unexpected(std::move(value).error());
    // Copied into a string of its own, so that the result does not depend on `document`, which
    // ends with this function.
    texts[i] = std::string(*value);
  }
  return ServerUploadUrlResponse{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])};
}

// Only network and server errors print their message; the other kinds are told by their name
// alone.
std::string UploadError::to_string() const {
  switch (kind) {
    case Kind::NetworkError: return "NetworkError(" + base::utf8::quoted(message) + ")";
    case Kind::ServerError: return "ServerError(" + base::utf8::quoted(message) + ")";
    case Kind::FileTooLarge: return "FileTooLarge";
    case Kind::UnsupportedFormat: return "UnsupportedFormat";
    case Kind::PermissionDenied: return "PermissionDenied";
    case Kind::UploadExpired: return "UploadExpired";
  }
  return {};
}

// The token is shared, not copied: a change made by another holder takes effect with the next
// request that reads it.
ServerUploadProvider::ServerUploadProvider(std::string base_url, SharedAccessToken token, http::Client client)
    : base_url_(std::move(base_url)), client_(client), token_(std::move(token)) {}

runtime::Task<UploadResult<ServerUploadUrlResponse>> ServerUploadProvider::request_upload_url(
    std::string_view document_id, std::string_view file_name, std::string_view content_type,
    std::int64_t file_size) {
  // Held to the end: a token cleared meanwhile does not affect a request already under way.
  auto token = co_await token_->read();
  // Without a token the call ends before any network traffic, with the same kind of error that a
  // 403 reply gives.
  if (!*token) co_return std::unexpected(failure(Kind::PermissionDenied));

  nlohmann::ordered_json body;
  body["content_type"] = content_type;
  body["document_id"] = document_id;
  body["file_name"] = file_name;
  body["file_size"] = file_size;
  // The replace handler puts U+FFFD in place of invalid UTF-8, which a file name may contain; with
  // the default strict handler, dump would throw. The -1 means no line breaks or indentation.
  http::Request request{
      .method = "POST",
      .url = base_url_ + "/api/assets/upload-url",
      .headers = {{"authorization", "Bearer " + **token}, {"content-type", "application/json"}},
      .body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      .follow_redirects = false,
      .time_limit = kApiTimeLimit,
  };
  auto response = co_await client_.send_streamed(std::move(request));
  if (!response) co_return std::unexpected(failure(Kind::NetworkError, std::move(response).error().message));

  const int status = response->status;
  // A 400 reply tells its cause only in the text, so the kind depends on the server's wording:
  // "Maximum size is 10 MB" gives FileTooLarge. Text that matches none of the phrases is passed on
  // whole as a ServerError.
  if (status == 400) {
    const std::string text = co_await read_text_or_empty(*response);
    if (text.find("too large") != std::string::npos || text.find("Maximum size") != std::string::npos) {
      co_return std::unexpected(failure(Kind::FileTooLarge));
    }
    if (text.find("Unsupported") != std::string::npos) co_return std::unexpected(failure(Kind::UnsupportedFormat));
    co_return std::unexpected(failure(Kind::ServerError, text));
  }
  if (status == 403) co_return std::unexpected(failure(Kind::PermissionDenied));
  if (is_success(status)) {
    // Here a body that breaks off is an error, not an empty text as with `read_text_or_empty`,
    // because the id and addresses are needed.
    auto text = co_await http::read_all(response->body);
    if (!text) co_return std::unexpected(failure(Kind::ServerError, std::move(text).error().message));
    auto parsed = parse_upload_url_response(*text);
    if (!parsed) co_return std::unexpected(failure(Kind::ServerError, std::move(parsed).error().message));
    co_return std::move(*parsed);
  }
  const std::string text = co_await read_text_or_empty(*response);
  co_return std::unexpected(failure(Kind::ServerError, fmt::format("HTTP {}: {}", http::status_with_reason(status), text)));
}

// The data is copied into the request's body with an explicit length, so zero bytes within it are
// kept.
runtime::Task<UploadResult<void>> ServerUploadProvider::upload_bytes(std::string_view upload_url,
                                                                     std::span<const std::uint8_t> data,
                                                                     std::string_view content_type) {
  // The presigned address carries its own authorisation: no token goes with it.
  http::Request request{
      .method = "PUT",
      .url = std::string(upload_url),
      .headers = {{"content-type", std::string(content_type)}},
      .body = std::string(reinterpret_cast<const char*>(data.data()), data.size()),
  };
  auto response = co_await client_.send_streamed(std::move(request));
  if (!response) co_return std::unexpected(failure(Kind::NetworkError, std::move(response).error().message));
  if (is_success(response->status)) co_return UploadResult<void>{};
  // The same status that means PermissionDenied in `request_upload_url` is taken here as an upload
  // address that no longer holds.
  if (response->status == 403) co_return std::unexpected(failure(Kind::UploadExpired));
  const std::string text = co_await read_text_or_empty(*response);
  co_return std::unexpected(failure(Kind::ServerError, fmt::format("S3 upload failed: {}", text)));
}

runtime::Task<UploadResult<void>> ServerUploadProvider::confirm_upload(std::string_view asset_id) {
  // The token is read again, so one cleared since the first request gives PermissionDenied here
  // although the bytes have already been sent.
  auto token = co_await token_->read();
  if (!*token) co_return std::unexpected(failure(Kind::PermissionDenied));
  // The id comes from the server's reply: encoded as one segment, it cannot steer the request to another path.
  http::Request request{
      .method = "POST",
      .url = fmt::format("{}/api/assets/{}/confirm", base_url_, base::percent_encode(asset_id)),
      .headers = {{"authorization", "Bearer " + **token}},
      .body = {},
      .follow_redirects = false,
      .time_limit = kApiTimeLimit,
  };
  auto response = co_await client_.send_streamed(std::move(request));
  if (!response) co_return std::unexpected(failure(Kind::NetworkError, std::move(response).error().message));
  // The status alone decides, and a successful reply's body is not read. A 403 has no kind of its
  // own here and ends as a ServerError with the reply's text.
  if (is_success(response->status)) co_return UploadResult<void>{};
  const std::string text = co_await read_text_or_empty(*response);
  co_return std::unexpected(failure(Kind::ServerError, fmt::format("Confirm failed: {}", text)));
}

}  // namespace editor_widgets::providers::upload
