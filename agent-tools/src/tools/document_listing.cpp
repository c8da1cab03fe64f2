/*
 * Lists, reads and creates documents for the agent. Listing gathers records from the local store,
 * numbers them and gives the manager their ids in the same order, so that the numbers can stand
 * for documents later. Reading opens a session and returns its text. Creating goes in steps that
 * must keep their order: the document is made, its page is seeded in the local cache, and only
 * then is a write session opened to add the body.
 */
#include <agent_tools/args.hpp>
#include <agent_tools/tools/edit.hpp>
#include <agent_tools/tools/edit_tools.hpp>
#include <agent_tools/tools/read.hpp>

#include "workspace_frame.hpp"

#include <sync_lib/document_lists.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/local_store.hpp>

#include <base/unicode.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_headless/builder.hpp>

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace agent_tools::tools::read {

namespace {

// Keeps the store's own message and files it under the general kind for failed operations.
ToolError store_failure(const sync_lib::SyncError& error) {
  return ToolError(ToolErrorKind::OperationFailed, error.to_string());
}

// The current workspace's collections' documents, in collection order, then the user's own
// outside any collection; the collections' lists or the user's list that cannot be read are
// left out.
std::expected<std::vector<op_schema::Document>, ToolError> workspace_documents(DocumentManager& manager) {
  auto org_id = workspace::current_org_id(manager);
  if (!org_id) return std::unexpected(std::move(org_id).error());
  const sync_lib::LocalStore& store = *manager.inputs().local_store;
  // A missing user id does not end the listing; the collections' documents are still gathered.
  const std::string user_id = store.user_id().value_or("");
  auto collections = sync_lib::local_store::list_collections(store);
  // Unlike the document lists below, this failure is returned to the caller, because without the
  // collections there is nothing to select from.
  if (!collections) return std::unexpected(store_failure(collections.error()));
  std::vector<std::string> collection_ids;
  for (const op_schema::Collection& collection : *collections) {
    // The store is asked for its collections without naming an organisation, so those of other
    // organisations are dropped here.
    if (collection.org_id == *org_id) collection_ids.push_back(collection.id);
  }
  std::vector<op_schema::Document> documents;
  if (auto lists = sync_lib::local_store::list_collections_documents(store, collection_ids)) {
    for (auto& listed : *lists) std::move(listed.begin(), listed.end(), std::back_inserter(documents));
  }
  if (auto mine = sync_lib::local_store::list_my_documents(store, *org_id, user_id)) {
    std::move(mine->begin(), mine->end(), std::back_inserter(documents));
  }
  return documents;
}

// The text of an arguments object's "content"; none for the array form or without one.
std::expected<std::optional<std::string>, ToolError> page_text_argument(std::string_view arguments) {
  // Only text that opens with a brace is parsed for content. The array form returns here, before a
  // parse that expects named fields could turn it into an error.
  if (!base::unicode::trim_white_space(arguments).starts_with('{')) return std::nullopt;
  auto read = args::read<args::CreateDocumentContentArgs>(arguments);
  if (!read) return std::unexpected(std::move(read).error());
  return std::move(read->content);
}

// The page's body after its title replaced by `markdown`'s blocks.
edit::ToolAnswer write_body(std::string_view markdown, const editor_core::markdown::MarkdownParsers& parsers,
                            editor_core::model::EditorState& state) {
  // Parsed before the state is touched, so markdown that fails to parse leaves the page as it was.
  auto parsed = editor_core::markdown::parse_document(markdown, state.schema(), parsers);
  if (!parsed) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed, fmt::format("Failed to parse markdown: {}",
                                                                          editor_core::markdown::message(parsed.error()))));
  }
  const editor_core::model::Node& doc = state.doc();
  // Position 0 lies before the document node and 1 just inside it, where the first block starts.
  // With a title "Plans" of size 7 (five letters and the node's two edges) the body starts at 1 +
  // 7 = 8.
  std::size_t from = 1;
  if (doc.child_count() > 0 && doc.child(0).type_name() == "title") from += doc.child(0).node_size();
  // The end, node_size() - 1, is the position just inside the document's closing edge, so the
  // document node itself stays whole.
  if (auto written = edit::replace_range(state, from, doc.node_size() - 1, parsed->content()); !written) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed, "Transaction failed: " + written.error()));
  }
  // Success carries no text: create_document looks only for an error and words its own answer.
  return std::string();
}

}  // namespace

runtime::Task<std::expected<std::string, ToolError>> list_documents(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::ListDocumentsArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  std::vector<op_schema::Document> documents;
  // With a collection id that collection alone is listed, and a failed read is an error; without
  // one the whole workspace is gathered.
  if (read->collection_id) {
    auto listed = sync_lib::local_store::list_collection_documents(*manager.inputs().local_store, *read->collection_id);
    if (!listed) co_return std::unexpected(store_failure(listed.error()));
    documents = std::move(*listed);
  } else {
    auto gathered = workspace_documents(manager);
    if (!gathered) co_return std::unexpected(std::move(gathered).error());
    documents = std::move(*gathered);
  }

  std::string answer;
  std::vector<std::string> references;
  references.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    op_schema::Document& document = documents[i];
    // Numbers start at 1 while references start at 0: the line "#3" belongs to references[2].
    fmt::format_to(std::back_inserter(answer), "#{} — {} (id: {})\n", i + 1, document.title, document.id);
    // The id is moved out only after the line above has printed it. The vector keeps its size,
    // which the emptiness test below relies on.
    references.push_back(std::move(document.id));
  }
  // Handed over before the test for an empty list, so a listing that finds nothing also sets the
  // references.
  manager.set_document_refs(std::move(references));
  if (documents.empty()) co_return std::string("No documents found.");
  co_return answer;
}

runtime::Task<std::expected<std::string, ToolError>> read_document(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::ReadDocumentArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  co_return co_await manager.open_document(
      std::move(read->document_id), DocumentAccess::Read,
      [](editor_headless::HeadlessSession& session) -> std::expected<std::string, ToolError> {
        // document_text returns a string of its own, so the answer does not depend on the session
        // after the callback ends.
        return edit::document_text(session.state().doc().content().nodes());
      });
}

runtime::Task<std::expected<std::string, ToolError>> create_document(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::CreateDocumentArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // Read before anything is created, so that bad content arguments do not leave a document behind.
  auto page_text = page_text_argument(arguments);
  if (!page_text) co_return std::unexpected(std::move(page_text).error());
  sync_lib::SyncResult<std::string> created;
  if (read->collection_id) {
    created = workspace::sync_client(manager).create_document(*read->collection_id, read->title);
  } else {
    // A document outside any collection has none to take its organisation from, so the current one
    // is passed explicitly.
    auto org_id = workspace::current_org_id(manager);
    if (!org_id) co_return std::unexpected(std::move(org_id).error());
    created = workspace::sync_client(manager).create_standalone_document(read->title, *org_id);
  }
  if (!created) co_return std::unexpected(workspace::failed("create document", created.error()));
  const std::string& document_id = *created;

  // The page starts as the application's new pages do, with its title line, here holding
  // the title: kept in the local cache, it is what the page shows before the server has it,
  // and the session below sends it to the server.
  const auto seed = editor_headless::builder::seed_new_document(read->title);
  if (auto cached = sync_lib::local_store::put_document_content(*manager.inputs().local_store, document_id,
                                                                sync_stack_local::BytesView(seed));
      !cached) {
    // From here on the document exists, so errors name its title and id; the caller can then go on
    // with it instead of creating another.
    co_return std::unexpected(ToolError(
        ToolErrorKind::OperationFailed,
        fmt::format("Created document '{}' (id: {}) but could not write its page: {}", read->title, document_id,
                    cached.error().to_string())));
  }
  manager.note_created(document_id);
  // The parsers and the body live in this coroutine's frame, which outlasts the awaited call, so
  // the callback may capture them by reference.
  const auto parsers = editor_core::extensions::markdown_parsers(manager.extensions());
  const std::string body = page_text->value_or("");
  auto written = co_await manager.open_document(
      document_id, DocumentAccess::Write, [&](editor_headless::HeadlessSession& session) -> edit::ToolAnswer {
        // The session is opened even when there is no body, because it is what sends the seeded
        // page to the server. White space alone counts as no body.
        if (base::unicode::trim_white_space(body).empty()) return std::string();
        return write_body(body, parsers, session.core().state());
      });
  if (!written) {
    ToolError error = std::move(written).error();
    // Rebuilt with the original kind and detail, so only the message changes: it now says that the
    // document was created.
    co_return std::unexpected(ToolError(
        error.kind(), fmt::format("Created document '{}' (id: {}) but could not write its content: {}", read->title,
                                  document_id, error.message()),
        error.detail()));
  }
  co_return fmt::format("Created document '{}' (id: {})", read->title, document_id);
}

}  // namespace agent_tools::tools::read
