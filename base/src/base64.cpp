#include <base/base64.hpp>

#include <array>
#include <cstdint>

namespace base::base64 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> kDecodeTable = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}();

std::uint8_t sextet(char c) { return kDecodeTable[static_cast<unsigned char>(c)]; }

}  // namespace

std::string_view message(DecodeError error) {
  switch (error) {
    case DecodeError::Length:
      return "Base64 text length is not a multiple of four";
    case DecodeError::Character:
      return "invalid character in Base64 text";
    case DecodeError::TrailingBits:
      return "non-zero trailing bits in Base64 text";
  }
  return "invalid Base64 text";
}

void encode_into(std::string& out, std::string_view bytes) {
  const std::size_t whole = bytes.size() / 3 * 3;
  const std::size_t begin = out.size();
  out.resize(begin + (bytes.size() + 2) / 3 * 4);
  char* cursor = out.data() + begin;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < whole; i += 3) {
    const std::uint32_t n = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *cursor++ = kAlphabet[(n >> 18) & 63];
    *cursor++ = kAlphabet[(n >> 12) & 63];
    *cursor++ = kAlphabet[(n >> 6) & 63];
    *cursor++ = kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest == 0) return;
  std::uint32_t n = std::uint32_t{in[whole]} << 16;
  if (rest == 2) n |= std::uint32_t{in[whole + 1]} << 8;
  *cursor++ = kAlphabet[(n >> 18) & 63];
  *cursor++ = kAlphabet[(n >> 12) & 63];
  *cursor++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
  *cursor = '=';
}

std::string encode(std::string_view bytes) {
  std::string out;
  encode_into(out, bytes);
  return out;
}

std::expected<std::string, DecodeError> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(DecodeError::Length);
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_chars = text.size() - padding;
  std::string out;
  out.resize(text.size() / 4 * 3 - padding);
  auto* cursor = reinterpret_cast<unsigned char*>(out.data());
  const std::size_t whole = data_chars / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint8_t a = sextet(text[i]);
    const std::uint8_t b = sextet(text[i + 1]);
    const std::uint8_t c = sextet(text[i + 2]);
    const std::uint8_t d = sextet(text[i + 3]);
    // Sextets are below 64 and the mark of a foreign character is 0xFF, so one test covers all four.
    if (((a | b | c | d) & 0xC0) != 0) return std::unexpected(DecodeError::Character);
    const std::uint32_t n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    *cursor++ = static_cast<unsigned char>(n >> 16);
    *cursor++ = static_cast<unsigned char>(n >> 8);
    *cursor++ = static_cast<unsigned char>(n);
  }
  if (padding == 0) return out;
  // The last group: two or three data characters, then the padding.
  const std::size_t last = whole;
  const std::uint8_t a = sextet(text[last]);
  const std::uint8_t b = sextet(text[last + 1]);
  const std::uint8_t c = padding == 1 ? sextet(text[last + 2]) : 0;
  if (((a | b | c) & 0xC0) != 0) return std::unexpected(DecodeError::Character);
  const std::uint32_t n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
  const std::uint32_t unused_bits = padding == 2 ? 0xFFFF : 0xFF;
  if ((n & unused_bits) != 0) return std::unexpected(DecodeError::TrailingBits);
  *cursor++ = static_cast<unsigned char>(n >> 16);
  if (padding == 1) *cursor = static_cast<unsigned char>(n >> 8);
  return out;
}

}  // namespace base::base64
