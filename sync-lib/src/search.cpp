/*
 * Search runs as one pass over the whole search index: each record is decoded, its title, text,
 * tags and owner are lower-cased, and the query is looked for in all four. A record that matches
 * anywhere gets a score summed from the places that matched plus a bonus for recent change, and a
 * snippet cut from the stored text. The hits are sorted by score at the end. One record that
 * cannot be decoded fails the whole search, so no partial result is returned.
 */
#include "sync_lib/search.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "store_support.hpp"

namespace sync_lib::local_store {
namespace {

// Counted in bytes on each side of the match, whereas the limit below counts whole characters.
constexpr std::size_t snippet_context = 50;
constexpr std::size_t unmatched_snippet_characters = 100;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// glibc's memmem (two-way search) beats a first-byte scan on long texts with common letters.
std::size_t find(std::string_view text, std::string_view part, std::size_t from = 0) {
  // Without this check the unsigned length below would wrap around. A start equal to the size is
  // allowed and searches an empty rest.
  if (from > text.size()) return std::string_view::npos;
  const void* at = memmem(text.data() + from, text.size() - from, part.data(), part.size());
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

bool contains(std::string_view text, std::string_view part) { return find(text, part) != std::string_view::npos; }

std::size_t count_occurrences(std::string_view text, std::string_view part) {
  // An empty part occurs before each character and at the end, so "abc" gives 4. The loop below
  // would never end for it, since it moves on by the length of the part.
  if (part.empty()) return base::utf8::count_code_points(text) + 1;
  std::size_t count = 0;
  // Occurrences do not overlap: "aa" is counted twice in "aaaa", not three times.
  for (auto at = find(text, part); at != std::string_view::npos; at = find(text, part, at + part.size())) {
    ++count;
  }
  return count;
}

// Expects an already lower-cased query. A match at byte 200 of a 5-byte query takes bytes 150 to
// 255 of the stored text, each end then moved outwards to a character boundary.
std::string snippet_of(const std::string& content, const std::string& lowered_content,
                       std::string_view query) {
  const auto position = lowered_content.find(query);
  // Reached when the record matched by title, tag or owner but not in its text.
  if (position == std::string::npos) {
    // The first characters of the text, cut on a character boundary.
    std::size_t end = 0;
    for (std::size_t characters = 0; end < content.size() && characters < unmatched_snippet_characters;
         ++characters) {
      ++end;
      while (end < content.size() && is_continuation(content[end])) ++end;
    }
    return content.substr(0, end);
  }
  // Positions come from the lower-cased copy, which can be longer or shorter than the
  // stored text, so both ends are clamped to the stored text and its character boundaries.
  std::size_t start = position < snippet_context ? 0 : position - snippet_context;
  // Happens when lower-casing made the text longer and the match lies near its end; the snippet is
  // then just the two ellipses.
  if (start >= content.size()) {
    start = content.size();
  } else {
    while (start > 0 && is_continuation(content[start])) --start;
  }
  std::size_t end = std::min(position + query.size() + snippet_context, content.size());
  while (end < content.size() && is_continuation(content[end])) ++end;
  end = std::max(end, start);
  return "..." + content.substr(start, end - start) + "...";
}

}  // namespace

SyncResult<std::vector<DocumentSearchHit>> search_documents(const LocalStore& store,
                                                            std::string_view query,
                                                            const base::Clock& wall_clock) {
  auto pairs = detail::from_kv(store.kv().scan_all(sync_stack_local::KvTable::DocumentSearchIndex));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  const std::string lowered_query = base::unicode::to_lower(query);
  // Leading '#' signs are dropped for tags and owners, so "#work" finds the tag "work". A query of
  // nothing but '#' gives an empty term; the clamp is needed because substr throws on npos. The
  // view points into lowered_query, which has to outlive it.
  const std::string_view tag_term =
      std::string_view(lowered_query).substr(std::min(lowered_query.find_first_not_of('#'), lowered_query.size()));
  const double now_millis = static_cast<double>(std::max<std::int64_t>(wall_clock.unix_millis(), 0));

  std::vector<DocumentSearchHit> hits;
  for (const auto& [key, value] : *pairs) {
    auto record = DocumentSearchIndex::from_json(detail::text_of(value));
    if (!record) return std::unexpected(SyncError::json_serialization(std::move(record).error()));
    const std::string title = base::unicode::to_lower(record->title);
    const std::string content = base::unicode::to_lower(record->content_text);
    const bool title_match = contains(title, lowered_query);
    const bool text_match = contains(content, lowered_query);
    bool tag_match = false;
    bool exact_tag = false;
    // An empty term is contained in every tag, so it must not be tried.
    if (!tag_term.empty()) {
      for (const auto& tag : record->tags) {
        const std::string lowered_tag = base::unicode::to_lower(tag);
        tag_match = tag_match || contains(lowered_tag, tag_term);
        // The two flags may be set by different tags: with "workshop" and "work", the term "work"
        // counts as exact.
        exact_tag = exact_tag || lowered_tag == tag_term;
      }
    }
    std::string owner;
    bool owner_match = false;
    if (!tag_term.empty() && !record->owner_name.empty()) {
      owner = base::unicode::to_lower(record->owner_name);
      owner_match = contains(owner, tag_term);
    }
    // An empty query is contained in every title, so it lets all records through.
    if (!title_match && !text_match && !tag_match && !owner_match) continue;

    float score = 0;
    // Only the best title tier counts. For a match inside the title the share it covers adds up to
    // 10: "plan" in "project plan" gives 20 + 10 * 4/12, about 23.3, which stays below the 50 for
    // a prefix.
    if (title == lowered_query) {
      score += 100;
    } else if (title.starts_with(lowered_query)) {
      score += 50;
    } else if (title_match) {
      score += 20.0f + 10.0f * (static_cast<float>(lowered_query.size()) /
                                static_cast<float>(std::max<std::size_t>(title.size(), 1)));
    }
    if (text_match) {
      // One occurrence gives 1.5; from ten on it stays at 6, so a long text cannot outrank a title
      // match by repetition.
      score += 1.0f + 0.5f * static_cast<float>(std::min<std::size_t>(count_occurrences(content, lowered_query), 10));
    }
    if (tag_match) score += exact_tag ? 40.0f : 15.0f;
    if (owner_match) score += owner == tag_term ? 30.0f : 10.0f;
    if (record->modified_hlc > 0) {
      // The bits above the low 16 are used as milliseconds since the Unix epoch.
      const double modified_millis = static_cast<double>(static_cast<std::uint64_t>(record->modified_hlc) >> 16);
      const double age_months = (now_millis - modified_millis) / 86'400'000.0 / 30.0;
      // The bonus falls linearly over 60 days: 2 for a change just now, 1 after 30 days, 0 from 60
      // days on.
      score += static_cast<float>(2.0 - std::min(age_months, 2.0));
    }
    hits.push_back(DocumentSearchHit{record->document_id, record->title,
                                     snippet_of(record->content_text, content, lowered_query), score});
  }
  // Stable, so hits with equal scores keep the order of the index scan.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const DocumentSearchHit& left, const DocumentSearchHit& right) {
                     return left.score > right.score;
                   });
  return hits;
}

}  // namespace sync_lib::local_store
