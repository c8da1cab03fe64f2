/*
 * Finds a tool by name and runs it against the document manager. A constant table pairs names with
 * bodies of one shared signature; dispatch looks the name up, turns the JSON arguments back into
 * text and hands both to a small coroutine that converts the body's answer into an outcome. The
 * outcome is the tool's text, its error, or a marker that no such tool exists, so callers can tell
 * a failed tool from an unknown one.
 */
#include <agent_tools/tools/dispatch.hpp>

#include <agent_tools/tools/collection_tools.hpp>
#include <agent_tools/tools/db_tools.hpp>
#include <agent_tools/tools/doc_meta_tools.hpp>
#include <agent_tools/tools/edit_tools.hpp>
#include <agent_tools/tools/read.hpp>
#include <agent_tools/tools/share_tools.hpp>
#include <agent_tools/tools/space_tools.hpp>
#include <agent_tools/tools/table_tools.hpp>
#include <agent_tools/tools/tag_tools.hpp>

#include <algorithm>
#include <utility>

namespace agent_tools::tools {

namespace {

// Gives the stub, which takes only the arguments, the signature that the table's bodies share.
runtime::Task<std::expected<std::string, ToolError>> search_workspace(DocumentManager& /*manager*/,
                                                                      std::string arguments) {
  return search_workspace_stub(std::move(arguments));
}

// One row per tool the tool set serves, in the registry's order; a name missing here is
// reported as unknown.
constexpr ToolRoute kRoutes[] = {
    {"list_documents", read::list_documents},
    {"read_document", read::read_document},
    {"search_document", read::search_document},
    {"search_workspace", search_workspace},
    {"create_document", read::create_document},
    {"replace_content", edit::replace_content},
    {"insert_content", edit::insert_content},
    {"toggle_task", edit::toggle_task},
    {"toggle_mark", edit::toggle_mark},
    {"document_title", edit::document_title},
    {"modify_table", table::modify_table},
    {"update_table_cell", table::update_table_cell},
    {"add_table_entry", table::add_table_entry},
    {"move_document", doc_meta::move_document},
    {"delete_document", doc_meta::delete_document},
    {"trash_document", doc_meta::trash_document},
    {"restore_document", doc_meta::restore_document},
    {"list_collections", collection::list_collections},
    {"create_collection", collection::create_collection},
    {"rename_collection", collection::rename_collection},
    {"move_collection", collection::move_collection},
    {"delete_collection", collection::delete_collection},
    {"list_tags", tag::list_tags},
    {"create_tag", tag::create_tag},
    {"rename_tag", tag::rename_tag},
    {"delete_tag", tag::delete_tag},
    {"add_tag_to_document", tag::add_tag_to_document},
    {"remove_tag_from_document", tag::remove_tag_from_document},
    {"list_spaces", space::list_spaces},
    {"create_space", space::create_space},
    {"rename_space", space::rename_space},
    {"delete_space", space::delete_space},
    {"share_resource", share::share_resource},
    {"update_resource_permission", share::update_resource_permission},
    {"remove_resource_permission", share::remove_resource_permission},
    {"create_database", db::create_database},
    {"rename_database", db::rename_database},
    {"delete_database", db::delete_database},
    {"db_read_schema", db::db_read_schema_stub},
    {"db_read_row", db::db_read_row_stub},
    {"db_query_rows", db::db_query_rows_stub},
    {"db_sorted_read", db::db_sorted_read_stub},
    {"db_grouped_read", db::db_grouped_read_stub},
    {"db_add_row", db::db_add_row_stub},
    {"db_update_row", db::db_update_row_stub},
    {"db_delete_row", db::db_delete_row_stub},
    {"db_add_property", db::db_add_property_stub},
    {"db_rename_property", db::db_rename_property_stub},
    {"db_delete_property", db::db_delete_property_stub},
    {"db_apply_sort", db::db_apply_sort_stub},
    {"db_apply_group", db::db_apply_group_stub},
    {"list_column_permissions", db::list_column_permissions_stub},
    {"set_column_permission", db::set_column_permission_stub},
    {"list_roles", db::list_roles_stub},
    {"create_role", db::create_role_stub},
};

// The arguments are taken by value so that they live in the coroutine's frame while the body is
// awaited. The manager is held by reference and must outlive the returned task.
runtime::Task<DispatchOutcome> run(ToolBody body, std::string arguments, DocumentManager& manager) {
  auto answer = co_await body(manager, std::move(arguments));
  if (!answer) co_return dispatch_outcome::Failed{std::move(answer).error()};
  co_return dispatch_outcome::Text{std::move(*answer)};
}

// A coroutine of its own because dispatch is a plain function: it has to return a task and cannot
// co_return an outcome itself.
runtime::Task<DispatchOutcome> unknown_tool() { co_return dispatch_outcome::UnknownTool{}; }

}  // namespace

// The span views a constant with static storage, so callers may keep it for as long as the program
// runs.
std::span<const ToolRoute> tool_routes() { return kRoutes; }

// Not a coroutine, so the lookup and the serialisation are finished when the call returns. The
// name's view therefore has to stay valid only for the call, whereas the manager is still used by
// the task.
runtime::Task<DispatchOutcome> dispatch(std::string_view name, nlohmann::json arguments, DocumentManager& manager) {
  const auto* route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                   [&](const ToolRoute& candidate) { return candidate.name == name; });
  if (route == std::end(kRoutes)) return unknown_tool();
  // The bodies parse text, so the object is written out again, compact (-1) and with non-ASCII
  // characters left unescaped (false). The replace handler puts U+FFFD in place of invalid UTF-8;
  // the library's default handler would throw here instead.
  return run(route->body, arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), manager);
}

}  // namespace agent_tools::tools
