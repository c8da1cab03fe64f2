// Events handed to observers at commit: what each changed type gained and
// lost, computed from the transaction's before-state and delete set while
// the deleted content is still there.
#include <algorithm>

#include "store.hpp"

namespace crdt {
namespace {

// Tells what the transaction did to an item. With a before-state clock of 10 for a client, its
// item at clock 10 is new and the one at 9 is old. An item can be both added and deleted, which
// observers should not see. Only the first id is tested while callers use the whole length, so an
// item must not straddle a boundary. Holds a reference, so it must not outlive the transaction.
struct Changes {
  const Transaction& txn;
  bool adds(const Item* item) const { return item->id.clock >= txn.before_state().get(item->id.client); }
  bool deletes(const Item* item) const { return txn.delete_set().contains(item->id); }
};

// Needs a length of at least 1, as length - 1 would wrap at zero.
Value last_value(const Item* item) { return value_at(item, item->length - 1); }

// Walks the sequence once, deleted items included, and merges neighbours of the same kind. If B is
// deleted from A, B, C and X is added at the end, the result is retain 1, delete 1, retain 1,
// insert X.
std::vector<DeltaOp> list_delta(const Changes& c, const Branch* branch) {
  std::vector<DeltaOp> delta;
  // The returned reference lasts only until the next push_back on delta.
  auto op_of = [&](DeltaOp::Kind kind) -> DeltaOp& {
    if (delta.empty() || delta.back().kind != kind) delta.push_back({.kind = kind});
    return delta.back();
  };
  for (const Item* item = branch->start; item != nullptr; item = item->right) {
    if (item->deleted) {
      // Items that came and went within the transaction, or were deleted before it, leave no
      // trace.
      if (c.deletes(item) && !c.adds(item)) op_of(DeltaOp::Kind::Delete).length += item->length;
    } else if (c.adds(item)) {
      // Only what the content holds: a length read from the wire alone never
      // sizes a loop (uncounted content adds nothing).
      if (!item->countable()) continue;
      DeltaOp& op = op_of(DeltaOp::Kind::Insert);
      for (std::uint64_t i = 0; i < item->length; ++i) op.values.push_back(value_at(item, i));
      op.length += item->length;
    } else {
      op_of(DeltaOp::Kind::Retain).length += item->length;
    }
  }
  // A closing retain says nothing. There is at most one, because op_of merges neighbours.
  if (!delta.empty() && delta.back().kind == DeltaOp::Kind::Retain) delta.pop_back();
  return delta;
}

// The pointer goes into the vector, so a later set or erase on the same attributes can invalidate
// it.
const Any* find(const Attributes& attributes, const std::string& key) {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}
void set(Attributes& attributes, const std::string& key, Any value) {
  for (auto& [k, v] : attributes) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  attributes.emplace_back(key, std::move(value));
}
void erase(Attributes& attributes, const std::string& key) {
  std::erase_if(attributes, [&](const auto& e) { return e.first == key; });
}

// Gathers a run of one kind in `pending` and emits it when the kind or the relevant attributes
// change. Making "abc" bold adds a bold=true mark before it and a bold=null mark after it: the
// first puts bold in `changed`, the text becomes a pending retain of 3, and the second mark
// flushes that as retain 3 with bold=true before dropping the key.
std::vector<DeltaOp> text_delta(const Changes& c, const Branch* branch) {
  std::vector<DeltaOp> delta;
  Attributes current;  // in force at the walk's position
  Attributes old;      // what was in force before the transaction
  Attributes changed;  // attribute changes over the retained range
  std::optional<DeltaOp::Kind> action;
  DeltaOp pending;
  const Any null_value = Any::null();
  // Inserts take their attributes from `current` and retains from `changed`, both read at the
  // moment of the flush. Whoever alters one of them must therefore flush the matching run first.
  auto add_op = [&] {
    if (!action) return;
    switch (*action) {
      case DeltaOp::Kind::Delete:
        if (pending.length > 0) delta.push_back({.kind = DeltaOp::Kind::Delete, .length = pending.length});
        break;
      case DeltaOp::Kind::Insert:
        if (!pending.text.empty() || !pending.values.empty()) {
          DeltaOp op{.kind = DeltaOp::Kind::Insert, .length = pending.length, .text = pending.text, .values = pending.values};
          for (const auto& [key, value] : current) {
            if (value.kind() != Any::Kind::Null) op.attributes.emplace_back(key, value);
          }
          delta.push_back(std::move(op));
        }
        break;
      case DeltaOp::Kind::Retain:
        if (pending.length > 0) delta.push_back({.kind = DeltaOp::Kind::Retain, .length = pending.length, .attributes = changed});
        break;
    }
    pending = DeltaOp{};
    action.reset();
  };
  auto begin = [&](DeltaOp::Kind kind) {
    // An empty action differs from every kind, so the first run starts here too.
    if (action != kind) {
      add_op();
      action = kind;
    }
  };
  for (const Item* item = branch->start; item != nullptr; item = item->right) {
    if (const auto* format = std::get_if<ContentFormat>(&item->content)) {
      const Any value = parse_json_value(format->json_value);
      const std::string& key = format->key;
      const Any* in_force = find(current, key);
      // May refer into `current`, so it is good only until `current` is updated at the end of this
      // branch.
      const Any& current_value = in_force != nullptr ? *in_force : null_value;
      if (c.adds(item)) {
        // A new mark that repeats the value already in force changes nothing.
        if (!c.deletes(item) && !equal_attr_values(current_value, value)) {
          if (action == DeltaOp::Kind::Retain) add_op();
          const Any* was = find(old, key);
          // Back to the value from before the transaction means the following text needs no change
          // for this key.
          if (equal_attr_values(value, was != nullptr ? *was : null_value)) {
            erase(changed, key);
          } else {
            set(changed, key, value);
          }
        }
      } else if (c.deletes(item)) {
        set(old, key, value);
        // Without the removed mark, the text after it falls back to whatever is in force now,
        // possibly null.
        if (!equal_attr_values(current_value, value)) {
          if (action == DeltaOp::Kind::Retain) add_op();
          set(changed, key, current_value);
        }
      } else if (!item->deleted) {
        set(old, key, value);
        // A surviving mark applied before the transaction as well, so a differing change carried
        // from further left ends here.
        if (const Any* attr = find(changed, key); attr != nullptr && !equal_attr_values(*attr, value)) {
          if (action == DeltaOp::Kind::Retain) add_op();
          if (value.kind() == Any::Kind::Null) {
            erase(changed, key);
          } else {
            set(changed, key, value);
          }
        }
      }
      if (!item->deleted) {
        // The text inserted so far must go out with the attributes that held before this mark.
        if (action == DeltaOp::Kind::Insert) add_op();
        if (value.kind() == Any::Kind::Null) {
          erase(current, key);
        } else {
          set(current, key, value);
        }
      }
      continue;
    }
    const bool is_string = std::holds_alternative<ContentString>(item->content);
    if (!is_string && !std::holds_alternative<ContentEmbed>(item->content) && !std::holds_alternative<ContentType>(item->content)) continue;
    if (c.adds(item)) {
      // Skipped without ending the pending run, so retained text on both sides still merges.
      if (c.deletes(item)) continue;
      if (is_string) {
        begin(DeltaOp::Kind::Insert);
        pending.text += std::get<ContentString>(item->content).utf8;
        // Counts in the item's own length, not in bytes of utf8.
        pending.length += item->length;
      } else {
        // Flushing before and after gives each embed or nested type an insert of its own with
        // length 1.
        add_op();
        action = DeltaOp::Kind::Insert;
        pending.values.push_back(std::holds_alternative<ContentEmbed>(item->content)
                                     ? Value(parse_json_value(std::get<ContentEmbed>(item->content).json))
                                     : value_at(item, 0));
        pending.length = 1;
        add_op();
      }
    } else if (c.deletes(item)) {
      begin(DeltaOp::Kind::Delete);
      pending.length += item->length;
    } else if (!item->deleted) {
      begin(DeltaOp::Kind::Retain);
      pending.length += item->length;
    }
  }
  // The last run is still pending. Marks can split retains, so several bare ones may trail and are
  // dropped; a retain with attributes stays, since it is a formatting change.
  add_op();
  while (!delta.empty() && delta.back().kind == DeltaOp::Kind::Retain && delta.back().attributes.empty()) delta.pop_back();
  return delta;
}

// A map entry points at the key's latest item, with earlier ones to its left. The old value is
// found by stepping left past everything this transaction added: setting a key holding "a" to "b"
// and then "c" reports one update from "a".
std::map<std::string, KeyChange> key_changes(const Changes& c, Branch* branch, const std::set<std::string>& keys) {
  std::map<std::string, KeyChange> out;
  for (const auto& key : keys) {
    auto it = branch->map.find(branch->store->find_key(key));
    if (it == branch->map.end()) continue;
    const Item* item = it->second;
    if (c.adds(item)) {
      const Item* prev = item->left;
      while (prev != nullptr && c.adds(prev)) prev = prev->left;
      // If the earlier item was already deleted before the transaction, the key was absent and
      // this counts as an add. A collected item has no value left to report.
      const bool replaced = prev != nullptr && c.deletes(prev) && !prev->is_gc;
      if (c.deletes(item)) {
        // Set and removed again within the transaction: reported only if an older value was lost
        // with it.
        if (replaced) out[key] = {KeyChange::Action::Delete, last_value(prev)};
      } else if (replaced) {
        out[key] = {KeyChange::Action::Update, last_value(prev)};
      } else {
        out[key] = {KeyChange::Action::Add, std::nullopt};
      }
    } else if (c.deletes(item)) {
      out[key] = {KeyChange::Action::Delete, last_value(item)};
    }
  }
  return out;
}

// Steps from `ancestor` down to `branch`.
std::vector<PathStep> path_between(const Branch* ancestor, const Branch* branch) {
  std::vector<PathStep> path;
  // A root type has no item, so the climb also ends there.
  while (branch != ancestor && branch->item != nullptr) {
    const Item* item = branch->item;
    if (item->parent_sub != nullptr) {
      path.emplace_back(*item->parent_sub);
    } else {
      // Counts only visible content, so the index is the position as a reader of the parent sees
      // it.
      std::uint64_t index = 0;
      for (const Item* i = item->parent->start; i != nullptr && i != item; i = i->right) {
        if (i->visible_countable()) index += i->length;
      }
      path.emplace_back(index);
    }
    branch = item->parent;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// Spares building events nobody receives. Plain observers count only on the type itself, deep ones
// on any ancestor too.
bool wanted(const Branch* branch) {
  for (const Branch* b = branch; b != nullptr; b = b->item != nullptr && !b->item->is_gc ? b->item->parent : nullptr) {
    if (!b->deep_observers.empty() || (b == branch && !b->observers.empty())) return true;
  }
  return false;
}

}  // namespace

Event make_event(const Transaction& txn, Branch* branch, const std::set<std::string>& keys_changed, bool children_changed) {
  const Changes c{txn};
  Event event;
  event.target = Shared(branch);
  event.children_changed = children_changed;
  event.keys_changed = keys_changed;
  if (children_changed) {
    event.delta = branch->kind == TypeKind::Text || branch->kind == TypeKind::XmlText ? text_delta(c, branch) : list_delta(c, branch);
  }
  if (!keys_changed.empty()) event.keys = key_changes(c, branch, keys_changed);
  return event;
}

// Works in three passes: build every event, call the plain observers, then group events by
// ancestor for the deep ones. Building first means that edits made by a callback do not enter the
// deltas. Paths are worked out later, after the plain observers have run.
void call_observers(Transaction& txn) {
  std::vector<std::pair<Branch*, Event>> events;
  for (const auto& entry : txn.changed_) {
    Branch* branch = entry.type;
    // A type deleted in this transaction reports nothing.
    if (branch == nullptr || (branch->item != nullptr && branch->item->deleted) || !wanted(branch)) continue;
    events.emplace_back(branch, make_event(txn, branch, entry.keys, entry.children));
  }
  for (auto& [branch, event] : events) {
    auto observers = branch->observers;  // an observer may unsubscribe
    // Walking the copy means an observer removed by an earlier callback is still called this time.
    for (auto& [id, callback] : observers) callback(event, txn);
  }
  // Deep observers: every ancestor (the type itself included) that is alive
  // gets the events below it.
  std::vector<std::pair<Branch*, std::vector<Event>>> deep;
  for (auto& [branch, event] : events) {
    // Checked again because a plain observer may have deleted the type meanwhile.
    if (branch->item != nullptr && branch->item->deleted) continue;
    for (Branch* b = branch; b != nullptr; b = b->item != nullptr && !b->item->is_gc ? b->item->parent : nullptr) {
      if (b->deep_observers.empty()) continue;
      auto it = std::find_if(deep.begin(), deep.end(), [b](const auto& e) { return e.first == b; });
      if (it == deep.end()) {
        deep.emplace_back(b, std::vector<Event>{});
        // emplace_back can reallocate, so the iterator is taken afresh.
        it = deep.end() - 1;
      }
      // The path depends on the ancestor, so each one gets its own copy. For a text under key
      // "title" of a root map, the root sees ["title"] and the text itself an empty path.
      Event copy = event;
      copy.path = path_between(b, branch);
      it->second.push_back(std::move(copy));
    }
  }
  for (auto& [branch, list] : deep) {
    if (branch->item != nullptr && branch->item->deleted) continue;
    // Events nearest the observed type come first; the stable sort keeps the order of equally deep
    // ones.
    std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return a.path.size() < b.path.size(); });
    auto observers = branch->deep_observers;
    for (auto& [id, callback] : observers) callback(list, txn);
  }
}

// The counter belongs to the store, so ids stay distinct across its types.
std::uint64_t Shared::observe_deep(DeepObserveCallback callback) {
  const std::uint64_t id = branch_->store->next_subscription++;
  branch_->deep_observers.emplace_back(id, std::move(callback));
  return id;
}

// An unknown id removes nothing.
void Shared::unobserve_deep(std::uint64_t subscription) {
  std::erase_if(branch_->deep_observers, [subscription](const auto& e) { return e.first == subscription; });
}

}  // namespace crdt
