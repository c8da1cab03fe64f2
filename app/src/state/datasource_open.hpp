// Installing a table's datasource file from the server's snapshot of it: the file the
// database engine replays the operation log into ("<table id>.sqlite") and its baseline copy
// ("<table id>.sqlite.base"), from which the engine rebuilds the table for undo and redo.
//
// The snapshot is a file from the network. It is written beside the table first, opened in
// SQLite's defensive mode with trusted_schema off and checked (quick_check; no trigger and no
// view, which would run the file's own statements inside ours), its log cursors are stored,
// and only then does it replace the baseline and then the table by renames, the table after
// its old "-wal", "-shm" and "-journal" are gone. A crash at any point leaves either the old
// table or the new one, never a mix, no old journal can be played into the new file, and a
// new table never lacks its baseline (a rebuild without one would replay the log alone and
// lose what only the snapshot holds).
//
// Thread-safety: main thread only (the table's file must not be open elsewhere meanwhile).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "sync_lib/hlc.hpp"
#include "sync_lib/local_store.hpp"

namespace app::state::database_state {

enum class SnapshotInstall : std::uint8_t { Installed, Skipped };

// The points between an installation's file changes, in order. Tests stop the process at
// each to show that the table survives a crash there.
enum class InstallStep : std::uint8_t {
  // Half of the snapshot's bytes are in the temporary file.
  IncomingPartlyWritten,
  // The temporary file is complete, checked and holds its cursors.
  IncomingChecked,
  // Half of the baseline copy is written.
  BaselinePartlyWritten,
  // The new baseline is in place; the old table too.
  BaselineSaved,
  // The old table's journals are removed; the old table is still in place.
  OldJournalsRemoved,
  // The new table is in place.
  TableReplaced,
};
using InstallHook = std::function<void(InstallStep)>;

// Installs `content`, the server's file of table `table_id` up to log cursor `cursor`, in
// `directory`. Skipped (nothing written) when the table's file already holds a snapshot at
// least as new. Otherwise the file, its cursors set to the snapshot's (so replay starts after
// it), becomes the baseline (a failure there is a warning only) and then the table, and
// `clock` is raised to the newest cell stamp of the file (Hlc::observe and its
// bound). Errors: InvalidOp "Invalid datasource id: {}"; Other "Failed to write snapshot:
// {}" when the file cannot be written or fails its checks; the engine's error when its
// metadata cannot be read or its cursors written. The table is untouched on every error.
sync_lib::SyncResult<SnapshotInstall> install_snapshot(const std::filesystem::path& directory,
                                                       std::string_view table_id,
                                                       std::span<const std::uint8_t> content, std::int64_t cursor,
                                                       sync_lib::Hlc& clock, const InstallHook& hook = {});

}  // namespace app::state::database_state
