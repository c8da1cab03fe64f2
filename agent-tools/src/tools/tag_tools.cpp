/*
 * Answers the assistant's tag tools: each body reads its JSON arguments into a record, looks up or
 * changes tags through the manager's sync client, and returns a text for the assistant or a
 * ToolError. Reading failures are passed on as they come, while store and client failures are
 * worded by `failed`. Listing reads the local store directly; renaming and deleting go through
 * `submit`, each as one operation with its own undo group; creating, tagging and untagging call
 * the client's own methods. The two document tools first turn the document reference into an id
 * with `read_resolved`.
 */
#include <agent_tools/tools/tag_tools.hpp>

#include <agent_tools/args.hpp>
#include <agent_tools/tools/slugify.hpp>

#include "workspace_frame.hpp"

#include <sync_lib/entity_reads.hpp>

#include <fmt/format.h>

#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace agent_tools::tools::tag {

using workspace::failed;
using workspace::submit;
using workspace::sync_client;

runtime::Task<ToolAnswer> list_tags(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::ListTagsArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const sync_lib::LocalStore& store = *sync_client(manager).local_store();
  sync_lib::SyncResult<std::vector<op_schema::Tag>> tags;
  // With a collection id the current workspace is not consulted, so "No organization selected" can
  // only be the answer when the id is left out.
  if (read->collection_id) {
    tags = sync_lib::local_store::list_tags(store, *read->collection_id);
  } else {
    auto org_id = workspace::current_org_id(manager);
    if (!org_id) co_return std::unexpected(std::move(org_id).error());
    tags = sync_lib::local_store::list_workspace_tags(store, *org_id);
  }
  if (!tags) co_return std::unexpected(failed("list tags", tags.error()));
  // Having no tags is a successful answer with a text of its own, not an error.
  if (tags->empty()) co_return std::string("No tags found.");
  std::string answer;
  for (const op_schema::Tag& tag : *tags) {
    // The line break goes before each entry but the first, so the answer has no trailing newline.
    if (!answer.empty()) answer += '\n';
    fmt::format_to(std::back_inserter(answer), "- {} (slug: {}, id: {})", tag.name, tag.slug, tag.id);
  }
  co_return answer;
}

runtime::Task<ToolAnswer> create_tag(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::CreateTagArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  auto org_id = workspace::current_org_id(manager);
  if (!org_id) co_return std::unexpected(std::move(org_id).error());
  // Computed once, so that the slug sent to the client and the slug in the answer are the same.
  std::string slug = slugify(read->name, true);
  // An omitted collection or colour is passed as an empty string, so leaving the key out and
  // giving "" have the same effect here.
  if (auto created = sync_client(manager).create_tag(read->collection_id.value_or(""), read->name, slug,
                                                read->color.value_or(""), *org_id);
      !created) {
    co_return std::unexpected(failed("create tag", created.error()));
  }
  co_return fmt::format("Created tag '{}' (slug: {})", read->name, slug);
}

runtime::Task<ToolAnswer> rename_tag(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::RenameTagArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // Applying a rename replaces the colour too: without a colour asked for, keep the stored one.
  std::string color;
  if (read->color) {
    color = *read->color;
  } else {
    auto stored = sync_lib::local_store::get_tag(*sync_client(manager).local_store(), read->tag_id);
    // The look-up has two layers: the outer result is a failed read and ends the tool, the inner
    // one says whether the tag exists. Without a stored tag the colour stays empty and the rename
    // is still submitted.
    if (!stored) co_return std::unexpected(failed("rename tag", stored.error()));
    if (*stored) color = (*stored)->color;
  }
  // The slug is derived anew from the new name, with the same `slugify` call as in `create_tag`,
  // so a rename replaces name, slug and colour together while the id stays the key.
  if (auto submitted = submit(manager, op_schema::Op{op_schema::RenameTag{read->tag_id, read->name,
                                                                          slugify(read->name, true), color}});
      !submitted) {
    co_return std::unexpected(failed("rename tag", submitted.error()));
  }
  co_return fmt::format("Renamed tag {} to '{}'", read->tag_id, read->name);
}

runtime::Task<ToolAnswer> delete_tag(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::DeleteTagArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  if (auto submitted = submit(manager, op_schema::Op{op_schema::DeleteTag{read->tag_id}}); !submitted) {
    co_return std::unexpected(failed("delete tag", submitted.error()));
  }
  co_return fmt::format("Deleted tag {}", read->tag_id);
}

runtime::Task<ToolAnswer> add_tag_to_document(DocumentManager& manager, std::string arguments) {
  auto read = workspace::read_resolved<args::AddTagToDocumentArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // This is the resolved id. The record's own `document_id` still holds the reference as the
  // assistant wrote it.
  const std::string& document_id = read->document_id;
  if (auto added = sync_client(manager).add_tag_to_document(document_id, read->record.tag_slug); !added) {
    co_return std::unexpected(failed("add tag to document", added.error()));
  }
  co_return fmt::format("Added tag '{}' to document {}", read->record.tag_slug, document_id);
}

runtime::Task<ToolAnswer> remove_tag_from_document(DocumentManager& manager, std::string arguments) {
  auto read = workspace::read_resolved<args::RemoveTagFromDocumentArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const std::string& document_id = read->document_id;
  if (auto removed = sync_client(manager).remove_tag_from_document(document_id, read->record.tag_slug); !removed) {
    co_return std::unexpected(failed("remove tag from document", removed.error()));
  }
  co_return fmt::format("Removed tag '{}' from document {}", read->record.tag_slug, document_id);
}

}  // namespace agent_tools::tools::tag
