/*
 * Defines how attribute values and tags are laid out as text in the shared document. Encoding
 * writes strings bare and other values in a compact JSON form; decoding has only the text to go by
 * and tries keywords, integers, decimals and bracketed JSON in turn before settling for a string.
 * Number formatting and parsing belong together: a float is written so that it does not read back
 * as an integer.
 */
#include <editor_core/yjs/layout.hpp>

#include <base/utf8.hpp>

#include <crdt/any.hpp>
#include <crdt/body.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace editor_core::yjs {

namespace {

// Compares with ASCII directly, so a negative char from a UTF-8 byte is simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compact JSON with our number form; false when a string is not valid UTF-8.
bool append_json(std::string& out, const model::JsonValue& value) {
  using Type = model::JsonValue::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return true;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return true;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return true;
    case Type::number_float:
      // Uses the same form as a top-level number, so 2.0 inside an array is written "2.0".
      out += format_attr_number(value.get<double>());
      return true;
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      // Checked before quoting; a failure travels up through the nested calls and leaves out half
      // written, so callers must drop it.
      if (!base::utf8::is_valid(text)) return false;
      out += crdt::json_quote(text);
      return true;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        if (!append_json(out, item)) return false;
      }
      out += ']';
      return true;
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        if (!base::utf8::is_valid(key)) return false;
        out += crdt::json_quote(key);
        out += ':';
        if (!append_json(out, item)) return false;
      }
      out += '}';
      return true;
    }
    case Type::binary:
      return false;
  }
  return false;
}

// Accepts an optional sign and digits, nothing else. "+7" gives 7 and "-" nothing;
// "9223372036854775808" is one beyond the range and gives nothing, after which decode_attr_value
// reads it as a decimal.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  // from_chars takes a minus sign but no plus sign.
  std::string_view signed_digits = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return value;
}

// A decimal number: optional sign, digits with an optional fraction (or a fraction
// alone), optional exponent. Values beyond the double range are not finite and give
// nothing; values below it read as zero.
std::optional<double> parse_decimal(std::string_view text) {
  std::size_t at = 0;
  // The sign is taken off here and put back at the end, because from_chars does not accept a plus
  // sign.
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++at;
  const std::size_t mantissa_start = at;
  std::size_t integer_digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++integer_digits;
  std::size_t fraction_digits = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++fraction_digits;
  }
  // Refuses the empty text, a lone sign, "." and "e5", while "5." and ".5" pass.
  if (integer_digits + fraction_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = at;
  long long exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool exponent_negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
    const std::size_t exponent_start = at;
    while (at < text.size() && is_digit(text[at])) {
      // Stops growing once it reaches a million, so a long run of digits cannot overflow; the
      // value is then far outside the double range anyway.
      if (exponent < 1'000'000) exponent = exponent * 10 + (text[at] - '0');
      ++at;
    }
    if (at == exponent_start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (at != text.size()) return std::nullopt;

  const std::string_view unsigned_text = text.substr(mantissa_start);
  double value = 0;
  auto [end, error] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Overflow or underflow: where the first significant digit stands decides.
    long long magnitude = exponent;
    bool found = false;
    long long place = static_cast<long long>(integer_digits);
    for (std::size_t i = mantissa_start; i < mantissa_end; ++i) {
      if (text[i] == '.') continue;
      if (text[i] != '0') {
        found = true;
        break;
      }
      --place;
    }
    magnitude += place;
    if (!found || magnitude <= 0) return negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (error != std::errc() || end != unsigned_text.data() + unsigned_text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// How deeply brackets nest outside strings.
int json_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Counts the bracket before comparing: [{"a":"["}] gives 2, as the bracket inside the string
      // is not counted.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

crdt::XmlFragment root_fragment(crdt::Doc& doc) { return crdt::document_fragment(doc); }

crdt::Array tags_array(crdt::Doc& doc) {
  crdt::Array tags;
  doc.transact([&](crdt::Transaction&) { tags = doc.get_array(kTagsName); });
  return tags;
}

// Strings come back bare, without quotes. A value that is not an Any is read as a Shared, and
// std::get throws if it holds neither.
std::string tag_text(const crdt::Value& value) {
  if (const auto* any = std::get_if<crdt::Any>(&value)) {
    return any->kind() == crdt::Any::Kind::String ? any->as_string() : any->to_js_string();
  }
  return std::get<crdt::Shared>(value).to_json();
}

// to_chars writes the shortest text that reads back to the same double, which fits well within 64
// characters. 3.0 comes out as "3" and gets ".0"; 100000.0 comes out as "1e+05" and is already
// recognisable as a float.
std::string format_attr_number(double value) {
  if (!std::isfinite(value)) return "null";
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A top-level null becomes the empty text, while a null inside an array or object is written as
// null.
std::string encode_attr_value(const model::JsonValue& value) {
  using Type = model::JsonValue::value_t;
  switch (value.type()) {
    case Type::null:
      return "";
    case Type::string:
      return value.get<std::string>();
    case Type::array:
    case Type::object: {
      std::string out;
      // Drops the partial output when a nested string or key is not valid UTF-8.
      if (!append_json(out, value)) return "";
      return out;
    }
    default: {
      std::string out;
      // The result can be ignored: scalars succeed, and binary fails before anything is written,
      // which leaves the empty text.
      append_json(out, value);
      return out;
    }
  }
}

// The order decides the type: integers go before decimals, so "3" becomes an integer and "3.0" a
// double. Since strings are stored bare, the text 12 decodes as a number whatever it was encoded
// from.
model::JsonValue decode_attr_value(std::string_view text) {
  if (text == "null") return nullptr;
  if (text == "true") return true;
  if (text == "false") return false;
  if (auto integer = parse_integer(text)) return *integer;
  if (auto number = parse_decimal(text)) return *number;
  if (text.size() >= 2 && ((text.front() == '{' && text.back() == '}') || (text.front() == '[' && text.back() == ']')) &&
      json_depth(text) <= kMaxAttrJsonDepth) {
    // With exceptions off, malformed JSON yields a discarded value, and the text falls through to
    // the plain string below.
    auto parsed = model::JsonValue::parse(text, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
  }
  return std::string(text);
}

}  // namespace editor_core::yjs
