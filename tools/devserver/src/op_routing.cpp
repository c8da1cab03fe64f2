/*
 * Sorts operations by their type at compile time and reads from each the ids that tie it to an
 * organisation. route_of gives the one key by which the organisation is found, created_entities
 * the ids that later operations can be routed by, and references_of the further records to be
 * checked against that organisation. The three fit together: an id reported as created by one
 * operation is what an Entity route of a later one looks for. The remaining functions classify an
 * operation or put a kind into words for messages.
 */
#include "op_routing.hpp"

#include <type_traits>
#include <variant>

namespace devserver {
namespace {

using namespace op_schema;

// The entity kind is a filler here: with By::Organization the key alone counts.
Route org(const std::string& id) { return {Route::By::Organization, EntityKind::Space, id}; }
Route entity(EntityKind kind, const std::string& id) { return {Route::By::Entity, kind, id}; }

// Access operations carry their resource's kind as text, with two spellings for an organisation.
// An unknown word yields the default Route, which is Unroutable.
Route resource(const std::string& type, const std::string& id) {
  if (type == "org" || type == "organization") return org(id);
  if (type == "space") return entity(EntityKind::Space, id);
  if (type == "collection") return entity(EntityKind::Collection, id);
  if (type == "document") return entity(EntityKind::Document, id);
  if (type == "database") return entity(EntityKind::Database, id);
  return {};
}

// True when T is exactly one of Ts; an empty list folds to false.
template <class T, class... Ts>
constexpr bool is_one_of = (std::is_same_v<T, Ts> || ...);

// Visitor with one branch per group of operation types. The choice is made at compile time, so a
// branch may name fields that only its own types have, and the first matching branch wins.
struct RouteOf {
  template <class T>
  Route operator()(const T& op) const {
    if constexpr (is_one_of<T, CreateOrg, RenameOrg, DeleteOrg>) {
      return org(op.id);
    } else if constexpr (std::is_same_v<T, CreateDoc>) {
      // The client's builder of a document in a collection names no organisation: the
      // collection's is the document's.
      if (op.org_id.empty() && !op.collection_id.empty()) return entity(EntityKind::Collection, op.collection_id);
      return org(op.org_id);
    } else if constexpr (is_one_of<T, CreateSpace, CreateCollection, CreateTag, PinTag, UnpinTag, CreateDatabase>) {
      return org(op.org_id);
    } else if constexpr (is_one_of<T, RenameSpace, DeleteSpace>) {
      return entity(EntityKind::Space, op.id);
    } else if constexpr (is_one_of<T, RenameCollection, DeleteCollection, MoveCollection>) {
      return entity(EntityKind::Collection, op.id);
    } else if constexpr (std::is_same_v<T, MarkCollectionRead>) {
      return entity(EntityKind::Collection, op.collection_id);
    } else if constexpr (is_one_of<T, RenameDoc, DeleteDoc, MoveDoc, UpdateDocThumbnail, TrashDoc, RestoreDoc,
                                   SetDocHasContent>) {
      return entity(EntityKind::Document, op.id);
    } else if constexpr (is_one_of<T, AddTagToDoc, RemoveTagFromDoc, ShareDoc, UpdateDocPermission,
                                   RemoveDocPermission, BulkShareDoc, MarkDocRead, SubscribeDoc, UnsubscribeDoc,
                                   MuteDoc, UnmuteDoc>) {
      return entity(EntityKind::Document, op.document_id);
    } else if constexpr (is_one_of<T, RenameTag, DeleteTag>) {
      // Every device makes its own id for a tag, so an id says nothing here.
      return {};
    } else if constexpr (is_one_of<T, GrantAccess, RevokeAccess, ShareResource, UpdateResourcePermission,
                                   RemoveResourcePermission>) {
      return resource(op.resource_type, op.resource_id);
    } else if constexpr (is_one_of<T, RenameDatabase, DeleteDatabase>) {
      return entity(EntityKind::Database, op.id);
    } else if constexpr (std::is_same_v<T, CreateDatasource>) {
      // Routed through its database, since the new datasource's own id is not yet known to belong
      // anywhere.
      return entity(EntityKind::Database, op.database_id);
    } else if constexpr (is_one_of<T, RenameDatasource, DeleteDatasource>) {
      return entity(EntityKind::Datasource, op.id);
    } else if constexpr (is_one_of<T, AddColumn, UpdateColumn, RemoveColumn, ReorderColumn, CreateRow, UpdateCell,
                                   DeleteRowOp, ReorderRow, SetColumnRbacRule, RemoveColumnRbacRule,
                                   SetDatasourceMeta>) {
      // Rows and columns have no EntityKind of their own, so their operations are found through
      // the datasource that holds them.
      return entity(EntityKind::Datasource, op.datasource_id);
    } else if constexpr (is_one_of<T, Undo, Redo>) {
      return {Route::By::UndoGroup, EntityKind::Space, op.target_group_id};
    } else {
      // The condition depends on T, so it fails only when a type reaches this branch. A new
      // operation kind thus stops the build until it is given a route.
      static_assert(sizeof(T) == 0, "every operation kind needs a route");
    }
  }
};

}  // namespace

Route route_of(const op_schema::op::Variant& op) {
  Route route = std::visit(RouteOf{}, op);
  // An empty key could match nothing, so it becomes Unroutable here, once for all branches. A
  // ShareResource of type "space" with an empty id, for example, first gives an Entity route and
  // leaves as the default Route.
  if (route.by != Route::By::Unroutable && route.key.empty()) return {};
  return route;
}

// Empty ids are left out, so the result may be empty: a CreateDatabase yields two entities when it
// names a document and one when it does not, and a CreateOrg yields none.
std::vector<CreatedEntity> created_entities(const op_schema::op::Variant& op) {
  std::vector<CreatedEntity> created;
  auto add = [&](EntityKind kind, const std::string& id) {
    if (!id.empty()) created.push_back({kind, id});
  };
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, CreateSpace>) add(EntityKind::Space, value.id);
        if constexpr (std::is_same_v<T, CreateCollection>) add(EntityKind::Collection, value.id);
        if constexpr (std::is_same_v<T, CreateDoc>) add(EntityKind::Document, value.id);
        if constexpr (std::is_same_v<T, CreateDatabase>) {
          add(EntityKind::Database, value.id);
          add(EntityKind::Document, value.document_id);
        }
        if constexpr (std::is_same_v<T, CreateDatasource>) add(EntityKind::Datasource, value.id);
        // A row's page is a document of the same organisation.
        if constexpr (std::is_same_v<T, CreateRow>) add(EntityKind::Document, value.document_id);
      },
      op);
  return created;
}

// A record can be both route and reference: a CreateDoc without an organisation is routed by its
// collection, which is listed here as well.
std::vector<CreatedEntity> references_of(const op_schema::op::Variant& op) {
  std::vector<CreatedEntity> named;
  auto add = [&](EntityKind kind, const std::string& id) {
    if (!id.empty()) named.push_back({kind, id});
  };
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // A collection always lies in a space: an empty target is no space of the organisation.
        if constexpr (std::is_same_v<T, MoveCollection>) named.push_back({EntityKind::Space, value.new_space_id});
        // An empty target is dropped by add, so moving a document out of its collection names no
        // record to check.
        if constexpr (std::is_same_v<T, MoveDoc>) add(EntityKind::Collection, value.new_collection_id);
        if constexpr (std::is_same_v<T, CreateCollection>) add(EntityKind::Space, value.space_id);
        if constexpr (is_one_of<T, CreateDoc, CreateDatabase, CreateTag>) {
          add(EntityKind::Collection, value.collection_id);
        }
      },
      op);
  return named;
}

bool is_personal(const op_schema::op::Variant& op) {
  return std::visit(
      [](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        return is_one_of<T, MarkDocRead, MarkCollectionRead, SubscribeDoc, UnsubscribeDoc, MuteDoc, UnmuteDoc, PinTag,
                         UnpinTag>;
      },
      op);
}

bool is_workspace_op(const op_schema::op::Variant& op) {
  return std::holds_alternative<CreateOrg>(op) || std::holds_alternative<RenameOrg>(op) ||
         std::holds_alternative<DeleteOrg>(op);
}

std::string_view entity_word(EntityKind kind) {
  switch (kind) {
    case EntityKind::Space:
      return "space";
    case EntityKind::Collection:
      return "collection";
    case EntityKind::Document:
      return "document";
    case EntityKind::Database:
      return "database";
    case EntityKind::Datasource:
      return "datasource";
  }
  // Reached only by a value outside the enumerators, which an enum converted from a stored number
  // can hold.
  return "record";
}

std::string_view kind_name(const op_schema::op::Variant& op) {
  // The name is a constant of the operation's type, so the operation's contents play no part in
  // it.
  return std::visit([](const auto& value) { return std::decay_t<decltype(value)>::kMessageName; }, op);
}

}  // namespace devserver
