// Integrating received updates: structs whose dependencies are known are
// woven in; the rest wait as a pending update until what they need arrives.
#include <algorithm>
#include <cassert>
#include <utility>

#include "store.hpp"

namespace crdt {
namespace {

// A cursor over one client's run of structs. `removed` is set once the unread part has been copied
// to the pending rest, and makes the cursor count as exhausted although `next` goes back to 0.
struct ClientRefs {
  DecodedStruct* structs = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  bool removed = false;
  bool exhausted() const { return removed || next >= size; }
};

// One reusable buffer per element type and thread, so no lock is needed.
template <typename T>
std::vector<T>& spare() {
  thread_local std::vector<T> buffer;
  return buffer;
}

// Empty: give_spare keeps only cleared buffers.
template <typename T>
std::vector<T> take_spare() {
  // The slot is left empty, so a second DecodedStructs alive at the same time, as in a retry, gets
  // a buffer of its own.
  return std::exchange(spare<T>(), {});
}

template <typename T>
void give_spare(std::vector<T>& buffer) {
  // What one very large update took is not kept for good.
  constexpr std::size_t kept_bytes = std::size_t{32} << 20;
  // The larger buffer wins. One that is not kept is freed by its owner as usual.
  if (buffer.capacity() > spare<T>().capacity() && buffer.capacity() * sizeof(T) <= kept_bytes) {
    buffer.clear();
    spare<T>() = std::move(buffer);
  }
}

// The state is the next expected clock: with state 5, clocks 0 to 4 are known.
bool known(const Store& store, Id id) { return id.clock < store.get_state(id.client); }

// Names one client whose structs must come first, or nothing when the item can be placed.
// References to the item's own client are skipped, because the caller has compared the item's
// clock with that client's state already. Further missing dependencies show up when the struct is
// examined again.
std::optional<ClientId> missing_dependency(const Store& store, const Item& item, const StructParent* parent) {
  if (item.origin && item.origin->client != item.id.client && !known(store, *item.origin)) return item.origin->client;
  if (item.right_origin && item.right_origin->client != item.id.client && !known(store, *item.right_origin)) {
    return item.right_origin->client;
  }
  if (parent != nullptr && parent->id && parent->id->client != item.id.client && !known(store, *parent->id)) {
    return parent->id->client;
  }
  return std::nullopt;
}

}  // namespace

DecodedStructs::DecodedStructs() : structs(take_spare<DecodedStruct>()), parents(take_spare<StructParent>()) {}

// Hands back the buffers without freeing the items the structs point to; release_unintegrated has
// to run before this.
DecodedStructs::~DecodedStructs() {
  give_spare(structs);
  give_spare(parents);
}

std::expected<DecodedStructs, DecodeError> Store::decode_structs(std::span<const std::uint8_t> update) {
  // Each struct is read straight into an item of this document: a large
  // update then costs one item per struct and nothing in between.
  struct IntoItems final : UpdateSink {
    Store& store;
    DecodedStructs result;
    explicit IntoItems(Store& s) : store(s) {}
    void begin_client(std::size_t expected_blocks) override {
      auto& structs = result.structs;
      // Begin and end index of the client's structs. The end starts equal to the begin and grows
      // with each block taken.
      result.clients.emplace_back(structs.size(), structs.size());
      if (structs.capacity() - structs.size() < expected_blocks) {
        // At least doubles, so an update with many small clients does not reallocate for each of
        // them. Capacity 100 with 90 used and 20 expected grows to 200, not 110.
        structs.reserve(std::max(structs.size() + expected_blocks, 2 * structs.capacity()));
      }
    }
    void take(Block&& block) override {
      Item* item = store.new_item();
      item->id = block.id;
      item->length = block.length;
      DecodedStruct decoded{item, 0, block.kind, block.has_parent_sub_flag, false};
      if (block.kind == Block::Kind::Item) {
        item->origin = block.origin;
        item->right_origin = block.right_origin;
        item->content = std::move(block.content);
        if (block.parent_name || block.parent_id) {  // a key comes only with one of them
          result.parents.push_back({std::move(block.parent_name), block.parent_id, std::move(block.parent_sub)});
          // A one-based position: the first parent gets 1, and 0 stays for structs without a
          // parent on the wire.
          decoded.parent = static_cast<std::uint32_t>(result.parents.size());
        }
      }
      result.structs.push_back(decoded);
      ++result.clients.back().second;
    }
  } sink(*this);
  auto deletes = read_update(update, sink);
  if (!deletes) {
    // The items read before the error belong to nobody else and would leak.
    release_unintegrated(sink.result);
    return std::unexpected(deletes.error());
  }
  sink.result.delete_set = std::move(*deletes);
  // A member of a local object is not moved implicitly, so the move is spelled out.
  return std::move(sink.result);
}

// Frees the items that the store did not take over: skips, structs already known and structs
// copied to the rest. The pointers are cleared, so a second call finds nothing to free.
void Store::release_unintegrated(DecodedStructs& decoded) {
  for (auto& decoded_struct : decoded.structs) {
    if (!decoded_struct.integrated && decoded_struct.item != nullptr) free_item(decoded_struct.item);
    decoded_struct.item = nullptr;
  }
}

Block Store::struct_as_block(const DecodedStructs& decoded, const DecodedStruct& decoded_struct) const {
  const Item& item = *decoded_struct.item;
  Block block;
  // An integrated item may carry `is_gc` although it was read as an ordinary item. It is then
  // written as a Gc block, with id and length only.
  block.kind = decoded_struct.integrated && item.is_gc ? Block::Kind::Gc : decoded_struct.kind;
  block.id = item.id;
  block.length = item.length;
  if (block.kind != Block::Kind::Item) return block;
  block.origin = item.origin;
  block.right_origin = item.right_origin;
  block.has_parent_sub_flag = decoded_struct.has_parent_sub_flag;
  if (const StructParent* parent = decoded.parent_of(decoded_struct)) {
    block.parent_name = parent->name;
    block.parent_id = parent->id;
    block.parent_sub = parent->sub;
  }
  // A struct can be both in the pending rest and, by an earlier reference,
  // integrated or copied there before: never take its content away.
  block.content = content_clone(item.content);
  return block;
}

// Integrates what it can and returns the rest encoded, or nothing if all went in. It takes clients
// from the highest id down. A struct that needs another client's structs waits on `stack` while
// those are integrated. If they are not in this update either, the whole stack goes to the rest,
// together with the later structs of the clients involved.
std::optional<PendingStructs> Store::integrate_structs(Transaction& txn, DecodedStructs& decoded) {
  std::map<ClientId, ClientRefs> refs;
  for (const auto& [begin, end] : decoded.clients) {
    DecodedStruct* structs = decoded.structs.data() + begin;
    // Relies on each listed client having at least one struct, which read_update promises for
    // begin_client.
    const ClientId client = structs->item->id.client;
    refs[client] = ClientRefs{structs, end - begin, 0, false};
    // Room for every struct at once: a large update would regrow it many times.
    if (auto& store_structs = clients[client]; store_structs.capacity() < store_structs.size() + (end - begin)) {
      store_structs.reserve(store_structs.size() + (end - begin));
    }
  }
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

  std::vector<DecodedStruct*> stack;
  std::map<ClientId, std::vector<Block>> rest;
  StateVector missing;
  auto update_missing = [&](ClientId client, Clock clock) {
    // Keeps the lowest clock per client. The `has` test is needed because `get` answers 0 for an
    // absent client, which would pass for a lower clock.
    if (!missing.has(client) || missing.get(client) > clock) missing.set(client, clock);
  };
  // The next expected clock of each client met so far, looked up in the store once and then
  // advanced along with each integration.
  std::unordered_map<ClientId, Clock> state;
  auto add_stack_to_rest = [&]() {
    for (DecodedStruct* pending : stack) {
      const ClientId client = pending->item->id.client;
      auto it = refs.find(client);
      if (it != refs.end() && !it->second.removed) {
        ClientRefs& inapplicable = it->second;
        // Steps back over the struct taken last, so that it is part of the rest. If struct 2 of 0
        // to 4 was just taken, `next` is 3 and structs 2 to 4 are copied. The later ones cannot go
        // in before it, as a client's clocks must be integrated without gaps.
        if (inapplicable.next > 0) --inapplicable.next;
        std::vector<Block> remaining;
        for (std::size_t i = inapplicable.next; i < inapplicable.size; ++i) {
          remaining.push_back(struct_as_block(decoded, inapplicable.structs[i]));
        }
        rest[client] = std::move(remaining);
        inapplicable.removed = true;
        inapplicable.next = 0;
      } else {
        auto& single = rest[client];
        single.clear();
        single.push_back(struct_as_block(decoded, *pending));
      }
      std::erase(client_ids, client);
    }
    stack.clear();
  };

  ClientRefs* target = next_target();
  if (target == nullptr) return std::nullopt;
  DecodedStruct* head = &target->structs[target->next++];

  while (true) {
    Item* const item = head->item;
    // A Skip marks a gap and advances no state. The struct after it then waits, unless the gap was
    // filled earlier.
    if (head->kind != Block::Kind::Skip) {
      auto [state_it, inserted] = state.try_emplace(item->id.client, 0);
      if (inserted) state_it->second = get_state(item->id.client);
      const Clock local_clock = state_it->second;
      const StructParent* wire_parent = decoded.parent_of(*head);
      if (local_clock < item->id.clock) {
        // An earlier update of the same client is missing.
        stack.push_back(head);
        // The clock just before the struct is the last one it needs. With state 5 and a struct at
        // 10 this records 9, and apply_update retries once the state has passed 9. The subtraction
        // cannot wrap, as the struct's clock is above the state.
        update_missing(item->id.client, item->id.clock - 1);
        add_stack_to_rest();
      } else if (auto dependency = missing_dependency(*this, *item, wire_parent)) {
        stack.push_back(head);
        auto it = refs.find(*dependency);
        if (it == refs.end() || it->second.exhausted()) {
          // Depends on an update that has not arrived yet.
          update_missing(*dependency, get_state(*dependency));
          // The clock recorded is the dependency's current state, so any progress of that client
          // triggers a retry: with state 5, the arrival of clock 5 is enough.
          add_stack_to_rest();
        } else {
          // Takes the dependency's next struct first; the waiting one is popped and checked again
          // afterwards. If it needs clock 7 and the client stands at 5 with structs of length one,
          // this happens three times.
          head = &it->second.structs[it->second.next++];
          continue;
        }
      } else {
        // How many of the struct's clocks are known already. With state 12, a struct at 10 of
        // length 5 has offset 2, and just clocks 12 to 14 are new. An offset of at least the
        // length means nothing is new: the item stays unintegrated and is released later.
        const std::uint64_t offset = local_clock - item->id.clock;
        // Resolve neighbours and parent; this also cuts items at the origins,
        // even for a struct that turns out to be known already.
        Item* left = nullptr;
        Item* right = nullptr;
        std::optional<Id> origin;
        std::optional<Id> right_origin;
        Branch* parent = nullptr;
        const std::string* parent_sub = nullptr;
        const bool is_item = head->kind == Block::Kind::Item;
        if (is_item) {
          // Checked again because missing_dependency does not look at origins of the item's own
          // client.
          if (item->origin && known(*this, *item->origin)) {
            left = get_item_clean_end(txn, *item->origin);
            origin = left->last_id();
          }
          if (item->right_origin && known(*this, *item->right_origin)) {
            right = get_item_clean_start(txn, *item->right_origin);
            right_origin = right->id;
          }
          if ((left != nullptr && left->is_gc) || (right != nullptr && right->is_gc)) {
            parent = nullptr;
          } else if (wire_parent == nullptr) {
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
            if (wire_parent->name) {
              parent = root(*wire_parent->name);
            } else if (known(*this, *wire_parent->id)) {
              Item* parent_item = get_item(*wire_parent->id);
              auto* type = parent_item->is_gc ? nullptr : std::get_if<ContentType>(&parent_item->content);
              // The parent stays null when its item was collected or no longer holds a type.
              parent = type != nullptr ? type->type.get() : nullptr;
            }
            // Items keep a pointer to the key, and the string read from the wire goes away with
            // `decoded`, so the pointer has to refer to the interned copy.
            if (wire_parent->sub) parent_sub = intern(*wire_parent->sub);
          }
        }
        if (offset < item->length) {
          const Clock end = item->id.clock + item->length;
          // From here on the item belongs to the store, and release_unintegrated must not free it.
          head->integrated = true;
          if (is_item) {
            item->left = left;
            item->right = right;
            item->origin = origin;
            item->right_origin = right_origin;
            item->parent = parent;
            item->parent_sub = parent_sub;
            integrate(txn, item, offset);
          } else {
            // Cuts off the known part: clock 10, length 5 and offset 2 become clock 12, length 3.
            // The content is built after that so that its length matches.
            item->id.clock += offset;
            item->length -= offset;
            item->is_gc = true;
            item->deleted = true;
            item->content = ContentDeleted{item->length};
            add_struct(item);
          }
          state_it->second = end;
        }
      }
    }
    // Waiting structs go first, latest on top, since their dependency may just have been met.
    if (!stack.empty()) {
      head = stack.back();
      stack.pop_back();
    } else if (target != nullptr && !target->exhausted()) {
      head = &target->structs[target->next++];
    } else {
      target = next_target();
      if (target == nullptr) break;
      head = &target->structs[target->next++];
    }
  }
  if (rest.empty()) return std::nullopt;
  DecodedUpdate rest_update;
  // The map is ascending, while updates list clients in descending order.
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) rest_update.clients.push_back(std::move(it->second));
  return PendingStructs{std::move(missing), encode_update(rest_update)};
}

// Deletes the ranges whose clocks are known and returns the others as an encoded update, or
// nothing if none are left.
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
      // Splits off the unknown tail. With state 10, the range 8 to 12 leaves 10 to 12 for later,
      // while 8 and 9 are deleted now.
      if (state < end) unapplied.add(client, state, end - state);
      auto& structs = clients.at(client);
      std::size_t index = find_index(structs, clock);
      Item* item = structs[index];
      // The range starts inside a live item, so the part before it is split off and kept. For an
      // item 5 to 9 and a range 7 to 8, this leaves 5 to 6 and moves on to 7 to 9. Items already
      // deleted need no cut.
      if (!item->deleted && item->id.clock < clock) {
        structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index) + 1, split_item(txn, item, clock - item->id.clock));
        ++index;
      }
      while (index < structs.size()) {
        item = structs[index++];
        if (item->id.clock >= end) break;
        if (item->deleted) continue;
        if (end < item->id.clock + item->length) {
          // `index` already points past the item, so its tail lands right behind it. In the
          // example, 9 is split off and 7 to 8 deleted; the next pass meets 9 and stops.
          structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index), split_item(txn, item, end - item->id.clock));
        }
        delete_item(txn, item);
      }
    }
  }
  if (unapplied.empty()) return std::nullopt;
  Encoder encoder;
  // Zero clients with structs: the result is a complete update holding deletions alone, which
  // merge_updates and decode_update can read.
  encoder.write_var_uint(0);
  unapplied.encode(encoder);
  return encoder.take();
}

// Structs go in before deletions, so that a deletion finds items arriving in the same update. What
// was pending is then tried again: deletions each time, structs only if a client they wait for has
// advanced.
void Store::apply_update(Transaction& txn, DecodedStructs decoded) {
  auto rest = integrate_structs(txn, decoded);
  // The rest holds copies, so the items left over can be freed here.
  release_unintegrated(decoded);
  bool retry = false;
  if (pending_structs) {
    for (const auto& [client, clock] : pending_structs->missing.clocks()) {
      // Compares the old pending clocks with the state after this update. The new rest needs no
      // such test, having just been tried.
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
      // Both were read from updates that decoded: a merge that fails is a bug,
      // and keeps what was pending.
      auto merged = merge_updates({pending_structs->update, rest->update});
      assert(merged.has_value());
      if (merged) pending_structs->update = std::move(*merged);
    }
  } else {
    pending_structs = std::move(rest);
  }
  auto delete_rest = apply_delete_set(txn, decoded.delete_set);
  if (pending_delete_set) {
    // Written by this store, so it decodes; should it not (a bug), it stays pending.
    auto pending_deletes = decode_update(*pending_delete_set);
    assert(pending_deletes.has_value());
    // Tried after the structs above, as they may have brought the items these deletions were
    // waiting for.
    auto delete_rest2 = pending_deletes ? apply_delete_set(txn, pending_deletes->delete_set) : pending_delete_set;
    if (delete_rest && delete_rest2) {
      auto merged = merge_updates({*delete_rest, *delete_rest2});
      assert(merged.has_value());
      if (merged) pending_delete_set = std::move(*merged);
    } else {
      pending_delete_set = delete_rest ? std::move(delete_rest) : std::move(delete_rest2);
    }
  } else {
    pending_delete_set = std::move(delete_rest);
  }
  if (retry) {
    std::vector<std::uint8_t> pending_update = std::move(pending_structs->update);
    auto pending_decoded = decode_structs(pending_update);
    assert(pending_decoded.has_value());
    if (pending_decoded) {
      // Cleared before the recursive call, which would otherwise merge its own rest with the
      // update it is working on. That call sets it again if something still cannot be applied.
      pending_structs.reset();
      apply_update(txn, std::move(*pending_decoded));
    } else {
      pending_structs->update = std::move(pending_update);
    }
  }
}

}  // namespace crdt
