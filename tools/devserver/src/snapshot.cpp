/*
 * Builds a user's Snapshot from the state file. build_snapshot lists the organisations, runs a
 * fresh OrgRecords over each, then adds the people. OrgRecords first loads grants, overrides and
 * counts into maps, then decodes the stored records in kind order and fills in roles and counts
 * from those maps, with no query per record. A state error or a record that does not decode ends
 * the build with a message, so no partial Snapshot is returned.
 */
#include "snapshot.hpp"

#include "access.hpp"
#include "op_routing.hpp"

#include <op_schema/codec.hpp>

#include <unordered_map>

namespace devserver {
namespace {

using namespace op_schema;

std::string describe_state_error(const sqlite::Error& error) { return "state file: " + error.message; }

// One organisation's records with the reader's roles.
class OrgRecords {
 public:
  OrgRecords(const OrgMembership& org, const std::string& user_id, SnapshotRoles roles)
      : org_(org), user_id_(user_id), has_roles_(roles == SnapshotRoles::Included) {}

  std::expected<void, std::string> add_to(State& state, Snapshot& snapshot) {
    auto fail = [](const sqlite::Error& error) { return std::unexpected(describe_state_error(error)); };
    if (has_roles_) {
      auto grants = state.user_grants(org_.id, user_id_);
      if (!grants) return fail(grants.error());
      grants_ = std::move(*grants);
      auto overrides = state.overrides_of_role(org_.id, org_.role_id);
      if (!overrides) return fail(overrides.error());
      overrides_ = std::move(*overrides);
    }
    // Counts do not depend on the reader, so they are loaded even when roles are omitted.
    auto counts = state.grant_counts(org_.id);
    if (!counts) return fail(counts.error());
    counts_ = std::move(*counts);

    // The visit callback cannot stop the walk, so after the first broken record the remaining rows
    // pass by unread and that first message is reported.
    std::optional<std::string> broken;
    auto visited = state.for_each_record(org_.id, [&](const RecordRow& row) {
      if (!broken) broken = add(row, snapshot);
    });
    if (!visited) return fail(visited.error());
    if (broken) return std::unexpected(*broken);
    return {};
  }

 private:
  // The records come by kind: spaces, collections, documents, databases, datasources, so
  // that a collection's space is known when its documents arrive. Why a record cannot be
  // added, or none.
  std::optional<std::string> add(const RecordRow& row, Snapshot& snapshot) {
    std::optional<std::string> broken;
    // Returns a pointer into the list so that the caller fills the derived fields in place. It
    // holds only until the next record is appended to that list.
    auto decoded = [&]<class Record>(std::vector<Record>& list) -> Record* {
      auto record = decode<Record>(row.record);
      if (!record) {
        broken = "stored " + std::string(Record::kMessageName) + " " + row.id + " does not decode";
        return nullptr;
      }
      return &list.emplace_back(std::move(*record));
    };
    switch (row.kind) {
      case EntityKind::Space:
        if (auto* space = decoded(snapshot.spaces)) {
          space->member_count = member_count(access::kSpace, space->id);
          space->effective_role = role(row, {{access::kSpace, space->id}});
        }
        break;
      case EntityKind::Collection:
        if (auto* collection = decoded(snapshot.collections)) {
          // This must come before role(), because with_collection looks up the space of this same
          // collection; otherwise its chain would end at the collection.
          space_of_collection_.emplace(collection->id, collection->space_id);
          collection->member_count = member_count(access::kCollection, collection->id);
          collection->effective_role = role(row, with_collection({}, collection->id));
        }
        break;
      case EntityKind::Document:
        if (auto* document = decoded(snapshot.documents)) {
          document->effective_role = role(row, with_collection({{access::kDocument, document->id}}, document->collection_id));
          if (has_roles_ && row.creator_id == user_id_) document->permission_source = "creator";
        }
        break;
      case EntityKind::Database:
        if (auto* database = decoded(snapshot.databases)) {
          // The chain runs from nearest to farthest: a database in document d, collection c and
          // space s gives d, c, s. Without a document it starts at c.
          std::vector<access::Level> chain;
          if (!database->document_id.empty()) chain.push_back({access::kDocument, database->document_id});
          database->effective_role = role(row, with_collection(std::move(chain), database->collection_id));
        }
        break;
      case EntityKind::Datasource:
        // A datasource gets no role of its own; the call still reports a record that does not
        // decode.
        decoded(snapshot.datasources);
        break;
    }
    return broken;
  }

  // Appends the collection and then its space. An empty collection id adds nothing, and a
  // collection with no known space adds only itself.
  std::vector<access::Level> with_collection(std::vector<access::Level> chain, const std::string& collection_id) const {
    if (collection_id.empty()) return chain;
    chain.push_back({access::kCollection, collection_id});
    if (const auto space = space_of_collection_.find(collection_id);
        space != space_of_collection_.end() && !space->second.empty()) {
      chain.push_back({access::kSpace, space->second});
    }
    return chain;
  }

  std::string role(const RecordRow& row, const std::vector<access::Level>& chain) const {
    if (!has_roles_) return {};
    return access::effective_role(org_.role_slug, row.creator_id, user_id_, chain, lookup_);
  }

  std::int32_t member_count(std::string_view kind, const std::string& id) const {
    // The counting query groups existing grants, so a resource without any has no entry and counts
    // as 0.
    const auto found = counts_.find(resource_key(kind, id));
    return found == counts_.end() ? 0 : static_cast<std::int32_t>(found->second);
  }

  static std::optional<std::string> find_in(const std::unordered_map<std::string, std::string>& map,
                                            const access::Level& level) {
    if (map.empty()) return std::nullopt;
    const auto found = map.find(resource_key(level.kind, level.id));
    if (found == map.end()) return std::nullopt;
    return found->second;
  }

  // Both references must outlive this object; build_snapshot uses it as a temporary within one
  // loop step.
  const OrgMembership& org_;
  const std::string& user_id_;
  const bool has_roles_;
  std::unordered_map<std::string, std::string> grants_, overrides_;
  std::unordered_map<std::string, std::int64_t> counts_;
  std::unordered_map<std::string, std::string> space_of_collection_;
  // The lambdas read the maps when called, so they see what add_to loads after construction. They
  // capture this, so a copied object would still look into the original's maps.
  const access::Lookup lookup_{[this](const access::Level& level) { return find_in(grants_, level); },
                               [this](const access::Level& level) { return find_in(overrides_, level); }};
};

}  // namespace

std::expected<Snapshot, std::string> build_snapshot(State& state, const std::string& user_id, SnapshotRoles roles) {
  auto orgs = state.orgs_of(user_id);
  if (!orgs) return std::unexpected(describe_state_error(orgs.error()));
  Snapshot snapshot;
  snapshot.current_user_id = user_id;
  for (const auto& org : *orgs) snapshot.organizations.push_back({org.id, org.name, org.slug, org.role_slug});
  for (const auto& org : *orgs) {
    if (auto added = OrgRecords(org, user_id, roles).add_to(state, snapshot); !added) {
      return std::unexpected(added.error());
    }
  }
  auto people = state.people_known_to(user_id);
  if (!people) return std::unexpected(describe_state_error(people.error()));
  snapshot.users = std::move(*people);
  return snapshot;
}

}  // namespace devserver
