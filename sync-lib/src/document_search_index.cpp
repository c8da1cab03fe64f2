#include "sync_lib/document_search_index.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>
#include <vector>

#include "base/utf8.hpp"

namespace sync_lib {
namespace {

bool append_string(std::string& out, const std::string& text) {
  if (!base::utf8::is_valid(text)) return false;
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return true;
}

}  // namespace

DocumentSearchIndex DocumentSearchIndex::from_document(const op_schema::Document& document) {
  DocumentSearchIndex record;
  record.document_id = document.id;
  record.title = document.title;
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
  if (!append_string(out, document_id)) return std::nullopt;
  out += ",\"title\":";
  if (!append_string(out, title)) return std::nullopt;
  out += ",\"content_text\":";
  if (!append_string(out, content_text)) return std::nullopt;
  fmt::format_to(std::back_inserter(out), ",\"modified_hlc\":{},\"tags\":[", modified_hlc);
  for (std::size_t index = 0; index < tags.size(); ++index) {
    if (index > 0) out.push_back(',');
    if (!append_string(out, tags[index])) return std::nullopt;
  }
  out += "],\"owner_name\":";
  if (!append_string(out, owner_name)) return std::nullopt;
  out.push_back('}');
  return out;
}

namespace {

using Json = nlohmann::json;
using Unexpected = std::unexpected<std::string>;

constexpr std::string_view field_names[] = {"document_id", "title",  "content_text",
                                            "modified_hlc", "tags", "owner_name"};

std::expected<std::string, std::string> read_string(const Json& value, std::string_view name) {
  if (!value.is_string()) return Unexpected(fmt::format("invalid type for `{}`, expected a string", name));
  return value.get<std::string>();
}

std::expected<void, std::string> read_field(DocumentSearchIndex& record, std::size_t index,
                                            const Json& value) {
  const std::string_view name = field_names[index];
  switch (index) {
    case 3:
      if (value.is_number_integer() && !value.is_number_unsigned()) {
        record.modified_hlc = value.get<std::int64_t>();
        return {};
      }
      if (value.is_number_unsigned() &&
          value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        record.modified_hlc = static_cast<std::int64_t>(value.get<std::uint64_t>());
        return {};
      }
      return Unexpected(fmt::format("invalid type for `{}`, expected i64", name));
    case 4:
      if (!value.is_array()) return Unexpected(fmt::format("invalid type for `{}`, expected a sequence", name));
      record.tags.clear();
      for (const auto& tag : value) {
        auto text = read_string(tag, name);
        if (!text) return Unexpected(std::move(text).error());
        record.tags.push_back(std::move(*text));
      }
      return {};
    default: {
      auto text = read_string(value, name);
      if (!text) return Unexpected(std::move(text).error());
      std::string* targets[] = {&record.document_id, &record.title, &record.content_text, nullptr,
                                nullptr, &record.owner_name};
      *targets[index] = std::move(*text);
      return {};
    }
  }
}

// Reads exactly the compact form that to_json writes. Anything else (other key order,
// whitespace, non-ASCII \u escapes, unknown keys) gives none, and the general reader takes over, so
// this path only has to be right for what it accepts.
class CompactReader {
 public:
  explicit CompactReader(std::string_view json) : json_(json) {}

  std::optional<DocumentSearchIndex> read() {
    DocumentSearchIndex record;
    if (!literal("{\"document_id\":") || !string(record.document_id) || !literal(",\"title\":") ||
        !string(record.title) || !literal(",\"content_text\":") || !string(record.content_text) ||
        !literal(",\"modified_hlc\":") || !integer(record.modified_hlc) || !literal(",\"tags\":[")) {
      return std::nullopt;
    }
    if (!literal("]")) {
      do {
        if (!string(record.tags.emplace_back())) return std::nullopt;
      } while (literal(","));
      if (!literal("]")) return std::nullopt;
    }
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

  bool string(std::string& out) {
    if (!literal("\"")) return false;
    for (;;) {
      // One pass for the end of the plain run and for control characters, which JSON
      // does not allow unescaped.
      std::size_t stop = at_;
      for (; stop < json_.size(); ++stop) {
        const auto c = static_cast<unsigned char>(json_[stop]);
        if (c == '"' || c == '\\') break;
        if (c < 0x20) return false;
      }
      if (stop == json_.size()) return false;
      out.append(json_.substr(at_, stop - at_));
      at_ = stop + 1;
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

  bool integer(std::int64_t& out) {
    const bool negative = literal("-");
    const std::size_t digits_start = at_;
    std::uint64_t magnitude = 0;
    while (at_ < json_.size() && json_[at_] >= '0' && json_[at_] <= '9') {
      if (magnitude > (std::uint64_t{1} << 63) / 10) return false;
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(json_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - digits_start;
    if (digits == 0 || (digits > 1 && json_[digits_start] == '0') || digits > 19) return false;
    if (negative) {
      if (magnitude > (std::uint64_t{1} << 63)) return false;
      out = static_cast<std::int64_t>(0 - magnitude);
    } else {
      if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
      out = static_cast<std::int64_t>(magnitude);
    }
    return true;
  }

  std::string_view json_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<DocumentSearchIndex> DocumentSearchIndex::from_compact_json(std::string_view json) {
  return CompactReader(json).read();
}

std::expected<DocumentSearchIndex, std::string> DocumentSearchIndex::from_json(std::string_view json) {
  if (auto compact = from_compact_json(json)) return std::move(*compact);
  // Keys seen per open object, so that a key given twice at the top level is refused
  // (the parsed tree would silently keep the last one).
  std::vector<std::set<std::string>> keys_per_object;
  std::optional<std::string> duplicate;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: keys_per_object.emplace_back(); break;
      case Json::parse_event_t::object_end: keys_per_object.pop_back(); break;
      case Json::parse_event_t::key:
        if (depth == 1 && !keys_per_object.back().insert(parsed.get<std::string>()).second &&
            !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  Json parsed;
  try {
    parsed = Json::parse(json.begin(), json.end(), watch);
  } catch (const Json::exception& error) {
    return Unexpected(error.what());
  }
  DocumentSearchIndex record;
  if (parsed.is_array()) {
    if (parsed.size() < 4) {
      return Unexpected(fmt::format("invalid length {}, expected struct DocumentSearchIndex with 6 elements",
                                    parsed.size()));
    }
    if (parsed.size() > 6) {
      return Unexpected(fmt::format("invalid length {}, expected fewer elements in array", parsed.size()));
    }
    for (std::size_t index = 0; index < parsed.size(); ++index) {
      if (auto read = read_field(record, index, parsed[index]); !read) return Unexpected(read.error());
    }
    return record;
  }
  if (!parsed.is_object()) return Unexpected("invalid type, expected struct DocumentSearchIndex");
  if (duplicate) {
    // Reported only for the six fields; an unknown key given twice is skipped like any other.
    for (const auto name : field_names) {
      if (*duplicate == name) return Unexpected(fmt::format("duplicate field `{}`", name));
    }
  }
  for (std::size_t index = 0; index < std::size(field_names); ++index) {
    const auto found = parsed.find(std::string(field_names[index]));
    if (found == parsed.end()) {
      if (index < 4) return Unexpected(fmt::format("missing field `{}`", field_names[index]));
      continue;
    }
    if (auto read = read_field(record, index, *found); !read) return Unexpected(read.error());
  }
  return record;
}

}  // namespace sync_lib
