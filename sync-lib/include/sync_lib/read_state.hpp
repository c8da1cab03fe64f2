// Read state: per document, the clock stamp up to which the user has read it; per
// collection, the stamp at which the whole collection was last marked read. Stamps only
// move forward: an advance or merge writes a stamp only when it is greater than the stored
// one (an absent or malformed value counts as 0). Advances and merges of one LocalStore
// take its read-state lock around their read and write, so two threads advancing the
// same id at once cannot leave the smaller stamp. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sync_lib/local_store.hpp"

namespace sync_lib::local_store {

using ReadStamps = std::unordered_map<std::string, std::int64_t>;
using ReadStampEntry = std::pair<std::string, std::int64_t>;

SyncResult<void> advance_document_read_state(const LocalStore& store, std::string_view document_id,
                                             std::int64_t read_hlc);
SyncResult<void> advance_collection_read_mark(const LocalStore& store,
                                              std::string_view collection_id,
                                              std::int64_t marked_read_hlc);

// One batch of the entries that advance, each compared with the value stored before the
// merge; an id listed twice keeps the later of its advancing entries. An empty list
// touches nothing.
SyncResult<void> merge_document_read_states(const LocalStore& store,
                                            const std::vector<ReadStampEntry>& entries);
SyncResult<void> merge_collection_read_marks(const LocalStore& store,
                                             const std::vector<ReadStampEntry>& entries);

// The whole table; a value that is not 8 bytes fails the load with Other
// "Invalid read state format" / "Invalid read mark format".
SyncResult<ReadStamps> load_document_read_states(const LocalStore& store);
SyncResult<ReadStamps> load_collection_read_marks(const LocalStore& store);

}  // namespace sync_lib::local_store
