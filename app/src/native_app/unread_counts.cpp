#include "native_app/unread_counts.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ranges>
#include <vector>

#include "sync_lib/document_lists.hpp"

namespace app::native_app {

namespace {

std::uint64_t stamp_of(const std::map<std::string, std::uint64_t>& stamps, const std::string& id) {
  const auto found = stamps.find(id);
  return found == stamps.end() ? 0 : found->second;
}

template <class Listing>
void count_into(std::map<std::string, std::size_t>& counts, std::string key, const Listing& listed,
                const state::AppState& state) {
  if (!listed) return;
  counts[std::move(key)] =
      static_cast<std::size_t>(std::ranges::count_if(*listed, [&](const auto& document) {
        return is_unread(document, state);
      }));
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
  std::map<std::string, std::size_t> counts;
  count_into(counts, "my_documents", manager.list_my_documents(org_id, user_id), state);
  count_into(counts, "shared_with_me",
             state::app_state::list_shared_documents(*manager.local_store(), org_id, user_id), state);
  // The collections share one scan of the documents instead of one scan each.
  std::vector<std::string> collection_ids;
  collection_ids.reserve(state.collections.size());
  for (const auto& collection : state.collections) collection_ids.push_back(collection.id);
  auto lists = sync_lib::local_store::list_collections_documents(*manager.local_store(), collection_ids);
  if (!lists) return counts;
  for (std::size_t index = 0; index < collection_ids.size(); ++index) {
    count_into(counts, collection_ids[index], std::optional{std::move((*lists)[index])}, state);
  }
  return counts;
}

}  // namespace app::native_app
