#include <agent_tools/tools/db_tools.hpp>

#include <fmt/format.h>

#include <string_view>

namespace agent_tools::tools::db {

namespace {

runtime::Task<ToolAnswer> not_available(std::string message) {
  co_return std::unexpected(ToolError(ToolErrorKind::NotAvailable, std::move(message)));
}

// Served by the application's own database tools before a call reaches the tool set.
runtime::Task<ToolAnswer> controller_placeholder(std::string_view tool) {
  return not_available(fmt::format("{}: DatabaseController wiring not yet available in agent-tools", tool));
}

// No server call behind these yet.
runtime::Task<ToolAnswer> server_placeholder(std::string_view tool) {
  return not_available(fmt::format("{}: Server-side API not yet wired through agent-tools", tool));
}

}  // namespace

// The arguments are never read: a placeholder fails alike for any of them.
#define VARLO_PLACEHOLDER(tool, kind)                                                   \
  runtime::Task<ToolAnswer> tool##_stub(DocumentManager& /*manager*/, std::string /*arguments*/) { \
    return kind##_placeholder(#tool);                                                   \
  }
VARLO_PLACEHOLDER(db_add_row, controller)
VARLO_PLACEHOLDER(db_update_row, controller)
VARLO_PLACEHOLDER(db_delete_row, controller)
VARLO_PLACEHOLDER(db_add_property, controller)
VARLO_PLACEHOLDER(db_rename_property, controller)
VARLO_PLACEHOLDER(db_delete_property, controller)
VARLO_PLACEHOLDER(db_read_schema, controller)
VARLO_PLACEHOLDER(db_read_row, controller)
VARLO_PLACEHOLDER(db_query_rows, controller)
VARLO_PLACEHOLDER(db_sorted_read, controller)
VARLO_PLACEHOLDER(db_grouped_read, controller)
VARLO_PLACEHOLDER(db_apply_sort, controller)
VARLO_PLACEHOLDER(db_apply_group, controller)
VARLO_PLACEHOLDER(list_column_permissions, server)
VARLO_PLACEHOLDER(set_column_permission, server)
VARLO_PLACEHOLDER(list_roles, server)
VARLO_PLACEHOLDER(create_role, server)
#undef VARLO_PLACEHOLDER

}  // namespace agent_tools::tools::db
