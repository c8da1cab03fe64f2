// The search stream and the version history of the REST API, answered from what the caller may see: the documents
// of the caller's Snapshot (the materialised records with the caller's roles), trash left out.
//
// POST /api/search/stream?q=…&mode=knowledge_base|web[&sort=…][&org_id=…] answers a server-sent event stream: one
// "source" event per document whose title holds the query (ASCII letters compared without case), then "complete".
// Without a sort key the best score comes first (a title that starts with the query scores 1, any other 0.5; equal
// scores keep the records' order); "last_edited_newest", "last_edited_oldest", "created_newest" and "created_oldest"
// order by the records' stamps instead. "org_id" keeps one workspace's documents (a document in a collection is in
// its collection's workspace). Mode "web" answers one "text" event and "complete": the devserver searches no web.
//
// GET /api/documents/{id}/versions lists the versions the seed gives for a document the caller may see, newest
// first; GET /api/documents/{id}/versions/{n}/diff answers version n's text with the text of the version before it
// ("" for the first). Versions the collaboration server saves are not kept: their text would need a markdown writer
// on the server.
//
// Pure functions; safe from any thread.
#pragma once

#include "rest_answer.hpp"
#include "seed.hpp"

#include <op_schema/records.hpp>

#include <string>
#include <string_view>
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

// 400 for an unknown mode or sort key; else 200 with the event stream as the body.
rest::Answer search_answer(const op_schema::Snapshot& snapshot, const SearchQuery& query);

// 404 for a document the caller cannot see or a version the seed does not give.
rest::Answer versions_answer(const op_schema::Snapshot& snapshot, const std::vector<Seed::Version>& versions,
                             const std::vector<std::string>& segments);

}  // namespace devserver::search_api
