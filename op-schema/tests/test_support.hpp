// Byte helpers and a random record generator for the codec tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/codec.hpp"
#include "op_schema/records.hpp"

namespace op_schema::testing {

using Bytes = std::vector<std::uint8_t>;

// "0A 01 6F" -> bytes; spaces are ignored, and "'text'" inserts the text's bytes.
inline Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      // The quoted part has no escape, so it cannot hold an apostrophe itself: "02 'hi'" gives 02
      // 68 69.
      const std::size_t close = text.find('\'', i + 1);
      for (std::size_t j = i + 1; j < close; ++j) out.push_back(static_cast<std::uint8_t>(text[j]));
      i = close + 1;
    } else {
      // Takes two characters per byte, so "6F" becomes 111; std::stoul throws if the pair does not
      // start with a number.
      out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

// Writes the high nibble, then the low one: 0x6F splits into 6 and 15, giving "6F". The separator
// goes before each byte but the first, so there is no trailing space.
inline std::string to_hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

inline Bytes repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Fills records with random values. With `every_field` each field gets a non-default
// value (every list at least one element); otherwise about half of them stay default.
// Doubles are finite and never -0.0, so that the records compare equal after a trip.
class RandomRecords {
 public:
  explicit RandomRecords(std::uint64_t seed, bool every_field = false) : rng_(seed), every_field_(every_field) {}

  void fill(std::string& value) {
    // A skipped field is left untouched rather than reset, and the text below is appended, so
    // callers pass a freshly constructed value.
    if (skip()) return;
    // Mixes multi-byte characters with ones that text formats must escape. Pieces are appended
    // whole, so no character is cut in half.
    static constexpr std::string_view kPieces[] = {"a", "b", "z", "0", "-", " ", "é", "ß", "漢", "😀", "\"", "\n", "\\"};
    const std::size_t length = 1 + pick(40);
    for (std::size_t i = 0; i < length; ++i) value += kPieces[pick(std::size(kPieces))];
  }
  void fill(bool& value) { value = !skip(); }
  void fill(double& value) {
    if (skip()) return;
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    // Negative zero also compares equal to 0.0, so this redraws both.
    do value = dist(rng_); while (value == 0.0);
  }
  template <class T>
    requires std::is_integral_v<T>
  void fill(T& value) {
    if (skip()) return;
    // Zero is the default, so it is redrawn. In the small case a remainder of 142 stays 142 for an
    // unsigned type and becomes 42 for a wider signed one.
    do {
      const auto bits = rng_();
      // Mix small values (one-byte varints) with full-width ones.
      value = pick(2) == 0 ? static_cast<T>(bits % 200) - (std::is_signed_v<T> ? 100 : 0) : static_cast<T>(bits);
    } while (value == 0);
  }
  void fill(std::optional<std::string>& value) {
    // Without every_field_ a third are absent; half of the rest skip the inner fill, so absent,
    // present but empty, and present with text each come up about a third of the time.
    if (!every_field_ && pick(3) == 0) return;
    value.emplace();
    fill(*value);
  }
  template <class R>
  void fill(std::optional<R>& value) {
    if (!every_field_ && pick(4) == 0) return;
    value.emplace();
    fill(*value);
  }
  template <class T>
  void fill(std::vector<T>& values) {
    // Gives 0 to 2 elements, or 1 to 3 with every_field_.
    const std::size_t count = (every_field_ ? 1 : 0) + pick(3);
    values.resize(count);
    for (auto& value : values) fill(value);
  }
  void fill(OrgCursors& entries) {
    const std::size_t count = (every_field_ ? 1 : 0) + pick(3);
    for (std::size_t i = 0; i < count; ++i) {
      // Fresh locals for each round, since a skipped fill keeps the old value. Equal keys, such as
      // two skipped empty ones, collapse into one entry, so the map can end up smaller than count.
      std::string key;
      std::uint64_t value = 0;
      fill(key);
      fill(value);
      entries[key] = value;
    }
  }

// Overload resolution on the field's type picks the right fill, nested records included; number
// and type go unused.
#define OP_SCHEMA_TEST_FILL_FIELD_(number, name, type) fill(record.name);
#define OP_SCHEMA_TEST_FILL_(Name) \
  void fill(Name& record) { OP_SCHEMA_FIELDS_##Name(OP_SCHEMA_TEST_FILL_FIELD_) }
  OP_SCHEMA_PLAIN_RECORDS(OP_SCHEMA_TEST_FILL_)
  OP_SCHEMA_TEST_FILL_(LogEntry)
  OP_SCHEMA_ENTITY_RECORDS(OP_SCHEMA_TEST_FILL_)
  OP_SCHEMA_MESSAGE_RECORDS(OP_SCHEMA_TEST_FILL_)
#undef OP_SCHEMA_TEST_FILL_
#undef OP_SCHEMA_TEST_FILL_FIELD_

  // An Op holding kind `index` (declaration order), filled.
  op::Variant kind(std::size_t index) {
#define OP_SCHEMA_TEST_MAKE_(tag, Name) \
  [](RandomRecords& self) { Name record; self.fill(record); return op::Variant(std::move(record)); },
    using Make = op::Variant (*)(RandomRecords&);
    // The table follows the order of OP_SCHEMA_OP_KINDS. The index is not checked, so it must be
    // below the number of kinds.
    static constexpr Make kMake[] = {OP_SCHEMA_OP_KINDS(OP_SCHEMA_TEST_MAKE_)};
#undef OP_SCHEMA_TEST_MAKE_
    return kMake[index](*this);
  }

  void fill(Op& record) {
    if (!every_field_ && pick(8) == 0) return;  // present without a kind
    record.op = kind(pick(op::kTags.size()));
  }

  LogEntry entry() {
    LogEntry entry;
    fill(entry);
    return entry;
  }

  // Returns 0 to bound - 1; bound must not be 0.
  std::size_t pick(std::size_t bound) { return static_cast<std::size_t>(rng_() % bound); }
  // Draws made through this reference advance the same sequence and so change the records filled
  // afterwards.
  std::mt19937_64& rng() { return rng_; }

 private:
  // With every_field_ no number is drawn, so the same seed yields different values in the two
  // modes.
  bool skip() { return !every_field_ && pick(2) == 0; }

  std::mt19937_64 rng_;
  bool every_field_;
};

}  // namespace op_schema::testing
