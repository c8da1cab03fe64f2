// The datasource files behind GET /api/datasources/{id}/snapshot: one SQLite file per
// datasource in the device's own format (sync-lib/DATASOURCE_FORMAT.md), filled from the
// organisation's log by the device's own datasource store, so that a device that installs
// one holds what replaying the same entries would have given it. Its `_meta` names the
// datasource and the cursor it stands at: every entry of the datasource up to that cursor
// is in the file, and the device replays only the entries after it.
//
// A file is brought up to date when it is asked for: the entries logged since are applied
// in stamp order (the order a device replays its log in). Entries that an Undo has marked
// are left out, as a device's replay leaves them out; when a mark reaches an entry the file
// already holds (or a Redo brings back one it left out), the file is made again from the
// whole log and stands at the organisation's head, past the Undo or Redo. The files live
// in a folder of their own that starts empty with each run.
//
// Thread-safety: every member function may be called from any thread; one lock serialises
// them.
#pragma once

#include <op_schema/records.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace devserver::datasource_files {

struct LoggedEntry {
  std::uint64_t cursor = 0;
  op_schema::LogEntry entry;
};

// What the organisation's log holds after a cursor, for one datasource.
struct LogSlice {
  // The datasource's entries after the cursor, undone ones included, in cursor order.
  std::vector<LoggedEntry> entries;
  // Every cursor of the organisation that an Undo has marked (the whole log's).
  std::unordered_set<std::uint64_t> undone;
  // The highest cursor the slice looked at: the organisation's head when it was read.
  std::uint64_t head = 0;
};

// Reads the slice after the cursor; the error says what failed.
using ReadLog = std::function<std::expected<LogSlice, std::string>(std::uint64_t after)>;

struct Copy {
  // A whole SQLite file, as a device downloads it.
  std::shared_ptr<const std::vector<std::uint8_t>> content;
  // The cursor it stands at: the datasource's newest entry in the log (0 for none), or
  // the organisation's head when an undo or redo had the file made again.
  std::int64_t cursor = 0;
  std::int64_t live_rows = 0;
};

class DatasourceFiles {
 public:
  // Empties the folder (creating it when missing).
  static std::expected<std::unique_ptr<DatasourceFiles>, std::string> open(std::filesystem::path folder);

  // Brings the datasource's file up to the log and returns a copy of it. A copy is made
  // again only when the file has changed since the last one.
  std::expected<Copy, std::string> snapshot(const std::string& datasource_id, const ReadLog& read_log);

  ~DatasourceFiles();

 private:
  struct File;
  explicit DatasourceFiles(std::filesystem::path folder);
  std::expected<void, std::string> catch_up(const std::string& datasource_id, File& file, const ReadLog& read_log);

  std::filesystem::path folder_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<File>> files_;
};

}  // namespace devserver::datasource_files
