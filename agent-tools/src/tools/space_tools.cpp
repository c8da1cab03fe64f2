/*
 * Lists, creates, renames and deletes spaces for an agent. Listing reads the local store directly,
 * while the three changes go through the sync client. Listing and creating need the current
 * organisation id first; renaming and deleting work from the space id in the arguments. Failures
 * come back as tool errors, those of the store and the client labelled with the action that
 * failed.
 */
#include <agent_tools/tools/space_tools.hpp>

#include <agent_tools/args.hpp>
#include <agent_tools/tools/slugify.hpp>

#include "workspace_frame.hpp"

#include <sync_lib/entity_reads.hpp>

#include <fmt/format.h>

#include <utility>

namespace agent_tools::tools::space {

using workspace::failed;
using workspace::sync_client;

runtime::Task<ToolAnswer> list_spaces(DocumentManager& manager, std::string /*arguments*/) {
  auto org_id = workspace::current_org_id(manager);
  if (!org_id) co_return std::unexpected(std::move(org_id).error());
  auto spaces = sync_lib::local_store::list_spaces(*manager.inputs().local_store, *org_id);
  if (!spaces) co_return std::unexpected(failed("list spaces", spaces.error()));
  // An empty list is a normal answer with its own sentence, not an error and not an empty string.
  if (spaces->empty()) co_return std::string("No spaces found.");
  std::string answer;
  for (const op_schema::Space& space : *spaces) {
    // The newline goes before each entry but the first, so the answer has none at its end.
    if (!answer.empty()) answer += '\n';
    fmt::format_to(std::back_inserter(answer), "- {} (id: {})", space.name, space.id);
  }
  co_return answer;
}

runtime::Task<ToolAnswer> create_space(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::CreateSpaceArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  auto org_id = workspace::current_org_id(manager);
  if (!org_id) co_return std::unexpected(std::move(org_id).error());
  // The slug is derived from the name, with slashes dropped because of the false: "Team A/B"
  // becomes "team-ab". The display name is passed on as given.
  auto id = sync_client(manager).create_space(*org_id, read->name, slugify(read->name, false));
  if (!id) co_return std::unexpected(failed("create space", id.error()));
  co_return fmt::format("Created space '{}' (id: {})", read->name, *id);
}

runtime::Task<ToolAnswer> rename_space(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::RenameSpaceArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // The slug is computed again from the new name, by the same rule as on creation, so that the two
  // stay in step.
  if (auto renamed = sync_client(manager).rename_space(read->space_id, read->name, slugify(read->name, false));
      !renamed) {
    co_return std::unexpected(failed("rename space", renamed.error()));
  }
  co_return fmt::format("Renamed space {} to '{}'", read->space_id, read->name);
}

runtime::Task<ToolAnswer> delete_space(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::DeleteSpaceArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // The space id is all the client is given, so the answer can name the space only by its id.
  if (auto deleted = sync_client(manager).delete_space(read->space_id); !deleted) {
    co_return std::unexpected(failed("delete space", deleted.error()));
  }
  co_return fmt::format("Deleted space {}", read->space_id);
}

}  // namespace agent_tools::tools::space
