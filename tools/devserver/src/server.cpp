// The listener and the WebSocket sessions of /sync. Each connection is served by two
// tasks on one strand: a reader that decodes client messages and hands them to the hub,
// and a writer that drains the connection's queue into the socket.
#include "devserver/server.hpp"

#include "access.hpp"
#include "account_api.hpp"
#include "avatar.hpp"
#include "assets.hpp"
#include "body_index.hpp"
#include "body_text.hpp"
#include "chat_proxy.hpp"
#include "collab_store.hpp"
#include "datasource_files.hpp"
#include "device_auth.hpp"
#include "devserver/token.hpp"
#include "materialise.hpp"
#include "op_checks.hpp"
#include "permission_api.hpp"
#include "search_api.hpp"
#include "seed.hpp"
#include "state.hpp"
#include "sync_hub.hpp"

#include <base/expected.hpp>
#include <base/log.hpp>
#include <base/url.hpp>
#include <op_schema/codec.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/time.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <openssl/rand.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <mutex>

namespace devserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr base::Logger kServerLog{"devserver::sync"};
constexpr base::Logger kBodiesLog{"devserver::bodies"};
// Makes asynchronous calls hand back their error code as the first element of a tuple instead of
// throwing. The connection tasks are spawned detached, so an exception would have no one to catch
// it; each caller looks at the code or drops it on purpose.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// The client sends every pending operation in one message.
constexpr std::size_t kReadLimit = op_checks::kMaxFrameBytes;
// Set by serve() before it reads the header, so a peer that connects and stays silent is dropped
// after ten seconds. It goes on counting for the body and the answer unless a handler sets another
// limit or turns it off.
constexpr auto kUpgradeTimeLimit = std::chrono::seconds(10);
constexpr std::string_view kChatPath = "/api/ai/chat/completions";
// 64 MiB for a whole conversation with its attachments, against 64 KiB for the other REST bodies.
constexpr std::size_t kChatBodyLimit = 64 * 1024 * 1024;
// The collaboration server asks here whether a client's token is one this server accepts.
constexpr std::string_view kVerifyTokenPath = "/internal/verify-token";
// The collaboration server asks here whether a token's user may open a page, and whether to write it.
constexpr std::string_view kDocumentAccessPath = "/internal/document-access";
// The REST API of the sync client; the chat proxy's path lies inside it but is served apart.
constexpr std::string_view kRestPrefix = "/api/";
// Account request bodies are a few short texts.
constexpr std::size_t kRestBodyLimit = 64 * 1024;
// Where a datasource's snapshot file is downloaded from, without a token: the address names
// one copy by a random key, as a storage service's presigned address would.
constexpr std::string_view kSnapshotFilePrefix = "/datasource-snapshots/";
// How long such an address serves its copy, and how many copies are held at most.
constexpr std::int64_t kSnapshotFileTtlSecs = 600;
// Each copy is held in memory, so publish_snapshot_file pushes out the one that expires first when
// this number is reached.
constexpr std::size_t kMaxSnapshotFiles = 32;

// The value of `key` in the query of `target`, decoded; empty when absent.
std::string query_value(std::string_view target, std::string_view key) {
  // The first pair with the key wins, and keys are compared as they stand, without decoding. For
  // "/sync?token=a%20b&x" the key "token" gives "a b" and "x" gives an empty text, so a caller
  // cannot tell a key without a value from one that is absent.
  const auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == key) return equals == std::string_view::npos ? "" : base::percent_decode(pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return {};
}

// Without a question mark find() gives npos, and substr then takes the whole target. The view
// points into `target`.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// The token of an "Authorization: Bearer ..." header; empty when the request has none.
template <class Body>
std::string_view bearer_token(const http::request<Body>& request) {
  // The result is a view into the request's header, so the request must outlive it. The scheme is
  // compared exactly, with its capital B and a single space, which are the seven characters cut
  // off.
  const auto authorization = request[http::field::authorization];
  const std::string_view bearer(authorization.data(), authorization.size());
  return bearer.starts_with("Bearer ") ? bearer.substr(7) : std::string_view{};
}

// The segments of a path after its leading slash, each percent-decoded: an id that holds
// a slash arrives as one segment.
std::vector<std::string> path_segments(std::string_view path) {
  // Split first, decoded afterwards: "/api/a%2Fb" gives "api" and "a/b". There is at least one
  // segment, an empty one for "/". A trailing slash adds an empty last segment, so "/api/x/" has
  // three and does not match a route that expects two.
  std::vector<std::string> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    segments.push_back(base::percent_decode(path.substr(0, slash)));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

// The state that the listener, the connections and the poller share. Tasks hold it through
// shared_from_this(), so it outlives the Server object for as long as one of them runs. Three
// locks divide it: `mutex` for what stop() touches, `snapshot_files_mutex` for the downloadable
// copies and `bodies_mutex` for the text index and the collaboration store. Members that start()
// fills before the first connection and that nobody changes later are read without a lock.
struct Server::Impl : std::enable_shared_from_this<Impl> {
  Impl(runtime::Handle handle, ServerOptions server_options, SigningKey signing_key, State state)
      : runtime(std::move(handle)), options(std::move(server_options)), key(std::move(signing_key)),
        hub(std::move(state)) {
    // `options` was built from the moved argument in the initialiser list, so the script and the
    // log are read from the member and not from `server_options`, which is empty by now.
    if (options.chat_script) chat_script.emplace(*options.chat_script);
    if (options.chat_log) chat_log.emplace(*options.chat_log);
  }

  runtime::Handle runtime;
  ServerOptions options;
  SigningKey key;
  SyncHub hub;
  std::optional<chat::ChatScript> chat_script;
  std::optional<chat::ChatLog> chat_log;
  // 0 until the listener is bound. The task that binds writes it before it reports ready and
  // before it accepts, so connections and start() read the final value without a lock.
  std::uint16_t bound_port = 0;
  // The sign-in routes; made once the port is known, before the first connection.
  std::unique_ptr<device_auth::DeviceAuth> device_auth;
  // Set by start() before the listener is spawned and not replaced afterwards.
  std::unique_ptr<assets::Assets> assets;
  // The seed's saved document texts (search_api.hpp).
  std::vector<Seed::Version> versions;
  // The datasources' files, and the copies handed out for download by key.
  std::unique_ptr<datasource_files::DatasourceFiles> datasource_files;
  // One downloadable copy. The bytes are shared, so a download can take a copy of the entry under
  // the lock and go on reading after the entry has been pushed out or has expired.
  struct SnapshotFile {
    std::string datasource_id;
    std::shared_ptr<const std::vector<std::uint8_t>> content;
    std::int64_t expires = 0;  // Unix seconds
  };
  std::mutex snapshot_files_mutex;
  // Keyed by the random part of the download address. Expired entries are removed only when a new
  // copy is published, so a reader has to check `expires` itself.
  std::unordered_map<std::string, SnapshotFile> snapshot_files;

  // What users wrote in their pages (body_index.hpp), read from the collaboration store when one is given.
  std::mutex bodies_mutex;
  // Filled by start() and not emptied afterwards, yet each use goes through `bodies_mutex`,
  // because requests and the poller reach it from different threads.
  std::optional<body_index::BodyIndex> bodies;
  // Empty until the store could be opened, and again after a failed read. Guarded by
  // `bodies_mutex`.
  std::optional<collab_store::CollabStore> collab;
  // Used by poll_bodies() alone, which runs as a single task, so it has no lock.
  std::string last_bodies_failure;
  std::expected<int, std::string> refresh_bodies();
  runtime::Task<void> poll_bodies();
  // The full-text matches of `q` for the search stream.
  search_api::BodySearch body_search(const std::string& q);
  // The seed's versions of a document and those saved from its text.
  std::vector<Seed::Version> versions_of(const std::string& document_id);

  // Guards `is_stopped`, `acceptor` and `open`. It is held only for short looks and changes, never
  // across a co_await, since a suspended task may resume on another thread than the one that took
  // the lock.
  std::mutex mutex;
  bool is_stopped = false;
  // I/O objects live in the frames of the tasks that use them, so that they go with the
  // runtime; these pointers let stop() reach them while they exist.
  tcp::acceptor* acceptor = nullptr;
  // Every open socket with the strand it lives on, so that stop() can close them.
  struct Open {
    asio::any_io_executor strand;
    beast::tcp_stream* stream;
  };
  // A list, because each connection keeps an iterator to its own entry, and that must stay valid
  // while others come and go.
  std::list<Open> open;

  runtime::Task<void> accept_loop(tcp::acceptor& listening);
  runtime::Task<void> serve(tcp::socket socket);
  runtime::Task<void> run_session(websocket::stream<beast::tcp_stream>& ws, std::string user_id);
  runtime::Task<void> serve_chat(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                 http::request_parser<http::empty_body>& header);
  runtime::Task<void> serve_verify_token(beast::tcp_stream& stream, const http::request<http::empty_body>& request);
  // POST /internal/document-access: {"document_id"} with the user's own token as the bearer token.
  http::response<http::string_body> document_access_answer(const http::request<http::string_body>& request);
  // GET /api/orgs/{org}/members-data, GET /api/datasources/{id}/snapshot and the
  // account routes (account_api.hpp).
  http::response<http::string_body> rest_answer(const http::request<http::string_body>& request, std::string_view path);
  // The device sign-in and token refresh (device_auth.hpp).
  http::response<http::string_body> auth_answer(const http::request<http::string_body>& request,
                                                std::string_view target);
  // The signed-in user of a bearer token or a ?token= query, or why there is none.
  std::expected<std::string, std::string> authenticate(std::string_view token);

  // The picture uploads (assets.hpp): the REST routes under /api/assets/, the presigned
  // PUT and the public address.
  rest::Answer asset_api_answer(const http::request<http::string_body>& request,
                                const std::vector<std::string>& segments);
  runtime::Task<void> serve_asset(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                  http::request_parser<http::empty_body>& header);
  // GET /api/datasources/{id}/snapshot for a user who may read it, and the download of the
  // copy it names.
  http::response<http::string_body> snapshot_answer(const http::request<http::string_body>& request,
                                                    const std::string& datasource_id, const std::string& user_id);
  // The key of a copy now downloadable at kSnapshotFilePrefix + key, or why there is none.
  std::expected<std::string, std::string> publish_snapshot_file(SnapshotFile file);
  http::response<http::string_body> snapshot_file_response(const http::request<http::empty_body>& request,
                                                           std::string_view path);
  // Means something only once `bound_port` is set, which holds for any request handler.
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(bound_port); }
  // Takes the time from the configured clock, so expiry follows a clock that the options replace.
  std::int64_t unix_now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(options.clock->system_now().time_since_epoch()).count();
  }
};

namespace {

// Sends frames one at a time in the order they were queued, as a WebSocket stream allows only one
// write in flight. It ends when the queue has no sender left and is drained, or when a send fails.
runtime::Task<void> write_queue(websocket::stream<beast::tcp_stream>& ws, runtime::mpsc::Receiver<Frame> outbox,
                                std::shared_ptr<std::atomic<bool>> writer_done) {
  while (auto frame = co_await outbox.recv()) {
    auto [ec, written] = co_await ws.async_write(asio::buffer(**frame), kTuple);
    if (ec) {
      kServerLog.debug("send failed: {}", ec.message());
      break;
    }
  }
  // Set before the socket is closed: the reader is about to see an error, and this tells it that
  // the writer caused it and that the message is not worth logging again.
  writer_done->store(true);
  // Whatever ended the queue, the reader must end too.
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws).socket().close(ignored);
}

// The base of nearly every answer in this file. Each connection serves one request, hence no
// keep-alive. prepare_payload() derives Content-Length from the body, so a caller that changes the
// body afterwards must call it again; changing just the content type is fine.
template <class Body>
http::response<http::string_body> plain_response(const http::request<Body>& request, http::status status,
                                                 std::string_view body) {
  http::response<http::string_body> response{status, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(false);
  response.body() = std::string(body);
  response.prepare_payload();
  return response;
}

// A user's picture: public, as a CDN's would be, so no token is asked for.
http::response<http::string_body> picture_response(const http::request<http::empty_body>& request,
                                                   std::string_view path) {
  // Other methods, HEAD among them, fall into the same 404 as an unknown picture. The caller has
  // checked that the path starts with the prefix, which makes the cut valid.
  auto png = request.method() == http::verb::get ? avatar::png_for(path.substr(avatar::kPrefix.size())) : std::nullopt;
  if (!png) return plain_response(request, http::status::not_found, "not found");
  auto response = plain_response(request, http::status::ok, *png);
  response.set(http::field::content_type, "image/png");
  return response;
}

// Creates the folder (owner-only: it holds the signing key and everyone's data), loads
// or draws the key, opens the state and applies the seed: the given one, or the demo
// seed when the state is new.
sqlite::Result<void> compute_all_records(State& state) {
  // Recomputes every organisation in one transaction. The commit is part of the lambda, so a
  // failing recomputation and a failing commit both end in the one rollback below; a begin() that
  // fails returns before there is anything to undo.
  VARLO_TRY(state.begin());
  auto computed = [&]() -> sqlite::Result<void> {
    for (const auto& org_id : VARLO_TRY(state.org_ids())) VARLO_TRY(recompute_org(state, org_id));
    return state.commit();
  }();
  if (!computed) state.rollback();
  return computed;
}

// `versions` receives the seed's saved texts, when it is given.
std::expected<std::pair<SigningKey, State>, std::string> open_data_folder(
    const std::filesystem::path& dir, const std::optional<std::filesystem::path>& seed_file,
    std::vector<Seed::Version>* versions = nullptr) {
  // The order matters: the folder has to exist and be closed to others before a key or a database
  // is written into it, and the seed must be in place before the records are computed from it.
  std::error_code fs_error;
  std::filesystem::create_directories(dir, fs_error);
  if (fs_error) return std::unexpected("cannot create " + dir.string() + ": " + fs_error.message());
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected("cannot restrict " + dir.string());
  auto key = SigningKey::load_or_create(dir);
  if (!key) return std::unexpected(key.error());
  auto state = State::open(dir);
  if (!state) return std::unexpected("cannot open the state: " + state.error().message);
  // A seed file is applied at each start, to an existing state too, while the demo seed goes only
  // into a new one. When neither applies, `versions` is left untouched.
  if (seed_file || state->is_new()) {
    auto seed = seed_file ? read_seed(*seed_file) : demo_seed();
    if (!seed) return std::unexpected(seed.error());
    if (auto applied = apply_seed(*state, *seed); !applied) return std::unexpected(applied.error());
    if (versions) *versions = std::move(seed->versions);
  }
  // Comes after the seed, so that organisations the seed has just created are among those
  // computed.
  if (state->lacks_records()) {
    if (auto computed = compute_all_records(*state); !computed) {
      return std::unexpected("cannot compute the records: " + computed.error().message);
    }
  }
  return std::pair{std::move(*key), std::move(*state)};
}

}  // namespace

// Takes connections until stop() closes the acceptor. `listening` belongs to the caller's frame,
// which waits for this loop and so keeps it alive; `self` does the same for the Impl.
runtime::Task<void> Server::Impl::accept_loop(tcp::acceptor& listening) {
  auto self = shared_from_this();
  for (;;) {
    auto [ec, socket] = co_await listening.async_accept(kTuple);
    if (ec) {
      std::lock_guard lock(mutex);
      // Closing the acceptor also arrives here as an error. The flag tells the two apart: after
      // stop() the loop ends, and on another failure it logs and goes on accepting.
      if (is_stopped) co_return;
      kServerLog.warn("accept failed: {}", ec.message());
      continue;
    }
    // A strand of its own for each connection: its reader, its writer and the close that stop()
    // posts never run at the same time, although the runtime may have several threads.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    asio::co_spawn(strand, serve(std::move(socket)), asio::detached);
  }
}

// Serves one connection: reads the header alone, picks a handler by path, and ends after one
// answer unless the request becomes a /sync session. Handlers with a body carry on from the same
// parser and buffer.
runtime::Task<void> Server::Impl::serve(tcp::socket socket) {
  auto self = shared_from_this();
  auto strand = co_await asio::this_coro::executor;
  beast::tcp_stream stream(std::move(socket));
  std::list<Open>::iterator registration;
  {
    std::lock_guard lock(mutex);
    // Tested under the same lock as the insertion. stop() sets the flag and walks the list under
    // that lock too, so a connection is either in the list by then or turns back here.
    if (is_stopped) co_return;
    registration = open.insert(open.end(), Open{strand, &stream});
  }
  // Takes the entry out on each way out of this coroutine, also when a runtime that shuts down
  // destroys the suspended frame. Otherwise `open` would keep a pointer to a stream that no longer
  // exists.
  struct Unregister {
    Impl& impl;
    std::list<Open>::iterator at;
    ~Unregister() {
      std::lock_guard lock(impl.mutex);
      impl.open.erase(at);
    }
  } unregister{*this, registration};

  beast::flat_buffer buffer;
  // empty_body because only the header is read at this point: the handler for the path chooses the
  // body limit and then converts this parser into one with a string body.
  http::request_parser<http::empty_body> parser;
  parser.header_limit(16 * 1024);
  stream.expires_after(kUpgradeTimeLimit);
  auto [read_ec, read_bytes] = co_await http::async_read_header(stream, buffer, parser, kTuple);
  // A silent, slow or broken peer, or a header above 16 KiB, ends here without an answer.
  if (read_ec) co_return;
  const auto& request = parser.get();
  const std::string_view target(request.target().data(), request.target().size());
  // Uploads come first and leave early, since serve_asset allows larger bodies and a longer time
  // than the routes below.
  if (const std::string_view path = path_of(target);
      path.starts_with(assets::kUploadPrefix) || path.starts_with(assets::kCdnPrefix)) {
    co_await serve_asset(stream, buffer, parser);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }
  if (const std::string_view path = path_of(target);
      path == kChatPath || path == kVerifyTokenPath || path == kDocumentAccessPath || path.starts_with(kRestPrefix) ||
      path.starts_with(device_auth::kPrefix)) {
    // The chat path also begins with "/api/", so it must be matched before the general REST
    // branch, whose 64 KiB limit would refuse long conversations.
    if (path == kChatPath) {
      co_await serve_chat(stream, buffer, parser);
    } else if (path == kVerifyTokenPath) {
      co_await serve_verify_token(stream, request);
    } else {
      // Goes on where the header ended. `buffer` may already hold the first bytes of the body, so
      // the same buffer has to be passed to the read.
      http::request_parser<http::string_body> with_body(std::move(parser));
      with_body.body_limit(kRestBodyLimit);
      auto [body_ec, body_bytes] = co_await http::async_read(stream, buffer, with_body, kTuple);
      const auto& whole = with_body.get();
      // An unreadable or oversized body still gets a 400. After the sign-in prefix and the
      // document access path have been ruled out, what remains begins with "/api/", and
      // rest_answer relies on that.
      const auto answer = body_ec ? plain_response(whole, http::status::bad_request, "unreadable request: " + body_ec.message())
                          : path.starts_with(device_auth::kPrefix) ? auth_answer(whole, target)
                          : path == kDocumentAccessPath            ? document_access_answer(whole)
                                                                   : rest_answer(whole, path_of(target));
      (void)co_await http::async_write(stream, answer, kTuple);
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }

  // No bearer token is read here: the random key in the path stands for the permission that
  // snapshot_answer checked when it made the address.
  if (const std::string_view path = path_of(target); path.starts_with(kSnapshotFilePrefix)) {
    (void)co_await http::async_write(stream, snapshot_file_response(request, path), kTuple);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }
  if (const std::string_view path = path_of(target); path.starts_with(avatar::kPrefix)) {
    (void)co_await http::async_write(stream, picture_response(request, path), kTuple);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }

  // The checks only note a refusal, and one place sends it: 404 for another path, 426 for a plain
  // request to /sync and 401 for a bad token. The WebSocket stream is made once none of them
  // applies.
  std::optional<http::response<http::string_body>> refusal;
  std::string user_id;
  if (path_of(target) != "/sync") {
    refusal = plain_response(request, http::status::not_found, "not found");
  } else if (!websocket::is_upgrade(request)) {
    refusal = plain_response(request, http::status::upgrade_required, "WebSocket upgrade required");
  } else {
    // The token is taken from the query here, whereas the REST routes read the Authorization
    // header.
    auto user = authenticate(query_value(target, "token"));
    if (!user) {
      refusal = plain_response(request, http::status::unauthorized, user.error());
    } else {
      user_id = std::move(*user);
    }
  }
  if (refusal) {
    (void)co_await http::async_write(stream, *refusal, kTuple);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }

  // From here on `stream` is an empty shell and `ws` owns the socket, so later code must go
  // through `ws`.
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  {
    // The socket moved into the WebSocket stream; stop() must find it there.
    std::lock_guard lock(mutex);
    registration->stream = &ws.next_layer();
  }
  // The ten seconds for the upgrade are still running and would cut a healthy session. The
  // WebSocket stream brings its own timeouts, set a few lines below, and the two must not run
  // together.
  beast::get_lowest_layer(ws).expires_never();
  // Acknowledgements and broadcasts are small and go out one by one; waiting to gather
  // them (Nagle's algorithm against the peer's delayed acknowledgement) would stall each
  // burst by tens of milliseconds.
  beast::error_code no_delay_ec;
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), no_delay_ec);
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // A larger message makes the read in run_session fail, which ends the connection.
  ws.read_message_max(kReadLimit);
  ws.binary(true);
  // The upgrade request has already been read from the socket, so it is handed over here instead
  // of being read again.
  auto [accept_ec] = co_await ws.async_accept(request, kTuple);
  if (accept_ec) co_return;
  co_await run_session(ws, std::move(user_id));
}

// Runs one client's session until the reader or the writer fails. The hub puts frames into the
// queue, the writer task sends them, and this coroutine reads. Whichever side ends first closes
// the socket, which ends the other.
runtime::Task<void> Server::Impl::run_session(websocket::stream<beast::tcp_stream>& ws, std::string user_id) {
  auto [outbox_tx, outbox_rx] = runtime::mpsc::unbounded<Frame>();
  // Queued before the hub gets the sender, so the announcement is the first frame the client
  // receives, ahead of anything the hub sends.
  if (options.announced_version) {
    op_schema::ServerMessage announcement;
    announcement.message = op_schema::UpdateAvailable{*options.announced_version};
    (void)outbox_tx.try_send(std::make_shared<const std::vector<std::uint8_t>>(op_schema::encode(announcement)));
  }
  auto peer = hub.attach(user_id, std::move(outbox_tx));
  kServerLog.info("sync connection opened for user {}", user_id);

  // The writer lives on this strand and references `ws`, so this frame waits for it.
  auto writer_done = std::make_shared<std::atomic<bool>>(false);
  // Carries a single signal from the writer to the end of this function; with room for one value,
  // try_send needs no reader waiting at that moment.
  auto [done_tx, done_rx] = runtime::mpsc::bounded<bool>(1);
  auto strand = co_await asio::this_coro::executor;
  // The lambda captures nothing and takes everything as parameters: parameters are kept in the
  // coroutine's frame, whereas captures would live in the lambda object, which the detached task
  // can outlast.
  auto writer = [](websocket::stream<beast::tcp_stream>& stream, runtime::mpsc::Receiver<Frame> outbox,
                   std::shared_ptr<std::atomic<bool>> done, runtime::mpsc::Sender<bool> finished) -> runtime::Task<void> {
    co_await write_queue(stream, std::move(outbox), std::move(done));
    (void)finished.try_send(true);
  };
  auto writer_task = writer(ws, std::move(outbox_rx), writer_done, std::move(done_tx));
  asio::co_spawn(strand, std::move(writer_task), asio::detached);

  for (;;) {
    // A new buffer for each message, so nothing of the last one is left in front of the next.
    beast::flat_buffer buffer;
    auto [ec, bytes] = co_await ws.async_read(buffer, kTuple);
    if (ec) {
      // A proper close by the client and an end that the writer brought about are expected, so
      // neither is logged here.
      if (ec != websocket::error::closed && !writer_done->load()) kServerLog.debug("connection ended: {}", ec.message());
      break;
    }
    // Text messages are skipped without ending the session; the protocol is binary.
    if (ws.got_text()) continue;
    const auto data = buffer.cdata();
    auto message = op_checks::read_frame(std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
    if (!message) {
      kServerLog.warn("closing a connection of {}: {}", user_id, message.error());
      break;
    }
    // A frame that reads well but holds no message is passed over, and the connection stays open.
    if (!message->message) continue;
    // Starts out as success, so a message that is neither a push nor a resume has no effect and
    // does not close the connection.
    std::expected<void, std::string> handled;
    if (const auto* push = std::get_if<op_schema::PushOps>(&*message->message)) {
      handled = hub.push(*peer, *push);
    } else if (const auto* resume = std::get_if<op_schema::ResumeFrom>(&*message->message)) {
      handled = hub.resume(*peer, *resume);
    }
    if (!handled) {
      // Nothing was answered, so the client keeps its operations and sends them again
      // on its next connection.
      kServerLog.error("closing a connection of {}: {}", user_id, handled.error());
      break;
    }
  }

  // The order of these steps ends the session without a hang: the hub forgets the peer, the queue
  // loses its sender, and the closed socket makes a write that is still waiting fail. Only then is
  // it sure that the writer will finish and the wait below will return.
  hub.detach(*peer);
  peer.reset();  // the last sender: the writer's queue ends
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().close(ignored);
  // The writer holds a reference to `ws`, which belongs to serve()'s frame. Returning before it
  // has finished would leave it with a dead stream.
  co_await done_rx.recv();
  kServerLog.info("sync connection closed for user {}", user_id);
}

http::response<http::string_body> Server::Impl::auth_answer(const http::request<http::string_body>& request,
                                                            std::string_view target) {
  // The decoded texts stay in named locals until the answer is made, so that `call` can refer to
  // them without owning them.
  const std::string device_code = query_value(target, "device_code");
  const std::string user_code = query_value(target, "user_code");
  const std::string email = query_value(target, "email");
  const std::string method(request.method_string());
  const device_auth::Request call{
      .method = method,
      .path = path_of(target),
      .device_code = device_code,
      .user_code = user_code,
      .email = email,
      .body = request.body(),
      .now = std::chrono::duration_cast<std::chrono::seconds>(options.clock->system_now().time_since_epoch()).count()};
  // The sign-in code gets a function instead of the hub: it passes its work and a test of the
  // result, and the hub runs both. The empty first argument means that no organisation is named as
  // changed.
  const auto answer = device_auth->answer(call, key, [this](auto work, auto is_done) {
    return hub.with_accounts(std::string(), std::move(work), std::move(is_done));
  });
  http::response<http::string_body> response{static_cast<http::status>(answer.status), request.version()};
  response.set(http::field::content_type, answer.content_type);
  // Tokens and codes are not for caches.
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(false);
  response.body() = answer.body;
  response.prepare_payload();
  return response;
}

// A valid signature is not enough: a token may be well signed for a user this data folder does not
// know, so the hub is asked as well. The caller gets the user id, or a text that the routes send
// back with a 401.
std::expected<std::string, std::string> Server::Impl::authenticate(std::string_view token) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(options.clock->system_now().time_since_epoch()).count();
  auto claims = verify_token(key, token, now);
  if (!claims) return std::unexpected(std::string(describe(claims.error())));
  if (!hub.has_user(claims->user_id)) return std::unexpected(std::string("unknown user"));
  return std::move(claims->user_id);
}

namespace {

// Writes the response by hand instead of through Beast, because a streamed answer goes out piece
// by piece with pauses between. A plain answer is sent in one write with its length; a stream uses
// chunked encoding, since it is sent as it goes.
runtime::Task<void> write_answer(beast::tcp_stream& stream, const chat::Answer& answer) {
  std::string_view reason = http::obsolete_reason(static_cast<http::status>(answer.status));
  // Beast names a status it does not know "<unknown-status>"; that text is left out of the status
  // line, which may have an empty reason.
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nConnection: close\r\n", answer.status,
                                 reason == "<unknown-status>" ? "" : reason, answer.content_type);
  if (!answer.is_stream) {
    head += fmt::format("Content-Length: {}\r\n\r\n", answer.body.size());
    head += answer.body;
    (void)co_await asio::async_write(stream, asio::buffer(head), kTuple);
    co_return;
  }
  head += "Cache-Control: no-cache\r\nTransfer-Encoding: chunked\r\n\r\n";
  auto [head_ec, head_bytes] = co_await asio::async_write(stream, asio::buffer(head), kTuple);
  if (head_ec) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (const chat::Answer::Piece& piece : answer.pieces) {
    // The pause comes before the piece's own bytes, so a stall on the first piece delays the start
    // of the text, though the header is already with the client.
    if (piece.stall.count() > 0) {
      timer.expires_after(piece.stall);
      (void)co_await timer.async_wait(kTuple);
    }
    // A piece may consist of a pause alone. It must not be written, because a chunk of length zero
    // marks the end of a chunked body.
    if (piece.bytes.empty()) continue;
    // The length is in hexadecimal and counts bytes: a piece of 26 bytes goes out as "1a", a line
    // break, the bytes and another line break.
    const std::string chunk = fmt::format("{:x}\r\n{}\r\n", piece.bytes.size(), piece.bytes);
    auto [ec, written] = co_await asio::async_write(stream, asio::buffer(chunk), kTuple);
    if (ec) co_return;
  }
  (void)co_await asio::async_write(stream, asio::buffer(std::string_view("0\r\n\r\n")), kTuple);
}

}  // namespace

// Answers a chat request from the script after a fixed row of checks: method, readable body,
// token, wrapper, membership, conversation, script. The first that fails decides the status, so
// moving one changes what a client sees when several things are wrong at once.
runtime::Task<void> Server::Impl::serve_chat(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                             http::request_parser<http::empty_body>& header) {
  auto self = shared_from_this();
  const auto& request = header.get();
  if (request.method() != http::verb::post) {
    co_await write_answer(stream, chat::message_answer(405, "use POST"));
    co_return;
  }
  // Read the body before answering, so that the client always sees the answer.
  http::request_parser<http::string_body> parser(std::move(header));
  // Must be set before the read; otherwise the parser's own default limit for request bodies would
  // apply.
  parser.body_limit(kChatBodyLimit);
  // Replaces the ten seconds set in serve(), which a large conversation could exceed on its way
  // in.
  stream.expires_after(std::chrono::seconds(60));
  auto [read_ec, read_bytes] = co_await http::async_read(stream, buffer, parser, kTuple);
  if (read_ec) {
    co_await write_answer(stream, chat::message_answer(400, "unreadable request: " + read_ec.message()));
    co_return;
  }
  // A scripted answer may pause for as long as its pieces say, and a limit still running would
  // break off the stream.
  stream.expires_never();
  const std::string& body = parser.get().body();
  // Written before the token and the content are checked, so the log also holds requests that are
  // refused further down.
  if (chat_log) chat_log->append(body);

  const auto authorization = parser.get()[http::field::authorization];
  const std::string_view bearer(authorization.data(), authorization.size());
  if (!bearer.starts_with("Bearer ")) {
    co_await write_answer(stream, chat::message_answer(401, "missing bearer token"));
    co_return;
  }
  auto user = authenticate(bearer.substr(7));
  if (!user) {
    co_await write_answer(stream, chat::message_answer(401, user.error()));
    co_return;
  }
  // With these arguments invalid JSON gives a discarded value instead of an exception, and
  // check_wrapper is what turns it away.
  const auto wrapper = nlohmann::json::parse(body, nullptr, false);
  if (auto refused = chat::check_wrapper(wrapper)) {
    co_await write_answer(stream, chat::message_answer(400, *refused));
    co_return;
  }
  // Depends on check_wrapper having passed: on a const value operator[] needs the key to exist,
  // and the conversion throws for anything but a text.
  const std::string org_id = wrapper["org_id"];
  // An empty organisation id skips the membership check; any other one must be an organisation the
  // user belongs to.
  if (!org_id.empty() && !hub.is_member(org_id, *user)) {
    co_await write_answer(stream, chat::message_answer(403, "not a member of organisation " + org_id));
    co_return;
  }
  if (auto refused = chat::check_conversation(wrapper)) {
    co_await write_answer(stream, chat::message_answer(400, *refused));
    co_return;
  }
  // Tested last, so that a server without a script still reports a client's own mistakes as 400,
  // 401 or 403.
  if (!chat_script) {
    co_await write_answer(stream, chat::message_answer(503, "no chat script configured (--chat-script)"));
    co_return;
  }
  co_await write_answer(stream, chat_script->answer(wrapper));
}

// The token comes in the Authorization header, never in the URL, so that no access log
// along the way keeps it.
runtime::Task<void> Server::Impl::serve_verify_token(beast::tcp_stream& stream,
                                                     const http::request<http::empty_body>& request) {
  // Only the header matters here. A body, if one is sent, is not read.
  if (request.method() != http::verb::post) {
    co_await write_answer(stream, chat::message_answer(405, "use POST"));
    co_return;
  }
  auto user = authenticate(bearer_token(request));
  if (!user) {
    co_await write_answer(stream, chat::message_answer(401, user.error()));
    co_return;
  }
  chat::Answer answer;
  answer.content_type = "application/json";
  answer.body = nlohmann::json{{"user_id", *user}}.dump();
  co_await write_answer(stream, answer);
}

http::response<http::string_body> Server::Impl::document_access_answer(const http::request<http::string_body>& request) {
  // plain_response sets a text type, which is replaced here. "no-store" keeps an access decision
  // from being reused after the rights have changed.
  auto json_answer = [&](http::status status, const nlohmann::json& body) {
    auto response = plain_response(request, status, body.dump());
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    return response;
  };
  if (request.method() != http::verb::post) {
    return json_answer(http::status::method_not_allowed, {{"message", "use POST"}});
  }
  // The answer is for the token's own user only: the caller cannot name another.
  auto user = authenticate(bearer_token(request));
  if (!user) return json_answer(http::status::unauthorized, {{"message", user.error()}});
  const auto body = nlohmann::json::parse(request.body(), nullptr, false);
  // Invalid JSON parses to a discarded value, which is no object, so it falls under the same 400
  // as a missing, empty or non-text id. The order of the tests matters, since get_ref throws on a
  // value that is not a string.
  if (!body.is_object() || !body.contains("document_id") || !body["document_id"].is_string() ||
      body["document_id"].get_ref<const std::string&>().empty()) {
    return json_answer(http::status::bad_request, {{"message", "the body must be {\"document_id\": text}"}});
  }
  const std::string& document_id = body["document_id"].get_ref<const std::string&>();
  auto access = hub.page_access(document_id, *user, options.clock->steady_now());
  if (!access) {
    kServerLog.error("access of {} to page {}: {}", *user, document_id, access.error());
    return json_answer(http::status::internal_server_error, {{"message", "cannot read the page's access"}});
  }
  using Access = SyncHub::PageAccess;
  // Unlogged, ReadWrite and ReadOnly all go on to the 200 below; "logged" tells the first of them
  // from the other two. An Unlogged page thus answers "read-write" with "logged" false, a ReadOnly
  // one "read-only" with "logged" true.
  switch (*access) {
    case Access::Gone:
      return json_answer(http::status::forbidden, {{"message", "page " + document_id + " was deleted"}});
    case Access::Denied:
      return json_answer(http::status::forbidden, {{"message", "no access to page " + document_id}});
    case Access::Unlogged:
    case Access::ReadWrite:
    case Access::ReadOnly:
      break;
  }
  return json_answer(http::status::ok, {{"user_id", *user},
                                        {"access", *access == Access::ReadOnly ? "read-only" : "read-write"},
                                        {"logged", *access != Access::Unlogged}});
}

namespace {

// Shapes the view for the client. An empty picture and a missing default role become null instead
// of an empty text, so the client can tell "none" by type.
nlohmann::json members_data_json(const MembersView& view) {
  auto text_or_null = [](const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); };
  nlohmann::json members = nlohmann::json::array();
  for (const auto& m : view.directory.members) {
    members.push_back({{"user_id", m.user_id}, {"name", m.name}, {"email", m.email}, {"picture", text_or_null(m.picture)},
                       {"role_id", m.role_id}, {"role_name", m.role_name}, {"role_slug", m.role_slug}});
  }
  nlohmann::json pending = nlohmann::json::array();
  for (const auto& i : view.directory.invitations) {
    pending.push_back({{"id", i.id}, {"email", i.email}, {"role_id", i.role_id}, {"role_name", i.role_name},
                       {"role_slug", i.role_slug}, {"created_at", i.created_at}});
  }
  nlohmann::json roles = nlohmann::json::array();
  for (const auto& r : view.directory.roles) {
    roles.push_back({{"id", r.id}, {"name", r.name}, {"slug", r.slug}, {"is_built_in", r.is_built_in}});
  }
  const auto& default_role = view.directory.default_role_id;
  return {{"members", std::move(members)},
          {"pending_roles", std::move(pending)},
          {"roles", std::move(roles)},
          {"default_role_id", default_role ? nlohmann::json(*default_role) : nlohmann::json(nullptr)},
          {"caller_role_slug", view.caller_role_slug}};
}

}  // namespace

namespace {

// Turns an answer of the REST modules into HTTP. An error here is a failure of the server, not a
// refusal: the details go to the log, and the client gets a fixed text with status 500.
http::response<http::string_body> rest_response(const http::request<http::string_body>& request,
                                                std::string_view path,
                                                const std::expected<rest::Answer, std::string>& answered) {
  if (!answered) {
    kServerLog.error("request {}: {}", path, answered.error());
    return plain_response(request, http::status::internal_server_error, "cannot change the organisation");
  }
  auto response = plain_response(request, static_cast<http::status>(answered->status), answered->body);
  if (answered->is_json) response.set(http::field::content_type, "application/json");
  // A 204 carries no content, so the type and the body set by plain_response are taken out again,
  // and the payload headers are computed afresh to match.
  if (answered->status == 204) {
    response.erase(http::field::content_type);
    response.body().clear();
    response.prepare_payload();
  }
  return response;
}

}  // namespace

http::response<http::string_body> Server::Impl::rest_answer(const http::request<http::string_body>& request,
                                                            std::string_view path) {
  // The route families are tried in turn and the first that claims the path answers. Each does its
  // own method and token checks, so a new family has to bring them along.
  const auto segments = path_segments(path);
  if (permission_api::is_permission_path(segments)) {
    auto user = authenticate(bearer_token(request));
    if (!user) return plain_response(request, http::status::unauthorized, user.error());
    const auto now = options.clock->system_now();
    const std::string now_text = utc_stamp(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::string_view method(request.method_string().data(), request.method_string().size());
    const permission_api::Call call{method, segments, request.body(), *user, now_text};
    // The shift leaves the low 16 bits zero, so two neighbouring milliseconds are 65,536 apart: 1
    // becomes 65536, 2 becomes 131072.
    auto answered = hub.change_access(*user, static_cast<std::uint64_t>(millis) << 16,
                                      [&](State& state, access::Changes& changes) {
                                        return permission_api::answer(state, call, changes);
                                      });
    return rest_response(request, path, answered);
  }
  if (segments.size() >= 3 && segments[0] == "api" && segments[1] == "assets") {
    // No token check at this point: asset_api_answer authenticates by itself.
    return rest_response(request, path, asset_api_answer(request, segments));
  }
  if (const bool is_search = search_api::is_search_path(segments); is_search || search_api::is_versions_path(segments)) {
    // The method is checked before the token, so a wrong one answers 405 even to a caller who is
    // not signed in.
    if (request.method() != (is_search ? http::verb::post : http::verb::get)) {
      return plain_response(request, http::status::method_not_allowed, is_search ? "use POST" : "use GET");
    }
    auto user = authenticate(bearer_token(request));
    if (!user) return plain_response(request, http::status::unauthorized, user.error());
    auto snapshot = hub.snapshot_for(*user);
    if (!snapshot) return rest_response(request, path, std::unexpected(snapshot.error()));
    if (!is_search) {
      // versions_of does not look at rights. versions_answer does, by means of the snapshot, so
      // its texts must not reach a client by another way.
      return rest_response(request, path, search_api::versions_answer(**snapshot, versions_of(segments[2]), segments));
    }
    const std::string_view target(request.target().data(), request.target().size());
    const search_api::SearchQuery query{query_value(target, "q"), query_value(target, "mode"),
                                        query_value(target, "sort"), query_value(target, "org_id")};
    // The index is asked only in the mode that uses it. Other modes get an empty result, and
    // search_answer then either answers without it or refuses the mode.
    const auto found = query.mode == "knowledge_base" ? body_search(query.q) : search_api::BodySearch{};
    auto response = rest_response(request, path, search_api::search_answer(**snapshot, query, found));
    // Only a success is an event stream; a 400 for an unknown mode or sort key stays plain text.
    if (response.result() == http::status::ok) response.set(http::field::content_type, "text/event-stream");
    return response;
  }
  if (account_api::is_account_path(segments)) {
    auto user = authenticate(bearer_token(request));
    if (!user) return plain_response(request, http::status::unauthorized, user.error());
    const std::string_view target(request.target().data(), request.target().size());
    const std::string q = query_value(target, "q");
    const std::string org_id = query_value(target, "org_id");
    const std::string now = utc_stamp(options.clock->system_now());
    const std::string_view method(request.method_string().data(), request.method_string().size());
    const account_api::Call call{method, segments, q, org_id, request.body(), *user, now};
    const std::string changed_org = segments[1] == "orgs" && method != "GET" ? segments[2] : std::string();
    // The first function does the work on the State, and the second tells the hub whether the
    // answer is a success, so that a refusal can be told from a change that was made.
    auto answered = hub.with_accounts(changed_org, [&](State& state) { return account_api::answer(state, call); },
                                      [](const account_api::Answer& answer) { return answer.is_success(); });
    return rest_response(request, path, answered);
  }
  // The first segment needs no test: serve() sends only paths that begin with "/api/" here, which
  // also makes sure that a second segment exists.
  const bool is_members_data = segments.size() == 4 && segments[1] == "orgs" && segments[3] == "members-data";
  const bool is_snapshot = segments.size() == 4 && segments[1] == "datasources" && segments[3] == "snapshot";
  if (!is_members_data && !is_snapshot) return plain_response(request, http::status::not_found, "not found");
  if (request.method() != http::verb::get) return plain_response(request, http::status::method_not_allowed, "use GET");
  auto user = authenticate(bearer_token(request));
  if (!user) return plain_response(request, http::status::unauthorized, user.error());
  const std::string& id = segments[2];

  if (is_members_data) {
    auto view = hub.members_data(id, *user);
    // Three outcomes: an error is a failure to read and gives 500, an empty view means the caller
    // is not a member and gives 403, and a full one is sent.
    if (!view) {
      kServerLog.error("members data of {}: {}", id, view.error());
      return plain_response(request, http::status::internal_server_error, "cannot read the organisation");
    }
    if (!*view) return plain_response(request, http::status::forbidden, "not a member of organisation " + id);
    auto response = plain_response(request, http::status::ok, members_data_json(**view).dump());
    response.set(http::field::content_type, "application/json");
    return response;
  }

  return snapshot_answer(request, id, *user);
}

// Checks the user's access, has a copy of the datasource made, and answers with a short-lived
// address for it and the cursor it reaches. The file itself travels in a second request, which
// snapshot_file_response serves.
http::response<http::string_body> Server::Impl::snapshot_answer(const http::request<http::string_body>& request,
                                                                const std::string& datasource_id,
                                                                const std::string& user_id) {
  using Access = SyncHub::DatasourceAccess;
  auto home = hub.datasource_access(datasource_id, user_id);
  if (!home) {
    kServerLog.error("snapshot of {}: {}", datasource_id, home.error());
    return plain_response(request, http::status::internal_server_error, "cannot read the datasource");
  }
  switch (home->access) {
    case Access::Unknown: {
      // Its creation may not have arrived yet: not ready, as the client reads it.
      http::response<http::string_body> none{http::status::no_content, request.version()};
      none.keep_alive(false);
      none.prepare_payload();
      return none;
    }
    case Access::Gone:
      return plain_response(request, http::status::not_found, "no datasource " + datasource_id);
    case Access::Denied:
      return plain_response(request, http::status::forbidden, "no access to datasource " + datasource_id);
    case Access::Readable:
      break;
  }
  // Measured with the steady clock and not the configured one, since this is a real duration for
  // the log.
  const auto started = std::chrono::steady_clock::now();
  // The callback lets the file store ask for the log entries after a position it names itself, so
  // this function need not know how far an earlier copy had come.
  auto copy = datasource_files->snapshot(datasource_id, [&](std::uint64_t after) {
    return hub.datasource_log(home->org_id, datasource_id, after);
  });
  if (!copy) {
    kServerLog.error("snapshot of {}: {}", datasource_id, copy.error());
    return plain_response(request, http::status::internal_server_error, "cannot make the snapshot");
  }
  // `content` is shared and not copied, so the map entry and `copy`, whose size is logged below,
  // use the same bytes.
  auto key = publish_snapshot_file({datasource_id, copy->content, unix_now() + kSnapshotFileTtlSecs});
  if (!key) {
    kServerLog.error("snapshot of {}: {}", datasource_id, key.error());
    return plain_response(request, http::status::internal_server_error, "cannot make the snapshot");
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  kServerLog.info("snapshot of datasource {} served to user {}: cursor {}, {} rows, {} bytes, made in {} ms",
                  datasource_id, user_id, copy->cursor, copy->live_rows, copy->content->size(), took.count());
  const nlohmann::json body{{"snapshot_url", base_url() + std::string(kSnapshotFilePrefix) + *key},
                            {"snapshot_cursor", copy->cursor}};
  auto response = plain_response(request, http::status::ok, body.dump());
  response.set(http::field::content_type, "application/json");
  return response;
}

std::expected<std::string, std::string> Server::Impl::publish_snapshot_file(SnapshotFile file) {
  unsigned char random[16];
  // Whoever knows the key can download the file, so a key is never made from a failed draw: the
  // request ends with an error instead.
  if (RAND_bytes(random, sizeof random) != 1) return std::unexpected(std::string("no random bytes for the address"));
  std::string key;
  // Two digits per byte, with a leading zero where needed (10 becomes "0a"), which makes every key
  // 32 characters long.
  for (const unsigned char byte : random) key += fmt::format("{:02x}", byte);
  const std::int64_t now = unix_now();
  std::lock_guard lock(snapshot_files_mutex);
  // Expired copies go first, so that a copy still in use is pushed out only if the live ones alone
  // fill the map.
  std::erase_if(snapshot_files, [&](const auto& entry) { return entry.second.expires <= now; });
  // Runs until there is room for one more: with 32 live copies one is removed and the new one
  // brings the number back to 32. As all copies get the same lifetime, the one that expires first
  // is also the oldest.
  while (snapshot_files.size() >= kMaxSnapshotFiles) {
    const auto oldest = std::ranges::min_element(snapshot_files, {}, [](const auto& entry) { return entry.second.expires; });
    snapshot_files.erase(oldest);
  }
  snapshot_files.emplace(key, std::move(file));
  return key;
}

http::response<http::string_body> Server::Impl::snapshot_file_response(const http::request<http::empty_body>& request,
                                                                       std::string_view path) {
  if (request.method() != http::verb::get) return plain_response(request, http::status::method_not_allowed, "use GET");
  const std::string key(path.substr(kSnapshotFilePrefix.size()));
  // Copied out under the lock, so that the response, which may be large, is put together without
  // holding up other downloads.
  SnapshotFile file;
  {
    std::lock_guard lock(snapshot_files_mutex);
    const auto found = snapshot_files.find(key);
    // An entry past its time can still be in the map, because only publishing clears it, so the
    // time is compared here. Unknown and expired keys get the same answer.
    if (found == snapshot_files.end() || found->second.expires <= unix_now()) {
      return plain_response(request, http::status::not_found, "not found");
    }
    file = found->second;
  }
  kServerLog.info("snapshot file of datasource {} downloaded: {} bytes", file.datasource_id, file.content->size());
  http::response<http::string_body> response{http::status::ok, request.version()};
  response.set(http::field::content_type, "application/vnd.sqlite3");
  response.keep_alive(false);
  response.body().assign(file.content->begin(), file.content->end());
  response.prepare_payload();
  return response;
}

rest::Answer Server::Impl::asset_api_answer(const http::request<http::string_body>& request,
                                            const std::vector<std::string>& segments) {
  // The two routes are /api/assets/upload-url and /api/assets/{id}/confirm. The caller has made
  // sure of three segments, so segments[2] exists in either case.
  const bool is_upload_url = segments.size() == 3 && segments[2] == "upload-url";
  const bool is_confirm = segments.size() == 4 && segments[3] == "confirm";
  if (!is_upload_url && !is_confirm) return rest::text(404, "not found");
  if (request.method() != http::verb::post) return rest::text(405, "use POST");
  auto user = authenticate(bearer_token(request));
  if (!user) return rest::text(401, user.error());
  if (is_confirm) return assets->confirm(segments[2], *user);

  auto upload = assets::read_upload_request(request.body());
  // The error is already a finished answer with its own status and is passed on as it is.
  if (!upload) return upload.error();
  // Only someone who may edit the document puts pictures into it.
  auto may_edit = hub.with_accounts(
      std::string(),
      [&](State& state) -> sqlite::Result<bool> {
        auto resource = access::find_resource(state, access::kDocument, upload->document_id);
        if (!resource) return std::unexpected(resource.error());
        // A document that is not found counts as "may not edit", so the client gets the same 403
        // as for one it has no rights on.
        if (!*resource) return false;
        auto role = access::role_on(state, **resource, access::kDocument, *user);
        if (!role) return std::unexpected(role.error());
        // Compares ranks and not names, so any role at or above "editor" will do. No role at all
        // gives false.
        return *role && access::rank(**role) >= access::rank("editor");
      },
      [](const sqlite::Result<bool>& answer) { return answer.has_value(); });
  // Two layers can fail: the hub's call outside and the work on the State inside. Both must hold a
  // value before the third dereference below reads the decision.
  if (!may_edit || !*may_edit) {
    kServerLog.error("upload request for document {}: {}", upload->document_id,
                     may_edit ? may_edit->error().message : may_edit.error());
    return rest::text(500, "cannot read the document's access");
  }
  if (!**may_edit) return rest::text(403, "no write access to document " + upload->document_id);
  return assets->start_upload(*upload, *user, base_url(), unix_now());
}

// Serves the upload and the public address of pictures. The body is read before the method is
// looked at, so a client still sending gets a proper answer.
runtime::Task<void> Server::Impl::serve_asset(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                              http::request_parser<http::empty_body>& header) {
  auto self = shared_from_this();
  http::request_parser<http::string_body> parser(std::move(header));
  parser.body_limit(assets::kMaxAssetBytes);
  // Gives a large picture a minute instead of the ten seconds set in serve().
  stream.expires_after(std::chrono::seconds(60));
  auto [read_ec, read_bytes] = co_await http::async_read(stream, buffer, parser, kTuple);
  const auto& request = parser.get();
  const std::string_view target(request.target().data(), request.target().size());
  const std::string_view path = path_of(target);
  http::response<http::string_body> response;
  // A body above the limit ends up here too, since the parser reports it as a read error.
  if (read_ec) {
    response = plain_response(request, http::status::bad_request, "unreadable request: " + read_ec.message());
  } else if (path.starts_with(assets::kUploadPrefix)) {
    if (request.method() != http::verb::put) {
      response = plain_response(request, http::status::method_not_allowed, "use PUT");
    } else {
      const std::string asset_id = base::percent_decode(path.substr(assets::kUploadPrefix.size()));
      const auto type = request[http::field::content_type];
      // No bearer token is involved: the expiry and the signature from the address are passed on
      // with the type and the bytes, and the asset store decides by them.
      const auto answer = assets->put(asset_id, std::string_view(type.data(), type.size()), query_value(target, "expires"),
                                      query_value(target, "signature"), request.body(), unix_now());
      response = plain_response(request, static_cast<http::status>(answer.status), answer.body);
    }
  } else if (request.method() != http::verb::get) {
    response = plain_response(request, http::status::method_not_allowed, "use GET");
  } else if (auto published = assets->published(base::percent_decode(path.substr(assets::kCdnPrefix.size())))) {
    response = http::response<http::string_body>{http::status::ok, request.version()};
    response.set(http::field::content_type, published->content_type);
    // Anyone's upload is served from here: never run as a page (an SVG's scripts), never
    // sniffed as another type.
    response.set("content-security-policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    response.set("x-content-type-options", "nosniff");
    response.keep_alive(false);
    response.body() = std::move(published->bytes);
    response.prepare_payload();
  } else {
    response = plain_response(request, http::status::not_found, "not found");
  }
  (void)co_await http::async_write(stream, response, kTuple);
}

// Brings the text index up to date with the collaboration store, then saves the versions that are
// due. It returns the number of pages whose put() reported a change. The lock is held throughout,
// so the poller and a caller of the public method cannot both read from the same cursor, and
// searches wait meanwhile.
std::expected<int, std::string> Server::Impl::refresh_bodies() {
  std::lock_guard lock(bodies_mutex);
  if (!bodies || !options.collab_store) return 0;
  const auto now = options.clock->system_now();
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Opened on first use and kept for later rounds. A store that does not exist yet is an error for
  // this round only.
  if (!collab) {
    auto opened = collab_store::CollabStore::open(*options.collab_store);
    if (!opened) return std::unexpected(opened.error().message);
    collab = std::move(*opened);
  }
  // Each early return inside the lambda leads to the one check below, which drops the store's
  // connection.
  auto read = [&]() -> sqlite::Result<int> {
    // The cursor is kept in the index itself, next to the texts it stands for, so a restart
    // carries on where the last run stopped.
    std::int64_t cursor = VARLO_TRY(bodies->collab_cursor());
    // A counter behind ours: the store was made anew, so all of it is new to us.
    if (cursor > VARLO_TRY(collab->last_change())) cursor = -1;
    constexpr int kBatch = 256;
    int pages = 0;
    for (;;) {
      auto changes = VARLO_TRY(collab->changed_since(cursor, kBatch));
      if (changes.empty()) break;
      // The texts and the new cursor are committed together. If a batch fails, the stored cursor
      // still points before it, and the next round reads the batch again instead of losing its
      // pages.
      VARLO_TRY(bodies->in_transaction([&]() -> sqlite::Result<void> {
        for (const auto& change : changes) {
          // Moved on before the text is read, so a page that cannot be decoded is logged once and
          // passed over until it changes again; otherwise it would hold up those behind it. The
          // last change of a batch sets the cursor, so changes must arrive in ascending order.
          cursor = change.changed;
          auto text = body_text::page_text(change.state);
          if (!text) {
            kBodiesLog.warn("page {} not indexed: {}", change.document_id, text.error());
            continue;
          }
          if (VARLO_TRY(bodies->put(change.document_id, *text, now_ms))) ++pages;
        }
        return bodies->set_collab_cursor(cursor);
      }));
      // A batch that is not full was the last: 600 changes are read as 256, 256 and 88, and the
      // loop ends without a further query. Exactly 512 take a third, empty read.
      if (changes.size() < static_cast<std::size_t>(kBatch)) break;
    }
    // The highest number among a document's seed versions, 0 if it has none. It lets the numbering
    // of saved versions take those into account, as they are not stored in the index.
    const auto last_seed_number = [&](std::string_view document_id) {
      std::int32_t last = 0;
      for (const auto& version : versions) {
        if (version.document_id == document_id) last = std::max(last, version.version_number);
      }
      return last;
    };
    // Called even when no page has changed, because a version falls due by the time that has
    // passed and not by a new edit.
    const int saved = VARLO_TRY(bodies->save_due_versions(
        now_ms, {options.version_pause, options.version_longest}, utc_stamp(now), last_seed_number));
    if (pages > 0 || saved > 0) kBodiesLog.info("pages indexed: {}, versions saved: {}", pages, saved);
    return pages;
  }();
  if (!read) {
    // A store that went away is opened again next time.
    collab.reset();
    return std::unexpected(read.error().message);
  }
  return *read;
}

// Repeats refresh_bodies() until the server stops. It sleeps first, since start() has just done a
// round. The flag is looked at after each sleep, so after stop() the task may live on for up to
// one interval.
runtime::Task<void> Server::Impl::poll_bodies() {
  auto self = shared_from_this();
  for (;;) {
    co_await runtime::sleep(options.body_poll_interval);
    {
      std::lock_guard lock(mutex);
      if (is_stopped) co_return;
    }
    auto refreshed = refresh_bodies();
    const std::string failure = refreshed ? std::string() : refreshed.error();
    // Said once, not every interval: the store may not exist until the collaboration server starts.
    if (failure != last_bodies_failure && !failure.empty()) kBodiesLog.info("collaboration store not read: {}", failure);
    // Success stores an empty text, so the same failure is reported again if it returns after a
    // good round.
    last_bodies_failure = failure;
  }
}

// Finds the matches at once but leaves the passages to a callback, which search_answer calls for
// just the documents it sends. If the index fails, the result is empty and the search goes on with
// titles alone.
search_api::BodySearch Server::Impl::body_search(const std::string& q) {
  search_api::BodySearch found;
  std::lock_guard lock(bodies_mutex);
  if (!bodies) return found;
  auto hits = bodies->search(q);
  if (!hits) {
    kBodiesLog.warn("search for \"{}\" failed: {}", q, hits.error().message);
    return found;
  }
  found.relevance.reserve(hits->size());
  for (auto& hit : *hits) found.relevance.emplace(std::move(hit.document_id), hit.relevance);
  // `q` is copied because the callback outlives this call. It takes `bodies_mutex` itself, which
  // works because the outer lock is released when body_search returns; calling it with the lock
  // held would block forever, as std::mutex cannot be taken twice. It also holds a plain `this`,
  // so it must not be kept beyond the request.
  found.excerpts = [this, q](const std::vector<std::string>& document_ids) {
    std::unordered_map<std::string, search_api::BodyExcerpt> passages;
    std::lock_guard inner(bodies_mutex);
    auto excerpts = bodies->excerpts(q, document_ids);
    if (!excerpts) {
      kBodiesLog.warn("passages for \"{}\" failed: {}", q, excerpts.error().message);
      return passages;
    }
    for (auto& [id, excerpt] : *excerpts) passages.emplace(id, search_api::BodyExcerpt{std::move(excerpt.text), std::move(excerpt.ranges)});
    return passages;
  };
  return found;
}

// Joins two sources without sorting, which versions_answer does later. The seed's versions need no
// lock, because they do not change once the server runs.
std::vector<Seed::Version> Server::Impl::versions_of(const std::string& document_id) {
  std::vector<Seed::Version> own;
  for (const auto& version : versions) {
    if (version.document_id == document_id) own.push_back(version);
  }
  std::lock_guard lock(bodies_mutex);
  if (!bodies) return own;
  auto saved = bodies->versions_of(document_id);
  // A failing index costs only the saved versions: those of the seed are still returned.
  if (!saved) {
    kBodiesLog.warn("versions of {}: {}", document_id, saved.error().message);
    return own;
  }
  own.insert(own.end(), std::make_move_iterator(saved->begin()), std::make_move_iterator(saved->end()));
  return own;
}

// May be called while the poller runs: the lock inside makes one wait for the other.
std::expected<int, std::string> Server::refresh_bodies() { return impl_->refresh_bodies(); }

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Only asks the tasks to end and does not wait for them. They hold the Impl themselves, so
// destroying the Server leaves them with valid state.
Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->bound_port; }

// May be called more than once; later calls return at the flag. post() never runs its function on
// the spot, so the inner locks cannot meet the one held here on the same thread.
void Server::stop() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->is_stopped) return;
  impl_->is_stopped = true;
  // The acceptor and each socket are closed on the executors their operations run on,
  // if they still exist by then.
  if (impl_->acceptor) {
    asio::post(impl_->acceptor->get_executor(), [impl = impl_] {
      std::lock_guard inner(impl->mutex);
      beast::error_code ignored;
      // Looked at again, because the acceptor's task may have ended between the post and this
      // moment and have set the pointer to null.
      if (impl->acceptor) impl->acceptor->close(ignored);
    });
  }
  for (auto& open : impl_->open) {
    asio::post(open.strand, [impl = impl_, stream = open.stream] {
      std::lock_guard inner(impl->mutex);
      // The captured pointer is compared with the entries before it is used. If the connection has
      // ended meanwhile, its entry is gone and nothing is touched.
      for (auto& still_open : impl->open) {
        if (still_open.stream != stream) continue;
        beast::error_code ignored;
        stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream->socket().close(ignored);
      }
    });
  }
}

// Opens everything that lies in the data folder, then starts the listener on the runtime and waits
// for its report. What connections need is in place before the listener is spawned, or set by the
// listener's task before it accepts. Each failure before that ends the start with a message and no
// Server.
std::expected<std::unique_ptr<Server>, std::string> Server::start(runtime::Handle runtime, ServerOptions options) {
  std::vector<Seed::Version> versions;
  auto folder = open_data_folder(options.data_dir, options.seed_file, &versions);
  if (!folder) return std::unexpected(folder.error());
  auto& [key, state] = *folder;

  // Upload addresses are signed with the configured key, else with the data folder's own
  // randomly drawn one: never with a key written into the program.
  std::vector<std::uint8_t> upload_key = key.bytes();
  if (options.upload_signing_key) {
    // An empty key is refused instead of being replaced by the folder's own, so a setting that
    // came out blank is noticed at the start.
    if (options.upload_signing_key->empty()) return std::unexpected(std::string("the upload signing key is empty"));
    upload_key.assign(options.upload_signing_key->begin(), options.upload_signing_key->end());
  }
  // Must be made before the next statement, which moves `options` and `key` away; after that only
  // impl->options may be read.
  auto asset_store =
      std::make_unique<assets::Assets>(options.data_dir / "assets", std::move(upload_key), options.upload_url_ttl_secs);
  auto impl = std::make_shared<Impl>(runtime, std::move(options), std::move(key), std::move(state));
  impl->assets = std::move(asset_store);
  auto datasource_folder = impl->options.data_dir / "datasource-snapshots";
  auto datasources = datasource_files::DatasourceFiles::open(datasource_folder);
  if (!datasources) return std::unexpected(datasources.error());
  impl->datasource_files = std::move(*datasources);
  impl->versions = std::move(versions);
  auto bodies = body_index::BodyIndex::open(impl->options.data_dir / "bodies.sqlite3");
  if (!bodies) return std::unexpected("cannot open the page index: " + bodies.error().message);
  impl->bodies.emplace(std::move(*bodies));
  // The acceptor is made on the runtime so that it uses the runtime's executor.
  auto ready_tx = std::make_shared<std::promise<std::string>>();
  auto ready = ready_tx->get_future();
  // No captures, for the same reason as the writer in run_session: the parameters live in the
  // coroutine's frame. The acceptor lives there too, so it goes when this task ends.
  auto open_acceptor = [](std::shared_ptr<Impl> impl, std::shared_ptr<std::promise<std::string>> ready) -> runtime::Task<void> {
    auto executor = co_await asio::this_coro::executor;
    beast::error_code ec;
    tcp::acceptor acceptor(executor);
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), impl->options.port);
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the ones before it succeeded, so `ec` still holds the first error
    // when it is reported.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      ready->set_value("cannot listen on 127.0.0.1:" + std::to_string(impl->options.port) + ": " + ec.message());
      co_return;
    }
    // Read back from the socket, because with port 0 the system picks a free one. The origin, and
    // with it the sign-in and picture addresses, depends on the real number.
    impl->bound_port = acceptor.local_endpoint().port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(impl->bound_port);
    impl->device_auth = std::make_unique<device_auth::DeviceAuth>(origin, impl->options.token_ttl_secs);
    impl->hub.set_picture_origin(origin);
    {
      std::lock_guard lock(impl->mutex);
      // Published under the lock so that stop() can find the acceptor, and withdrawn by the guard
      // below before the acceptor itself is destroyed, since locals go in reverse order.
      impl->acceptor = &acceptor;
    }
    // Also when a runtime that shuts down destroys this frame.
    struct Forget {
      Impl& impl;
      ~Forget() {
        std::lock_guard lock(impl.mutex);
        impl.acceptor = nullptr;
      }
    } forget{*impl};
    // An empty text means success. It is sent before the loop, which does not return while the
    // server runs; sending it afterwards would leave start() waiting.
    ready->set_value({});
    co_await impl->accept_loop(acceptor);
  };
  if (!runtime.spawn(open_acceptor(impl, ready_tx))) return std::unexpected(std::string("the runtime has shut down"));
  // Blocks the calling thread until the listener's task has reported, so start() must not be
  // called on a thread that the runtime needs to run that task.
  if (auto failure = ready.get(); !failure.empty()) return std::unexpected(failure);
  if (impl->options.collab_store) {
    // A store that cannot be read yet does not stop the server: the poller tries again after each
    // interval.
    if (auto first = impl->refresh_bodies(); !first) kBodiesLog.info("collaboration store not read: {}", first.error());
    if (!runtime.spawn(impl->poll_bodies())) return std::unexpected(std::string("the runtime has shut down"));
  }
  kServerLog.info("listening on 127.0.0.1:{}", impl->bound_port);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

// Issues a token without a running server, by opening the same data folder and using its signing
// key. Opening has its usual effects: a missing folder is created and a seed is applied, so a user
// whom the seed names is already known to the check below.
std::expected<std::string, std::string> issue_token_for(const std::filesystem::path& data_dir,
                                                        const std::optional<std::filesystem::path>& seed_file,
                                                        std::string_view user_id, std::int64_t ttl_seconds,
                                                        const base::Clock& clock) {
  auto folder = open_data_folder(data_dir, seed_file);
  if (!folder) return std::unexpected(folder.error());
  auto& [key, state] = *folder;
  auto known = state.has_user(user_id);
  if (!known) return std::unexpected("cannot read users: " + known.error().message);
  if (!*known) return std::unexpected("unknown user: " + std::string(user_id));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch()).count();
  // The lifetime becomes a point in time: at second 1000 with a lifetime of 3600 the token carries
  // 4600.
  return issue_token(key, user_id, now + ttl_seconds);
}

}  // namespace devserver
