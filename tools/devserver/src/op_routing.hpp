// Where an operation belongs. A log entry names no organisation: each kind reaches its
// organisation through one of its own fields (the organisation itself, or an entity the
// server has seen created), and a few kinds concern only the user who made them.
//
// Pure functions over op-schema values; safe from any thread.
#pragma once

#include <op_schema/records.hpp>

#include <optional>
#include <string>
#include <vector>

namespace devserver {

// Stored in the state file by value.
enum class EntityKind { Space = 1, Collection = 2, Document = 3, Database = 4, Datasource = 5 };

// How an operation's organisation is found.
struct Route {
  enum class By {
    Organization,  // `key` is the organisation's id
    Entity,        // `key` is the id of an entity of kind `entity`
    UndoGroup,     // `key` is an undo group id; its operations' organisation
    Unroutable,    // no organisation can be found (a tag id is device-local)
  };
  By by = By::Unroutable;
  EntityKind entity = EntityKind::Space;
  std::string key;
};

struct CreatedEntity {
  EntityKind kind;
  std::string id;
};

Route route_of(const op_schema::op::Variant& op);

// Entities that the operation brings into being, to be found by later operations.
std::vector<CreatedEntity> created_entities(const op_schema::op::Variant& op);

// The records besides its route that the operation names, each of which must lie in the
// operation's own organisation: a move's target, the space of a new collection, the
// collection of a new document, database or tag.
std::vector<CreatedEntity> references_of(const op_schema::op::Variant& op);

// Read marks, subscriptions, mutes and pins: seen only by the user who made them, and
// allowed to every member, viewers included.
bool is_personal(const op_schema::op::Variant& op);

// CreateOrg, RenameOrg and DeleteOrg: the workspace itself, which only its owner changes.
bool is_workspace_op(const op_schema::op::Variant& op);

std::string_view kind_name(const op_schema::op::Variant& op);
// "space", "collection", "document", "database" or "datasource".
std::string_view entity_word(EntityKind kind);

}  // namespace devserver
