// Loading the document list of a view from the local store, and what happens to the listed documents around it.
#include <span>
#include <utility>

#include "base/log.hpp"
#include "crdt/doc.hpp"
#include "platform/sync_task.hpp"
#include "state/app_state.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/local_store.hpp"

namespace app::state {

namespace {

constexpr base::Logger kAppStateLog{"app::state::app_state"};

// The strings of the body's root array "tags", which the editor keeps the page's tags in; none when the body does
// not decode.
std::vector<std::string> body_tags(std::span<const std::uint8_t> body) {
  crdt::Doc doc;
  if (!doc.apply_update(body)) return {};
  std::vector<std::string> tags;
  for (const auto& value : doc.get_array("tags").to_vector()) {
    const auto* any = std::get_if<crdt::Any>(&value);
    if (any != nullptr && any->kind() == crdt::Any::Kind::String) tags.push_back(any->as_string());
  }
  return tags;
}

}  // namespace

void AppState::prefetch_documents(const std::vector<op_schema::Document>& records) const {
  std::vector<std::string> document_ids;
  for (const auto& record : records) {
    if (record.trashed_at == 0) document_ids.push_back(record.id);
  }
  platform::rt::spawn_sync_task(sync_manager, std::move(document_ids));
}

void AppState::refresh_document_tags() {
  if (!sync_manager) return;
  const SyncManager& manager = **sync_manager;
  // One read of the links for the whole list: a read per entry would scan them once per entry.
  std::vector<std::string> ids;
  ids.reserve(documents.size());
  for (const auto& entry : documents) ids.push_back(entry.id);
  auto stored = sync_lib::local_store::documents_tags(*manager.local_store(), ids);
  for (std::size_t index = 0; index < documents.size(); ++index) {
    auto& entry = documents[index];
    if (stored && !(*stored)[index].empty()) {
      entry.tags = std::move((*stored)[index]);
      continue;
    }
    auto body = sync_lib::local_store::get_document_content(*manager.local_store(), entry.id);
    if (!body || !*body) continue;
    if (auto tags = body_tags(**body); !tags.empty()) entry.tags = std::move(tags);
  }
}

void AppState::leave_document() {
  if (!open_document_id || !sync_manager) return;
  const auto* entry = find_document_entry(*open_document_id);
  if (entry == nullptr) return;
  const auto stamp = static_cast<std::uint64_t>(entry->modified_hlc);
  if (auto marked = mark_document_read(**sync_manager, entry->id, stamp); !marked) {
    kAppStateLog.warn("Failed to mark document as read on leave: {}", marked.error());
    return;
  }
  record_read_hlc(*open_document_id, stamp);
}

namespace app_state {

sync_lib::SyncResult<std::vector<op_schema::Document>> list_shared_documents(const sync_lib::LocalStore& store,
                                                                             std::string_view org_id,
                                                                             std::string_view user_id) {
  return sync_lib::local_store::list_shared_documents(store, org_id, user_id);
}

std::vector<document_list::DocumentListItem> build_list_entries(std::vector<op_schema::Document> records,
                                                                const std::optional<std::string>& thumbnail_base) {
  std::vector<document_list::DocumentListItem> entries;
  entries.reserve(records.size());
  for (auto& record : records) {
    if (record.trashed_at == 0) entries.push_back(document_list::build_item(std::move(record), thumbnail_base));
  }
  return entries;
}

}  // namespace app_state

}  // namespace app::state
