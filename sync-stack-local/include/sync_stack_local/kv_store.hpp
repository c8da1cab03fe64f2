// The key-value store through which the sync layer keeps all of its durable state:
// nineteen fixed tables (KvTable) of byte-string keys and values, ordered bytewise.
//
// Contract shared by every implementation:
// - Each operation is one transaction. A read sees one committed state of the whole
//   store; mutations are serialised, and one that returned success is durable and
//   visible to every operation that starts afterwards. A failed operation changed nothing.
// - Results are complete copies: no cursor, handle or reference into the store escapes.
// - Every operation may be called from any thread at the same time as any other; the
//   store is shared as std::shared_ptr<const KvStore> and released with its last handle.
// - Nothing is retried and nothing is logged inside the store; the caller decides.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sync_stack_local/kv_table.hpp"
#include "sync_stack_local/store_error.hpp"

namespace sync_stack_local {

// Any byte string, the empty one included. std::vector<std::uint8_t> compares as
// unsigned bytes with a proper prefix first, which is exactly the store's key order.
using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;
using KvPair = std::pair<Bytes, Bytes>;

// The bytes of a text, e.g. a "meta" key.
Bytes to_bytes(std::string_view text);

// The store's key order on views as well as on owned bytes, so that an ordered map of
// keys can be searched without copying the key looked for.
struct BytewiseLess {
  using is_transparent = void;
  bool operator()(BytesView left, BytesView right) const;
};

// One step of write_batch. The batch owns its keys and values.
struct BatchOp {
  // Inserts the entry or replaces the value of an existing key.
  struct Put {
    KvTable table;
    Bytes key;
    Bytes value;
    bool operator==(const Put&) const = default;
  };
  // Removes the entry if present.
  struct Delete {
    KvTable table;
    Bytes key;
    bool operator==(const Delete&) const = default;
  };

  static BatchOp put(KvTable table, Bytes key, Bytes value) {
    return {Put{table, std::move(key), std::move(value)}};
  }
  static BatchOp remove(KvTable table, Bytes key) { return {Delete{table, std::move(key)}}; }

  std::variant<Put, Delete> step;

  bool operator==(const BatchOp&) const = default;
};

template <class T>
using KvResult = std::expected<T, StoreError>;

class KvStore {
 public:
  virtual ~KvStore() = default;

  // The value stored under the key, or nullopt when the key is absent.
  virtual KvResult<std::optional<Bytes>> get(KvTable table, BytesView key) const = 0;

  // Stores the entry, replacing any previous value.
  virtual KvResult<void> put(KvTable table, BytesView key, BytesView value) const = 0;

  // Removes the entry; removing an absent key succeeds. (The operation called
  // "delete" in the store's contract; the word is reserved in C++.)
  virtual KvResult<void> remove(KvTable table, BytesView key) const = 0;

  // Every entry of the table in ascending key order.
  virtual KvResult<std::vector<KvPair>> scan_all(KvTable table) const = 0;

  // Every entry with start <= key < end, in ascending key order; empty when start is not
  // below end. To list keys beginning with X and a zero byte, pass X+0x00 and X+0x01.
  virtual KvResult<std::vector<KvPair>> range(KvTable table, BytesView start,
                                              BytesView end) const = 0;

  // Applies the steps in order as one atomic unit: all take effect or none. A later step
  // sees the effect of an earlier one.
  virtual KvResult<void> write_batch(std::vector<BatchOp> steps) const = 0;

  // Removes every entry of one table in one transaction.
  virtual KvResult<void> clear_table(KvTable table) const = 0;
};

using SharedKvStore = std::shared_ptr<const KvStore>;

}  // namespace sync_stack_local
