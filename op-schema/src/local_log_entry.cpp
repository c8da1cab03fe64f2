/*
 * Converts a local log record to and from its stored bytes, and its sequence number to and from a
 * storage key. The value is a fixed header, the encoded `LogEntry`, then a marker byte that is
 * followed by the server cursor if there is one. Numbers in the value are little-endian, while the
 * key is big-endian.
 */
#include "op_schema/local_log_entry.hpp"

#include <cassert>
#include <cstring>

#include "wire.hpp"

namespace op_schema {

namespace {

// Offsets: `local_seq` at 0, `acknowledged` at 8, `undone` at 9, the entry's length at 10 to 13.
constexpr std::size_t kHeaderSize = 14;  // local_seq 8, two flag bytes, length 4

void put_le(std::uint8_t* out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_le(const std::uint8_t* in, int size) {
  std::uint64_t value = 0;
  // The byte is widened before the shift; as a promoted int it could not be shifted by up to 56
  // bits.
  for (int i = 0; i < size; ++i) value |= std::uint64_t{in[i]} << (8 * i);
  return value;
}

}  // namespace

std::vector<std::uint8_t> LocalLogEntry::encode() const {
  const std::size_t entry_length = entry.encoded_len();
  // The length field is 32 bits wide; a larger entry cannot be framed.
  assert(entry_length <= 0xFFFF'FFFFu);
  // The tail is the marker alone (1) or the marker and an 8-byte cursor (9).
  const std::size_t total = kHeaderSize + entry_length + (server_cursor ? 9 : 1);
  std::vector<std::uint8_t> value(total);
  std::uint8_t* out = value.data();
  put_le(out, local_seq, 8);
  out[8] = acknowledged ? 1 : 0;
  out[9] = undone ? 1 : 0;
  put_le(out + 10, entry_length, 4);
  out += kHeaderSize;
  wire::write_body(entry, out);
  assert(out == value.data() + kHeaderSize + entry_length);
  if (server_cursor) {
    *out = 1;
    put_le(out + 1, *server_cursor, 8);
  } else {
    *out = 0;
  }
  return value;
}

std::expected<LocalLogEntry, SyncError> LocalLogEntry::decode(std::span<const std::uint8_t> value) {
  const std::size_t length = value.size();
  if (length < kHeaderSize) return std::unexpected(SyncError::other("Invalid LocalLogEntry format"));
  const std::uint64_t entry_length = get_le(value.data() + 10, 4);
  // The sum is taken in 64 bits, so even the largest 32-bit length cannot wrap past this check.
  if (length < kHeaderSize + entry_length) {
    return std::unexpected(SyncError::other("Invalid LocalLogEntry format"));
  }
  LocalLogEntry result;
  result.local_seq = get_le(value.data(), 8);
  // A flag byte other than 1 reads as false.
  result.acknowledged = value[8] == 1;
  result.undone = value[9] == 1;
  auto entry = LogEntry::decode(value.subspan(kHeaderSize, entry_length));
  if (!entry) return std::unexpected(SyncError::protobuf_decode(std::move(entry).error()));
  result.entry = std::move(*entry);
  const std::size_t rest = length - kHeaderSize - entry_length;
  const std::size_t marker = kHeaderSize + entry_length;
  // A missing marker or a cursor cut short is no error: the cursor just stays empty.
  if (rest >= 9 && value[marker] == 1) result.server_cursor = get_le(value.data() + marker + 1, 8);
  return result;
}

std::array<std::uint8_t, 8> LocalLogEntry::key(std::uint64_t local_seq) {
  std::array<std::uint8_t, 8> key{};
  // High byte first makes bytewise order equal numeric order: 255 ends in 00 FF and 256 in 01 00,
  // whereas low byte first would sort 256 ahead of 255.
  for (int i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(local_seq >> (8 * (7 - i)));
  return key;
}

std::optional<std::uint64_t> LocalLogEntry::seq_from_key(std::span<const std::uint8_t> key) {
  if (key.size() != 8) return std::nullopt;
  std::uint64_t seq = 0;
  for (const std::uint8_t byte : key) seq = (seq << 8) | byte;
  return seq;
}

}  // namespace op_schema
