#include "native_app/unread_counts.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync_lib/document_lists.hpp"

namespace app::native_app {

namespace {

std::uint64_t stamp_of(const std::map<std::string, std::uint64_t>& stamps, const std::string& id) {
  const auto found = stamps.find(id);
  return found == stamps.end() ? 0 : found->second;
}

}  // namespace

bool is_unread(const op_schema::Document& document, const state::AppState& state) {
  // Stamps at or below zero were never set: such a record has no change to be unread about.
  if (document.modified <= 0) return false;
  const std::uint64_t read = std::max(stamp_of(state.read_states, document.id),
                                      stamp_of(state.collection_read_marks, document.collection_id));
  return static_cast<std::uint64_t>(document.modified) > read;
}

std::map<std::string, std::size_t> count_unread(const state::AppState& state, const state::SyncManager& manager) {
  const std::string org_id = state.current_org_id.value_or("");
  const std::string user_id = state.user_id.value_or("");
  const sync_lib::LocalStore& store = *manager.local_store();
  const std::string& client_id = store.client_id();
  // Every list, also an empty one, has its count; each collection's slot is the first of its id.
  std::size_t my_documents = 0;
  std::size_t shared_with_me = 0;
  std::unordered_map<std::string_view, std::size_t> slot_of;
  slot_of.reserve(state.collections.size());
  for (const auto& collection : state.collections) slot_of.try_emplace(collection.id, slot_of.size());
  std::vector<std::size_t> in_collection(slot_of.size(), 0);
  // One scan of the documents for all the lists: the counts need neither tags nor order, so none is listed.
  const auto visited = sync_lib::local_store::visit_documents(store, [&](const op_schema::Document& document) {
    if (!is_unread(document, state)) return;
    if (sync_lib::local_store::in_my_documents(document, org_id, user_id, client_id)) ++my_documents;
    if (sync_lib::local_store::in_shared_documents(document, org_id, user_id, client_id)) ++shared_with_me;
    if (!sync_lib::local_store::in_collection_lists(document)) return;
    if (const auto slot = slot_of.find(document.collection_id); slot != slot_of.end()) ++in_collection[slot->second];
  });
  std::map<std::string, std::size_t> counts;
  if (!visited) return counts;
  counts["my_documents"] = my_documents;
  counts["shared_with_me"] = shared_with_me;
  for (const auto& [collection_id, slot] : slot_of) counts[std::string(collection_id)] = in_collection[slot];
  return counts;
}

}  // namespace app::native_app
