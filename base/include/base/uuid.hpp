// UUIDs: random identifiers for operations, clients and new records, and the 16-byte value
// read from the usual text forms.
// Thread-safety: plain values and functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Uuid {
 public:
  // Accepts 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that form in braces,
  // or that form after "urn:uuid:"; hexadecimal digits in either case. Nothing else.
  static std::optional<Uuid> parse(std::string_view text);

  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  // The 36-character lower-case hyphenated form, e.g. "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01".
  std::string to_string() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_;
};

// A random (version 4, variant 1) UUID in its 36-character lower-case text form.
std::string new_uuid_v4();

// True for the 8-4-4-4-12 hexadecimal text form (either case).
bool is_uuid_text(std::string_view text);

}  // namespace base
