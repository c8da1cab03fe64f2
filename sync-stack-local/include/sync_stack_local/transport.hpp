// The message pipe over which the sync engine and the collaboration pool talk to their
// servers. One implementation, WebSocketTransport (websocket_transport.hpp); tests of
// the layers above swap in fakes.
//
// Thread-safety: every operation may be called from several tasks at once; state() is
// a single atomic read that never blocks.
#pragma once

#include "sync_stack_local/store_error.hpp"

#include <runtime/task.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace sync_stack_local {

struct TransportMessage {
  enum class Kind : std::uint8_t { Binary = 0, Text = 1 };

  static TransportMessage binary(std::vector<std::uint8_t> bytes) {
    return {Kind::Binary, std::string(bytes.begin(), bytes.end())};
  }
  static TransportMessage text(std::string text) { return {Kind::Text, std::move(text)}; }

  Kind kind = Kind::Binary;
  // The payload bytes; UTF-8 text for Text.
  std::string payload;

  bool operator==(const TransportMessage&) const = default;
};

// 3 is carried unchanged; nothing in this system produces it.
enum class TransportState : std::uint8_t { Disconnected = 0, Connecting = 1, Connected = 2, Other = 3 };

class Transport {
 public:
  virtual ~Transport() = default;

  // Opens a connection to `url` ("ws://" or "wss://", query included) and installs it.
  virtual runtime::Task<std::expected<void, StoreError>> connect(std::string url) = 0;
  // Ends the connection (without a close frame: its socket closes, which stops its reader
  // too; messages still queued may be lost) and forgets it. Always succeeds.
  virtual runtime::Task<std::expected<void, StoreError>> close() = 0;
  // Queues one message, waiting while the outgoing queue is full.
  virtual runtime::Task<std::expected<void, StoreError>> send(TransportMessage message) = 0;
  // The next message, or none when there is no connection or it has ended.
  virtual runtime::Task<std::expected<std::optional<TransportMessage>, StoreError>> recv() = 0;
  // The next message when it has already arrived, taken without waiting; none when
  // nothing is waiting, when there is no connection, or while another task receives. A
  // reader can take what queued up while it was busy and handle it in one go. A
  // transport that cannot tell answers none, and its reader takes one message at a time.
  virtual std::optional<TransportMessage> try_recv() { return std::nullopt; }
  virtual TransportState state() const = 0;
};

}  // namespace sync_stack_local
