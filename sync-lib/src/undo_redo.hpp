// Undo and Redo as apply carries them out, and what submission and the sequence counter
// need to know of the rebuild base. Internal to the local store.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/local_store.hpp"

namespace sync_lib::detail {

// InvalidOp for an Undo or Redo whose target group is empty: marking the empty group
// would reach every entry submitted without a group. Success for every other operation.
SyncResult<void> check_undo_target(const op_schema::Op& op);

// Marks the target group undone (or redone) and, unless it is a datasource group (whose
// operations the database engine replays from the marks itself), rebuilds the entity
// tables from the log.
SyncResult<void> apply_group_mark(const LocalStore& store, std::string_view target_group_id,
                                  bool undone);

// Where numbering and the clock resume when the store opens.
struct HighMarks {
  std::uint64_t local_seq = 0;  // the highest sequence number accounted for
  std::uint64_t stamp = 0;      // the highest stamp held
};

// The log's highest 8-byte key and highest timestamp_hlc. A value that does not decode
// still counts with its key; its stamp is unknown and skipped (with a warning), so that a
// damaged entry cannot keep the store from opening.
SyncResult<HighMarks> log_high_marks(const sync_stack_local::KvStore& kv);

// The saved rebuild base's: the highest local_seq it accounts for (sequence numbers at or
// below it must never be handed out again, or a new entry would pass for one the base
// already contains) and the highest `modified` stamp of its documents, which the stamps of
// later renames and moves must pass. Zero for both without a base; a base that does not
// decode is skipped for its stamps (with a warning), as the rebuild itself will refuse it.
SyncResult<HighMarks> rebuild_base_high_marks(const sync_stack_local::KvStore& kv);

// The parts of a snapshot that a rebuild starts from (organisations, spaces, collections,
// documents and tags); the rest is left empty.
op_schema::Snapshot rebuild_base_of(const op_schema::Snapshot& snapshot);

// save_rebuild_base of a base made by rebuild_base_of, for a caller that holds the log
// lock already (snapshot installation holds it over the records it writes and the base
// that describes them).
SyncResult<void> save_rebuild_base_locked(const LocalStore& store, const op_schema::Snapshot& base);

// The rebuild itself, through `store` (a batched change's, so that it lands as one) by a
// caller that holds the log lock: the tables the base describes, emptied, filled from the
// saved base and with every entry the base lacks applied again in the log's order.
SyncResult<void> replay_log_over_base_locked(const LocalStore& store);

// Appends the deletion of the saved rebuild base to a batch: whatever empties the tables
// the base describes (another user's snapshot, a forced resync) must not leave it behind
// for a later rebuild to bring back.
void forget_rebuild_base(std::vector<sync_stack_local::BatchOp>& batch);

}  // namespace sync_lib::detail
