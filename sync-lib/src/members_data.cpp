#include "sync_lib/members_data.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "base/json_reader.hpp"

namespace sync_lib::sync_client {

namespace {

namespace json = base::json;
using json::Field;
using json::Presence;

template <class T>
using Read = std::expected<T, json::Error>;

Read<std::string> text(const std::optional<json::Value>& value) {
  auto read = json::read_string(*value);
  if (!read) return std::unexpected(std::move(read).error());
  return std::string(*read);
}

Read<std::optional<std::string>> optional_text(const std::optional<json::Value>& value) {
  if (!value) return std::optional<std::string>{};
  auto read = text(value);
  if (!read) return std::unexpected(std::move(read).error());
  return std::optional<std::string>{std::move(*read)};
}

// Each element of an array through `read_one`.
template <class T, class ReadOne>
Read<std::vector<T>> list(const std::optional<json::Value>& value, ReadOne read_one) {
  if (value->kind() != json::Kind::Array) return std::unexpected(json::invalid_type(*value, "a sequence"));
  std::vector<T> out;
  out.reserve(value->size());
  for (const auto element : value->elements()) {
    auto read = read_one(element);
    if (!read) return std::unexpected(std::move(read).error());
    out.push_back(std::move(*read));
  }
  return out;
}

// The fields of a record, which must be a JSON object (the reader would also take an
// array by position).
template <std::size_t N>
Read<std::array<std::optional<json::Value>, N>> record(json::Value value, std::string_view expecting,
                                                       const std::array<Field, N>& fields) {
  if (value.kind() != json::Kind::Object) return std::unexpected(json::invalid_type(value, expecting));
  return json::read_record(value, expecting, fields);
}

// Unpacks a chain of reads into the record's fields; the first failure wins.
#define VARLO_READ_INTO(target, expression)                               \
  do {                                                                    \
    auto read_ = (expression);                                            \
    if (!read_) return std::unexpected(std::move(read_).error());         \
    (target) = std::move(*read_);                                         \
  } while (false)

Read<OrgMemberEntry> member(json::Value value) {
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
  VARLO_READ_INTO(entry.is_built_in, json::read_bool(*(*values)[3]));
  return entry;
}

Read<MembersData> members_data(json::Value value) {
  static constexpr std::array<Field, 5> fields = {{{"members"},
                                                   {"pending_roles"},
                                                   {"roles"},
                                                   {"default_role_id", Presence::Optional},
                                                   {"caller_role_slug"}}};
  auto values = record(value, "struct MembersData", fields);
  if (!values) return std::unexpected(std::move(values).error());
  MembersData data;
  VARLO_READ_INTO(data.members, list<OrgMemberEntry>((*values)[0], member));
  VARLO_READ_INTO(data.pending_roles, list<PendingRoleEntry>((*values)[1], pending_role));
  VARLO_READ_INTO(data.roles, list<OrgRoleEntry>((*values)[2], role));
  VARLO_READ_INTO(data.default_role_id, optional_text((*values)[3]));
  VARLO_READ_INTO(data.caller_role_slug, text((*values)[4]));
  return data;
}

#undef VARLO_READ_INTO

}  // namespace

std::expected<MembersData, std::string> decode_members_data(std::string_view body) {
  auto document = json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  auto data = members_data(document->root());
  if (!data) return std::unexpected(std::move(data).error().message);
  return std::move(*data);
}

}  // namespace sync_lib::sync_client
