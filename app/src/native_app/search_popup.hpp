// The workspace search pop-up: its state and the handler of its messages. The pop-up opens on the recently updated
// documents, searches a short pause after the user stops typing, and shows the search service's answer as it
// streams in (or the local store's hits while offline); a selection moves over the document sources and previews
// the selected one.
//
// Each search run has a number of its own. Its stream items and its offline answer carry that number and are
// applied only while the run is the current one: closing, clearing or starting another run ends it, and an item
// of an ended run is dropped without asking for the next one, which lets go of its stream.
//
// Thread-safety: main thread only; the tasks the handler returns run on the application runtime.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native_app/search_popup_message.hpp"
#include "native_app/search_subscription.hpp"
#include "op_schema/records.hpp"
#include "state/document_list_item.hpp"
#include "state/sync_manager.hpp"
#include "toolkit/task.hpp"

namespace app::native_app {

struct NativeApp;

inline constexpr std::size_t kSearchRecentsLimit = 20;
inline constexpr std::uint8_t kNoSearchFilterKind = 3;
inline constexpr const char* kSearchPopupInput = "search-popup-input";
inline constexpr const char* kWebSearchOffline = "Web search requires an internet connection.";
inline constexpr const char* kPreviewUnavailable = "Preview not available — open document to view";

struct RecentDocument {
  std::string document_id;
  std::string title;
  // Empty when the document's collection is not among the loaded ones.
  std::string collection_title;
  std::chrono::system_clock::time_point last_update;

  friend bool operator==(const RecentDocument&, const RecentDocument&) = default;
};

struct SearchPopupState {
  bool open = false;
  std::string query;
  // Counts query changes; a debounce tick acts only while it still carries the current value.
  std::uint64_t generation = 0;
  // Received in arrival order: events, and error texts.
  std::vector<search_subscription::SearchItem> results;
  // Counted over the document sources of `results` only.
  std::optional<std::size_t> selection;
  std::optional<std::string> preview;
  bool preview_loading = false;
  bool searching = false;
  bool web_search = false;
  bool extended_search = false;
  std::vector<RecentDocument> recents;
  // The filters are the view's: the handler only keeps what it is sent.
  std::uint8_t filter_kind = kNoSearchFilterKind;
  std::string filter_text;
  std::optional<std::string> filter_a;
  std::optional<std::string> filter_b;
  std::optional<std::pair<std::chrono::system_clock::time_point, std::chrono::system_clock::time_point>> range_filter;
  bool sort_menu_open = false;
  // 0 none, 1 last edited newest, 2 last edited oldest, 3 created newest, 4 created oldest.
  std::uint8_t sort = 0;
  // The number of the current search run. It only grows, so that no reset makes an ended run current again.
  std::uint64_t run = 0;

  // Closing, and before a result opens: everything back to its start except the web-search flag (and the run
  // number, which moves on so that the run in flight ends).
  void reset();
  // Whether the query is empty after trimming white space.
  bool is_query_blank() const;
  std::size_t document_source_count() const;
  // The document source at `index` among the document sources; none past the last.
  const search_subscription::search_event::DocumentSource* document_source(std::size_t index) const;
};

// The sort key the search service takes for a sort choice; none for 0 (and anything unknown).
std::optional<std::string> search_sort_key(std::uint8_t sort);

// The first 20 of `entries` by last update, newest first (equal times keep their order), as recent documents.
std::vector<RecentDocument> recent_documents(std::vector<state::document_list::DocumentListItem> entries,
                                             const std::vector<op_schema::Collection>& collections);

// Kind 5 with `generation`, 300 ms on.
toolkit::Task search_debounce_task(std::uint64_t generation);
// Kind 10 with the local hits, or kind 11 with the error; both name `run`.
toolkit::Task offline_search_task(std::string query, std::optional<state::SharedSyncManager> sync_manager,
                                  std::uint64_t run);
// Kind 28 with the stored body of the document, or kind 29; both name the document.
toolkit::Task load_search_preview_task(std::string document_id, std::optional<state::SharedSyncManager> sync_manager);

}  // namespace app::native_app
