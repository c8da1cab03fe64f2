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

// A destination that must lie in the operation's own organisation (a move's target).
std::optional<CreatedEntity> destination_of(const op_schema::op::Variant& op);

// Read marks, subscriptions, mutes and pins: seen only by the user who made them, and
// allowed to every member, viewers included.
bool is_personal(const op_schema::op::Variant& op);

std::string_view kind_name(const op_schema::op::Variant& op);

}  // namespace devserver
