#include "sync_lib/document_lists.hpp"

#include <algorithm>
#include <utility>

#include "store_support.hpp"

namespace sync_lib::local_store {

using detail::key_of;
using detail::from_kv;
using op_schema::Document;
using sync_stack_local::Bytes;
using sync_stack_local::KvTable;

namespace {

constexpr std::string_view row_kind = "row";

// Scans the documents, keeps those that pass `keep` and gives each its tag slugs.
template <class Keep>
SyncResult<std::vector<Document>> collect_documents(const LocalStore& store, Keep&& keep) {
  auto pairs = from_kv(store.kv().scan_all(KvTable::Documents));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  std::vector<Document> documents;
  for (const auto& [key, value] : *pairs) {
    auto document = detail::decode_record<Document>(value);
    if (!document) return std::unexpected(std::move(document).error());
    if (!keep(*document)) continue;
    auto slugs = document_tags(store, document->id);
    if (!slugs) return std::unexpected(std::move(slugs).error());
    document->tags = std::move(*slugs);
    documents.push_back(std::move(*document));
  }
  return documents;
}

void sort_newest_first(std::vector<Document>& documents) {
  std::stable_sort(documents.begin(), documents.end(),
                   [](const Document& left, const Document& right) {
                     return left.modified > right.modified;
                   });
}

}  // namespace

SyncResult<std::vector<Document>> list_my_documents(const LocalStore& store,
                                                    std::string_view org_id,
                                                    std::string_view user_id) {
  const std::string& client_id = store.client_id();
  auto documents = collect_documents(store, [&](const Document& document) {
    if (!document.collection_id.empty() || document.trashed_at != 0 ||
        document.org_id != org_id || document.doc_kind == row_kind) {
      return false;
    }
    return user_id.empty() || document.created_by == user_id ||
           document.created_by == client_id || document.permission_source == "creator";
  });
  if (documents) sort_newest_first(*documents);
  return documents;
}

SyncResult<std::vector<Document>> list_collection_documents(const LocalStore& store,
                                                            std::string_view collection_id) {
  auto documents = collect_documents(store, [&](const Document& document) {
    return document.collection_id == collection_id && document.trashed_at == 0 &&
           document.doc_kind != row_kind;
  });
  if (documents) sort_newest_first(*documents);
  return documents;
}

SyncResult<std::vector<Document>> list_all_documents(const LocalStore& store) {
  return collect_documents(store, [](const Document& document) { return document.trashed_at == 0; });
}

SyncResult<std::vector<std::string>> document_tags(const LocalStore& store,
                                                   std::string_view document_id) {
  Bytes start = detail::composite_key({document_id, {}});
  Bytes end = start;
  end.back() = 0x01;
  auto links = from_kv(store.kv().range(KvTable::DocumentTags, start, end));
  if (!links) return std::unexpected(std::move(links).error());
  std::vector<std::string> slugs;
  slugs.reserve(links->size());
  for (const auto& [key, value] : *links) {
    const auto tag_id = sync_stack_local::BytesView(key).subspan(start.size());
    auto tag_value = from_kv(store.kv().get(KvTable::Tags, tag_id));
    if (!tag_value) return std::unexpected(std::move(tag_value).error());
    // A link may outlive its tag, and a damaged tag record is no reason to hide the
    // document: both leave no slug.
    if (!tag_value->has_value()) continue;
    auto tag = op_schema::decode<op_schema::Tag>(**tag_value);
    if (tag) slugs.push_back(std::move(tag->slug));
  }
  return slugs;
}

}  // namespace sync_lib::local_store
