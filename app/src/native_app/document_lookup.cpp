/*
 * Reads a document through the sync manager and, for the list form, feeds that same lookup into
 * the list-item builder, so an id that yields no document gives an empty result from both
 * functions before any item is built.
 */
#include "native_app/document_lookup.hpp"

#include <utility>

namespace app::native_app {

std::optional<op_schema::Document> document_record(const std::string& document_id, const state::SyncManager& sync_manager) {
  auto document = sync_manager.get_document(document_id);
  if (!document) return std::nullopt;
  return std::move(*document);
}

std::optional<state::document_list::DocumentListItem> document_list_item(const std::string& document_id,
                                                                         const std::optional<std::string>& api_base,
                                                                         const state::SyncManager& sync_manager) {
  auto document = document_record(document_id, sync_manager);
  if (!document) return std::nullopt;
  return state::document_list::build_item(std::move(*document), api_base);
}

}  // namespace app::native_app
