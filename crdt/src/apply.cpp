// Integrating received updates: structs whose dependencies are known are
// woven in; the rest wait as a pending update until what they need arrives.
#include <algorithm>
#include <cassert>

#include "store.hpp"

namespace crdt {
namespace {

struct ClientRefs {
  std::vector<Block>* blocks = nullptr;
  std::size_t next = 0;
  bool removed = false;
  bool exhausted() const { return removed || next >= blocks->size(); }
};

bool known(const Store& store, Id id) { return id.clock < store.get_state(id.client); }

std::optional<ClientId> missing_dependency(const Store& store, const Block& block) {
  if (block.origin && block.origin->client != block.id.client && !known(store, *block.origin)) return block.origin->client;
  if (block.right_origin && block.right_origin->client != block.id.client && !known(store, *block.right_origin)) {
    return block.right_origin->client;
  }
  if (block.parent_id && block.parent_id->client != block.id.client && !known(store, *block.parent_id)) {
    return block.parent_id->client;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PendingStructs> Store::integrate_structs(Transaction& txn, DecodedUpdate& decoded) {
  std::map<ClientId, ClientRefs> refs;
  for (auto& blocks : decoded.clients) refs[blocks.front().id.client] = ClientRefs{&blocks, 0, false};
  std::vector<ClientId> client_ids;
  for (const auto& [client, r] : refs) client_ids.push_back(client);  // ascending; taken from the back
  if (client_ids.empty()) return std::nullopt;

  auto next_target = [&]() -> ClientRefs* {
    while (!client_ids.empty()) {
      ClientRefs& target = refs[client_ids.back()];
      if (!target.exhausted()) return &target;
      client_ids.pop_back();
    }
    return nullptr;
  };

  std::vector<Block*> stack;
  std::map<ClientId, std::vector<Block>> rest;
  StateVector missing;
  auto update_missing = [&](ClientId client, Clock clock) {
    if (!missing.has(client) || missing.get(client) > clock) missing.set(client, clock);
  };
  std::unordered_map<ClientId, Clock> state;
  auto add_stack_to_rest = [&]() {
    for (Block* block : stack) {
      const ClientId client = block->id.client;
      auto it = refs.find(client);
      if (it != refs.end() && !it->second.removed) {
        ClientRefs& inapplicable = it->second;
        if (inapplicable.next > 0) --inapplicable.next;
        std::vector<Block> remaining;
        for (std::size_t i = inapplicable.next; i < inapplicable.blocks->size(); ++i) {
          remaining.push_back(clone_block((*inapplicable.blocks)[i]));
        }
        rest[client] = std::move(remaining);
        inapplicable.removed = true;
        inapplicable.next = 0;
      } else {
        auto& single = rest[client];
        single.clear();
        single.push_back(clone_block(*block));
      }
      std::erase(client_ids, client);
    }
    stack.clear();
  };

  ClientRefs* target = next_target();
  if (target == nullptr) return std::nullopt;
  Block* head = &(*target->blocks)[target->next++];

  while (true) {
    if (head->kind != Block::Kind::Skip) {
      auto [state_it, inserted] = state.try_emplace(head->id.client, 0);
      if (inserted) state_it->second = get_state(head->id.client);
      const Clock local_clock = state_it->second;
      if (local_clock < head->id.clock) {
        // An earlier update of the same client is missing.
        stack.push_back(head);
        update_missing(head->id.client, head->id.clock - 1);
        add_stack_to_rest();
      } else if (auto dependency = missing_dependency(*this, *head)) {
        stack.push_back(head);
        auto it = refs.find(*dependency);
        if (it == refs.end() || it->second.exhausted()) {
          // Depends on an update that has not arrived yet.
          update_missing(*dependency, get_state(*dependency));
          add_stack_to_rest();
        } else {
          head = &(*it->second.blocks)[it->second.next++];
          continue;
        }
      } else {
        const std::uint64_t offset = local_clock - head->id.clock;
        // Resolve neighbours and parent; this also cuts items at the origins.
        Item* left = nullptr;
        Item* right = nullptr;
        std::optional<Id> origin;
        std::optional<Id> right_origin;
        Branch* parent = nullptr;
        const std::string* parent_sub = nullptr;
        const bool is_item = head->kind == Block::Kind::Item;
        if (is_item) {
          if (head->origin && known(*this, *head->origin)) {
            left = get_item_clean_end(txn, *head->origin);
            origin = left->last_id();
          }
          if (head->right_origin && known(*this, *head->right_origin)) {
            right = get_item_clean_start(txn, *head->right_origin);
            right_origin = right->id;
          }
          if ((left != nullptr && left->is_gc) || (right != nullptr && right->is_gc)) {
            parent = nullptr;
          } else if (!head->parent_name && !head->parent_id) {
            // The left neighbour decides, as on every other peer: taking the
            // right one could place an item beside a left one of another type.
            if (left != nullptr) {
              parent = left->parent;
              parent_sub = left->parent_sub;
            } else if (right != nullptr) {
              parent = right->parent;
              parent_sub = right->parent_sub;
            }
          } else {
            if (head->parent_name) {
              parent = root(*head->parent_name);
            } else if (known(*this, *head->parent_id)) {
              Item* parent_item = get_item(*head->parent_id);
              auto* type = parent_item->is_gc ? nullptr : std::get_if<ContentType>(&parent_item->content);
              parent = type != nullptr ? type->type.get() : nullptr;
            }
            if (head->parent_sub) parent_sub = intern(*head->parent_sub);
          }
        }
        if (offset < head->length) {
          Item* item = new_item();
          item->id = head->id;
          item->length = head->length;
          if (is_item) {
            item->left = left;
            item->right = right;
            item->origin = origin;
            item->right_origin = right_origin;
            item->parent = parent;
            item->parent_sub = parent_sub;
            item->content = std::move(head->content);
            integrate(txn, item, offset);
          } else {
            item->id.clock += offset;
            item->length -= offset;
            item->is_gc = true;
            item->deleted = true;
            item->content = ContentDeleted{item->length};
            add_struct(item);
          }
          state[head->id.client] = head->id.clock + head->length;
        }
      }
    }
    if (!stack.empty()) {
      head = stack.back();
      stack.pop_back();
    } else if (target != nullptr && !target->exhausted()) {
      head = &(*target->blocks)[target->next++];
    } else {
      target = next_target();
      if (target == nullptr) break;
      head = &(*target->blocks)[target->next++];
    }
  }
  if (rest.empty()) return std::nullopt;
  DecodedUpdate rest_update;
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) rest_update.clients.push_back(std::move(it->second));
  return PendingStructs{std::move(missing), encode_update(rest_update)};
}

std::optional<std::vector<std::uint8_t>> Store::apply_delete_set(Transaction& txn, const DeleteSet& deletes) {
  DeleteSet unapplied;
  // In the order written: what the deletions make peers tidy up depends on it.
  for (const ClientId client : deletes.client_order()) {
    const auto& ranges = deletes.clients().at(client);
    const Clock state = get_state(client);
    for (const auto& range : ranges) {
      const Clock clock = range.clock;
      const Clock end = range.clock + range.length;
      if (clock >= state) {
        unapplied.add(client, clock, end - clock);
        continue;
      }
      if (state < end) unapplied.add(client, state, end - state);
      auto& structs = clients.at(client);
      std::size_t index = find_index(structs, clock);
      Item* item = structs[index];
      if (!item->deleted && item->id.clock < clock) {
        structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index) + 1, split_item(txn, item, clock - item->id.clock));
        ++index;
      }
      while (index < structs.size()) {
        item = structs[index++];
        if (item->id.clock >= end) break;
        if (item->deleted) continue;
        if (end < item->id.clock + item->length) {
          structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index), split_item(txn, item, end - item->id.clock));
        }
        delete_item(txn, item);
      }
    }
  }
  if (unapplied.empty()) return std::nullopt;
  Encoder encoder;
  encoder.write_var_uint(0);
  unapplied.encode(encoder);
  return encoder.take();
}

void Store::apply_update(Transaction& txn, DecodedUpdate decoded) {
  auto rest = integrate_structs(txn, decoded);
  bool retry = false;
  if (pending_structs) {
    for (const auto& [client, clock] : pending_structs->missing.clocks()) {
      if (clock < get_state(client)) {
        retry = true;
        break;
      }
    }
    if (rest) {
      for (const auto& [client, clock] : rest->missing.clocks()) {
        if (!pending_structs->missing.has(client) || pending_structs->missing.get(client) > clock) {
          pending_structs->missing.set(client, clock);
        }
      }
      auto merged = merge_updates({pending_structs->update, rest->update});
      assert(merged.has_value());
      pending_structs->update = std::move(*merged);
    }
  } else {
    pending_structs = std::move(rest);
  }
  auto delete_rest = apply_delete_set(txn, decoded.delete_set);
  if (pending_delete_set) {
    auto pending_deletes = decode_update(*pending_delete_set);
    assert(pending_deletes.has_value());
    auto delete_rest2 = apply_delete_set(txn, pending_deletes->delete_set);
    if (delete_rest && delete_rest2) {
      auto merged = merge_updates({*delete_rest, *delete_rest2});
      assert(merged.has_value());
      pending_delete_set = std::move(*merged);
    } else {
      pending_delete_set = delete_rest ? std::move(delete_rest) : std::move(delete_rest2);
    }
  } else {
    pending_delete_set = std::move(delete_rest);
  }
  if (retry) {
    std::vector<std::uint8_t> pending_update = std::move(pending_structs->update);
    pending_structs.reset();
    auto pending_decoded = decode_update(pending_update);
    assert(pending_decoded.has_value());
    apply_update(txn, std::move(*pending_decoded));
  }
}

}  // namespace crdt
