// Keeps the tag slugs of a document's search record in step with its tag links, after a
// link was added or removed. Safe from any thread; the read and the write back are
// separate store calls, so a search record written between them is overwritten.
#pragma once

#include <string_view>

#include "sync_lib/local_store.hpp"

namespace sync_lib::local_store {

// Rewrites only the `tags` of the document's search record (the slugs of its linked tags
// that still exist, in link order); every other field stays, and the document record is
// not touched. A document without a search record is left alone. A record that does not
// read, or cannot be written back as JSON, fails with JsonSerialization.
SyncResult<void> refresh_search_index_tags(const LocalStore& store, std::string_view document_id);

}  // namespace sync_lib::local_store
