// The assistant's database document tools and the database tools it does not serve here.
// Creating a database submits its document, the database, its first table and that
// table's primary column as one undo step; renaming and deleting act on the database's
// document, addressed by the database record's id or by the document's own id ("#N" is
// not resolved). The row, property, sort, group and read tools are answered by the
// application before a call gets here, and the column permission and role tools have no
// body: their placeholders drop their arguments and fail with NotAvailable. No error is
// retryable. Tool thread only.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <string>

namespace agent_tools::tools::db {

using ToolAnswer = std::expected<std::string, ToolError>;

// The entries: `arguments` is the call's JSON text; `manager` outlives the task. None suspends.
// Answers with the database record's id, not its document's.
runtime::Task<ToolAnswer> create_database(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> rename_database(DocumentManager& manager, std::string arguments);
// Refuses a database whose document is not in the trash: the store would keep it.
runtime::Task<ToolAnswer> delete_database(DocumentManager& manager, std::string arguments);

// The placeholders: always NotAvailable, whatever the arguments.
runtime::Task<ToolAnswer> db_add_row_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_update_row_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_delete_row_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_add_property_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_rename_property_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_delete_property_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_read_schema_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_read_row_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_query_rows_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_sorted_read_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_grouped_read_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_apply_sort_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> db_apply_group_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> list_column_permissions_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> set_column_permission_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> list_roles_stub(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> create_role_stub(DocumentManager& manager, std::string arguments);

}  // namespace agent_tools::tools::db
