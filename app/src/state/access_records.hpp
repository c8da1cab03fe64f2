// The records the access dialog and its tasks exchange: a person on a resource's access list, a row of the people
// search, and one queued change of access with the batch change it is sent as. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "state/access_role.hpp"
#include "sync_lib/account_records.hpp"
#include "sync_lib/permission_records.hpp"
#include "toolkit/image.hpp"

namespace app::state {

// One person on a resource's access list.
struct AccessMemberEntry {
  // Filled by the view once it has loaded the picture; empty when made.
  std::optional<toolkit::ImageHandle> avatar;
  std::string email;
  // None for an invitation nobody has accepted yet.
  std::optional<std::string> user_id;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  // An invitation not yet accepted.
  bool pending = false;
  // The entry is the signed-in user (set when the list is applied).
  bool is_current_user = false;
  AccessRole role = AccessRole::Viewer;

  friend bool operator==(const AccessMemberEntry&, const AccessMemberEntry&) = default;
};

// One person found by the dialog's people search.
struct UserSearchRow {
  std::optional<toolkit::ImageHandle> avatar;
  std::string user_id;
  std::string name;
  std::string email;
  // None also when the search gave an empty picture text.
  std::optional<std::string> picture;

  friend bool operator==(const UserSearchRow&, const UserSearchRow&) = default;
};

namespace access_change {
// A person picked from the search results.
struct Grant {
  std::optional<toolkit::ImageHandle> avatar;
  std::string user_id;
  std::string name;
  std::string email;
  AccessRole role = AccessRole::Viewer;
  friend bool operator==(const Grant&, const Grant&) = default;
};
struct Invite {
  std::string email;
  AccessRole role = AccessRole::Viewer;
  friend bool operator==(const Invite&, const Invite&) = default;
};
// A member's new role.
struct Update {
  std::string user_id;
  AccessRole role = AccessRole::Viewer;
  friend bool operator==(const Update&, const Update&) = default;
};
struct Remove {
  std::string user_id;
  friend bool operator==(const Remove&, const Remove&) = default;
};
// Withdraws a pending invitation.
struct RemovePending {
  std::string email;
  friend bool operator==(const RemovePending&, const RemovePending&) = default;
};
}  // namespace access_change

// One queued change of access; the dialog keeps them in the order made.
struct PendingAccessChange {
  std::variant<access_change::Grant, access_change::Invite, access_change::Update, access_change::Remove,
               access_change::RemovePending>
      value;

  template <class V>
  const V* get_if() const { return std::get_if<V>(&value); }
  friend bool operator==(const PendingAccessChange&, const PendingAccessChange&) = default;
};

namespace access_records {

// An access list entry as the dialog shows it: the role read by the exact-word rule (any other text is viewer),
// "granted_at" dropped, no avatar, not marked as the current user.
AccessMemberEntry member_entry(sync_lib::PermissionEntry entry);
// A search hit; an empty picture text is no picture.
UserSearchRow search_row(sync_lib::UserSearchResult result);
// The change as the batch request sends it (a Grant sends only its user id and role).
sync_lib::BatchChange batch_change(const PendingAccessChange& change);

// Marks the entry that is the signed-in user (none without one).
void mark_signed_in_user(std::vector<AccessMemberEntry>& entries, const std::optional<std::string>& user_id);

}  // namespace access_records

}  // namespace app::state
