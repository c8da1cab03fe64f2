/*
 * Shared conversions between the key-value store's bytes and errors and the types the local store
 * works with. Store errors keep only their display text, and stamps are read from 8-byte
 * little-endian values.
 */
#include "store_support.hpp"

#include "base/utf8.hpp"

namespace sync_lib {

SyncError from_kv_error(const sync_stack_local::StoreError& error) {
  return SyncError::other(error.display());
}

namespace detail {

std::string lenient_text(BytesView bytes) { return base::utf8::decode_lossy(text_of(bytes)); }

Bytes composite_key(std::initializer_list<std::string_view> parts) {
  // Counts the separators too: "ab" and "c" give 2 + 1 + 1 = 4 bytes. Parts should hold no zero
  // byte, or different lists could give the same key.
  std::size_t size = parts.size() == 0 ? 0 : parts.size() - 1;
  for (const auto part : parts) size += part.size();
  Bytes key;
  key.reserve(size);
  bool first = true;
  for (const auto part : parts) {
    if (!first) key.push_back(0x00);
    first = false;
    key.insert(key.end(), part.begin(), part.end());
  }
  return key;
}

std::optional<std::uint64_t> read_little_endian(BytesView bytes) {
  if (bytes.size() != 8) return std::nullopt;
  std::uint64_t value = 0;
  // Goes from the last byte to the first, so bytes 1, 2 and six zeros give 2 * 256 + 1 = 513.
  for (std::size_t index = 8; index-- > 0;) value = (value << 8) | bytes[index];
  return value;
}

SyncResult<std::int64_t> stored_read_stamp(const sync_stack_local::KvStore& kv, KvTable table,
                                           BytesView key) {
  auto value = from_kv(kv.get(table, key));
  if (!value) return std::unexpected(std::move(value).error());
  if (!value->has_value()) return 0;
  return static_cast<std::int64_t>(read_little_endian(**value).value_or(0));
}

}  // namespace detail
}  // namespace sync_lib
