// The collaboration server's document store, read beside it: a SQLite file whose table `documents` holds each
// page's whole Yjs state (`name` the document id, `state` the bytes) and `changed`, a counter that every write
// raises past all others, so that the pages written since a reader last looked are the rows above its cursor.
//
// Thread-safety: none; one reader at a time.
#pragma once

#include "sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace devserver::collab_store {

struct Change {
  std::string document_id;
  std::vector<std::uint8_t> state;
  std::int64_t changed = 0;
};

class CollabStore {
 public:
  // Fails while the file or its table does not exist yet (the collaboration server makes them when it starts).
  static sqlite::Result<CollabStore> open(const std::filesystem::path& file);

  // Up to `limit` pages written after `cursor`, in the order they were written.
  sqlite::Result<std::vector<Change>> changed_since(std::int64_t cursor, int limit);
  // The highest counter in the store (0 when empty): a cursor above it belongs to another store.
  sqlite::Result<std::int64_t> last_change();

 private:
  explicit CollabStore(sqlite::Database db) : db_(std::move(db)) {}
  sqlite::Database db_;
};

}  // namespace devserver::collab_store
