/*
 * Applies the panel's messages to its state and computes the line comparisons it shows. Open and
 * SelectVersion put a status into Loading, and the matching answer is accepted only while that
 * status and the document or version still fit, so late answers change nothing. A comparison with
 * the editor takes two steps: the CompareWithCurrent message clears the old one and sets Loading,
 * then compare_with_text fills in the lines, because update never sees the editor's text.
 */
#include "state/version_history_state.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/line_diff.hpp"

namespace app::state {

namespace version_history_state {

// Maps each change of the base diff to one display line, in the same order. A kind that is neither
// Insert nor Delete stays Unchanged, and the text is copied so the lines don't depend on the
// inputs.
std::vector<DiffLine> line_diff(std::string_view old_text, std::string_view new_text, const base::Clock& clock) {
  const auto changes = base::diff_lines(old_text, new_text, kDiffTimeLimit, clock);
  std::vector<DiffLine> lines;
  lines.reserve(changes.size());
  for (const auto& change : changes) {
    DiffLineKind kind = DiffLineKind::Unchanged;
    if (change.change == base::LineChange::Insert) kind = DiffLineKind::Added;
    if (change.change == base::LineChange::Delete) kind = DiffLineKind::Removed;
    lines.push_back(DiffLine{kind, std::string(change.text)});
  }
  return lines;
}

}  // namespace version_history_state

namespace {

namespace message = version_history_message;

}  // namespace

bool VersionHistoryState::update(VersionHistoryMessage history_message, const base::Clock& clock) {
  // An empty document_id equals no string, so after Close an answer fails this test on both
  // counts.
  const auto is_shown = [this](const std::string& answered_document) {
    return panel_open && document_id == answered_document;
  };
  return std::visit(
      [&](auto& variant) -> bool {
        using M = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<M, message::DiffScrolled>) {
          // Keeps the offset from going above the top: -12 becomes 0. There is no upper limit
          // here.
          diff_offset = std::max(variant.offset, 0.0f);
        } else if constexpr (std::is_same_v<M, message::Open>) {
          document_id = std::move(variant.document_id);
          versions.clear();
          selected_version.reset();
          diff_lines.clear();
          diff_offset = 0;
          // Has to be Loading before the list's answer is applied, since VersionsLoaded is dropped
          // in any other status.
          versions_status = LoadStatus::loading();
          diff_status = LoadStatus::idle();
          panel_open = true;
          snapshot_text.reset();
          differs_from_current = false;
        } else if constexpr (std::is_same_v<M, message::Close>) {
          panel_open = false;
          document_id.reset();
          versions.clear();
          selected_version.reset();
          diff_lines.clear();
          diff_offset = 0;
          versions_status = LoadStatus::idle();
          diff_status = LoadStatus::idle();
          snapshot_text.reset();
          differs_from_current = false;
        } else if constexpr (std::is_same_v<M, message::VersionsLoaded>) {
          // Only the list the panel is waiting for: not another document's, not a second one for this document.
          if (!is_shown(variant.document_id) || versions_status.kind != LoadStatus::Kind::Loading) return false;
          if (!variant.versions) {
            // The list is still empty here, because Open cleared it before setting Loading.
            versions_status = LoadStatus::error(std::move(variant.versions).error());
          } else {
            versions = std::move(*variant.versions);
            versions_status = LoadStatus::loaded();
          }
        } else if constexpr (std::is_same_v<M, message::SelectVersion>) {
          // The number stored here is what DiffLoaded is matched against: after selecting 3 and
          // then 5, the answer for 3 is dropped and the one for 5 is taken.
          selected_version = variant.version_number;
          diff_lines.clear();
          diff_offset = 0;
          diff_status = LoadStatus::loading();
        } else if constexpr (std::is_same_v<M, message::DiffLoaded>) {
          // The comparison asked for last: the selection may have moved or turned into a comparison with the editor.
          if (!is_shown(variant.document_id) || selected_version != variant.version_number ||
              diff_status.kind != LoadStatus::Kind::Loading) {
            return false;
          }
          if (!variant.diff) {
            diff_status = LoadStatus::error(std::move(variant.diff).error());
          } else {
            diff_lines = version_history_state::line_diff(variant.diff->old_text, variant.diff->new_text, clock);
            diff_offset = 0;
            diff_status = LoadStatus::loaded();
          }
        } else if constexpr (std::is_same_v<M, message::ClearSelection>) {
          selected_version.reset();
          diff_lines.clear();
          diff_offset = 0;
          diff_status = LoadStatus::idle();
        } else if constexpr (std::is_same_v<M, message::CompareWithCurrent>) {
          // With no selection, a DiffLoaded still under way can't match any version number,
          // although the status is Loading again. It would otherwise overwrite the comparison with
          // the editor.
          selected_version.reset();
          diff_lines.clear();
          diff_offset = 0;
          diff_status = LoadStatus::loading();
        } else {
          static_assert(std::is_same_v<M, message::SnapshotTextLoaded>);
          // The text of the newest version of the list shown.
          if (!is_shown(variant.document_id) || versions.empty() ||
              versions.front().version_number != variant.version_number) {
            // The list has to be loaded before the text arrives: with no versions there is no
            // newest one to compare the number with.
            return false;
          }
          if (!variant.text) {
            // Without a text nothing can be said to differ, so the flag is dropped together with
            // it.
            snapshot_text.reset();
            differs_from_current = false;
          } else {
            // differs_from_current keeps its old value here; refresh_differs has to run afterwards
            // with the editor's text.
            snapshot_text = std::move(*variant.text);
          }
        }
        return true;
      },
      history_message.value);
}

void VersionHistoryState::refresh_differs(std::string_view current_text) {
  // Without a snapshot the result is false, and the text is not dereferenced. The comparison is
  // exact, so a single extra newline counts as a difference.
  differs_from_current = snapshot_text && *snapshot_text != current_text;
  comparison_stale = false;
}

void VersionHistoryState::compare_with_text(std::string_view current_text, const base::Clock& clock) {
  if (!snapshot_text) {
    // Only the status changes here; the lines and the offset stay as they were.
    diff_status = LoadStatus::error(version_history_state::kNoSnapshotText);
    return;
  }
  diff_lines = version_history_state::line_diff(*snapshot_text, current_text, clock);
  diff_offset = 0;
  diff_status = LoadStatus::loaded();
}

}  // namespace app::state
