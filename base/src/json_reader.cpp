/*
 * Parses JSON into a flat list of nodes in document order, with the bytes of all strings joined in
 * one buffer beside it, and reads typed values back out. Document::reparse first tries a quick
 * reader for plain text and falls back to nlohmann's SAX parser; both drive the same TapeBuilder.
 * Each node stores the index just past its subtree, which is how Value and its iterators step over
 * nested content. A Value is an index into its document, so it means something only until that
 * document is parsed again. The read functions at the end turn a Value into a C++ type or an Error
 * saying what was found and what was expected.
 */
#include "base/json_reader.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace base::json {

// Receives nlohmann's SAX events and appends them to a document's flat node list. The
// limit on nesting is checked here, before anything deep is stored.
class TapeBuilder {
 public:
  using Json = nlohmann::json;

  // Nodes are appended to whatever the document holds, so it must be empty at this point, and it
  // must outlive the builder.
  TapeBuilder(Document& document, std::size_t depth_limit) : document_(document), depth_limit_(depth_limit) {}

  bool null() {
    scalar(Kind::Null);
    return true;
  }
  bool boolean(bool value) {
    scalar(Kind::Boolean).boolean = value;
    return true;
  }
  bool number_integer(std::int64_t value) {
    auto& node = scalar(Kind::Number);
    node.number_kind = NumberKind::Signed;
    node.signed_integer = value;
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    auto& node = scalar(Kind::Number);
    node.number_kind = NumberKind::Unsigned;
    node.unsigned_integer = value;
    return true;
  }
  // The number's source text is not kept, only the double.
  bool number_float(double value, const std::string&) {
    auto& node = scalar(Kind::Number);
    node.number_kind = NumberKind::Float;
    node.real = value;
    return true;
  }
  bool string(std::string& value) {
    append_text(scalar(Kind::String), value);
    return true;
  }
  bool binary(Json::binary_t&) { return false; }  // never produced by the text parser
  bool key(std::string& name) {
    // A key is a String node followed by its value, which is no element of its own.
    append_text(push(Kind::String), name);
    return true;
  }
  bool start_object(std::size_t) { return open(Kind::Object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_array() { return close(); }

  // Keeps the parser's message for error(), which decides later whether that wording is used.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    error_position_ = position;
    parse_error_ = error.what();
    return false;
  }

  Error error(std::string_view text) const {
    // Tested first: when open() refuses a container the parser just stops and reports no error, so
    // there is no message to show.
    if (is_too_deep_) {
      return Error{fmt::format("recursion limit exceeded: nesting of {} levels or more", depth_limit_)};
    }
    // The root value was complete, so whatever failed came after it.
    if (has_root_) return Error{"trailing characters"};
    // The parser counts the end of input as one more character read, so a position past the text
    // means that the input ran out.
    if (error_position_ > text.size()) return Error{"EOF while parsing a value"};
    // nlohmann's own text: "[json.exception.parse_error.101] parse error at ...".
    std::string_view message = parse_error_;
    if (const auto bracket = message.find("] "); message.starts_with("[json.exception.") && bracket != message.npos) {
      message.remove_prefix(bracket + 2);
    }
    // It quotes the bytes it stopped at, which may be no UTF-8.
    return Error{utf8::decode_lossy(message)};
  }

 private:
  // The reference is good only until the next push, which may move the nodes, so callers fill it
  // in at once. The end set here is final for a scalar; close() corrects it for a container.
  Document::Node& push(Kind kind) {
    auto& nodes = document_.nodes_;
    const auto index = static_cast<std::uint32_t>(nodes.size());
    auto& node = nodes.emplace_back();
    node.kind = kind;
    node.end = index + 1;
    node.size = 0;
    return node;
  }

  // A value in its parent's list.
  Document::Node& scalar(Kind kind) {
    count_in_parent();
    return push(kind);
  }

  // Keys go through push() directly and never get here, so an object's size counts its members,
  // not its nodes.
  void count_in_parent() {
    if (open_.empty()) {
      has_root_ = true;
    } else {
      ++document_.nodes_[open_.back()].size;
    }
  }

  bool open(Kind kind) {
    // A container that would reach the limit is refused: with a limit of 3, [[1]] is read and
    // [[[1]]] is not.
    if (open_.size() + 1 >= depth_limit_) {
      is_too_deep_ = true;
      return false;
    }
    // Counted when it closes, so that a root container counts as read only when whole.
    if (!open_.empty()) ++document_.nodes_[open_.back()].size;
    // The index is taken before the push and so is that of the node about to be added. Indexes are
    // kept rather than pointers because the node list moves as it grows.
    open_.push_back(static_cast<std::uint32_t>(document_.nodes_.size()));
    push(kind);
    return true;
  }

  // Needs an open container, which holds because both parsers report an end only after its start.
  // For {"a":[1,2]} the nodes are object, key, array, 1, 2: the array closes with end 5 and size
  // 2, then the object with end 5 and size 1.
  bool close() {
    auto& node = document_.nodes_[open_.back()];
    node.end = static_cast<std::uint32_t>(document_.nodes_.size());
    open_.pop_back();
    if (open_.empty()) has_root_ = true;
    return true;
  }

  // Offsets are stored because the buffer may move while it grows. They fit 32 bits since
  // reparse() refuses longer texts and a decoded string is never longer than its source.
  void append_text(Document::Node& node, const std::string& text) {
    node.text.offset = static_cast<std::uint32_t>(document_.strings_.size());
    node.text.length = static_cast<std::uint32_t>(text.size());
    document_.strings_ += text;
  }

  Document& document_;
  std::size_t depth_limit_;
  // Node indexes of the containers not yet closed, innermost last.
  std::vector<std::uint32_t> open_;
  bool has_root_ = false;
  bool is_too_deep_ = false;
  std::size_t error_position_ = 0;
  std::string parse_error_;
};

namespace {

// The JSON that records hold nearly always: strings without escapes, numbers, literals, arrays and objects, all well
// formed. It is read here straight into the tape through the same builder calls that nlohmann's parser makes, so the
// document comes out the same. At the first thing it does not take (an escape, a byte-order mark, any error, nesting
// past the limit) it gives up, and the caller parses the text again with nlohmann, which also words every error.
class PlainJsonReader {
 public:
  PlainJsonReader(std::string_view text, TapeBuilder& builder) : text_(text), builder_(builder) {}

  // True only when one value and white space make up the whole text. After false the builder may
  // already have stored nodes, which the caller must discard.
  bool read() {
    skip_white_space();
    if (!value(0)) return false;
    skip_white_space();
    return at_ == text_.size();
  }

 private:
  // Deeper nesting is left to nlohmann's parser, whose stack is not the machine's.
  static constexpr std::size_t kDepthLimit = 64;

  // Expects white space to be skipped already; `depth` is the number of containers around the
  // value.
  bool value(std::size_t depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        if (!string()) return false;
        return builder_.string(scratch_);
      }
      case 't': return literal("true") && builder_.boolean(true);
      case 'f': return literal("false") && builder_.boolean(false);
      case 'n': return literal("null") && builder_.null();
      default: return number();
    }
  }

  bool object(std::size_t depth) {
    // The size -1 is how nlohmann says "not known in advance"; the builder ignores it. The builder
    // may refuse as well, when the caller's limit is the lower one.
    if (depth > kDepthLimit || !builder_.start_object(static_cast<std::size_t>(-1))) return false;
    ++at_;
    skip_white_space();
    // The empty object is handled before the loop, because inside it a key is required. That is
    // also why {"a":1,} fails after its comma.
    if (consume('}')) return builder_.end_object();
    for (;;) {
      if (at_ >= text_.size() || text_[at_] != '"' || !string() || !builder_.key(scratch_)) return false;
      skip_white_space();
      if (!consume(':')) return false;
      skip_white_space();
      if (!value(depth)) return false;
      skip_white_space();
      if (consume('}')) return builder_.end_object();
      if (!consume(',')) return false;
      skip_white_space();
    }
  }

  bool array(std::size_t depth) {
    if (depth > kDepthLimit || !builder_.start_array(static_cast<std::size_t>(-1))) return false;
    ++at_;
    skip_white_space();
    if (consume(']')) return builder_.end_array();
    for (;;) {
      // A trailing comma fails here: in [1,] the value would have to start with "]".
      if (!value(depth)) return false;
      skip_white_space();
      if (consume(']')) return builder_.end_array();
      if (!consume(',')) return false;
      skip_white_space();
    }
  }

  // A string without escapes into `scratch_`, the opening quote at `at_`.
  bool string() {
    const std::size_t start = ++at_;
    bool is_ascii = true;
    for (; at_ < text_.size(); ++at_) {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') break;
      // JSON allows control characters only in escaped form, so they are an error and not merely a
      // harder case; nlohmann words it.
      if (byte == '\\' || byte < 0x20) return false;
      if (byte >= 0x80) is_ascii = false;
    }
    if (at_ >= text_.size()) return false;
    const std::string_view content = text_.substr(start, at_ - start);
    ++at_;
    // ASCII is valid UTF-8 by itself, so the check is spent only on strings with a higher byte.
    if (!is_ascii && !utf8::is_valid(content)) return false;
    scratch_.assign(content);
    return true;
  }

  // As nlohmann classes numbers: a whole number is signed when negative and unsigned otherwise while it fits 64
  // bits, and everything else a double.
  bool number() {
    const std::size_t start = at_;
    const bool is_negative = consume('-');
    // A zero ends the integer part. In 01 the 1 stays unread, and the step after the number fails
    // on it.
    if (consume('0')) {
    } else if (at_ < text_.size() && text_[at_] >= '1' && text_[at_] <= '9') {
      skip_digits();
    } else {
      return false;
    }
    bool is_whole = true;
    if (consume('.')) {
      is_whole = false;
      if (skip_digits() == 0) return false;
    }
    if (consume('e') || consume('E')) {
      is_whole = false;
      if (!consume('+')) (void)consume('-');
      if (skip_digits() == 0) return false;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    if (is_whole) {
      if (is_negative) {
        std::int64_t whole = 0;
        // A result out of range is no failure: the number falls through to the double below.
        if (const auto [end, error] = std::from_chars(first, last, whole); error == std::errc{} && end == last) {
          return builder_.number_integer(whole);
        }
      } else {
        std::uint64_t whole = 0;
        if (const auto [end, error] = std::from_chars(first, last, whole); error == std::errc{} && end == last) {
          return builder_.number_unsigned(whole);
        }
      }
    }
    // Reached by fractions, exponents and whole numbers beyond 64 bits: 18446744073709551616 is
    // one more than the unsigned maximum and becomes a double.
    double real = 0;
    const auto [end, error] = std::from_chars(first, last, real);
    // A number that no double can hold, such as 1e400, is left to nlohmann.
    if (error != std::errc{} || end != last || !std::isfinite(real)) return false;
    scratch_.assign(first, last);
    return builder_.number_float(real, scratch_);
  }

  // What follows the word is not looked at: "truex" passes here and fails at the next separator or
  // at the end of the text.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool consume(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Returns how many digits were passed, so that a caller can insist on at least one after a point
  // or an exponent.
  std::size_t skip_digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - start;
  }

  void skip_white_space() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++at_;
    }
  }

  std::string_view text_;
  TapeBuilder& builder_;
  std::size_t at_ = 0;
  // The latest string or number text, reused to spare allocations. The next one overwrites it, so
  // it goes to the builder, which copies it, before reading continues.
  std::string scratch_;
};

}  // namespace

std::expected<Document, Error> Document::parse(std::string_view text, ParseOptions options) {
  Document document;
  // The root that reparse() returns refers to this local document, so it is dropped; callers ask
  // the document they receive.
  if (auto parsed = document.reparse(text, options); !parsed) return std::unexpected(std::move(parsed).error());
  return document;
}

// Values and string views from an earlier parse of this document are void from here on. Clearing
// the node list keeps its memory, so reading many records through one document saves allocations.
std::expected<Value, Error> Document::reparse(std::string_view text, ParseOptions options) {
  nodes_.clear();
  strings_.clear();
  // Offsets are 32 bits wide; no record we read comes near that.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::unexpected(Error{"text too long"});
  {
    // Each attempt has its own builder, because the list of open containers and the root flag of
    // an abandoned attempt would spoil the next.
    TapeBuilder plain(*this, options.depth_limit);
    if (PlainJsonReader(text, plain).read()) return root();
    // The quick reader may have stopped halfway, and its nodes would otherwise come before the
    // real root.
    nodes_.clear();
    strings_.clear();
  }
  TapeBuilder builder(*this, options.depth_limit);
  const char* begin = text.data();
  if (!nlohmann::json::sax_parse(begin, begin + text.size(), &builder)) {
    // A failed parse leaves no half-read tree behind.
    nodes_.clear();
    return std::unexpected(builder.error(text));
  }
  return root();
}

// ---- Value ----

Kind Value::kind() const { return document_->nodes_[index_].kind; }

// Like the other typed getters, this expects the caller to have checked the kind; the assertion is
// gone in builds with NDEBUG.
bool Value::boolean() const {
  assert(kind() == Kind::Boolean);
  return document_->nodes_[index_].boolean;
}

NumberKind Value::number_kind() const {
  assert(kind() == Kind::Number);
  return document_->nodes_[index_].number_kind;
}

std::int64_t Value::signed_integer() const {
  assert(number_kind() == NumberKind::Signed);
  return document_->nodes_[index_].signed_integer;
}

std::uint64_t Value::unsigned_integer() const {
  assert(number_kind() == NumberKind::Unsigned);
  return document_->nodes_[index_].unsigned_integer;
}

double Value::number() const {
  const auto& node = document_->nodes_[index_];
  assert(node.kind == Kind::Number);
  switch (node.number_kind) {
    // Whole numbers beyond 2^53 may be rounded: 9007199254740993 comes out as 9007199254740992.
    case NumberKind::Signed: return static_cast<double>(node.signed_integer);
    case NumberKind::Unsigned: return static_cast<double>(node.unsigned_integer);
    case NumberKind::Float: return node.real;
  }
  return node.real;
}

// The view points into the document's string buffer and lasts only as long as that stays
// unchanged.
std::string_view Value::string() const {
  const auto& node = document_->nodes_[index_];
  assert(node.kind == Kind::String);
  return std::string_view(document_->strings_).substr(node.text.offset, node.text.length);
}

// Elements of an array or members of an object; zero for a scalar.
std::size_t Value::size() const { return document_->nodes_[index_].size; }

Value::Range<Value::ElementIterator> Value::elements() const {
  assert(kind() == Kind::Array);
  // The first child directly follows its container. An empty array ends at index + 1, so both
  // iterators are equal.
  return {ElementIterator(document_, index_ + 1), ElementIterator(document_, document_->nodes_[index_].end)};
}

Value::Range<Value::MemberIterator> Value::members() const {
  assert(kind() == Kind::Object);
  return {MemberIterator(document_, index_ + 1), MemberIterator(document_, document_->nodes_[index_].end)};
}

Value::ElementIterator& Value::ElementIterator::operator++() {
  // Jumps over the whole subtree: in [[1,2],3] the inner array is node 1 with end 4, and node 4 is
  // the 3.
  index_ = document_->nodes_[index_].end;
  return *this;
}

// In {"a":[1,2],"b":3} the first key is node 1 and its array node 2 with end 5, which is the index
// of the key "b".
Value::MemberIterator& Value::MemberIterator::operator++() {
  // Past the key, then past the value's subtree.
  index_ = document_->nodes_[index_ + 1].end;
  return *this;
}

Value::Member Value::MemberIterator::operator*() const {
  return Member{Value(document_, index_).string(), Value(document_, index_ + 1)};
}

// ---- Messages ----

std::string describe(Value value) {
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return fmt::format("boolean `{}`", value.boolean());
    case Kind::Number:
      switch (value.number_kind()) {
        case NumberKind::Signed: return fmt::format("integer `{}`", value.signed_integer());
        case NumberKind::Unsigned: return fmt::format("integer `{}`", value.unsigned_integer());
        case NumberKind::Float: return fmt::format("floating point `{}`", value.number());
      }
      break;
    case Kind::String: return "string " + utf8::quoted(value.string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

Error invalid_type(Value value, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", describe(value), expected)};
}

Error invalid_value(Value value, std::string_view expected) {
  return Error{fmt::format("invalid value: {}, expected {}", describe(value), expected)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error{fmt::format("invalid length {}, expected {}", length, expected)};
}

// Two or more choices read "expected one of `a`, `b`"; a single one is named without "one of".
Error unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string expected;
  if (variants.size() == 1) {
    expected = fmt::format("`{}`", variants[0]);
  } else {
    expected = "one of ";
    for (std::size_t index = 0; index < variants.size(); ++index) {
      if (index > 0) expected += ", ";
      fmt::format_to(std::back_inserter(expected), "`{}`", variants[index]);
    }
  }
  return Error{fmt::format("unknown variant `{}`, expected {}", name, expected)};
}

std::expected<std::string_view, Error> read_string(Value value) {
  if (value.kind() != Kind::String) return std::unexpected(invalid_type(value, "a string"));
  return value.string();
}

std::expected<bool, Error> read_bool(Value value) {
  if (value.kind() != Kind::Boolean) return std::unexpected(invalid_type(value, "a boolean"));
  return value.boolean();
}

// Takes numbers written as integers too, with the rounding of Value::number().
std::expected<double, Error> read_f64(Value value) {
  if (value.kind() != Kind::Number) return std::unexpected(invalid_type(value, "f64"));
  return value.number();
}

namespace {

// A whole number within [min, max]; a fraction is the wrong type, a whole number out of
// range the wrong value.
template <class T>
std::expected<T, Error> read_integer(Value value, std::string_view name) {
  // The spelling decides, not the value: 1.0 and 1e3 were stored as floating point and are
  // refused.
  if (value.kind() != Kind::Number || value.number_kind() == NumberKind::Float) {
    return std::unexpected(invalid_type(value, name));
  }
  if (value.number_kind() == NumberKind::Signed) {
    const auto number = value.signed_integer();
    // For an unsigned T the minimum is zero, so this turns away every negative number.
    if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
      return std::unexpected(invalid_value(value, name));
    }
    // Left out for 64-bit types: a signed value cannot exceed the maximum of int64, and the
    // maximum of uint64 cast to signed would be -1 and refuse every number.
    if constexpr (sizeof(T) < sizeof(std::int64_t)) {
      if (number > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(invalid_value(value, name));
      }
    }
    return static_cast<T>(number);
  }
  const auto number = value.unsigned_integer();
  // For i64 this stops 9223372036854775808, one above its maximum; for u8 it stops 256.
  if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
    return std::unexpected(invalid_value(value, name));
  }
  return static_cast<T>(number);
}

}  // namespace

std::expected<std::int64_t, Error> read_i64(Value value) { return read_integer<std::int64_t>(value, "i64"); }

std::expected<std::uint64_t, Error> read_u64(Value value) { return read_integer<std::uint64_t>(value, "u64"); }

std::expected<std::uint8_t, Error> read_u8(Value value) { return read_integer<std::uint8_t>(value, "u8"); }

// One element of another kind fails the whole list. The strings are copied, so the result does not
// depend on the document.
std::expected<std::vector<std::string>, Error> read_string_list(Value value) {
  if (value.kind() != Kind::Array) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Value element : value.elements()) {
    if (element.kind() != Kind::String) return std::unexpected(invalid_type(element, "a string"));
    out.emplace_back(element.string());
  }
  return out;
}

// Reads a record written either as an array, by position, or as an object, by name. An empty slot
// in `out` means the field was left off or, for an Optional one, was null; a null for other fields
// is stored for the caller to judge. After an error some slots may already be filled.
std::expected<void, Error> read_record(Value value, const RecordShape& shape, std::span<std::optional<Value>> out) {
  assert(out.size() == shape.fields.size());
  const auto fields = shape.fields;
  for (auto& slot : out) slot.reset();

  if (value.kind() == Kind::Array) {
    // Every field up to the last one that may not be left off must be there.
    std::size_t least = 0;
    for (std::size_t index = 0; index < fields.size(); ++index) {
      // With Required, Defaulted, Optional, Defaulted the least length is 3. By position an
      // Optional field must be present, at least as null, though an object may omit it.
      if (fields[index].presence != Presence::Defaulted) least = index + 1;
    }
    const std::size_t length = value.size();
    if (length < least) {
      return std::unexpected(
          invalid_length(length, fmt::format("{} with {} elements", shape.expecting, fields.size())));
    }
    // This also keeps the index in the loop below within `fields` and `out`.
    if (length > fields.size()) return std::unexpected(invalid_length(length, "fewer elements in array"));
    std::size_t index = 0;
    for (const Value element : value.elements()) {
      if (!(fields[index].presence == Presence::Optional && element.is_null())) out[index] = element;
      ++index;
    }
    return {};
  }

  if (value.kind() != Kind::Object) return std::unexpected(invalid_type(value, shape.expecting));
  // One bit per field, hence at most 64 fields. The slots could not serve instead, since an
  // Optional field given as null leaves its slot empty and yet counts as seen.
  std::uint64_t seen = 0;
  static_assert(sizeof(seen) * 8 >= 64);
  assert(fields.size() <= 64);
  for (const auto [key, member] : value.members()) {
    for (std::size_t index = 0; index < fields.size(); ++index) {
      // A key that matches no field runs through the loop and is ignored.
      if (fields[index].name != key) continue;
      const std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) return std::unexpected(Error{fmt::format("duplicate field `{}`", key)});
      seen |= bit;
      if (!(fields[index].presence == Presence::Optional && member.is_null())) out[index] = member;
      break;
    }
  }
  for (std::size_t index = 0; index < fields.size(); ++index) {
    // Only Required fields are reported as missing; the others simply keep an empty slot.
    if (fields[index].presence == Presence::Required && !(seen & (std::uint64_t{1} << index))) {
      return std::unexpected(Error{fmt::format("missing field `{}`", fields[index].name)});
    }
  }
  return {};
}

}  // namespace base::json
