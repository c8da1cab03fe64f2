/*
 * Turns JSON response bodies into account records: roles, preferences, role members, a user's
 * organisations, user search results and the id of a created role. The list and preferences
 * decoders hand the body to json_records::decode_body together with a reader from the unnamed
 * namespace. Such a reader matches one object against its field table through json::read_record,
 * then converts the values by position into the record. Decoding a created role's id takes its own
 * path: it walks the root object's members and reports failure as an enum value instead of a text.
 * No state is kept between calls.
 */
#include "sync_lib/account_records.hpp"

#include <array>
#include <utility>

#include "base/json_reader.hpp"
#include "json_records.hpp"

namespace sync_lib::sync_client {

namespace {

namespace json = base::json;
using json::Field;
using json::Presence;
using json_records::Read;

// Slot i of the values belongs to entry i of the field table, so (*values)[3] is "is_built_in".
// Inserting or moving a table entry means renumbering the reads below it.
Read<RoleWithMemberCount> role_with_member_count(json::Value value) {
  static constexpr std::array<Field, 5> fields = {{{"id"}, {"name"}, {"slug"}, {"is_built_in"}, {"member_count"}}};
  auto values = json::read_record(value, "struct RoleWithMemberCount", fields);
  if (!values) return std::unexpected(std::move(values).error());
  RoleWithMemberCount role;
  VARLO_READ_INTO(role.id, json_records::text((*values)[0]));
  VARLO_READ_INTO(role.name, json_records::text((*values)[1]));
  VARLO_READ_INTO(role.slug, json_records::text((*values)[2]));
  // The second dereference takes the value out of its slot without a check, which relies on the
  // field not being marked Presence::Optional in the table.
  VARLO_READ_INTO(role.is_built_in, json::read_bool(*(*values)[3]));
  VARLO_READ_INTO(role.member_count, json::read_i64(*(*values)[4]));
  return role;
}

Read<PreferencesDataV2> preferences_data(json::Value value) {
  static constexpr std::array<Field, 3> fields = {
      {{"roles"}, {"default_role_id", Presence::Optional}, {"caller_role_slug"}}};
  auto values = json::read_record(value, "struct PreferencesDataV2", fields);
  if (!values) return std::unexpected(std::move(values).error());
  PreferencesDataV2 data;
  // Each element of "roles" goes through role_with_member_count.
  VARLO_READ_INTO(data.roles, json_records::list<RoleWithMemberCount>(*(*values)[0], role_with_member_count));
  VARLO_READ_INTO(data.default_role_id, json_records::optional_text((*values)[1]));
  VARLO_READ_INTO(data.caller_role_slug, json_records::text((*values)[2]));
  return data;
}

// A member may come without an email or a picture; both are read with optional_text to match their
// marks in the table.
Read<RoleMemberEntry> role_member(json::Value value) {
  static constexpr std::array<Field, 4> fields = {
      {{"user_id"}, {"email", Presence::Optional}, {"name"}, {"picture", Presence::Optional}}};
  auto values = json::read_record(value, "struct RoleMemberEntry", fields);
  if (!values) return std::unexpected(std::move(values).error());
  RoleMemberEntry entry;
  VARLO_READ_INTO(entry.user_id, json_records::text((*values)[0]));
  VARLO_READ_INTO(entry.email, json_records::optional_text((*values)[1]));
  VARLO_READ_INTO(entry.name, json_records::text((*values)[2]));
  VARLO_READ_INTO(entry.picture, json_records::optional_text((*values)[3]));
  return entry;
}

// All six fields are text, so a wrong index would still compile and would silently put one value
// in another's place.
Read<UserOrgEntry> user_org(json::Value value) {
  static constexpr std::array<Field, 6> fields = {
      {{"org_id"}, {"org_name"}, {"org_slug"}, {"role_id"}, {"role_name"}, {"role_slug"}}};
  auto values = json::read_record(value, "struct UserOrgEntry", fields);
  if (!values) return std::unexpected(std::move(values).error());
  UserOrgEntry entry;
  VARLO_READ_INTO(entry.org_id, json_records::text((*values)[0]));
  VARLO_READ_INTO(entry.org_name, json_records::text((*values)[1]));
  VARLO_READ_INTO(entry.org_slug, json_records::text((*values)[2]));
  VARLO_READ_INTO(entry.role_id, json_records::text((*values)[3]));
  VARLO_READ_INTO(entry.role_name, json_records::text((*values)[4]));
  VARLO_READ_INTO(entry.role_slug, json_records::text((*values)[5]));
  return entry;
}

// Here the email is required, unlike in role_member; only the picture may be absent.
Read<UserSearchResult> user_search_result(json::Value value) {
  static constexpr std::array<Field, 4> fields = {{{"id"}, {"name"}, {"email"}, {"picture", Presence::Optional}}};
  auto values = json::read_record(value, "struct UserSearchResult", fields);
  if (!values) return std::unexpected(std::move(values).error());
  UserSearchResult result;
  VARLO_READ_INTO(result.id, json_records::text((*values)[0]));
  VARLO_READ_INTO(result.name, json_records::text((*values)[1]));
  VARLO_READ_INTO(result.email, json_records::text((*values)[2]));
  VARLO_READ_INTO(result.picture, json_records::optional_text((*values)[3]));
  return result;
}

}  // namespace

// The root is itself the record here, so the reader is passed directly, with no list around it.
std::expected<PreferencesDataV2, std::string> decode_preferences_data_v2(std::string_view body) {
  return json_records::decode_body<PreferencesDataV2>(body, preferences_data);
}

// The lambda binds role_member to the list reader, since decode_body passes its reader just the
// root value.
std::expected<std::vector<RoleMemberEntry>, std::string> decode_role_members(std::string_view body) {
  return json_records::decode_body<std::vector<RoleMemberEntry>>(
      body, [](json::Value root) { return json_records::list<RoleMemberEntry>(root, role_member); });
}

std::expected<std::vector<UserOrgEntry>, std::string> decode_user_orgs(std::string_view body) {
  return json_records::decode_body<std::vector<UserOrgEntry>>(
      body, [](json::Value root) { return json_records::list<UserOrgEntry>(root, user_org); });
}

std::expected<std::vector<UserSearchResult>, std::string> decode_user_search_results(std::string_view body) {
  return json_records::decode_body<std::vector<UserSearchResult>>(
      body, [](json::Value root) { return json_records::list<UserSearchResult>(root, user_search_result); });
}

// NotJson means that the body did not parse. MissingId covers the rest: a root such as [] that is
// no object, no "id" at all, or one that is not a string, as in {"id": 7}. Other members are
// ignored, and an empty string is accepted as an id.
std::expected<std::string, CreatedRoleError> decode_created_role_id(std::string_view body) {
  const auto document = json::Document::parse(body);
  if (!document) return std::unexpected(CreatedRoleError::NotJson);
  const json::Value root = document->root();
  if (root.kind() != json::Kind::Object) return std::unexpected(CreatedRoleError::MissingId);
  // Read as a map would keep it: a later "id" replaces an earlier one.
  std::optional<json::Value> id;
  // The loop runs to the end without a break, so {"id": "a", "id": "b"} gives "b".
  for (const auto member : root.members()) {
    if (member.key == "id") id = member.value;
  }
  // The kind is checked only on the last "id": a string followed by a number under the same key is
  // MissingId, not the earlier string.
  if (!id || id->kind() != json::Kind::String) return std::unexpected(CreatedRoleError::MissingId);
  return std::string(id->string());
}

}  // namespace sync_lib::sync_client
