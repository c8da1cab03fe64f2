// The key-value store kept in one SQLite file: one WITHOUT ROWID table per KvTable,
// write-ahead logging, every commit synced before the call returns.
//
// The file stays exclusively locked while the store lives, so a second FileKvStore on the
// same file (in this process or another) fails to open. Reads run on a small pool of
// connections and never wait for a writer; mutations take turns on one writer connection.
// Safe to call from any thread; see KvStore for the contract.
#pragma once

#include <filesystem>
#include <memory>

#include "sync_stack_local/kv_store.hpp"

namespace sync_stack_local {

class FileKvStore final : public KvStore {
 public:
  // Creates the file when missing, locks it and makes sure all nineteen tables exist
  // (entries of an existing file are kept). Every failure is a Storage error.
  static KvResult<FileKvStore> open(const std::filesystem::path& path);

  FileKvStore(FileKvStore&&) noexcept;
  FileKvStore& operator=(FileKvStore&&) noexcept;
  ~FileKvStore() override;

  KvResult<std::optional<Bytes>> get(KvTable table, BytesView key) const override;
  KvResult<void> put(KvTable table, BytesView key, BytesView value) const override;
  KvResult<void> remove(KvTable table, BytesView key) const override;
  KvResult<std::vector<KvPair>> scan_all(KvTable table) const override;
  KvResult<std::vector<KvPair>> range(KvTable table, BytesView start,
                                      BytesView end) const override;
  KvResult<void> write_batch(std::vector<BatchOp> steps) const override;
  KvResult<void> clear_table(KvTable table) const override;

 private:
  struct Impl;
  explicit FileKvStore(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace sync_stack_local
