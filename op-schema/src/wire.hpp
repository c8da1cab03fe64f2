// Wire primitives shared by the generated record codecs: varints, keys, skipping,
// length-delimited spans and the per-type field codecs. Private to the library.
//
// Decoding functions return false on failure and leave the error in the Decoder; the
// callers on the way out push their (message, field) pair, so the innermost pair comes
// first. `depth` is the nesting budget left (100 at the message where decoding started);
// entering an embedded record or skipping a field needs a budget above zero.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "op_schema/decode_error.hpp"
#include "op_schema/records.hpp"

namespace op_schema::wire {

inline constexpr int kRecursionLimit = 100;

// ---------------------------------------------------------------- encoding

constexpr std::size_t varint_size(std::uint64_t value) {
  // 1 byte per started group of 7 bits; value|1 gives 0 one group.
  const int bits = 64 - std::countl_zero(value | 1);
  return static_cast<std::size_t>((bits * 9 + 64) / 64);
}

constexpr std::size_t key_size(std::uint32_t number) { return varint_size(std::uint64_t{number} << 3); }

inline void write_varint(std::uint8_t*& out, std::uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(value);
}

inline void write_key(std::uint8_t*& out, std::uint32_t number, WireType type) {
  write_varint(out, (std::uint64_t{number} << 3) | static_cast<std::uint8_t>(type));
}

inline void write_bytes(std::uint8_t*& out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  out += bytes.size();
}

inline void write_fixed64(std::uint8_t*& out, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
  std::memcpy(out, &value, 8);
  out += 8;
}

// ---------------------------------------------------------------- decoding

struct Decoder {
  const std::uint8_t* pos;
  // The end of the whole input: an embedded record's fields are read against it, and
  // only afterwards checked against the record's own length (see merge_delimited).
  const std::uint8_t* end;
  std::optional<DecodeError> error;

  std::size_t remaining() const { return static_cast<std::size_t>(end - pos); }

  [[gnu::cold]] bool fail(std::string description) {
    error.emplace(std::move(description));
    return false;
  }
  [[gnu::cold]] bool fail_with_context(std::string_view message, std::string_view field) {
    error->push_context(message, field);
    return false;
  }
};

[[gnu::cold]] bool fail_varint(Decoder& d);
bool read_varint_slow(Decoder& d, std::uint64_t& value);

inline bool read_varint(Decoder& d, std::uint64_t& value) {
  if (d.pos < d.end && *d.pos < 0x80) [[likely]] {
    value = *d.pos++;
    return true;
  }
  return read_varint_slow(d, value);
}

bool read_key_slow(Decoder& d, std::uint64_t key, std::uint32_t& number, WireType& type);

inline bool read_key(Decoder& d, std::uint32_t& number, WireType& type) {
  std::uint64_t key = 0;
  if (!read_varint(d, key)) return false;
  const std::uint64_t wire = key & 7;
  if (key > 0xFFFF'FFFF || wire > 5 || key < 8) [[unlikely]] return read_key_slow(d, key, number, type);
  number = static_cast<std::uint32_t>(key >> 3);
  type = static_cast<WireType>(wire);
  return true;
}

[[gnu::cold]] bool fail_wire_type(Decoder& d, WireType actual, WireType expected);

inline bool check_wire_type(Decoder& d, WireType actual, WireType expected) {
  if (actual != expected) [[unlikely]] return fail_wire_type(d, actual, expected);
  return true;
}

// Skips one field of any wire type; a group is skipped up to its matching end.
bool skip_field(Decoder& d, WireType type, std::uint32_t number, int depth);

bool is_utf8(const std::uint8_t* bytes, std::size_t size);

// Reads the length of a length-delimited field and checks it against the input.
inline bool read_length(Decoder& d, std::size_t& length) {
  std::uint64_t value = 0;
  if (!read_varint(d, value)) return false;
  if (value > d.remaining()) [[unlikely]] return d.fail("buffer underflow");
  length = static_cast<std::size_t>(value);
  return true;
}

// Reads an embedded record's length and calls `field` for each key inside it.
template <class ReadField>
bool merge_delimited(Decoder& d, ReadField&& field) {
  std::size_t length = 0;
  if (!read_length(d, length)) return false;
  const std::uint8_t* limit = d.pos + length;
  while (d.pos < limit) {
    std::uint32_t number = 0;
    WireType type{};
    if (!read_key(d, number, type)) return false;
    if (!field(number, type)) return false;
  }
  if (d.pos != limit) [[unlikely]] return d.fail("delimited length exceeded");
  return true;
}

// ---------------------------------------------------------------- generated per record

// Declared for every record by codec.cpp; used by the field codecs of embedded records.
#define OP_SCHEMA_DECLARE_CODEC_(Name)                                                 \
  std::size_t body_len(const Name& record);                                            \
  void write_body(const Name& record, std::uint8_t*& out);                             \
  bool merge_field(Name& record, std::uint32_t number, WireType type, Decoder& d, int depth);
OP_SCHEMA_PLAIN_RECORDS(OP_SCHEMA_DECLARE_CODEC_)
OP_SCHEMA_ENTITY_RECORDS(OP_SCHEMA_DECLARE_CODEC_)
OP_SCHEMA_MESSAGE_RECORDS(OP_SCHEMA_DECLARE_CODEC_)
OP_SCHEMA_DECLARE_CODEC_(Op)
OP_SCHEMA_DECLARE_CODEC_(LogEntry)
OP_SCHEMA_DECLARE_CODEC_(ServerMessage)
OP_SCHEMA_DECLARE_CODEC_(ClientMessage)
#undef OP_SCHEMA_DECLARE_CODEC_

// Merges the fields of one length-delimited occurrence into `record`.
template <class R>
bool merge_message(R& record, WireType type, Decoder& d, int depth) {
  if (!check_wire_type(d, type, WireType::LengthDelimited)) return false;
  if (depth == 0) [[unlikely]] return d.fail("recursion limit reached");
  return merge_delimited(d, [&](std::uint32_t number, WireType field_type) {
    return merge_field(record, number, field_type, d, depth - 1);
  });
}

// ---------------------------------------------------------------- field codecs by type
// field_len(number, value): bytes the field takes (0 when not written).
// write_field(out, number, value): writes it.
// merge_value(value, type, d, depth): merges one occurrence.

// string
inline std::size_t field_len(std::uint32_t number, const std::string& value) {
  if (value.empty()) return 0;
  return key_size(number) + varint_size(value.size()) + value.size();
}
inline void write_field(std::uint8_t*& out, std::uint32_t number, const std::string& value) {
  if (value.empty()) return;
  write_key(out, number, WireType::LengthDelimited);
  write_varint(out, value.size());
  write_bytes(out, value);
}
inline bool merge_value(std::string& value, WireType type, Decoder& d, int /*depth*/) {
  if (!check_wire_type(d, type, WireType::LengthDelimited)) return false;
  std::size_t length = 0;
  if (!read_length(d, length)) return false;
  if (!is_utf8(d.pos, length)) [[unlikely]] {
    return d.fail("invalid string value: data is not UTF-8 encoded");
  }
  value.assign(reinterpret_cast<const char*>(d.pos), length);
  d.pos += length;
  return true;
}

// optional string: written whenever present, even when empty
inline std::size_t field_len(std::uint32_t number, const std::optional<std::string>& value) {
  if (!value) return 0;
  return key_size(number) + varint_size(value->size()) + value->size();
}
inline void write_field(std::uint8_t*& out, std::uint32_t number, const std::optional<std::string>& value) {
  if (!value) return;
  write_key(out, number, WireType::LengthDelimited);
  write_varint(out, value->size());
  write_bytes(out, *value);
}
inline bool merge_value(std::optional<std::string>& value, WireType type, Decoder& d, int depth) {
  if (!value) value.emplace();
  return merge_value(*value, type, d, depth);
}

// repeated string: one occurrence per element, empty elements included
inline std::size_t field_len(std::uint32_t number, const std::vector<std::string>& values) {
  std::size_t total = 0;
  for (const auto& value : values) total += key_size(number) + varint_size(value.size()) + value.size();
  return total;
}
inline void write_field(std::uint8_t*& out, std::uint32_t number, const std::vector<std::string>& values) {
  for (const auto& value : values) {
    write_key(out, number, WireType::LengthDelimited);
    write_varint(out, value.size());
    write_bytes(out, value);
  }
}
inline bool merge_value(std::vector<std::string>& values, WireType type, Decoder& d, int depth) {
  if (!check_wire_type(d, type, WireType::LengthDelimited)) return false;
  std::string value;
  if (!merge_value(value, type, d, depth)) return false;
  values.push_back(std::move(value));
  return true;
}

// varint numbers. int32 is written sign-extended, so a negative value takes ten bytes.
template <class T>
constexpr std::uint64_t varint_bits(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? 1 : 0;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  } else {
    return static_cast<std::uint64_t>(value);
  }
}
template <class T>
concept VarintScalar = std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> ||
                       std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>;

template <VarintScalar T>
inline std::size_t field_len(std::uint32_t number, T value) {
  if (value == T{}) return 0;
  return key_size(number) + varint_size(varint_bits(value));
}
template <VarintScalar T>
inline void write_field(std::uint8_t*& out, std::uint32_t number, T value) {
  if (value == T{}) return;
  write_key(out, number, WireType::Varint);
  write_varint(out, varint_bits(value));
}
template <VarintScalar T>
inline bool merge_value(T& value, WireType type, Decoder& d, int /*depth*/) {
  if (!check_wire_type(d, type, WireType::Varint)) return false;
  std::uint64_t bits = 0;
  if (!read_varint(d, bits)) return false;
  if constexpr (std::is_same_v<T, bool>) {
    value = bits != 0;
  } else {
    // int32 and uint32 keep the low 32 bits.
    value = static_cast<T>(bits);
  }
  return true;
}

// double: 0.0 and -0.0 compare equal to zero and are not written; NaN is written.
inline std::size_t field_len(std::uint32_t number, double value) {
  if (value == 0.0) return 0;
  return key_size(number) + 8;
}
inline void write_field(std::uint8_t*& out, std::uint32_t number, double value) {
  if (value == 0.0) return;
  write_key(out, number, WireType::SixtyFourBit);
  write_fixed64(out, std::bit_cast<std::uint64_t>(value));
}
inline bool merge_value(double& value, WireType type, Decoder& d, int /*depth*/) {
  if (!check_wire_type(d, type, WireType::SixtyFourBit)) return false;
  if (d.remaining() < 8) [[unlikely]] return d.fail("buffer underflow");
  std::uint64_t bits = 0;
  std::memcpy(&bits, d.pos, 8);
  if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
  value = std::bit_cast<double>(bits);
  d.pos += 8;
  return true;
}

// optional embedded record: written whenever present, even when empty (key and 0x00)
template <class R>
inline std::size_t field_len(std::uint32_t number, const std::optional<R>& value) {
  if (!value) return 0;
  const std::size_t length = body_len(*value);
  return key_size(number) + varint_size(length) + length;
}
template <class R>
inline void write_field(std::uint8_t*& out, std::uint32_t number, const std::optional<R>& value) {
  if (!value) return;
  write_key(out, number, WireType::LengthDelimited);
  write_varint(out, body_len(*value));
  write_body(*value, out);
}
template <class R>
inline bool merge_value(std::optional<R>& value, WireType type, Decoder& d, int depth) {
  if (!value) value.emplace();
  return merge_message(*value, type, d, depth);
}

// repeated embedded record: each occurrence is a fresh record, kept only when it decodes
template <class R>
inline std::size_t field_len(std::uint32_t number, const std::vector<R>& values) {
  std::size_t total = 0;
  for (const auto& value : values) {
    const std::size_t length = body_len(value);
    total += key_size(number) + varint_size(length) + length;
  }
  return total;
}
template <class R>
inline void write_field(std::uint8_t*& out, std::uint32_t number, const std::vector<R>& values) {
  for (const auto& value : values) {
    write_key(out, number, WireType::LengthDelimited);
    write_varint(out, body_len(value));
    write_body(value, out);
  }
}
template <class R>
inline bool merge_value(std::vector<R>& values, WireType type, Decoder& d, int depth) {
  if (!check_wire_type(d, type, WireType::LengthDelimited)) return false;
  // Decoded in place: a Document moved into the list would cost a move of each string.
  if (!merge_message(values.emplace_back(), type, d, depth)) {
    values.pop_back();
    return false;
  }
  return true;
}

// map<string, uint64>: each entry an embedded record {1: key, 2: value}, defaults omitted
inline std::size_t map_entry_len(const std::string& key, std::uint64_t value) {
  return field_len(1, key) + field_len(2, value);
}
inline std::size_t field_len(std::uint32_t number, const OrgCursors& entries) {
  std::size_t total = 0;
  for (const auto& [key, value] : entries) {
    const std::size_t length = map_entry_len(key, value);
    total += key_size(number) + varint_size(length) + length;
  }
  return total;
}
inline void write_field(std::uint8_t*& out, std::uint32_t number, const OrgCursors& entries) {
  for (const auto& [key, value] : entries) {
    write_key(out, number, WireType::LengthDelimited);
    write_varint(out, map_entry_len(key, value));
    write_field(out, 1, key);
    write_field(out, 2, value);
  }
}
// An entry adds no context of its own; a later entry with the same key replaces the value.
inline bool merge_value(OrgCursors& entries, WireType type, Decoder& d, int depth) {
  if (!check_wire_type(d, type, WireType::LengthDelimited)) return false;
  if (depth == 0) [[unlikely]] return d.fail("recursion limit reached");
  std::string key;
  std::uint64_t value = 0;
  const bool ok = merge_delimited(d, [&](std::uint32_t number, WireType field_type) {
    switch (number) {
      case 1: return merge_value(key, field_type, d, depth - 1);
      case 2: return merge_value(value, field_type, d, depth - 1);
      default: return skip_field(d, field_type, number, depth - 1);
    }
  });
  if (!ok) return false;
  entries.insert_or_assign(std::move(key), value);
  return true;
}

// ---------------------------------------------------------------- oneof cases

template <class Case, class Variant>
inline std::size_t oneof_len(std::uint32_t number, const Case& value) {
  const std::size_t length = body_len(value);
  return key_size(number) + varint_size(length) + length;
}

template <class Case>
inline void write_oneof(std::uint8_t*& out, std::uint32_t number, const Case& value) {
  write_key(out, number, WireType::LengthDelimited);
  write_varint(out, body_len(value));
  write_body(value, out);
}

// The case already held is merged into; another case is decoded into a fresh record
// that replaces the held one. Replacing before the fresh record has decoded is not
// observable: a failed decode yields no value at all.
template <class Case, class Variant>
inline bool merge_oneof(std::optional<Variant>& slot, WireType type, Decoder& d, int depth) {
  if (slot) {
    if (auto* held = std::get_if<Case>(&*slot)) return merge_message(*held, type, d, depth);
  }
  auto& fresh = slot.emplace(std::in_place_type<Case>);
  return merge_message(std::get<Case>(fresh), type, d, depth);
}

}  // namespace op_schema::wire
