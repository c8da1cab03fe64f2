// The stored document behind a database row's page, looked up when the dispatch opens the page in the note editor.
// Main thread; reads the local store synchronously.
#pragma once

#include <optional>
#include <string>

#include "op_schema/records.hpp"
#include "state/document_list_item.hpp"
#include "state/sync_manager.hpp"

namespace app::native_app {

// None when the document is not stored or cannot be read.
std::optional<op_schema::Document> document_record(const std::string& document_id, const state::SyncManager& sync_manager);
// The same as a document-list entry, its thumbnail addresses formed on `api_base`.
std::optional<state::document_list::DocumentListItem> document_list_item(const std::string& document_id,
                                                                         const std::optional<std::string>& api_base,
                                                                         const state::SyncManager& sync_manager);

}  // namespace app::native_app
