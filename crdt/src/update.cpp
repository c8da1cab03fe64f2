/*
 * Reads, writes and combines encoded updates without needing a document store. An update is a list
 * of client groups, each a run of blocks behind one starting clock, followed by a delete set.
 * read_update decodes blocks one by one into a sink and decode_update collects them in memory;
 * merge_updates and diff_update then walk them with BlockReader and hand them to BlockWriter,
 * which regroups them and can begin a block partway through. Decoding errors stay set in the
 * Decoder, so loops test failed() and the entry points turn it into a DecodeError.
 */
#include "crdt/update.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "json_syntax.hpp"

namespace crdt {
namespace {

// Clocks stay within JavaScript's safe integer range so peers agree on them.
constexpr std::uint64_t max_clock = (std::uint64_t{1} << 53) - 1;

void write_id(Encoder& encoder, Id id) {
  encoder.write_var_uint(id.client);
  encoder.write_var_uint(id.clock);
}

// JSON text inside content: JavaScript peers parse it as they read, and
// refuse the update when it does not parse. Legacy JSON content writes
// undefined as its name.
enum class Undefined : bool { Refused, Allowed };
std::string read_json(Decoder& decoder, Undefined undefined = Undefined::Refused) {
  std::string text = decoder.read_var_string();
  if (undefined == Undefined::Allowed && text == "undefined") return text;
  if (!decoder.failed() && !is_json_text(text)) decoder.fail("invalid JSON in content");
  return text;
}

Id read_id(Decoder& decoder) {
  Id id;
  id.client = decoder.read_var_uint();
  id.clock = decoder.read_var_uint();
  return id;
}

}  // namespace

// Copies field by field because the content has to go through content_clone. A field added to
// Block must be added here as well, or merged updates lose it.
Block clone_block(const Block& block) {
  Block copy;
  copy.kind = block.kind;
  copy.id = block.id;
  copy.length = block.length;
  copy.origin = block.origin;
  copy.right_origin = block.right_origin;
  copy.parent_name = block.parent_name;
  copy.parent_id = block.parent_id;
  copy.parent_sub = block.parent_sub;
  copy.has_parent_sub_flag = block.has_parent_sub_flag;
  copy.content = content_clone(block.content);
  return copy;
}

namespace {

// Walks every block of a decoded update in wire order.
class BlockReader {
 public:
  // Settling at once makes current() valid from the start, even when the first group is empty or
  // begins with skips to pass over.
  BlockReader(DecodedUpdate& update, bool skip_skips) : update_(update), skip_skips_(skip_skips) { settle(); }
  Block* current() { return client_ < update_.clients.size() ? &update_.clients[client_][index_] : nullptr; }
  Block* next() {
    ++index_;
    settle();
    return current();
  }

 private:
  // Keeps the rule that current() relies on: either the two indexes name an existing block that is
  // not to be passed over, or client_ is past the last group.
  void settle() {
    while (client_ < update_.clients.size()) {
      auto& blocks = update_.clients[client_];
      if (index_ < blocks.size()) {
        if (skip_skips_ && blocks[index_].kind == Block::Kind::Skip) {
          ++index_;
          continue;
        }
        return;
      }
      ++client_;
      index_ = 0;
    }
  }
  DecodedUpdate& update_;
  bool skip_skips_;
  std::size_t client_ = 0;
  std::size_t index_ = 0;
};

// Groups consecutive blocks of one client behind a header, counting them,
// and prefixes the number of groups once everything is written.
class BlockWriter {
 public:
  // Only the first block's clock goes on the wire, moved by its offset: a block at clock 10 with
  // offset 3 gives a header clock of 13. Readers derive later clocks by adding lengths, so callers
  // must pass a client's blocks without gaps and put a skip where one exists.
  void write(const Block& block, std::uint64_t offset) {
    if (written_ > 0 && client_ != block.id.client) flush();
    if (written_ == 0) {
      client_ = block.id.client;
      current_.write_var_uint(block.id.client);
      current_.write_var_uint(block.id.clock + offset);
    }
    write_block(current_, block, offset);
    ++written_;
  }
  // Returns the open encoder, not its bytes, because callers still append the delete set.
  Encoder finish() {
    flush();
    Encoder out;
    out.write_var_uint(groups_.size());
    for (auto& [count, bytes] : groups_) {
      out.write_var_uint(count);
      out.write_bytes(bytes);
    }
    return out;
  }

 private:
  void flush() {
    if (written_ == 0) return;
    groups_.emplace_back(written_, current_.take());
    current_ = Encoder{};
    written_ = 0;
  }
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> groups_;
  Encoder current_;
  // Meaningful only while written_ is above zero; 0 is a possible client id and cannot serve as a
  // marker for none.
  ClientId client_ = 0;
  std::uint64_t written_ = 0;
};

// Array.prototype.sort as node's engine runs it on arrays shorter than 64
// (one run, extended by binary insertion), with a three-way comparator that
// need not be consistent. Longer arrays fall back to a stable sort, which
// agrees wherever the comparator is consistent.
template <typename T, typename Compare>
void js_sort(std::vector<T>& items, Compare compare) {
  const std::size_t n = items.size();
  if (n < 2) return;
  if (n >= 64) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return compare(a, b) < 0; });
    return;
  }
  // Finds the leading run that is already in order. A descending run must fall strictly, so that
  // reversing it never swaps equal elements. For 3, 2, 1, 2 the run is 3, 2, 1; it becomes 1, 2, 3
  // and the last 2 is then inserted behind the other 2.
  std::size_t run = 2;
  const bool descending = compare(items[1], items[0]) < 0;
  for (std::size_t i = 2; i < n; ++i) {
    const int order = compare(items[i], items[i - 1]);
    if (descending ? order >= 0 : order < 0) break;
    ++run;
  }
  if (descending) std::reverse(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(run));
  for (std::size_t start = run; start < n; ++start) {
    T pivot = items[start];
    std::size_t left = 0;
    std::size_t right = start;
    while (left < right) {
      const std::size_t mid = left + ((right - left) >> 1);
      // An equal element sends the search to the right, so the pivot lands behind its equals and
      // keeps its input order.
      if (compare(pivot, items[mid]) < 0) {
        right = mid;
      } else {
        left = mid + 1;
      }
    }
    for (std::size_t i = start; i > left; --i) items[i] = items[i - 1];
    items[left] = pivot;
  }
}

bool try_merge_blocks(Block& left, const Block& right) {
  // Only garbage-collected ranges and skips join while merging updates.
  if (left.kind != right.kind || left.kind == Block::Kind::Item) return false;
  // Adds lengths without looking at clocks, so `right` must begin exactly where `left` ends.
  left.length += right.length;
  return true;
}

}  // namespace

// Drops the first `offset` clocks, which must be fewer than the block's length because the
// subtraction is unsigned. An item then takes its last dropped clock as origin, just as if it had
// been split there: clock 10, length 5 and offset 2 give origin 11, clock 12 and length 3.
void Block::slice_start(std::uint64_t offset) {
  if (offset == 0) return;
  if (kind == Kind::Item) {
    origin = Id{id.client, id.clock + offset - 1};
    Content right = content_split(content, offset);
    content = std::move(right);
  }
  id.clock += offset;
  length -= offset;
}

// The cases are positions in the Content variant, each one below the reference number that
// read_content expects for the same kind. `offset` leaves out leading clocks of the kinds that
// hold several; the other kinds ignore it and are written whole.
void write_content(Encoder& encoder, const Content& content, std::uint64_t offset) {
  switch (content.index()) {
    case 0: encoder.write_var_uint(std::get<ContentDeleted>(content).length - offset); return;
    case 1: {
      const auto& values = std::get<ContentJson>(content).values;
      encoder.write_var_uint(values.size() - offset);
      for (std::size_t i = offset; i < values.size(); ++i) encoder.write_var_string(values[i]);
      return;
    }
    case 2: encoder.write_var_bytes(std::get<ContentBinary>(content).bytes); return;
    case 3: {
      const auto& c = std::get<ContentString>(content);
      if (offset == 0) {
        encoder.write_var_string(c.utf8);
      } else if (c.utf16_length == c.utf8.size()) {
        // Equal counts mean pure ASCII, since any other character takes more UTF-8 bytes than
        // UTF-16 units. The offset is then a byte offset and needs no scan.
        encoder.write_var_string(std::string_view(c.utf8).substr(offset));
      } else {
        bool splits_pair = false;
        const auto byte = utf8_offset_of_utf16(c.utf8, offset, &splits_pair);
        if (splits_pair) {
          // The offset falls inside a surrogate pair. The four-byte character is dropped and
          // U+FFFD, one UTF-16 unit long, stands for its second half, so the remaining length
          // still matches the clocks. Cutting an "a", an emoji and a "b" at offset 2 leaves U+FFFD
          // and "b", two units for the two clocks left.
          encoder.write_var_string("\xef\xbf\xbd" + c.utf8.substr(byte + 4));
        } else {
          encoder.write_var_string(std::string_view(c.utf8).substr(byte));
        }
      }
      return;
    }
    case 4: encoder.write_var_string(std::get<ContentEmbed>(content).json); return;
    case 5: {
      const auto& c = std::get<ContentFormat>(content);
      encoder.write_var_string(c.key);
      encoder.write_var_string(c.json_value);
      return;
    }
    case 6: {
      const auto& c = std::get<ContentType>(content);
      encoder.write_var_uint(static_cast<std::uint8_t>(c.kind));
      if (c.kind == TypeKind::XmlElement || c.kind == TypeKind::XmlHook) encoder.write_var_string(c.node_name);
      return;
    }
    case 7: {
      const auto& values = std::get<ContentAny>(content).values;
      encoder.write_var_uint(values.size() - offset);
      for (std::size_t i = offset; i < values.size(); ++i) values[i].encode(encoder);
      return;
    }
    case 8: {
      const auto& c = std::get<ContentDoc>(content);
      encoder.write_var_string(c.guid);
      if (c.options) {
        c.options->encode(encoder);
      } else {
        // The reader decodes a value here in every case, so absent options must still write one.
        Any::undefined().encode(encoder);
      }
      return;
    }
  }
}

// With an offset, writes only the tail of the block, as if it had been split there, without
// changing the block itself. `offset` must be below the block's length.
void write_block(Encoder& encoder, const Block& block, std::uint64_t offset, bool exact) {
  switch (block.kind) {
    case Block::Kind::Gc:
      encoder.write_u8(0);
      encoder.write_var_uint(block.length - offset);
      return;
    case Block::Kind::Skip:
      encoder.write_u8(10);
      encoder.write_var_uint(block.length - offset);
      return;
    case Block::Kind::Item: break;
  }
  const std::optional<Id> origin = offset > 0 ? std::optional<Id>(Id{block.id.client, block.id.clock + offset - 1}) : block.origin;
  // The low five bits hold the content reference, 0x80 and 0x40 say which origins follow, and 0x20
  // marks a parent key. A block with an origin may have arrived with 0x20 set although no key
  // followed; `exact` keeps that bit so that re-encoding gives back the same info byte.
  const std::uint8_t info = static_cast<std::uint8_t>((content_ref(block.content) & 0x1f) | (origin ? 0x80 : 0) |
                                                      (block.right_origin ? 0x40 : 0) |
                                                      (block.parent_sub || (exact && block.has_parent_sub_flag) ? 0x20 : 0));
  encoder.write_u8(info);
  if (origin) write_id(encoder, *origin);
  if (block.right_origin) write_id(encoder, *block.right_origin);
  // The parent is written only when no origin is, since an origin already leads to it. A cut block
  // always has an origin and so drops its parent and key here; read_block applies the same
  // condition.
  if (!origin && !block.right_origin) {
    if (block.parent_name) {
      encoder.write_var_uint(1);
      encoder.write_var_string(*block.parent_name);
    } else {
      assert(block.parent_id && "a block without origins names its parent");
      encoder.write_var_uint(0);
      write_id(encoder, block.parent_id.value_or(Id{}));
    }
    if (block.parent_sub) encoder.write_var_string(*block.parent_sub);
  }
  write_content(encoder, block.content, offset);
}

// After a failure the returned content is only a filler, so callers must check the decoder before
// using it.
Content read_content(Decoder& decoder, std::uint8_t info) {
  switch (info & 0x1f) {
    case 1: return ContentDeleted{decoder.read_var_uint()};
    case 2: {
      ContentJson c;
      const auto count = decoder.read_var_uint();
      // Testing failed() on each round ends the loop when the input runs out, however large the
      // count claims to be.
      for (std::uint64_t i = 0; i < count && !decoder.failed(); ++i) c.values.push_back(read_json(decoder, Undefined::Allowed));
      return c;
    }
    case 3: {
      const auto bytes = decoder.read_var_bytes();
      return ContentBinary{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    case 4: {
      ContentString c;
      c.utf8 = decoder.read_var_string();
      // Clocks count UTF-16 units, so the block's length comes from this and not from the number
      // of bytes.
      c.utf16_length = utf16_length(c.utf8);
      return c;
    }
    case 5: return ContentEmbed{read_json(decoder)};
    case 6: {
      ContentFormat c;
      c.key = decoder.read_var_string();
      c.json_value = read_json(decoder);
      return c;
    }
    case 7: {
      ContentType c;
      const auto ref = decoder.read_var_uint();
      if (ref > 6) {
        decoder.fail(fmt::format("unknown type reference {}", ref));
        return ContentDeleted{0};
      }
      c.kind = static_cast<TypeKind>(ref);
      if (c.kind == TypeKind::XmlElement || c.kind == TypeKind::XmlHook) c.node_name = decoder.read_var_string();
      return c;
    }
    case 8: {
      ContentAny c;
      const auto count = decoder.read_var_uint();
      for (std::uint64_t i = 0; i < count && !decoder.failed(); ++i) c.values.push_back(Any::decode(decoder));
      return c;
    }
    case 9: {
      ContentDoc c;
      c.guid = decoder.read_var_string();
      c.options = std::make_shared<const Any>(Any::decode(decoder));
      return c;
    }
    default: decoder.fail(fmt::format("unknown content reference {}", info & 0x1f)); return ContentDeleted{0};
  }
}

// Blocks do not carry their own clock; the caller passes the running one. Returns null exactly
// when the decoder has failed.
std::optional<Block> read_block(Decoder& decoder, ClientId client, Clock clock) {
  Block block;
  block.id = {client, clock};
  const std::uint8_t info = decoder.read_u8();
  if (decoder.failed()) return std::nullopt;
  switch (info & 0x1f) {
    case 0:
      block.kind = Block::Kind::Gc;
      block.length = decoder.read_var_uint();
      break;
    case 10:
      block.kind = Block::Kind::Skip;
      block.length = decoder.read_var_uint();
      break;
    default: {
      block.has_parent_sub_flag = (info & 0x20) != 0;
      if (info & 0x80) block.origin = read_id(decoder);
      if (info & 0x40) block.right_origin = read_id(decoder);
      // Both origin bits are clear, so the parent follows, and after it the key if 0x20 is set.
      const bool has_parent_info = (info & 0xc0) == 0;
      if (has_parent_info) {
        if (decoder.read_var_uint() == 1) {
          block.parent_name = decoder.read_var_string();
        } else {
          block.parent_id = read_id(decoder);
        }
        if (info & 0x20) block.parent_sub = decoder.read_var_string();
      }
      block.content = read_content(decoder, info);
      // An item's length is not on the wire but follows from its content, so an empty string or
      // array gives 0 and is refused below.
      block.length = content_length(block.content);
    }
  }
  if (decoder.failed()) return std::nullopt;
  // A block of length zero would share its id with the next one. The order of the tests matters:
  // the subtraction cannot wrap because longer lengths were already turned away.
  if (block.length == 0 || block.length > max_clock || clock > max_clock - block.length) {
    decoder.fail(fmt::format("invalid length {} of the struct at {}:{}", block.length, client, clock));
    return std::nullopt;
  }
  return block;
}

// Blocks reach the sink while reading goes on, so it may already hold some when an error is
// returned; the caller has to discard them.
std::expected<DeleteSet, DecodeError> read_update(std::span<const std::uint8_t> update, UpdateSink& sink) {
  Decoder decoder(update, Decoder::Integers::JavaScript);
  const auto client_count = decoder.read_var_uint();
  for (std::uint64_t i = 0; i < client_count && !decoder.failed(); ++i) {
    const auto block_count = decoder.read_var_uint();
    const ClientId client = decoder.read_var_uint();
    Clock clock = decoder.read_var_uint();
    // Sinks hear only of clients that write blocks, so none keeps an empty
    // group: every block read either reaches take() or fails the update.
    if (block_count == 0 || decoder.failed()) continue;
    // Every block takes at least one byte, which bounds what a hostile count can reserve.
    sink.begin_client(static_cast<std::size_t>(std::min<std::uint64_t>(block_count, decoder.remaining())));
    for (std::uint64_t j = 0; j < block_count && !decoder.failed(); ++j) {
      auto block = read_block(decoder, client, clock);
      if (!block) break;
      // Advances before the block is moved into the sink, while its length can still be relied on.
      clock += block->length;
      sink.take(std::move(*block));
    }
  }
  DeleteSet deletes;
  if (!decoder.failed()) deletes = DeleteSet::decode(decoder);
  if (decoder.failed()) return std::unexpected(DecodeError{decoder.error()});
  return deletes;
}

std::expected<DecodedUpdate, DecodeError> decode_update(std::span<const std::uint8_t> update) {
  // begin_client opens the group that take() then fills. Since it is called only for groups that
  // deliver blocks, a successful result has no empty group, and later code may call front() and
  // back() on each.
  struct Collect final : UpdateSink {
    DecodedUpdate result;
    void begin_client(std::size_t expected_blocks) override { result.clients.emplace_back().reserve(expected_blocks); }
    void take(Block&& block) override { result.clients.back().push_back(std::move(block)); }
  } collect;
  auto deletes = read_update(update, collect);
  if (!deletes) return std::unexpected(deletes.error());
  collect.result.delete_set = std::move(*deletes);
  return std::move(collect.result);
}

// Writes only the first clock of each group, so a group's blocks must follow one another without
// gaps. Empty groups are left out of the count as well as the body, since they have no first block
// to take the header from.
std::vector<std::uint8_t> encode_update(const DecodedUpdate& update) {
  Encoder encoder;
  std::size_t count = 0;
  for (const auto& blocks : update.clients) count += blocks.empty() ? 0 : 1;
  encoder.write_var_uint(count);
  for (const auto& blocks : update.clients) {
    if (blocks.empty()) continue;
    encoder.write_var_uint(blocks.size());
    encoder.write_var_uint(blocks.front().id.client);
    encoder.write_var_uint(blocks.front().id.clock);
    for (const auto& block : blocks) write_block(encoder, block, 0, true);
  }
  update.delete_set.encode(encoder);
  return encoder.take();
}

std::expected<std::vector<std::uint8_t>, DecodeError> merge_updates(
    const std::vector<std::span<const std::uint8_t>>& updates) {
  // A single update is copied byte for byte, without being decoded or regrouped.
  if (updates.size() == 1) return std::vector<std::uint8_t>(updates[0].begin(), updates[0].end());
  std::vector<DecodedUpdate> decoded;
  decoded.reserve(updates.size());
  for (const auto& update : updates) {
    auto result = decode_update(update);
    if (!result) return std::unexpected(result.error());
    decoded.push_back(std::move(*result));
  }
  // `active` points into `readers`, which refer into `decoded`, so neither vector may grow or move
  // once these are set up.
  std::vector<BlockReader> readers;
  readers.reserve(decoded.size());
  for (auto& update : decoded) readers.emplace_back(update, true);
  std::vector<BlockReader*> active;
  for (auto& reader : readers) active.push_back(&reader);

  BlockWriter writer;
  // The newest block is held back instead of written at once, because the next input may still
  // extend it or, if it is a skip, shorten it.
  std::optional<Block> current_write;
  std::uint64_t current_offset = 0;
  auto end_of = [](const Block& b) { return b.id.clock + b.length; };

  while (true) {
    std::erase_if(active, [](BlockReader* r) { return r->current() == nullptr; });
    // Higher client ids first, then by clock. Where two inputs start a struct
    // at the same id, peers' ordering is not a consistent one (an item and a
    // GC range each claim to come first), so the outcome is whatever their
    // sort makes of it; sorting the same way gives the same merge.
    js_sort(active, [](BlockReader* a, BlockReader* b) -> int {
      const Block& x = *a->current();
      const Block& y = *b->current();
      if (x.id.client == y.id.client) {
        if (x.id.clock == y.id.clock) return x.kind == y.kind ? 0 : x.kind == Block::Kind::Skip ? 1 : -1;
        return x.id.clock < y.id.clock ? -1 : 1;
      }
      return x.id.client > y.id.client ? -1 : 1;
    });
    if (active.empty()) break;
    BlockReader& reader = *active.front();
    const ClientId first_client = reader.current()->id.client;
    if (current_write) {
      Block* curr = reader.current();
      bool iterated = false;
      // Skip what was written already (higher clients come first).
      while (curr != nullptr && end_of(*curr) <= end_of(*current_write) && curr->id.client >= current_write->id.client) {
        curr = reader.next();
        iterated = true;
      }
      // This reader has moved on to another client or beyond a gap, so another reader may now be
      // the one to continue, perhaps with blocks that fill the gap. Sorting again decides that
      // before anything is written.
      if (curr == nullptr || curr->id.client != first_client || (iterated && curr->id.clock > end_of(*current_write))) {
        continue;
      }
      if (first_client != current_write->id.client) {
        writer.write(*current_write, current_offset);
        current_write = clone_block(*curr);
        current_offset = 0;
        reader.next();
      } else if (end_of(*current_write) < curr->id.clock) {
        // A gap: keep it as a skip so that the clocks after it stay right.
        if (current_write->kind == Block::Kind::Skip) {
          current_write->length = end_of(*curr) - current_write->id.clock;
        } else {
          writer.write(*current_write, current_offset);
          Block skip;
          skip.kind = Block::Kind::Skip;
          skip.id = {first_client, end_of(*current_write)};
          // The current block is not consumed here. If the pending block ends at 5 and the next
          // begins at 8, a skip at 5 with length 3 becomes pending; the next round finds the two
          // adjacent unless another reader comes first.
          skip.length = curr->id.clock - end_of(*current_write);
          current_write = std::move(skip);
          current_offset = 0;
        }
      } else {
        // If the pending block ends at 10 and this one covers 7 to 12, the overlap is 3 and the
        // candidate is cut to 10 to 12. The loop above has dropped blocks that end no later than
        // the pending one, so something is left after the cut.
        const std::uint64_t overlap = end_of(*current_write) - curr->id.clock;
        Block candidate = clone_block(*curr);
        if (overlap > 0) {
          if (current_write->kind == Block::Kind::Skip) {
            // Prefer cutting the skip: the other block carries content.
            current_write->length -= overlap;
          } else {
            candidate.slice_start(overlap);
          }
        }
        // After a successful join the reader stays on its block. The next round drops it as
        // already covered, because the pending block now ends where it does.
        if (!try_merge_blocks(*current_write, candidate)) {
          writer.write(*current_write, current_offset);
          current_write = std::move(candidate);
          current_offset = 0;
          reader.next();
        }
      }
    } else {
      current_write = clone_block(*reader.current());
      current_offset = 0;
      reader.next();
    }
    // Blocks that follow directly in the same input need no new sort. Copies of them in other
    // inputs are dropped later, when their reader comes first.
    for (Block* next = reader.current(); next != nullptr && next->id.client == first_client &&
                                         next->id.clock == end_of(*current_write) && next->kind != Block::Kind::Skip;
         next = reader.next()) {
      writer.write(*current_write, current_offset);
      current_write = clone_block(*next);
      current_offset = 0;
    }
  }
  if (current_write) writer.write(*current_write, current_offset);
  Encoder encoder = writer.finish();
  DeleteSet deletes;
  for (const auto& update : decoded) {
    for (const auto& [client, ranges] : update.delete_set.clients()) {
      // Ranges from all inputs are simply appended, which leaves them unsorted and overlapping
      // until sort_and_merge puts them in order.
      auto& target = deletes.clients()[client];
      target.insert(target.end(), ranges.begin(), ranges.end());
    }
  }
  deletes.sort_and_merge();
  deletes.encode(encoder);
  return encoder.take();
}

// Keeps what a peer with the given state lacks. Once one block of a group is written, the rest of
// the group follows whole, because its clocks all lie beyond the known one.
std::expected<std::vector<std::uint8_t>, DecodeError> diff_update(std::span<const std::uint8_t> update,
                                                                  std::span<const std::uint8_t> state_vector) {
  auto state = StateVector::decode(state_vector);
  if (!state) return std::unexpected(state.error());
  auto decoded = decode_update(update);
  if (!decoded) return std::unexpected(decoded.error());
  // Skips stay visible here: between written blocks they must be copied, or the clocks after them
  // would shift.
  BlockReader reader(*decoded, false);
  BlockWriter writer;
  while (Block* curr = reader.current()) {
    const ClientId client = curr->id.client;
    const Clock known = state->get(client);
    if (curr->kind == Block::Kind::Skip) {
      reader.next();
      continue;
    }
    if (curr->id.clock + curr->length > known) {
      // With a known clock of 12, a block at 10 of length 5 is written from offset 2 and covers 12
      // to 14.
      writer.write(*curr, known > curr->id.clock ? known - curr->id.clock : 0);
      for (curr = reader.next(); curr != nullptr && curr->id.client == client; curr = reader.next()) writer.write(*curr, 0);
    } else {
      // Passes blocks the peer has in full and stops at the first that reaches further, which the
      // outer loop then handles.
      for (curr = reader.next(); curr != nullptr && curr->id.client == client && curr->id.clock + curr->length <= known;
           curr = reader.next()) {
      }
    }
  }
  Encoder encoder = writer.finish();
  // The delete set goes out whole, because a state vector tells nothing about which deletions the
  // peer has seen.
  decoded->delete_set.encode(encoder);
  return encoder.take();
}

std::expected<std::vector<std::uint8_t>, DecodeError> encode_state_vector_from_update(
    std::span<const std::uint8_t> update) {
  auto decoded = decode_update(update);
  if (!decoded) return std::unexpected(decoded.error());
  // Written in the update's order, counting only a gap-free prefix from zero.
  Encoder body;
  std::uint64_t size = 0;
  for (const auto& blocks : decoded->clients) {
    Clock clock = 0;
    // Blocks covering 0 to 4, a skip and then more blocks give 5, since counting ends at the skip.
    // A group that begins at clock 3 stays at 0 and gets no entry.
    bool stop_counting = blocks.front().id.clock != 0;
    for (const auto& block : blocks) {
      if (block.kind == Block::Kind::Skip) stop_counting = true;
      if (!stop_counting) clock = block.id.clock + block.length;
    }
    if (clock != 0) {
      // Counted apart from the body, because the number of entries has to come before them and
      // depends on which groups qualify.
      ++size;
      body.write_var_uint(blocks.front().id.client);
      body.write_var_uint(clock);
    }
  }
  Encoder out;
  out.write_var_uint(size);
  out.write_bytes(body.bytes());
  return out.take();
}

std::expected<UpdateMeta, DecodeError> parse_update_meta(std::span<const std::uint8_t> update) {
  auto decoded = decode_update(update);
  if (!decoded) return std::unexpected(decoded.error());
  UpdateMeta meta;
  for (const auto& blocks : decoded->clients) {
    meta.from.set(blocks.front().id.client, blocks.front().id.clock);
    // One past the last clock of the group. Unlike the state vector above, this passes over gaps,
    // so `from` and `to` bound the blocks without promising that each clock between them is
    // present.
    meta.to.set(blocks.back().id.client, blocks.back().id.clock + blocks.back().length);
  }
  return meta;
}

}  // namespace crdt
