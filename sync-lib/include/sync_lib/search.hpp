// The offline search over every document's search record: the query, lower-cased, is
// matched as a substring of title and text, and (without its leading "#") of tags and the
// owner's name; hits are scored, given a snippet and returned best first (stable, so equal
// scores keep id order). Reads every record on each call; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "sync_lib/document_search_index.hpp"
#include "sync_lib/local_store.hpp"

namespace sync_lib::local_store {

// A record that does not read fails the whole search with JsonSerialization. The wall
// clock gives the recency part of the score.
SyncResult<std::vector<DocumentSearchHit>> search_documents(
    const LocalStore& store, std::string_view query,
    const base::Clock& wall_clock = base::real_clock());

}  // namespace sync_lib::local_store
