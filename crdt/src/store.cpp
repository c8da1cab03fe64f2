/*
 * Holds a document's items and applies changes to them. Each client's items sit in a vector
 * ordered by clock without gaps, which find_index searches, and are also linked left and right
 * inside the Branch they belong to; the two structures must be changed together. A transaction
 * starts with begin, which records the state before it; integrate, delete_item and the splitting
 * functions then edit the store and note deletions, changed types and cut items in the
 * Transaction. cleanup uses those notes to call observers, drop deleted content, rejoin items and
 * send the update.
 */
#include "store.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <random>
#include <unordered_set>

namespace crdt {

// The branch goes back to the pool of the store it names, so `store` must be set before its owner
// lets go. Root types are made by root() with make_unique and do not come from this pool.
void BranchDeleter::operator()(Branch* branch) const { branch->store->branches.release(branch); }

ClientId random_client_id() {
  std::random_device device;
  // Default bounds cover the full 32-bit range, zero included.
  std::uniform_int_distribution<std::uint32_t> distribution;
  return distribution(device);
}

Item* Store::new_item() { return items.allocate(); }

void Store::free_item(Item* item) { items.release(item); }

Branch* Store::new_branch() {
  Branch* branch = branches.allocate();
  branch->store = this;
  branch->revision = ++last_revision;
  return branch;
}

std::uint64_t Store::first_revision_of_store() {
  // Each store counts in a range of its own, so that a revision names one state of one
  // type across every document of the process, even where a freed type's memory is
  // reused by another document.
  static std::atomic<std::uint64_t> stores{0};
  // The first store counts from 0, the second from 2^40 (1,099,511,627,776), which leaves each
  // 2^40 numbers before it would reach the next one's range.
  return stores.fetch_add(1, std::memory_order_relaxed) << 40;
}

// Emplacing a key that is already there yields the existing element, so equal keys share one
// string and one address.
const std::string* Store::intern(std::string_view key) { return &*keys.emplace(key).first; }

// Looks a key up without adding it; null means that it was not interned.
const std::string* Store::find_key(std::string_view key) const {
  auto it = keys.find(std::string(key));
  return it == keys.end() ? nullptr : &*it;
}

// The type is created on first request and returned again for the same name afterwards. Its `item`
// stays null, which is how write_item tells a root, written by name, from a nested type, written
// by id.
Branch* Store::root(std::string_view name) {
  auto it = roots.find(name);
  if (it != roots.end()) return it->second.get();
  auto branch = std::make_unique<Branch>();
  branch->store = this;
  branch->revision = ++last_revision;
  branch->name = std::string(name);
  Branch* raw = branch.get();
  roots.emplace(std::string(name), std::move(branch));
  return raw;
}

// The next clock expected from the client: a last item at clock 7 with length 3 gives 10. An
// unknown client gives 0.
Clock Store::get_state(ClientId client) const {
  auto it = clients.find(client);
  if (it == clients.end() || it->second.empty()) return 0;
  const Item* last = it->second.back();
  return last->id.clock + last->length;
}

StateVector Store::state_vector() const {
  StateVector result;
  for (const auto& [client, structs] : clients) {
    if (!structs.empty()) result.set(client, structs.back()->id.clock + structs.back()->length);
  }
  return result;
}

namespace {
[[noreturn]] void clock_not_in_store() {
  // The assert speaks in debug builds; abort stops release builds too, so a lookup cannot go on
  // with a wrong index.
  assert(false && "clock not in the struct store");
  std::abort();
}
}  // namespace

// Returns the index of the struct that covers `clock`, which need not start there. The vector must
// not be empty, and a clock outside it ends the process.
std::size_t Store::find_index(const std::vector<Item*>& structs, Clock clock) {
  assert(!structs.empty());
  const std::size_t last_index = structs.size() - 1;
  const Item* last = structs[last_index];
  // Integrating a run of structs mostly looks up the one added just before.
  if (last->id.clock <= clock) {
    // Comparing the difference rather than clock + length avoids overflow; it cannot wrap, as the
    // struct starts at or before `clock`.
    if (clock - last->id.clock < last->length) return last_index;
    clock_not_in_store();
  }
  // Clocks are dense, so interpolation lands near the struct; gallop from
  // there to bracket it, then bisect the bracket. Lookups of recent structs
  // (origins, parents) so touch a few entries instead of the whole vector.
  const Clock end = last->id.clock + last->length - 1;
  // With 10 structs ending at clock 99, a lookup of clock 40 starts at 40 / 99 * 9 = 3.6, so index
  // 3.
  std::size_t guess = static_cast<std::size_t>((static_cast<double>(clock) / static_cast<double>(end)) * static_cast<double>(last_index));
  if (guess > last_index) guess = last_index;
  std::size_t low = 0;  // structs[low] starts at or before `clock`
  std::size_t high = last_index;  // structs[high] starts after `clock`
  if (structs[guess]->id.clock <= clock) {
    low = guess;
    // Steps double (1, 2, 4, ...) until a struct starts after `clock`. `low` moves along with
    // them, so the bracket left to bisect is no wider than the last step.
    for (std::size_t step = 1; low + step < high; step *= 2) {
      if (structs[low + step]->id.clock > clock) {
        high = low + step;
        break;
      }
      low += step;
    }
  } else {
    high = guess;
    for (std::size_t step = 1;; step *= 2) {
      // Stepping further would go below index 0, so the bracket opens at the front instead.
      if (step >= high) {
        low = 0;
        break;
      }
      if (structs[high - step]->id.clock <= clock) {
        low = high - step;
        break;
      }
      high -= step;
    }
  }
  // Should even structs[0] start after `clock`, low stays 0 and the check
  // below refuses it.
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (structs[mid]->id.clock <= clock) {
      low = mid;
    } else {
      high = mid;
    }
  }
  const Item* item = structs[low];
  if (item->id.clock > clock || clock - item->id.clock >= item->length) clock_not_in_store();
  return low;
}

// Returns the item covering the id, which may start earlier; use get_item_clean_start where it has
// to start exactly there. An unknown client throws from at().
Item* Store::get_item(Id id) {
  auto& structs = clients.at(id.client);
  return structs[find_index(structs, id.clock)];
}

// Cuts `left` after `diff` clocks and links the new right part into the list; the caller must
// insert that part into the client's vector. An item at clock 10 with length 5, cut at 2, becomes
// 10 to 11 and 12 to 14, and the right part gets origin 11, as if it had been typed directly after
// the left.
Item* Store::split_item(Transaction& txn, Item* left, std::uint64_t diff) {
  Item* right = new_item();
  right->id = {left->id.client, left->id.clock + diff};
  right->left = left;
  right->origin = Id{left->id.client, left->id.clock + diff - 1};
  right->right = left->right;
  right->right_origin = left->right_origin;
  right->parent = left->parent;
  right->parent_sub = left->parent_sub;
  const auto* text = std::get_if<ContentString>(&left->content);
  // UTF-8 and UTF-16 lengths are equal just for pure ASCII, which has no surrogate pairs, so plain
  // text skips the recount.
  const bool may_cut_pair = text != nullptr && text->utf16_length != text->utf8.size();
  // Has to be measured before content_split takes the tail out of `left`.
  const Units before = may_cut_pair ? left->units() : Units{};
  right->content = content_split(left->content, diff);
  right->length = left->length - diff;
  right->deleted = left->deleted;
  right->keep = left->keep;
  if (left->redone) right->redone = Id{left->redone->client, left->redone->clock + diff};
  left->right = right;
  if (right->right != nullptr) right->right->left = right;
  // Noted so that cleanup tries to join the two parts again.
  txn.merge_structs_.push_back(right->id);
  // A key's map entry points to its rightmost item, which is now the right part.
  if (right->parent_sub != nullptr && right->right == nullptr) right->parent->map[right->parent_sub] = right;
  left->length = diff;
  if (may_cut_pair) {
    // Cutting a surrogate pair turns its halves into two U+FFFD: the UTF-8
    // and code point counts grow while the UTF-16 count stays.
    Units after = left->units();
    after += right->units();
    if (after.utf8 != before.utf8 || after.code_points != before.code_points) {
      // The parent's length covers just visible list content, so deleted, uncountable or keyed
      // items leave it alone.
      if (left->visible_countable() && left->parent_sub == nullptr) {
        left->parent->length -= before;
        left->parent->length += after;
      }
      left->parent->marker = nullptr;
    }
  }
  return right;
}

// Returns the index of the struct starting at `clock`, cutting one if needed: for an item over 10
// to 14 and clock 12, the new right part at index + 1. A collected struct is not cut, so the
// result may then start earlier.
std::size_t Store::find_index_clean_start(Transaction& txn, std::vector<Item*>& structs, Clock clock) {
  const std::size_t index = find_index(structs, clock);
  Item* item = structs[index];
  if (item->id.clock < clock && !item->is_gc) {
    Item* right = split_item(txn, item, clock - item->id.clock);
    structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index) + 1, right);
    return index + 1;
  }
  return index;
}

Item* Store::get_item_clean_start(Transaction& txn, Id id) {
  auto& structs = clients.at(id.client);
  return structs[find_index_clean_start(txn, structs, id.clock)];
}

Item* Store::get_item_clean_end(Transaction& txn, Id id) {
  auto& structs = clients.at(id.client);
  const std::size_t index = find_index(structs, id.clock);
  Item* item = structs[index];
  // Cuts after the given clock, not before it: id clock 12 in an item over 10 to 14 leaves 10 to
  // 12 as the returned item and 13 to 14 as the new one.
  if (id.clock != item->id.clock + item->length - 1 && !item->is_gc) {
    Item* right = split_item(txn, item, id.clock - item->id.clock + 1);
    structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index) + 1, right);
  }
  return item;
}

// Structs are appended in clock order without gaps. get_state and find_index rely on this, so a
// client's structs must be integrated in sequence.
void Store::add_struct(Item* item) {
  auto& structs = clients[item->id.client];
  assert(structs.empty() || structs.back()->id.clock + structs.back()->length == item->id.clock);
  structs.push_back(item);
}

void Store::mark_changed(Transaction& txn, Branch* parent, const std::string* parent_sub) {
  // A type holding the stamped revision has every ancestor holding it too: the walks
  // that hand it out go up to the root or to such a type, and a type made since holds a
  // number of its own (and is stamped through its parent when it is put in place).
  const bool observed = revision_observed.exchange(false, std::memory_order_relaxed);
  if (observed || stamped_revision == 0) stamped_revision = ++last_revision;
  const std::uint64_t revision = stamped_revision;
  for (Branch* type = parent; type != nullptr && type->revision != revision;
       type = type->item != nullptr ? type->item->parent : nullptr) {
    type->revision = revision;
  }
  // Types created in this very transaction report nothing of their own, nor
  // do types that are gone.
  if (parent->removed_id) return;
  const Item* item = parent->item;
  if (item == nullptr || (item->id.clock < txn.before_state_.get(item->id.client) && !item->deleted)) {
    // changed_ keeps types in order of first change, and the index maps a type to its position
    // there. Entries must therefore not be removed from the middle; delete_item blanks them
    // instead.
    auto [it, inserted] = txn.changed_index_.try_emplace(parent, txn.changed_.size());
    if (inserted) txn.changed_.push_back({parent, {}, false});
    auto& entry = txn.changed_[it->second];
    if (parent_sub != nullptr) {
      entry.keys.insert(*parent_sub);
    } else {
      entry.children = true;
    }
  }
}

// Places an item in its parent's list, or among the entries of its key, and appends it to its
// client's structs. `offset` is how many of its leading clocks the store already has; clock +
// offset must be the client's current state.
void Store::integrate(Transaction& txn, Item* item, std::uint64_t offset) {
  // Example: an item at clock 10 with length 5 arrives while the store ends before 12. Offset 2
  // turns it into clock 12 with length 3, and its left neighbour and origin become the item ending
  // at clock 11.
  if (offset > 0) {
    item->id.clock += offset;
    item->left = get_item_clean_end(txn, {item->id.client, item->id.clock - 1});
    item->origin = item->left->last_id();
    item->content = content_split(item->content, offset);
    item->length -= offset;
  }
  Branch* parent = item->parent;
  if (parent == nullptr) {
    // Its parent is gone: only the clocks are kept.
    item->is_gc = true;
    item->deleted = true;
    item->content = ContentDeleted{item->length};
    item->left = item->right = nullptr;
    item->origin.reset();
    item->right_origin.reset();
    item->parent_sub = nullptr;
    // Still appended, since the client's next struct has to start where this one ends.
    add_struct(item);
    return;
  }
  // The map holds a key's rightmost item, so its first one is reached by walking left.
  auto map_leftmost = [&]() -> Item* {
    auto it = parent->map.find(item->parent_sub);
    Item* o = it == parent->map.end() ? nullptr : it->second;
    while (o != nullptr && o->left != nullptr) o = o->left;
    return o;
  };
  // If the wanted neighbours are still adjacent, nothing was inserted between them and the scan is
  // skipped.
  if ((item->left == nullptr && (item->right == nullptr || item->right->left != nullptr)) ||
      (item->left != nullptr && item->left->right != item->right)) {
    // Concurrent inserts between the same neighbours: order them the same
    // way on every peer (YATA).
    Item* left = item->left;
    Item* o = nullptr;
    if (left != nullptr) {
      o = left->right;
    } else if (item->parent_sub != nullptr) {
      o = map_leftmost();
    } else {
      o = parent->start;
    }
    // before_origin gathers the items scanned so far; conflicting gathers those since `left` last
    // moved, whose side is still undecided.
    std::unordered_set<Item*> conflicting;
    std::unordered_set<Item*> before_origin;
    while (o != nullptr && o != item->right) {
      before_origin.insert(o);
      conflicting.insert(o);
      if (item->origin == o->origin) {
        // Among items with the same origin, the lower client id comes first. If clients 1 and 2
        // both insert at one spot, 2 arriving second moves past 1, while 1 arriving second stops
        // before 2: the order is 1, 2 either way.
        if (o->id.client < item->id.client) {
          left = o;
          conflicting.clear();
        } else if (item->right_origin == o->right_origin) {
          break;
        }
      } else if (o->origin && before_origin.contains(get_item(*o->origin))) {
        if (!conflicting.contains(get_item(*o->origin))) {
          left = o;
          conflicting.clear();
        }
      } else {
        // The origin of `o` lies before the scanned stretch, so neither `o` nor what follows can
        // belong left of the new item.
        break;
      }
      o = o->right;
    }
    item->left = left;
  }
  if (item->left != nullptr) {
    item->right = item->left->right;
    item->left->right = item;
  } else {
    Item* r = nullptr;
    if (item->parent_sub != nullptr) {
      // Must be looked up before the map is pointed at the new item below.
      r = map_leftmost();
    } else {
      r = parent->start;
      parent->start = item;
    }
    item->right = r;
  }
  if (item->right != nullptr) {
    item->right->left = item;
  } else if (item->parent_sub != nullptr) {
    // The rightmost entry of a key is its value; the one it replaces goes.
    parent->map[item->parent_sub] = item;
    if (item->left != nullptr) delete_item(txn, item->left);
  }
  if (item->parent_sub == nullptr && item->countable() && !item->deleted) parent->length += item->units();
  if (std::holds_alternative<ContentFormat>(item->content)) parent->has_formatting = true;
  // Remembered positions may have shifted, so the marker is dropped.
  parent->marker = nullptr;
  add_struct(item);
  // Content without a Branch gets one here. The link back to the item is what mark_changed climbs
  // to reach the ancestors.
  if (auto* type = std::get_if<ContentType>(&item->content)) {
    if (!type->type) {
      type->type.reset(new_branch());
      type->type->kind = type->kind;
      type->type->node_name = type->node_name;
    }
    type->type->store = this;
    type->type->item = item;
  } else if (const auto* deleted = std::get_if<ContentDeleted>(&item->content)) {
    // Content that arrives deleted counts as deleted by this transaction.
    item->deleted = true;
    txn.delete_set_.add(item->id.client, item->id.clock, deleted->length);
  }
  mark_changed(txn, parent, item->parent_sub);
  const bool parent_deleted = parent->removed_id.has_value() || (parent->item != nullptr && parent->item->deleted);
  // A keyed item with something to its right has lost to a concurrent value. With the order above,
  // client 2's value beats client 1's whichever arrives first: here 1 is deleted on arrival, or
  // above 2 replaces it.
  if (parent_deleted || (item->parent_sub != nullptr && item->right != nullptr)) {
    delete_item(txn, item);
  }
}

// Marks the item and everything nested in it as deleted, takes them out of the lengths and records
// their clocks. Items stay linked and keep their content until cleanup collects them. Deleting
// twice has no effect.
void Store::delete_item(Transaction& txn, Item* item) {
  if (item->deleted) return;
  // Nesting is as deep as a peer makes it: walk the deleted types with a
  // stack of our own, in the order a recursive walk would take (children in
  // list order, then map entries, then the type leaves the changed set).
  struct Frame {
    Branch* type;
    Item* next;
    std::vector<Item*> entries;
    std::size_t next_entry = 0;
  };
  std::vector<Frame> stack;
  auto mark_deleted = [&](Item* target) {
    Branch* parent = target->parent;
    if (target->countable() && target->parent_sub == nullptr) parent->length -= target->units();
    target->deleted = true;
    parent->marker = nullptr;
    txn.delete_set_.add(target->id.client, target->id.clock, target->length);
    mark_changed(txn, parent, target->parent_sub);
    if (auto* content = std::get_if<ContentType>(&target->content); content != nullptr && content->type) {
      Branch* type = content->type.get();
      // The frame holds the first list child and a copy of the map's values, so the walk does not
      // iterate over the map itself.
      Frame frame{type, type->start, {}};
      frame.entries.reserve(type->map.size());
      for (auto& [key, child] : type->map) frame.entries.push_back(child);
      stack.push_back(std::move(frame));
    }
  };
  mark_deleted(item);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    Item* child = nullptr;
    if (frame.next != nullptr) {
      child = frame.next;
      // Advance first: marking the child may push a frame, which can move the stack's storage and
      // invalidate `frame`.
      frame.next = child->right;
    } else if (frame.next_entry < frame.entries.size()) {
      child = frame.entries[frame.next_entry++];
    } else {
      Branch* type = frame.type;
      if (auto it = txn.changed_index_.find(type); it != txn.changed_index_.end()) {
        // Blanked rather than erased, so that the positions in changed_index_ stay right; cleanup
        // skips such entries.
        txn.changed_[it->second].type = nullptr;
        txn.changed_index_.erase(it);
      }
      stack.pop_back();
      continue;
    }
    if (!child->deleted) {
      mark_deleted(child);  // may grow the stack: `frame` is not used after this
    } else if (child->id.clock < txn.before_state_.get(child->id.client)) {
      // Was already deleted before this transaction; its neighbours may be deleted now as well, so
      // cleanup tries to join them.
      txn.merge_structs_.push_back(child->id);
    }
  }
}

// Replaces the content with a deleted run of equal length, so clocks stay dense. With
// `parent_gced` false, the item keeps its links and origins, because its parent still lists it;
// with true, these go too and a bare clock range remains.
void Store::gc_item(Item* item, bool parent_gced) {
  assert(item->deleted);
  // Iterative for the same reason as delete_item. Each item's content is
  // dropped as soon as it is visited, so no type is emptied twice.
  std::vector<std::pair<Item*, bool>> work{{item, parent_gced}};
  while (!work.empty()) {
    auto [target, whole] = work.back();
    work.pop_back();
    if (auto* content = std::get_if<ContentType>(&target->content); content != nullptr && content->type) {
      Branch* type = content->type.get();
      // The whole list is queued before any child is processed, since processing a child clears
      // the links this loop follows.
      for (Item* child = type->start; child != nullptr; child = child->right) work.emplace_back(child, true);
      for (auto& [key, value] : type->map) {
        // Walks left from the value in the map to reach the replaced entries of the key too.
        for (Item* child = value; child != nullptr; child = child->left) work.emplace_back(child, true);
      }
      type->start = nullptr;
      type->map.clear();
      type->length = Units{};
      type->marker = nullptr;
      type->item = nullptr;
      // Handles to the type may still exist; keep it alive but empty. Edits
      // through them still name the type by the id it had.
      type->removed_id = target->id;
      // Ownership moves out before the content is overwritten below, which would otherwise destroy
      // the Branch.
      dead_branches.push_back(std::move(content->type));
    }
    if (whole) {
      target->is_gc = true;
      target->parent = nullptr;
      target->parent_sub = nullptr;
      target->left = target->right = nullptr;
      target->origin.reset();
      target->right_origin.reset();
    }
    if (!shared_format_values.empty() && std::holds_alternative<ContentFormat>(target->content)) {
      shared_format_values.erase(target->id);
    }
    target->content = ContentDeleted{target->length};
  }
}

// Absorbs `right` into `left` and returns whether it did. The caller has to remove `right` from
// the vector and free it, and must pass neighbours from one client's vector, as two collected
// structs are joined without further checks.
bool Store::try_merge_with_left(Item* left, Item* right) {
  if (left->is_gc || right->is_gc) {
    if (!(left->is_gc && right->is_gc)) return false;
    left->length += right->length;
    return true;
  }
  // Both parts must look like one insertion: right starts where left ends, names left's last clock
  // as origin, is its neighbour in the list and has the same right origin. Left 10 to 11 fits a
  // right part at 12 with origin 11.
  if (!(right->origin == left->last_id() && left->right == right && left->right_origin == right->right_origin &&
        left->id.client == right->id.client && left->id.clock + left->length == right->id.clock &&
        left->deleted == right->deleted && !left->redone && !right->redone &&
        left->content.index() == right->content.index())) {
    return false;
  }
  Branch* parent = left->parent;
  // A marker on `right` moves to `left`, whose start lies earlier by left's visible units. They
  // are measured now because merging makes `left` longer.
  const bool moves_marker = parent->marker == right;
  const Units left_units = moves_marker && left->visible_countable() ? left->units() : Units{};
  if (!content_try_merge(left->content, right->content)) return false;
  if (moves_marker) {
    parent->marker = left;
    parent->marker_index -= left_units;
  }
  if (right->keep) left->keep = true;
  left->right = right->right;
  if (left->right != nullptr) left->right->left = left;
  left->length += right->length;
  return true;
}

// Merges structs[pos] leftwards as far as possible and returns how many structs vanished. If 3, 4
// and 5 join from pos 5, the result is 2 and indices 4 and 5 are erased in one go.
std::size_t Store::try_to_merge_with_lefts(std::vector<Item*>& structs, std::size_t pos) {
  std::size_t i = pos;
  Item* right = structs[pos];
  std::vector<Item*> absorbed;
  while (i > 0) {
    Item* left = structs[i - 1];
    if (left->deleted != right->deleted || left->is_gc != right->is_gc || !try_merge_with_left(left, right)) break;
    if (!right->is_gc && right->parent_sub != nullptr) {
      auto it = right->parent->map.find(right->parent_sub);
      // If the absorbed item was the key's value, the map must point to the survivor before the
      // item is freed.
      if (it != right->parent->map.end() && it->second == right) it->second = left;
    }
    absorbed.push_back(right);
    right = left;
    --i;
  }
  const std::size_t merged = pos - i;
  if (merged > 0) {
    structs.erase(structs.begin() + static_cast<std::ptrdiff_t>(pos + 1 - merged),
                  structs.begin() + static_cast<std::ptrdiff_t>(pos + 1));
    for (Item* item : absorbed) free_item(item);
  }
  return merged;
}

void Store::begin(Transaction& txn, const Origin& origin, bool local) {
  txn.doc_ = doc;
  txn.origin_ = origin;
  txn.is_local_ = local;
  // Taken before any edit: later steps compare with it to tell which items are new, and the update
  // starts from it.
  txn.before_state_ = state_vector();
  current = &txn;
}

// Finishes a transaction in a fixed order: observers run before collection, while deleted content
// is still there, and the update is encoded after merging, when the structs are compact.
void Store::cleanup(Transaction& txn) {
  // Merged first, because the steps below go through the ranges and contains searches them.
  txn.delete_set_.sort_and_merge();
  txn.after_state_ = state_vector();
  if (!txn.is_local_ && txn.after_state_.get(client_id) != txn.before_state_.get(client_id)) {
    // Someone else writes with our client id; continuing with it would make
    // two different edits share ids. Take a fresh one, as JavaScript peers do.
    client_id = random_client_id();
  }

  call_observers(txn);

  if (!after_transaction.empty()) {
    // Iterates over a copy, so a callback may add or remove callbacks.
    auto callbacks = after_transaction;
    for (auto& [id, callback] : callbacks) callback(txn);
  }
  std::optional<FormattingCleanup> formatting;
  if (!txn.is_local_) {
    std::vector<Branch*> changed;
    for (const auto& entry : txn.changed_) {
      if (entry.type != nullptr) changed.push_back(entry.type);
    }
    formatting = plan_formatting_cleanup(*this, txn, changed);
  }

  if (gc) {
    for (auto& [client, ranges] : txn.delete_set_.clients()) {
      auto& structs = clients.at(client);
      for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        const Clock end = range->clock + range->length;
        for (std::size_t si = find_index(structs, range->clock); si < structs.size() && structs[si]->id.clock < end; ++si) {
          Item* item = structs[si];
          // Items marked `keep` retain their content although deleted.
          if (!item->is_gc && item->deleted && !item->keep) gc_item(item, false);
        }
      }
    }
  }
  // Join what this transaction cut apart or appended, so that the store stays
  // as compact as a JavaScript peer's (and encodes to the same bytes).
  for (auto& [client, ranges] : txn.delete_set_.clients()) {
    auto& structs = clients.at(client);
    // Goes backwards because merging shrinks the vector: indices to the left of the merged run
    // stay right.
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
      // Starts one struct past the range, so that the deleted run can also join the neighbour
      // after it; the min covers a range at the end of the vector.
      const std::size_t right_most =
          std::min(structs.size() - 1, 1 + find_index(structs, range->clock + range->length - 1));
      for (std::ptrdiff_t si = static_cast<std::ptrdiff_t>(right_most);
           si > 0 && structs[static_cast<std::size_t>(si)]->id.clock >= range->clock;) {
        // Skips what was absorbed along with the struct just tried: from index 5 with 2 absorbed,
        // the run now begins at 3 and could not join 2, so the loop goes on at 2.
        si -= 1 + static_cast<std::ptrdiff_t>(try_to_merge_with_lefts(structs, static_cast<std::size_t>(si)));
      }
    }
  }
  for (const auto& [client, clock] : txn.after_state_.clocks()) {
    const Clock before = txn.before_state_.get(client);
    if (before == clock) continue;
    auto& structs = clients.at(client);
    // Starts with the first struct this transaction appended, so it can join the older one before
    // it; index 0 has no left neighbour, hence at least 1.
    const auto first = static_cast<std::ptrdiff_t>(std::max<std::size_t>(find_index(structs, before), 1));
    for (auto i = static_cast<std::ptrdiff_t>(structs.size()) - 1; i >= first;) {
      i -= 1 + static_cast<std::ptrdiff_t>(try_to_merge_with_lefts(structs, static_cast<std::size_t>(i)));
    }
  }
  // Ids are kept rather than pointers, since the merges above may have freed the item. find_index
  // yields whichever struct covers the clock now.
  for (const Id& id : txn.merge_structs_) {
    auto& structs = clients.at(id.client);
    const std::size_t pos = find_index(structs, id.clock);
    // More than one absorbed means that the struct at `pos` went into its left neighbour as well,
    // so nothing is left to try.
    if (pos + 1 < structs.size() && try_to_merge_with_lefts(structs, pos + 1) > 1) continue;
    if (pos > 0) try_to_merge_with_lefts(structs, pos);
  }

  if (!update_callbacks.empty()) {
    bool has_new_structs = false;
    for (const auto& [client, clock] : txn.after_state_.clocks()) has_new_structs |= txn.before_state_.get(client) != clock;
    if (has_new_structs || !txn.delete_set_.empty()) {
      Encoder encoder;
      // An update is the structs added since the state before, followed by the deletions. It is
      // encoded once and shared by the callbacks.
      write_structs(encoder, txn.before_state_);
      txn.delete_set_.encode(encoder);
      auto callbacks = update_callbacks;
      for (auto& [id, callback] : callbacks) callback(encoder.bytes(), txn);
    }
  }
  // Runs after the update has gone out, as a transaction of its own.
  if (formatting) {
    transact([&](Transaction& tidy) { run_formatting_cleanup(tidy, *this, *formatting); }, std::nullopt, true);
  }
}

void Store::write_item(Encoder& encoder, const Item* item, std::uint64_t offset) const {
  if (item->is_gc) {
    encoder.write_u8(0);
    encoder.write_var_uint(item->length - offset);
    return;
  }
  // An item cut at `offset` gets the clock just before the cut as origin, as split_item would give
  // it: clock 10 with offset 3 yields origin 12.
  const std::optional<Id> origin = offset > 0 ? std::optional<Id>(Id{item->id.client, item->id.clock + offset - 1}) : item->origin;
  // The low five bits hold the content kind, the upper three flag origin, right origin and key. A
  // kind of 4 with just an origin gives 0x84.
  const auto info = static_cast<std::uint8_t>((content_ref(item->content) & 0x1f) | (origin ? 0x80 : 0) |
                                              (item->right_origin ? 0x40 : 0) | (item->parent_sub ? 0x20 : 0));
  encoder.write_u8(info);
  if (origin) {
    encoder.write_var_uint(origin->client);
    encoder.write_var_uint(origin->clock);
  }
  if (item->right_origin) {
    encoder.write_var_uint(item->right_origin->client);
    encoder.write_var_uint(item->right_origin->clock);
  }
  // Parent and key are written just when neither origin is there to find them through.
  if (!origin && !item->right_origin) {
    const Branch* parent = item->parent;
    if (parent->item == nullptr && !parent->removed_id) {
      encoder.write_var_uint(1);
      encoder.write_var_string(parent->name);
    } else {
      // A collected type has lost its item, so the id it had is used.
      const Id parent_id = parent->item != nullptr ? parent->item->id : *parent->removed_id;
      encoder.write_var_uint(0);
      encoder.write_var_uint(parent_id.client);
      encoder.write_var_uint(parent_id.clock);
    }
    if (item->parent_sub != nullptr) encoder.write_var_string(*item->parent_sub);
  }
  write_content(encoder, item->content, offset);
}

// Writes, highest client first, the structs a peer with state `known` lacks. Per client these are
// the struct count, the client, the starting clock and the structs.
void Store::write_structs(Encoder& encoder, const StateVector& known) const {
  std::map<ClientId, Clock, std::greater<>> from;
  for (const auto& [client, clock] : known.clocks()) {
    if (get_state(client) > clock) from[client] = clock;
  }
  for (const auto& [client, structs] : clients) {
    if (!structs.empty() && !known.has(client)) from[client] = 0;
  }
  encoder.write_var_uint(from.size());
  for (auto [client, clock] : from) {
    const auto& structs = clients.at(client);
    // find_index aborts on a clock before the first struct, so the start is raised to it.
    clock = std::max(clock, structs.front()->id.clock);
    const std::size_t start = find_index(structs, clock);
    encoder.write_var_uint(structs.size() - start);
    encoder.write_var_uint(client);
    encoder.write_var_uint(clock);
    // The first struct may be partly known: at clock 10 with length 5 and a known state of 12, it
    // is written from offset 2.
    write_item(encoder, structs[start], clock - structs[start]->id.clock);
    for (std::size_t i = start + 1; i < structs.size(); ++i) write_item(encoder, structs[i], 0);
  }
}

DeleteSet Store::delete_set_from_store() const {
  DeleteSet result;
  for (const auto& [client, structs] : clients) {
    for (std::size_t i = 0; i < structs.size(); ++i) {
      if (!structs[i]->deleted) continue;
      const Clock clock = structs[i]->id.clock;
      // Following deleted structs are added to the same range, which works because clocks have no
      // gaps: lengths 2 and 3 from clock 4 give one range of 5.
      Clock length = structs[i]->length;
      while (i + 1 < structs.size() && structs[i + 1]->deleted) length += structs[++i]->length;
      result.add(client, clock, length);
    }
  }
  return result;
}

}  // namespace crdt
