// An organisation's members, pending role grants, roles, default role and the caller's
// own role, as the REST API's members-data call answers them. Plain values.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_lib {

struct OrgMemberEntry {
  std::string user_id;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> picture;
  std::string role_id;
  std::string role_name;
  std::string role_slug;

  friend bool operator==(const OrgMemberEntry&, const OrgMemberEntry&) = default;
};

// A role granted to an e-mail address that has not joined yet.
struct PendingRoleEntry {
  std::string id;
  std::string email;
  std::string role_id;
  std::string role_name;
  std::string role_slug;
  std::string created_at;  // as the server wrote it

  friend bool operator==(const PendingRoleEntry&, const PendingRoleEntry&) = default;
};

struct OrgRoleEntry {
  std::string id;
  std::string name;
  std::string slug;
  bool is_built_in = false;

  friend bool operator==(const OrgRoleEntry&, const OrgRoleEntry&) = default;
};

struct MembersData {
  std::vector<OrgMemberEntry> members;
  std::vector<PendingRoleEntry> pending_roles;
  std::vector<OrgRoleEntry> roles;
  std::optional<std::string> default_role_id;
  std::string caller_role_slug;

  friend bool operator==(const MembersData&, const MembersData&) = default;
};

namespace sync_client {

// Reads a whole members-data body strictly: one JSON value; keys matched exactly, unknown
// keys skipped, a repeated key or a missing required one refused; texts must be strings
// (an optional one may be null), lists arrays, booleans true or false. The error says
// what was wrong, for logs; callers show "error decoding response body".
std::expected<MembersData, std::string> decode_members_data(std::string_view body);

// The role editor's search among a workspace's members: those, in the order given,
// whose name, or e-mail when they have one, contains `search_text` once lower-cased
// (full Unicode mapping; a plain substring test, nothing trimmed). The caller has
// lower-cased the search text; an empty one keeps everyone.
std::vector<OrgMemberEntry> role_member_search(const std::vector<OrgMemberEntry>& members,
                                               std::string_view search_text);

}  // namespace sync_client

}  // namespace sync_lib
