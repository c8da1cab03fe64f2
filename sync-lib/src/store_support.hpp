// Byte-level helpers shared by the local store's sources: ids as key bytes, composite keys,
// little-endian numbers, and record decoding into SyncError.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/codec.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/kv_store.hpp"

namespace sync_lib::detail {

using sync_stack_local::Bytes;
using sync_stack_local::BytesView;
using sync_stack_local::KvTable;

// Points every stored database's document back at its database: a document that arrived
// after its database, or was written again without the link (a rebuild replays a
// document's creation while the database record, which it does not rewrite, stays).
SyncResult<void> repair_database_links(const LocalStore& store);

inline BytesView key_of(std::string_view id) {
  return {reinterpret_cast<const std::uint8_t*>(id.data()), id.size()};
}

inline std::string_view text_of(BytesView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Stored bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lenient_text(BytesView bytes);

// The parts joined by one zero byte each.
Bytes composite_key(std::initializer_list<std::string_view> parts);

template <class Integer>
Bytes little_endian(Integer value) {
  static_assert(sizeof(Integer) == 8);
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  Bytes bytes(8);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(bits & 0xff);
    bits >>= 8;
  }
  return bytes;
}

// Whether a stored `document_tags` value links its tag: an empty value (written without a
// stamp), or a stamp followed by 1. A stamp followed by 0 marks a removal.
inline bool is_linked(BytesView link_value) { return link_value.empty() || link_value.back() == 1; }

// The 8 little-endian bytes as a number; none for any other length.
std::optional<std::uint64_t> read_little_endian(BytesView bytes);

// A read stamp as stored (document read state, collection read mark): absent or not 8
// bytes counts as 0.
SyncResult<std::int64_t> stored_read_stamp(const sync_stack_local::KvStore& kv, KvTable table,
                                           BytesView key);

template <class T>
SyncResult<T> from_kv(sync_stack_local::KvResult<T> result) {
  if (!result) return std::unexpected(from_kv_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

template <class R>
SyncResult<R> decode_record(BytesView bytes) {
  auto record = op_schema::decode<R>(bytes);
  if (!record) return std::unexpected(SyncError::protobuf_decode(std::move(record).error()));
  return std::move(*record);
}

template <class R>
SyncResult<void> put_record(const LocalStore& store, KvTable table, const R& record) {
  const Bytes value = op_schema::encode(record);
  return from_kv(store.kv().put(table, key_of(record.id), value));
}

template <class R>
SyncResult<std::optional<R>> get_record(const LocalStore& store, KvTable table,
                                        std::string_view id) {
  auto value = from_kv(store.kv().get(table, key_of(id)));
  if (!value) return std::unexpected(std::move(value).error());
  if (!value->has_value()) return std::optional<R>{};
  auto record = decode_record<R>(**value);
  if (!record) return std::unexpected(std::move(record).error());
  return std::optional<R>{std::move(*record)};
}

// Every record of the table in key order for which `keep` holds; every value is decoded.
template <class R, class Keep>
SyncResult<std::vector<R>> list_records(const LocalStore& store, KvTable table, Keep&& keep) {
  auto pairs = from_kv(store.kv().scan_all(table));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  std::vector<R> records;
  for (const auto& [key, value] : *pairs) {
    auto record = decode_record<R>(value);
    if (!record) return std::unexpected(std::move(record).error());
    if (keep(*record)) records.push_back(std::move(*record));
  }
  return records;
}

// The first record in key order for which `matches` holds; records after it are not decoded.
template <class R, class Matches>
SyncResult<std::optional<R>> find_record(const LocalStore& store, KvTable table,
                                         Matches&& matches) {
  auto pairs = from_kv(store.kv().scan_all(table));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  for (const auto& [key, value] : *pairs) {
    auto record = decode_record<R>(value);
    if (!record) return std::unexpected(std::move(record).error());
    if (matches(*record)) return std::optional<R>{std::move(*record)};
  }
  return std::optional<R>{};
}

}  // namespace sync_lib::detail
