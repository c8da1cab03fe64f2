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

// The record of a space, collection, document or database with the role the user holds:
// the workspace owner and the creator own it; any other member edits it when the
// workspace role is "editor" or "member" and views it otherwise.
std::string effective_role(std::string_view org_role, std::string_view creator_id, std::string_view user_id);

}  // namespace devserver
