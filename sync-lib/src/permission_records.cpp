/*
 * Turns the JSON bodies of permission responses into records and writes the body of a batch change
 * request. Each decode function gives decode_body a reader for the root value; where the response
 * is a list, that reader applies a record reader to its elements. A record reader first passes the
 * object through read_record with a table of fields, then takes the values by their position in
 * that table. The encoder goes the other way, building the text piece by piece from the changes it
 * is given.
 */
#include "sync_lib/permission_records.hpp"

#include <array>
#include <utility>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "json_records.hpp"

namespace sync_lib::sync_client {

namespace {

namespace json = base::json;
using json::Field;
using json::Presence;
using json_records::Read;

// The indexes into `values` are positions in `fields`: 1 is `email`, 4 is `role`. Reordering the
// table or adding a field in the middle means renumbering the reads below.
Read<PermissionEntry> permission_entry(json::Value value) {
  static constexpr std::array<Field, 7> fields = {{{"user_id", Presence::Optional},
                                                   {"email"},
                                                   {"name", Presence::Optional},
                                                   {"picture", Presence::Optional},
                                                   {"role"},
                                                   {"granted_at"},
                                                   {"pending"}}};
  auto values = json::read_record(value, "struct PermissionEntry", fields);
  if (!values) return std::unexpected(std::move(values).error());
  PermissionEntry entry;
  VARLO_READ_INTO(entry.user_id, json_records::optional_text((*values)[0]));
  VARLO_READ_INTO(entry.email, json_records::text((*values)[1]));
  VARLO_READ_INTO(entry.name, json_records::optional_text((*values)[2]));
  VARLO_READ_INTO(entry.picture, json_records::optional_text((*values)[3]));
  VARLO_READ_INTO(entry.role, json_records::text((*values)[4]));
  // Goes through the same text reader as the other fields, but stays in this local and is not
  // copied into the entry.
  std::string granted_at;
  VARLO_READ_INTO(granted_at, json_records::text((*values)[5]));
  // read_bool takes the value itself, so the slot is dereferenced here. That relies on `pending`
  // not being Optional in the table; an optional field would need a check first.
  VARLO_READ_INTO(entry.pending, json::read_bool(*(*values)[6]));
  return entry;
}

// The count comes wrapped in an object: `{"count":12}` gives 12.
Read<std::uint64_t> inherited_count(json::Value value) {
  static constexpr std::array<Field, 1> fields = {{{"count"}}};
  auto values = json::read_record(value, "struct InheritedCountResponse", fields);
  if (!values) return std::unexpected(std::move(values).error());
  return json::read_u64(*(*values)[0]);
}

Read<RoleOverridePermissionEntry> role_override(json::Value value) {
  static constexpr std::array<Field, 5> fields = {
      {{"role_id"}, {"role_name"}, {"role_slug"}, {"permission_level"}, {"granted_at"}}};
  auto values = json::read_record(value, "struct RoleOverridePermissionEntry", fields);
  if (!values) return std::unexpected(std::move(values).error());
  RoleOverridePermissionEntry entry;
  VARLO_READ_INTO(entry.role_id, json_records::text((*values)[0]));
  VARLO_READ_INTO(entry.role_name, json_records::text((*values)[1]));
  VARLO_READ_INTO(entry.role_slug, json_records::text((*values)[2]));
  VARLO_READ_INTO(entry.permission_level, json_records::text((*values)[3]));
  VARLO_READ_INTO(entry.granted_at, json_records::text((*values)[4]));
  return entry;
}

// `error` may be absent, so `{"index":2,"success":true}` reads as a result without an error text.
Read<BatchChangeResult> batch_result(json::Value value) {
  static constexpr std::array<Field, 3> fields = {{{"index"}, {"success"}, {"error", Presence::Optional}}};
  auto values = json::read_record(value, "struct BatchChangeResult", fields);
  if (!values) return std::unexpected(std::move(values).error());
  BatchChangeResult result;
  VARLO_READ_INTO(result.index, json::read_u64(*(*values)[0]));
  VARLO_READ_INTO(result.success, json::read_bool(*(*values)[1]));
  VARLO_READ_INTO(result.error, json_records::optional_text((*values)[2]));
  return result;
}

// Here the list sits under `results` in an object, so it is unwrapped first; the other two list
// responses have the list as their root.
Read<std::vector<BatchChangeResult>> batch_response(json::Value value) {
  static constexpr std::array<Field, 1> fields = {{{"results"}}};
  auto values = json::read_record(value, "struct BatchResponse", fields);
  if (!values) return std::unexpected(std::move(values).error());
  return json_records::list<BatchChangeResult>(*(*values)[0], batch_result);
}

// These words are part of the request format. The switch has no default, so that a compiler can
// warn when a new action has no word.
std::string_view action_word(BatchChange::Action action) {
  switch (action) {
    case BatchChange::Action::Grant: return "grant";
    case BatchChange::Action::Invite: return "invite";
    case BatchChange::Action::Update: return "update";
    case BatchChange::Action::Remove: return "remove";
    case BatchChange::Action::RemovePending: return "remove_pending";
  }
  return "grant";
}

// Decides the key under which encode_batch_request writes the subject: `email` for these two
// actions, `user_id` for the others.
bool names_by_email(BatchChange::Action action) {
  return action == BatchChange::Action::Invite || action == BatchChange::Action::RemovePending;
}

}  // namespace

std::expected<std::vector<PermissionEntry>, std::string> decode_permission_entries(std::string_view body) {
  return json_records::decode_body<std::vector<PermissionEntry>>(
      body, [](json::Value root) { return json_records::list<PermissionEntry>(root, permission_entry); });
}

std::expected<std::uint64_t, std::string> decode_inherited_count(std::string_view body) {
  return json_records::decode_body<std::uint64_t>(body, inherited_count);
}

std::expected<std::vector<RoleOverridePermissionEntry>, std::string> decode_role_overrides(std::string_view body) {
  return json_records::decode_body<std::vector<RoleOverridePermissionEntry>>(
      body, [](json::Value root) { return json_records::list<RoleOverridePermissionEntry>(root, role_override); });
}

std::expected<std::vector<BatchChangeResult>, std::string> decode_batch_results(std::string_view body) {
  return json_records::decode_body<std::vector<BatchChangeResult>>(body, batch_response);
}

// A Grant for subject `u1` with role `editor` gives
// `{"changes":[{"action":"grant","user_id":"u1","role":"editor"}]}`, and an empty list gives
// `{"changes":[]}`. One subject or role that append_string refuses makes the whole request none,
// so a caller never gets a body with some changes left out.
std::optional<std::string> encode_batch_request(const std::vector<BatchChange>& changes) {
  std::string out = R"({"changes":[)";
  bool first = true;
  for (const auto& change : changes) {
    if (!first) out.push_back(',');
    first = false;
    out += R"({"action":)";
    // The result is not checked because the word is one of action_word's plain ASCII literals; the
    // subject and role below come from the caller and are checked.
    base::json::append_string(out, action_word(change.action));
    out += names_by_email(change.action) ? R"(,"email":)" : R"(,"user_id":)";
    if (!base::json::append_string(out, change.subject)) return std::nullopt;
    // A change without a role gets no `role` key at all, rather than a null.
    if (change.role) {
      out += R"(,"role":)";
      if (!base::json::append_string(out, *change.role)) return std::nullopt;
    }
    out.push_back('}');
  }
  out += "]}";
  return out;
}

}  // namespace sync_lib::sync_client
