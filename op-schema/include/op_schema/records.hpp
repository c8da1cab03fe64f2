// The records of the sync protocol and of the operation log: the 59 operation kinds and
// the Op union, LogEntry, the entity records, the server's and the client's messages.
// Plain value types generated from the field lists of schema.hpp; every field starts at
// its default (empty, zero, false, absent). Safe to share between threads read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "op_schema/decode_error.hpp"
#include "op_schema/schema.hpp"

namespace op_schema {

// Organisation id to server cursor. Ordered, so that encoding is deterministic.
using OrgCursors = std::map<std::string, std::uint64_t>;

#define OP_SCHEMA_MEMBER_(number, name, type) type name{};
#define OP_SCHEMA_RECORD_(Name)                                 \
  struct Name {                                                 \
    OP_SCHEMA_FIELDS_##Name(OP_SCHEMA_MEMBER_)                  \
    static constexpr std::string_view kMessageName = #Name;     \
    friend bool operator==(const Name&, const Name&) = default; \
  };

// ---- The 59 operation kinds (and UserRole, the element of BulkShareDoc's grants) ----
OP_SCHEMA_PLAIN_RECORDS(OP_SCHEMA_RECORD_)

namespace detail {
template <class Ignored, class... Ts>
struct VariantOfRest {
  using type = std::variant<Ts...>;
};
}  // namespace detail

namespace op {

#define OP_SCHEMA_TYPE_AFTER_COMMA_(tag, Name) , Name
// One alternative per kind, in tag order; the index is the kind's declaration position.
using Variant = detail::VariantOfRest<void OP_SCHEMA_OP_KINDS(OP_SCHEMA_TYPE_AFTER_COMMA_)>::type;

#define OP_SCHEMA_TAG_COMMA_(tag, Name) tag,
// The field number of each kind in Op, by variant index.
inline constexpr std::array<std::uint32_t, std::variant_size_v<Variant>> kTags = {
    OP_SCHEMA_OP_KINDS(OP_SCHEMA_TAG_COMMA_)};
static_assert(kTags.size() == 59);

}  // namespace op

// The change a log entry carries. `op` is absent when the message held no known kind.
struct Op {
  std::optional<op::Variant> op;
  static constexpr std::string_view kMessageName = "Op";
  friend bool operator==(const Op&, const Op&) = default;
};

// One operation with its identity and clock stamp. `op` has three states: absent,
// present without a kind, present with one kind.
struct LogEntry {
  OP_SCHEMA_FIELDS_LogEntry(OP_SCHEMA_MEMBER_)
  static constexpr std::string_view kMessageName = "LogEntry";

  // The exact number of bytes that encode() produces.
  std::size_t encoded_len() const;
  // One allocation of exactly encoded_len() bytes.
  std::vector<std::uint8_t> encode() const;
  static std::expected<LogEntry, DecodeError> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// ---- Entity records (local tables and snapshot lists) ----
OP_SCHEMA_ENTITY_RECORDS(OP_SCHEMA_RECORD_)

// ---- Server and client message records ----
OP_SCHEMA_MESSAGE_RECORDS(OP_SCHEMA_RECORD_)

namespace server_message {
using Message = detail::VariantOfRest<void OP_SCHEMA_SERVER_MESSAGE_CASES(OP_SCHEMA_TYPE_AFTER_COMMA_)>::type;
inline constexpr std::array<std::uint32_t, std::variant_size_v<Message>> kTags = {
    OP_SCHEMA_SERVER_MESSAGE_CASES(OP_SCHEMA_TAG_COMMA_)};
}  // namespace server_message

// What the sync server sends; `message` is absent when the payload held no known case.
struct ServerMessage {
  std::optional<server_message::Message> message;
  static constexpr std::string_view kMessageName = "ServerMessage";

  static std::expected<ServerMessage, DecodeError> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
};

namespace client_message {
using Message = detail::VariantOfRest<void OP_SCHEMA_CLIENT_MESSAGE_CASES(OP_SCHEMA_TYPE_AFTER_COMMA_)>::type;
inline constexpr std::array<std::uint32_t, std::variant_size_v<Message>> kTags = {
    OP_SCHEMA_CLIENT_MESSAGE_CASES(OP_SCHEMA_TAG_COMMA_)};
}  // namespace client_message

// What the client sends; without a case it encodes to nothing.
struct ClientMessage {
  std::optional<client_message::Message> message;
  static constexpr std::string_view kMessageName = "ClientMessage";

  // One allocation of exactly the encoded length; cannot fail.
  std::vector<std::uint8_t> encode() const;

  friend bool operator==(const ClientMessage&, const ClientMessage&) = default;
};

#undef OP_SCHEMA_TAG_COMMA_
#undef OP_SCHEMA_TYPE_AFTER_COMMA_
#undef OP_SCHEMA_RECORD_
#undef OP_SCHEMA_MEMBER_

}  // namespace op_schema
