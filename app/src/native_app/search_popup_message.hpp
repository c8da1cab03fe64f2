// The workspace search pop-up's messages: 31 kinds, numbered by their position in `SearchPopupMessage::value`
// (0 to 30); the positions are fixed. The views send the user's actions, the search tasks their answers.
//
// Answers of background work name what they answer: a stream item and an offline answer their search run, a
// preview its document, a debounce tick the query generation it was started for. The handler drops an answer that
// is no longer current.
//
// Value types: tasks build them on any thread and the loop hands them to the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native_app/search_subscription.hpp"

namespace app::native_app {

namespace search_popup_message {
struct OpenSearchPopup {};     // 0
struct CloseSearchPopup {};    // 1
struct DismissSearchPopup {};  // 2: closes the pop-up as 1 does
struct SearchQueryChanged {    // 3
  std::string query;
};
struct RunSearch {};        // 4
struct DebounceElapsed {    // 5
  std::uint64_t generation = 0;
};
struct ClearQuery {};       // 6
struct SetWebSearch {       // 7
  bool enabled = false;
};
// 8: what a receive task took from a run's stream: an event, the error that ended it, or none once it has ended.
struct StreamItem {
  std::uint64_t run = 0;
  std::optional<search_subscription::SearchItem> item;
  search_subscription::SharedSearchReceiver stream;
};
struct NextStreamItem {  // 9
  search_subscription::SharedSearchReceiver stream;
};
struct OfflineResults {  // 10
  std::uint64_t run = 0;
  std::vector<search_subscription::SearchEvent> events;
};
struct OfflineError {  // 11
  std::uint64_t run = 0;
  std::string error;
};
struct SelectResult {  // 12: the index counts document sources only
  std::size_t index = 0;
};
struct SelectPrevious {};      // 13
struct SelectNext {};          // 14
struct OpenSelectedResult {};  // 15
struct OpenSearchResult {      // 16
  std::string document_id;
};
struct OpenSearchDatabaseRow {  // 17
  std::string row_id;
  std::string datasource_id;
  std::string database_document_id;
};
struct ToggleExtendedSearch {};  // 18
struct SetFilterKind {           // 19
  std::uint8_t kind = 0;
};
struct ResetFilterKind {};  // 20
struct SetFilterText {      // 21
  std::string text;
};
struct SetFilterA {  // 22
  std::string text;
};
struct SetFilterB {  // 23
  std::string text;
};
struct SetRangeFilter {  // 24
  std::chrono::system_clock::time_point from;
  std::chrono::system_clock::time_point to;
};
// 25: 0 clears filter A, 1 filter B, any other number the range.
struct ClearFilter {
  std::uint8_t which = 0;
};
struct ToggleSearchSortMenu {};  // 26
struct SetSearchSort {           // 27: 0 to 4
  std::uint8_t sort = 0;
};
struct PreviewLoaded {  // 28
  std::string document_id;
  std::string text;
};
struct PreviewUnavailable {  // 29
  std::string document_id;
};
struct OpenRecentDocument {  // 30
  std::string document_id;
};
}  // namespace search_popup_message

struct SearchPopupMessage {
  std::variant<search_popup_message::OpenSearchPopup, search_popup_message::CloseSearchPopup,
               search_popup_message::DismissSearchPopup, search_popup_message::SearchQueryChanged,
               search_popup_message::RunSearch, search_popup_message::DebounceElapsed,
               search_popup_message::ClearQuery, search_popup_message::SetWebSearch,
               search_popup_message::StreamItem, search_popup_message::NextStreamItem,
               search_popup_message::OfflineResults, search_popup_message::OfflineError,
               search_popup_message::SelectResult, search_popup_message::SelectPrevious,
               search_popup_message::SelectNext, search_popup_message::OpenSelectedResult,
               search_popup_message::OpenSearchResult, search_popup_message::OpenSearchDatabaseRow,
               search_popup_message::ToggleExtendedSearch, search_popup_message::SetFilterKind,
               search_popup_message::ResetFilterKind, search_popup_message::SetFilterText,
               search_popup_message::SetFilterA, search_popup_message::SetFilterB,
               search_popup_message::SetRangeFilter, search_popup_message::ClearFilter,
               search_popup_message::ToggleSearchSortMenu, search_popup_message::SetSearchSort,
               search_popup_message::PreviewLoaded, search_popup_message::PreviewUnavailable,
               search_popup_message::OpenRecentDocument>
      value;
};

}  // namespace app::native_app
