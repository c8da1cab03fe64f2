/*
 * Lists, creates, renames, moves and deletes collections for tool calls. Each handler first parses
 * its argument string and returns a parse error as it stands, before anything is read or changed.
 * Listing reads the local store only; changes go through the sync client or, for a move, through a
 * submitted op. Later failures are wrapped with the name of the step that failed, and success is
 * answered in plain text.
 */
#include <agent_tools/tools/collection_tools.hpp>

#include <agent_tools/args.hpp>
#include <agent_tools/tools/slugify.hpp>

#include "workspace_frame.hpp"

#include <base/log.hpp>
#include <sync_lib/entity_reads.hpp>

#include <fmt/format.h>

#include <iterator>
#include <utility>
#include <vector>

namespace agent_tools::tools::collection {

namespace {
constexpr base::Logger kLog{"agent_tools::tools::collection"};
}  // namespace

using workspace::failed;
using workspace::sync_client;

runtime::Task<ToolAnswer> list_collections(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::ListCollectionsArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // The organisation is looked up even when a space is given, so a call without a current one
  // fails either way.
  auto org_id = workspace::current_org_id(manager);
  if (!org_id) co_return std::unexpected(std::move(org_id).error());
  const sync_lib::LocalStore& store = *manager.inputs().local_store;

  std::vector<op_schema::Collection> collections;
  // A given space is the whole question, so failure to read it fails the call. Without one, the
  // collections of all the organisation's spaces are joined in the order list_spaces returns them.
  if (read->space_id) {
    auto listed = sync_lib::local_store::list_space_collections(store, *read->space_id);
    if (!listed) co_return std::unexpected(failed("list collections", listed.error()));
    collections = std::move(*listed);
  } else {
    auto spaces = sync_lib::local_store::list_spaces(store, *org_id);
    if (!spaces) co_return std::unexpected(failed("list spaces", spaces.error()));
    for (const op_schema::Space& space : *spaces) {
      auto listed = sync_lib::local_store::list_space_collections(store, space.id);
      if (!listed) {
        // One unreadable space costs only its own collections: it is logged and the others are
        // still listed. The answer itself does not mention the gap.
        kLog.warn("list_collections: skipping space {} — failed to list collections: {}", space.id,
                  listed.error().to_string());
        continue;
      }
      std::move(listed->begin(), listed->end(), std::back_inserter(collections));
    }
  }

  if (collections.empty()) co_return std::string("No collections found.");
  std::string answer;
  for (const op_schema::Collection& collection : collections) {
    // The line break goes before each entry but the first, so two collections give two lines and
    // no trailing break.
    if (!answer.empty()) answer += '\n';
    fmt::format_to(std::back_inserter(answer), "- {} (id: {})", collection.name, collection.id);
  }
  co_return answer;
}

runtime::Task<ToolAnswer> create_collection(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::CreateCollectionArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // A new collection needs the current organisation. Renaming, moving and deleting go by the
  // collection's id and never look it up.
  auto org_id = workspace::current_org_id(manager);
  if (!org_id) co_return std::unexpected(std::move(org_id).error());
  // The name is passed without a move because the answer below still quotes it.
  auto id = sync_client(manager).create_collection(*org_id, read->space_id, read->name, slugify(read->name, false));
  if (!id) co_return std::unexpected(failed("create collection", id.error()));
  co_return fmt::format("Created collection '{}' (id: {})", read->name, *id);
}

runtime::Task<ToolAnswer> rename_collection(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::RenameCollectionArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // The slug is derived again with the same arguments as in create_collection, so a renamed
  // collection gets the slug it would have had if created under that name. Change both calls
  // together.
  if (auto renamed =
          sync_client(manager).rename_collection(read->collection_id, read->name, slugify(read->name, false));
      !renamed) {
    co_return std::unexpected(failed("rename collection", renamed.error()));
  }
  co_return fmt::format("Renamed collection {} to '{}'", read->collection_id, read->name);
}

runtime::Task<ToolAnswer> move_collection(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::MoveCollectionArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // The move is expressed as an op holding the collection and its target space, and only a failed
  // submit is reported as an error.
  if (auto submitted =
          workspace::submit(manager, op_schema::Op{op_schema::MoveCollection{read->collection_id, read->space_id}});
      !submitted) {
    co_return std::unexpected(failed("move collection", submitted.error()));
  }
  co_return fmt::format("Moved collection {} to space {}", read->collection_id, read->space_id);
}

runtime::Task<ToolAnswer> delete_collection(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::DeleteCollectionArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // The id is handed on as given; an error from the client is the only thing that stops the
  // success answer.
  if (auto deleted = sync_client(manager).delete_collection(read->collection_id); !deleted) {
    co_return std::unexpected(failed("delete collection", deleted.error()));
  }
  co_return fmt::format("Deleted collection {}", read->collection_id);
}

}  // namespace agent_tools::tools::collection
