// Undo and redo of a document's own changes, leaving everybody else's in
// place: each stack item remembers what one or more captured transactions
// inserted and deleted (as id ranges); undoing deletes those insertions and
// re-inserts the deleted content where it was.
//
// The manager belongs to the thread that uses its document and must not
// outlive the document.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "crdt/doc.hpp"

namespace crdt {

struct UndoOptions {
  // Captured transactions closer together than this (milliseconds) join the
  // newest stack item; 0 makes every transaction an item of its own.
  std::uint64_t capture_timeout_ms = 500;
  // Origins whose transactions are recorded; the manager's own undo and redo
  // transactions always are (they fill the opposite stack).
  std::set<Origin> tracked_origins{std::nullopt};
  // Further filter on tracked transactions; all are captured when empty.
  std::function<bool(const Transaction&)> capture_transaction;
  // Milliseconds since the Unix epoch; the system clock when empty.
  std::function<std::uint64_t()> clock;
};

struct StackItem {
  DeleteSet deletions;
  DeleteSet insertions;
};

class UndoManager {
 public:
  // `scope`: the shared types whose changes (and their descendants') are recorded.
  UndoManager(Doc& doc, std::vector<Shared> scope, UndoOptions options = {});
  ~UndoManager();
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  enum class Outcome : std::uint8_t { Done, NothingToDo, Busy };

  // Reverts the newest undo item in one transaction with the manager's
  // origin; the item moves to the redo stack. Items whose changes were all
  // overwritten by others are passed over.
  Outcome undo();
  Outcome redo();
  // As undo and redo, but give up (Busy) instead of joining or waiting when a
  // transaction is running.
  Outcome try_undo();
  Outcome try_redo();

  bool can_undo() const { return !undo_stack_.empty(); }
  bool can_redo() const { return !redo_stack_.empty(); }
  const std::vector<StackItem>& undo_stack() const { return undo_stack_; }
  const std::vector<StackItem>& redo_stack() const { return redo_stack_; }
  // The next captured transaction starts a new item even within the timeout.
  void stop_capturing() { last_change_ = 0; }
  void clear();
  void add_to_scope(Shared type);
  void add_tracked_origin(Origin origin);
  const Origin& origin() const { return origin_; }

 private:
  void after_transaction(Transaction& txn);
  Outcome pop(std::vector<StackItem>& stack, bool undoing, bool try_only);
  bool pop_in(Transaction& txn, std::vector<StackItem>& stack);
  std::uint64_t now() const;

  Doc& doc_;
  std::vector<Shared> scope_;
  UndoOptions options_;
  Origin origin_;
  std::vector<StackItem> undo_stack_;
  std::vector<StackItem> redo_stack_;
  bool undoing_ = false;
  bool redoing_ = false;
  std::uint64_t last_change_ = 0;
  std::uint64_t subscription_ = 0;
};

}  // namespace crdt
