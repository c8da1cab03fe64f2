// Who may do what with a workspace's resources: the access role a user holds on a space,
// collection, document or database, by the rule README.md states, and where a resource
// named by a kind word and an id lies.
//
// Thread-safety: none; the sync hub calls it under its writer lock.
#pragma once

#include "state.hpp"

#include <op_schema/records.hpp>

#include <functional>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::access {

// The access roles, least first; other texts are none of them.
inline constexpr std::string_view kRoleWords[] = {"viewer", "commenter", "editor", "owner"};
bool is_role_word(std::string_view role);
// The role's place in kRoleWords; -1 for any other text.
int rank(std::string_view role);

// The kind words of the access API; the empty view for any other word.
std::string_view kind_word(std::string_view word);
inline constexpr std::string_view kOrg = "org";
inline constexpr std::string_view kSpace = "space";
inline constexpr std::string_view kCollection = "collection";
inline constexpr std::string_view kDocument = "document";
// Not a kind of the access API: a database's role comes from its document and collection.
inline constexpr std::string_view kDatabase = "database";

// One step of the walk from a resource up to its space.
struct Level {
  std::string_view kind;
  std::string id;
};

// What the rule asks about one level: the user's own accepted grant, and the override of
// the user's workspace role.
struct Lookup {
  std::function<std::optional<std::string>(const Level&)> grant;
  std::function<std::optional<std::string>(const Level&)> override_level;
};

// The workspace role read as an access role: "owner" owns, "editor" and "member" edit,
// every other role views.
std::string_view from_workspace_role(std::string_view workspace_role);

// Whether a resource lies outside every collection and space: a document or database in
// its creator's own space, which the workspace role reaches no part of.
bool is_personal(const std::vector<Level>& chain);

// The user's role on a resource: the creator owns it, and so does the workspace owner
// unless it is personal; else the nearest level of `chain` (the resource first, its space
// last) where the user holds a grant, or failing that an override of the workspace role,
// decides; else the workspace role does, except on a personal resource, where the user
// has no role (the empty text).
std::string effective_role(std::string_view workspace_role, std::string_view creator_id, std::string_view user_id,
                           const std::vector<Level>& chain, const Lookup& lookup);

// A resource as the rule sees it.
struct Resource {
  std::string org_id;
  std::string creator_id;      // empty for a workspace
  std::vector<Level> chain;    // empty for a workspace
};

// None when the workspace or the record does not exist (a deleted one included).
sqlite::Result<std::optional<Resource>> find_resource(State& state, std::string_view kind, std::string_view id);
// A database of the organisation, its chain going up from its document and its collection
// as its Snapshot record's role does; none when it does not exist.
sqlite::Result<std::optional<Resource>> find_database(State& state, std::string_view org_id,
                                                      std::string_view database_id);

// The user's role on the resource; none for someone outside its workspace and for a
// member who holds no role on it.
sqlite::Result<std::optional<std::string>> role_on(State& state, const Resource& resource, std::string_view kind,
                                                   std::string_view user_id);

// What a change of access does beyond the state file, carried out once it is committed:
// the operations to append to the organisation's log (and broadcast), the users who get
// a whole Snapshot with their new roles, and the changed member counts.
struct Changes {
  std::string org_id;
  std::vector<op_schema::op::Variant> ops;
  std::set<std::string> users_with_new_roles;
  std::vector<op_schema::MemberCountUpdate> member_counts;
};

}  // namespace devserver::access
