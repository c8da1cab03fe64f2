/*
 * Answers a query with a text list of matching documents and the rows of matching databases. The
 * search service is asked first, and its event stream becomes result lines plus the rows of each
 * database it names. The query's words then drive three local passes over titles, database rows
 * and document bodies, which add what the service did not return. All passes write to one Answer,
 * whose id sets keep a document or database from being listed again by a later pass. Loaded rows
 * stay in the caller's cache for later calls.
 */
#include "agent_tools/chat_setup/search_workspace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "crdt/body.hpp"
#include "crdt/doc.hpp"
#include "http/body.hpp"
#include "database_lookup.hpp"
#include "llm_chat/sse_frames.hpp"
#include "op_schema/codec.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/search.hpp"

namespace agent_tools::chat_setup {
namespace {

constexpr base::Logger kChatSetupLog{"app::chat_setup"};

constexpr std::int64_t kDefaultLimit = 10;
constexpr std::int64_t kMaxLimit = 100;
// Cache misses of the database scan per call; later calls find these cached and reach
// further.
constexpr std::size_t kDatabaseScanCap = 12;
// Counts bodies found in the store per call, whether or not they match, since each has to be
// decoded to be searched.
constexpr std::size_t kBodyScanCap = 80;
// Bytes kept before a match, whereas the excerpt's length below is counted in characters.
constexpr std::size_t kExcerptLead = 60;
constexpr std::size_t kExcerptCharacters = 200;
constexpr std::size_t kLoggedPreviewCharacters = 200;
// Measured in UTF-8 bytes, so a word of two two-byte letters has four and is kept.
constexpr std::size_t kShortestTerm = 3;

// Written in lower case because next() compares them unchanged with words of an already lowered
// query.
constexpr std::array<std::string_view, 57> kStopWords{
    "how",   "many",  "much",   "have",   "has",  "had",  "read",  "the",   "and",  "for",   "with", "that",
    "this",  "what",  "which",  "who",    "whom", "are",  "was",   "were",  "does", "did",   "done", "can",
    "could", "would", "should", "will",   "your", "you",  "yours", "mine",  "our",  "ours",  "his",  "her",
    "its",   "their", "them",   "there",  "here", "about", "into", "from",  "some", "any",   "all",  "get",
    "got",   "list",  "show",   "tell",   "give", "find", "search", "please", "count"};

constexpr std::string_view kAdvice =
    "\n\nThe results above are short excerpts, not full content. If the answer isn't already shown, call "
    "read_document(document_id) on the single most relevant result to read its full body — then answer. Do NOT "
    "repeat search_workspace with a similar query.";

SearchError search_error(SearchError::Kind kind, std::string message) { return {kind, std::move(message)}; }

// Brings the requested limit into 1 to kMaxLimit: 0 and -5 become 1, and 500 becomes 100. A
// missing limit, a text or a fraction such as 7.5 gives the default of 10.
std::int64_t limit_of(const nlohmann::json& arguments) {
  const auto limit = arguments.find("limit");
  if (limit == arguments.end() || !limit->is_number_integer()) return kDefaultLimit;
  // The JSON library keeps unsigned integers apart; one too large for a signed 64-bit value must
  // be caught before the cast, which would turn it negative.
  if (limit->is_number_unsigned()) {
    const auto value = limit->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return kDefaultLimit;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(value), 1, kMaxLimit);
  }
  return std::clamp<std::int64_t>(limit->get<std::int64_t>(), 1, kMaxLimit);
}

// The members of a "source" event that a result keeps; each only when it is a text.
struct SearchResult {
  // Never empty, as source_result drops a source without an id. The other members may be missing,
  // and result_lines then puts a placeholder or leaves the part out.
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> excerpt;
  std::optional<std::string> doc_kind;
  std::optional<std::string> database_document_id;
  std::optional<std::string> database_title;
};

// The first member named `key`; none when it is absent or of another kind.
std::optional<base::json::Value> member_of_kind(base::json::Value object, std::string_view key,
                                                base::json::Kind kind) {
  for (const auto& member : object.members()) {
    if (member.key == key) {
      if (member.value.kind() != kind) return std::nullopt;
      return member.value;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> string_member(base::json::Value object, std::string_view key) {
  const auto member = member_of_kind(object, key, base::json::Kind::String);
  return member ? std::optional<std::string_view>(member->string()) : std::nullopt;
}

// Makes an owned copy, so that a result does not depend on the document that read_results parses
// the next event into.
std::optional<std::string> text_of(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A result of one event: {"type": "source", "source": {"type": "document", "id": …, …}}.
std::optional<SearchResult> source_result(base::json::Value root) {
  if (root.kind() != base::json::Kind::Object || string_member(root, "type") != "source") return std::nullopt;
  const auto source = member_of_kind(root, "source", base::json::Kind::Object);
  if (!source || string_member(*source, "type") != "document") return std::nullopt;
  const auto id = string_member(*source, "id");
  if (!id || id->empty()) return std::nullopt;
  return SearchResult{std::string(*id),
                      text_of(string_member(*source, "title")),
                      text_of(string_member(*source, "excerpt")),
                      text_of(string_member(*source, "doc_kind")),
                      text_of(string_member(*source, "database_document_id")),
                      text_of(string_member(*source, "database_title"))};
}

// The first `count` characters of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  // Steps over a lead byte and then its continuation bytes, so a character is never split: two
  // characters of "aéb" end at byte 3, after the "é".
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// Distinct results of the service's event stream, at most `limit`, in arrival order.
std::vector<SearchResult> read_results(std::string_view body, std::size_t limit) {
  std::vector<SearchResult> results;
  std::unordered_set<std::string> ids;
  llm_chat::proxy::SseParser parser;
  base::json::Document document;
  const auto take = [&](std::string_view data) {
    // Once the limit is reached, the remaining events are passed over without being parsed.
    if (data.empty() || results.size() >= limit) return;
    auto root = document.reparse(data);
    if (!root) {
      kChatSetupLog.warn("[search_workspace] dropping unparseable SSE data chunk ({}): {}", root.error().message,
                         first_characters(data, kLoggedPreviewCharacters));
      // A chunk that is not JSON costs only itself; the events after it are still read.
      return;
    }
    auto result = source_result(*root);
    // The insert both tests and records the id. A repeated id keeps its first result and does not
    // count towards the limit.
    if (!result || !ids.insert(result->id).second) return;
    results.push_back(std::move(*result));
  };
  parser.feed(body, take);
  parser.finish(take);
  return results;
}

std::string trimmed(std::string_view text) { return std::string(base::unicode::trim_white_space(text)); }

std::string database_line(std::string_view title, std::string_view id) {
  return fmt::format("- DATABASE \"{}\" (id: {}) — rows inline below", title, id);
}

// A document's line; the excerpt, when there is one, after a colon.
std::string document_line(std::string_view title, std::string_view id, std::string_view excerpt) {
  if (excerpt.empty()) return fmt::format("- {} (id: {})", title, id);
  return fmt::format("- {} (id: {}): {}", title, id, excerpt);
}

// A plain document gives one line. A row is shown through its database, so the model sees where it
// belongs, with a second line for the row itself when it has an excerpt.
std::vector<std::string> result_lines(const SearchResult& result) {
  const std::string title = result.title.value_or("(untitled)");
  const std::string kind = result.doc_kind.value_or("");
  const std::string excerpt = trimmed(result.excerpt.value_or(""));
  if (kind == "database") return {database_line(title, result.id)};
  if (kind == "row") {
    std::vector<std::string> lines;
    const std::string parent = result.database_document_id.value_or("");
    if (!parent.empty()) {
      // Without a database title the row's own title stands in for it.
      lines.push_back(database_line(result.database_title.value_or(title), parent));
    } else {
      lines.push_back(fmt::format("- {} (database row, parent id unknown)", title));
    }
    if (!excerpt.empty()) {
      lines.push_back(fmt::format("  Row \"{}\" (document_id: {}) body excerpt: {}", title, result.id, excerpt));
    }
    return lines;
  }
  return {document_line(title, result.id, excerpt)};
}

// The document id under which a result's rows are loaded: a database's own, or a row's parent.
// Empty means there are no rows to load.
std::string database_key(const SearchResult& result) {
  const std::string kind = result.doc_kind.value_or("");
  if (kind == "database") return result.id;
  if (kind == "row") return result.database_document_id.value_or("");
  return {};
}

// Matches plain substrings, so "port" is also found in "report". Both sides must already be in
// lower case.
bool contains_any(std::string_view lowered, std::span<const std::string> terms) {
  return std::ranges::any_of(terms, [&](const std::string& term) { return lowered.find(term) != std::string::npos; });
}

// The plain characters of an element's texts, depth first, each text followed by a space.
void element_text(const crdt::XmlElement& element, std::string& out) {
  // An explicit stack in place of recursion, so deeply nested content does not use up the call
  // stack.
  std::vector<crdt::Shared> pending;
  const auto push_children = [&](const crdt::XmlElement& parent) {
    const auto children = parent.children();
    // Pushed in reverse so that the first child is popped first: for children A and B, A and
    // everything below it is written before B.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  };
  push_children(element);
  while (!pending.empty()) {
    const crdt::Shared child = pending.back();
    pending.pop_back();
    if (child.kind() == crdt::TypeKind::XmlElement) {
      push_children(crdt::XmlElement(child.branch()));
    } else if (child.kind() == crdt::TypeKind::XmlText) {
      const std::string text = crdt::Text(child.branch()).to_string();
      if (!text.empty()) {
        out += text;
        out += ' ';
      }
    }
  }
}

// A stored body's text: each top-level node but the title, a line each. A body that does
// not decode has none.
std::string body_text(std::span<const std::uint8_t> stored) {
  crdt::Doc doc;
  if (!doc.apply_update(stored)) return {};
  const crdt::XmlFragment fragment = crdt::document_fragment(doc);
  std::string out;
  for (const crdt::Shared& child : fragment.children()) {
    if (child.kind() == crdt::TypeKind::XmlElement) {
      const crdt::XmlElement element(child.branch());
      if (element.node_name() == "title") continue;
      element_text(element, out);
      out += '\n';
    } else if (child.kind() == crdt::TypeKind::XmlText) {
      const std::string text = crdt::Text(child.branch()).to_string();
      if (text.empty()) continue;
      out += text;
      out += '\n';
    }
  }
  return out;
}

// The call's working state: what it has listed and loaded so far.
struct Answer {
  // One entry for each line of the result list, in the order the passes found them.
  std::vector<std::string> lines;
  // The text of each loaded database, or a note that a database named by the service could not be
  // read.
  std::vector<std::string> database_blocks;
  // Documents that already have a line; the title and body passes skip them.
  std::unordered_set<std::string> listed_ids;
  // Databases already handled. For those named by the service the key is added before loading, so
  // a failed load is not tried again by the scan.
  std::unordered_set<std::string> database_keys;
};

// Searches titles term by term. `line_cap` bounds the whole list, the service's lines included:
// with a cap of 20, 12 lines from the service leave room for 8 titles.
void title_search(const sync_lib::LocalStore& store, std::span<const std::string> terms, std::size_t line_cap,
                  Answer& answer) {
  for (const std::string& term : terms) {
    auto hits = sync_lib::local_store::search_documents(store, term);
    // A term whose search fails is passed over, and the other terms still get their turn.
    if (!hits) continue;
    for (const auto& hit : *hits) {
      if (answer.listed_ids.contains(hit.document_id)) continue;
      answer.listed_ids.insert(hit.document_id);
      answer.lines.push_back(
          document_line(hit.title, hit.document_id, base::unicode::trim_white_space(hit.snippet)));
      if (answer.lines.size() >= line_cap) return;
    }
  }
}

// Goes through the stored databases of this workspace and lists those whose rows contain a term.
// The rows have to be loaded to be searched, so the number of uncached loads is capped.
void database_scan(const WorkspaceSearchContext& context, std::string_view workspace_id,
                   std::span<const std::string> terms, Answer& answer) {
  const auto stored = context.store.kv().scan_all(sync_stack_local::KvTable::Databases);
  if (!stored) return;
  std::vector<op_schema::DatabaseEntity> databases;
  for (const auto& [key, value] : *stored) {
    auto database = op_schema::decode<op_schema::DatabaseEntity>(value);
    if (!database) return;
    if (database->org_id == workspace_id) databases.push_back(std::move(*database));
  }
  std::size_t misses = 0;
  for (const auto& database : databases) {
    if (misses == kDatabaseScanCap) {
      const std::size_t left = databases.size() > misses ? databases.size() - misses : 0;
      kChatSetupLog.debug("[search_workspace] Path C scan cap ({}) reached; {} database(s) not scanned this turn",
                          kDatabaseScanCap, left);
      return;
    }
    const std::string& key = database_lookup::rows_cache_key(database);
    if (key.empty() || answer.database_keys.contains(key)) continue;
    // Has to be asked before loading, because a successful load puts the key into the cache.
    const bool was_cached = context.rows_cache.contains(key);
    auto rows = load_database_rows(context.controller, context.store, context.rows_cache, key);
    if (!rows) continue;
    if (!was_cached) ++misses;
    if (!contains_any(base::unicode::to_lower(*rows), terms)) continue;
    // The title of the database's document comes first, then the name stored with the database,
    // then this placeholder.
    std::string name = "(untitled)";
    if (auto document = sync_lib::local_store::get_document(context.store, key);
        document && *document && !(*document)->title.empty()) {
      name = (*document)->title;
    } else if (!database.name.empty()) {
      name = database.name;
    }
    answer.lines.push_back(database_line(name, key));
    // Moving is fine here: `rows` is this call's own copy, and the cached text stays as it was.
    answer.database_blocks.push_back(std::move(*rows));
    answer.database_keys.insert(key);
  }
}

// Searches the text inside documents that no earlier pass has listed. It comes last, so a document
// already found by its title is not decoded again for its body.
void body_scan(const sync_lib::LocalStore& store, std::span<const std::string> terms, Answer& answer) {
  const auto documents = sync_lib::local_store::list_all_documents(store);
  if (!documents) return;
  std::size_t bodies = 0;
  for (const auto& document : *documents) {
    if (bodies == kBodyScanCap) return;
    if (document.id.empty() || answer.listed_ids.contains(document.id)) continue;
    const auto content = sync_lib::local_store::get_document_content(store, document.id);
    // A document without stored content, or one whose content cannot be read, does not count
    // towards the cap.
    if (!content || !*content) continue;
    ++bodies;
    const std::string text = body_text(**content);
    // A view into `text`, which therefore has to stay alive until the line is built.
    const std::string_view body = base::unicode::trim_white_space(text);
    if (body.empty() || !contains_any(base::unicode::to_lower(body), terms)) continue;
    answer.listed_ids.insert(document.id);
    answer.lines.push_back(fmt::format("- {} (document_id: {}): {}", document.title.empty() ? "(untitled)" : document.title,
                                       document.id, match_excerpt(body, terms)));
  }
}

}  // namespace

// Cuts the next run of letters and digits from the front of the text and skips short and common
// words. "how many rows in q3-report" gives "rows", then "report", then nothing: "how" and "many"
// are stop words, "in" and "q3" are too short.
std::optional<std::string> QueryTerms::next() {
  // The code point at `at` and its width; a byte that starts no character is one
  // non-word byte.
  const auto decode = [](std::string_view text, std::size_t at) -> std::pair<char32_t, std::size_t> {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Takes the width from the lead byte. A continuation byte (0x80 to 0xBF) gives 0 and is
    // treated as a separator of one byte.
    const std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (width == 0 || at + width > text.size() || !base::utf8::is_valid(text.substr(at, width))) return {0xFFFD, 1};
    if (width == 1) return {lead, 1};
    // The mask strips the length bits of the lead byte. For "é", C3 A9, it is 0x1F and leaves 3;
    // shifting by 6 and adding 0x29 gives 233, which is U+00E9.
    char32_t code_point = lead & (0x7F >> width);
    for (std::size_t i = 1; i < width; ++i) code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {code_point, width};
  };
  while (!rest_.empty()) {
    std::size_t at = 0;
    std::size_t start = std::string_view::npos;
    while (at < rest_.size()) {
      const auto [code_point, width] = decode(rest_, at);
      const bool is_word = base::unicode::is_alphanumeric(code_point);
      if (is_word && start == std::string_view::npos) {
        start = at;
      } else if (!is_word && start != std::string_view::npos) {
        // Stops with `at` on the separator, so the run ends just before it.
        break;
      }
      at += width;
    }
    if (start == std::string_view::npos) {
      // Nothing but separators is left; emptying the rest makes further calls return none at once.
      rest_ = {};
      return std::nullopt;
    }
    const std::string_view run = rest_.substr(start, at - start);
    // Done before the filter below, so that a skipped word is used up and the loop moves on.
    rest_.remove_prefix(at);
    if (run.size() < kShortestTerm || std::ranges::find(kStopWords, run) != kStopWords.end()) continue;
    return std::string(run);
  }
  return std::nullopt;
}

// Cuts a one-line excerpt around the earliest match of any term. Without a match it starts at the
// beginning of the text.
std::string match_excerpt(std::string_view text, std::span<const std::string> terms) {
  const std::string lowered = base::unicode::to_lower(text);
  std::size_t match = std::string::npos;
  // A term that is not found gives npos, the largest value, so the minimum passes over it.
  for (const std::string& term : terms) match = std::min(match, lowered.find(term));
  // Starts a little before the match to show its context: a match at 100 starts at 40, one at 45
  // at 0. The comparison also keeps the unsigned subtraction from wrapping.
  std::size_t start = match == std::string::npos || match < kExcerptLead ? 0 : match - kExcerptLead;
  // Lower-casing can change a character's length, so the position found in the copy only
  // approximates one in the text: keep it on a character boundary of the text.
  start = std::min(start, text.size());
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  // If the approximate position falls at the end of the text, the excerpt begins at the start
  // instead of being empty.
  if (start == text.size()) start = 0;
  std::string excerpt(first_characters(text.substr(start), kExcerptCharacters));
  // The list has a line for each entry, and body_text separates its nodes by line breaks.
  std::ranges::replace(excerpt, '\n', ' ');
  std::string out = trimmed(excerpt);
  return start == 0 ? out : "…" + out;
}

// Returns the rows from the cache or reads and caches them. Only a success is kept, so after a
// failure the next call reads again.
DatabaseToolResult load_database_rows(sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store,
                                      RowsCache& rows_cache, const std::string& key) {
  if (const auto cached = rows_cache.find(key); cached != rows_cache.end()) return cached->second;
  auto rows = database_read_tool(controller, store, "db_query_rows", nlohmann::json{{"database_id", key}});
  if (rows) rows_cache.emplace(key, *rows);
  return rows;
}

// Runs the service search and then the local passes. A missing token or a failed request ends the
// call with an error before any local pass. The parameters are taken by value, so they live in the
// coroutine across its suspensions.
runtime::Task<std::expected<std::string, SearchError>> search_workspace_tool(WorkspaceSearchContext context,
                                                                             nlohmann::json arguments) {
  // Arguments that are not an object, or a query that is not a text, end up as an empty query and
  // get the same error.
  const auto query_member = arguments.is_object() ? arguments.find("query") : arguments.end();
  const std::string query = query_member != arguments.end() && query_member->is_string()
                                ? trimmed(query_member->get_ref<const std::string&>())
                                : std::string();
  if (query.empty()) {
    co_return std::unexpected(
        search_error(SearchError::Kind::EmptyQuery, "search_workspace requires a non-empty `query`"));
  }
  const auto limit = static_cast<std::size_t>(limit_of(arguments));

  const std::optional<std::string> token = co_await context.tokens.access_token();
  if (!token || token->empty()) {
    co_return std::unexpected(
        search_error(SearchError::Kind::NoSession, "no session token available for workspace search"));
  }
  const std::string workspace_id = context.workspace.get();

  std::string url = fmt::format("{}/api/search/stream?q={}&mode=knowledge_base", context.base_url,
                                base::percent_encode(query));
  // With no workspace chosen the parameter is left out, and the database scan then matches only
  // entries whose org_id is empty as well.
  if (!workspace_id.empty()) url += "&org_id=" + base::percent_encode(workspace_id);
  http::Request request;
  request.method = std::string("POST");
  request.url = std::move(url);
  request.headers.push_back(http::Header{std::string("authorization"), "Bearer " + *token});
  auto response = co_await context.client.send_streamed(std::move(request));
  const auto request_failed = [](const http::Error& error) {
    return search_error(SearchError::Kind::RequestFailed, fmt::format("workspace search request failed: {}", error.message));
  };
  if (!response) co_return std::unexpected(request_failed(response.error()));
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(
        search_error(SearchError::Kind::HttpError, fmt::format("workspace search failed: HTTP {}", response->status)));
  }
  // The whole stream is read before parsing, so a connection lost midway gives an error and not a
  // shortened list.
  const auto read = co_await http::read_all(response->body);
  if (!read) co_return std::unexpected(request_failed(read.error()));
  const std::string& body = *read;

  Answer answer;
  const std::vector<SearchResult> results = read_results(body, limit);
  for (const SearchResult& result : results) {
    // Every service result is recorded, a row under its own id, so the local passes do not list
    // the same document again.
    answer.listed_ids.insert(result.id);
    for (std::string& line : result_lines(result)) answer.lines.push_back(std::move(line));
  }
  for (const SearchResult& result : results) {
    const std::string key = database_key(result);
    // Several rows of one database name the same parent, and its rows are loaded only for the
    // first of them.
    if (key.empty() || !answer.database_keys.insert(key).second) continue;
    auto rows = load_database_rows(context.controller, context.store, context.rows_cache, key);
    if (rows) {
      answer.database_blocks.push_back(std::move(*rows));
    } else {
      kChatSetupLog.warn("[search_workspace] auto db read failed for {}: {}", key, rows.error().message);
      // The failure becomes part of the answer, so the reader learns that the rows are missing
      // while the other results remain.
      answer.database_blocks.push_back(fmt::format("(could not read database {}: {})", key, rows.error().message));
    }
  }

  std::vector<std::string> terms;
  const std::string lowered_query = base::unicode::to_lower(query);
  // QueryTerms works on a view, so `lowered_query` has to outlive it.
  QueryTerms query_terms(lowered_query);
  while (auto term = query_terms.next()) terms.push_back(std::move(*term));
  // A query of stop words alone, such as "how many", leaves no terms; the answer then rests on the
  // service's results.
  if (!terms.empty()) {
    title_search(context.store, terms, 2 * limit, answer);
    database_scan(context, workspace_id, terms, answer);
    body_scan(context.store, terms, answer);
  }

  if (answer.lines.empty() && answer.database_blocks.empty()) {
    co_return fmt::format("No documents match \"{}\".", query);
  }
  std::string out = fmt::format("Found {} matching document(s) for \"{}\":\n", answer.lines.size(), query);
  for (std::size_t i = 0; i < answer.lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += answer.lines[i];
  }
  if (!answer.database_blocks.empty()) {
    out += "\n\n--- Database rows (auto-loaded) ---\n";
    for (std::size_t i = 0; i < answer.database_blocks.size(); ++i) {
      if (i > 0) out += "\n\n";
      out += answer.database_blocks[i];
    }
  }
  out += kAdvice;
  co_return out;
}

}  // namespace agent_tools::chat_setup
