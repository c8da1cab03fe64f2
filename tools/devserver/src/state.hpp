// The devserver's durable state in one SQLite file (data folder / state.sqlite3): users,
// organisations with their roles and memberships, and each organisation's operation log
// with the index that finds an operation by id and the entities the log has created.
// FORMAT.md describes the tables.
//
// Thread-safety: none; the sync hub calls it under its writer lock only.
#pragma once

#include "sqlite.hpp"

#include <op_schema/records.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace devserver {

enum class EntityKind;

struct LoggedOp {
  std::string org_id;
  std::uint64_t cursor = 0;
  std::string author_id;
  std::vector<std::uint8_t> entry;  // as logged
};

struct OrgMembership {
  std::string id;
  std::string name;
  std::string slug;
  std::string role_slug;
  std::string role_id;
  std::string role_name;
};

struct LogRow {
  std::uint64_t cursor = 0;
  std::string author_id;
  bool is_personal = false;
  std::span<const std::uint8_t> entry;  // valid during the visit only
};

// One materialised record: its entity record in protocol-buffer encoding.
struct RecordRow {
  EntityKind kind;
  std::string id;
  std::string creator_id;  // the signed-in user who pushed the entry that created it
  std::span<const std::uint8_t> record;  // valid during the visit only
};

// An organisation as its members-data answer shows it.
struct OrgMember {
  std::string user_id, name, email, picture;  // picture: empty when none
  std::string role_id, role_name, role_slug;
};
struct Invitation {
  std::string id, email, role_id, role_name, role_slug, created_at;
};
struct OrgRole {
  std::string id, name, slug;
  bool is_built_in = false;
  std::int64_t member_count = 0;
};
struct OrgDirectory {
  std::vector<OrgMember> members;       // by name
  std::vector<Invitation> invitations;  // oldest first
  std::vector<OrgRole> roles;           // built-in ones first, then by name
  std::optional<std::string> default_role_id;
};

// One entry of a resource's access list: a person (`user_id`, the profile's e-mail, name
// and picture) or an invitation (`user_id` empty, the invited address, `is_pending`).
struct Grant {
  std::string user_id, email, name, picture, role;
  bool is_pending = false;
  std::string granted_at;
};
// Who a grant is for: a user, or (with `user_id` empty) an invited address.
struct GrantSubject {
  std::string user_id;
  std::string email;
};
// The access level the holders of a workspace role get on one resource.
struct RoleOverride {
  std::string role_id, role_name, role_slug, level, granted_at;
};
struct MemberRole {
  std::string id, slug;
};

// The key of a resource in the maps of access data: its kind word, a newline, its id.
inline std::string resource_key(std::string_view kind, std::string_view id) {
  std::string key;
  key.reserve(kind.size() + 1 + id.size());
  key.append(kind).append(1, '\n').append(id);
  return key;
}

// The roles every organisation starts with, by slug.
inline constexpr std::string_view kOwnerRole = "owner";
inline constexpr std::string_view kEditorRole = "editor";
inline constexpr std::string_view kMemberRole = "member";
inline constexpr std::string_view kViewerRole = "viewer";

class State {
 public:
  static sqlite::Result<State> open(const std::filesystem::path& dir);

  // True when this open created the file (a fresh data folder).
  bool is_new() const { return is_new_; }
  // Grows with every write to the state: what was read at an equal count is still what the state holds.
  std::int64_t change_count() const { return db_.total_changes(); }
  // True when the file was made before organisations' records were kept, so that they
  // are still to be computed from the logs.
  bool lacks_records() const { return lacks_records_; }
  // The server's own address ("http://127.0.0.1:{port}"): the users' pictures stored as
  // paths are read as addresses on it.
  void set_picture_origin(std::string origin) { picture_origin_ = std::move(origin); }
  sqlite::Result<std::vector<std::string>> org_ids();

  sqlite::Result<void> begin();
  sqlite::Result<void> commit();
  void rollback();

  // ---- people and organisations ----
  sqlite::Result<void> put_user(const op_schema::UserProfile& user);
  sqlite::Result<bool> has_user(std::string_view user_id);
  // The user who signs in with this e-mail address (the first by id when several share it).
  sqlite::Result<std::optional<std::string>> user_by_email(std::string_view email);
  // Creates or renames; a new organisation gets the built-in roles.
  sqlite::Result<void> put_org(std::string_view id, std::string_view name, std::string_view slug);
  sqlite::Result<bool> has_org(std::string_view id);
  sqlite::Result<void> rename_org(std::string_view id, std::string_view name, std::string_view slug);
  // Adds a role (or renames the one with that slug) in an existing organisation.
  sqlite::Result<void> put_role(std::string_view org_id, std::string_view name, std::string_view slug);
  // Fails when the organisation has no role with that slug.
  sqlite::Result<void> put_membership(std::string_view org_id, std::string_view user_id, std::string_view role_slug);
  sqlite::Result<std::optional<std::string>> role_of(std::string_view org_id, std::string_view user_id);
  // The role given to newcomers; fails when the organisation has no role with that slug.
  sqlite::Result<void> set_default_role(std::string_view org_id, std::string_view role_slug);
  // Invites the address (or changes its invitation's role); fails like put_membership.
  sqlite::Result<void> put_invitation(std::string_view org_id, std::string_view email, std::string_view role_slug,
                                      std::string_view created_at);
  sqlite::Result<OrgDirectory> directory(std::string_view org_id);

  // ---- account changes of the REST API, roles and invitations named by id ----
  sqlite::Result<std::optional<OrgRole>> find_role(std::string_view org_id, std::string_view role_id);
  // A role that is not built in, with a slug made from the name that no other role of the
  // organisation has; its id.
  sqlite::Result<std::string> create_role(std::string_view org_id, std::string_view name);
  sqlite::Result<void> rename_role(std::string_view role_id, std::string_view name);
  // Its members and invitations move to `successor_id` first.
  sqlite::Result<void> delete_role(std::string_view org_id, std::string_view role_id, std::string_view successor_id);
  sqlite::Result<std::optional<std::string>> default_role_id(std::string_view org_id);
  sqlite::Result<void> set_default_role_id(std::string_view org_id, std::string_view role_id);
  // The role of the organisation with this slug; none when there is none.
  sqlite::Result<std::optional<std::string>> role_id_of_slug(std::string_view org_id, std::string_view slug);
  // Invites the address (or changes its invitation's role): one invitation per address.
  sqlite::Result<void> invite(std::string_view org_id, std::string_view email, std::string_view role_id,
                              std::string_view created_at);
  // Whether there was such an invitation.
  sqlite::Result<bool> delete_invitation(std::string_view org_id, std::string_view invitation_id);
  // Whether the user was a member.
  sqlite::Result<bool> set_member_role(std::string_view org_id, std::string_view user_id, std::string_view role_id);
  sqlite::Result<bool> remove_member(std::string_view org_id, std::string_view user_id);
  // The members holding the role, by name.
  sqlite::Result<std::vector<OrgMember>> role_members(std::string_view role_id);
  sqlite::Result<std::vector<OrgMembership>> orgs_of(std::string_view user_id);
  // The profiles of everyone who shares an organisation with the user, the user included.
  sqlite::Result<std::vector<op_schema::UserProfile>> people_known_to(std::string_view user_id);

  // ---- the operation log ----
  sqlite::Result<std::optional<LoggedOp>> find_op(std::string_view op_id);
  sqlite::Result<std::uint64_t> head(std::string_view org_id);
  // Stores the entry in its protocol-buffer encoding, as received.
  sqlite::Result<void> append(std::string_view org_id, std::uint64_t cursor, const op_schema::LogEntry& entry,
                              std::string_view author_id, bool is_personal);
  // Visits the entries with a cursor above `after`, in cursor order.
  sqlite::Result<void> for_each_op(std::string_view org_id, std::uint64_t after,
                                   const std::function<void(const LogRow&)>& visit);

  // ---- what the log has created ----
  sqlite::Result<void> add_entity(EntityKind kind, std::string_view id, std::string_view org_id);
  sqlite::Result<std::optional<std::string>> entity_org(EntityKind kind, std::string_view id);
  // The organisation of the operations that carry this undo group id.
  sqlite::Result<std::optional<std::string>> undo_group_org(std::string_view group_id);

  // ---- the organisations' records as their logs leave them (materialise.hpp) ----
  sqlite::Result<std::optional<std::vector<std::uint8_t>>> get_record(std::string_view org_id, EntityKind kind,
                                                                      std::string_view id);
  // Writes the record; a record that exists keeps its creator.
  sqlite::Result<void> put_record(std::string_view org_id, EntityKind kind, std::string_view id,
                                  std::string_view creator_id, std::span<const std::uint8_t> record);
  sqlite::Result<void> erase_record(std::string_view org_id, EntityKind kind, std::string_view id);
  // By kind, then id.
  sqlite::Result<void> for_each_record(std::string_view org_id, const std::function<void(const RecordRow&)>& visit);
  // The records and the pending database references, before the log is replayed.
  sqlite::Result<void> clear_records(std::string_view org_id);
  // A database whose document has not been created yet, for the document to take.
  sqlite::Result<void> put_pending_database_ref(std::string_view org_id, std::string_view document_id,
                                                std::string_view database_id);
  sqlite::Result<std::optional<std::string>> take_pending_database_ref(std::string_view org_id,
                                                                       std::string_view document_id);
  // Marks the entries now logged with the undo group as undone, or no longer undone.
  sqlite::Result<void> mark_group(std::string_view org_id, std::string_view group_id, bool undone);
  sqlite::Result<std::unordered_set<std::uint64_t>> undone_cursors(std::string_view org_id);
  // The signed-in user whose entry created the record; none when there is no record.
  sqlite::Result<std::optional<std::string>> record_creator(std::string_view org_id, EntityKind kind,
                                                            std::string_view id);

  // ---- access lists and role overrides, resources named by kind word ("space", …) ----
  sqlite::Result<std::optional<MemberRole>> member_role(std::string_view org_id, std::string_view user_id);
  // People by name, then invitations by address.
  sqlite::Result<std::vector<Grant>> grants_on(std::string_view kind, std::string_view resource_id);
  // The subject's role on the resource; none without a grant.
  sqlite::Result<std::optional<std::string>> find_grant(std::string_view kind, std::string_view resource_id,
                                                        const GrantSubject& subject);
  // Grants or changes the role; a grant that exists keeps its time.
  sqlite::Result<void> put_grant(std::string_view org_id, std::string_view kind, std::string_view resource_id,
                                 const GrantSubject& subject, std::string_view role, std::string_view granted_at);
  // Whether there was such a grant.
  sqlite::Result<bool> erase_grant(std::string_view kind, std::string_view resource_id, const GrantSubject& subject);
  // The people (invitations left out) on the resource's list.
  sqlite::Result<std::int64_t> count_grants(std::string_view kind, std::string_view resource_id);
  // The user's accepted grants in the organisation, role by resource_key.
  sqlite::Result<std::unordered_map<std::string, std::string>> user_grants(std::string_view org_id,
                                                                           std::string_view user_id);
  // count_grants of every resource of the organisation with any, by resource_key.
  sqlite::Result<std::unordered_map<std::string, std::int64_t>> grant_counts(std::string_view org_id);
  // Built-in roles first, then by name.
  sqlite::Result<std::vector<RoleOverride>> overrides_on(std::string_view kind, std::string_view resource_id);
  sqlite::Result<std::optional<std::string>> find_override(std::string_view kind, std::string_view resource_id,
                                                           std::string_view role_id);
  sqlite::Result<void> put_override(std::string_view org_id, std::string_view kind, std::string_view resource_id,
                                    std::string_view role_id, std::string_view level, std::string_view granted_at);
  // Whether there was such an override.
  sqlite::Result<bool> update_override(std::string_view kind, std::string_view resource_id, std::string_view role_id,
                                       std::string_view level);
  sqlite::Result<bool> erase_override(std::string_view kind, std::string_view resource_id, std::string_view role_id);
  // The role's overrides in the organisation, level by resource_key.
  sqlite::Result<std::unordered_map<std::string, std::string>> overrides_of_role(std::string_view org_id,
                                                                                 std::string_view role_id);

 private:
  sqlite::Result<void> require_role(std::string_view org_id, std::string_view role_slug);

  struct Statements;
  State(sqlite::Database db, std::unique_ptr<Statements> statements, bool is_new);

  sqlite::Database db_;
  std::unique_ptr<Statements> statements_;
  bool is_new_ = false;
  bool lacks_records_ = false;
  std::string picture_origin_;

 public:
  State(State&&) noexcept;
  State& operator=(State&&) noexcept;
  ~State();
};

}  // namespace devserver
