// Applying one log entry to the local tables: the same path for entries made here,
// received from the server and replayed from the operation log. It announces nothing.
// Every kind is idempotent (applying an entry twice equals applying it once); a missing
// record is never an error; the writes of one kind are separate store calls, and the
// first failure ends the kind with the earlier writes kept.
//
// Takes no lock and writes through whatever store it is given, step by step: it is the
// step that submission (LocalStore::submit_op) and the rebuild run under the log lock
// inside one batch. Called directly on the shared store, a read-and-write-back can lose a
// change made to the same record between the two, and a crash can leave part of a kind.
#pragma once

#include "op_schema/records.hpp"
#include "sync_lib/local_store.hpp"

namespace sync_lib::local_store {

// Organisations, spaces, collections, documents, read marks, tags and their links to
// documents, databases, datasources, columns, column rules, Undo and Redo, and the kinds
// that change no table here. A new tag's id is made here (the operation carries none);
// "owner" is granted only for the signed-in user's own creates.
//
// Ids that become keys are checked first: one holding a zero byte fails with InvalidOp
// before anything is read or written.
SyncResult<void> apply_log_entry(const LocalStore& store, const op_schema::LogEntry& entry);

// The role of a new space from its organisation's role: "owner" -> "owner",
// "member" -> "editor", anything else -> "viewer".
std::string_view space_role_from_org_role(std::string_view org_role);

}  // namespace sync_lib::local_store
