// What users wrote in their pages, kept by the devserver in its own SQLite file (bodies.sqlite3 in the data
// folder): each page's text (the text of its collaborative body), a full-text index of it (FTS5,
// tokenizer "unicode61 remove_diacritics 2": letter case and accents are ignored, so "cafe" finds "Café"), and
// the versions saved from it.
//
// A version is saved when a page's text has changed and then been still for `Timing::pause`, or, while it keeps
// changing, once its first unsaved change is `Timing::longest` old; a text equal to the page's latest version is
// not saved again. Times are the caller's (milliseconds since the Unix epoch), so tests move them by hand.
//
// Search text never enters SQL: the query is bound as a parameter, and the words of a user's query are each
// quoted as an FTS5 string (fts_query), so that FTS5's own syntax in them (AND, NEAR, column filters, "*") is
// taken as plain words.
//
// Thread-safety: none; the server keeps the index behind its own mutex.
#pragma once

#include "sqlite.hpp"
#include "seed.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace devserver::body_index {

// The FTS5 query for a user's query: its words (split at white space) each as a quoted string, doubled quotes
// inside; the last one also matches as the start of a longer word (prefix), so that a word being typed already
// finds. Empty for a query without words.
std::string fts_query(std::string_view user_query);

// A page whose text matches, with FTS5's relevance (bm25, made positive: larger is better).
struct Hit {
  std::string document_id;
  double relevance = 0;
};

// A short passage of a page's text around its first match, and where the matches lie in it (byte offsets,
// [begin, end)), words found through their accents or letter case included. "..." stands where the passage cuts
// the text.
struct Excerpt {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

struct Timing {
  std::chrono::milliseconds pause{std::chrono::seconds(30)};
  std::chrono::milliseconds longest{std::chrono::minutes(5)};
};

class BodyIndex {
 public:
  static sqlite::Result<BodyIndex> open(const std::filesystem::path& file);

  // Stores a page's text, indexed at once; `now_ms` is when it was seen. False (nothing done) when the page
  // already holds this text.
  sqlite::Result<bool> put(std::string_view document_id, std::string_view text, std::int64_t now_ms);
  // The stored text of a page; none for a page never seen.
  sqlite::Result<std::optional<std::string>> text_of(std::string_view document_id);

  // Every page whose text matches, best first. Nothing for a query without words.
  sqlite::Result<std::vector<Hit>> search(std::string_view user_query);
  // The passage of each page's text around its first match of `user_query`, by document id; the pages of
  // `document_ids` that do not match are left out. The matches are the words the index's own tokenizer finds
  // equal to a word of the query once folded (the last word of the query: also the start of a longer word).
  sqlite::Result<std::unordered_map<std::string, Excerpt>> excerpts(std::string_view user_query,
                                                                    const std::vector<std::string>& document_ids);

  // Saves the versions due at `now_ms` (see above), stamped `created_at`; a page's first saved version is
  // numbered after `last_number(document_id)` (the seed's versions of it). Answers how many were saved.
  sqlite::Result<int> save_due_versions(std::int64_t now_ms, const Timing& timing, std::string_view created_at,
                                        const std::function<std::int32_t(std::string_view)>& last_number);
  // The versions saved of a page, oldest first.
  sqlite::Result<std::vector<Seed::Version>> versions_of(std::string_view document_id);

  // How far the collaboration store's change counter has been read; -1 before the first read.
  sqlite::Result<std::int64_t> collab_cursor();
  sqlite::Result<void> set_collab_cursor(std::int64_t cursor);

  // Runs `work` in one transaction, committed when it succeeds.
  sqlite::Result<void> in_transaction(const std::function<sqlite::Result<void>()>& work);

  // FTS5's own tokenizer as the index uses it: the words of a text, folded (lower case, accents removed), each with
  // its byte range.
  class Words;

  BodyIndex(BodyIndex&&) noexcept;
  BodyIndex& operator=(BodyIndex&&) noexcept;
  ~BodyIndex();

 private:
  BodyIndex(sqlite::Database db, std::unique_ptr<Words> words);
  sqlite::Database db_;
  std::unique_ptr<Words> words_;
};

}  // namespace devserver::body_index
