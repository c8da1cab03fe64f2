// The Snapshot a user gets: every organisation the user belongs to, with every record its
// log leaves (materialise.hpp) and the user's role on each (access.hpp), member counts of
// spaces and collections, and the people the user shares an organisation with. A fresh
// resume starts with it, and a user whose roles change, or who receives another member's
// new record, gets it again whole: the client keeps each Snapshot as the base it rebuilds
// from, so one holding only the changed records would lose the rest.
//
// Thread-safety: none; the sync hub calls it under its writer lock.
#pragma once

#include "state.hpp"

#include <op_schema/records.hpp>

#include <expected>
#include <string>

namespace devserver {

enum class SnapshotRoles {
  Included,
  Omitted,  // what the records hold without any reader (to measure what the roles cost)
};

std::expected<op_schema::Snapshot, std::string> build_snapshot(State& state, const std::string& user_id,
                                                               SnapshotRoles roles = SnapshotRoles::Included);

}  // namespace devserver
