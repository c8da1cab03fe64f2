/*
 * Turns bytes into Base64 text and back in two spellings: the standard alphabet padded with "=",
 * and the URL alphabet without padding. The public functions of both namespaces hand a
 * compile-time constant, kStandard or kUrl, to the same pair of routines. That constant carries
 * the alphabet that encoding indexes and the reverse table that decoding looks up. Decoding is
 * strict, so a byte sequence has one accepted text per spelling, and anything else comes back as a
 * DecodeError instead of partial output.
 */
#include <base/base64.hpp>

#include <array>
#include <cstdint>

namespace base {

namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;

// One of the two spellings: its 64 characters and whether groups are padded to four.
struct Spelling {
  std::string_view alphabet;
  bool is_padded;
  std::array<std::uint8_t, 256> decode_table;
};

constexpr Spelling make_spelling(std::string_view alphabet, bool is_padded) {
  Spelling spelling{alphabet, is_padded, {}};
  // Every byte starts out as foreign, so "=" inside the data and the two characters that only the
  // other spelling has are refused without a test of their own.
  spelling.decode_table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    spelling.decode_table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return spelling;
}

constexpr Spelling kStandard =
    make_spelling("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
constexpr Spelling kUrl = make_spelling("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);

void encode_with(const Spelling& spelling, std::string& out, std::string_view bytes) {
  const std::string_view alphabet = spelling.alphabet;
  const std::size_t whole = bytes.size() / 3 * 3;
  const std::size_t rest = bytes.size() - whole;
  // One leftover byte needs two characters and two need three; padding fills either up to four.
  // Five bytes make 4 + 4 = 8 characters padded and 4 + 3 = 7 unpadded.
  const std::size_t tail = rest == 0 ? 0 : spelling.is_padded ? 4 : rest + 1;
  const std::size_t begin = out.size();
  // Sized once, after what `out` already holds. The cursor is taken only afterwards because
  // resizing may move the buffer.
  out.resize(begin + whole / 3 * 4 + tail);
  char* cursor = out.data() + begin;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < whole; i += 3) {
    const std::uint32_t n = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *cursor++ = alphabet[(n >> 18) & 63];
    *cursor++ = alphabet[(n >> 12) & 63];
    *cursor++ = alphabet[(n >> 6) & 63];
    *cursor++ = alphabet[n & 63];
  }
  if (rest == 0) return;
  // The missing low bytes count as zero. The single byte 0x4D gives n = 0x4D0000, sextets 19 and
  // 16, and so "TQ==".
  std::uint32_t n = std::uint32_t{in[whole]} << 16;
  if (rest == 2) n |= std::uint32_t{in[whole + 1]} << 8;
  *cursor++ = alphabet[(n >> 18) & 63];
  *cursor++ = alphabet[(n >> 12) & 63];
  if (rest == 2) *cursor++ = alphabet[(n >> 6) & 63];
  if (!spelling.is_padded) return;
  if (rest == 1) *cursor++ = '=';
  *cursor = '=';
}

std::expected<std::string, base64::DecodeError> decode_with(const Spelling& spelling, std::string_view text) {
  using base64::DecodeError;
  std::size_t padding = 0;
  if (spelling.is_padded) {
    if (text.size() % 4 != 0) return std::unexpected(DecodeError::Length);
    // The length is a non-zero multiple of four here, so the second-last character exists.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  } else if (text.size() % 4 == 1) {
    // One character left over holds six bits, too few for a byte.
    return std::unexpected(DecodeError::Length);
  }
  const std::size_t data_chars = text.size() - padding;
  // Characters of the last, partial group: 0, 2 or 3.
  const std::size_t partial = data_chars % 4;
  std::string out;
  // A partial group of two characters yields one byte, one of three yields two: "TWE=" has three
  // data characters and gives two bytes.
  out.resize(data_chars / 4 * 3 + (partial == 0 ? 0 : partial - 1));
  auto* cursor = reinterpret_cast<unsigned char*>(out.data());
  const auto sextet = [&](char c) { return spelling.decode_table[static_cast<unsigned char>(c)]; };
  const std::size_t whole = data_chars - partial;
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
  if (partial == 0) return out;
  const std::uint8_t a = sextet(text[whole]);
  const std::uint8_t b = sextet(text[whole + 1]);
  const std::uint8_t c = partial == 3 ? sextet(text[whole + 2]) : 0;
  if (((a | b | c) & 0xC0) != 0) return std::unexpected(DecodeError::Character);
  const std::uint32_t n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
  // These are the bits below the last whole byte. "TR==" gives n = 0x4D1000, whose low 16 bits are
  // not zero, so it is refused; "TQ==" decodes to the same byte with those bits clear.
  const std::uint32_t unused_bits = partial == 2 ? 0xFFFF : 0xFF;
  if ((n & unused_bits) != 0) return std::unexpected(DecodeError::TrailingBits);
  *cursor++ = static_cast<unsigned char>(n >> 16);
  if (partial == 3) *cursor = static_cast<unsigned char>(n >> 8);
  return out;
}

}  // namespace

namespace base64 {

std::string_view message(DecodeError error) {
  switch (error) {
    case DecodeError::Length:
      return "Base64 text has an impossible length";
    case DecodeError::Character:
      return "invalid character in Base64 text";
    case DecodeError::TrailingBits:
      return "non-zero trailing bits in Base64 text";
  }
  return "invalid Base64 text";
}

void encode_into(std::string& out, std::string_view bytes) { encode_with(kStandard, out, bytes); }

std::string encode(std::string_view bytes) {
  std::string out;
  encode_with(kStandard, out, bytes);
  return out;
}

std::expected<std::string, DecodeError> decode(std::string_view text) { return decode_with(kStandard, text); }

}  // namespace base64

namespace base64url {

std::string encode(std::string_view bytes) {
  std::string out;
  encode_with(kUrl, out, bytes);
  return out;
}

std::expected<std::string, DecodeError> decode(std::string_view text) { return decode_with(kUrl, text); }

}  // namespace base64url

}  // namespace base
