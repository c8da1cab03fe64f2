/*
 * Turns wire types and the two error classes into text, in a display form for messages and a debug
 * form that shows the structure. A `SyncError` pairs its kind with one payload alternative when it
 * is constructed, and the printing code relies on that pairing. Its text is built around the
 * payload's own, so a decode error keeps its field path inside the outer message.
 */
#include <cstdio>

#include "base/utf8.hpp"
#include "op_schema/decode_error.hpp"
#include "op_schema/sync_error.hpp"

namespace op_schema {

using base::utf8::quoted;

std::string_view wire_type_name(WireType type) {
  switch (type) {
    case WireType::Varint: return "Varint";
    case WireType::SixtyFourBit: return "SixtyFourBit";
    case WireType::LengthDelimited: return "LengthDelimited";
    case WireType::StartGroup: return "StartGroup";
    case WireType::EndGroup: return "EndGroup";
    case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
  }
  // Reached only by a value outside the enumerators. `read_key` refuses wire types above 5 before
  // casting, so decoded keys do not get here.
  return "Unknown";
}

std::string DecodeError::to_string() const {
  std::string out = "failed to decode Protobuf message: ";
  // Pairs are printed in stored order. With the one pair (Op, op) and the description "buffer
  // underflow", the result is "failed to decode Protobuf message: Op.op: buffer underflow".
  for (const auto& [message, field] : contexts_) {
    out.append(message).append(".").append(field).append(": ");
  }
  out += description_;
  return out;
}

std::string DecodeError::debug_string() const {
  // Doubled braces are fmt's escape for a single one; the closing brace below is appended without
  // formatting, so it is single.
  std::string out = fmt::format("DecodeError {{ description: {}, stack: [", quoted(description_));
  for (std::size_t i = 0; i < contexts_.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("({}, {})", quoted(contexts_[i].first), quoted(contexts_[i].second));
  }
  out += "] }";
  return out;
}

// This constructor and the next fix the kind that goes with their payload, which lets `to_string`
// dereference `decode_error()` and `io_error()` without a null test.
SyncError::SyncError(DecodeError error) : kind_(Kind::ProtobufDecode), payload_(std::move(error)) {}

SyncError::SyncError(std::error_code error) : kind_(Kind::Io), payload_(error) {}

std::string_view SyncError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::ProtobufDecode: return "ProtobufDecode";
    case Kind::JsonSerialization: return "JsonSerialization";
    case Kind::NotFound: return "NotFound";
    case Kind::InvalidOp: return "InvalidOp";
    case Kind::Io: return "Io";
    case Kind::Network: return "Network";
    case Kind::Other: return "Other";
  }
  return "Unknown";
}

std::string SyncError::to_string() const {
  switch (kind_) {
    case Kind::ProtobufDecode: return "Protobuf decode error: " + decode_error()->to_string();
    case Kind::JsonSerialization: return "JSON serialization error: " + std::string(text());
    case Kind::NotFound: return "Entity not found: " + std::string(text());
    case Kind::InvalidOp: return "Invalid operation: " + std::string(text());
    case Kind::Io: return "IO error: " + io_error()->message();
    case Kind::Network: return "Network error: " + std::string(text());
    case Kind::Other: return "Other error: " + std::string(text());
  }
  return {};
}

std::string SyncError::debug_string() const {
  std::string payload;
  // Chosen by the payload held, not by the kind, so a new text case needs no change here, only a
  // name in `kind_name`.
  if (const auto* decode = decode_error()) {
    payload = decode->debug_string();
  } else if (const auto* io = io_error()) {
    payload = fmt::format("Os {{ code: {}, message: {} }}", io->value(), quoted(io->message()));
  } else {
    payload = quoted(text());
  }
  return fmt::format("{}({})", kind_name(kind_), payload);
}

bool SyncError::has_source() const {
  // A JSON error counts as having a cause although only its text is kept: `decode_error()` and
  // `io_error()` are both null for it.
  return kind_ == Kind::ProtobufDecode || kind_ == Kind::JsonSerialization || kind_ == Kind::Io;
}

// The view points into this object's own string, so it must not outlive the error or be kept
// across an assignment to it.
std::string_view SyncError::text() const {
  if (const auto* text = std::get_if<std::string>(&payload_)) return *text;
  return {};
}

}  // namespace op_schema
