/*
 * Drives the search popup: each popup message changes SearchPopupState and, where work has to
 * wait, returns a task whose answer arrives as another popup message. Typing starts a debounce,
 * whose end calls run_search; that either gets one offline answer or opens a stream read item by
 * item. Late answers are told apart by two counters, generation for the debounce and run for the
 * search, while previews are matched by document id. Code that empties the results must also see
 * to it that the old run has ended, or late items would land in the new list.
 */
#include "native_app/search_popup.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "native_app/message_handlers.hpp"
#include "native_app/native_app.hpp"
#include "base/overloaded.hpp"
#include "platform/rt.hpp"
#include "sync_lib/document_lists.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::native_app {

namespace {

namespace msg = search_popup_message;
namespace subscription = search_subscription;
using subscription::SearchItem;

constexpr base::Logger kSearchPopupLog{"app::native_app"};

template <class Kind>
AppMessage as_popup(Kind kind) {
  return app_message::SearchPopup{SearchPopupMessage{std::move(kind)}};
}

// Runs `work` on the application runtime; `map` turns its result into the application message.
template <class T, class Map>
toolkit::Task on_runtime(std::string_view what, runtime::Task<T> work, Map map) {
  return toolkit::perform(platform::rt::current_handle(what), std::move(work), std::move(map));
}

// One item of the run's stream, yielded as kind 8 with the stream, so that the handler can ask for the next one.
toolkit::Task receive_task(runtime::Task<subscription::SearchStreamItem> receive,
                           subscription::SharedSearchReceiver stream) {
  // The item brings its own run number. The stream is captured so that the handler can pass it on
  // to the next receive.
  return on_runtime("the search stream's receive task", std::move(receive),
                    [stream](subscription::SearchStreamItem taken) {
                      return as_popup(msg::StreamItem{taken.generation, std::move(taken.item), stream});
                    });
}

// A preview still loading for the old selection would be dropped on arrival, so it stops loading here.
void clear_selection(SearchPopupState& popup) {
  popup.selection.reset();
  popup.preview.reset();
  popup.preview_loading = false;
}

// The run in flight, if any, is over: what it still delivers is dropped.
void end_run(SearchPopupState& popup) {
  // Answers carry the number of the run that asked for them, and their handlers compare it with
  // this counter. Once it is 5, whatever run 4 still delivers is ignored.
  ++popup.run;
  popup.searching = false;
}

toolkit::Task open_document(std::string document_id) {
  // A ready task and not a direct call of the dispatch, so the popup's own message is finished
  // before the document opens.
  return toolkit::Task::done(AppMessage{app_message::State{state::state_message::OpenDocument{std::move(document_id)}}});
}

// The recents come from the local store when there is a sync manager, else from the documents
// already in the state. They are rebuilt when the popup opens, not while it is shown.
void rebuild_recents(NativeApp& app) {
  auto& state = app.app_state;
  auto& popup = app.search_popup;
  std::vector<state::document_list::DocumentListItem> entries;
  if (state.sync_manager) {
    auto documents = sync_lib::local_store::list_all_documents(*(*state.sync_manager)->local_store());
    if (!documents) {
      kSearchPopupLog.warn("Failed to load all documents for search recents: {}", documents.error().to_string());
      // An unreadable store empties the list, so that no recents from an earlier opening stay on
      // screen.
      popup.recents.clear();
      return;
    }
    entries.reserve(documents->size());
    for (auto& document : *documents) {
      entries.push_back(state::document_list::build_item(std::move(document), state.thumbnail_base, *app.clock));
    }
  } else {
    for (const auto& entry : state.documents) {
      // Trashed documents are left out. The entries are copied, since the state keeps its own
      // list.
      if (!entry.trashed_at) entries.push_back(entry);
    }
  }
  popup.recents = recent_documents(std::move(entries), state.collections);
}

toolkit::Task run_search(NativeApp& app) {
  auto& popup = app.search_popup;
  // A blank query returns before anything is changed, so a caller that wants the old results gone
  // has to clear them itself.
  if (popup.is_query_blank()) return toolkit::Task::none();
  popup.results.clear();
  clear_selection(popup);
  // Must come before the counter is read below: the new search takes the raised number, and
  // answers to the previous search no longer match. It also resets the searching flag, which is
  // why that is set afterwards.
  end_run(popup);
  popup.searching = true;
  const std::uint64_t run = popup.run;
  const bool online = app.app_state.is_online();
  // Web search has no offline substitute, so the list gets a single error entry and no task
  // starts.
  if (popup.web_search && !online) {
    popup.searching = false;
    popup.results.emplace_back(std::unexpect, kWebSearchOffline);
    return toolkit::Task::none();
  }
  if (!online) return offline_search_task(popup.query, app.app_state.sync_manager, run);
  // The sender goes to the producer spawned below, the stream to the chain of receives. Both
  // belong to this run.
  auto [sender, stream] = subscription::open_search_channel(run);
  platform::rt::spawn(subscription::stream_search(
      subscription::StreamSearchRequest{.base_url = app.api_base,
                                        .query = popup.query,
                                        .sort = search_sort_key(popup.sort),
                                        .org_id = app.app_state.current_org_id,
                                        .access_token = app.auth.access_token,
                                        .web_search = popup.web_search},
      std::move(sender)));
  // Asks for the first item only; each further one is requested by NextStreamItem after its
  // predecessor has been handled.
  return receive_task(subscription::next_search_item(stream), stream);
}

toolkit::Task stream_item(SearchPopupState& popup, msg::StreamItem taken) {
  // An older run's item ends its chain here: no further receive, and the stream goes with the message.
  if (taken.run != popup.run) return toolkit::Task::none();
  // No item means that the stream has ended, here without a Complete event; the results so far
  // stay.
  if (!taken.item) {
    popup.searching = false;
    return toolkit::Task::none();
  }
  if (!*taken.item) {
    popup.searching = false;
    // An error ends the run but keeps earlier results, and is itself appended as the last entry.
    popup.results.emplace_back(std::unexpect, fmt::format("Error: {}", taken.item->error()));
    return toolkit::Task::none();
  }
  // Has to be read before the item is moved into the results on the next line.
  const bool is_complete = (*taken.item)->get_if<subscription::search_event::Complete>() != nullptr;
  popup.results.push_back(std::move(*taken.item));
  if (is_complete) {
    popup.searching = false;
    return toolkit::Task::none();
  }
  // The next receive is requested through a message of its own, whose handler compares the run
  // again. A search started in between thus stops this chain.
  return toolkit::Task::done(as_popup(msg::NextStreamItem{std::move(taken.stream)}));
}

// The index counts document sources only, not entries of the results; document_source does the
// translation.
toolkit::Task select_result(NativeApp& app, std::size_t index) {
  auto& popup = app.search_popup;
  popup.selection = index;
  popup.preview.reset();
  popup.preview_loading = true;
  const auto* source = popup.document_source(index);
  // No document at that index: the selection stays set, but nothing is loading.
  if (source == nullptr) {
    popup.preview_loading = false;
    return toolkit::Task::none();
  }
  return load_search_preview_task(source->id, app.app_state.sync_manager);
}

// A preview is applied only while its document is the selected one: an answer to an earlier selection is dropped.
bool is_selected_document(const SearchPopupState& popup, std::string_view document_id) {
  if (!popup.selection) return false;
  const auto* source = popup.document_source(*popup.selection);
  // Compares ids, not positions. If A is selected and then B, A's late preview fails this test and
  // the popup goes on waiting for B's.
  return source != nullptr && source->id == document_id;
}

}  // namespace

void SearchPopupState::reset() {
  const bool keeps_web_search = web_search;
  // The default state assigned below would set the counter back, and an answer still on its way
  // could then match a later run. Going one further drops the answers of the run in flight.
  const std::uint64_t next_run = run + 1;
  *this = SearchPopupState{};
  web_search = keeps_web_search;
  run = next_run;
}

// A query of white space alone counts as blank; the query itself is kept as typed.
bool SearchPopupState::is_query_blank() const { return base::unicode::trim_white_space(query).empty(); }

std::size_t SearchPopupState::document_source_count() const {
  return static_cast<std::size_t>(std::ranges::count_if(results, [](const SearchItem& item) {
    return item && item->get_if<subscription::search_event::DocumentSource>() != nullptr;
  }));
}

// For the results error, A, Complete, B, where A and B are document sources, index 0 is A, index 1
// is B and index 2 gives null. The pointer leads into the results, so it must not be used after
// they change.
const subscription::search_event::DocumentSource* SearchPopupState::document_source(std::size_t index) const {
  for (const auto& item : results) {
    if (!item) continue;
    const auto* source = item->get_if<subscription::search_event::DocumentSource>();
    if (source == nullptr) continue;
    if (index == 0) return source;
    --index;
  }
  return nullptr;
}

std::optional<std::string> search_sort_key(std::uint8_t sort) {
  static constexpr std::array<const char*, 4> kKeys{"last_edited_newest", "last_edited_oldest", "created_newest",
                                                    "created_oldest"};
  // 1 gives last_edited_newest and 4 created_oldest; 0 and anything above 4 give none. Ruling out
  // 0 also keeps the index below from wrapping around.
  if (sort == 0 || sort > kKeys.size()) return std::nullopt;
  return kKeys[sort - 1];
}

std::vector<RecentDocument> recent_documents(std::vector<state::document_list::DocumentListItem> entries,
                                             const std::vector<op_schema::Collection>& collections) {
  // Newest first. The sort is stable, so entries with the same update time keep the order they
  // came in.
  std::ranges::stable_sort(entries, [](const auto& a, const auto& b) { return a.last_update > b.last_update; });
  const std::size_t count = std::min(entries.size(), kSearchRecentsLimit);
  std::vector<RecentDocument> recents;
  recents.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto& entry = entries[i];
    std::string collection_title;
    if (!entry.collection_id.empty()) {
      const auto collection = std::ranges::find(collections, entry.collection_id, &op_schema::Collection::id);
      // An id that matches no collection leaves the title empty, just as for a document without a
      // collection.
      if (collection != collections.end()) collection_title = collection->name;
    }
    // The entries are this function's own copy, so their strings can be moved out. An empty title
    // is shown as Untitled.
    recents.push_back(RecentDocument{std::move(entry.id), entry.title.empty() ? "Untitled" : std::move(entry.title),
                                     std::move(collection_title), entry.last_update});
  }
  return recents;
}

toolkit::Task search_debounce_task(std::uint64_t generation) {
  return on_runtime("search_debounce_task",
                    subscription::debounce(generation, subscription::kSearchPopupDebounce),
                    [](std::uint64_t elapsed) { return as_popup(msg::DebounceElapsed{elapsed}); });
}

// The whole answer comes in one message. The search's result does not hold the run number, so the
// lambda adds it for the handler's check.
toolkit::Task offline_search_task(std::string query, std::optional<state::SharedSyncManager> sync_manager,
                                  std::uint64_t run) {
  return on_runtime("offline_search_task",
                    subscription::offline_search_task(std::move(query), std::move(sync_manager)),
                    [run](std::expected<std::vector<subscription::SearchEvent>, std::string> answer) {
                      if (!answer) return as_popup(msg::OfflineError{run, std::move(answer.error())});
                      return as_popup(msg::OfflineResults{run, std::move(*answer)});
                    });
}

toolkit::Task load_search_preview_task(std::string document_id, std::optional<state::SharedSyncManager> sync_manager) {
  return on_runtime("load_search_preview_task",
                    subscription::load_search_preview_task(std::move(document_id), std::move(sync_manager)),
                    [](subscription::SearchPreview preview) {
                      // Both outcomes carry the document id, by which the handler decides whether
                      // the preview is still wanted.
                      if (!preview.text) return as_popup(msg::PreviewUnavailable{std::move(preview.document_id)});
                      return as_popup(msg::PreviewLoaded{std::move(preview.document_id), std::move(*preview.text)});
                    });
}

toolkit::Task handle_search_popup_message(NativeApp& app, SearchPopupMessage message) {
  auto& popup = app.search_popup;
  const auto none = [] { return toolkit::Task::none(); };
  return std::visit(
      base::Overloaded{
          [&](msg::OpenSearchPopup&) {
            // Opening starts from an empty query and ends a run left over from before. Sort order
            // and filters are not touched here.
            popup.open = true;
            popup.query.clear();
            popup.results.clear();
            clear_selection(popup);
            end_run(popup);
            rebuild_recents(app);
            return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{kSearchPopupInput}));
          },
          [&](msg::CloseSearchPopup&) {
            popup.reset();
            return none();
          },
          [&](msg::DismissSearchPopup&) {
            popup.reset();
            return none();
          },
          [&](msg::SearchQueryChanged& changed) {
            // The old results stay visible while the new query waits; run_search clears them when
            // the debounce has elapsed.
            popup.query = std::move(changed.query);
            clear_selection(popup);
            // Raised for a blank query too, so that a wait begun for the earlier text no longer
            // matches.
            ++popup.generation;
            if (!popup.is_query_blank()) return search_debounce_task(popup.generation);
            // No search will follow a blank query, so the results and the run are ended here.
            popup.results.clear();
            end_run(popup);
            return none();
          },
          [&](msg::RunSearch&) { return run_search(app); },
          [&](msg::DebounceElapsed& elapsed) {
            // Typing three letters starts waits 1, 2 and 3. When they elapse the counter stands at
            // 3, so only the last one searches.
            if (elapsed.generation != popup.generation) return none();
            return run_search(app);
          },
          [&](msg::ClearQuery&) {
            // The debounce counter is not raised here. A wait that still elapses passes its check,
            // and run_search then stops at the blank query.
            popup.query.clear();
            popup.results.clear();
            end_run(popup);
            clear_selection(popup);
            return none();
          },
          [&](msg::SetWebSearch& web) {
            // Only turning it on needs the connection.
            if (web.enabled && !app.app_state.is_online()) return none();
            popup.web_search = web.enabled;
            // Cleared here as well because run_search leaves the results alone when the query is
            // blank.
            popup.results.clear();
            clear_selection(popup);
            return run_search(app);
          },
          [&](msg::StreamItem& taken) { return stream_item(popup, std::move(taken)); },
          [&](msg::NextStreamItem& next) {
            // The run may have moved on between the item and this request, in which case the
            // stream is read no further.
            if (!next.stream || next.stream->generation != popup.run) return none();
            return receive_task(subscription::next_search_item_paced(next.stream), next.stream);
          },
          [&](msg::OfflineResults& answer) {
            if (answer.run != popup.run) return none();
            std::ranges::move(answer.events, std::back_inserter(popup.results));
            popup.searching = false;
            return none();
          },
          [&](msg::OfflineError& failed) {
            if (failed.run != popup.run) return none();
            popup.searching = false;
            popup.results.emplace_back(std::unexpect, fmt::format("Error: {}", failed.error));
            return none();
          },
          [&](msg::SelectResult& select) { return select_result(app, select.index); },
          [&](msg::SelectPrevious&) {
            // At the first document, or with nothing selected, the selection stays where it is.
            if (!popup.selection || *popup.selection == 0) return none();
            return select_result(app, *popup.selection - 1);
          },
          [&](msg::SelectNext&) {
            const std::size_t count = popup.document_source_count();
            if (count == 0) return none();
            if (!popup.selection) return select_result(app, 0);
            // Stops at the last document without wrapping around: with three documents, index 2 is
            // selected again and its preview reloaded. The count is not zero here, so count - 1
            // cannot underflow.
            return select_result(app, std::min(*popup.selection + 1, count - 1));
          },
          [&](msg::OpenSelectedResult&) {
            const auto* source = popup.selection ? popup.document_source(*popup.selection) : nullptr;
            if (source == nullptr) return none();
            // Copied before the reset, which destroys the results that the source points into.
            std::string document_id = source->id;
            popup.reset();
            return open_document(std::move(document_id));
          },
          [&](msg::OpenSearchResult& result) {
            // The id belongs to the message, so it survives the reset.
            popup.reset();
            return open_document(std::move(result.document_id));
          },
          [&](msg::OpenRecentDocument& recent) {
            popup.reset();
            return open_document(std::move(recent.document_id));
          },
          [&](msg::OpenSearchDatabaseRow& row) {
            popup.reset();
            // Set before the tasks are returned, since FocusPendingRow itself carries no row.
            app.app_state.database_state.pending_row_focus.emplace(std::move(row.row_id), std::move(row.datasource_id));
            // The row is focused once its database is open, at the turn after the opening.
            std::vector<toolkit::Task> tasks;
            tasks.push_back(open_document(std::move(row.database_document_id)));
            tasks.push_back(toolkit::Task::done(AppMessage{app_message::View{
                ViewMessage{DatabaseViewMessage{database_view_message::FocusPendingRow{}}}}}));
            return toolkit::Task::batch(std::move(tasks));
          },
          [&](msg::ToggleExtendedSearch&) {
            popup.extended_search = !popup.extended_search;
            return run_search(app);
          },
          [&](msg::SetFilterKind& kind) {
            // Choosing another kind drops the text typed for the previous one.
            popup.filter_kind = kind.kind;
            popup.filter_text.clear();
            return none();
          },
          [&](msg::ResetFilterKind&) {
            popup.filter_kind = kNoSearchFilterKind;
            popup.filter_text.clear();
            return none();
          },
          [&](msg::SetFilterText& text) {
            popup.filter_text = std::move(text.text);
            return none();
          },
          [&](msg::SetFilterA& filter) {
            popup.filter_a = std::move(filter.text);
            popup.filter_kind = kNoSearchFilterKind;
            return none();
          },
          [&](msg::SetFilterB& filter) {
            popup.filter_b = std::move(filter.text);
            popup.filter_kind = kNoSearchFilterKind;
            return none();
          },
          [&](msg::SetRangeFilter& range) {
            popup.range_filter.emplace(range.from, range.to);
            popup.filter_kind = kNoSearchFilterKind;
            return none();
          },
          [&](msg::ClearFilter& clear) {
            // 0 and 1 clear the two text filters; any other number clears the range.
            if (clear.which == 0) {
              popup.filter_a.reset();
            } else if (clear.which == 1) {
              popup.filter_b.reset();
            } else {
              popup.range_filter.reset();
            }
            return none();
          },
          [&](msg::ToggleSearchSortMenu&) {
            popup.sort_menu_open = !popup.sort_menu_open;
            return none();
          },
          [&](msg::SetSearchSort& sort) {
            // With a blank query this only stores the order, which the next search then uses.
            popup.sort = sort.sort;
            popup.sort_menu_open = false;
            return run_search(app);
          },
          [&](msg::PreviewLoaded& loaded) {
            if (!is_selected_document(popup, loaded.document_id)) return none();
            popup.preview = std::move(loaded.text);
            popup.preview_loading = false;
            return none();
          },
          [&](msg::PreviewUnavailable& unavailable) {
            if (!is_selected_document(popup, unavailable.document_id)) return none();
            // The fixed notice takes the preview's place, so the popup stops waiting although
            // there is no text.
            popup.preview = kPreviewUnavailable;
            popup.preview_loading = false;
            return none();
          },
      },
      message.value);
}

}  // namespace app::native_app
