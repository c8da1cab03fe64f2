// The version-history panel's state: the open document's saved versions, the line comparison shown, the text of the
// newest version and whether the editor's text differs from it. The fetches that fill it run as tasks (see
// version_history_fetch.hpp); their answers come back as messages naming the document and version they were asked
// for, and an answer that no longer matches what the panel shows (another document, another selection, the panel
// closed) is dropped.
//
// Thread-safety: main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "state/version_history_message.hpp"

namespace app::state {

struct LoadStatus {
  enum class Kind : std::uint8_t { Idle, Loading, Loaded, Error };
  Kind kind = Kind::Idle;
  // The error's text, for Error.
  std::string message;

  static LoadStatus idle() { return {}; }
  static LoadStatus loading() { return {Kind::Loading, {}}; }
  static LoadStatus loaded() { return {Kind::Loaded, {}}; }
  static LoadStatus error(std::string message) { return {Kind::Error, std::move(message)}; }
  friend bool operator==(const LoadStatus&, const LoadStatus&) = default;
};

enum class DiffLineKind : std::uint8_t { Unchanged, Added, Removed };

struct DiffLine {
  DiffLineKind kind = DiffLineKind::Unchanged;
  // The line with its terminator when it had one.
  std::string text;
  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

namespace version_history_state {

inline constexpr std::chrono::seconds kDiffTimeLimit{5};
inline constexpr const char* kNoSnapshotText = "No snapshot available for comparison";

// The lines from `old_text` to `new_text`: Myers' shortest script within the time limit (coarser past it, still
// correct).
std::vector<DiffLine> line_diff(std::string_view old_text, std::string_view new_text,
                                const base::Clock& clock = base::real_clock());

}  // namespace version_history_state

struct VersionHistoryState {
  std::vector<version_history_state::VersionListItem> versions;
  std::vector<DiffLine> diff_lines;
  std::optional<std::string> document_id;
  // The full text of the newest version.
  std::optional<std::string> snapshot_text;
  LoadStatus versions_status;
  LoadStatus diff_status;
  std::optional<std::int32_t> selected_version;
  // How far the comparison is scrolled, in pixels: its panel builds only the lines near it. Back at the top for
  // each new comparison.
  float diff_offset = 0;
  bool panel_open = false;
  // A snapshot text exists and the editor's text differs from it.
  bool differs_from_current = false;
  // The editor's text changed since `differs_from_current` was computed.
  bool comparison_stale = false;

  // Applies one message; false when it was an answer for another document, version or selection and was dropped.
  bool update(VersionHistoryMessage message, const base::Clock& clock = base::real_clock());

  // `differs_from_current` against the editor's current text; clears `comparison_stale`.
  void refresh_differs(std::string_view current_text);
  // The comparison of the newest version with the editor's current text.
  void compare_with_text(std::string_view current_text, const base::Clock& clock = base::real_clock());
};

}  // namespace app::state
