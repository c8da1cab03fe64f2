#include "sync_stack_local/websocket_transport.hpp"

#include <base/host.hpp>
#include <base/log.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/mutex.hpp>
#include <runtime/select.hpp>
#include <runtime/time.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <mutex>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace sync_stack_local {
namespace {

constexpr base::Logger kLog{"sync_stack_local::transport"};
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct Signal {};

struct OutgoingMessage {
  enum class Kind : std::uint8_t { Binary, Text, Ping };
  Kind kind = Kind::Binary;
  std::string payload;
};

// The state byte, tagged with the generation of the connect that wrote it, so that the
// reader of an older connection cannot overwrite the state of a newer one.
class StateWord {
 public:
  std::uint64_t begin_generation() { return generations_.fetch_add(1) + 1; }

  void store(TransportState state, std::uint64_t generation) {
    word_.store((generation << 8) | static_cast<std::uint8_t>(state), std::memory_order_release);
  }

  // Stores Disconnected keeping whatever generation is current.
  void store_disconnected() {
    auto current = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(current, current & ~std::uint64_t{0xff}, std::memory_order_release)) {
    }
  }

  // Stores `state` only while `generation` is the latest to have written.
  void store_if_current(TransportState state, std::uint64_t generation) {
    auto current = word_.load(std::memory_order_relaxed);
    while ((current >> 8) == generation) {
      const auto next = (generation << 8) | static_cast<std::uint8_t>(state);
      if (word_.compare_exchange_weak(current, next, std::memory_order_release)) return;
    }
  }

  TransportState load() const {
    const auto byte = static_cast<std::uint8_t>(word_.load(std::memory_order_acquire) & 0xff);
    return byte <= 3 ? static_cast<TransportState>(byte) : TransportState::Disconnected;
  }

 private:
  std::atomic<std::uint64_t> word_{0};
  std::atomic<std::uint64_t> generations_{0};
};

struct Incoming {
  runtime::mpsc::Receiver<TransportMessage> messages;
  // close() sends here so that a recv waiting on the slot lets go of it.
  runtime::mpsc::Receiver<Signal> interrupts;
};

struct ParsedUrl {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;  // path and query
};

std::expected<ParsedUrl, std::string> parse_url(std::string_view url) {
  ParsedUrl parsed;
  std::string_view rest;
  if (url.starts_with("wss://")) {
    parsed.tls = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return std::unexpected(fmt::format("URL error: unsupported URL scheme in {}", url));
  }
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view target = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(std::string("URL error: invalid IPv6 address"));
    parsed.host = std::string(authority.substr(1, close - 1));
    authority = authority.substr(close + 1);
    if (authority.starts_with(':')) parsed.port = std::string(authority.substr(1));
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    parsed.host = std::string(authority.substr(0, colon));
    parsed.port = std::string(authority.substr(colon + 1));
  } else {
    parsed.host = std::string(authority);
  }
  if (parsed.host.empty()) return std::unexpected(std::string("URL error: empty host"));
  if (parsed.port.empty()) parsed.port = parsed.tls ? "443" : "80";
  if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  parsed.target = target.empty() ? "/" : (target.starts_with('?') ? "/" + std::string(target) : std::string(target));
  return parsed;
}

bool carries_credentials(std::string_view url, const ParsedUrl& parsed) {
  const auto scheme_end = url.find("://") + 3;
  const auto authority = url.substr(scheme_end, url.find_first_of("/?#", scheme_end) - scheme_end);
  if (authority.find('@') != std::string_view::npos) return true;
  const auto query_start = parsed.target.find('?');
  if (query_start == std::string::npos) return false;
  const std::string_view query = std::string_view(parsed.target).substr(query_start);
  return query.find("?token=") != std::string_view::npos || query.find("&token=") != std::string_view::npos;
}

template <class Ws>
struct Connection {
  explicit Connection(Ws stream) : ws(std::move(stream)) {}
  std::unique_ptr<ssl::context> tls_context;  // must outlive the stream; set before use
  Ws ws;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  bool reader_done = false;
  bool declared_dead = false;
};

template <class Ws>
runtime::Task<void> tick(std::shared_ptr<Connection<Ws>> connection, runtime::mpsc::Sender<OutgoingMessage> pings,
                         WebSocketTransportOptions options) {
  for (;;) {
    co_await runtime::sleep(options.ping_interval);
    if (connection->reader_done) co_return;
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now > connection->last_activity ? now - connection->last_activity
                                                         : std::chrono::steady_clock::duration::zero();
    if (elapsed > options.dead_after) {
      kLog.warn("WebSocketTransport: no activity for {:.3f}s, declaring dead",
                std::chrono::duration<double>(elapsed).count());
      connection->declared_dead = true;
      boost::system::error_code ignored;
      beast::get_lowest_layer(connection->ws).socket().close(ignored);
      co_return;
    }
    OutgoingMessage ping{OutgoingMessage::Kind::Ping, {}};
    (void)pings.try_send(std::move(ping));  // dropped silently when full or closed
  }
}

bool is_orderly_end(const boost::system::error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof || ec == beast::http::error::end_of_stream;
}

template <class Ws>
runtime::Task<void> read_connection(std::shared_ptr<Connection<Ws>> connection,
                                    runtime::mpsc::Sender<TransportMessage> incoming,
                                    runtime::mpsc::Sender<OutgoingMessage> pings, std::shared_ptr<StateWord> state,
                                    std::uint64_t generation, WebSocketTransportOptions options) {
  connection->last_activity = std::chrono::steady_clock::now();
  connection->ws.control_callback([raw = connection.get()](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::close) raw->last_activity = std::chrono::steady_clock::now();
  });
  auto executor = co_await asio::this_coro::executor;
  auto ticker = tick(connection, pings, options);
  asio::co_spawn(executor, std::move(ticker), asio::detached);

  for (;;) {
    beast::flat_buffer buffer;
    auto [ec, bytes] = co_await connection->ws.async_read(buffer, kTuple);
    if (ec) {
      if (!connection->declared_dead) {
        if (is_orderly_end(ec)) {
          kLog.info("WebSocketTransport: connection closed");
        } else {
          kLog.error("WebSocketTransport recv error: {}", ec.message());
        }
      }
      break;
    }
    connection->last_activity = std::chrono::steady_clock::now();
    TransportMessage message{connection->ws.got_text() ? TransportMessage::Kind::Text : TransportMessage::Kind::Binary,
                             beast::buffers_to_string(buffer.data())};
    auto forwarded = co_await incoming.send(std::move(message));
    if (!forwarded) break;  // nobody takes messages any more
  }
  state->store_if_current(TransportState::Disconnected, generation);
  connection->reader_done = true;
  connection->ws.control_callback();
}

template <class Ws>
runtime::Task<void> write_connection(std::shared_ptr<Connection<Ws>> connection,
                                     runtime::mpsc::Receiver<OutgoingMessage> outgoing,
                                     runtime::mpsc::Receiver<Signal> shutdown) {
  for (;;) {
    auto signal = shutdown.try_recv();
    if (signal || signal.error() == runtime::mpsc::TryRecvError::Closed) co_return;
    auto next = outgoing.try_recv();
    if (!next) {
      if (next.error() == runtime::mpsc::TryRecvError::Closed) co_return;
      co_await runtime::wait_any(outgoing, shutdown);
      continue;
    }
    boost::system::error_code ec;
    switch (next->kind) {
      case OutgoingMessage::Kind::Ping: {
        auto [ping_ec] = co_await connection->ws.async_ping({}, kTuple);
        ec = ping_ec;
        break;
      }
      case OutgoingMessage::Kind::Text:
      case OutgoingMessage::Kind::Binary: {
        connection->ws.text(next->kind == OutgoingMessage::Kind::Text);
        auto [write_ec, written] = co_await connection->ws.async_write(asio::buffer(next->payload), kTuple);
        ec = write_ec;
        break;
      }
    }
    if (ec) {
      kLog.error("WebSocketTransport send failed: {}", ec.message());
      co_return;
    }
  }
}

struct Endpoints {
  runtime::mpsc::Sender<OutgoingMessage> outgoing;
  Incoming incoming;
  runtime::mpsc::Sender<Signal> interrupt;
  runtime::mpsc::Sender<Signal> shutdown;
};

// Runs the handshakes of one connection; the stream's deadline covers TCP, TLS and the
// upgrade. Resolution comes first and is bounded by the same limit through a timeout.
template <class Ws>
runtime::Task<boost::system::error_code> handshake(Connection<Ws>& connection, const ParsedUrl& url,
                                                    const tcp::resolver::results_type& endpoints,
                                                    std::chrono::nanoseconds limit) {
  auto& lowest = beast::get_lowest_layer(connection.ws);
  lowest.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
  auto [connect_ec, endpoint] = co_await lowest.async_connect(endpoints, kTuple);
  if (connect_ec) co_return connect_ec;
  // A message larger than one segment leaves in several writes; with Nagle's algorithm the
  // last one waits for the peer's delayed acknowledgement (about 40 ms on Linux) before it
  // is sent. Messages here are whole units, so send each at once.
  boost::system::error_code no_delay_ec;
  lowest.socket().set_option(tcp::no_delay(true), no_delay_ec);
  if constexpr (!std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>) {
    auto& tls = connection.ws.next_layer();
    if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str())) {
      co_return boost::system::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
    }
    tls.set_verify_callback(ssl::host_name_verification(url.host));
    auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, kTuple);
    if (tls_ec) co_return tls_ec;
  }
  const std::string host_header = url.host + ":" + url.port;
  auto [ws_ec] = co_await connection.ws.async_handshake(host_header, url.target, kTuple);
  // From here on the tasks keep their own time (keep-alive, dead connection).
  lowest.expires_never();
  co_return ws_ec;
}

}  // namespace

struct WebSocketTransport::Slots {
  std::shared_ptr<StateWord> state = std::make_shared<StateWord>();
  runtime::Mutex<std::optional<runtime::mpsc::Sender<OutgoingMessage>>> outgoing_sender;
  runtime::Mutex<std::optional<Incoming>> incoming_receiver;
  runtime::Mutex<std::optional<runtime::mpsc::Sender<Signal>>> shutdown_sender;
  std::mutex interrupt_mutex;
  std::optional<runtime::mpsc::Sender<Signal>> interrupt_sender;
};

namespace {

template <class Ws>
runtime::Task<std::expected<void, StoreError>> install(std::shared_ptr<Connection<Ws>> connection,
                                                      WebSocketTransport::Slots& slots, std::uint64_t generation,
                                                      const WebSocketTransportOptions& options) {
  auto [outgoing_tx, outgoing_rx] = runtime::mpsc::bounded<OutgoingMessage>(options.queue_capacity);
  auto [incoming_tx, incoming_rx] = runtime::mpsc::bounded<TransportMessage>(options.queue_capacity);
  auto [shutdown_tx, shutdown_rx] = runtime::mpsc::unbounded<Signal>();
  auto [interrupt_tx, interrupt_rx] = runtime::mpsc::unbounded<Signal>();
  auto pings = outgoing_tx;
  {
    auto slot = co_await slots.outgoing_sender.lock();
    *slot = std::move(outgoing_tx);
  }
  {
    auto slot = co_await slots.incoming_receiver.lock();
    Incoming incoming{std::move(incoming_rx), std::move(interrupt_rx)};
    *slot = std::move(incoming);
  }
  {
    std::lock_guard lock(slots.interrupt_mutex);
    slots.interrupt_sender = std::move(interrupt_tx);
  }
  {
    auto slot = co_await slots.shutdown_sender.lock();
    *slot = std::move(shutdown_tx);
  }
  slots.state->store(TransportState::Connected, generation);

  // Both tasks share one strand: the stream allows one read and one write at a time,
  // started from one thread of control.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto reader = read_connection(connection, std::move(incoming_tx), std::move(pings), slots.state, generation, options);
  auto writer = write_connection(connection, std::move(outgoing_rx), std::move(shutdown_rx));
  asio::co_spawn(strand, std::move(reader), asio::detached);
  asio::co_spawn(strand, std::move(writer), asio::detached);
  co_return std::expected<void, StoreError>{};
}

std::string connect_failure(const boost::system::error_code& ec) {
  return fmt::format("WebSocket connection failed: {}", ec.message());
}

}  // namespace

WebSocketTransport::WebSocketTransport(WebSocketTransportOptions options)
    : options_(std::move(options)), slots_(std::make_shared<Slots>()) {}

WebSocketTransport::~WebSocketTransport() = default;

TransportState WebSocketTransport::state() const { return slots_->state->load(); }

runtime::Task<std::expected<void, StoreError>> WebSocketTransport::connect(std::string url) {
  auto slots = slots_;
  const auto options = options_;
  const auto generation = slots->state->begin_generation();
  slots->state->store(TransportState::Connecting, generation);
  auto fail = [&](std::string message) {
    slots->state->store_if_current(TransportState::Disconnected, generation);
    return std::unexpected(StoreError::transport(std::move(message)));
  };

  auto parsed = parse_url(url);
  if (!parsed) co_return fail(fmt::format("WebSocket connection failed: {}", parsed.error()));
  if (!parsed->tls && !base::is_loopback_host(parsed->host) &&
      (options.messages_carry_credentials || carries_credentials(url, *parsed))) {
    co_return fail(fmt::format(
        "WebSocket connection failed: refusing to send credentials unencrypted to {}; use wss://", parsed->host));
  }

  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  const auto started = std::chrono::steady_clock::now();
  auto resolving = resolver.async_resolve(parsed->host, parsed->port, kTuple);
  auto resolved = co_await runtime::timeout(options.connect_timeout, std::move(resolving));
  if (!resolved) co_return fail("WebSocket connection timed out");
  auto [resolve_ec, endpoints] = *resolved;
  if (resolve_ec) {
    co_return fail(fmt::format("WebSocket connection failed: failed to lookup address information: {}",
                               resolve_ec.message()));
  }
  const auto remaining = options.connect_timeout - (std::chrono::steady_clock::now() - started);
  if (remaining <= std::chrono::nanoseconds::zero()) co_return fail("WebSocket connection timed out");

  boost::system::error_code ec;
  std::expected<void, StoreError> installed;
  if (parsed->tls) {
    using Ws = websocket::stream<ssl::stream<beast::tcp_stream>>;
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    context->set_default_verify_paths();
    context->set_verify_mode(ssl::verify_peer);
    if (options.extra_trusted_pem) {
      boost::system::error_code pem_ec;
      context->add_certificate_authority(asio::buffer(*options.extra_trusted_pem), pem_ec);
    }
    auto connection = std::make_shared<Connection<Ws>>(Ws(executor, *context));
    connection->tls_context = std::move(context);
    connection->ws.read_message_max(options.max_message_bytes);
    ec = co_await handshake(*connection, *parsed, endpoints, remaining);
    if (!ec) installed = co_await install(connection, *slots, generation, options);
  } else {
    using Ws = websocket::stream<beast::tcp_stream>;
    auto connection = std::make_shared<Connection<Ws>>(Ws(executor));
    connection->ws.read_message_max(options.max_message_bytes);
    ec = co_await handshake(*connection, *parsed, endpoints, remaining);
    if (!ec) installed = co_await install(connection, *slots, generation, options);
  }
  // The stream's expiry usually surfaces as a timeout, but when it lands between two
  // steps of the handshake the next step sees only the cancellation.
  const bool is_past_limit = std::chrono::steady_clock::now() - started >= options.connect_timeout;
  if (ec == beast::error::timeout || (ec == asio::error::operation_aborted && is_past_limit)) {
    co_return fail("WebSocket connection timed out");
  }
  if (ec) co_return fail(connect_failure(ec));
  co_return installed;
}

runtime::Task<std::expected<void, StoreError>> WebSocketTransport::close() {
  auto slots = slots_;
  {
    // First let a recv that waits on the incoming slot go, so that step 3 is not held up.
    std::lock_guard lock(slots->interrupt_mutex);
    if (slots->interrupt_sender) (void)slots->interrupt_sender->try_send(Signal{});
    slots->interrupt_sender.reset();
  }
  {
    auto slot = co_await slots->shutdown_sender.lock();
    if (*slot) (void)(*slot)->try_send(Signal{});
    slot->reset();
  }
  {
    auto slot = co_await slots->outgoing_sender.lock();
    slot->reset();
  }
  {
    auto slot = co_await slots->incoming_receiver.lock();
    slot->reset();
  }
  slots->state->store_disconnected();
  co_return std::expected<void, StoreError>{};
}

runtime::Task<std::expected<void, StoreError>> WebSocketTransport::send(TransportMessage message) {
  auto slots = slots_;
  auto slot = co_await slots->outgoing_sender.lock();
  if (!*slot) co_return std::unexpected(StoreError::transport("not connected"));
  OutgoingMessage outgoing;
  outgoing.kind = message.kind == TransportMessage::Kind::Text ? OutgoingMessage::Kind::Text
                                                                : OutgoingMessage::Kind::Binary;
  outgoing.payload = std::move(message.payload);
  auto queued = co_await (*slot)->send(std::move(outgoing));
  if (!queued) co_return std::unexpected(StoreError::transport("send failed: channel closed"));
  co_return std::expected<void, StoreError>{};
}

runtime::Task<std::expected<std::optional<TransportMessage>, StoreError>> WebSocketTransport::recv() {
  using Result = std::expected<std::optional<TransportMessage>, StoreError>;
  auto slots = slots_;
  auto slot = co_await slots->incoming_receiver.lock();
  if (!*slot) co_return Result{std::nullopt};
  auto& incoming = **slot;
  for (;;) {
    auto message = incoming.messages.try_recv();
    if (message) co_return Result{std::move(*message)};
    if (message.error() == runtime::mpsc::TryRecvError::Closed) co_return Result{std::nullopt};
    if (incoming.interrupts.try_recv()) co_return Result{std::nullopt};  // close() is under way
    co_await runtime::wait_any(incoming.messages, incoming.interrupts);
  }
}

std::optional<TransportMessage> WebSocketTransport::try_recv() {
  auto slot = slots_->incoming_receiver.try_lock();
  if (!slot || !**slot) return std::nullopt;
  auto message = (**slot)->messages.try_recv();
  if (!message) return std::nullopt;
  return std::move(*message);
}

}  // namespace sync_stack_local
