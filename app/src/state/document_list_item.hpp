// One entry of the document list, built from a stored Document record, and the addresses of its thumbnails.
// Value types and pure functions (the clock only gives "now" for records without a time); main thread in practice,
// safe on any.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "op_schema/records.hpp"

namespace app::state::document_list {

using WallTime = std::chrono::system_clock::time_point;

struct DocumentListItem {
  std::string id;
  std::string collection_id;
  std::string title;
  // The list shows no preview text; the stored one is not carried.
  std::string preview;
  std::string created_by;
  std::string modified_by;
  std::string owner_name;
  std::vector<std::string> tags;
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> thumbnail_dark_url;
  std::optional<std::string> trashed_by;
  std::optional<std::string> effective_role;
  std::optional<std::string> permission_source;
  std::optional<std::string> database_id;
  WallTime created;
  WallTime last_update;
  std::optional<WallTime> thumbnail_time;
  std::optional<WallTime> trashed_at;
  // The record's `modified` clock stamp as stored: unread checks compare stamps, not times.
  std::int64_t modified_hlc = 0;
  bool is_database = false;

  friend bool operator==(const DocumentListItem&, const DocumentListItem&) = default;
};

// A hybrid-clock stamp (milliseconds shifted left by 16 bits) as a wall time; a stamp of 0 or below is a record
// that never had one and shows as `now`.
WallTime stamp_time(std::int64_t stamp, WallTime now);
// Milliseconds since the epoch as a wall time.
WallTime millis_time(std::int64_t millis);

// The address of one thumbnail variant. With the API base the server's thumbnail address of the document (the stored
// one only says whether there is a thumbnail); without it the stored address, when it is an http or https one.
std::optional<std::string> thumbnail_url(std::string_view document_id, std::string_view stored_address,
                                         const std::optional<std::string>& thumbnail_base, bool is_dark,
                                         std::int64_t version);

// Consumes the record; what the list does not show is dropped.
DocumentListItem build_item(op_schema::Document document, const std::optional<std::string>& thumbnail_base,
                            const base::Clock& clock = base::real_clock());

}  // namespace app::state::document_list
