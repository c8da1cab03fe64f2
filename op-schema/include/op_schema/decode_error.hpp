// The error of every protocol-buffer decode in this library: one description and the
// path of (message, field) pairs that led to it, innermost first. Plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace op_schema {

enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

// "Varint", "SixtyFourBit", ...: the names that wire-type errors print.
std::string_view wire_type_name(WireType type);

class DecodeError {
 public:
  using Context = std::pair<std::string_view, std::string_view>;  // (message, field)

  explicit DecodeError(std::string description) : description_(std::move(description)) {}

  const std::string& description() const { return description_; }
  // Innermost first. The names are static strings of the schema.
  const std::vector<Context>& contexts() const { return contexts_; }

  // Called while the failure propagates outwards, so the innermost pair comes first.
  void push_context(std::string_view message, std::string_view field) {
    contexts_.emplace_back(message, field);
  }

  // "failed to decode Protobuf message: {Message}.{field}: ... {description}"
  std::string to_string() const;
  // DecodeError { description: "...", stack: [("Message", "field"), ...] }
  std::string debug_string() const;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;

 private:
  std::string description_;
  std::vector<Context> contexts_;
};

}  // namespace op_schema

template <>
struct fmt::formatter<op_schema::DecodeError> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const op_schema::DecodeError& error, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
  }
};
