/*
 * Builds document lists from the key-value store, with the tags of each document resolved to
 * slugs. The list calls share one path: scan and decode the documents table, keep what a predicate
 * accepts, then read tag links for the kept documents only. A link key holds the document id, a
 * separator and the tag id, so the links of one document lie next to each other in key order. The
 * personal, shared and collection lists are then sorted newest first, while the list of all
 * documents stays in scan order. A store failure ends the call with an error instead of a shorter
 * list.
 */
#include "sync_lib/document_lists.hpp"

#include <algorithm>
#include <ranges>
#include <span>
#include <unordered_map>
#include <utility>

#include "store_support.hpp"

namespace sync_lib::local_store {

using detail::from_kv;
using op_schema::Document;
using sync_stack_local::Bytes;
using sync_stack_local::KvTable;

namespace {

// Documents of this kind are kept out of the personal, shared and collection lists, but
// list_all_documents still returns them.
constexpr std::string_view row_kind = "row";

// Above this many kept documents one scan of all links is cheaper than a range read per
// document (each read is a transaction of its own in the file store).
constexpr std::size_t links_scan_threshold = 64;

// The slug of each linked tag, read once per list call: many documents share few tags.
class TagSlugs {
 public:
  // Keeps a reference, so the store must outlive this object; tags_of_documents makes one per
  // call, and no slug is remembered from one call to the next.
  explicit TagSlugs(const LocalStore& store) : store_(store) {}

  // Appends the tag's slug; a missing or undecodable tag adds nothing.
  SyncResult<void> append(sync_stack_local::BytesView tag_id, std::vector<std::string>& slugs) {
    std::string key(detail::text_of(tag_id));
    auto known = slug_by_tag_.find(key);
    if (known == slug_by_tag_.end()) {
      auto slug = read_slug(store_, tag_id);
      if (!slug) return std::unexpected(std::move(slug).error());
      // An empty result is remembered too, so a missing tag shared by many documents is looked up
      // once. A store error returns earlier and is not remembered.
      known = slug_by_tag_.emplace(std::move(key), std::move(*slug)).first;
    }
    if (known->second) slugs.push_back(*known->second);
    return {};
  }

  // Static and without the cache, so that document_tags can use it for a single document.
  static SyncResult<std::optional<std::string>> read_slug(const LocalStore& store,
                                                          sync_stack_local::BytesView tag_id) {
    auto value = from_kv(store.kv().get(KvTable::Tags, tag_id));
    if (!value) return std::unexpected(std::move(value).error());
    // A link may outlive its tag, and a damaged tag record is no reason to hide the
    // document: both leave no slug.
    if (!value->has_value()) return std::optional<std::string>{};
    auto tag = op_schema::decode<op_schema::Tag>(**value);
    if (!tag) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(tag->slug)};
  }

 private:
  const LocalStore& store_;
  std::unordered_map<std::string, std::optional<std::string>> slug_by_tag_;
};

// The empty second part leaves the key ending in the separator byte. For the id "ab" that is 61 62
// 00, which keeps the links of a document "abc" (61 62 63 00 and on) out of the match.
Bytes links_start(std::string_view document_id) { return detail::composite_key({document_id, {}}); }

// The slugs of the links whose keys begin with `start`, in key order.
template <class Links>
SyncResult<std::vector<std::string>> slugs_of(const Links& links, const Bytes& start,
                                              TagSlugs& tag_slugs) {
  std::vector<std::string> slugs;
  for (const auto& [key, value] : links) {
    // A link record can be present and still not count as linked, so the key alone does not prove
    // that the document has the tag.
    if (!detail::is_linked(value)) continue;
    // What follows the document id and separator is the tag id. It is a view into `key`, valid
    // only while `links` lives.
    const auto tag_id = sync_stack_local::BytesView(key).subspan(start.size());
    if (auto appended = tag_slugs.append(tag_id, slugs); !appended) {
      return std::unexpected(std::move(appended).error());
    }
  }
  return slugs;
}

// The slugs of the links of `count` documents, the i-th named by id_of(i), in that order.
template <class IdOf>
SyncResult<std::vector<std::vector<std::string>>> tags_of_documents(const LocalStore& store, std::size_t count,
                                                                     IdOf&& id_of) {
  std::vector<std::vector<std::string>> tags;
  tags.reserve(count);
  if (count == 0) return tags;

  TagSlugs tag_slugs(store);
  // With 64 documents this makes 64 range reads; with 65 it makes one scan of the table. Both
  // branches must give the same slugs in the same order.
  if (count <= links_scan_threshold) {
    for (std::size_t index = 0; index < count; ++index) {
      const Bytes start = links_start(id_of(index));
      Bytes end = start;
      // Raising the separator from 00 to 01 gives the first key past all links of this document,
      // used as the excluded end of the range.
      end.back() = 0x01;
      auto links = from_kv(store.kv().range(KvTable::DocumentTags, start, end));
      if (!links) return std::unexpected(std::move(links).error());
      auto slugs = slugs_of(*links, start, tag_slugs);
      if (!slugs) return std::unexpected(std::move(slugs).error());
      tags.push_back(std::move(*slugs));
    }
    return tags;
  }

  // The same pairs a range read per document would give: every key from the document id
  // and a zero byte up to (not including) the id and a one byte, found by binary search.
  auto links = from_kv(store.kv().scan_all(KvTable::DocumentTags));
  if (!links) return std::unexpected(std::move(links).error());
  for (std::size_t index = 0; index < count; ++index) {
    const Bytes start = links_start(id_of(index));
    // The binary search needs the scanned pairs in ascending key order.
    auto first = std::lower_bound(links->begin(), links->end(), start,
                                  [](const auto& link, const Bytes& key) { return link.first < key; });
    auto last = first;
    // Keys with a common prefix are adjacent in that order, so the first key without it ends the
    // document's links. The size test comes first because std::equal would otherwise read past a
    // shorter key.
    while (last != links->end() && last->first.size() >= start.size() &&
           std::equal(start.begin(), start.end(), last->first.begin())) {
      ++last;
    }
    auto slugs = slugs_of(std::ranges::subrange(first, last), start, tag_slugs);
    if (!slugs) return std::unexpected(std::move(slugs).error());
    tags.push_back(std::move(*slugs));
  }
  return tags;
}

// Scans the documents, keeps those that pass `keep` and gives each its tag slugs.
template <class Keep>
SyncResult<std::vector<Document>> collect_documents(const LocalStore& store, Keep&& keep) {
  auto pairs = from_kv(store.kv().scan_all(KvTable::Documents));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  std::vector<Document> documents;
  documents.reserve(pairs->size());
  for (const auto& [key, value] : *pairs) {
    auto document = op_schema::decode<Document>(value);
    // One undecodable document fails the whole list, unlike a damaged tag, which only loses its
    // slug.
    if (!document) return std::unexpected(SyncError::protobuf_decode(std::move(document).error()));
    if (keep(*document)) documents.push_back(std::move(*document));
  }
  // The ids are views into `documents`, which must not be changed until this call returns.
  auto tags = tags_of_documents(store, documents.size(),
                                [&](std::size_t index) -> std::string_view { return documents[index].id; });
  if (!tags) return std::unexpected(std::move(tags).error());
  // tags_of_documents returns one entry per document in the same order, so equal indexes belong
  // together. This replaces whatever tags the decoded record carried.
  for (std::size_t index = 0; index < documents.size(); ++index) documents[index].tags = std::move((*tags)[index]);
  return documents;
}

// Sorts positions rather than the records themselves: a Document is large to move.
void sort_newest_first(std::vector<Document>& documents) {
  std::vector<std::size_t> order(documents.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  // A stable sort leaves documents with the same modified value in scan order, so repeated calls
  // over the same data agree.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    return documents[left].modified > documents[right].modified;
  });
  std::vector<Document> sorted;
  sorted.reserve(documents.size());
  // Each position occurs once in `order`, so no document is moved from twice.
  for (const auto index : order) sorted.push_back(std::move(documents[index]));
  documents = std::move(sorted);
}

}  // namespace

bool in_my_documents(const Document& document, std::string_view org_id, std::string_view user_id,
                     std::string_view client_id) {
  if (!document.collection_id.empty() || document.trashed_at != 0 || document.org_id != org_id ||
      document.doc_kind == row_kind) {
    return false;
  }
  // An empty user_id accepts whatever passed the tests above. Otherwise the creator may be
  // recorded as the user or as this client, so both ids are compared.
  return user_id.empty() || document.created_by == user_id || document.created_by == client_id ||
         document.permission_source == "creator";
}

// Requires the opposite of each ownership test in in_my_documents, so with the same arguments no
// document is in both lists. One made by somebody else with an empty effective_role is in neither.
bool in_shared_documents(const Document& document, std::string_view org_id, std::string_view user_id,
                         std::string_view client_id) {
  return !user_id.empty() && document.collection_id.empty() && document.trashed_at == 0 &&
         document.org_id == org_id && document.doc_kind != row_kind && document.created_by != user_id &&
         document.created_by != client_id && document.permission_source != "creator" &&
         !document.effective_role.empty();
}

// Tests neither the organisation nor the collection; list_collections_documents matches the
// collection id itself.
bool in_collection_lists(const Document& document) {
  return document.trashed_at == 0 && document.doc_kind != row_kind;
}

// Holds one decoded document at a time, so the reference given to `visit` is good only during that
// call. Tag links are not read. If a later record fails to decode, the earlier ones have already
// been visited.
SyncResult<void> visit_documents(const LocalStore& store, const std::function<void(const Document&)>& visit) {
  auto pairs = from_kv(store.kv().scan_all(KvTable::Documents));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  for (const auto& [key, value] : *pairs) {
    auto document = op_schema::decode<Document>(value);
    if (!document) return std::unexpected(SyncError::protobuf_decode(std::move(document).error()));
    visit(*document);
  }
  return {};
}

SyncResult<std::vector<Document>> list_my_documents(const LocalStore& store,
                                                    std::string_view org_id,
                                                    std::string_view user_id) {
  const std::string& client_id = store.client_id();
  auto documents = collect_documents(
      store, [&](const Document& document) { return in_my_documents(document, org_id, user_id, client_id); });
  if (documents) sort_newest_first(*documents);
  return documents;
}

SyncResult<std::vector<Document>> list_shared_documents(const LocalStore& store,
                                                        std::string_view org_id,
                                                        std::string_view user_id) {
  // The predicate would refuse every document for an empty user, so the scan is skipped.
  if (user_id.empty()) return std::vector<Document>{};
  const std::string& client_id = store.client_id();
  auto documents = collect_documents(
      store, [&](const Document& document) { return in_shared_documents(document, org_id, user_id, client_id); });
  if (documents) sort_newest_first(*documents);
  return documents;
}

SyncResult<std::vector<Document>> list_collection_documents(const LocalStore& store,
                                                            std::string_view collection_id) {
  const std::string id(collection_id);
  auto lists = list_collections_documents(store, std::span<const std::string>(&id, 1));
  if (!lists) return std::unexpected(std::move(lists).error());
  // One id was passed in, so there is exactly one list and front() is valid.
  return std::move(lists->front());
}

SyncResult<std::vector<std::vector<Document>>> list_collections_documents(
    const LocalStore& store, std::span<const std::string> collection_ids) {
  // The keys are views into the strings of `collection_ids`, which stay in place for the whole
  // call.
  std::unordered_map<std::string_view, std::size_t> list_of;
  list_of.reserve(collection_ids.size());
  for (std::size_t index = 0; index < collection_ids.size(); ++index) {
    // emplace keeps the first index of a repeated id: for {a, b, a} the map holds a at 0 and b at
    // 1, and slot 2 stays empty until the copy below.
    list_of.emplace(collection_ids[index], index);
  }
  auto documents = collect_documents(store, [&](const Document& document) {
    return in_collection_lists(document) && list_of.contains(document.collection_id);
  });
  if (!documents) return std::unexpected(std::move(documents).error());

  std::vector<std::vector<Document>> lists(collection_ids.size());
  for (auto& document : *documents) {
    // The filter kept only documents whose collection is in the map, so find cannot miss here.
    lists[list_of.find(document.collection_id)->second].push_back(std::move(document));
  }
  for (auto& list : lists) sort_newest_first(list);
  // A collection named twice gets the same list twice.
  for (std::size_t index = 0; index < collection_ids.size(); ++index) {
    // Runs after the sort so that the copy is already in order; in the example above, slot 2 is
    // copied from slot 0.
    const std::size_t first = list_of.find(collection_ids[index])->second;
    if (first != index) lists[index] = lists[first];
  }
  return lists;
}

// Not limited by organisation, collection or kind, and not sorted; only trashed documents are left
// out.
SyncResult<std::vector<Document>> list_all_documents(const LocalStore& store) {
  return collect_documents(store, [](const Document& document) { return document.trashed_at == 0; });
}

// The result lines up with `document_ids`: an id without links gets an empty list, and a repeated
// id gets its list again.
SyncResult<std::vector<std::vector<std::string>>> documents_tags(const LocalStore& store,
                                                                 std::span<const std::string> document_ids) {
  return tags_of_documents(store, document_ids.size(),
                           [&](std::size_t index) -> std::string_view { return document_ids[index]; });
}

// Does for one document what the range branch of tags_of_documents does, reading each tag
// directly, as there are no other documents to share slugs with.
SyncResult<std::vector<std::string>> document_tags(const LocalStore& store,
                                                   std::string_view document_id) {
  const Bytes start = links_start(document_id);
  Bytes end = start;
  end.back() = 0x01;
  auto links = from_kv(store.kv().range(KvTable::DocumentTags, start, end));
  if (!links) return std::unexpected(std::move(links).error());
  std::vector<std::string> slugs;
  slugs.reserve(links->size());
  for (const auto& [key, value] : *links) {
    if (!detail::is_linked(value)) continue;
    auto slug = TagSlugs::read_slug(store, sync_stack_local::BytesView(key).subspan(start.size()));
    if (!slug) return std::unexpected(std::move(slug).error());
    if (*slug) slugs.push_back(std::move(**slug));
  }
  return slugs;
}

}  // namespace sync_lib::local_store
