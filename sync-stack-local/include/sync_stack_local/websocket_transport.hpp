// Transport over one WebSocket connection at a time (plain TCP or TLS). A connection is
// served by two detached tasks: a writer that drains the outgoing queue into the socket
// and a reader that forwards data messages into the incoming queue, queues a keep-alive
// ping every interval and declares the connection dead after a silence. Callers only
// touch the two bounded queues and the state byte.
//
// Thread-safety: as Transport. The tasks run on the runtime that runs connect().
#pragma once

#include "sync_stack_local/transport.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace sync_stack_local {

struct WebSocketTransportOptions {
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(5);
  std::chrono::nanoseconds ping_interval = std::chrono::seconds(5);
  // A connection without any frame for longer than this is declared dead at a tick.
  std::chrono::nanoseconds dead_after = std::chrono::seconds(10);
  std::size_t queue_capacity = 512;
  std::size_t max_message_bytes = 64 * 1024 * 1024;
  // Extra certificate authorities (PEM) trusted besides the system's store; for tests
  // against a local peer with its own certificate.
  std::optional<std::string> extra_trusted_pem;
  // The messages themselves carry credentials (a token inside a frame), so every
  // connection is held to the rule for URLs that carry them: no plain ws:// to a host
  // other than this machine.
  bool messages_carry_credentials = false;
};

class WebSocketTransport final : public Transport {
 public:
  explicit WebSocketTransport(WebSocketTransportOptions options = {});
  ~WebSocketTransport() override;

  runtime::Task<std::expected<void, StoreError>> connect(std::string url) override;
  runtime::Task<std::expected<void, StoreError>> close() override;
  runtime::Task<std::expected<void, StoreError>> send(TransportMessage message) override;
  runtime::Task<std::expected<std::optional<TransportMessage>, StoreError>> recv() override;
  std::optional<TransportMessage> try_recv() override;
  TransportState state() const override;

  struct Slots;

 private:
  WebSocketTransportOptions options_;
  std::shared_ptr<Slots> slots_;
};

}  // namespace sync_stack_local
