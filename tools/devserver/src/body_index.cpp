/*
 * Keeps page texts, their full-text index, the versions saved from them and a read position in one
 * SQLite file. put replaces a page's text together with its index entry and marks the page as
 * pending; save_due_versions later turns pending pages into numbered versions and clears the mark.
 * search leaves matching and ranking to FTS5, while excerpts finds the words again with the same
 * tokenizer to learn their byte ranges. put makes several writes without a transaction of its own,
 * so a caller that needs all or none of them runs it inside in_transaction.
 */
#include "body_index.hpp"

#include <base/expected.hpp>

#include <sqlite3.h>

#include <algorithm>

namespace devserver::body_index {
namespace {

// page_words keeps only the index and reads its text from pages by id. No trigger ties the two
// tables together, so code that writes pages.text must update page_words as well. pending_ms is
// the time of the first unsaved change, or NULL when nothing waits; the partial index holds just
// the waiting pages.
constexpr std::string_view kPagesSchema = R"sql(
CREATE TABLE IF NOT EXISTS pages (
  id INTEGER PRIMARY KEY,
  document_id TEXT NOT NULL UNIQUE,
  text TEXT NOT NULL,
  changed_ms INTEGER NOT NULL,
  pending_ms INTEGER
);
CREATE INDEX IF NOT EXISTS pages_pending ON pages (pending_ms) WHERE pending_ms IS NOT NULL;
CREATE VIRTUAL TABLE IF NOT EXISTS page_words USING fts5(
  text, content = 'pages', content_rowid = 'id', tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TABLE IF NOT EXISTS versions (
  document_id TEXT NOT NULL,
  version_number INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (document_id, version_number)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS cursors (name TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;
)sql";

// How much of the text the passage keeps before its first match and after it.
constexpr std::size_t kBefore = 80;
constexpr std::size_t kAfter = 160;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
// In UTF-8 the bytes after a character's first have the form 10xxxxxx, so a cut in front of such a
// byte would split the character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The passage around the first range: up to kBefore bytes before it and kAfter after it, cut at white space where
// there is some, never inside a character.
Excerpt passage(const Excerpt& whole) {
  const std::string& text = whole.text;
  // The caller must pass at least one range, since front() of an empty vector is undefined.
  const auto [first_begin, first_end] = whole.ranges.front();
  // The offsets are unsigned, so the comparison comes before the subtraction. A match at byte 200
  // gives a start of 120, one at byte 50 gives 0.
  std::size_t start = first_begin > kBefore ? first_begin - kBefore : 0;
  // The start moves forward to just after the first white space ahead of the match: from 120, with
  // a space at 124, it becomes 125. Without such a space it only steps past continuation bytes, to
  // the next whole character.
  if (start > 0) {
    std::size_t after_space = start;
    while (after_space < first_begin && !is_space(text[after_space])) ++after_space;
    if (after_space < first_begin) {
      start = after_space + 1;
    } else {
      while (start < first_begin && is_continuation(text[start])) ++start;
    }
  }
  // The end moves backward in the same way but not below first_end, so the first match stays
  // whole.
  std::size_t end = std::min(text.size(), first_end + kAfter);
  if (end < text.size()) {
    std::size_t space = end;
    while (space > first_end && !is_space(text[space])) --space;
    if (space > first_end) {
      end = space;
    } else {
      while (end > first_end && is_continuation(text[end])) --end;
    }
  }
  Excerpt out;
  const std::string_view lead = start > 0 ? "..." : "";
  out.text.append(lead);
  out.text.append(text, start, end - start);
  if (end < text.size()) out.text.append("...");
  for (const auto& [begin, range_end] : whole.ranges) {
    // A range that the cut touches is dropped rather than shortened. The others move by the start
    // and by the leading dots: with start 125, a match at 200 to 204 lands at 78 to 82.
    if (begin >= start && range_end <= end) out.ranges.emplace_back(begin - start + lead.size(), range_end - start + lead.size());
  }
  return out;
}

// The words of a user's query: its stretches between white space.
std::vector<std::string_view> split_words(std::string_view user_query) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < user_query.size()) {
    while (at < user_query.size() && is_space(user_query[at])) ++at;
    std::size_t end = at;
    while (end < user_query.size() && !is_space(user_query[end])) ++end;
    if (end > at) words.push_back(user_query.substr(at, end - at));
    at = end;
  }
  return words;
}

// The offsets point into the text as written, not into `folded`, whose length in bytes can differ
// once accents are removed.
struct Token {
  std::string folded;
  std::size_t begin = 0;
  std::size_t end = 0;
};

}  // namespace

// Holds FTS5's table of tokenizer functions and the one tokenizer made through it. The constructor
// is private, so an instance comes from open, and the destructor gives the tokenizer back.
class BodyIndex::Words {
 public:
  static sqlite::Result<std::unique_ptr<Words>> open(sqlite::Database& db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.raw(), "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
      // FTS5 hands out its API through a typed pointer: stepping the statement writes the address
      // into `api`. If preparing or stepping fails, `api` stays null, and that is what the check
      // below relies on.
      sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
      sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (api == nullptr) return std::unexpected(sqlite::Error{"this SQLite has no FTS5"});
    auto words = std::unique_ptr<Words>(new Words);
    void* user_data = nullptr;
    if (api->xFindTokenizer(api, "unicode61", &user_data, &words->type_) != SQLITE_OK) {
      return std::unexpected(sqlite::Error{"FTS5 has no unicode61 tokenizer"});
    }
    // These must agree with the tokenize option in kPagesSchema; otherwise excerpts would fold
    // words differently from the index and miss or invent matches.
    const char* arguments[] = {"remove_diacritics", "2"};
    if (words->type_.xCreate(user_data, arguments, 2, &words->tokenizer_) != SQLITE_OK) {
      return std::unexpected(sqlite::Error{"cannot make the unicode61 tokenizer"});
    }
    return words;
  }
  ~Words() {
    if (tokenizer_ != nullptr) type_.xDelete(tokenizer_);
  }

  sqlite::Result<std::vector<Token>> of(std::string_view text) const {
    std::vector<Token> tokens;
    // The lambda captures nothing, so it converts to the plain function pointer FTS5 expects; the
    // vector travels through the context argument.
    const auto add = [](void* context, int, const char* token, int size, int begin, int end) {
      static_cast<std::vector<Token>*>(context)->push_back(
          {std::string(token, static_cast<std::size_t>(size)), static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
      return SQLITE_OK;
    };
    if (type_.xTokenize(tokenizer_, &tokens, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()), add) !=
        SQLITE_OK) {
      return std::unexpected(sqlite::Error{"cannot cut a text into words"});
    }
    return tokens;
  }

 private:
  Words() = default;
  fts5_tokenizer type_{};
  Fts5Tokenizer* tokenizer_ = nullptr;
};

// Quoted strings side by side mean AND in FTS5, so a page must match each one. The query say "hi"
// wor becomes "say" """hi""" "wor"*, where the star stands outside the quotes because inside them
// it would be plain text.
std::string fts_query(std::string_view user_query) {
  const auto words = split_words(user_query);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back('"');
    for (const char c : words[i]) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
    if (i + 1 == words.size()) out.push_back('*');
  }
  return out;
}

BodyIndex::BodyIndex(sqlite::Database db, std::unique_ptr<Words> words) : db_(std::move(db)), words_(std::move(words)) {}
// The moves and the destructor are defined here because Words is complete only in this file, and
// unique_ptr needs the full type to delete it.
BodyIndex::BodyIndex(BodyIndex&&) noexcept = default;
BodyIndex& BodyIndex::operator=(BodyIndex&&) noexcept = default;
BodyIndex::~BodyIndex() = default;

sqlite::Result<BodyIndex> BodyIndex::open(const std::filesystem::path& file) {
  auto db = VARLO_TRY(sqlite::Database::open(file));
  VARLO_TRY(db.exec(kPagesSchema));
  auto words = VARLO_TRY(Words::open(db));
  return BodyIndex(std::move(db), std::move(words));
}

sqlite::Result<bool> BodyIndex::put(std::string_view document_id, std::string_view text, std::int64_t now_ms) {
  auto find = VARLO_TRY(db_.prepare("SELECT id, text FROM pages WHERE document_id = ?1"));
  find.bind(1, document_id);
  if (VARLO_TRY(find.step())) {
    const std::int64_t id = find.column_int(0);
    const std::string old_text = find.column_text(1);
    // Leaving the times alone matters: seeing the same text again must not restart the pause that
    // save_due_versions waits for.
    if (old_text == text) return false;
    // With an external content table, FTS5 removes an entry by being told the exact text that was
    // indexed. The old text is therefore read first and given here; a different text would leave
    // stale words in the index.
    auto forget = VARLO_TRY(db_.prepare("INSERT INTO page_words (page_words, rowid, text) VALUES ('delete', ?1, ?2)"));
    VARLO_TRY(forget.bind(1, id).bind(2, old_text).run());
    // changed_ms follows the latest change while coalesce keeps the first unsaved one. Changes at
    // 1000 and 5000 leave changed_ms at 5000 and pending_ms at 1000.
    auto update = VARLO_TRY(db_.prepare(
        "UPDATE pages SET text = ?2, changed_ms = ?3, pending_ms = coalesce(pending_ms, ?3) WHERE id = ?1"));
    VARLO_TRY(update.bind(1, id).bind(2, text).bind(3, now_ms).run());
    auto index = VARLO_TRY(db_.prepare("INSERT INTO page_words (rowid, text) VALUES (?1, ?2)"));
    VARLO_TRY(index.bind(1, id).bind(2, text).run());
    return true;
  }
  auto insert = VARLO_TRY(db_.prepare(
      "INSERT INTO pages (document_id, text, changed_ms, pending_ms) VALUES (?1, ?2, ?3, ?3) RETURNING id"));
  insert.bind(1, document_id).bind(2, text).bind(3, now_ms);
  if (!VARLO_TRY(insert.step())) return std::unexpected(sqlite::Error{"insert gave no id"});
  const std::int64_t id = insert.column_int(0);
  // The id comes with the first row; stepping on to the end lets the insert finish before the next
  // statement writes.
  while (VARLO_TRY(insert.step())) {
  }
  auto index = VARLO_TRY(db_.prepare("INSERT INTO page_words (rowid, text) VALUES (?1, ?2)"));
  VARLO_TRY(index.bind(1, id).bind(2, text).run());
  return true;
}

sqlite::Result<std::optional<std::string>> BodyIndex::text_of(std::string_view document_id) {
  auto find = VARLO_TRY(db_.prepare("SELECT text FROM pages WHERE document_id = ?1"));
  find.bind(1, document_id);
  if (!VARLO_TRY(find.step())) return std::nullopt;
  return find.column_text(0);
}

sqlite::Result<std::vector<Hit>> BodyIndex::search(std::string_view user_query) {
  std::vector<Hit> hits;
  const std::string match = fts_query(user_query);
  if (match.empty()) return hits;
  // bm25 gives better matches lower numbers, so it is negated for Hit, while the ascending order
  // by rank already puts the best first.
  auto query = VARLO_TRY(db_.prepare(
      "SELECT pages.document_id, -bm25(page_words) FROM page_words JOIN pages ON pages.id = page_words.rowid "
      "WHERE page_words MATCH ?1 ORDER BY rank"));
  query.bind(1, match);
  while (VARLO_TRY(query.step())) hits.push_back({query.column_text(0), query.column_double(1)});
  return hits;
}

sqlite::Result<std::unordered_map<std::string, Excerpt>> BodyIndex::excerpts(
    std::string_view user_query, const std::vector<std::string>& document_ids) {
  std::unordered_map<std::string, Excerpt> out;
  // The words of the query as the index folds them; the last one also matches as the start of a longer word.
  std::vector<std::string> terms;
  std::size_t last_start = 0;
  for (const auto& word : split_words(user_query)) {
    // A word can fold into several tokens or none. "foo bar-ba" gives foo, bar, ba with last_start
    // 1, so both bar and ba also match as the start of a longer word. "foo !" leaves last_start at
    // 1, past the only term, and then nothing matches by its start.
    last_start = terms.size();
    for (auto& token : VARLO_TRY(words_->of(word))) terms.push_back(std::move(token.folded));
  }
  if (terms.empty()) return out;
  const auto matches = [&](std::string_view folded) {
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (folded == terms[i] || (i >= last_start && folded.starts_with(terms[i]))) return true;
    }
    return false;
  };
  // Each page's text read and cut into words again here: a query of the index per page would walk the whole match
  // list of the query for every page, which for a word found in every page costs more than the search itself.
  auto read = VARLO_TRY(db_.prepare("SELECT text FROM pages WHERE document_id = ?1"));
  for (const auto& id : document_ids) {
    read.reset().bind(1, id);
    if (!VARLO_TRY(read.step())) continue;
    Excerpt whole{read.column_text(0), {}};
    read.reset();
    for (const auto& token : VARLO_TRY(words_->of(whole.text))) {
      if (matches(token.folded)) whole.ranges.emplace_back(token.begin, token.end);
    }
    // passage needs a range, so pages without a match stop here. An id listed twice keeps its
    // first entry.
    if (!whole.ranges.empty()) out.emplace(id, passage(whole));
  }
  return out;
}

sqlite::Result<int> BodyIndex::save_due_versions(std::int64_t now_ms, const Timing& timing,
                                                 std::string_view created_at,
                                                 const std::function<std::int32_t(std::string_view)>& last_number) {
  struct Due {
    std::int64_t id;
    std::string document_id;
    std::string text;
  };
  // The due pages are copied out and the query is closed before the loop writes, so pages is not
  // updated while it is being read.
  std::vector<Due> due;
  {
    auto query = VARLO_TRY(db_.prepare(
        "SELECT id, document_id, text FROM pages WHERE pending_ms IS NOT NULL AND (changed_ms <= ?1 OR pending_ms <= ?2)"));
    // With the default timing and now_ms at 400000, a page is due if it last changed at 370000 or
    // earlier, or if its first unsaved change was at 100000 or earlier.
    query.bind(1, now_ms - timing.pause.count()).bind(2, now_ms - timing.longest.count());
    while (VARLO_TRY(query.step())) due.push_back({query.column_int(0), query.column_text(1), query.column_text(2)});
  }
  int saved = 0;
  auto latest = VARLO_TRY(db_.prepare(
      "SELECT version_number, text FROM versions WHERE document_id = ?1 ORDER BY version_number DESC LIMIT 1"));
  auto insert = VARLO_TRY(
      db_.prepare("INSERT INTO versions (document_id, version_number, created_at, text) VALUES (?1, ?2, ?3, ?4)"));
  auto settle = VARLO_TRY(db_.prepare("UPDATE pages SET pending_ms = NULL WHERE id = ?1"));
  for (const auto& page : due) {
    latest.reset().bind(1, page.document_id);
    std::int32_t number = last_number(page.document_id);
    bool is_same = false;
    if (VARLO_TRY(latest.step())) {
      // Numbers continue from the higher of the two sources: if last_number gives 3 and nothing is
      // saved here, the next version is 4, and the one after that 5.
      number = std::max(number, static_cast<std::int32_t>(latest.column_int(0)));
      // Only the latest version in this table is compared, which catches an edit that was undone
      // before it came due.
      is_same = latest.column_text(1) == page.text;
    }
    latest.reset();
    if (!is_same) {
      VARLO_TRY(insert.reset().bind(1, page.document_id).bind(2, std::int64_t{number} + 1).bind(3, created_at)
                    .bind(4, page.text).run());
      ++saved;
    }
    // The mark is cleared even when no version was written; otherwise an unchanged page would come
    // up as due on each call.
    VARLO_TRY(settle.reset().bind(1, page.id).run());
  }
  return saved;
}

sqlite::Result<std::vector<Seed::Version>> BodyIndex::versions_of(std::string_view document_id) {
  std::vector<Seed::Version> versions;
  auto query = VARLO_TRY(db_.prepare(
      "SELECT version_number, created_at, text FROM versions WHERE document_id = ?1 ORDER BY version_number"));
  query.bind(1, document_id);
  while (VARLO_TRY(query.step())) {
    versions.push_back({std::string(document_id), static_cast<std::int32_t>(query.column_int(0)),
                        query.column_text(1), query.column_text(2)});
  }
  return versions;
}

sqlite::Result<std::int64_t> BodyIndex::collab_cursor() {
  auto query = VARLO_TRY(db_.prepare("SELECT value FROM cursors WHERE name = 'collab'"));
  // Below every counter: a store made before it counted its writes holds them all at 0.
  if (!VARLO_TRY(query.step())) return -1;
  return query.column_int(0);
}

sqlite::Result<void> BodyIndex::set_collab_cursor(std::int64_t cursor) {
  auto query = VARLO_TRY(db_.prepare(
      "INSERT INTO cursors (name, value) VALUES ('collab', ?1) ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
  return query.bind(1, cursor).run();
}

sqlite::Result<void> BodyIndex::in_transaction(const std::function<sqlite::Result<void>()>& work) {
  // IMMEDIATE takes the write lock at once, so a conflict with another writer shows before `work`
  // runs. SQLite refuses a BEGIN inside an open transaction, so these calls must not be nested.
  VARLO_TRY(db_.exec("BEGIN IMMEDIATE"));
  auto done = work();
  // The caller gets the error from `work`; the result of the rollback is dropped so that it can't
  // hide the cause.
  if (!done) {
    (void)db_.exec("ROLLBACK");
    return done;
  }
  return db_.exec("COMMIT");
}

}  // namespace devserver::body_index
