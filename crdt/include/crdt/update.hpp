// The version-1 update format: decoding into per-client blocks without a
// document, merging several updates into one, the difference of an update
// against a state vector and the state vector an update covers. Stateless
// functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crdt/content.hpp"
#include "crdt/id.hpp"

namespace crdt {

// One struct of an update as written on the wire, before integration.
struct Block {
  enum class Kind : std::uint8_t { Item, Gc, Skip };
  Kind kind = Kind::Item;
  Id id;
  std::uint64_t length = 0;
  std::optional<Id> origin;
  std::optional<Id> right_origin;
  // Parent, written only when neither origin is: a root type's name or the
  // id of the item that holds the parent type.
  std::optional<std::string> parent_name;
  std::optional<Id> parent_id;
  std::optional<std::string> parent_sub;
  // The map-entry flag as read; it is also set on blocks that have origins,
  // which do not repeat the key. Only an exact re-encoding keeps it.
  bool has_parent_sub_flag = false;
  Content content;

  Id last_id() const { return {id.client, id.clock + length - 1}; }
  // Drops the first `offset` clocks, like integration of an overlapping block.
  void slice_start(std::uint64_t offset);
};

struct DecodedUpdate {
  // Blocks per client in the order written (descending client id), each
  // client's blocks ordered by clock.
  std::vector<std::vector<Block>> clients;
  DeleteSet delete_set;
};

std::expected<DecodedUpdate, DecodeError> decode_update(std::span<const std::uint8_t> update);
std::vector<std::uint8_t> encode_update(const DecodedUpdate& update);

std::expected<std::vector<std::uint8_t>, DecodeError> merge_updates(
    const std::vector<std::span<const std::uint8_t>>& updates);
std::expected<std::vector<std::uint8_t>, DecodeError> diff_update(std::span<const std::uint8_t> update,
                                                                  std::span<const std::uint8_t> state_vector);
std::expected<std::vector<std::uint8_t>, DecodeError> encode_state_vector_from_update(
    std::span<const std::uint8_t> update);

struct UpdateMeta {
  StateVector from;
  StateVector to;
};
std::expected<UpdateMeta, DecodeError> parse_update_meta(std::span<const std::uint8_t> update);

Block clone_block(const Block& block);

// Wire helpers shared with the document encoder.
void write_block(Encoder& encoder, const Block& block, std::uint64_t offset, bool exact = false);
void write_content(Encoder& encoder, const Content& content, std::uint64_t offset);
Content read_content(Decoder& decoder, std::uint8_t info);
std::optional<Block> read_block(Decoder& decoder, ClientId client, Clock clock);

// Receives an update's blocks in wire order as they are read, so that a
// reader can keep them in a form of its own.
class UpdateSink {
 public:
  virtual ~UpdateSink() = default;
  // Before each client's blocks, for clients that write at least one; at
  // most `expected_blocks` follow.
  virtual void begin_client(std::size_t expected_blocks) = 0;
  virtual void take(Block&& block) = 0;
};
// Reads every block of `update` into `sink` and returns its delete set. On an
// error the sink may have taken part of the blocks.
std::expected<DeleteSet, DecodeError> read_update(std::span<const std::uint8_t> update, UpdateSink& sink);

}  // namespace crdt
