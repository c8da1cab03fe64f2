// The search stream and the version history of the REST API, answered from what the caller may see: the documents
// of the caller's Snapshot (the materialised records with the caller's roles) on which the caller holds a role,
// trash left out.
//
// POST /api/search/stream?q=…&mode=knowledge_base|web[&sort=…][&org_id=…] answers a server-sent event stream: one
// "source" event per document whose title holds the query (ASCII letters compared without case) or whose text
// matches it (BodySearch: the full-text index of what users wrote), at most kMostSources of them, then "complete".
// Without a sort key the best score comes first: a title that starts with the query scores 1, one that holds it
// 0.5, and a matching text adds up to 0.4 by its relevance, so that a title match leads every match in the text
// alone; equal scores keep the records' order. "last_edited_newest", "last_edited_oldest", "created_newest" and
// "created_oldest" order by the records' stamps instead. The excerpt of a document whose text matches is the
// passage around its first match, with "match_ranges", the byte ranges of the matches in it; other documents give
// their preview. "org_id" keeps one workspace's documents (a document in a collection is in its collection's
// workspace). Mode "web" answers one "text" event and "complete": the devserver searches no web.
//
// GET /api/documents/{id}/versions lists a visible document's versions, newest first: the seed's and those saved
// from what users wrote; GET /api/documents/{id}/versions/{n}/diff answers version n's text with the text of the
// version before it ("" for the first).
//
// Pure functions; safe from any thread.
#pragma once

#include "rest_answer.hpp"
#include "seed.hpp"

#include <op_schema/records.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace devserver::search_api {

bool is_search_path(const std::vector<std::string>& segments);
bool is_versions_path(const std::vector<std::string>& segments);

struct SearchQuery {
  std::string q;
  std::string mode;
  std::string sort;    // empty: by score
  std::string org_id;  // empty: every workspace
};

inline constexpr std::size_t kMostSources = 50;

// A passage of a document's text and where the query's matches lie in it (byte ranges).
struct BodyExcerpt {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

// What the full-text index found for the query: every document whose text matches, with a relevance above 0
// (larger is better), and the passages of the given documents' texts around their first match, by id.
struct BodySearch {
  std::unordered_map<std::string, double> relevance;
  std::function<std::unordered_map<std::string, BodyExcerpt>(const std::vector<std::string>& document_ids)> excerpts;
};

// 400 for an unknown mode or sort key; else 200 with the event stream as the body.
rest::Answer search_answer(const op_schema::Snapshot& snapshot, const SearchQuery& query,
                           const BodySearch& bodies = {});

// 404 for a document the caller cannot see or a version `versions` does not give.
rest::Answer versions_answer(const op_schema::Snapshot& snapshot, const std::vector<Seed::Version>& versions,
                             const std::vector<std::string>& segments);

}  // namespace devserver::search_api
