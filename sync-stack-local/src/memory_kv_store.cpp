/*
 * Keeps tables of byte strings in memory, can record the calls made on them, and returns errors
 * that were armed beforehand. Each store operation holds mutex_ from start to end and passes
 * through begin_call, which counts the call, picks up an armed failure and appends the log entry.
 * finish_call then writes the outcome into that last entry, so it has to run before the lock is
 * released. Tables are read or changed only after the call failure check, and single writes and
 * batch steps also check the failures armed for their key.
 */
#include "sync_stack_local/memory_kv_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace sync_stack_local {

namespace {

std::string_view operation_name(KvOperation operation) {
  switch (operation) {
    case KvOperation::Get:
      return "get";
    case KvOperation::Put:
      return "put";
    case KvOperation::Delete:
      return "delete";
    case KvOperation::ScanAll:
      return "scan_all";
    case KvOperation::Range:
      return "range";
    case KvOperation::WriteBatch:
      return "write_batch";
    case KvOperation::ClearTable:
      return "clear_table";
  }
  // Reached only by a value outside the listed operations, since each case above returns.
  std::abort();
}

// Renders bytes as printable text in quotes. The bytes 0x61 0x22 0x0a become "a\"\x0a": the letter
// stays, the quote gains a backslash, and the newline turns into two hex digits. Backslashes are
// doubled so that a stored one cannot be mistaken for an escape.
std::string quoted(const Bytes& bytes) {
  std::string text = "\"";
  for (const std::uint8_t byte : bytes) {
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += static_cast<char>(byte);
    } else {
      text += fmt::format("\\x{:02x}", byte);
    }
  }
  text += '"';
  return text;
}

std::string describe_step(const BatchOp& step) {
  return std::visit(
      [](const auto& op) {
        if constexpr (std::is_same_v<std::decay_t<decltype(op)>, BatchOp::Put>) {
          return fmt::format("put {} {} {}", table_name(op.table), quoted(op.key),
                             quoted(op.value));
        } else {
          return fmt::format("delete {} {}", table_name(op.table), quoted(op.key));
        }
      },
      step.step);
}

// The spelled-out return type keeps the lambda from returning a copy, which would leave the caller
// with a dangling reference. The result lives only as long as the step.
const KvTable& step_table(const BatchOp& step) {
  return std::visit([](const auto& op) -> const KvTable& { return op.table; }, step.step);
}

const Bytes& step_key(const BatchOp& step) {
  return std::visit([](const auto& op) -> const Bytes& { return op.key; }, step.step);
}

std::size_t operation_index(KvOperation operation) { return static_cast<std::size_t>(operation); }

}  // namespace

// Dereferences call.table for every operation but WriteBatch, so a hand-built call must set it.
// For a range, key holds the start bound.
std::string describe(const KvCall& call) {
  std::string text(operation_name(call.operation));
  switch (call.operation) {
    case KvOperation::Get:
    case KvOperation::Delete:
      text += fmt::format(" {} {}", table_name(*call.table), quoted(call.key));
      break;
    case KvOperation::Put:
      text += fmt::format(" {} {} {}", table_name(*call.table), quoted(call.key),
                          quoted(call.value));
      break;
    case KvOperation::ScanAll:
    case KvOperation::ClearTable:
      text += fmt::format(" {}", table_name(*call.table));
      break;
    case KvOperation::Range:
      text += fmt::format(" {} {} {}", table_name(*call.table), quoted(call.key),
                          quoted(call.end));
      break;
    case KvOperation::WriteBatch: {
      std::vector<std::string> steps;
      for (const BatchOp& step : call.steps) {
        steps.push_back(describe_step(step));
      }
      text += fmt::format(" [{}]", fmt::join(steps, ", "));
      break;
    }
  }
  if (call.error) {
    text += fmt::format(" -> {}", call.error->display());
  }
  return text;
}

// Counts the call before looking for a failure, so the first call of an operation is number 1.
// Failed calls count too, and each operation has its own counter. The caller must hold mutex_.
std::optional<StoreError> MemoryKvStore::begin_call(KvCall call) const {
  const std::size_t number = ++call_counts_[operation_index(call.operation)];
  std::optional<StoreError> error;
  const auto armed = std::ranges::find_if(call_failures_, [&](const ArmedCallFailure& failure) {
    return failure.operation == call.operation && failure.call_number == number;
  });
  if (armed != call_failures_.end()) {
    error = armed->error;
    // A call failure fires once; the next call of the same operation goes through unless another
    // is armed.
    call_failures_.erase(armed);
  }
  if (keeps_call_log_) {
    call_log_.push_back(std::move(call));
  }
  return error;
}

// Relies on begin_call having appended this call's entry under the same lock; otherwise back()
// would be another call's entry or an empty log.
void MemoryKvStore::finish_call(const std::optional<StoreError>& error) const {
  if (keeps_call_log_) {
    call_log_.back().error = error;
  }
}

// Returns a copy, so put and remove can move the error out to their caller while the armed failure
// stays intact for later writes.
std::optional<StoreError> MemoryKvStore::write_refusal(KvTable table, const Bytes& key) const {
  if (const StoreError* refused = write_failure(table, key)) return *refused;
  return std::nullopt;
}

// The first match in arming order wins. The pointer leads into write_failures_, so it is good only
// while the lock is held and the list unchanged.
const StoreError* MemoryKvStore::write_failure(KvTable table, const Bytes& key) const {
  for (const ArmedWriteFailure& failure : write_failures_) {
    if (failure.table == table && failure.key == key) {
      return &failure.error;
    }
  }
  return nullptr;
}

KvResult<std::optional<Bytes>> MemoryKvStore::get(KvTable table, BytesView key) const {
  std::lock_guard guard(mutex_);
  // Keys are copied into the call record only when a log is kept.
  auto error = begin_call({.operation = KvOperation::Get,
                           .table = table,
                           .key = keeps_call_log_ ? Bytes(key.begin(), key.end()) : Bytes{}});
  finish_call(error);
  if (error) {
    return std::unexpected(std::move(*error));
  }
  const Table& entries = tables_[static_cast<std::size_t>(table)];
  const auto found = entries.find(key);
  if (found == entries.end()) {
    return std::nullopt;
  }
  return found->second;
}

KvResult<void> MemoryKvStore::put(KvTable table, BytesView key, BytesView value) const {
  std::lock_guard guard(mutex_);
  Bytes owned_key(key.begin(), key.end());
  Bytes owned_value(value.begin(), value.end());
  auto error = begin_call({.operation = KvOperation::Put,
                           .table = table,
                           .key = keeps_call_log_ ? owned_key : Bytes{},
                           .value = keeps_call_log_ ? owned_value : Bytes{}});
  // A call failure takes precedence; the key's own failure is checked only when there is none.
  if (!error) error = write_refusal(table, owned_key);
  finish_call(error);
  if (error) {
    return std::unexpected(std::move(*error));
  }
  tables_[static_cast<std::size_t>(table)].insert_or_assign(std::move(owned_key),
                                                            std::move(owned_value));
  return {};
}

KvResult<void> MemoryKvStore::remove(KvTable table, BytesView key) const {
  std::lock_guard guard(mutex_);
  Bytes owned_key(key.begin(), key.end());
  auto error = begin_call({.operation = KvOperation::Delete,
                           .table = table,
                           .key = keeps_call_log_ ? owned_key : Bytes{}});
  // The refusal applies even if the key is absent, a removal that would otherwise succeed without
  // effect.
  if (!error) error = write_refusal(table, owned_key);
  finish_call(error);
  if (error) {
    return std::unexpected(std::move(*error));
  }
  tables_[static_cast<std::size_t>(table)].erase(owned_key);
  return {};
}

KvResult<std::vector<KvPair>> MemoryKvStore::scan_all(KvTable table) const {
  std::lock_guard guard(mutex_);
  auto error = begin_call({.operation = KvOperation::ScanAll, .table = table});
  finish_call(error);
  if (error) {
    return std::unexpected(std::move(*error));
  }
  const Table& entries = tables_[static_cast<std::size_t>(table)];
  return std::vector<KvPair>(entries.begin(), entries.end());
}

KvResult<std::vector<KvPair>> MemoryKvStore::range(KvTable table, BytesView start,
                                                   BytesView end) const {
  std::lock_guard guard(mutex_);
  Bytes owned_start(start.begin(), start.end());
  Bytes owned_end(end.begin(), end.end());
  auto error = begin_call(
      {.operation = KvOperation::Range, .table = table, .key = owned_start, .end = owned_end});
  finish_call(error);
  if (error) {
    return std::unexpected(std::move(*error));
  }
  // Reversed bounds must stop here: with keys "a" and "b", a range from "b" to "a" would give a
  // first iterator beyond the last, which is undefined behaviour. An armed call failure has
  // already been reported by then, even for an empty range.
  if (!BytewiseLess{}(owned_start, owned_end)) {
    return std::vector<KvPair>{};
  }
  const Table& entries = tables_[static_cast<std::size_t>(table)];
  return std::vector<KvPair>(entries.lower_bound(owned_start), entries.lower_bound(owned_end));
}

KvResult<void> MemoryKvStore::write_batch(std::vector<BatchOp> steps) const {
  std::lock_guard guard(mutex_);
  // Counts as one WriteBatch call; its steps do not advance the Put or Delete counters. The steps
  // are copied for the log now because the loop below moves their contents out.
  auto error = begin_call({.operation = KvOperation::WriteBatch,
                           .steps = keeps_call_log_ ? steps : std::vector<BatchOp>{}});
  if (error) {
    finish_call(error);
    return std::unexpected(std::move(*error));
  }

  // What each applied step replaced, so that a failing step can take the batch back.
  struct Undo {
    KvTable table;
    Bytes key;
    std::optional<Bytes> previous;
  };
  std::vector<Undo> undo;
  undo.reserve(steps.size());
  // Newest first matters when a batch touches a key twice. If k holds 1 and the steps put 2 and
  // then 3, undo holds 1 and 2; going backwards restores 2, then 1, whereas going forwards would
  // leave 2.
  const auto roll_back = [&] {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      Table& entries = tables_[static_cast<std::size_t>(it->table)];
      if (it->previous) {
        entries.insert_or_assign(std::move(it->key), std::move(*it->previous));
      } else {
        entries.erase(it->key);
      }
    }
  };

  for (BatchOp& step : steps) {
    const KvTable table = step_table(step);
    // Checked before the step changes anything, so a refused step has no undo entry and only
    // earlier ones are reversed.
    if (const StoreError* refused = write_failure(table, step_key(step))) {
      roll_back();
      finish_call(*refused);
      return std::unexpected(*refused);
    }
    Table& entries = tables_[static_cast<std::size_t>(table)];
    std::visit(
        [&](auto& op) {
          const auto found = entries.find(op.key);
          // Must come before the write, which moves op.key away and replaces the old value. An
          // empty previous means the key was absent, so undoing erases it.
          undo.push_back({table, op.key,
                          found == entries.end() ? std::nullopt
                                                 : std::optional<Bytes>(found->second)});
          if constexpr (std::is_same_v<std::decay_t<decltype(op)>, BatchOp::Put>) {
            entries.insert_or_assign(std::move(op.key), std::move(op.value));
          } else if (found != entries.end()) {
            entries.erase(found);
          }
        },
        step.step);
  }
  finish_call(std::nullopt);
  return {};
}

KvResult<void> MemoryKvStore::clear_table(KvTable table) const {
  std::lock_guard guard(mutex_);
  auto error = begin_call({.operation = KvOperation::ClearTable, .table = table});
  finish_call(error);
  if (error) {
    return std::unexpected(std::move(*error));
  }
  tables_[static_cast<std::size_t>(table)].clear();
  return {};
}

// Counts nth from now: after three gets, nth 1 arms get number 4. Zero would name a call already
// made, which could never match.
void MemoryKvStore::fail_call(KvOperation operation, std::size_t nth, StoreError error) {
  if (nth == 0) {
    std::abort();  // calls are counted from 1
  }
  std::lock_guard guard(mutex_);
  call_failures_.push_back(
      {operation, call_counts_[operation_index(operation)] + nth, std::move(error)});
}

// Stays armed for every put, remove or batch step on this key until clear_failures; clear_table
// does not consult it.
void MemoryKvStore::fail_writes_of(KvTable table, Bytes key, StoreError error) {
  std::lock_guard guard(mutex_);
  write_failures_.push_back({table, std::move(key), std::move(error)});
}

// Leaves the call counters running, which does no harm because fail_call adds to the current
// count.
void MemoryKvStore::clear_failures() {
  std::lock_guard guard(mutex_);
  call_failures_.clear();
  write_failures_.clear();
}

std::vector<KvCall> MemoryKvStore::call_log() const {
  std::lock_guard guard(mutex_);
  return call_log_;
}

std::vector<std::string> MemoryKvStore::described_call_log() const {
  std::lock_guard guard(mutex_);
  std::vector<std::string> lines;
  lines.reserve(call_log_.size());
  for (const KvCall& call : call_log_) {
    // describe takes no lock itself, so it can be called while mutex_ is held.
    lines.push_back(describe(call));
  }
  return lines;
}

// Drops only the entries; call counts and armed failures stay as they are.
void MemoryKvStore::clear_call_log() {
  std::lock_guard guard(mutex_);
  call_log_.clear();
}

}  // namespace sync_stack_local
