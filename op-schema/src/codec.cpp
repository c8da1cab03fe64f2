// Generates the encoded length, the encoder and the field decoder of every record from
// the field lists of schema.hpp, and instantiates the public codec templates for them.
#include "op_schema/codec.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "wire.hpp"

namespace op_schema {

namespace wire {

// This and the next three macros are each applied to a record's field list, so adding a field to
// the list in schema.hpp extends the order check, the length, the encoder and the decoder
// together. The order check accepts two equal neighbours, but a repeated number still stops the
// build, because it becomes a duplicate case label in the generated switch.
#define OP_SCHEMA_NUMBER_COMMA_(number, name, type) number,
// The length and the writer must skip the same values. A `field_len` that returns 0 while its
// `write_field` still writes, or the reverse, makes the sized buffer wrong.
#define OP_SCHEMA_ADD_LEN_(number, name, type) length += field_len(number, record.name);
// `write_field` moves `out` forward past what it wrote and checks no bound, so it relies on a
// buffer sized by `body_len` for the same, unchanged record.
#define OP_SCHEMA_WRITE_(number, name, type) write_field(out, number, record.name);
// The decoder's wire type is called `type_` in the generated function because `type` is a
// parameter of this macro: written plainly, it would be replaced by the field's C++ type. A
// failing field adds its (record, field) pair to an error that `merge_value` has already set.
#define OP_SCHEMA_MERGE_CASE_(number, name, type)                                            \
  case number:                                                                               \
    if (!merge_value(record.name, type_, d, depth)) [[unlikely]]                             \
      return d.fail_with_context(kName, #name);                                              \
    return true;

// Fields are written in the order of their list, so the list must ascend.
#define OP_SCHEMA_DEFINE_CODEC_(Name)                                                        \
  static_assert(std::ranges::is_sorted(std::array{OP_SCHEMA_FIELDS_##Name(OP_SCHEMA_NUMBER_COMMA_)}), \
                #Name " fields must be listed in ascending number");                         \
  std::size_t body_len(const Name& record) {                                                 \
    std::size_t length = 0;                                                                  \
    OP_SCHEMA_FIELDS_##Name(OP_SCHEMA_ADD_LEN_) return length;                               \
  }                                                                                          \
  void write_body(const Name& record, std::uint8_t*& out) { OP_SCHEMA_FIELDS_##Name(OP_SCHEMA_WRITE_) } \
  bool merge_field(Name& record, std::uint32_t number, WireType type_, Decoder& d, int depth) { \
    static constexpr std::string_view kName = #Name;                                         \
    switch (number) {                                                                        \
      OP_SCHEMA_FIELDS_##Name(OP_SCHEMA_MERGE_CASE_)                                         \
      default: return skip_field(d, type_, number, depth);                                   \
    }                                                                                        \
  }

OP_SCHEMA_PLAIN_RECORDS(OP_SCHEMA_DEFINE_CODEC_)
OP_SCHEMA_DEFINE_CODEC_(LogEntry)
OP_SCHEMA_ENTITY_RECORDS(OP_SCHEMA_DEFINE_CODEC_)
OP_SCHEMA_MESSAGE_RECORDS(OP_SCHEMA_DEFINE_CODEC_)

// A oneof record: its only member holds one case or none; each case is an embedded
// record under its own field number. An error inside a case adds (Owner, member).
#define OP_SCHEMA_ONEOF_LEN_CASE_(tag, Case) \
  [](const Variant& v) { return oneof_len<Case, Variant>(tag, std::get<Case>(v)); },
#define OP_SCHEMA_ONEOF_WRITE_CASE_(tag, Case) \
  [](const Variant& v, std::uint8_t*& out) { write_oneof(out, tag, std::get<Case>(v)); },
#define OP_SCHEMA_ONEOF_MERGE_CASE_(tag, Case)                                               \
  case tag:                                                                                  \
    if (!merge_oneof<Case>(slot, type, d, depth)) [[unlikely]]                     \
      return d.fail_with_context(kOwner, kMember);                                           \
    return true;

#define OP_SCHEMA_DEFINE_ONEOF_(Owner, member_, Variant_, CASES)                             \
  std::size_t body_len(const Owner& record) {                                                \
    using Variant = Variant_;                                                                \
    using LenFn = std::size_t (*)(const Variant&);                                           \
    static constexpr LenFn kLen[] = {CASES(OP_SCHEMA_ONEOF_LEN_CASE_)};                      \
    return record.member_ ? kLen[record.member_->index()](*record.member_) : 0;              \
  }                                                                                          \
  void write_body(const Owner& record, std::uint8_t*& out) {                                 \
    using Variant = Variant_;                                                                \
    using WriteFn = void (*)(const Variant&, std::uint8_t*&);                                \
    static constexpr WriteFn kWrite[] = {CASES(OP_SCHEMA_ONEOF_WRITE_CASE_)};                \
    if (record.member_) kWrite[record.member_->index()](*record.member_, out);               \
  }                                                                                          \
  bool merge_field(Owner& record, std::uint32_t number, WireType type, Decoder& d, int depth) { \
    static constexpr std::string_view kOwner = #Owner;                                       \
    static constexpr std::string_view kMember = #member_;                                    \
    auto& slot = record.member_;                                                             \
    switch (number) {                                                                        \
      CASES(OP_SCHEMA_ONEOF_MERGE_CASE_)                                                     \
      default: return skip_field(d, type, number, depth);                                    \
    }                                                                                        \
  }

OP_SCHEMA_DEFINE_ONEOF_(Op, op, op::Variant, OP_SCHEMA_OP_KINDS)
OP_SCHEMA_DEFINE_ONEOF_(ServerMessage, message, server_message::Message, OP_SCHEMA_SERVER_MESSAGE_CASES)
OP_SCHEMA_DEFINE_ONEOF_(ClientMessage, message, client_message::Message, OP_SCHEMA_CLIENT_MESSAGE_CASES)

// Merges every field of the input up to its end into `record`.
template <class R>
bool merge_top(R& record, Decoder& d) {
  // Empty input is valid and leaves the record as it was. A field that occurs twice is merged
  // twice: a number or string keeps the last value, a list grows, and an optional embedded record
  // is merged into the one already there.
  while (d.pos < d.end) {
    std::uint32_t number = 0;
    WireType type{};
    // A bad key gets no (message, field) pair, since no field is known yet. As an example, the
    // byte 0x12 is 18, which gives number 18 >> 3 = 2 and wire type 18 & 7 = 2, length-delimited.
    if (!read_key(d, number, type)) return false;
    // Fields of the outermost record start with the full budget of 100, and each embedded record
    // passes one less to its own fields. A number that the record does not list is skipped, not
    // refused, so input with additional fields still decodes, but encoding the record again drops
    // them.
    if (!merge_field(record, number, type, d, kRecursionLimit)) return false;
  }
  return true;
}

}  // namespace wire

template <class R>
std::size_t encoded_len(const R& record) {
  // The walk covers the whole tree of embedded records. The writer computes embedded lengths again
  // for their prefixes, so deep nesting repeats this work at each level.
  return wire::body_len(record);
}

template <class R>
std::vector<std::uint8_t> encode(const R& record) {
  // The exact size is needed before writing starts, as the writers neither grow the vector nor
  // check its end.
  const std::size_t length = wire::body_len(record);
  std::vector<std::uint8_t> bytes(length);
  std::uint8_t* out = bytes.data();
  wire::write_body(record, out);
  // Catches a length and a writer that disagree, but only where asserts are enabled; with NDEBUG
  // the mismatch goes unnoticed here.
  assert(out == bytes.data() + length);
  return bytes;
}

template <class R>
std::expected<R, DecodeError> decode(std::span<const std::uint8_t> bytes) {
  // Decoded in place, so that the record is never moved.
  std::expected<R, DecodeError> result(std::in_place);
  wire::Decoder d{bytes.data(), bytes.data() + bytes.size(), std::nullopt};
  // The error may be dereferenced without a test because a false result from the readers means
  // that `fail` has filled it. A new reader must keep to that. The half-filled record is dropped
  // with `result`.
  if (!wire::merge_top(*result, d)) return std::unexpected(std::move(*d.error));
  return result;
}

// Unlike `decode`, this keeps what `record` already holds and adds to it, so merging the same
// bytes twice doubles its lists. On failure the fields read before the error stay merged: if the
// third field is bad, the first two have already changed `record`.
template <class R>
std::expected<void, DecodeError> merge(R& record, std::span<const std::uint8_t> bytes) {
  wire::Decoder d{bytes.data(), bytes.data() + bytes.size(), std::nullopt};
  if (!wire::merge_top(record, d)) return std::unexpected(std::move(*d.error));
  return {};
}

// The template bodies are in this source, so a record type needs a line here before other sources
// can link against its four functions.
#define OP_SCHEMA_INSTANTIATE_(Name)                                                          \
  template std::size_t encoded_len<Name>(const Name&);                                        \
  template std::vector<std::uint8_t> encode<Name>(const Name&);                               \
  template std::expected<Name, DecodeError> decode<Name>(std::span<const std::uint8_t>);      \
  template std::expected<void, DecodeError> merge<Name>(Name&, std::span<const std::uint8_t>);
OP_SCHEMA_PLAIN_RECORDS(OP_SCHEMA_INSTANTIATE_)
OP_SCHEMA_ENTITY_RECORDS(OP_SCHEMA_INSTANTIATE_)
OP_SCHEMA_MESSAGE_RECORDS(OP_SCHEMA_INSTANTIATE_)
OP_SCHEMA_INSTANTIATE_(Op)
OP_SCHEMA_INSTANTIATE_(LogEntry)
OP_SCHEMA_INSTANTIATE_(ServerMessage)
OP_SCHEMA_INSTANTIATE_(ClientMessage)

std::size_t LogEntry::encoded_len() const { return wire::body_len(*this); }

// The qualified name is needed: a plain `encode` would find this member, which takes no argument,
// and hide the template.
std::vector<std::uint8_t> LogEntry::encode() const { return op_schema::encode(*this); }

std::expected<LogEntry, DecodeError> LogEntry::decode(std::span<const std::uint8_t> bytes) {
  return op_schema::decode<LogEntry>(bytes);
}

// A case number unknown to this schema is skipped, so decoding can succeed with `message` empty,
// and callers have to allow for that. If the input holds two different cases, the later one
// replaces the earlier.
std::expected<ServerMessage, DecodeError> ServerMessage::decode(std::span<const std::uint8_t> bytes) {
  return op_schema::decode<ServerMessage>(bytes);
}

// With no case held the result is zero bytes. A held case whose fields are all defaults still
// writes its key and a zero length, so the two remain distinguishable.
std::vector<std::uint8_t> ClientMessage::encode() const { return op_schema::encode(*this); }

}  // namespace op_schema
