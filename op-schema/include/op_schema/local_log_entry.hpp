// LocalLogEntry: the value of one entry of the local operation log (table op_log): a
// small binary frame around the encoded LogEntry with the local sequence number, the
// acknowledged and undone flags and the server's cursor. See FORMAT.md for the layout.
// Plain value type; the functions are pure and safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "op_schema/records.hpp"
#include "op_schema/sync_error.hpp"

namespace op_schema {

struct LocalLogEntry {
  std::uint64_t local_seq = 0;
  bool acknowledged = false;
  bool undone = false;
  LogEntry entry;
  std::optional<std::uint64_t> server_cursor;

  // The value bytes, in one allocation of the exact size; never fails.
  std::vector<std::uint8_t> encode() const;
  // Fails with Other "Invalid LocalLogEntry format" for a short frame and with
  // ProtobufDecode when the embedded LogEntry does not decode.
  static std::expected<LocalLogEntry, SyncError> decode(std::span<const std::uint8_t> value);

  // The op_log key: local_seq as 8 big-endian bytes, so that key order is sequence order.
  static std::array<std::uint8_t, 8> key(std::uint64_t local_seq);
  // The sequence number of an op_log key; none when the key is not 8 bytes long.
  static std::optional<std::uint64_t> seq_from_key(std::span<const std::uint8_t> key);

  friend bool operator==(const LocalLogEntry&, const LocalLogEntry&) = default;
};

}  // namespace op_schema
