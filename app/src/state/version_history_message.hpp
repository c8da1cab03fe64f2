// The version-history panel's messages and the records they carry: a document's saved versions and the texts that
// compare one version with the one before it. Every answer of a fetch names the document (and version) it was asked
// for, so that the panel can drop one that comes back after the user moved on. Value types.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace app::state {

namespace version_history_state {

struct VersionListItem {
  std::int32_t version_number = 0;
  std::string created_at;
  std::int32_t char_count = 0;

  friend bool operator==(const VersionListItem&, const VersionListItem&) = default;
};

struct VersionDiffResponse {
  std::string old_text;
  std::string new_text;
  std::int32_t version_number = 0;

  friend bool operator==(const VersionDiffResponse&, const VersionDiffResponse&) = default;
};

// What the three tasks of the panel yield: the document (and version) asked about with the outcome.
struct VersionsFetched {
  std::string document_id;
  std::expected<std::vector<VersionListItem>, std::string> versions;
};
struct DiffFetched {
  std::string document_id;
  std::int32_t version_number = 0;
  std::expected<VersionDiffResponse, std::string> diff;
};
// The text of one version alone (the response's new_text).
struct VersionTextFetched {
  std::string document_id;
  std::int32_t version_number = 0;
  std::expected<std::string, std::string> text;
};

}  // namespace version_history_state

namespace version_history_message {
// Shows the panel for a document and starts over.
struct Open {
  std::string document_id;
};
struct Close {};
using VersionsLoaded = version_history_state::VersionsFetched;
struct SelectVersion {
  std::int32_t version_number = 0;
};
using DiffLoaded = version_history_state::DiffFetched;
struct ClearSelection {};
struct CompareWithCurrent {};
using SnapshotTextLoaded = version_history_state::VersionTextFetched;
// The comparison was scrolled: its offset from the top, in pixels.
struct DiffScrolled {
  float offset = 0;
};
}  // namespace version_history_message

// In declaration order: Open, Close, VersionsLoaded, SelectVersion, DiffLoaded, ClearSelection, CompareWithCurrent,
// SnapshotTextLoaded, DiffScrolled.
struct VersionHistoryMessage {
  std::variant<version_history_message::Open, version_history_message::Close, version_history_message::VersionsLoaded,
               version_history_message::SelectVersion, version_history_message::DiffLoaded,
               version_history_message::ClearSelection, version_history_message::CompareWithCurrent,
               version_history_message::SnapshotTextLoaded, version_history_message::DiffScrolled>
      value;
};

}  // namespace app::state
