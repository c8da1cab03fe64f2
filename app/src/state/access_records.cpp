/*
 * Converts the sync library's access records into the values the access dialog holds, and the
 * dialog's queued changes back into batch changes. Incoming records are taken by value so that
 * their strings can be moved out. A role is text on the sync side and an enum here, and both
 * directions go through access_role.
 */
#include "state/access_records.hpp"

#include <type_traits>
#include <utility>

namespace app::state::access_records {

AccessMemberEntry member_entry(sync_lib::PermissionEntry entry) {
  AccessMemberEntry member;
  member.email = std::move(entry.email);
  member.user_id = std::move(entry.user_id);
  member.name = std::move(entry.name);
  member.picture = std::move(entry.picture);
  member.pending = entry.pending;
  // The words are matched exactly, so "Owner" with a capital reads as Viewer.
  member.role = access_role::from_text(entry.role);
  return member;
}

UserSearchRow search_row(sync_lib::UserSearchResult result) {
  UserSearchRow row;
  row.user_id = std::move(result.id);
  row.name = std::move(result.name);
  row.email = std::move(result.email);
  // A missing and an empty picture both leave the field unset, so readers need to test only for
  // presence.
  if (result.picture && !result.picture->empty()) row.picture = std::move(result.picture);
  return row;
}

sync_lib::BatchChange batch_change(const PendingAccessChange& change) {
  using sync_lib::BatchChange;
  return std::visit(
      [](const auto& queued) -> BatchChange {
        using Change = std::decay_t<decltype(queued)>;
        const auto word = [](AccessRole role) { return std::string(access_role::to_text(role)); };
        if constexpr (std::is_same_v<Change, access_change::Grant>) {
          return BatchChange::grant(queued.user_id, word(queued.role));
        } else if constexpr (std::is_same_v<Change, access_change::Invite>) {
          return BatchChange::invite(queued.email, word(queued.role));
        } else if constexpr (std::is_same_v<Change, access_change::Update>) {
          return BatchChange::update(queued.user_id, word(queued.role));
        } else if constexpr (std::is_same_v<Change, access_change::Remove>) {
          return BatchChange::remove(queued.user_id);
        } else {
          // RemovePending is what remains. An alternative added to the variant would land here
          // too, and would compile if it had an email.
          return BatchChange::remove_pending(queued.email);
        }
      },
      change.value);
}

void mark_signed_in_user(std::vector<AccessMemberEntry>& entries, const std::optional<std::string>& user_id) {
  // Two empty optionals compare equal, so without the first test a missing user would mark each
  // entry that has no user id. The flag is assigned on each entry, which also clears older marks.
  for (auto& entry : entries) entry.is_current_user = user_id && entry.user_id == user_id;
}

}  // namespace app::state::access_records
