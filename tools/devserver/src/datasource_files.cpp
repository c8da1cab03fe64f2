#include "datasource_files.hpp"

#include <base/expected.hpp>
#include <base/log.hpp>
#include <sync_lib/datasource_store.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace devserver::datasource_files {
namespace {

namespace fs = std::filesystem;
namespace datasource_store = sync_lib::datasource_store;

constexpr base::Logger kFilesLog{"devserver::datasource_files"};

std::string describe(const op_schema::SyncError& error) { return error.to_string(); }

// The file and its SQLite side files; what is not there is fine.
void remove_file(const fs::path& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::path(path.string() + suffix), ignored);
}

std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) return std::unexpected("cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (input.bad()) return std::unexpected("cannot read " + path.string());
  return bytes;
}

}  // namespace

struct DatasourceFiles::File {
  fs::path path;
  sync_lib::DatasourceStore store;
  // The organisation's cursor the file has looked up to, and its datasource's newest entry.
  std::uint64_t scanned = 0;
  std::uint64_t cursor = 0;
  // The datasource's cursors that are in the file, and those left out as undone.
  std::unordered_set<std::uint64_t> applied;
  std::unordered_set<std::uint64_t> left_out;
  // The last copy, while the file has not changed since.
  std::optional<Copy> copy;

  static std::expected<std::unique_ptr<File>, std::string> create(fs::path path, const std::string& datasource_id) {
    remove_file(path);
    auto store = datasource_store::open(path.string(), datasource_id);
    if (!store) return std::unexpected("cannot open " + path.string() + ": " + describe(store.error()));
    auto file = std::make_unique<File>();
    file->path = std::move(path);
    file->store = std::move(*store);
    // The value indexes serve a device's sorted pages; their expressions call functions
    // that a device opening a downloaded file does not trust, so a device adds them itself.
    VARLO_TRY(file->execute("DROP INDEX IF EXISTS idx_cells_value; DROP INDEX IF EXISTS idx_cells_lower;"));
    return file;
  }

  // An Undo has reached an entry the file holds, or a Redo one it left out.
  bool is_stale(const std::unordered_set<std::uint64_t>& undone) const {
    const bool undid = std::ranges::any_of(undone, [&](std::uint64_t cursor) { return applied.contains(cursor); });
    return undid || std::ranges::any_of(left_out, [&](std::uint64_t cursor) { return !undone.contains(cursor); });
  }

  std::expected<void, std::string> execute(std::string_view sql) {
    if (auto done = store.connection->execute_batch(sql); !done) {
      return std::unexpected(std::string(sql) + " failed: " + done.error().display());
    }
    return {};
  }

  // Applies the slice in stamp order (cursor order among equal stamps) in one transaction
  // with the cursor it reaches: its newest entry, or with `at_head` the slice's head.
  std::expected<void, std::string> apply(LogSlice slice, bool at_head = false) {
    if (at_head) cursor = std::max(cursor, slice.head);
    std::ranges::stable_sort(slice.entries, {}, [](const LoggedEntry& logged) { return logged.entry.timestamp_hlc; });
    VARLO_TRY(execute("BEGIN"));
    auto applied_all = [&]() -> std::expected<void, std::string> {
      for (const auto& logged : slice.entries) {
        cursor = std::max(cursor, logged.cursor);
        if (slice.undone.contains(logged.cursor)) {
          left_out.insert(logged.cursor);
          continue;
        }
        applied.insert(logged.cursor);
        if (!logged.entry.op) continue;
        // A device skips an entry it cannot apply and goes on; so does the file.
        if (auto done = datasource_store::apply_op(store, *logged.entry.op, logged.entry.timestamp_hlc,
                                                   logged.entry.user_id);
            !done) {
          if (!store.connection->in_transaction()) return std::unexpected(describe(done.error()));
          kFilesLog.warn("entry at cursor {} of datasource {} not applied: {}", logged.cursor, store.datasource_id,
                         describe(done.error()));
        }
      }
      if (auto written = datasource_store::set_meta(*store.connection, "snapshot_cursor", std::to_string(cursor));
          !written) {
        return std::unexpected(describe(written.error()));
      }
      return execute("COMMIT");
    }();
    if (!applied_all) {
      if (store.connection->in_transaction()) (void)execute("ROLLBACK");
      return applied_all;
    }
    scanned = std::max(scanned, slice.head);
    if (!slice.entries.empty()) copy.reset();
    return {};
  }

  std::expected<Copy, std::string> make_copy() {
    const fs::path target(path.string() + ".copy");
    remove_file(target);
    const sync_lib::SqlValue into[] = {target.string()};
    if (auto vacuumed = store.connection->execute("VACUUM INTO ?1", into); !vacuumed) {
      return std::unexpected("cannot copy " + path.string() + ": " + vacuumed.error().display());
    }
    auto bytes = read_bytes(target);
    remove_file(target);
    if (!bytes) return std::unexpected(bytes.error());
    std::int64_t live_rows = 0;
    if (const auto counted = store.connection->query("SELECT COUNT(*) FROM _rows WHERE deleted = 0", {});
        counted && !counted->empty() && counted->front()[0].integer() != nullptr) {
      live_rows = *counted->front()[0].integer();
    }
    return Copy{std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
                static_cast<std::int64_t>(cursor), live_rows};
  }
};

DatasourceFiles::DatasourceFiles(fs::path folder) : folder_(std::move(folder)) {}
DatasourceFiles::~DatasourceFiles() = default;

std::expected<std::unique_ptr<DatasourceFiles>, std::string> DatasourceFiles::open(fs::path folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  if (error) return std::unexpected("cannot empty " + folder.string() + ": " + error.message());
  fs::create_directories(folder, error);
  if (error) return std::unexpected("cannot create " + folder.string() + ": " + error.message());
  return std::unique_ptr<DatasourceFiles>(new DatasourceFiles(std::move(folder)));
}

std::expected<void, std::string> DatasourceFiles::catch_up(const std::string& datasource_id, File& file,
                                                           const ReadLog& read_log) {
  auto slice = VARLO_TRY(read_log(file.scanned));
  if (!file.is_stale(slice.undone)) return file.apply(std::move(slice));
  kFilesLog.debug("datasource {}: an undo or redo reached its file; making it again", datasource_id);
  // Closed before its files go: a connection closing later would take the new file's
  // write-ahead log with it.
  file.store.connection.reset();
  auto fresh = VARLO_TRY(File::create(file.path, datasource_id));
  file = std::move(*fresh);
  // The file now stands where the log was read: past the Undo or Redo, so that a device
  // holding the copy made before it takes this one as newer.
  return file.apply(VARLO_TRY(read_log(0)), true);
}

std::expected<Copy, std::string> DatasourceFiles::snapshot(const std::string& datasource_id, const ReadLog& read_log) {
  // Only an id that names a file on a device names one here.
  if (auto checked = datasource_store::check_datasource_id(datasource_id); !checked) {
    return std::unexpected(describe(checked.error()));
  }
  std::lock_guard lock(mutex_);
  auto found = files_.find(datasource_id);
  if (found == files_.end()) {
    auto created = VARLO_TRY(File::create(folder_ / (datasource_id + ".sqlite"), datasource_id));
    found = files_.emplace(datasource_id, std::move(created)).first;
  }
  File& file = *found->second;
  if (auto caught_up = catch_up(datasource_id, file, read_log); !caught_up) {
    // Whatever state the failure left the file in, the next request starts it again.
    files_.erase(found);
    return std::unexpected(caught_up.error());
  }
  if (!file.copy) file.copy = VARLO_TRY(file.make_copy());
  return *file.copy;
}

}  // namespace devserver::datasource_files
