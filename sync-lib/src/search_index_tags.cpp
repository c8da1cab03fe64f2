/*
 * Brings the tags in a document's search record up to date by reading the record, replacing its
 * tag list with the slugs now stored for the document, and writing it back under the same key.
 * Every failure returns before the write, which leaves the stored record as it was.
 */
#include "sync_lib/search_index_tags.hpp"

#include "store_support.hpp"
#include "sync_lib/document_search_index.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib::local_store {

using detail::from_kv;
using detail::key_of;
using sync_stack_local::KvTable;

SyncResult<void> refresh_search_index_tags(const LocalStore& store, std::string_view document_id) {
  auto stored = from_kv(store.kv().get(KvTable::DocumentSearchIndex, key_of(document_id)));
  if (!stored) return std::unexpected(std::move(stored).error());
  // A document without a search record is no error, and none is created here.
  if (!stored->has_value()) return {};
  auto record = DocumentSearchIndex::from_json(detail::text_of(**stored));
  if (!record) return std::unexpected(SyncError::json_serialization(std::move(record).error()));
  auto slugs = document_tag_slugs(store, document_id);
  if (!slugs) return std::unexpected(std::move(slugs).error());
  record->tags = std::move(*slugs);
  const auto json = record->to_json();
  if (!json) return std::unexpected(SyncError::json_serialization("search record text is not valid UTF-8"));
  return from_kv(store.kv().put(KvTable::DocumentSearchIndex, key_of(document_id), key_of(*json)));
}

}  // namespace sync_lib::local_store
