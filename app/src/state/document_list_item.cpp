/*
 * Turns a stored document record into a list entry, bringing three time units together:
 * hybrid-clock stamps, milliseconds and seconds. build_item drives the rest: stamps pass through
 * stamp_time and millis_time to from_epoch, which clamps them, while seconds go to from_epoch
 * directly. Strings are moved out of the record, so code that still needs a field has to run
 * before its move. Nothing is kept between calls.
 */
#include "state/document_list_item.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/url.hpp"

namespace app::state::document_list {

namespace {

std::optional<std::string> unless_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Synced records may hold any 64-bit value; a time past what the clock's nanoseconds can count (the year 2262) is
// shown as the latest (or earliest) one rather than wrapping around.
WallTime from_epoch(std::int64_t seconds, std::int64_t nanoseconds) {
  // One second is held back for the `nanoseconds` part: the largest whole second is 9223372036, so
  // the limit is 9223372035 and the fraction added below cannot overflow.
  constexpr std::int64_t max_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(WallTime::duration::max()).count() - 1;
  if (seconds > max_seconds) return WallTime::max();
  if (seconds < -max_seconds) return WallTime::min();
  return WallTime{} + std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
}

}  // namespace

WallTime stamp_time(std::int64_t stamp, WallTime now) {
  if (stamp <= 0) return now;
  return millis_time(stamp >> 16);
}

WallTime millis_time(std::int64_t millis) {
  // Quotient and remainder both take the sign of `millis`, so times before 1970 add up too: -1500
  // gives -1 s and -500'000'000 ns.
  return from_epoch(millis / 1000, (millis % 1000) * 1'000'000);
}

std::optional<std::string> thumbnail_url(std::string_view document_id, std::string_view stored_address,
                                         const std::optional<std::string>& thumbnail_base, bool is_dark,
                                         std::int64_t version) {
  if (stored_address.empty()) return std::nullopt;
  if (thumbnail_base) {
    // The id comes from synced data: encoded, it cannot step out of its path segment.
    return fmt::format("{}/api/documents/{}/thumbnail?v={}{}", *thumbnail_base, base::percent_encode(document_id),
                       version, is_dark ? "&variant=dark" : "");
  }
  if (stored_address.starts_with("http://") || stored_address.starts_with("https://")) {
    return std::string(stored_address);
  }
  return std::nullopt;
}

DocumentListItem build_item(op_schema::Document document, const std::optional<std::string>& thumbnail_base,
                            const base::Clock& clock) {
  const WallTime now = clock.system_now();
  DocumentListItem item;
  // Both addresses need `document.id`, so they are built before the id is moved out below.
  item.thumbnail_url =
      thumbnail_url(document.id, document.thumbnail_url, thumbnail_base, false, document.thumbnail_modified);
  item.thumbnail_dark_url =
      thumbnail_url(document.id, document.thumbnail_dark_url, thumbnail_base, true, document.thumbnail_modified);
  item.id = std::move(document.id);
  item.collection_id = std::move(document.collection_id);
  item.title = std::move(document.title);
  item.created_by = std::move(document.created_by);
  item.modified_by = std::move(document.modified_by);
  item.owner_name = std::move(document.owner_name);
  item.tags = std::move(document.tags);
  item.trashed_by = unless_empty(std::move(document.trashed_by));
  item.effective_role = unless_empty(std::move(document.effective_role));
  item.permission_source = unless_empty(std::move(document.permission_source));
  // Has to stand before the move of `database_id` on the next line.
  item.is_database = !document.database_id.empty();
  item.database_id = unless_empty(std::move(document.database_id));
  item.created = stamp_time(document.created, now);
  item.last_update = stamp_time(document.modified, now);
  // Seconds here, but milliseconds for `trashed_at` below; a value of 0 or less leaves either time
  // unset.
  if (document.thumbnail_modified > 0) {
    item.thumbnail_time = from_epoch(document.thumbnail_modified, 0);
  }
  if (document.trashed_at > 0) item.trashed_at = millis_time(document.trashed_at);
  item.modified_hlc = document.modified;
  return item;
}

}  // namespace app::state::document_list
