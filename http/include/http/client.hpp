// The HTTP client every library shares. Each request runs as one libcurl transfer on the
// runtime's blocking pool; the response head and the body's chunks travel to the caller
// through a channel, so a streamed body is read chunk by chunk as it arrives.
//
//   http::Client client;
//   auto response = co_await client.send_streamed({.method = "POST", .url = url, ...});
//   while (auto chunk = co_await response->body.next()) { ... }
//
// Rules every request follows: http and https only (redirects included), redirects
// followed only when the request asks for it, TLS verified, a header that carries a
// credential ("authorization") goes over plain http only to a loopback host, and a header
// name or value that a header line cannot hold is refused before anything is sent.
// Nothing of a request's headers is ever logged.
//
// Time limits: connecting (10 s), the whole of a collected request (60 s), and for a
// streamed one the longest wait for the head or for the next chunk (60 s); each can be
// set per client, so that tests use short ones. A request may also bound its whole
// transfer (Request::time_limit).
//
// Thread-safety: a Client is an immutable value, usable from any task of any runtime.
// A BodyStream belongs to one task at a time. Dropping a BodyStream (or the task awaiting
// a send) ends its transfer and closes its connection at once.
#pragma once

#include <runtime/task.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Header {
  std::string name;
  std::string value;

  friend bool operator==(const Header&, const Header&) = default;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Follows up to 10 redirects, each to http or https only; the response is the last
  // one. libcurl drops the request's credentials at a change of host, port or scheme.
  bool follow_redirects = false;
  // Bounds the whole transfer, head and body, also for a streamed request (a collected
  // one is bounded by the client's total limit as well); expiry is a Timeout error.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct Limits {
  std::chrono::milliseconds connect{10'000};
  // The whole of a collected request (Client::send); streamed requests have none.
  std::chrono::milliseconds total{60'000};
  // A streamed request: the longest wait for the response head and for each chunk.
  std::chrono::milliseconds idle{60'000};
};

enum class ErrorKind : std::uint8_t {
  // A time limit expired.
  Timeout,
  // Anything else: the request could not be built, sent or answered.
  Network,
};

struct Error {
  ErrorKind kind = ErrorKind::Network;
  std::string message;

  bool is_timeout() const { return kind == ErrorKind::Timeout; }
  friend bool operator==(const Error&, const Error&) = default;
};

namespace detail {
struct Transfer;
}

// The body of a streamed response. Move-only; dropping it abandons the transfer.
class BodyStream {
 public:
  BodyStream(BodyStream&& other) noexcept;
  BodyStream& operator=(BodyStream&& other) noexcept;
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;
  ~BodyStream();

  // The next chunk (never empty); nothing once the body has ended. A failure of the
  // transfer, or no chunk within the idle limit, comes as one Error, after which the
  // body has ended.
  runtime::Task<std::optional<std::expected<std::string, Error>>> next();

 private:
  friend class Client;
  BodyStream(std::shared_ptr<detail::Transfer> transfer, std::chrono::milliseconds idle);

  std::shared_ptr<detail::Transfer> transfer_;
  std::chrono::milliseconds idle_;
};

struct StreamedResponse {
  int status = 0;
  // In the order received, names as the server wrote them.
  std::vector<Header> headers;
  BodyStream body;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;
  std::string body;
};

class Client {
 public:
  explicit Client(Limits limits = {}) : limits_(limits) {}

  const Limits& limits() const { return limits_; }

  // Resolves once the response head has arrived. Must run on a runtime (it uses the
  // runtime's blocking pool).
  runtime::Task<std::expected<StreamedResponse, Error>> send_streamed(Request request) const;

  // Reads the whole body, under the total limit.
  runtime::Task<std::expected<Response, Error>> send(Request request) const;

 private:
  Limits limits_;
};

// Whether a credential may travel to `url`: https, or http to a loopback host.
bool may_carry_credentials(std::string_view url);

// Where a request goes: scheme, host (lower case, IPv6 without brackets) and port, the scheme's default port when
// the URL names none.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;

  friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of an absolute URL; nothing when it does not parse or names no host.
std::optional<Origin> origin_of(std::string_view url);

// A redirect's Location (absolute, or relative to `url`) as an absolute URL; nothing when either does not parse.
std::optional<std::string> resolve_location(std::string_view url, std::string_view location);

// Whether `text` can stand in a header line as a value: no control character but tab,
// no DEL.
bool is_valid_header_value(std::string_view text);

// The standard reason phrase of a status code ("Internal Server Error"), or an empty
// text for a number without one.
std::string_view reason_phrase(int status);

// A status as messages show it: its number and reason phrase ("503 Service Unavailable"), the number alone for a
// status without one.
std::string status_with_reason(int status);

}  // namespace http
