/*
 * Holds writes in memory over a base store until commit sends them down as one batch. Each table
 * has a sorted map of held entries, where an empty value marks a delete, and a cleared flag that
 * hides everything the base has for that table. Reads look at the held entries first and fill in
 * from the base unless the table is cleared. One mutex guards the held state, and commit empties
 * it only after the batch has been written.
 */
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

OverlayKvStore::OverlayKvStore(sync_stack_local::SharedKvStore base) : base_(std::move(base)) {}

// Passes a base store result through and remembers a failure in a flag that none of these methods
// resets, so has_failed_beneath can still report it after the caller has dropped the error. The
// flag guards no other data, so relaxed ordering is enough.
template <class T>
KvResult<T> OverlayKvStore::noted(KvResult<T> result) const {
  if (!result) has_failed_beneath_.store(true, std::memory_order_relaxed);
  return result;
}

bool OverlayKvStore::has_failed_beneath() const {
  return has_failed_beneath_.load(std::memory_order_relaxed);
}

std::vector<KvPair> OverlayKvStore::held_puts(KvTable table) const {
  std::lock_guard lock(mutex_);
  std::vector<KvPair> puts;
  for (const auto& [key, value] : pending(table).entries) {
    if (value) puts.emplace_back(key, *value);
  }
  return puts;
}

// Drops the held write itself, so the base value shows again unless the table is cleared. This
// differs from remove, which holds a delete.
void OverlayKvStore::forget(KvTable table, BytesView key) {
  std::lock_guard lock(mutex_);
  auto& entries = pending(table).entries;
  if (const auto found = entries.find(key); found != entries.end()) entries.erase(found);
}

// Walks two runs that must both be in bytewise key order, and a held entry wins over the base pair
// with the same key. With 1, 2, 4 beneath and 2 replaced, 3 deleted and 4 deleted above, 1 is
// kept, 2 comes out with its new value, 3 adds nothing and 4 is skipped, leaving 1 and 2.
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
  std::lock_guard lock(mutex_);
  const Pending& held = pending(table);
  if (const auto found = held.entries.find(key); found != held.entries.end()) {
    // May be an empty optional: a held delete answers as absent without asking the base.
    return found->second;
  }
  if (held.cleared) return std::optional<Bytes>{};
  return noted(base_->get(table, key));
}

KvResult<void> OverlayKvStore::put(KvTable table, BytesView key, BytesView value) const {
  std::lock_guard lock(mutex_);
  pending(table).entries.insert_or_assign(Bytes(key.begin(), key.end()),
                                          Bytes(value.begin(), value.end()));
  return {};
}

KvResult<void> OverlayKvStore::remove(KvTable table, BytesView key) const {
  std::lock_guard lock(mutex_);
  // Stores a delete mark instead of erasing the held entry, since erasing would let the base value
  // show through.
  pending(table).entries.insert_or_assign(Bytes(key.begin(), key.end()), std::nullopt);
  return {};
}

KvResult<std::vector<KvPair>> OverlayKvStore::scan_all(KvTable table) const {
  std::lock_guard lock(mutex_);
  const Pending& held = pending(table);
  std::vector<KvPair> beneath;
  if (!held.cleared) {
    auto scanned = noted(base_->scan_all(table));
    if (!scanned) return scanned;
    beneath = std::move(*scanned);
  }
  return merge(std::move(beneath), held.entries.begin(), held.entries.end());
}

KvResult<std::vector<KvPair>> OverlayKvStore::range(KvTable table, BytesView start,
                                                   BytesView end) const {
  // The end is exclusive. With start above end, the two lower bounds below could come out
  // reversed, and merge would step past its last entry.
  if (!BytewiseLess{}(start, end)) return std::vector<KvPair>{};
  std::lock_guard lock(mutex_);
  const Pending& held = pending(table);
  std::vector<KvPair> beneath;
  if (!held.cleared) {
    auto found = noted(base_->range(table, start, end));
    if (!found) return found;
    beneath = std::move(*found);
  }
  return merge(std::move(beneath), held.entries.lower_bound(start), held.entries.lower_bound(end));
}

KvResult<void> OverlayKvStore::write_batch(std::vector<BatchOp> steps) const {
  // One lock for the whole batch, so no reader sees part of it. Steps apply in order, and the last
  // one on a key wins.
  std::lock_guard lock(mutex_);
  for (auto& op : steps) {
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
  std::lock_guard lock(mutex_);
  Pending& held = pending(table);
  // Only hides the base contents; commit works out the deletes. Puts made after this are held as
  // usual and stay visible.
  held.cleared = true;
  held.entries.clear();
  return {};
}

KvResult<void> OverlayKvStore::commit() {
  // Held to the end, so no write can arrive after the batch is built and be lost when the held
  // state is reset.
  std::lock_guard lock(mutex_);
  std::vector<BatchOp> batch;
  for (const auto table : sync_stack_local::all_kv_tables) {
    const Pending& held = pending(table);
    if (!held.cleared) continue;
    // Scans the base now, so keys added since the clear are deleted too. If the base holds a and
    // b, and b and c were put after the clear, the batch deletes a and puts b and c; b needs no
    // delete because its put overwrites it.
    auto stored = noted(base_->scan_all(table));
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
    // A failure returns before the reset below, so the held writes stay readable and commit can be
    // called again.
    if (auto written = noted(base_->write_batch(std::move(batch))); !written) return written;
  }
  for (auto& held : pending_) held = Pending{};
  return {};
}

}  // namespace sync_lib::detail
