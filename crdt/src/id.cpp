/*
 * Converts per-client clocks and ranges of deleted clocks to and from bytes, and keeps the ranges
 * searchable. The decode functions that take a Decoder stop at the first failed read and return
 * what they have, so their caller must ask the decoder whether it failed. decode appends ranges in
 * the order they arrive; sort_and_merge restores the order that contains depends on, and
 * merge_from ends with it. order_ remembers the order in which clients first appeared, which
 * merge_from passes on, while encode goes by clients_ alone.
 */
#include "crdt/id.hpp"

#include <algorithm>
#include <unordered_set>

namespace crdt {

void StateVector::encode(Encoder& encoder) const {
  encoder.write_var_uint(clocks_.size());
  for (auto it = clocks_.rbegin(); it != clocks_.rend(); ++it) {
    encoder.write_var_uint(it->first);
    encoder.write_var_uint(it->second);
  }
}

std::vector<std::uint8_t> StateVector::encode() const {
  Encoder encoder;
  encode(encoder);
  return encoder.take();
}

StateVector StateVector::decode(Decoder& decoder) {
  StateVector result;
  const auto count = decoder.read_var_uint();
  // The count comes from the input: nothing is reserved for it, and a failed read ends the loop
  // however large it is.
  for (std::uint64_t i = 0; i < count && !decoder.failed(); ++i) {
    const auto client = decoder.read_var_uint();
    const auto clock = decoder.read_var_uint();
    if (!decoder.failed()) result.set(client, clock);
  }
  return result;
}

std::expected<StateVector, DecodeError> StateVector::decode(std::span<const std::uint8_t> bytes) {
  Decoder decoder(bytes, Decoder::Integers::JavaScript);
  auto result = decode(decoder);
  if (decoder.failed()) return std::unexpected(DecodeError{decoder.error()});
  return result;
}

// Sorts by start, then compacts in place, with `write` at the last range kept. Touching ranges
// join too: {0,3}, {3,2}, {7,1} become {0,5}, {7,1}.
void DeleteSet::sort_and_merge() {
  for (auto& [client, ranges] : clients_) {
    std::sort(ranges.begin(), ranges.end(), [](const DeleteRange& a, const DeleteRange& b) { return a.clock < b.clock; });
    std::size_t write = 0;
    for (std::size_t read = 1; read < ranges.size(); ++read) {
      auto& left = ranges[write];
      const auto& right = ranges[read];
      if (left.clock + left.length >= right.clock) {
        // The max keeps a range that encloses the next one: {0,10} followed by {2,3} stays 10
        // long, not 5.
        left.length = std::max(left.length, right.clock + right.length - left.clock);
      } else {
        ranges[++write] = right;
      }
    }
    if (!ranges.empty()) ranges.resize(write + 1);
  }
}

bool DeleteSet::contains(Id id) const {
  auto it = clients_.find(id.client);
  if (it == clients_.end()) return false;
  const auto& ranges = it->second;
  // Needs sorted, merged ranges: then the last range starting at or before the clock is the sole
  // candidate. With {0,5}, {7,1}, clock 5 picks {0,5} and fails, since 5 is its exclusive end.
  auto pos = std::upper_bound(ranges.begin(), ranges.end(), id.clock,
                              [](Clock clock, const DeleteRange& r) { return clock < r.clock; });
  if (pos == ranges.begin()) return false;
  --pos;
  return id.clock < pos->clock + pos->length;
}

std::vector<ClientId> DeleteSet::client_order() const {
  // A received set can name many clients: membership by hash, not by
  // searching `out`, keeps this linear.
  std::vector<ClientId> out;
  out.reserve(clients_.size());
  std::unordered_set<ClientId> taken;
  for (ClientId client : order_) {
    // order_ may still name a client whose entry was erased, as decode does when a client's first
    // range cannot be read.
    if (clients_.contains(client) && taken.insert(client).second) out.push_back(client);
  }
  if (out.size() == clients_.size()) return out;
  // Entries made through clients() come last, highest client first.
  for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) {
    if (taken.insert(it->first).second) out.push_back(it->first);
  }
  return out;
}

void DeleteSet::merge_from(const DeleteSet& other) {
  for (ClientId client : other.client_order()) {
    const auto& ranges = other.clients_.at(client);
    auto [it, inserted] = clients_.try_emplace(client);
    if (inserted) order_.push_back(client);
    it->second.insert(it->second.end(), ranges.begin(), ranges.end());
  }
  sort_and_merge();
}

void DeleteSet::encode(Encoder& encoder) const {
  encoder.write_var_uint(clients_.size());
  for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) {
    encoder.write_var_uint(it->first);
    encoder.write_var_uint(it->second.size());
    for (const auto& range : it->second) {
      encoder.write_var_uint(range.clock);
      encoder.write_var_uint(range.length);
    }
  }
}

DeleteSet DeleteSet::decode(Decoder& decoder) {
  DeleteSet result;
  const auto count = decoder.read_var_uint();
  for (std::uint64_t i = 0; i < count && !decoder.failed(); ++i) {
    const auto client = decoder.read_var_uint();
    const auto ranges = decoder.read_var_uint();
    if (ranges == 0 || decoder.failed()) continue;
    // Empty ranges are kept: merging passes them on as peers do.
    auto [it, inserted] = result.clients_.try_emplace(client);
    if (inserted) result.order_.push_back(client);
    for (std::uint64_t j = 0; j < ranges && !decoder.failed(); ++j) {
      const auto clock = decoder.read_var_uint();
      auto length = decoder.read_var_uint();
      // No struct reaches past the largest integer, so neither need a
      // deletion; cut there, a merge of such ranges would write a length that
      // no peer reads back.
      length = std::min(length, decoder.max_integer() - clock);
      if (!decoder.failed()) it->second.push_back({clock, length});
    }
    if (it->second.empty()) result.clients_.erase(it);
  }
  // Ranges are still unsorted here, so sort_and_merge has to run before contains is asked.
  return result;
}

}  // namespace crdt
