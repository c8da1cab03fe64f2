/*
 * Reads, prints and creates UUIDs. The length of the input picks the accepted text form, whose
 * wrapping is stripped before read_digits packs the digits into 16 bytes. New identifiers take
 * their bytes from the kernel's random source and share the printing path.
 */
#include "base/uuid.hpp"

#include <sys/random.h>

#include <cstdlib>

namespace base {

namespace {

void fill_random(std::uint8_t* out, std::size_t size) {
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so the rest is requested again.
  while (filled < size) {
    ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      // The kernel's generator does not fail once initialised; an error here
      // means the process cannot make identifiers at all.
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hexadecimal digits, skipping a hyphen exactly where the 8-4-4-4-12 form puts one
// when `hyphenated` is set. The caller has checked the length.
std::optional<Uuid> read_digits(std::string_view text, bool hyphenated) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t position = 0;
  for (std::size_t digit = 0; digit < 32; ++digit) {
    // Positions are counted in digits, not characters, so hyphens already skipped do not shift
    // them.
    if (hyphenated && (digit == 8 || digit == 12 || digit == 16 || digit == 20)) {
      if (text[position] != '-') return std::nullopt;
      ++position;
    }
    const int value = hex_value(text[position++]);
    if (value < 0) return std::nullopt;
    // The first digit of a pair moves up when the second arrives: "a7" gives 0x0A, then 0xA7.
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | value);
  }
  return Uuid(bytes);
}

}  // namespace

// Hex digits may be in either case, but the "urn:uuid:" prefix must be lower case. Its 9
// characters plus 36 make the 45, and two braces make the 38.
std::optional<Uuid> Uuid::parse(std::string_view text) {
  constexpr std::string_view urn_prefix = "urn:uuid:";
  switch (text.size()) {
    case 32:
      return read_digits(text, false);
    case 36:
      return read_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return read_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with(urn_prefix)) return std::nullopt;
      return read_digits(text.substr(urn_prefix.size()), true);
    default:
      return std::nullopt;
  }
}

std::string Uuid::to_string() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t index = 0; index < bytes_.size(); ++index) {
    // Two digits to a byte, so these match the hyphens read_digits expects before digits 8, 12, 16
    // and 20.
    if (index == 4 || index == 6 || index == 8 || index == 10) text.push_back('-');
    text.push_back(digits[bytes_[index] >> 4]);
    text.push_back(digits[bytes_[index] & 0xF]);
  }
  return text;
}

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes.data(), bytes.size());
  // The high half of this byte is the version, fixed at 4: 0xF3 becomes 0x43.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // The top two bits are the variant, fixed at binary 10, so this byte's first digit is 8, 9, a or
  // b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes).to_string();
}

// Accepts the plain hyphenated form alone; the length test rules out the other three that parse
// reads.
bool is_uuid_text(std::string_view text) { return text.size() == 36 && Uuid::parse(text).has_value(); }

}  // namespace base
