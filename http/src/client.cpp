/*
 * Runs each HTTP request as one libcurl transfer on a blocking thread and passes its events to a
 * waiting coroutine. A send goes through refuse, then start_transfer creates a shared Transfer and
 * a Job and spawns the Job. There curl's callbacks turn the answer into Head, chunk and Error
 * events on an unbounded channel, which Client::send collects and BodyStream::next hands out
 * singly. The reader stops the thread through the Transfer's abandoned flag; the thread ends the
 * body by releasing the Job, which owns the sender. The URL helpers at the end need no transfer.
 */
#include <http/client.hpp>

#include <base/host.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

namespace http {
namespace {

struct Head {
  int status = 0;
  std::vector<Header> headers;
};

// What the transfer thread hands to the caller: the head first, then chunks, then an
// error or nothing (the channel's end is the body's end).
using Event = std::variant<Head, std::string, Error>;

// Has to run before the first curl_multi_init, which Transfer's constructor calls. The once_flag
// makes simultaneous first requests wait for a single initialisation.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// The scheme, and the host when the scheme has one.
std::optional<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(url);
  // With flags 0 curl does not guess a scheme, so "example.com/x" fails here instead of being
  // taken for http.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) {
    char* value = nullptr;
    std::string out;
    // A part the URL lacks becomes empty text and not a failure. The pointer is then still null,
    // which curl_free accepts.
    if (curl_url_get(handle.get(), which, &value, 0) == CURLUE_OK) out = value;
    curl_free(value);
    return out;
  };
  return UrlParts{part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
}

bool allows_credentials(const UrlParts& parts) {
  return parts.scheme == "https" || (parts.scheme == "http" && base::is_loopback_host(parts.host));
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7f can
    // be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Methods and header names are limited to these characters because a space, colon or line break
// inside one would change how the whole line is read.
bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (std::isalnum(c) == 0 && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

Error network(std::string message) { return Error{ErrorKind::Network, std::move(message)}; }

// The checks made before anything is sent; the request's text never appears in a
// message, since headers may hold secrets.
std::optional<Error> refuse(const Request& request) {
  const auto parts = parse_url(request.url);
  if (!parts) return network("invalid URL");
  if (parts->scheme != "http" && parts->scheme != "https") {
    return network(fmt::format("unsupported URL scheme \"{}\"", parts->scheme));
  }
  if (!is_token(request.method)) return network("invalid HTTP method");
  for (const Header& header : request.headers) {
    if (!is_token(header.name)) return network("invalid header name");
    if (!is_valid_header_value(header.value)) {
      // The name has passed is_token by now and can be quoted; the value is left out of the
      // message.
      return network(fmt::format("invalid value for header \"{}\"", header.name));
    }
    if (equals_ignoring_case(header.name, "authorization") && !allows_credentials(*parts)) {
      return network(fmt::format("refusing to send credentials unencrypted to {}; use https", parts->host));
    }
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

// One transfer, shared by the thread that performs it and the BodyStream that reads it.
struct Transfer {
  Transfer() : multi(curl_multi_init()) {}
  // The Job and the reader each hold a reference, so the multi handle goes with whichever lets go
  // last. By then perform has already removed the easy handle from it.
  ~Transfer() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Wakes the transfer thread, which then drops the connection.
  void abandon() {
    // The flag is set before the wakeup. The other way round, the thread could wake, see the flag
    // still clear and go back to polling for up to a second.
    abandoned.store(true);
    curl_multi_wakeup(multi);
  }

  CURLM* multi;
  // Set by the reader when it leaves, or by the Job when an event cannot be delivered. The
  // callbacks and the perform loop check it.
  std::atomic<bool> abandoned{false};
  // Touched only by the reading side once the job runs. It is emptied when the body ends or fails,
  // which is how later calls to next know that nothing more will come.
  std::optional<runtime::mpsc::Receiver<Event>> events;
};

}  // namespace detail

namespace {

// Everything one transfer needs while it runs. It owns the request because curl keeps a bare
// pointer to the body, so the text must live until the easy handle is cleaned up.
struct Job {
  Job(std::shared_ptr<detail::Transfer> shared, runtime::mpsc::Sender<Event> events, Request sent, Limits limits_of,
      bool is_collected)
      : transfer(std::move(shared)), sender(std::move(events)), request(std::move(sent)), limits(limits_of),
        collected(is_collected) {}

  std::shared_ptr<detail::Transfer> transfer;
  runtime::mpsc::Sender<Event> sender;
  Request request;
  Limits limits;
  bool collected = false;

  Head head;
  // send_head can be reached from the header callback, the body callback and the end of perform;
  // this lets only the first of them deliver.
  bool head_sent = false;
  // The head being read names a redirect target.
  bool has_location = false;
  // curl writes a readable reason here during the transfer; it stays empty when curl has nothing
  // to add.
  char error_buffer[CURL_ERROR_SIZE] = {};

  // A refused send is taken to mean that nobody reads any more, so the transfer is marked
  // abandoned. The channel is unbounded, so this never waits: chunks queue up in memory when the
  // reader is slower than the network.
  bool deliver(Event event) {
    if (!sender.try_send(std::move(event))) {
      transfer->abandoned.store(true);
      return false;
    }
    return true;
  }

  // Hands the head over once the final (non-1xx) status line and its headers are in.
  void send_head(CURL* easy) {
    if (head_sent) return;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<int>(status);
    head_sent = true;
    deliver(std::move(head));
  }

  // curl calls this for each header line, status lines and the closing blank line included, and
  // aborts if the result differs from the length. With redirects followed, a 302 that has a
  // Location sends nothing at its blank line; the next status line clears what was gathered, and
  // the blank line after the 200 delivers the head.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& job = *static_cast<Job*>(user);
    const std::size_t length = size * count;
    if (job.transfer->abandoned.load()) return 0;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line starts another response in the chain, after a 1xx or a redirect, so
      // headers of the earlier one must not leak into the final head.
      job.head.headers.clear();
      job.has_location = false;
    } else if (line.empty()) {
      long status = 0;
      curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
      // libcurl follows a 3xx that names a location, and skips its body.
      const bool is_followed = job.request.follow_redirects && status >= 300 && status <= 399 && job.has_location;
      // A 1xx is only interim, hence the lower bound of 200. Trailers after a chunked body also
      // pass through this callback, and head_sent keeps them from causing a second head.
      if (status >= 200 && !is_followed) job.send_head(job.easy);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      if (equals_ignoring_case(line.substr(0, colon), "location") && !value.empty()) job.has_location = true;
      job.head.headers.push_back(Header{std::string(line.substr(0, colon)), std::string(value)});
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& job = *static_cast<Job*>(user);
    const std::size_t length = size * count;
    if (job.transfer->abandoned.load()) return 0;
    // Makes sure that the head precedes the first chunk, an order send_streamed depends on, even
    // if the header callback held it back expecting a redirect to be followed.
    job.send_head(job.easy);
    // Empty chunks are not passed on, since next promises chunks that are never empty.
    if (length > 0 && !job.deliver(std::string(data, length))) return 0;
    return length;
  }

  CURL* easy = nullptr;

  // Runs on the blocking pool until the body has ended, failed or been abandoned.
  void perform() {
    easy = curl_easy_init();
    if (easy == nullptr) {
      deliver(network("cannot create a transfer"));
      return;
    }
    curl_slist* header_list = nullptr;
    for (const Header& header : request.headers) {
      // For curl "Name:" with nothing after it removes a header, while "Name;" sends it with an
      // empty value. An empty X-A therefore has to be written as "X-A;".
      const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      header_list = curl_slist_append(header_list, line.c_str());
    }
    // Without it curl would send "Expect: 100-continue" for larger bodies and wait.
    header_list = curl_slist_append(header_list, "Expect:");
    // curl would label any request that carries a body, even an empty one (a DELETE), as
    // a form; a body's type is the caller's to name.
    const bool names_content_type = std::any_of(request.headers.begin(), request.headers.end(), [](const Header& header) {
      return equals_ignoring_case(header.name, "content-type");
    });
    if (!names_content_type) header_list = curl_slist_append(header_list, "Content-Type:");
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Without this curl may use SIGALRM for its timeouts, and signals are process-wide, which does
    // not suit transfers on several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    if (collected || request.time_limit) {
      // The shorter limit wins for a collected request: a total of 60000 ms with a time_limit of
      // 5000 ms gives 5000. A streamed request uses its time_limit alone and has no total limit
      // without one.
      const auto total = collected && request.time_limit ? std::min(limits.total, *request.time_limit)
                         : collected                     ? limits.total
                                                         : *request.time_limit;
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    }
    if (!collected) {
      // The reader enforces the idle limit on the runtime's clock; this backstop ends a
      // stalled transfer whose reader has stopped reading without dropping the body.
      const long seconds = static_cast<long>((limits.idle.count() + 999) / 1000);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      // Rounded up to whole seconds plus one, so that the reader's own timeout comes first: 60000
      // ms gives 61 s and 1500 ms gives 3 s.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds + 1);
    }
    if (request.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      // This changes only the method word; the body options below are what make curl send a body.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Methods other than GET and HEAD get a body even when it is empty, so curl states a length of
    // zero. The explicit size lets the body contain NUL bytes.
    if (!request.body.empty() || (request.method != "GET" && request.method != "HEAD")) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Job::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Job::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    CURLM* multi = transfer->multi;
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool finished = false;
    // Each round does the work that is ready, then sleeps until there is socket activity, a curl
    // timer, a wakeup from abandon or one second has passed. The flag is read again before every
    // round.
    while (!transfer->abandoned.load()) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        finished = true;
        break;
      }
      if (running == 0) {
        int left = 0;
        // The outcome is only available from this queue. Without reading it, result would stay
        // CURLE_OK and a failed transfer would look complete.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
          if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
        finished = true;
        break;
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // An abandoned transfer has no reader, so its outcome is not reported.
    if (finished && !transfer->abandoned.load()) {
      if (result == CURLE_OK) {
        send_head(easy);
      } else {
        const std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(result);
        // curl uses this one code for the connect, total and low-speed limits, so all three reach
        // the caller as Timeout.
        const ErrorKind kind = result == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Network;
        deliver(Error{kind, detail});
      }
    }
    // Removing and cleaning up the handle closes its connection: nothing is kept for reuse.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    // Freed last, because curl holds a pointer to the list and not a copy.
    curl_slist_free_all(header_list);
  }
};

// The closure holds its own reference to the Job, so the Job stays alive while the blocking thread
// works even if this task is dropped. When the last reference goes, the sender goes too and the
// reader sees the end of the body.
runtime::Task<void> run_job(runtime::Handle handle, std::shared_ptr<Job> job) {
  auto perform = [job] { job->perform(); };
  co_await handle.spawn_blocking(std::move(perform));
}

}  // namespace

BodyStream::BodyStream(std::shared_ptr<detail::Transfer> transfer, std::chrono::milliseconds idle)
    : transfer_(std::move(transfer)), idle_(idle) {}

// The source is left with a null transfer_, so its destructor abandons nothing.
BodyStream::BodyStream(BodyStream&& other) noexcept = default;

BodyStream& BodyStream::operator=(BodyStream&& other) noexcept {
  // Takes over the stream held so far, whose transfer is abandoned when this local is destroyed on
  // return.
  BodyStream dropped(std::move(*this));
  transfer_ = std::move(other.transfer_);
  idle_ = other.idle_;
  return *this;
}

BodyStream::~BodyStream() {
  if (transfer_) transfer_->abandon();
}

// Unwraps three layers in turn: the timeout's result, the channel's end and the event itself. Each
// path that finishes the body also drops the receiver, so a further call returns nothing at once.
runtime::Task<std::optional<std::expected<std::string, Error>>> BodyStream::next() {
  if (!transfer_ || !transfer_->events) co_return std::nullopt;
  auto received = co_await runtime::timeout(idle_, transfer_->events->recv());
  if (!received) {
    // A silent transfer is stopped here and not left to curl's slower backstop. The error is
    // reported once, and the body then counts as ended.
    transfer_->abandon();
    transfer_->events.reset();
    co_return std::expected<std::string, Error>(
        std::unexpect, Error{ErrorKind::Timeout, fmt::format("no data received for {} ms", idle_.count())});
  }
  if (!*received) {
    transfer_->events.reset();
    co_return std::nullopt;
  }
  Event& event = **received;
  if (auto* chunk = std::get_if<std::string>(&event)) co_return std::move(*chunk);
  if (auto* error = std::get_if<Error>(&event)) {
    transfer_->events.reset();
    co_return std::expected<std::string, Error>(std::unexpect, std::move(*error));
  }
  // A second head cannot come: the transfer sends exactly one.
  assert(false && "head after the body began");
  co_return std::nullopt;
}

namespace {

// Checks the request and starts its transfer on the blocking pool; its events arrive
// in the transfer's receiver. The caller abandons the transfer when it stops reading.
std::expected<std::shared_ptr<detail::Transfer>, Error> start_transfer(Request request, const Limits& limits,
                                                                       bool collected) {
  // Comes first so that a refused request creates no handle, channel or task.
  if (auto refused = refuse(request)) return std::unexpected(std::move(*refused));
  global_init();
  auto handle = runtime::Handle::current();
  assert(handle && "http requests run on a runtime");
  auto transfer = std::make_shared<detail::Transfer>();
  if (transfer->multi == nullptr) return std::unexpected(network("cannot create a transfer"));
  // Unbounded because the sending side is a curl callback, which cannot await free space.
  auto [sender, receiver] = runtime::mpsc::unbounded<Event>();
  transfer->events.emplace(std::move(receiver));
  auto job = std::make_shared<Job>(transfer, std::move(sender), std::move(request), limits, collected);
  if (!handle->spawn(run_job(*handle, std::move(job)))) return std::unexpected(network("the runtime has shut down"));
  return transfer;
}

}  // namespace

runtime::Task<std::expected<StreamedResponse, Error>> Client::send_streamed(Request request) const {
  auto started = start_transfer(std::move(request), limits_, false);
  if (!started) co_return std::unexpected(std::move(started).error());
  auto transfer = *started;
  // From here on the stream owns the transfer: leaving early (an error, or the caller
  // dropping this task) abandons it.
  BodyStream body(transfer, limits_.idle);

  auto first = co_await runtime::timeout(limits_.idle, transfer->events->recv());
  if (!first) {
    // Returning destroys body, and its destructor abandons the transfer; the other early exits
    // below work the same way.
    co_return std::unexpected(Error{ErrorKind::Timeout, fmt::format("no response within {} ms", limits_.idle.count())});
  }
  if (!*first) co_return std::unexpected(network("connection closed before a response arrived"));
  Event& event = **first;
  if (auto* error = std::get_if<Error>(&event)) co_return std::unexpected(std::move(*error));
  if (auto* head = std::get_if<Head>(&event)) {
    // Moving body out empties the local, so leaving this function does not stop the transfer the
    // caller is about to read.
    co_return StreamedResponse{head->status, std::move(head->headers), std::move(body)};
  }
  assert(false && "body before the head");
  co_return std::unexpected(network("body before the head"));
}

runtime::Task<std::expected<Response, Error>> Client::send(Request request) const {
  auto started = start_transfer(std::move(request), limits_, true);
  if (!started) co_return std::unexpected(std::move(started).error());
  // Ends the transfer on every way out, including the task being dropped while it waits. After a
  // normal end it merely sets a flag that is no longer read.
  struct Abandon {
    std::shared_ptr<detail::Transfer> transfer;
    ~Abandon() { transfer->abandon(); }
  } abandon_on_exit{*started};
  auto& receiver = *abandon_on_exit.transfer->events;

  Response response;
  bool has_head = false;
  // curl enforces the total limit; this waits a little longer so that its classified
  // error arrives first.
  for (;;) {
    // This wait starts afresh for each event, 61 s with the default limits, so it does not bound
    // the whole request; CURLOPT_TIMEOUT_MS does.
    auto event = co_await runtime::timeout(limits_.total + std::chrono::seconds(1), receiver.recv());
    if (!event) co_return std::unexpected(Error{ErrorKind::Timeout, "request timed out"});
    // The channel closing without an Error event is the sign of success.
    if (!*event) break;
    if (auto* head = std::get_if<Head>(&**event)) {
      response.status = head->status;
      response.headers = std::move(head->headers);
      has_head = true;
    } else if (auto* chunk = std::get_if<std::string>(&**event)) {
      response.body += *chunk;
    } else {
      // The head and body gathered so far are dropped: a collected response is complete or an
      // error.
      co_return std::unexpected(std::get<Error>(std::move(**event)));
    }
  }
  // Without this check a channel that closed early would pass for a response with status 0.
  if (!has_head) co_return std::unexpected(network("connection closed before a response arrived"));
  co_return response;
}

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Unlike parse_url, this keeps a missing part apart from an empty one, and it takes flags for the
// port lookup.
std::optional<std::string> url_part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<Origin> origin_of(std::string_view url) {
  UrlHandle handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  auto port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  for (auto& c : *host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "[::1]" becomes "::1". The size check leaves a bare "[]" as it is.
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  // curl has already checked that the port is a number in range, so atoi cannot overflow.
  return Origin{std::move(*scheme), std::move(*host), std::atoi(port->c_str())};
}

std::optional<std::string> resolve_location(std::string_view url, std::string_view location) {
  UrlHandle handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return url_part(handle.get(), CURLUPART_URL);
}

bool may_carry_credentials(std::string_view url) {
  const auto parts = parse_url(url);
  // A URL that does not parse may not carry credentials.
  return parts && allows_credentials(*parts);
}

bool is_valid_header_value(std::string_view text) {
  // Read as unsigned so that bytes from 0x80 up, such as UTF-8 text, pass; as negative chars they
  // would fall below 0x20. CR and LF are refused, since they would begin a new header line.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace http
