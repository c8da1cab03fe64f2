// A UUID as 16 bytes, read from its usual text forms and rendered in the 36-character
// lower-case hyphenated one. A plain value: safe to use from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace agent_tool_manifest {

class Uuid {
 public:
  // Accepts 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that form in braces,
  // or that form after "urn:uuid:"; hexadecimal digits in either case. Nothing else.
  static std::optional<Uuid> parse(std::string_view text);

  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  // e.g. "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01".
  std::string to_string() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_;
};

}  // namespace agent_tool_manifest
