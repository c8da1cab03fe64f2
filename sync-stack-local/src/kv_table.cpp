#include "sync_stack_local/kv_table.hpp"

#include <cstdlib>

namespace sync_stack_local {

namespace {

// Indexed by the enumeration value; these names are what existing files contain.
constexpr std::array<std::string_view, kv_table_count> table_names = {
    "orgs",
    "spaces",
    "collections",
    "documents",
    "tags",
    "document_tags",
    "document_content",
    "users",
    "document_read_state",
    "collection_read_marks",
    "document_subscriptions",
    "op_log",
    "meta",
    "org_cursors",
    "databases",
    "datasources",
    "pending_database_refs",
    "column_rbac_rules",
    "document_search_index",
};

}  // namespace

std::string_view table_name(KvTable table) {
  const auto index = static_cast<std::size_t>(table);
  if (index >= kv_table_count) {
    std::abort();  // a table number outside 0..18 can only come from a bug
  }
  return table_names[index];
}

}  // namespace sync_stack_local
