// A document's local search record, kept as compact JSON in the document_search_index
// table and rewritten with the document every time LocalStore::put_document stores it.
// Plain value type; safe to share read-only.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "op_schema/records.hpp"

namespace sync_lib {

struct DocumentSearchIndex {
  std::string document_id;
  std::string title;
  std::string content_text;
  std::int64_t modified_hlc = 0;
  std::vector<std::string> tags;
  std::string owner_name;

  // The record of a document: its title, a line feed and its preview as the text.
  static DocumentSearchIndex from_document(const op_schema::Document& document);

  // One object, keys in field order, no whitespace; quotation mark and backslash escaped,
  // control characters as \b \t \n \f \r or \u00xx, everything else as its own UTF-8.
  // None when a text is not valid UTF-8 (JSON text cannot carry it).
  std::optional<std::string> to_json() const;

  // Reads an object (keys in any order, unknown keys skipped, `tags` and `owner_name`
  // optional) or an array of the fields in order (the last two optional). The error is
  // the reader's message, e.g. "missing field `title`" or "duplicate field `tags`".
  static std::expected<DocumentSearchIndex, std::string> from_json(std::string_view json);

  // The fast path of from_json: only the exact form to_json writes (ASCII \u escapes only), else
  // none. Whatever it accepts, from_json's general reading gives the same record.
  static std::optional<DocumentSearchIndex> from_compact_json(std::string_view json);

  friend bool operator==(const DocumentSearchIndex&, const DocumentSearchIndex&) = default;
};

// One hit of the offline search.
struct DocumentSearchHit {
  std::string document_id;
  std::string title;
  std::string snippet;
  float score = 0;

  friend bool operator==(const DocumentSearchHit&, const DocumentSearchHit&) = default;
};

}  // namespace sync_lib
