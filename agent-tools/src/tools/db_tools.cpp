/*
 * Creates, renames and deletes the workspace's databases for the agent. The tool bodies parse
 * their JSON arguments first, then act through the manager's sync client, and a failure at either
 * stage comes back as a tool error. Creation writes a record to the local store, while renaming
 * and deletion act on the document behind the database, so they first turn the id they were given
 * into that document's id.
 */
#include <agent_tools/tools/db_tools.hpp>

#include <agent_tools/args.hpp>

#include "workspace_frame.hpp"

#include <sync_lib/entity_reads.hpp>

#include <fmt/format.h>

#include <utility>

namespace agent_tools::tools::db {

using workspace::failed;
using workspace::sync_client;

namespace {

// The model may name a database by the record's id (what create_database answers) or by
// its document's id: a stored database record's id gives its document, any other text is
// taken as the document id itself. A store that cannot be read finds no record.
std::string addressed_document_id(DocumentManager& manager, const std::string& database_id) {
  auto database = sync_lib::local_store::get_database(*sync_client(manager).local_store(), database_id);
  // The read must have succeeded and have found a record before its fields are touched. A record
  // with an empty document_id falls through, and the given text is used as it stands.
  if (database && *database && !(*database)->document_id.empty()) return (*database)->document_id;
  return database_id;
}

}  // namespace

runtime::Task<ToolAnswer> create_database(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::CreateDatabaseArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // The arguments carry no organisation, so the current one is used; without it nothing is
  // created.
  auto org_id = workspace::current_org_id(manager);
  if (!org_id) co_return std::unexpected(std::move(org_id).error());
  auto database_id = sync_client(manager).local_store()->create_database(read->collection_id, read->name, *org_id);
  if (!database_id) co_return std::unexpected(failed("create database", database_id.error()));
  co_return fmt::format("Created database '{}' (id: {})", read->name, *database_id);
}

runtime::Task<ToolAnswer> rename_database(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::RenameDatabaseArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  if (auto renamed = sync_client(manager).rename_document(addressed_document_id(manager, read->database_id), read->name);
      !renamed) {
    co_return std::unexpected(failed("rename database", renamed.error()));
  }
  co_return fmt::format("Renamed database {} to '{}'", read->database_id, read->name);
}

runtime::Task<ToolAnswer> delete_database(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::DeleteDatabaseArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // Resolved once, so that the trash check and the deletion concern the same document.
  const std::string document_id = addressed_document_id(manager, read->database_id);
  if (auto trashed = workspace::require_trashed(manager, "delete database", document_id); !trashed) {
    co_return std::unexpected(std::move(trashed).error());
  }
  if (auto deleted = sync_client(manager).delete_document(document_id); !deleted) {
    co_return std::unexpected(failed("delete database", deleted.error()));
  }
  // The answer repeats the id the caller used, which may be the record's rather than the
  // document's.
  co_return fmt::format("Deleted database {}", read->database_id);
}

}  // namespace agent_tools::tools::db
