// Local edits whose arguments are arbitrary bytes (strings, values, names,
// attributes), read from the fuzz input. An edit is either refused, and then
// changes nothing and emits nothing, or taken; every update the document
// emits must decode.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"

namespace crdt_fuzz {

// Aborts rather than returning or throwing, so the fuzzer stops on the spot and keeps the input
// that broke the rule.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "%s %s\n", what, detail.c_str());
  std::abort();
}

// Draws a kind, then its content. Containers recurse with `depth + 1`, and from depth 3 the range
// shrinks to 0–7, which leaves only scalars, strings and bytes. From depth 0, cases 9 and 10 can
// thus nest three deep (depths 0, 1, 2) before the items must be leaves. Once the input runs out,
// each draw gives its minimum, here 0, so the value is undefined and the recursion ends.
inline crdt::Any fuzzed_value(FuzzedDataProvider& in, int depth = 0) {
  using crdt::Any;
  switch (in.ConsumeIntegralInRange<int>(0, depth < 3 ? 10 : 7)) {
    case 0: return Any::undefined();
    case 1: return Any::null();
    case 2: return Any::boolean(in.ConsumeBool());
    case 3: return Any::number(in.ConsumeFloatingPoint<double>());
    case 4: return Any::big_int(in.ConsumeIntegral<std::int64_t>());
    case 5:
    case 6: return Any::string(in.ConsumeRandomLengthString(12));
    case 7: {
      const auto bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 4));
      return Any::bytes(bytes);
    }
    case 8: {
      // Around the depth a reader stops at; rarely, as such values are dear.
      if (in.ConsumeIntegralInRange<int>(0, 7) != 0) return Any::array({});
      Any value = Any::number(0);
      // Wraps the number in n arrays, one per pass, with n running from three below the limit to
      // two above it, so values on both sides of the limit turn up. A loop builds it from the
      // inside out, so the `depth` cap does not apply.
      for (int n = in.ConsumeIntegralInRange<int>(crdt::max_any_depth - 3, crdt::max_any_depth + 2); n > 0; --n) {
        std::vector<Any> items;
        items.push_back(std::move(value));
        value = Any::array(std::move(items));
      }
      return value;
    }
    case 9: {
      std::vector<Any> items;
      for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) items.push_back(fuzzed_value(in, depth + 1));
      return Any::array(std::move(items));
    }
    default: {
      std::vector<std::string> keys;
      std::vector<Any> values;
      // Keys and values grow in step, so the two lists have equal length. Keys may be empty or
      // repeat.
      for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        keys.push_back(in.ConsumeRandomLengthString(8));
        values.push_back(fuzzed_value(in, depth + 1));
      }
      return Any::object(std::move(keys), std::move(values));
    }
  }
}

inline crdt::Attributes fuzzed_attributes(FuzzedDataProvider& in) {
  crdt::Attributes out;
  for (int n = in.ConsumeIntegralInRange<int>(0, 2); n > 0; --n) {
    // Half the keys are one of two fixed names, so separate edits often meet on the same
    // attribute; the rest are arbitrary strings.
    std::string key = in.ConsumeBool() ? std::string(in.ConsumeBool() ? "bold" : "link") : in.ConsumeRandomLengthString(8);
    out.emplace_back(std::move(key), in.ConsumeBool() ? crdt::Any::null() : fuzzed_value(in, 1));
  }
  return out;
}

// Drops the handle of a successful result and keeps the error, so edits that return a handle go
// through the same refusal check as the others.
template <typename T>
crdt::EditResult without_handle(std::expected<T, crdt::EditError> result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// Up to `max_edits` edits of the roots "t", "a", "m" and "x" (and the first
// element and text inside "x"), driven by `bytes`.
inline void run_local_edits(crdt::Doc& doc, std::span<const std::uint8_t> bytes, int max_edits = 12) {
  FuzzedDataProvider in(bytes.data(), bytes.size());
  std::vector<std::vector<std::uint8_t>> emitted;
  // The bytes are copied because they are decoded only after the loop. The callback refers to the
  // local `emitted`, so it must be unsubscribed before this function returns.
  const auto subscription = doc.on_update([&](std::span<const std::uint8_t> update, const crdt::Transaction&) {
    emitted.emplace_back(update.begin(), update.end());
  });
  for (int edit = 0; edit < max_edits && in.remaining_bytes() > 0; ++edit) {
    auto text = doc.get_text("t");
    auto array = doc.get_array("a");
    auto map = doc.get_map("m");
    auto fragment = doc.get_xml_fragment("x");
    crdt::XmlElement element;
    crdt::Text xml_text;
    // Looked up again each round, since an earlier edit may have added children. The `is_valid`
    // tests keep the first of each kind.
    for (const auto& child : fragment.children()) {
      if (child.kind() == crdt::TypeKind::XmlElement && !element.is_valid()) element = crdt::XmlElement(child.branch());
      if (child.kind() == crdt::TypeKind::XmlText && !xml_text.is_valid()) xml_text = crdt::Text(child.branch());
    }
    if (xml_text.is_valid() && in.ConsumeBool()) text = xml_text;
    // The upper bound is included, so an insertion can land at the very end.
    const auto index = [&](std::uint64_t length) { return in.ConsumeIntegralInRange<std::uint64_t>(0, length); };
    const auto state_before = doc.encode_state_vector();
    const std::size_t emitted_before = emitted.size();
    // Starts as a success. Edits that report nothing leave it so, and the check after the switch
    // passes over them.
    crdt::EditResult result;
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
      case 0: {
        auto key = in.ConsumeRandomLengthString(12);
        result = map.set(key, fuzzed_value(in));
        break;
      }
      case 1: result = without_handle(map.set_type(in.ConsumeRandomLengthString(12), crdt::TypeKind::Text)); break;
      case 2: {
        std::vector<crdt::Any> values;
        for (int n = in.ConsumeIntegralInRange<int>(1, 3); n > 0; --n) values.push_back(fuzzed_value(in));
        result = array.insert(index(array.length()), std::move(values));
        break;
      }
      case 3: text.insert(index(text.length()), in.ConsumeRandomLengthString(12)); break;
      case 4: {
        const auto at = index(text.length());
        auto inserted = in.ConsumeRandomLengthString(12);
        result = text.insert(at, inserted, fuzzed_attributes(in));
        break;
      }
      case 5: {
        const auto at = index(text.length());
        auto value = fuzzed_value(in);
        result = text.insert_embed(at, std::move(value), fuzzed_attributes(in));
        break;
      }
      case 6: {
        // Ranges may run past the end, by a little.
        const auto at = index(text.length());
        const auto length = in.ConsumeIntegralInRange<std::uint64_t>(0, 8);
        // With a text of length 5, `at` = 5 and `length` = 8 ask for a range ending at 13.
        result = text.format(at, length, fuzzed_attributes(in),
                             in.ConsumeBool() ? crdt::OffsetKind::Utf16 : crdt::OffsetKind::Utf8);
        break;
      }
      case 7: result = without_handle(fragment.insert_element(index(fragment.length()), in.ConsumeRandomLengthString(12))); break;
      case 8:
        // Without an element yet, adds a text node instead, which later rounds can pick up as
        // `xml_text`.
        if (element.is_valid()) {
          auto key = in.ConsumeRandomLengthString(12);
          result = element.set_attribute(key, in.ConsumeRandomLengthString(12));
        } else {
          (void)fragment.insert_text(index(fragment.length()));
        }
        break;
      case 9:
        // An empty text is skipped, as `length() - 1` would not be a valid bound. Otherwise the
        // range stays inside: with length 5 and `at` = 3, one or two units go.
        if (text.length() > 0) {
          const auto at = index(text.length() - 1);
          text.remove(at, in.ConsumeIntegralInRange<std::uint64_t>(1, text.length() - at));
        }
        break;
      case 10: map.remove(in.ConsumeRandomLengthString(12)); break;
      default:
        if (element.is_valid()) element.remove_attribute(in.ConsumeRandomLengthString(12));
        break;
    }
    // Either sign alone is a failure: an update sent out, or a state vector that differs from the
    // one taken just before the edit.
    if (!result && (emitted.size() != emitted_before || doc.encode_state_vector() != state_before)) {
      fail("a refused edit changed the document:", result.error().message);
    }
  }
  doc.off_update(subscription);
  for (const auto& update : emitted) {
    if (auto decoded = crdt::decode_update(update); !decoded) fail("an emitted update does not decode:", decoded.error().message);
  }
}

}  // namespace crdt_fuzz
