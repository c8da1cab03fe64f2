/*
 * Holds the tool table and the two functions that go with it: one finds an entry by name, the
 * other turns a parameter type into its schema word. Each row passes through entry(), which takes
 * braced lists of parameters and target kinds and flattens them into the fixed arrays and counts
 * of ToolRegistryEntry. That work is done during compilation, so the finished table needs no
 * start-up code, heap memory or lock. The helpers in the unnamed namespace serve only to build
 * rows; readers of the table should go through params() and target_kinds(), which stop at the
 * stored counts.
 */
#include "agent_tool_manifest/tool_registry.hpp"

namespace agent_tool_manifest {

namespace {

using Type = ToolParamType;

// Builds an entry from brace lists, so that the table below reads like the tool list.
struct Params {
  // Filled from the front; slots beyond the arguments stay value-initialised with empty names. A
  // fifth ToolParam does not compile, so a tool with more parameters needs kMaxParams raised
  // first: toggle_mark already uses all four slots.
  std::array<ToolParam, ToolRegistryEntry::kMaxParams> slots{};
  // Taken from the size of the argument pack, so it cannot drift from the list in the row.
  // search_workspace passes two parameters: slots 0 and 1 hold "query" and "limit", slots 2 and 3
  // stay blank, and params() spans exactly 2.
  std::size_t count = 0;
  // Picked when a row writes {} for its parameters: the count stays 0 and params() is an empty
  // span.
  constexpr Params() = default;
  // Must not be explicit: a braced list handed to a function parameter is
  // copy-list-initialisation, which refuses explicit constructors. Pass only ToolParam values, as
  // required() and optional() return them. Bare strings would be spread over the members of a
  // single slot by brace elision, while the count would still go up by one for each string.
  template <class... P>
  constexpr Params(P... params) : slots{params...}, count(sizeof...(P)) {}
};

// The same scheme for target kinds, so that a row can write {}, {3} or {3, 4}. A third kind does
// not compile, since kMaxTargetKinds is 2.
struct Kinds {
  // An unused slot holds 0, which looks like any other number; only the count says whether a slot
  // is in use.
  std::array<std::uint8_t, ToolRegistryEntry::kMaxTargetKinds> slots{};
  std::size_t count = 0;
  constexpr Kinds() = default;
  // The cast is needed because the literals arrive as int parameters, which are no longer
  // constants, and a braced std::uint8_t refuses such a narrowing. It also removes the range
  // check: 256 would quietly become 0, so kinds must stay within 0 to 255. For {3, 4} the slots
  // become 3 and 4 with count 2; for {18} they become 18 and 0 with count 1.
  template <class... K>
  constexpr Kinds(K... kinds) : slots{static_cast<std::uint8_t>(kinds)...}, count(sizeof...(K)) {}
};

// The two flags sit side by side and are both bool, so swapping them in a row compiles without
// complaint; the order is writes, then admin_only. Neither is derived from the kinds: list_roles
// names kind 18 and still does not write. They describe the tool and not a single call, which is
// why document_title, able to get or set, is marked as writing.
constexpr ToolRegistryEntry entry(std::string_view name, std::string_view description, Params params, Kinds kinds,
                                  bool writes, bool admin_only) {
  // Fills the aggregate by position, so this list must follow the member order of
  // ToolRegistryEntry. Name and description have the same type, as do the two flags, so reordering
  // such a pair in the struct would swap their values here with no error. The arrays are copied,
  // so the entry keeps nothing that refers to the Params and Kinds arguments.
  return {name, description, params.slots, params.count, kinds.slots, kinds.count, writes, admin_only};
}

// Takes the type before the description so that rows read name, type, text, whereas ToolParam
// stores the description before the type; the braced list below puts them back in member order.
// The closing true is the only difference from optional().
constexpr ToolParam required(std::string_view name, ToolParamType type, std::string_view description) {
  return {name, description, type, true};
}
// Marks a parameter that a call may leave out. The table has no place for a default value: the
// "default 10" of search_workspace's limit is only wording in its description, so whoever runs the
// tool has to supply it.
constexpr ToolParam optional(std::string_view name, ToolParamType type, std::string_view description) {
  return {name, description, type, false};
}

}  // namespace

// constinit turns any row that would need run-time work into a compile error. The extern
// declaration in the header gives this const array external linkage; without it the array would be
// private to this source file. Keep kToolCount in step with the rows: one row too many does not
// compile, but one too few does, and leaves a blank entry at the end with an empty name that
// find_tool("") would then match. The outer braces belong to std::array, the inner ones to the
// array inside it.
constinit const std::array<ToolRegistryEntry, kToolCount> TOOL_REGISTRY{{
    entry("list_documents",
          "List all documents in the workspace",
          {},
          {}, false, false),
    entry("read_document",
          "Read the full content of a document as markdown",
          {required("document_id", Type::String, "Document ID")},
          {}, false, false),
    entry("search_document",
          "Search for text within a document",
          {required("document_id", Type::String, "Document ID"), required("query", Type::String, "Search query")},
          {}, false, false),
    entry("search_workspace",
          "Search across ALL documents in the workspace by keyword/topic (full-text + semantic). Returns matching documents with their id, title, and an excerpt. Use this to find WHERE something is mentioned when you don't know which document holds it.",
          {required("query", Type::String, "What to search for across the workspace"), optional("limit", Type::Integer, "Max results (1-100, default 10)")},
          {}, false, false),
    entry("create_document",
          "Create a new document",
          {required("title", Type::String, "Document title"), optional("content", Type::String, "Initial content")},
          {3}, true, false),
    entry("replace_content",
          "Search and replace content in a document",
          {required("document_id", Type::String, "Document ID"), required("search", Type::String, "Text to find"), required("replacement", Type::String, "Replacement text")},
          {4}, true, false),
    entry("insert_content",
          "Insert content at a position in a document",
          {required("document_id", Type::String, "Document ID"), required("content", Type::String, "Content to insert"), required("position", Type::String, "before|after|end"), optional("anchor", Type::String, "Anchor text")},
          {4}, true, false),
    entry("toggle_task",
          "Toggle a task list item",
          {required("document_id", Type::String, "Document ID"), required("task_text", Type::String, "Task item text")},
          {4}, true, false),
    entry("toggle_mark",
          "Toggle bold/italic/etc on text",
          {required("document_id", Type::String, "Document ID"), required("text", Type::String, "Text to mark"), required("mark", Type::String, "Mark type"), required("enable", Type::Boolean, "Enable or disable")},
          {4}, true, false),
    entry("document_title",
          "Get or set the document title",
          {required("document_id", Type::String, "Document ID"), optional("new_title", Type::String, "New title to set")},
          {3, 4}, true, false),
    entry("modify_table",
          "Add or delete rows/columns in a table",
          {required("document_id", Type::String, "Document ID"), required("operation", Type::String, "Operation type")},
          {4}, true, false),
    entry("update_table_cell",
          "Update a cell value in a table",
          {required("document_id", Type::String, "Document ID"), required("row_anchor", Type::String, "Row anchor text"), required("search", Type::String, "Current cell value"), required("new_value", Type::String, "New cell value")},
          {4}, true, false),
    entry("add_table_entry",
          "Add a new row to a table",
          {required("document_id", Type::String, "Document ID"), required("values", Type::Array, "Row values")},
          {4}, true, false),
    entry("move_document",
          "Move a document to a different collection",
          {required("document_id", Type::String, "Document ID"), required("collection_id", Type::String, "Target collection ID")},
          {3}, true, false),
    entry("delete_document",
          "Permanently delete a document",
          {required("document_id", Type::String, "Document ID")},
          {3}, true, false),
    entry("trash_document",
          "Move a document to the trash",
          {required("document_id", Type::String, "Document ID")},
          {3}, true, false),
    entry("restore_document",
          "Restore a document from the trash",
          {required("document_id", Type::String, "Document ID")},
          {3}, true, false),
    entry("list_collections",
          "List all collections in the workspace",
          {},
          {}, false, false),
    entry("create_collection",
          "Create a new collection",
          {required("name", Type::String, "Collection name"), required("space_id", Type::String, "Parent space ID")},
          {2}, true, false),
    entry("rename_collection",
          "Rename a collection",
          {required("collection_id", Type::String, "Collection ID"), required("name", Type::String, "New name")},
          {2}, true, false),
    entry("move_collection",
          "Move a collection to a different space",
          {required("collection_id", Type::String, "Collection ID"), required("space_id", Type::String, "Target space ID")},
          {2}, true, false),
    entry("delete_collection",
          "Delete a collection",
          {required("collection_id", Type::String, "Collection ID")},
          {2}, true, false),
    entry("list_tags",
          "List all tags in the workspace",
          {},
          {}, false, false),
    entry("create_tag",
          "Create a new tag",
          {required("name", Type::String, "Tag name"), optional("collection_id", Type::String, "Optional collection scope")},
          {5}, true, false),
    entry("rename_tag",
          "Rename a tag",
          {required("tag_id", Type::String, "Tag ID"), required("name", Type::String, "New name")},
          {5}, true, false),
    entry("delete_tag",
          "Delete a tag",
          {required("tag_id", Type::String, "Tag ID")},
          {5}, true, false),
    entry("add_tag_to_document",
          "Add a tag to a document",
          {required("document_id", Type::String, "Document ID"), required("tag_slug", Type::String, "Tag slug")},
          {5}, true, false),
    entry("remove_tag_from_document",
          "Remove a tag from a document",
          {required("document_id", Type::String, "Document ID"), required("tag_slug", Type::String, "Tag slug")},
          {5}, true, false),
    entry("list_spaces",
          "List all spaces in the workspace",
          {},
          {}, false, false),
    entry("create_space",
          "Create a new space",
          {required("name", Type::String, "Space name")},
          {1}, true, false),
    entry("rename_space",
          "Rename a space",
          {required("space_id", Type::String, "Space ID"), required("name", Type::String, "New name")},
          {1}, true, false),
    entry("delete_space",
          "Delete a space",
          {required("space_id", Type::String, "Space ID")},
          {1}, true, false),
    entry("share_resource",
          "Share a resource with a user",
          {required("document_id", Type::String, "Document ID"), required("user_id", Type::String, "User ID"), required("role", Type::String, "Permission role")},
          {6}, true, false),
    entry("update_resource_permission",
          "Update a user's permission on a resource",
          {required("document_id", Type::String, "Document ID"), required("user_id", Type::String, "User ID"), required("role", Type::String, "New permission role")},
          {6}, true, false),
    entry("remove_resource_permission",
          "Remove a user's permission from a resource",
          {required("document_id", Type::String, "Document ID"), required("user_id", Type::String, "User ID")},
          {6}, true, false),
    entry("create_database",
          "Create a new database",
          {required("name", Type::String, "Database name"), required("collection_id", Type::String, "Parent collection")},
          {11}, true, false),
    entry("rename_database",
          "Rename a database",
          {required("database_id", Type::String, "Database document ID"), required("name", Type::String, "New name")},
          {11}, true, false),
    entry("delete_database",
          "Delete a database",
          {required("database_id", Type::String, "Database document ID")},
          {11}, true, false),
    entry("db_read_schema",
          "Read database schema (columns/properties)",
          {required("database_id", Type::String, "Database document ID")},
          {}, false, false),
    entry("db_read_row",
          "Read a single database row",
          {required("database_id", Type::String, "Database document ID"), required("row_id", Type::String, "Row identifier")},
          {}, false, false),
    entry("db_query_rows",
          "Read all rows of a database. Returns every row with its cell values already labeled by column name — so you do NOT need db_read_schema first for a plain read. This is the primary way to read a database.",
          {required("database_id", Type::String, "Database document ID"), optional("filters", Type::Array, "Filter conditions")},
          {}, false, false),
    entry("db_sorted_read",
          "Read database rows in sorted order",
          {required("database_id", Type::String, "Database document ID"), required("sort_by", Type::Array, "Sort properties and directions")},
          {}, false, false),
    entry("db_grouped_read",
          "Read database rows grouped by a property",
          {required("database_id", Type::String, "Database document ID"), required("group_by", Type::String, "Property to group by")},
          {}, false, false),
    entry("db_add_row",
          "Add a row to a database",
          {required("database_id", Type::String, "Database document ID"), required("values", Type::Object, "Property values")},
          {14, 15}, true, false),
    entry("db_update_row",
          "Update properties of a database row",
          {required("database_id", Type::String, "Database document ID"), required("row_id", Type::String, "Row identifier"), required("values", Type::Object, "Property values to set")},
          {15}, true, false),
    entry("db_delete_row",
          "Delete a database row",
          {required("database_id", Type::String, "Database document ID"), required("row_id", Type::String, "Row identifier")},
          {14}, true, false),
    entry("db_add_property",
          "Add a column/property to a database",
          {required("database_id", Type::String, "Database document ID"), required("name", Type::String, "Property name"), required("column_type", Type::String, "Column type")},
          {13}, true, false),
    entry("db_rename_property",
          "Rename a database column/property",
          {required("database_id", Type::String, "Database document ID"), required("property_id", Type::String, "Property ID"), required("new_name", Type::String, "New property name")},
          {13}, true, false),
    entry("db_delete_property",
          "Delete a database column/property",
          {required("database_id", Type::String, "Database document ID"), required("property_id", Type::String, "Property ID")},
          {13}, true, false),
    entry("db_apply_sort",
          "Apply a sort configuration to a database view",
          {required("database_id", Type::String, "Database document ID"), required("sort_by", Type::Array, "Sort properties and directions")},
          {15}, true, false),
    entry("db_apply_group",
          "Apply a group-by configuration to a database view",
          {required("database_id", Type::String, "Database document ID"), required("group_by", Type::String, "Property to group by")},
          {15}, true, false),
    entry("list_column_permissions",
          "List column permissions for a property",
          {required("database_id", Type::String, "Database document ID"), required("property_id", Type::String, "Property/column ID")},
          {}, false, false),
    entry("set_column_permission",
          "Set column access level for a role",
          {required("database_id", Type::String, "Database document ID"), required("property_id", Type::String, "Property/column ID"), required("role_id", Type::String, "Workspace role ID"), required("access_level", Type::String, "hidden|view|edit")},
          {9}, true, true),
    entry("list_roles",
          "List workspace roles",
          {},
          {18}, false, false),
    entry("create_role",
          "Create a workspace role",
          {required("name", Type::String, "Role name")},
          {18}, true, true),
    entry("web_search",
          "Search the web for current information",
          {required("query", Type::String, "Search query")},
          {}, false, false),
}};

// The views returned point at string literals, so a caller may keep them for as long as the
// program runs. The switch has no default label, which lets compilers that warn about unhandled
// enumerators point here when a type is added.
std::string_view json_schema_type(ToolParamType type) {
  switch (type) {
    case ToolParamType::String:
      return "string";
    case ToolParamType::Integer:
      // The schema word "number" also admits fractions, so the word alone does not stop a call
      // from giving 2.5 for an Integer parameter such as search_workspace's limit.
      return "number";
    case ToolParamType::Boolean:
      return "boolean";
    case ToolParamType::Array:
      return "array";
    case ToolParamType::Object:
      return "object";
  }
  // Reached only by a value outside the five enumerators, for example one made by a cast from 9.
  // Without this line such a value would run off the end of the function, which is undefined
  // behaviour.
  return "string";
}

// Scans the table from the front, at most 56 comparisons; create_role, at index 54, is found on
// the 55th. Names are compared whole, so "list" does not find "list_tags". The pointer refers to
// the static table: it stays valid for the whole run and must not be freed. A caller has to check
// for null before using it.
const ToolRegistryEntry* find_tool(std::string_view name) {
  for (const ToolRegistryEntry& tool : TOOL_REGISTRY) {
    // The loop variable has to be a reference: with a copy, the address returned would be that of
    // a local object that is gone after the return. The first match wins, which is unambiguous as
    // long as names are unique.
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace agent_tool_manifest
