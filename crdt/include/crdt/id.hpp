// Identity of every inserted element (client id and per-client clock), state
// vectors and delete sets as exchanged by Yjs peers. Plain value types.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "crdt/encoding.hpp"

namespace crdt {

using ClientId = std::uint64_t;
using Clock = std::uint64_t;

struct Id {
  ClientId client = 0;
  Clock clock = 0;
  bool operator==(const Id&) const = default;
};

// Malformed input from a peer; `message` says what could not be read.
struct DecodeError {
  std::string message;
  std::string to_string() const { return message; }
};

// For each client, how many of its clocks are known (the next expected clock).
// Kept as a sorted flat list: documents have few clients and a transaction
// copies its state vector twice.
class StateVector {
 public:
  using Entries = std::vector<std::pair<ClientId, Clock>>;
  Clock get(ClientId client) const {
    auto it = find(client);
    return it != clocks_.end() && it->first == client ? it->second : 0;
  }
  bool has(ClientId client) const {
    auto it = find(client);
    return it != clocks_.end() && it->first == client;
  }
  void set(ClientId client, Clock clock) {
    auto it = find(client);
    if (it != clocks_.end() && it->first == client) {
      it->second = clock;
    } else {
      clocks_.insert(it, {client, clock});
    }
  }
  // Ascending client order.
  const Entries& clocks() const { return clocks_; }
  bool operator==(const StateVector&) const = default;

  // Written in descending client order, as JavaScript peers do.
  void encode(Encoder& encoder) const;
  std::vector<std::uint8_t> encode() const;
  static std::expected<StateVector, DecodeError> decode(std::span<const std::uint8_t> bytes);
  static StateVector decode(Decoder& decoder);

 private:
  Entries::const_iterator find(ClientId client) const {
    return std::lower_bound(clocks_.begin(), clocks_.end(), client,
                            [](const auto& entry, ClientId c) { return entry.first < c; });
  }
  Entries::iterator find(ClientId client) {
    return std::lower_bound(clocks_.begin(), clocks_.end(), client,
                            [](const auto& entry, ClientId c) { return entry.first < c; });
  }
  Entries clocks_;
};

struct DeleteRange {
  Clock clock = 0;
  Clock length = 0;
  bool operator==(const DeleteRange&) const = default;
};

// Deleted clock ranges per client. After `sort_and_merge` each client's ranges
// are ordered and neither overlap nor touch.
class DeleteSet {
 public:
  void add(ClientId client, Clock clock, Clock length) {
    if (length == 0) return;
    auto [it, inserted] = clients_.try_emplace(client);
    if (inserted) order_.push_back(client);
    it->second.push_back({clock, length});
  }
  // Clients in the order they first gained a range (for a decoded set, the
  // order written). Peers walk received deletions in this order, and what
  // they tidy up afterwards depends on it.
  std::vector<ClientId> client_order() const;
  void sort_and_merge();
  bool contains(Id id) const;
  bool empty() const { return clients_.empty(); }
  const std::map<ClientId, std::vector<DeleteRange>>& clients() const { return clients_; }
  std::map<ClientId, std::vector<DeleteRange>>& clients() { return clients_; }
  void merge_from(const DeleteSet& other);
  bool operator==(const DeleteSet& other) const { return clients_ == other.clients_; }

  void encode(Encoder& encoder) const;
  static DeleteSet decode(Decoder& decoder);

 private:
  std::map<ClientId, std::vector<DeleteRange>> clients_;
  std::vector<ClientId> order_;
};

}  // namespace crdt
