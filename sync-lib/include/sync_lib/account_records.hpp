// The records of the account REST calls (roles and their member counts, a role's
// members, the user's workspaces, people found by the user search) and their strict
// reading. Plain values.
//
// Reading rules, shared by every decoder here: one JSON value with only white space
// after it; a record is an object (keys in any order, unknown keys skipped with their
// values, a key given twice refused) or an array holding its values in declared order;
// a missing required key or a value of the wrong JSON type fails the whole answer; an
// optional text may be absent or null; an integer must be written as a whole number
// within its range. The error texts say what was wrong, for logs; callers show "error
// decoding response body".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_lib {

struct RoleWithMemberCount {
  std::string id;
  std::string name;
  std::string slug;
  bool is_built_in = false;
  std::int64_t member_count = 0;

  friend bool operator==(const RoleWithMemberCount&, const RoleWithMemberCount&) = default;
};

// A workspace's roles as its preferences screen shows them.
struct PreferencesDataV2 {
  std::vector<RoleWithMemberCount> roles;
  // None: the workspace gives newcomers no particular role.
  std::optional<std::string> default_role_id;
  // The calling user's own role.
  std::string caller_role_slug;

  friend bool operator==(const PreferencesDataV2&, const PreferencesDataV2&) = default;
};

// One member of a role.
struct RoleMemberEntry {
  std::string user_id;
  std::optional<std::string> email;
  std::string name;
  std::optional<std::string> picture;

  friend bool operator==(const RoleMemberEntry&, const RoleMemberEntry&) = default;
};

// One workspace the signed-in user belongs to, with the user's role in it.
struct UserOrgEntry {
  std::string org_id;
  std::string org_name;
  std::string org_slug;
  std::string role_id;
  std::string role_name;
  std::string role_slug;

  friend bool operator==(const UserOrgEntry&, const UserOrgEntry&) = default;
};

// One person found by the user search.
struct UserSearchResult {
  std::string id;
  std::string name;
  std::string email;
  std::optional<std::string> picture;

  friend bool operator==(const UserSearchResult&, const UserSearchResult&) = default;
};

namespace sync_client {

std::expected<PreferencesDataV2, std::string> decode_preferences_data_v2(std::string_view body);
// A JSON array of members, kept in the server's order.
std::expected<std::vector<RoleMemberEntry>, std::string> decode_role_members(std::string_view body);
// A JSON array of workspaces.
std::expected<std::vector<UserOrgEntry>, std::string> decode_user_orgs(std::string_view body);
// A JSON array of people, kept in the server's order.
std::expected<std::vector<UserSearchResult>, std::string> decode_user_search_results(std::string_view body);

// What a create-role answer gives: any JSON value; the new role's id is its top-level
// "id" when that is a JSON string (an empty one included).
enum class CreatedRoleError : std::uint8_t {
  // The body is not one JSON value.
  NotJson,
  // No top-level "id" string.
  MissingId,
};
std::expected<std::string, CreatedRoleError> decode_created_role_id(std::string_view body);

}  // namespace sync_client

}  // namespace sync_lib
