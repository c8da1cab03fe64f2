#include "sync_stack_local/websocket_transport.hpp"

#include <base/host.hpp>
#include <base/log.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/mutex.hpp>
#include <runtime/runtime.hpp>
#include <runtime/select.hpp>
#include <runtime/time.hpp>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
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

#include <array>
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

// The bytes under the WebSocket layer, whichever carrier holds them: TCP, or TLS over
// TCP. Beast instantiates each of its WebSocket operations (handshake, read, write, ping,
// close) for the type of the stream beneath, and inside coroutines every such instance is
// dear to compile; over this one type they exist once, and only the byte-level reads,
// writes and the teardown exist per carrier, behind a virtual call and a type-erased
// handler.
class ByteStream {
 public:
  using executor_type = asio::any_io_executor;
  using IoHandler = asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  using TeardownHandler = asio::any_completion_handler<void(boost::system::error_code)>;

  // The first buffers of a sequence, for one read_some or write_some, which may transfer
  // less than the whole sequence anyway.
  template <class Buffer>
  struct Buffers {
    std::array<Buffer, 16> items;
    std::size_t count = 0;
    const Buffer* begin() const { return items.data(); }
    const Buffer* end() const { return items.data() + count; }
  };

  // Each operation also takes the handler's own executor: the erased handler's executor
  // type cannot be required never to block, which Beast's TCP stream asks of it when it
  // posts a completion, so the carrier binds the handler to this one instead.
  class Carrier {
   public:
    virtual ~Carrier() = default;
    virtual beast::tcp_stream& lowest() = 0;
    virtual void read_some(const Buffers<asio::mutable_buffer>& buffers, asio::any_io_executor executor,
                           IoHandler handler) = 0;
    virtual void write_some(const Buffers<asio::const_buffer>& buffers, asio::any_io_executor executor,
                            IoHandler handler) = 0;
    virtual void teardown(beast::role_type role, asio::any_io_executor executor, TeardownHandler handler) = 0;
  };

  explicit ByteStream(std::unique_ptr<Carrier> carrier) : carrier_(std::move(carrier)) {}

  executor_type get_executor() { return carrier_->lowest().get_executor(); }
  beast::tcp_stream& lowest() { return carrier_->lowest(); }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers<asio::mutable_buffer>& first) {
          auto executor = handler_executor(handler);
          carrier_->read_some(first, std::move(executor), IoHandler(std::move(handler)));
        },
        token, first_buffers<asio::mutable_buffer>(buffers));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers<asio::const_buffer>& first) {
          auto executor = handler_executor(handler);
          carrier_->write_some(first, std::move(executor), IoHandler(std::move(handler)));
        },
        token, first_buffers<asio::const_buffer>(buffers));
  }

  // Found by Beast's WebSocket stream through argument-dependent lookup.
  template <class Handler>
  friend void async_teardown(beast::role_type role, ByteStream& stream, Handler&& handler) {
    auto executor = stream.handler_executor(handler);
    stream.carrier_->teardown(role, std::move(executor), TeardownHandler(std::forward<Handler>(handler)));
  }
  friend void beast_close_socket(ByteStream& stream) { beast::close_socket(stream.lowest()); }

 private:
  template <class Handler>
  asio::any_io_executor handler_executor(const Handler& handler) {
    return asio::get_associated_executor(handler, get_executor());
  }

  template <class Buffer, class Sequence>
  static Buffers<Buffer> first_buffers(const Sequence& sequence) {
    Buffers<Buffer> first;
    for (auto it = asio::buffer_sequence_begin(sequence);
         it != asio::buffer_sequence_end(sequence) && first.count < first.items.size(); ++it) {
      const Buffer buffer(*it);
      if (buffer.size() != 0) first.items[first.count++] = buffer;
    }
    return first;
  }

  std::unique_ptr<Carrier> carrier_;
};

template <class Stream>
class CarrierOver final : public ByteStream::Carrier {
 public:
  explicit CarrierOver(const asio::any_io_executor& executor) requires std::is_same_v<Stream, beast::tcp_stream>
      : stream_(executor) {}
  // The TLS stream refers to its context, which therefore comes first and lives as long.
  CarrierOver(const asio::any_io_executor& executor, std::unique_ptr<ssl::context> context)
      : context_(std::move(context)), stream_(executor, *context_) {}

  Stream& stream() { return stream_; }
  beast::tcp_stream& lowest() override { return beast::get_lowest_layer(stream_); }
  void read_some(const ByteStream::Buffers<asio::mutable_buffer>& buffers, asio::any_io_executor executor,
                 ByteStream::IoHandler handler) override {
    stream_.async_read_some(buffers, asio::bind_executor(std::move(executor), std::move(handler)));
  }
  void write_some(const ByteStream::Buffers<asio::const_buffer>& buffers, asio::any_io_executor executor,
                  ByteStream::IoHandler handler) override {
    stream_.async_write_some(buffers, asio::bind_executor(std::move(executor), std::move(handler)));
  }
  void teardown(beast::role_type role, asio::any_io_executor executor, ByteStream::TeardownHandler handler) override {
    using websocket::async_teardown;
    async_teardown(role, stream_, asio::bind_executor(std::move(executor), std::move(handler)));
  }

 private:
  std::unique_ptr<ssl::context> context_;
  Stream stream_;
};

using PlainCarrier = CarrierOver<beast::tcp_stream>;
using TlsCarrier = CarrierOver<ssl::stream<beast::tcp_stream>>;
using WsStream = websocket::stream<ByteStream>;

// The clock of the runtime that opens the connection: real time in the program, a clock the test moves in tests
// with paused time, so that the silence measure sees the same time as the tick's timer.
const base::Clock& runtime_clock() {
  auto handle = runtime::Handle::current();
  return handle ? handle->clock() : base::real_clock();
}

struct Connection {
  explicit Connection(std::unique_ptr<ByteStream::Carrier> carrier) : ws(ByteStream(std::move(carrier))) {}
  WsStream ws;
  const base::Clock& clock = runtime_clock();
  std::chrono::steady_clock::time_point last_activity = clock.steady_now();
  bool reader_done = false;
  bool declared_dead = false;
  // Set (on the strand) when close() ended the connection: its reader's failed read is
  // the close itself, neither a fault nor a dead peer.
  bool closed_locally = false;
};

runtime::Task<void> tick(std::shared_ptr<Connection> connection, runtime::mpsc::Sender<OutgoingMessage> pings,
                         WebSocketTransportOptions options) {
  for (;;) {
    co_await runtime::sleep(options.ping_interval);
    if (connection->reader_done || connection->closed_locally) co_return;
    const auto now = connection->clock.steady_now();
    const auto elapsed = now > connection->last_activity ? now - connection->last_activity
                                                         : std::chrono::steady_clock::duration::zero();
    if (elapsed > options.dead_after) {
      kLog.warn("WebSocketTransport: no activity for {:.3f}s, declaring dead",
                std::chrono::duration<double>(elapsed).count());
      connection->declared_dead = true;
      boost::system::error_code ignored;
      connection->ws.next_layer().lowest().socket().close(ignored);
      co_return;
    }
    OutgoingMessage ping{OutgoingMessage::Kind::Ping, {}};
    (void)pings.try_send(std::move(ping));  // dropped silently when full or closed
  }
}

bool is_orderly_end(const boost::system::error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof || ec == beast::http::error::end_of_stream;
}

runtime::Task<void> read_connection(std::shared_ptr<Connection> connection,
                                    runtime::mpsc::Sender<TransportMessage> incoming,
                                    runtime::mpsc::Sender<OutgoingMessage> pings, std::shared_ptr<StateWord> state,
                                    std::uint64_t generation, WebSocketTransportOptions options) {
  connection->last_activity = connection->clock.steady_now();
  connection->ws.control_callback([raw = connection.get()](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::close) raw->last_activity = raw->clock.steady_now();
  });
  auto executor = co_await asio::this_coro::executor;
  auto ticker = tick(connection, pings, options);
  asio::co_spawn(executor, std::move(ticker), asio::detached);

  for (;;) {
    beast::flat_buffer buffer;
    auto [ec, bytes] = co_await connection->ws.async_read(buffer, kTuple);
    if (ec) {
      if (!connection->declared_dead && !connection->closed_locally) {
        if (is_orderly_end(ec)) {
          kLog.info("WebSocketTransport: connection closed");
        } else {
          kLog.error("WebSocketTransport recv error: {}", ec.message());
        }
      }
      break;
    }
    connection->last_activity = connection->clock.steady_now();
    TransportMessage message{connection->ws.got_text() ? TransportMessage::Kind::Text : TransportMessage::Kind::Binary,
                             beast::buffers_to_string(buffer.data())};
    auto forwarded = co_await incoming.send(std::move(message));
    if (!forwarded) break;  // nobody takes messages any more
  }
  state->store_if_current(TransportState::Disconnected, generation);
  connection->reader_done = true;
  connection->ws.control_callback();
}

runtime::Task<void> write_connection(std::shared_ptr<Connection> connection,
                                     runtime::mpsc::Receiver<OutgoingMessage> outgoing,
                                     runtime::mpsc::Receiver<Signal> shutdown) {
  for (;;) {
    auto signal = shutdown.try_recv();
    if (signal) {
      // close() was called: the socket goes now, which also ends the reader, instead of
      // staying open until the peer closes it or the silence declares it dead.
      connection->closed_locally = true;
      boost::system::error_code ignored;
      connection->ws.next_layer().lowest().socket().close(ignored);
      co_return;
    }
    if (signal.error() == runtime::mpsc::TryRecvError::Closed) co_return;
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

// Connects and runs the handshakes of one connection; the TCP stream's deadline covers
// TCP, TLS and the upgrade. Resolution comes first and is bounded by the same limit
// through a timeout.
runtime::Task<std::expected<std::shared_ptr<Connection>, boost::system::error_code>> open_connection(
    const ParsedUrl& url, const tcp::resolver::results_type& endpoints, std::chrono::nanoseconds limit,
    const WebSocketTransportOptions& options) {
  // The carrier is made first and never moved: a TCP stream whose deadline is armed
  // cannot be moved into another.
  const auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<ByteStream::Carrier> carrier;
  TlsCarrier* tls_carrier = nullptr;
  if (url.tls) {
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    context->set_default_verify_paths();
    context->set_verify_mode(ssl::verify_peer);
    if (options.extra_trusted_pem) {
      boost::system::error_code pem_ec;
      context->add_certificate_authority(asio::buffer(*options.extra_trusted_pem), pem_ec);
    }
    auto tls = std::make_unique<TlsCarrier>(executor, std::move(context));
    tls_carrier = tls.get();
    carrier = std::move(tls);
  } else {
    carrier = std::make_unique<PlainCarrier>(executor);
  }

  auto& lowest = carrier->lowest();
  lowest.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
  auto [connect_ec, endpoint] = co_await lowest.async_connect(endpoints, kTuple);
  if (connect_ec) co_return std::unexpected(connect_ec);
  // A message larger than one segment leaves in several writes; with Nagle's algorithm the
  // last one waits for the peer's delayed acknowledgement (about 40 ms on Linux) before it
  // is sent. Messages here are whole units, so send each at once.
  boost::system::error_code no_delay_ec;
  lowest.socket().set_option(tcp::no_delay(true), no_delay_ec);
  if (tls_carrier) {
    auto& tls = tls_carrier->stream();
    if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str())) {
      co_return std::unexpected(
          boost::system::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
    }
    tls.set_verify_callback(ssl::host_name_verification(url.host));
    auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, kTuple);
    if (tls_ec) co_return std::unexpected(tls_ec);
  }

  auto connection = std::make_shared<Connection>(std::move(carrier));
  connection->ws.read_message_max(options.max_message_bytes);
  const std::string host_header = url.host + ":" + url.port;
  auto [ws_ec] = co_await connection->ws.async_handshake(host_header, url.target, kTuple);
  // From here on the tasks keep their own time (keep-alive, dead connection).
  connection->ws.next_layer().lowest().expires_never();
  if (ws_ec) co_return std::unexpected(ws_ec);
  co_return connection;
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

runtime::Task<std::expected<void, StoreError>> install(std::shared_ptr<Connection> connection,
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

  // Both tasks run on the connection's strand (the stream's executor): the stream allows
  // one read and one write at a time, started from one thread of control.
  auto strand = connection->ws.get_executor();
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

  // A connection lives on one strand, its handshakes included. The TCP stream's deadline
  // completes on the executor of the step it bounds; on a pool of threads, a deadline
  // that lands while a step completes would otherwise run beside that step and leave the
  // stream believing a later step timed out (an assertion inside Beast, or a socket
  // closed under a healthy connection).
  auto strand = asio::make_strand(executor);
  auto opening = open_connection(*parsed, endpoints, remaining, options);
  boost::system::error_code ec;
  std::expected<void, StoreError> installed;
  auto connection = co_await asio::co_spawn(strand, std::move(opening), asio::use_awaitable);
  if (connection) {
    installed = co_await install(std::move(*connection), *slots, generation, options);
  } else {
    ec = connection.error();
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
