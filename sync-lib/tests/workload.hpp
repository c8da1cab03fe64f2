// A mix of structural operations submitted the way the application makes them, for the
// tests that run it from several threads at once (in this process, or in a child process
// that is killed part-way): documents created, renamed, moved, trashed and restored, tags
// created, linked and unlinked, read marks, groups of two operations, and Undo and Redo of
// earlier groups. And the check that every such run must pass: the tables equal what a
// rebuild from the log gives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "op_schema/codec.hpp"
#include "op_schema/records.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/document_search_index.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/kv_store.hpp"

namespace sync_lib::testing::workload {

using sync_stack_local::Bytes;
using sync_stack_local::KvPair;
using sync_stack_local::KvTable;

inline constexpr std::string_view org_id = "o";
inline const std::vector<std::string> collection_ids = {"c-1", "c-2"};
// Each slug belongs to one collection only, so that the fallback of a tag link (the first
// tag of that slug anywhere, in id order) finds the same tag whatever ids the tags got.
inline const std::vector<std::pair<std::string, std::string>> tag_slugs = {
    {"red", "c-1"}, {"blue", "c-1"}, {"green", "c-2"}};

// The organisation, its space and both collections.
inline void seed(LocalStore& store) {
  using namespace op_schema;
  ASSERT_TRUE(store.submit_op(Op{CreateOrg{std::string(org_id), "Org", "org"}}, ""));
  ASSERT_TRUE(store.submit_op(Op{CreateSpace{"s", std::string(org_id), "Space", "space", 0}}, ""));
  for (const auto& collection : collection_ids) {
    ASSERT_TRUE(store.submit_op(
        Op{CreateCollection{collection, std::string(org_id), "s", collection, collection, 0, "Space"}}, ""));
  }
}

// What one thread acknowledges: a sequence number, or a document id that a builder made.
struct Acknowledgement {
  std::uint64_t seq = 0;
  std::string document_id;
};

// One thread's run: `steps` operations drawn from `random_seed`, each reported to
// `acknowledged` once submission returned success. A failure stops the run (a test
// failure in-process; in a child process the parent sees no more acknowledgements).
class Runner {
 public:
  Runner(SyncClient& client, std::uint32_t random_seed,
         std::function<void(const Acknowledgement&)> acknowledged)
      : client_(client), store_(*client.local_store()), random_(random_seed),
        acknowledged_(std::move(acknowledged)) {
    auto documents = local_store::list_all_documents(store_);
    if (documents) {
      for (const auto& document : *documents) document_ids_.push_back(document.id);
    }
  }

  bool run(std::size_t steps) {
    for (std::size_t step = 0; step < steps; ++step) {
      if (!run_step()) return false;
    }
    return true;
  }

  // Why the run stopped, if it did.
  const std::string& failure() const { return failure_; }

  bool run_step() {
    using namespace op_schema;
    const int roll = pick(100);
    if (document_ids_.empty() || roll < 12) return create_document();
    const std::string document = document_ids_[pick(document_ids_.size())];
    const auto& [slug, slug_collection] = tag_slugs[pick(tag_slugs.size())];
    if (roll < 24) return submit(Op{RenameDoc{document, fmt_title()}});
    if (roll < 34) return submit(Op{MoveDoc{document, collection_ids[pick(collection_ids.size())]}});
    if (roll < 40) return submit(Op{TrashDoc{document}});
    if (roll < 46) return submit(Op{RestoreDoc{document}});
    if (roll < 54) return submit(Op{AddTagToDoc{document, slug}});
    if (roll < 59) return submit(Op{RemoveTagFromDoc{document, slug}});
    if (roll < 64) return submit(Op{CreateTag{slug_collection, slug, slug, "#f00", std::string(org_id)}});
    if (roll < 70) return submit(Op{MarkDocRead{document, static_cast<std::int64_t>(pick(1'000'000))}});
    if (roll < 76) {
      // Two operations of one user action: Undo takes both back.
      const std::string group = base::new_uuid_v4();
      return submit(Op{RenameDoc{document, fmt_title()}}, group) &&
             submit(Op{AddTagToDoc{document, slug}}, group);
    }
    if (roll < 80) return builder_rename(document);
    if (groups_.empty()) return true;
    const std::string group = groups_[pick(groups_.size())];
    // Undo and Redo travel in the group they target, as the assistant submits them.
    if (roll < 93) return submit(Op{Undo{group}}, group);
    return submit(Op{Redo{group}}, group);
  }

 private:
  std::size_t pick(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }
  std::string fmt_title() { return "title " + std::to_string(pick(1'000'000)); }

  template <class T>
  bool succeeded(const SyncResult<T>& result) {
    EXPECT_TRUE(result.has_value()) << result.error().to_string();
    if (!result) failure_ = result.error().to_string();
    return result.has_value();
  }

  bool submit(op_schema::Op op, std::string group = base::new_uuid_v4()) {
    auto seq = store_.submit_op(std::move(op), group);
    if (!succeeded(seq)) return false;
    groups_.push_back(std::move(group));
    acknowledged_({*seq, {}});
    return true;
  }
  bool create_document() {
    auto id = client_.create_document(collection_ids[pick(collection_ids.size())], fmt_title());
    if (!succeeded(id)) return false;
    document_ids_.push_back(*id);
    acknowledged_({0, *id});
    return true;
  }
  bool builder_rename(const std::string& document) {
    return succeeded(client_.rename_document(document, fmt_title()));
  }

  SyncClient& client_;
  LocalStore& store_;
  std::mt19937 random_;
  std::function<void(const Acknowledgement&)> acknowledged_;
  std::vector<std::string> document_ids_;
  std::vector<std::string> groups_;
  std::string failure_;
};

// The tables a rebuild writes, comparable across rebuilds: a rebuild gives every tag a new
// id (the operation that creates a tag carries none), so each tag id is replaced by what
// identifies the tag, its organisation, collection and slug, and a search record's slugs
// (in tag-id order) are sorted.
using Tables = std::map<std::string, std::vector<KvPair>>;

inline Tables rebuilt_tables(const sync_stack_local::KvStore& kv) {
  Tables tables;
  std::map<Bytes, Bytes> tag_identity;
  const auto tags = kv.scan_all(KvTable::Tags).value();
  for (const auto& [key, value] : tags) {
    auto tag = op_schema::decode<op_schema::Tag>(value).value();
    const std::string identity = tag.org_id + '/' + tag.collection_id.value_or("") + '/' + tag.slug;
    tag_identity[key] = Bytes(identity.begin(), identity.end());
    tag.id = identity;
    tables["tags"].emplace_back(tag_identity[key], op_schema::encode(tag));
  }
  std::ranges::sort(tables["tags"]);
  const auto links = kv.scan_all(KvTable::DocumentTags).value();
  for (const auto& [key, value] : links) {
    const auto zero = std::ranges::find(key, std::uint8_t{0});
    const Bytes tag_id(zero == key.end() ? key.end() : zero + 1, key.end());
    const auto identity = tag_identity.find(tag_id);
    Bytes normalised(key.begin(), zero);
    normalised.push_back(0);
    const Bytes tag = identity == tag_identity.end() ? Bytes{'?'} : identity->second;
    normalised.insert(normalised.end(), tag.begin(), tag.end());
    tables["document_tags"].emplace_back(std::move(normalised), value);
  }
  std::ranges::sort(tables["document_tags"]);
  for (const auto table : {KvTable::Orgs, KvTable::Spaces, KvTable::Collections, KvTable::Documents,
                           KvTable::PendingDatabaseRefs}) {
    tables[std::string(sync_stack_local::table_name(table))] = kv.scan_all(table).value();
  }
  const auto records = kv.scan_all(KvTable::DocumentSearchIndex).value();
  for (const auto& [key, value] : records) {
    auto record = DocumentSearchIndex::from_json(std::string_view(
        reinterpret_cast<const char*>(value.data()), value.size())).value();
    std::ranges::sort(record.tags);
    const std::string json = record.to_json().value();
    tables["document_search_index"].emplace_back(key, Bytes(json.begin(), json.end()));
  }
  return tables;
}

// Rebuilds the tables from the log and expects them unchanged.
inline void expect_tables_as_rebuilt(const LocalStore& store) {
  const Tables before = rebuilt_tables(store.kv());
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(store));
  const Tables after = rebuilt_tables(store.kv());
  for (const auto& [table, pairs] : after) {
    const auto& held = before.at(table);
    if (held == pairs) continue;
    // The first row that differs, rather than two whole tables.
    const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    std::size_t row = 0;
    while (row < held.size() && row < pairs.size() && held[row] == pairs[row]) ++row;
    ADD_FAILURE() << "table " << table << " differs from its rebuild at row " << row << " of "
                  << held.size() << " (rebuilt: " << pairs.size() << ")"
                  << (row < held.size() ? "\n  held:    " + text(held[row].first) + " = " + text(held[row].second) : "")
                  << (row < pairs.size() ? "\n  rebuilt: " + text(pairs[row].first) + " = " + text(pairs[row].second) : "");
  }
}

}  // namespace sync_lib::testing::workload
