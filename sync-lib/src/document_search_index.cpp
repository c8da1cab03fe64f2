/*
 * Converts a document into its search record and the record to and from JSON. Writing produces one
 * fixed compact form, and reading first tries a small parser that knows only that form. When that
 * parser gives up, the general JSON reader starts again from the beginning of the text, so a
 * refusal by the first costs time but loses nothing. The writer and the compact parser must agree
 * on key order and punctuation, or each read takes the slower path.
 */
#include "sync_lib/document_search_index.hpp"

#include <array>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/utf8.hpp"

namespace sync_lib {
DocumentSearchIndex DocumentSearchIndex::from_document(const op_schema::Document& document) {
  DocumentSearchIndex record;
  record.document_id = document.id;
  record.title = document.title;
  // The title is part of the searchable text as well as a field of its own; with an empty preview
  // the text is the title and a line break.
  record.content_text = document.title + "\n" + document.preview;
  record.modified_hlc = document.modified;
  record.tags = document.tags;
  record.owner_name = document.owner_name;
  return record;
}

std::optional<std::string> DocumentSearchIndex::to_json() const {
  std::string out;
  out.reserve(64 + document_id.size() + title.size() + content_text.size() + owner_name.size());
  out += "{\"document_id\":";
  // A string that cannot be written makes the whole result none, so a half-built object is never
  // returned.
  if (!base::json::append_string(out, document_id)) return std::nullopt;
  out += ",\"title\":";
  if (!base::json::append_string(out, title)) return std::nullopt;
  out += ",\"content_text\":";
  if (!base::json::append_string(out, content_text)) return std::nullopt;
  fmt::format_to(std::back_inserter(out), ",\"modified_hlc\":{},\"tags\":[", modified_hlc);
  for (std::size_t index = 0; index < tags.size(); ++index) {
    if (index > 0) out.push_back(',');
    if (!base::json::append_string(out, tags[index])) return std::nullopt;
  }
  out += "],\"owner_name\":";
  if (!base::json::append_string(out, owner_name)) return std::nullopt;
  out.push_back('}');
  return out;
}

namespace {

// Reads exactly the compact form that to_json writes. Anything else (other key order,
// whitespace, non-ASCII \u escapes, unknown keys) gives none, and the general reader takes over, so
// this path only has to be right for what it accepts.
class CompactReader {
 public:
  // Keeps only a view, so the JSON text must outlive the reader. The position moves forward only,
  // which makes a reader good for one read().
  explicit CompactReader(std::string_view json) : json_(json) {}

  std::optional<DocumentSearchIndex> read() {
    DocumentSearchIndex record;
    if (!literal("{\"document_id\":") || !string(record.document_id) || !literal(",\"title\":") ||
        !string(record.title) || !literal(",\"content_text\":") || !string(record.content_text) ||
        !literal(",\"modified_hlc\":") || !integer(record.modified_hlc) || !literal(",\"tags\":[")) {
      return std::nullopt;
    }
    // An empty list closes at once. Otherwise a string must follow the bracket and each comma, so
    // a trailing comma as in ["a",] is refused.
    if (!literal("]")) {
      do {
        if (!string(record.tags.emplace_back())) return std::nullopt;
      } while (literal(","));
      if (!literal("]")) return std::nullopt;
    }
    // The closing brace must be the last byte; even a line break after it sends the text to the
    // general reader.
    if (!literal(",\"owner_name\":") || !string(record.owner_name) || !literal("}") ||
        at_ != json_.size()) {
      return std::nullopt;
    }
    return record;
  }

 private:
  bool literal(std::string_view text) {
    if (json_.substr(at_, text.size()) != text) return false;
    at_ += text.size();
    return true;
  }

  // Copies plain runs and decodes the escapes between them: for a\nb it appends "a", then a line
  // break, then "b", and ends at the closing quote. `out` must start empty, and on failure it may
  // hold part of the text, which is why read() drops the whole record.
  bool string(std::string& out) {
    if (!literal("\"")) return false;
    for (;;) {
      // One pass for the end of the plain run and for control characters, which JSON
      // does not allow unescaped.
      std::size_t stop = at_;
      for (; stop < json_.size(); ++stop) {
        // The cast matters where char is signed: bytes of 0x80 and above would be negative and be
        // taken for control characters.
        const auto c = static_cast<unsigned char>(json_[stop]);
        if (c == '"' || c == '\\') break;
        if (c < 0x20) return false;
      }
      if (stop == json_.size()) return false;
      out.append(json_.substr(at_, stop - at_));
      at_ = stop + 1;
      // Runs are copied as raw bytes, so the UTF-8 check is made once, over the whole decoded
      // string.
      if (json_[stop] == '"') return base::utf8::is_valid(out);
      if (at_ >= json_.size()) return false;
      switch (json_[at_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          // Only the ASCII escapes that to_json writes; others go to the general reader.
          if (at_ + 4 > json_.size()) return false;
          unsigned code = 0;
          for (int digit = 0; digit < 4; ++digit) {
            const char c = json_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
              code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
              code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
              code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
              return false;
            }
          }
          if (code >= 0x80) return false;
          out.push_back(static_cast<char>(code));
          break;
        }
        default: return false;
      }
    }
  }

  // Stops at the first byte that is no digit, so 1.5 leaves ".5" behind and fails at the next
  // literal.
  bool integer(std::int64_t& out) {
    const bool negative = literal("-");
    const std::size_t digits_start = at_;
    std::uint64_t magnitude = 0;
    while (at_ < json_.size() && json_[at_] >= '0' && json_[at_] <= '9') {
      // The limit is 922337203685477580. Ten times that plus 9 still fits in 64 unsigned bits, so
      // the next line cannot wrap; the exact signed range is tested after the loop.
      if (magnitude > (std::uint64_t{1} << 63) / 10) return false;
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(json_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - digits_start;
    // Refuses a missing number and leading zeros such as 07, while a single 0 passes.
    if (digits == 0 || (digits > 1 && json_[digits_start] == '0') || digits > 19) return false;
    if (negative) {
      if (magnitude > (std::uint64_t{1} << 63)) return false;
      // Negating as unsigned reaches the smallest value as well: a magnitude of 2^63 becomes
      // INT64_MIN, which has no positive counterpart to negate.
      out = static_cast<std::int64_t>(0 - magnitude);
    } else {
      if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
      out = static_cast<std::int64_t>(magnitude);
    }
    return true;
  }

  std::string_view json_;
  // Never exceeds json_.size(), because each advance follows a match or a bounds test. substr in
  // literal() would throw if it did.
  std::size_t at_ = 0;
};

}  // namespace

// None means only that the text is not in the compact form; it may still be valid JSON that
// from_json accepts.
std::optional<DocumentSearchIndex> DocumentSearchIndex::from_compact_json(std::string_view json) {
  return CompactReader(json).read();
}

std::expected<DocumentSearchIndex, std::string> DocumentSearchIndex::from_json(std::string_view json) {
  if (auto compact = from_compact_json(json)) return std::move(*compact);
  namespace reader = base::json;
  using reader::Field;
  using reader::Presence;
  // The order here gives the indexes used on `fields` below, so both must change together. The two
  // defaulted fields may be absent, and then tags and owner_name stay empty.
  static constexpr std::array kFields = {Field{"document_id"},  Field{"title"},
                                         Field{"content_text"}, Field{"modified_hlc"},
                                         Field{"tags", Presence::Defaulted}, Field{"owner_name", Presence::Defaulted}};
  const auto read = [&]() -> std::expected<DocumentSearchIndex, reader::Error> {
    const auto document = VARLO_TRY(reader::Document::parse(json));
    const auto fields = VARLO_TRY(reader::read_record(document.root(), "struct DocumentSearchIndex", kFields));
    DocumentSearchIndex record;
    record.document_id = VARLO_TRY(reader::read_string(*fields[0]));
    record.title = VARLO_TRY(reader::read_string(*fields[1]));
    record.content_text = VARLO_TRY(reader::read_string(*fields[2]));
    record.modified_hlc = VARLO_TRY(reader::read_i64(*fields[3]));
    if (fields[4]) record.tags = VARLO_TRY(reader::read_string_list(*fields[4]));
    if (fields[5]) record.owner_name = VARLO_TRY(reader::read_string(*fields[5]));
    return record;
  };
  auto record = read();
  // Callers get only the message of the general reader's error; a refusal by the compact parser is
  // never reported.
  if (!record) return std::unexpected(std::move(record).error().message);
  return std::move(record).value();
}

}  // namespace sync_lib
