/*
 * Records tracked transactions as undo steps and takes them back on request. after_transaction
 * stores the clock ranges a transaction inserted and deleted; pop_in reverses such a step in a new
 * transaction, deleting what was inserted and re-inserting what was deleted. That transaction
 * carries the manager's own origin, so it returns through after_transaction and lands on the
 * opposite stack, chosen by undoing_ and redoing_. Deleted items are not revived in place:
 * redo_item integrates a copy under a new id and links it from the old item's redone field, so
 * code holding an old id has to follow these links.
 */
#include "crdt/undo.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "store.hpp"

namespace crdt {
namespace {

// Calls `f` on every struct in the ranges of `ds`, cutting structs at the
// ranges' ends so that `f` sees exactly the ranges.
template <typename F>
void iterate_structs(Transaction& txn, Store& store, const DeleteSet& ds, F&& f) {
  for (const auto& [client, ranges] : ds.clients()) {
    auto found = store.clients.find(client);
    if (found == store.clients.end() || found->second.empty()) continue;
    auto& structs = found->second;
    for (const auto& range : ranges) {
      if (range.length == 0 || range.clock >= store.get_state(client)) continue;
      const Clock end = range.clock + range.length;
      std::size_t index = store.find_index_clean_start(txn, structs, range.clock);
      Item* item = nullptr;
      // The clean start makes the first struct begin at range.clock, so it is visited without a
      // test. Structs are fetched by index on each pass because a cut adds an element to the
      // vector.
      do {
        item = structs[index++];
        // The cut has to come before f runs. With a range of clocks 5 to 7 and a struct covering 5
        // to 9, it falls at 8 and f sees only 5 to 7.
        if (end < item->id.clock + item->length) store.find_index_clean_start(txn, structs, end);
        f(item);
      } while (index < structs.size() && structs[index]->id.clock < end);
    }
  }
}

// Climbs from the item through the items that own its parent branches, so nesting at any depth
// counts. A root branch has no owning item, which ends the climb; a collected item ends it too.
bool is_parent_of(const Branch* parent, const Item* item) {
  while (item != nullptr && !item->is_gc && item->parent != nullptr) {
    if (item->parent == parent) return true;
    item = item->parent->item;
  }
  return false;
}

// Stops at the first item already kept. That is enough only while every place that sets keep also
// marks the ancestors, as redo_item does for its copies.
void keep_item(Item* item) {
  while (item != nullptr && !item->keep) {
    item->keep = true;
    item = item->parent != nullptr ? item->parent->item : nullptr;
  }
}

// Follows redone links to the newest copy and returns it with the offset of `id` inside it. A link
// names the copy's first clock, so the offset is carried over: two clocks into an item whose link
// is clock 40 continues at clock 42.
std::pair<Item*, Clock> follow_redone(Store& store, Id id) {
  Id next = id;
  Clock diff = 0;
  Item* item = nullptr;
  while (true) {
    if (diff > 0) next.clock += diff;
    item = store.get_item(next);
    diff = next.clock - item->id.clock;
    if (!item->redone || item->is_gc) break;
    next = *item->redone;
  }
  return {item, diff};
}

// True when a step on the stack recorded this deletion, which tells deletions this manager tracked
// from other people's.
bool deleted_by(const std::vector<StackItem>& stack, Id id) {
  return std::any_of(stack.begin(), stack.end(), [&](const StackItem& s) { return s.deletions.contains(id); });
}

struct RedoContext {
  Transaction& txn;
  Store& store;
  // Items the current step wants back. redo_item revives a deleted parent only if it is in here.
  std::unordered_set<Item*> redo_set;
  // The insertions of the step being reversed; a reference into the popped entry, which must
  // outlive the context.
  const DeleteSet& items_to_delete;
  const std::vector<StackItem>& undo_stack;
  const std::vector<StackItem>& redo_stack;
};

// A neighbour may have moved to a re-created parent. Follows its copies until one sits under
// `parent_item`, and gives null when the chain ends first.
Item* trace_to_parent(RedoContext& ctx, Item* item, const Item* parent_item) {
  while (item != nullptr && !item->is_gc && item->parent->item != parent_item) {
    item = item->redone ? ctx.store.get_item_clean_start(ctx.txn, *item->redone) : nullptr;
  }
  return item != nullptr && !item->is_gc ? item : nullptr;
}

// Re-inserts deleted content where it was (next to the nearest neighbours that
// still live in the same parent), first re-inserting its deleted parent when
// that is being redone too. Null when it cannot be redone.
Item* redo_item(RedoContext& ctx, Item* item) {
  Store& store = ctx.store;
  // An earlier item of the same step may have brought this one back already as its parent; a
  // second copy would duplicate it.
  if (item->redone) return store.get_item_clean_start(ctx.txn, *item->redone);
  Item* parent_item = item->parent->item;
  if (parent_item != nullptr && parent_item->deleted) {
    if (!parent_item->redone && (!ctx.redo_set.contains(parent_item) || redo_item(ctx, parent_item) == nullptr)) {
      return nullptr;
    }
    while (parent_item->redone) parent_item = store.get_item_clean_start(ctx.txn, *parent_item->redone);
  }
  Branch* parent = item->parent;
  // A re-created parent has a branch of its own, and the copy must attach there, not to the branch
  // of the deleted original.
  if (parent_item != nullptr) {
    auto* type = std::get_if<ContentType>(&parent_item->content);
    if (type == nullptr || !type->type) return nullptr;
    parent = type->type.get();
  }
  Item* left = nullptr;
  Item* right = nullptr;
  if (item->parent_sub == nullptr) {
    for (left = item->left; left != nullptr; left = left->left) {
      if (Item* traced = trace_to_parent(ctx, left, parent_item)) {
        left = traced;
        break;
      }
    }
    // Starts at the item itself: under an unchanged parent the deleted original still marks the
    // place, and the copy goes right before it.
    for (right = item; right != nullptr; right = right->right) {
      if (Item* traced = trace_to_parent(ctx, right, parent_item)) {
        right = traced;
        break;
      }
    }
  } else if (item->right != nullptr) {
    // A map entry overwritten since: redo only over overwrites this undo
    // removes anyway, never over someone else's newer value.
    left = item;
    while (left != nullptr && left->right != nullptr &&
           (left->right->redone || ctx.items_to_delete.contains(left->right->id) ||
            deleted_by(ctx.undo_stack, left->right->id) || deleted_by(ctx.redo_stack, left->right->id))) {
      left = left->right;
      while (left->redone) left = store.get_item_clean_start(ctx.txn, *left->redone);
    }
    // Say A was overwritten by B in this step and then by a peer's C. The walk passes B but stops
    // before C, so A stays deleted.
    if (left != nullptr && left->right != nullptr) return nullptr;
  } else {
    auto it = parent->map.find(item->parent_sub);
    left = it == parent->map.end() ? nullptr : it->second;
  }
  Content content;
  // A nested type starts out empty. Its children are items of their own and attach to the new
  // branch when they are redone.
  if (auto* type = std::get_if<ContentType>(&item->content)) {
    content = type_content(store, type->kind, type->node_name);
  } else if (std::holds_alternative<ContentDeleted>(item->content)) {
    return nullptr;  // its content is gone
  } else {
    content = content_clone(item->content);
  }
  Item* redone = new_local_item(store, parent, left, right, item->parent_sub, std::move(content));
  if (std::holds_alternative<ContentFormat>(item->content)) {
    store.shared_format_values[redone->id] = store.format_value_identity(item->id);
  }
  // The link lets later steps that still name the old id reach the copy.
  item->redone = redone->id;
  redone->keep = true;
  keep_item(parent_item);
  store.integrate(ctx.txn, redone, 0);
  return redone;
}

}  // namespace

UndoManager::UndoManager(Doc& doc, std::vector<Shared> scope, UndoOptions options)
    : doc_(doc), scope_(std::move(scope)), options_(std::move(options)) {
  // An origin no peer's transaction carries: the manager's own address.
  origin_ = "\x01undo-manager:" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  Store& store = *doc_.store_;
  // The hook captures `this` and the origin encodes its address, so the manager must stay where it
  // was built. The destructor finds the hook again by this number.
  subscription_ = store.next_subscription++;
  store.after_transaction.emplace_back(subscription_, [this](Transaction& txn) { after_transaction(txn); });
}

UndoManager::~UndoManager() {
  std::erase_if(doc_.store_->after_transaction, [this](const auto& entry) { return entry.first == subscription_; });
}

std::uint64_t UndoManager::now() const {
  if (options_.clock) return options_.clock();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Times before the epoch become 0, since a negative count would turn into a huge unsigned one.
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void UndoManager::add_to_scope(Shared type) {
  if (std::find(scope_.begin(), scope_.end(), type) == scope_.end()) scope_.push_back(type);
}

void UndoManager::add_tracked_origin(Origin origin) { options_.tracked_origins.insert(std::move(origin)); }

void UndoManager::clear() {
  undo_stack_.clear();
  redo_stack_.clear();
}

void UndoManager::after_transaction(Transaction& txn) {
  const bool tracked = txn.origin() == origin_ || options_.tracked_origins.contains(txn.origin());
  // The filter is asked about the manager's own transactions too; one it rejects reaches neither
  // stack.
  if (!tracked || (options_.capture_transaction && !options_.capture_transaction(txn))) return;
  // Only changes inside the scope count: a changed type or one of its ancestors.
  bool touches_scope = false;
  for (const auto& entry : txn.changed_) {
    for (const Branch* b = entry.type; b != nullptr && !touches_scope;) {
      touches_scope = std::any_of(scope_.begin(), scope_.end(), [b](const Shared& s) { return s.branch() == b; });
      b = b->item != nullptr && !b->item->is_gc ? b->item->parent : nullptr;
    }
    if (touches_scope) break;
  }
  if (!touches_scope) return;
  auto& stack = undoing_ ? redo_stack_ : undo_stack_;
  if (undoing_) {
    stop_capturing();
  } else if (!redoing_) {
    redo_stack_.clear();  // a new change makes the undone ones unreachable
  }
  DeleteSet insertions;
  for (const auto& [client, clock] : txn.after_state().clocks()) {
    const Clock before = txn.before_state().get(client);
    // A client's clocks have no gaps, so moving from 10 to 14 means that clocks 10 to 13 were
    // inserted.
    if (clock > before) insertions.add(client, before, clock - before);
  }
  const std::uint64_t time = now();
  // With a timeout of 500, a change 400 ms after the last one joins the top step and one after 500
  // ms opens a new step. If the clock runs backwards the unsigned difference wraps to a huge
  // value, which also opens a new step.
  if (last_change_ > 0 && time - last_change_ < options_.capture_timeout_ms && !stack.empty() && !undoing_ && !redoing_) {
    StackItem& last = stack.back();
    last.deletions.merge_from(txn.delete_set());
    last.deletions.sort_and_merge();
    last.insertions.merge_from(insertions);
    last.insertions.sort_and_merge();
  } else {
    stack.push_back({txn.delete_set(), std::move(insertions)});
  }
  // Moves with each captured change, so steady typing stays one step however long it lasts.
  if (!undoing_ && !redoing_) last_change_ = time;
  // What the item may bring back must outlive garbage collection.
  Store& store = *doc_.store_;
  for (const auto& [client, ranges] : txn.delete_set().clients()) {
    auto& structs = store.clients.at(client);
    for (const auto& range : ranges) {
      for (std::size_t i = Store::find_index(structs, range.clock);
           i < structs.size() && structs[i]->id.clock < range.clock + range.length; ++i) {
        Item* item = structs[i];
        if (item->is_gc) continue;
        if (std::any_of(scope_.begin(), scope_.end(), [item](const Shared& s) { return is_parent_of(s.branch(), item); })) {
          keep_item(item);
        }
      }
    }
  }
}

// Drops steps that turn out to have no effect and goes on to the next, so one call reverses at
// most one effective step. False means the stack ran empty without a change.
bool UndoManager::pop_in(Transaction& txn, std::vector<StackItem>& stack) {
  Store& store = *doc_.store_;
  auto in_scope = [&](const Item* item) {
    return std::any_of(scope_.begin(), scope_.end(), [item](const Shared& s) { return is_parent_of(s.branch(), item); });
  };
  while (!stack.empty()) {
    StackItem entry = std::move(stack.back());
    stack.pop_back();
    std::vector<Item*> to_delete;
    std::vector<Item*> to_redo;
    RedoContext ctx{txn, store, {}, entry.insertions, undo_stack_, redo_stack_};
    iterate_structs(txn, store, entry.insertions, [&](Item* item) {
      if (item->is_gc) return;
      if (item->redone) {
        // What the step inserted may have been deleted and re-inserted since; the live copy is
        // what has to go, from the matching offset on.
        auto [redone, diff] = follow_redone(store, item->id);
        if (diff > 0) redone = store.get_item_clean_start(txn, {redone->id.client, redone->id.clock + diff});
        item = redone;
      }
      if (!item->is_gc && !item->deleted && in_scope(item)) to_delete.push_back(item);
    });
    iterate_structs(txn, store, entry.deletions, [&](Item* item) {
      // Content made and removed within the item stays removed.
      if (!item->is_gc && in_scope(item) && !entry.insertions.contains(item->id) && ctx.redo_set.insert(item).second) {
        to_redo.push_back(item);
      }
    });
    bool performed = false;
    // The call stands left of `||` so that it still runs for each item after one has succeeded.
    for (Item* item : to_redo) performed = redo_item(ctx, item) != nullptr || performed;
    // Children before parents.
    for (auto it = to_delete.rbegin(); it != to_delete.rend(); ++it) {
      store.delete_item(txn, *it);
      performed = true;
    }
    if (performed) return true;
  }
  return false;
}

UndoManager::Outcome UndoManager::pop(std::vector<StackItem>& stack, bool undoing, bool try_only) {
  if (stack.empty()) return Outcome::NothingToDo;
  Store& store = *doc_.store_;
  bool performed = false;
  // after_transaction reads these flags while the transaction finishes, so they are set before it
  // starts and cleared only afterwards.
  undoing_ = undoing;
  redoing_ = !undoing;
  auto body = [&](Transaction& txn) { performed = pop_in(txn, stack); };
  bool ran = true;
  if (try_only) {
    ran = store.try_transact(body, origin_, true);
  } else {
    store.transact(body, origin_, true);
  }
  undoing_ = redoing_ = false;
  // The body did not run, so the stack is unchanged and the caller can try again.
  if (!ran) return Outcome::Busy;
  return performed ? Outcome::Done : Outcome::NothingToDo;
}

UndoManager::Outcome UndoManager::undo() { return pop(undo_stack_, true, false); }
UndoManager::Outcome UndoManager::redo() { return pop(redo_stack_, false, false); }
UndoManager::Outcome UndoManager::try_undo() { return pop(undo_stack_, true, true); }
UndoManager::Outcome UndoManager::try_redo() { return pop(redo_stack_, false, true); }

}  // namespace crdt
