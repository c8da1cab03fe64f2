/*
 * Draws a picture from the name alone and wraps it as a complete PNG in memory. png_for checks the
 * file name, draw turns the name into raw scan lines, zlib_stored frames those as a zlib stream,
 * and put_chunk puts the length and checksum around each piece. No clock, random source or stored
 * picture takes part, so the same name gives the same bytes.
 */
#include "avatar.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace devserver::avatar {

namespace {

std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // This is the CRC-32 polynomial with its bits reversed, which is why the low bit is tested and
    // the value shifts right.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::uint32_t crc32(std::string_view bytes) {
  static const auto table = crc_table();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : bytes) c = table[(c ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char byte : bytes) {
    // Reducing both sums at each byte keeps them below 65521, so they fit the two 16-bit halves
    // joined at the end.
    a = (a + static_cast<std::uint8_t>(byte)) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed.append(data);
  out.append(typed);
  // The checksum covers the type and the data but not the length, hence the joined copy.
  put_u32(out, crc32(typed));
}

// A zlib stream of stored (uncompressed) deflate blocks: the pictures are small, and a
// stored block needs no compressor.
std::string zlib_stored(std::string_view raw) {
  std::string out{"\x78\x01", 2};
  constexpr std::size_t kBlock = 65535;
  std::size_t at = 0;
  // The body runs once even for empty input, because the stream needs a block marked as last.
  do {
    const std::size_t length = std::min(kBlock, raw.size() - at);
    const bool is_last = at + length == raw.size();
    out.push_back(static_cast<char>(is_last ? 1 : 0));
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(length >> 8));
    // The length goes low byte first, followed by its complement, which a decoder compares. A
    // picture has 192 * 577 = 110,784 raw bytes, so it takes two blocks, of 65,535 and 45,249.
    out.push_back(static_cast<char>(~length & 0xFF));
    out.push_back(static_cast<char>((~length >> 8) & 0xFF));
    out.append(raw.substr(at, length));
    at += length;
  } while (at < raw.size());
  put_u32(out, adler32(raw));
  return out;
}

bool is_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Two colours from the name (FNV-1a), blended from the top left to the bottom right.
std::string draw(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  const std::array<int, 3> from{static_cast<int>(hash & 0xFF), static_cast<int>((hash >> 8) & 0xFF), 96};
  const std::array<int, 3> to{64, static_cast<int>((hash >> 16) & 0xFF), static_cast<int>((hash >> 24) & 0xFF)};
  std::string raw;
  raw.reserve(static_cast<std::size_t>(kSide) * (kSide * 3 + 1));
  for (int y = 0; y < kSide; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < kSide; ++x) {
      const int weight = x + y;  // 0 .. 2 (kSide - 1)
      for (int channel = 0; channel < 3; ++channel) {
        // The weight runs from 0 to 382, so the first corner is exactly `from`, the last exactly
        // `to`, and each value between stays within 0 to 255.
        const int value = (from[channel] * (2 * (kSide - 1) - weight) + to[channel] * weight) / (2 * (kSide - 1));
        raw.push_back(static_cast<char>(value));
      }
    }
  }
  return raw;
}

}  // namespace

std::optional<std::string> png_for(std::string_view file_name) {
  constexpr std::string_view kExtension = ".png";
  if (!file_name.ends_with(kExtension)) return std::nullopt;
  const auto name = file_name.substr(0, file_name.size() - kExtension.size());
  if (!is_name(name)) return std::nullopt;
  std::string png{"\x89PNG\r\n\x1a\n", 8};
  std::string header;
  put_u32(header, kSide);
  put_u32(header, kSide);
  header.append({8, 2, 0, 0, 0});  // 8 bits per channel, RGB, deflate, no filter choice, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", zlib_stored(draw(name)));
  put_chunk(png, "IEND", {});
  return png;
}

std::string picture_address(std::string stored, std::string_view origin) {
  if (!stored.starts_with('/')) return stored;
  return std::string(origin) + stored;
}

}  // namespace devserver::avatar
