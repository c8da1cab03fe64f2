#include "overlay_kv_store.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

namespace sync_lib::detail {

using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::BytesView;
using sync_stack_local::BytewiseLess;
using sync_stack_local::KvPair;
using sync_stack_local::KvResult;
using sync_stack_local::KvTable;

OverlayKvStore::OverlayKvStore(sync_stack_local::SharedKvStore base,
                               std::initializer_list<KvTable> pass_through)
    : base_(std::move(base)) {
  for (const auto table : pass_through) pass_through_[static_cast<std::size_t>(table)] = true;
}

std::vector<KvPair> OverlayKvStore::merge(std::vector<KvPair> beneath,
                                          Entries::const_iterator first,
                                          Entries::const_iterator last) {
  if (first == last) return beneath;
  std::vector<KvPair> merged;
  merged.reserve(beneath.size() + static_cast<std::size_t>(std::distance(first, last)));
  const BytewiseLess less;
  auto below = beneath.begin();
  while (below != beneath.end() || first != last) {
    if (first == last || (below != beneath.end() && less(below->first, first->first))) {
      merged.push_back(std::move(*below++));
      continue;
    }
    if (below != beneath.end() && !less(first->first, below->first)) ++below;  // replaced
    if (first->second) merged.emplace_back(first->first, *first->second);
    ++first;
  }
  return merged;
}

KvResult<std::optional<Bytes>> OverlayKvStore::get(KvTable table, BytesView key) const {
  if (passes_through(table)) return base_->get(table, key);
  std::lock_guard lock(mutex_);
  const Pending& held = pending(table);
  if (const auto found = held.entries.find(key); found != held.entries.end()) {
    return found->second;
  }
  if (held.cleared) return std::optional<Bytes>{};
  return base_->get(table, key);
}

KvResult<void> OverlayKvStore::put(KvTable table, BytesView key, BytesView value) const {
  if (passes_through(table)) return base_->put(table, key, value);
  std::lock_guard lock(mutex_);
  pending(table).entries.insert_or_assign(Bytes(key.begin(), key.end()),
                                          Bytes(value.begin(), value.end()));
  return {};
}

KvResult<void> OverlayKvStore::remove(KvTable table, BytesView key) const {
  if (passes_through(table)) return base_->remove(table, key);
  std::lock_guard lock(mutex_);
  pending(table).entries.insert_or_assign(Bytes(key.begin(), key.end()), std::nullopt);
  return {};
}

KvResult<std::vector<KvPair>> OverlayKvStore::scan_all(KvTable table) const {
  if (passes_through(table)) return base_->scan_all(table);
  std::lock_guard lock(mutex_);
  const Pending& held = pending(table);
  std::vector<KvPair> beneath;
  if (!held.cleared) {
    auto scanned = base_->scan_all(table);
    if (!scanned) return scanned;
    beneath = std::move(*scanned);
  }
  return merge(std::move(beneath), held.entries.begin(), held.entries.end());
}

KvResult<std::vector<KvPair>> OverlayKvStore::range(KvTable table, BytesView start,
                                                   BytesView end) const {
  if (passes_through(table)) return base_->range(table, start, end);
  if (!BytewiseLess{}(start, end)) return std::vector<KvPair>{};
  std::lock_guard lock(mutex_);
  const Pending& held = pending(table);
  std::vector<KvPair> beneath;
  if (!held.cleared) {
    auto found = base_->range(table, start, end);
    if (!found) return found;
    beneath = std::move(*found);
  }
  return merge(std::move(beneath), held.entries.lower_bound(start), held.entries.lower_bound(end));
}

KvResult<void> OverlayKvStore::write_batch(std::vector<BatchOp> steps) const {
  const auto table_of = [](const BatchOp& op) {
    return std::visit([](const auto& step) { return step.table; }, op.step);
  };
  std::vector<BatchOp> beneath;
  std::vector<BatchOp> held;
  for (auto& op : steps) {
    (passes_through(table_of(op)) ? beneath : held).push_back(std::move(op));
  }
  if (!beneath.empty()) {
    if (auto written = base_->write_batch(std::move(beneath)); !written) return written;
  }
  std::lock_guard lock(mutex_);
  for (auto& op : held) {
    if (auto* put = std::get_if<BatchOp::Put>(&op.step)) {
      pending(put->table).entries.insert_or_assign(std::move(put->key), std::move(put->value));
    } else {
      auto& removal = std::get<BatchOp::Delete>(op.step);
      pending(removal.table).entries.insert_or_assign(std::move(removal.key), std::nullopt);
    }
  }
  return {};
}

KvResult<void> OverlayKvStore::clear_table(KvTable table) const {
  if (passes_through(table)) return base_->clear_table(table);
  std::lock_guard lock(mutex_);
  Pending& held = pending(table);
  held.cleared = true;
  held.entries.clear();
  return {};
}

KvResult<void> OverlayKvStore::commit() {
  std::lock_guard lock(mutex_);
  std::vector<BatchOp> batch;
  for (const auto table : sync_stack_local::all_kv_tables) {
    const Pending& held = pending(table);
    if (!held.cleared) continue;
    auto stored = base_->scan_all(table);
    if (!stored) return std::unexpected(std::move(stored).error());
    for (auto& [key, value] : *stored) {
      const auto found = held.entries.find(key);
      if (found == held.entries.end() || !found->second) {
        batch.push_back(BatchOp::remove(table, std::move(key)));
      }
    }
  }
  for (const auto table : sync_stack_local::all_kv_tables) {
    const Pending& held = pending(table);
    for (const auto& [key, value] : held.entries) {
      // A cleared table's deletes were all made above, from what it holds now.
      if (!value) {
        if (!held.cleared) batch.push_back(BatchOp::remove(table, key));
        continue;
      }
      batch.push_back(BatchOp::put(table, key, *value));
    }
  }
  if (!batch.empty()) {
    if (auto written = base_->write_batch(std::move(batch)); !written) return written;
  }
  for (auto& held : pending_) held = Pending{};
  return {};
}

}  // namespace sync_lib::detail
