/*
 * Works out a user's role on a resource in two steps. First find_resource or find_database turns
 * an id into an organisation, a creator and a chain of levels running upward from the nearest;
 * then role_on checks membership and has effective_role walk that chain. effective_role holds the
 * rule and reads no state itself, asking for grants and overrides through two callbacks. A failed
 * read travels as an error and an absent record as an empty optional, and callers must keep the
 * two apart.
 */
#include "access.hpp"

#include "op_routing.hpp"

#include <base/expected.hpp>
#include <op_schema/codec.hpp>

#include <algorithm>

namespace devserver::access {
namespace {

// A record that exists but does not decode is an error, not an absence; taken as absent, a damaged
// collection would quietly drop its space from a chain and change the role.
template <class Record>
sqlite::Result<std::optional<Record>> stored(State& state, std::string_view org_id, EntityKind kind,
                                             std::string_view id) {
  auto bytes = VARLO_TRY(state.get_record(org_id, kind, id));
  if (!bytes) return std::optional<Record>();
  auto record = op_schema::decode<Record>(*bytes);
  if (!record) {
    return std::unexpected(sqlite::Error{"stored " + std::string(Record::kMessageName) + " " + std::string(id) +
                                         " does not decode"});
  }
  return std::optional<Record>(std::move(*record));
}

// Appends the collection and, when it is known, its space.
sqlite::Result<void> add_collection_levels(State& state, std::string_view org_id, const std::string& collection_id,
                                           std::vector<Level>& chain) {
  if (collection_id.empty()) return {};
  chain.push_back({kCollection, collection_id});
  auto collection = VARLO_TRY(stored<op_schema::Collection>(state, org_id, EntityKind::Collection, collection_id));
  if (collection && !collection->space_id.empty()) chain.push_back({kSpace, collection->space_id});
  return {};
}

}  // namespace

bool is_role_word(std::string_view role) { return rank(role) >= 0; }

int rank(std::string_view role) {
  // The position is the rank, so the order of kRoleWords matters: "viewer" gives 0, "editor" 2.
  const auto found = std::ranges::find(kRoleWords, role);
  return found == std::end(kRoleWords) ? -1 : static_cast<int>(found - std::begin(kRoleWords));
}

std::string_view kind_word(std::string_view word) {
  for (const auto kind : {kOrg, kSpace, kCollection, kDocument}) {
    if (word == kind) return kind;
  }
  return {};
}

std::string_view from_workspace_role(std::string_view workspace_role) {
  if (workspace_role == kOwnerRole) return "owner";
  if (workspace_role == kEditorRole || workspace_role == kMemberRole) return "editor";
  return "viewer";
}

bool is_personal(const std::vector<Level>& chain) {
  return std::ranges::none_of(chain, [](const Level& level) { return level.kind == kCollection || level.kind == kSpace; });
}

std::string effective_role(std::string_view workspace_role, std::string_view creator_id, std::string_view user_id,
                           const std::vector<Level>& chain, const Lookup& lookup) {
  // Without the empty check, a record with no creator would belong to a caller whose id is empty.
  if (!creator_id.empty() && creator_id == user_id) return "owner";
  const bool personal = is_personal(chain);
  if (!personal && workspace_role == kOwnerRole) return "owner";
  // The first hit ends the walk even when a level further up gives more: a "viewer" grant on a
  // document wins over an "editor" grant on its space.
  for (const auto& level : chain) {
    if (auto granted = lookup.grant(level)) return std::move(*granted);
    if (auto overridden = lookup.override_level(level)) return std::move(*overridden);
  }
  if (personal) return {};
  return std::string(from_workspace_role(workspace_role));
}

sqlite::Result<std::optional<Resource>> find_resource(State& state, std::string_view kind, std::string_view id) {
  if (kind == kOrg) {
    if (!VARLO_TRY(state.has_org(id))) return std::optional<Resource>();
    return std::optional<Resource>(Resource{std::string(id), {}, {}});
  }
  // Words other than space and collection read as document here, so the kind must be checked
  // beforehand, for instance with kind_word.
  const EntityKind entity = kind == kSpace        ? EntityKind::Space
                            : kind == kCollection ? EntityKind::Collection
                                                  : EntityKind::Document;
  auto org_id = VARLO_TRY(state.entity_org(entity, id));
  if (!org_id) return std::optional<Resource>();
  auto creator = VARLO_TRY(state.record_creator(*org_id, entity, id));
  if (!creator) return std::optional<Resource>();
  // Level keeps a view of `kind`, so the caller's text must outlive the resource.
  Resource resource{*org_id, std::move(*creator), {{kind, std::string(id)}}};
  if (entity == EntityKind::Collection) {
    auto collection = VARLO_TRY(stored<op_schema::Collection>(state, *org_id, entity, id));
    if (collection && !collection->space_id.empty()) resource.chain.push_back({kSpace, collection->space_id});
  } else if (entity == EntityKind::Document) {
    auto document = VARLO_TRY(stored<op_schema::Document>(state, *org_id, entity, id));
    if (document) VARLO_TRY(add_collection_levels(state, *org_id, document->collection_id, resource.chain));
  }
  return std::optional<Resource>(std::move(resource));
}

sqlite::Result<std::optional<Resource>> find_database(State& state, std::string_view org_id,
                                                      std::string_view database_id) {
  auto creator = VARLO_TRY(state.record_creator(org_id, EntityKind::Database, database_id));
  if (!creator) return std::optional<Resource>();
  auto database = VARLO_TRY(stored<op_schema::DatabaseEntity>(state, org_id, EntityKind::Database, database_id));
  if (!database) return std::optional<Resource>();
  Resource resource{std::string(org_id), std::move(*creator), {}};
  // The database itself is no level. One in document d1 and collection c1 of space s1 gets the
  // chain d1, c1, s1; the document and collection ids both come from the database record.
  if (!database->document_id.empty()) resource.chain.push_back({kDocument, database->document_id});
  VARLO_TRY(add_collection_levels(state, org_id, database->collection_id, resource.chain));
  return std::optional<Resource>(std::move(resource));
}

sqlite::Result<std::optional<std::string>> role_on(State& state, const Resource& resource, std::string_view kind,
                                                   std::string_view user_id) {
  // Membership comes first: someone outside the organisation gets no role, even as creator or
  // holder of a grant.
  auto member = VARLO_TRY(state.member_role(resource.org_id, user_id));
  if (!member) return std::optional<std::string>();
  // A workspace has an empty chain, which effective_role would treat as personal, so it is
  // answered before that.
  if (kind == kOrg) return std::optional<std::string>(from_workspace_role(member->slug));
  std::optional<sqlite::Error> broken;
  // Lookup's callbacks cannot report a failure, so the first one is set aside in `broken` and the
  // level counts as having no entry. The walk may still produce a role, which the test of `broken`
  // afterwards discards.
  auto remember = [&](sqlite::Result<std::optional<std::string>> found) -> std::optional<std::string> {
    if (!found) {
      if (!broken) broken = std::move(found.error());
      return std::nullopt;
    }
    return std::move(*found);
  };
  const Lookup lookup{
      [&](const Level& level) { return remember(state.find_grant(level.kind, level.id, GrantSubject{std::string(user_id), {}})); },
      [&](const Level& level) { return remember(state.find_override(level.kind, level.id, member->id)); }};
  auto role = effective_role(member->slug, resource.creator_id, user_id, resource.chain, lookup);
  if (broken) return std::unexpected(std::move(*broken));
  if (role.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(role));
}

}  // namespace devserver::access
