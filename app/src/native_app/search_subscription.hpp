// The workspace search's background side: the streaming client of the search service, the receive tasks that hand
// its items to the application one at a time, the offline search over the local store, the preview loader of a
// result and the debounce timers of the search pop-up and the find bar.
//
// The stream's items travel over a channel of capacity 1, so the service's answer is read only as fast as the
// application takes it. Each search run has a generation number; the receiver holder carries it and every item a
// receive task yields names it, so that the pop-up drops an item of an older run (and starts no further receive for
// it). Previews likewise name the document they belong to.
//
// Thread-safety: the tasks run on the application runtime and touch only their inputs; a receiver holder may be
// shared by any number of tasks (its mutex lets one wait at a time). `SearchStreamDecoder` is a plain value used by
// one task at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_reader.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"
#include "state/sync_manager.hpp"

namespace app::search_subscription {

// Present when a document source is a database row.
struct SearchRowRef {
  std::string datasource_id;
  std::string row_id;
  std::string database_document_id;
  std::string database_title;

  friend bool operator==(const SearchRowRef&, const SearchRowRef&) = default;
};

namespace search_event {
struct Text {
  std::string content;
  friend bool operator==(const Text&, const Text&) = default;
};
struct DocumentSource {
  std::string id;
  std::string title;
  std::string excerpt;
  float score = 0;
  std::string doc_kind = "regular";
  std::optional<SearchRowRef> row;
  friend bool operator==(const DocumentSource&, const DocumentSource&) = default;
};
struct WebSource {
  std::string title;
  std::string url;
  std::string excerpt;
  friend bool operator==(const WebSource&, const WebSource&) = default;
};
struct Complete {
  friend bool operator==(const Complete&, const Complete&) = default;
};
}  // namespace search_event

// One item of a search answer.
struct SearchEvent {
  std::variant<search_event::Text, search_event::DocumentSource, search_event::WebSource, search_event::Complete> value;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  friend bool operator==(const SearchEvent&, const SearchEvent&) = default;
};

// A channel item: an event, or the error text that ends the stream.
using SearchItem = std::expected<SearchEvent, std::string>;

// The events of one "data: " payload (the JSON value after those six characters): none when it does not parse, is
// not an object with a text "type", or lacks what its type requires. `scratch` is reused between calls.
std::optional<SearchEvent> read_search_payload(std::string_view payload, base::json::Document& scratch);

// The same for the plain frames the service writes (flat objects of strings, numbers and literals around one
// "source" object), read in one pass without building a tree. None when the payload is not such a frame or makes
// no event; read_search_payload then decides. Never an event that read_search_payload would not give.
// Precondition: `payload` is valid UTF-8.
std::optional<SearchEvent> read_plain_search_payload(std::string_view payload);

// The row reference of a document source object: needs the texts "datasource_id", "row_id" and
// "database_document_id"; "database_title" defaults to empty.
std::optional<SearchRowRef> parse_row_ref(base::json::Value source);

// Turns the bytes of a search answer into events. Lines end at LF (one CR before it is dropped), a blank line ends a
// block, and a block's events come out only once it has ended: a block the body leaves unfinished gives nothing.
// Every line of a block that starts with "data: " (with its space) carries one event. Bytes are decoded only once
// their line is complete, so a character split between two chunks stays whole; invalid sequences become U+FFFD.
class SearchStreamDecoder {
 public:
  // Consumes `bytes`, appending the events of every block they complete to `out`.
  void feed(std::string_view bytes, std::vector<SearchEvent>& out);

 private:
  void take_line(std::string_view line, std::vector<SearchEvent>& out);

  // The bytes of a line that has not ended yet.
  std::string pending_line_;
  // Events of the block in progress.
  std::vector<SearchEvent> block_;
  base::json::Document scratch_;
};

// "{base}/api/search/stream?q={}&mode={}" with "&sort={}" and "&org_id={}" when given, values percent-encoded.
std::string search_url(std::string_view base_url, std::string_view query, bool web_search,
                       const std::optional<std::string>& sort, const std::optional<std::string>& org_id);

struct StreamSearchRequest {
  std::string base_url;
  std::string query;
  std::optional<std::string> sort;
  std::optional<std::string> org_id;
  std::optional<std::string> access_token;
  bool web_search = false;
};

// POSTs the search and sends its items until the body ends, an error item is sent, or the receiving end is gone.
// Errors: "Failed to connect to search API: {}", "Search API error: {status and reason}", "Stream error: {}".
runtime::Task<void> stream_search(StreamSearchRequest request, runtime::mpsc::Sender<SearchItem> sender);

// The application's end of one search run's channel.
struct SearchReceiverHolder {
  SearchReceiverHolder(std::uint64_t run_generation, runtime::mpsc::Receiver<SearchItem> receiver)
      : generation(run_generation), receiver(std::move(receiver)) {}

  const std::uint64_t generation;
  runtime::Mutex<runtime::mpsc::Receiver<SearchItem>> receiver;
};
using SharedSearchReceiver = std::shared_ptr<SearchReceiverHolder>;

// A new run's channel (capacity 1): the sending end for stream_search and the holder for the receive tasks.
std::pair<runtime::mpsc::Sender<SearchItem>, SharedSearchReceiver> open_search_channel(std::uint64_t generation);

// What a receive task yields: the run it belongs to and its next item, none once the channel is closed and empty.
struct SearchStreamItem {
  std::uint64_t generation = 0;
  std::optional<SearchItem> item;
};

// The immediate receive task.
runtime::Task<SearchStreamItem> next_search_item(SharedSearchReceiver holder);

inline constexpr std::chrono::nanoseconds kPacedReceiveDelay{16'000'000};
// The paced one: waits 16 ms first.
runtime::Task<SearchStreamItem> next_search_item_paced(SharedSearchReceiver holder);

// At most this many local hits become sources.
inline constexpr std::size_t kOfflineSourceLimit = 10;

// The offline search's events over the local store: the first 10 hits as document sources and Complete, or the text
// "No results found for '{}'." and Complete. Errors: "Sync not initialized", "Offline search failed: {}".
std::expected<std::vector<SearchEvent>, std::string> offline_search(
    std::string_view query, const std::optional<state::SharedSyncManager>& sync_manager);
// The same on a worker thread of the runtime.
runtime::Task<std::expected<std::vector<SearchEvent>, std::string>> offline_search_task(
    std::string query, std::optional<state::SharedSyncManager> sync_manager);

// A result's preview: the stored body of the document decoded as UTF-8 (invalid sequences replaced), or no text when
// there is no sync manager, no stored body or the store fails.
struct SearchPreview {
  std::string document_id;
  std::optional<std::string> text;
};
SearchPreview load_search_preview(std::string document_id, const std::optional<state::SharedSyncManager>& sync_manager);
runtime::Task<SearchPreview> load_search_preview_task(std::string document_id,
                                                      std::optional<state::SharedSyncManager> sync_manager);

inline constexpr std::chrono::milliseconds kSearchPopupDebounce{300};
inline constexpr std::chrono::milliseconds kFindBarDebounce{150};

// Waits `delay` on the runtime's timer and yields `generation` unchanged; the handler acts only when it is still the
// current one. Never cancelled.
runtime::Task<std::uint64_t> debounce(std::uint64_t generation, std::chrono::milliseconds delay);

}  // namespace app::search_subscription
