/*
 * Decodes the JSON body that describes an organisation's members, pending roles and roles, and
 * filters a member list by a search text. decode_members_data hands the body to decode_body with
 * members_data as its reader, which reads the outer object and has each list element read by the
 * function for its type. Those readers share one pattern: record checks that the value is an
 * object and returns its fields in the order of a table, and the reader then picks them out by
 * position.
 */
#include "sync_lib/members_data.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "base/json_reader.hpp"
#include "base/unicode.hpp"
#include "json_records.hpp"

namespace sync_lib::sync_client {

namespace {

namespace json = base::json;
using json::Field;
using json::Presence;

using json_records::list;
using json_records::optional_text;
using json_records::Read;
using json_records::text;

// The fields of a record, which must be a JSON object (the reader would also take an
// array by position).
template <std::size_t N>
Read<std::array<std::optional<json::Value>, N>> record(json::Value value, std::string_view expecting,
                                                       const std::array<Field, N>& fields) {
  if (value.kind() != json::Kind::Object) return std::unexpected(json::invalid_type(value, expecting));
  return json::read_record(value, expecting, fields);
}

Read<OrgMemberEntry> member(json::Value value) {
  // The position in this table is the index used below, so a field inserted in the middle shifts
  // the indexes after it. The compiler would not notice a mix-up of role_name and role_slug, as
  // both are read as text.
  static constexpr std::array<Field, 7> fields = {{{"user_id"},
                                                   {"name"},
                                                   {"email", Presence::Optional},
                                                   {"picture", Presence::Optional},
                                                   {"role_id"},
                                                   {"role_name"},
                                                   {"role_slug"}}};
  auto values = record(value, "struct OrgMemberEntry", fields);
  if (!values) return std::unexpected(std::move(values).error());
  OrgMemberEntry entry;
  VARLO_READ_INTO(entry.user_id, text((*values)[0]));
  VARLO_READ_INTO(entry.name, text((*values)[1]));
  VARLO_READ_INTO(entry.email, optional_text((*values)[2]));
  VARLO_READ_INTO(entry.picture, optional_text((*values)[3]));
  VARLO_READ_INTO(entry.role_id, text((*values)[4]));
  VARLO_READ_INTO(entry.role_name, text((*values)[5]));
  VARLO_READ_INTO(entry.role_slug, text((*values)[6]));
  return entry;
}

Read<PendingRoleEntry> pending_role(json::Value value) {
  // Unlike for a member, the email is required here. The creation time is kept as the text that
  // was received and is not parsed.
  static constexpr std::array<Field, 6> fields = {
      {{"id"}, {"email"}, {"role_id"}, {"role_name"}, {"role_slug"}, {"created_at"}}};
  auto values = record(value, "struct PendingRoleEntry", fields);
  if (!values) return std::unexpected(std::move(values).error());
  PendingRoleEntry entry;
  VARLO_READ_INTO(entry.id, text((*values)[0]));
  VARLO_READ_INTO(entry.email, text((*values)[1]));
  VARLO_READ_INTO(entry.role_id, text((*values)[2]));
  VARLO_READ_INTO(entry.role_name, text((*values)[3]));
  VARLO_READ_INTO(entry.role_slug, text((*values)[4]));
  VARLO_READ_INTO(entry.created_at, text((*values)[5]));
  return entry;
}

Read<OrgRoleEntry> role(json::Value value) {
  static constexpr std::array<Field, 4> fields = {{{"id"}, {"name"}, {"slug"}, {"is_built_in"}}};
  auto values = record(value, "struct OrgRoleEntry", fields);
  if (!values) return std::unexpected(std::move(values).error());
  OrgRoleEntry entry;
  VARLO_READ_INTO(entry.id, text((*values)[0]));
  VARLO_READ_INTO(entry.name, text((*values)[1]));
  VARLO_READ_INTO(entry.slug, text((*values)[2]));
  // Dereferenced without a test because the field is required. If it were made optional in the
  // table, an absent value would have to be handled here first.
  VARLO_READ_INTO(entry.is_built_in, json::read_bool(*(*values)[3]));
  return entry;
}

Read<MembersData> members_data(json::Value value) {
  // The three lists are required, so an organisation without pending roles has to send an empty
  // list and not leave the key out. Only default_role_id may be absent.
  static constexpr std::array<Field, 5> fields = {{{"members"},
                                                   {"pending_roles"},
                                                   {"roles"},
                                                   {"default_role_id", Presence::Optional},
                                                   {"caller_role_slug"}}};
  auto values = record(value, "struct MembersData", fields);
  if (!values) return std::unexpected(std::move(values).error());
  MembersData data;
  VARLO_READ_INTO(data.members, list<OrgMemberEntry>(*(*values)[0], member));
  VARLO_READ_INTO(data.pending_roles, list<PendingRoleEntry>(*(*values)[1], pending_role));
  VARLO_READ_INTO(data.roles, list<OrgRoleEntry>(*(*values)[2], role));
  VARLO_READ_INTO(data.default_role_id, optional_text((*values)[3]));
  VARLO_READ_INTO(data.caller_role_slug, text((*values)[4]));
  return data;
}

}  // namespace

std::expected<MembersData, std::string> decode_members_data(std::string_view body) {
  return json_records::decode_body<MembersData>(body, members_data);
}

// Returns copies of the matching members in their original order. Only the member's name and email
// are lowercased, so the caller has to pass search_text in lower case: "ann" finds "Anna", but
// "Ann" does not.
std::vector<OrgMemberEntry> role_member_search(const std::vector<OrgMemberEntry>& members,
                                               std::string_view search_text) {
  auto contains = [&](std::string_view text) {
    return base::unicode::to_lower(text).find(search_text) != std::string::npos;
  };
  std::vector<OrgMemberEntry> found;
  for (const auto& member : members) {
    // An empty text would be found in any name anyway; testing for it first spares the
    // lowercasing. A member without an email can match by name only.
    if (search_text.empty() || contains(member.name) || (member.email && contains(*member.email))) {
      found.push_back(member);
    }
  }
  return found;
}

}  // namespace sync_lib::sync_client
