// SyncError: the error value of the sync library (local store, sync engine and client,
// database engine) and of the operation-log value's decoder. It lives here, below the
// sync library, so that the decoders of this library can return it too. Plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "op_schema/decode_error.hpp"

namespace op_schema {

class SyncError {
 public:
  // In this order; `kind_name` gives the names that the debug form prints.
  enum class Kind : std::uint8_t { ProtobufDecode, JsonSerialization, NotFound, InvalidOp, Io, Network, Other };

  // Payload types are wrapped whole; the text cases take an already rendered message.
  SyncError(DecodeError error);     // NOLINT(google-explicit-constructor): wraps like a conversion
  SyncError(std::error_code error);  // NOLINT(google-explicit-constructor)

  static SyncError protobuf_decode(DecodeError error) { return SyncError(std::move(error)); }
  // The JSON reader's or writer's error, by its own display text.
  static SyncError json_serialization(std::string message) { return {Kind::JsonSerialization, std::move(message)}; }
  static SyncError io(std::error_code error) { return SyncError(error); }
  static SyncError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static SyncError invalid_op(std::string text) { return {Kind::InvalidOp, std::move(text)}; }
  static SyncError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static SyncError other(std::string text) { return {Kind::Other, std::move(text)}; }

  Kind kind() const { return kind_; }

  // "Protobuf decode error: {}", "Other error: {}", ... with the payload's display text.
  std::string to_string() const;
  // The case name followed by the payload's debug form in parentheses: Other("text").
  std::string debug_string() const;

  // The underlying cause: present for ProtobufDecode, JsonSerialization and Io only.
  bool has_source() const;
  const DecodeError* decode_error() const { return std::get_if<DecodeError>(&payload_); }
  const std::error_code* io_error() const { return std::get_if<std::error_code>(&payload_); }
  // The payload of the text cases and the JSON error's text; empty for the others.
  std::string_view text() const;

  static std::string_view kind_name(Kind kind);

  friend bool operator==(const SyncError&, const SyncError&) = default;

 private:
  SyncError(Kind kind, std::string text) : kind_(kind), payload_(std::move(text)) {}

  Kind kind_;
  std::variant<DecodeError, std::string, std::error_code> payload_;
};

}  // namespace op_schema

template <>
struct fmt::formatter<op_schema::SyncError> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const op_schema::SyncError& error, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
  }
};
