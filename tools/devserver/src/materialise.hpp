// Each organisation's spaces, collections, documents, databases and datasources as its
// operation log leaves them, kept in the state file so that a fresh resume's snapshot can
// carry whole records. The rules are the client's own: a replica that applied the same
// entries holds the same records (roles aside, which depend on who asks).
//
// Thread-safety: none; the sync hub calls it under its writer lock, inside the push's
// transaction.
#pragma once

#include "state.hpp"

#include <op_schema/records.hpp>

#include <string_view>

namespace devserver {

// Applies one entry just appended to the organisation's log; `author_id` is the signed-in
// user who pushed it. An Undo or Redo marks its group and, unless it is a datasource's
// group (whose rows are replayed from the log by the clients), recomputes the organisation.
sqlite::Result<void> apply_entry(State& state, std::string_view org_id, const op_schema::LogEntry& entry,
                                 std::string_view author_id);

// Empties the organisation's records and replays its log in stamp order (cursor order
// among equal stamps), leaving out undone entries and the Undo and Redo entries.
sqlite::Result<void> recompute_org(State& state, std::string_view org_id);

}  // namespace devserver
