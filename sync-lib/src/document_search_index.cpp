#include "sync_lib/document_search_index.hpp"

#include <fmt/format.h>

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

}  // namespace sync_lib
