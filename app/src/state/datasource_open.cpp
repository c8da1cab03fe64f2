#include "state/datasource_open.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "sync_lib/datasource_store.hpp"

namespace app::state::database_state {
namespace {

namespace fs = std::filesystem;
namespace datasource_store = sync_lib::datasource_store;
using op_schema::SyncError;
using sync_lib::SyncResult;

constexpr base::Logger kInstallLog{"app::state::database_state"};

// The suffix of a file being written before it is renamed over its final name. Table ids are
// letters, digits, "-" and "_", so no table's own files can carry it.
constexpr std::string_view kIncomingSuffix = ".incoming";
// SQLite's side files of a database file: a write-ahead log with its index, or a rollback
// journal. Either is played into whichever file bears the database's name when it opens.
constexpr std::string_view kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

SyncError write_failed(std::string_view cause) {
  return SyncError::other(fmt::format("Failed to write snapshot: {}", cause));
}

std::string errno_text(int error) { return std::generic_category().message(error); }

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += std::string(suffix);
  return result;
}

// Removes the file and its journals; what is not there is fine.
std::expected<void, std::string> remove_with_journals(const fs::path& path) {
  std::error_code error;
  for (std::string_view suffix : kJournalSuffixes) {
    if (fs::remove(with_suffix(path, suffix), error); error) return std::unexpected(error.message());
  }
  return {};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return descriptor_; }
  // Closes now: a failed close can be the first report of a failed write.
  std::expected<void, std::string> close() {
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0) return std::unexpected(errno_text(errno));
    return {};
  }

 private:
  int descriptor_;
};

std::expected<void, std::string> write_all(int descriptor, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// Writes the bytes to `path` (replacing it) and flushes them to the disk, so that a rename
// that follows never publishes a file whose content is still in flight. `halfway` runs once
// half of the bytes are written.
std::expected<void, std::string> write_durably(const fs::path& path, std::span<const std::uint8_t> bytes,
                                               const std::function<void()>& halfway) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return std::unexpected(errno_text(errno));
  const std::size_t half = bytes.size() / 2;
  VARLO_TRY(write_all(file.get(), bytes.first(half)));
  if (halfway) halfway();
  VARLO_TRY(write_all(file.get(), bytes.subspan(half)));
  if (::fsync(file.get()) != 0) return std::unexpected(errno_text(errno));
  return file.close();
}

// Makes the renames in the folder durable.
std::expected<void, std::string> sync_directory(const fs::path& directory) {
  FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(errno_text(errno));
  if (::fsync(folder.get()) != 0) return std::unexpected(errno_text(errno));
  return folder.close();
}

std::expected<void, std::string> rename_over(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) return std::unexpected(error.message());
  return sync_directory(to.parent_path());
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) return std::unexpected(fmt::format("cannot open {}", path.filename().string()));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (input.bad()) return std::unexpected(fmt::format("cannot read {}", path.filename().string()));
  return bytes;
}

std::string describe(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string("none");
}

// The snapshot cursor the table's current file was installed from: none when there is no
// file, it cannot be read, or it holds no number there. Reads only, so that a skipped
// installation leaves the file as it was.
std::optional<std::int64_t> local_baseline(const fs::path& table_path, std::int64_t snapshot_cursor) {
  std::error_code error;
  if (!fs::exists(table_path, error)) return std::nullopt;
  const auto connection = datasource_store::open_connection(table_path.string());
  if (!connection) return std::nullopt;
  std::optional<std::int64_t> baseline;
  if (const auto stored = datasource_store::get_meta(**connection, "snapshot_cursor"); stored && *stored) {
    baseline = datasource_store::parse_cursor(**stored);
  }
  std::int64_t rows = 0;
  if (const auto counted = (*connection)->query("SELECT COUNT(*) FROM _rows WHERE deleted = 0", {});
      counted && !counted->empty() && counted->front()[0].integer() != nullptr) {
    rows = *counted->front()[0].integer();
  }
  kInstallLog.debug("install_snapshot: local baseline={} ({} rows) vs snapshot_cursor={}", describe(baseline), rows,
             snapshot_cursor);
  return baseline;
}

// The checks a downloaded file passes before it may become a table: SQLite finds it sound,
// and it holds no trigger or view (statements of the file's author that would run inside
// the engine's reads and writes).
SyncResult<void> check_incoming(sync_lib::SqlConnection& connection) {
  const auto checked = connection.query("PRAGMA quick_check", {});
  if (!checked) return std::unexpected(write_failed(checked.error().display()));
  if (checked->size() != 1 || checked->front()[0].to_text() != "ok") {
    std::string report;
    for (const auto& row : *checked) {
      if (!report.empty()) report += "; ";
      report += row[0].to_text().value_or("");
    }
    return std::unexpected(write_failed(fmt::format("the file failed its integrity check: {}", report)));
  }
  const auto statements =
      connection.query("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY name", {});
  if (!statements) return std::unexpected(write_failed(statements.error().display()));
  if (!statements->empty()) {
    const auto& first = statements->front();
    return std::unexpected(write_failed(fmt::format("the file holds a {} ({}), which is not allowed",
                                                    first[0].to_text().value_or(""), first[1].to_text().value_or(""))));
  }
  return {};
}

// Checks the written file, stores its log cursors (replay goes on after the snapshot) and
// reads its newest cell stamp. The connection is closed on return, before any rename.
SyncResult<std::uint64_t> prepare_incoming(const fs::path& incoming, std::int64_t cursor) {
  const auto connection = VARLO_TRY(datasource_store::open_foreign_connection(incoming.string()));
  VARLO_TRY(check_incoming(*connection));
  const auto datasource = connection->query("SELECT value FROM _meta WHERE key = 'datasource_id'", {});
  if (!datasource) {
    return std::unexpected(SyncError::other(fmt::format("Failed to read datasource_id: {}", datasource.error())));
  }
  VARLO_TRY(datasource_store::write_log_cursors(*connection, cursor, 0));
  return datasource_store::max_cell_hlc(*connection);
}

void report(const InstallHook& hook, InstallStep step) {
  if (hook) hook(step);
}

// The baseline copy: the file the engine rebuilds the table from.
std::expected<void, std::string> save_baseline(const fs::path& checked_file, const fs::path& baseline,
                                               const InstallHook& hook) {
  const auto bytes = VARLO_TRY(read_file(checked_file));
  const fs::path incoming = with_suffix(baseline, kIncomingSuffix);
  auto written = write_durably(incoming, bytes, [&] { report(hook, InstallStep::BaselinePartlyWritten); });
  if (written) written = rename_over(incoming, baseline);
  if (!written) {
    std::error_code ignored;
    fs::remove(incoming, ignored);
  }
  return written;
}

// Removes what a crash during an earlier installation may have left: the temporary files and
// the journals of the table's.
void discard_incoming(const fs::path& incoming, const fs::path& baseline_incoming) {
  std::error_code ignored;
  fs::remove(incoming, ignored);
  (void)remove_with_journals(incoming);
  fs::remove(baseline_incoming, ignored);
}

}  // namespace

SyncResult<SnapshotInstall> install_snapshot(const fs::path& directory, std::string_view table_id,
                                             std::span<const std::uint8_t> content, std::int64_t cursor,
                                             sync_lib::Hlc& clock, const InstallHook& hook) {
  const fs::path table_path = VARLO_TRY(datasource_store::file_path(directory, table_id));
  const fs::path baseline = VARLO_TRY(datasource_store::baseline_path(directory, table_id));
  const fs::path incoming = with_suffix(table_path, kIncomingSuffix);
  const fs::path baseline_incoming = with_suffix(baseline, kIncomingSuffix);
  discard_incoming(incoming, baseline_incoming);

  if (const auto local = local_baseline(table_path, cursor); local && *local >= cursor) {
    kInstallLog.debug("install_snapshot: skipping (local baseline {} >= snapshot {})", *local, cursor);
    return SnapshotInstall::Skipped;
  }

  if (const auto written = write_durably(incoming, content, [&] { report(hook, InstallStep::IncomingPartlyWritten); });
      !written) {
    discard_incoming(incoming, baseline_incoming);
    return std::unexpected(write_failed(written.error()));
  }
  const auto newest_stamp = prepare_incoming(incoming, cursor);
  if (!newest_stamp) {
    discard_incoming(incoming, baseline_incoming);
    return std::unexpected(newest_stamp.error());
  }
  report(hook, InstallStep::IncomingChecked);

  if (const auto saved = save_baseline(incoming, baseline, hook); !saved) {
    kInstallLog.warn("Failed to save snapshot baseline copy: {}", saved.error());
  } else {
    report(hook, InstallStep::BaselineSaved);
  }

  // The old table's journals go first: once the new file bears the name, a journal left
  // beside it would be played into it.
  auto replaced = remove_with_journals(table_path);
  if (replaced) {
    report(hook, InstallStep::OldJournalsRemoved);
    replaced = rename_over(incoming, table_path);
  }
  if (!replaced) {
    discard_incoming(incoming, baseline_incoming);
    return std::unexpected(write_failed(replaced.error()));
  }
  report(hook, InstallStep::TableReplaced);

  if (*newest_stamp != 0) {
    clock.observe(*newest_stamp);
    kInstallLog.info("install_snapshot: advanced HLC to {} from snapshot cells", *newest_stamp);
  }
  return SnapshotInstall::Installed;
}

}  // namespace app::state::database_state
