// The workspace search pop-up through native_app::update, the way the program's loop drives it: every task a message
// returns is started, and what it yields is handled in turn. Time is the runtime's paused clock, moved on only while
// a task still waits; the online runs go to a devserver on a runtime of real time.
#include "native_app/search_popup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "native_app/native_app.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_manager_fixture.hpp"
#include "support/devserver_documents.hpp"
#include "sync_lib/local_store.hpp"

namespace app::native_app {
namespace {

using namespace std::chrono_literals;
namespace msg = search_popup_message;
namespace event = search_subscription::search_event;
using search_subscription::SearchEvent;
using search_subscription::SearchItem;
namespace seed = devserver::testing;

SearchItem text(std::string content) { return SearchEvent{event::Text{std::move(content)}}; }
SearchItem source(std::string id, std::string title) {
  return SearchEvent{event::DocumentSource{std::move(id), std::move(title), "", 1.0F, "regular", std::nullopt}};
}
SearchItem web(std::string title) { return SearchEvent{event::WebSource{std::move(title), "https://example.com", ""}}; }
SearchItem complete() { return SearchEvent{event::Complete{}}; }
SearchItem error(std::string text) { return std::unexpected(std::move(text)); }

// The kind numbers of the pop-up's messages.
enum Kind : std::size_t {
  kDebounceElapsedKind = 5,
  kStreamItemKind = 8,
  kNextStreamItemKind = 9,
  kOfflineResultsKind = 10,
  kPreviewLoadedKind = 28,
};

// Messages that tasks deliver from the runtime's threads, waiting for the test's thread.
class Inbox {
 public:
  void push(AppMessage message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    arrived_.notify_all();
  }
  std::optional<AppMessage> pop_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, wait, [&] { return !messages_.empty(); })) return std::nullopt;
    AppMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<AppMessage> messages_;
};

// The program's loop in small: the pop-up's messages go through native_app::update, everything else it yields is
// kept for the test to read.
class PopupLoop {
 public:
  PopupLoop(NativeApp& app, runtime::Handle handle) : app_(app), handle_(std::move(handle)) {}

  void send(SearchPopupMessage message) { handle(app_message::SearchPopup{std::move(message)}); }

  // Handles what the tasks deliver until each has delivered; a paused clock moves on meanwhile in small steps.
  void drain() {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (outstanding_ > 0) {
      if (auto next = inbox_->pop_for(20ms)) {
        --outstanding_;
        handle(std::move(*next));
        continue;
      }
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << outstanding_ << " tasks never delivered";
        return;
      }
      if (handle_.is_paused()) handle_.advance(50ms);
    }
  }

  // The pop-up's message kinds handled so far, in order.
  std::vector<std::size_t> kinds;
  // The other messages the pop-up's tasks yielded.
  std::vector<AppMessage> others;
  std::size_t operations = 0;

  std::size_t count(std::size_t kind) const { return static_cast<std::size_t>(std::ranges::count(kinds, kind)); }
  std::vector<std::string> opened_documents() const {
    std::vector<std::string> ids;
    for (const auto& message : others) {
      const auto* state = message.get_if<app_message::State>();
      if (state == nullptr) continue;
      if (const auto* open = state->message.get_if<state::state_message::OpenDocument>()) ids.push_back(open->document_id);
    }
    return ids;
  }

 private:
  void handle(AppMessage message) {
    const auto* popup = message.get_if<app_message::SearchPopup>();
    if (popup == nullptr) {
      others.push_back(std::move(message));
      return;
    }
    kinds.push_back(popup->message.value.index());
    start(update(app_, std::move(message)));
  }

  void start(toolkit::Task task) {
    for (auto& action : task.actions()) {
      auto deliver = [inbox = inbox_, mapper = action.mapper](std::any message) {
        if (mapper) message = mapper(std::move(message));
        inbox->push(std::any_cast<AppMessage>(std::move(message)));
      };
      if (auto* perform = std::get_if<toolkit::Task::Perform>(&action.kind)) {
        ++outstanding_;
        perform->start(deliver);
      } else if (auto* ready = std::get_if<toolkit::Task::Message>(&action.kind)) {
        ++outstanding_;
        deliver(ready->value);
      } else if (std::holds_alternative<toolkit::Task::Operate>(action.kind)) {
        ++operations;
      }
    }
  }

  NativeApp& app_;
  runtime::Handle handle_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::size_t outstanding_ = 0;
};

SearchPopupMessage query(std::string text) { return {msg::SearchQueryChanged{std::move(text)}}; }

// Offline, over a store in memory, on paused time.
class SearchPopupTest : public state::testing::SyncManagerFixture {
 protected:
  SearchPopupTest() {
    app.clock = &clock;
    app.app_state.sync_manager = sync_manager;
  }

  void put_titled(const std::string& id, const std::string& title, std::int64_t modified_ms = 0,
                  const std::string& collection_id = "") const {
    auto record = document(id, modified_ms << 16);
    record.title = title;
    record.collection_id = collection_id;
    put_document(record);
  }
  void put_body(const std::string& id, std::string_view body) const {
    ASSERT_TRUE(sync_lib::local_store::put_document_content(
        store(), id, sync_stack_local::BytesView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
  }

  // The titles of the document sources in the results.
  std::vector<std::string> source_titles() const {
    std::vector<std::string> titles;
    for (const auto& item : app.search_popup.results) {
      if (!item) continue;
      if (const auto* source = item->get_if<event::DocumentSource>()) titles.push_back(source->title);
    }
    return titles;
  }

  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 1, .start_paused = true, .auto_advance = false}};
  runtime::EnterGuard entered = rt.handle().enter();
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::milliseconds{1'750'000'000'000}}};
  NativeApp app;
  PopupLoop loop{app, rt.handle()};
};

TEST_F(SearchPopupTest, TypingSearchesOnceAfterThePauseAndBlankQueriesNeverSearch) {
  put_titled("doc-1", "Alpine lakes");
  put_titled("doc-2", "Albatross");
  put_titled("doc-3", "Beaches");
  loop.send({msg::OpenSearchPopup{}});
  EXPECT_EQ(loop.operations, 1U);  // the input's focus

  // Two letters within 300 ms: the first one's tick is stale when it arrives.
  loop.send(query("a"));
  rt.handle().advance(100ms);
  loop.send(query("al"));
  loop.drain();
  EXPECT_EQ(loop.count(kDebounceElapsedKind), 2U);
  EXPECT_EQ(loop.count(kOfflineResultsKind), 1U);
  auto titles = source_titles();
  std::ranges::sort(titles);
  EXPECT_EQ(titles, (std::vector<std::string>{"Albatross", "Alpine lakes"}));
  EXPECT_FALSE(app.search_popup.searching);
  EXPECT_EQ(app.search_popup.results.back(), complete());

  // A pause between the letters searches for each.
  loop.send(query("b"));
  loop.drain();
  loop.send(query("be"));
  // The earlier results stay on screen until the new search starts.
  titles = source_titles();
  std::ranges::sort(titles);
  EXPECT_EQ(titles, (std::vector<std::string>{"Albatross", "Beaches"}));
  loop.drain();
  EXPECT_EQ(loop.count(kOfflineResultsKind), 3U);
  EXPECT_EQ(source_titles(), (std::vector<std::string>{"Beaches"}));

  // Spaces clear the results and search nothing, now or later.
  loop.send(query("   "));
  loop.drain();
  EXPECT_TRUE(app.search_popup.results.empty());
  EXPECT_FALSE(app.search_popup.searching);
  EXPECT_EQ(loop.count(kOfflineResultsKind), 3U);
  // A tick of the current generation with a blank query does nothing either.
  loop.send({msg::DebounceElapsed{app.search_popup.generation}});
  loop.drain();
  EXPECT_EQ(loop.count(kOfflineResultsKind), 3U);

  loop.send(query("zebra"));
  loop.drain();
  EXPECT_EQ(app.search_popup.results,
            (std::vector<SearchItem>{text("No results found for 'zebra'."), complete()}));
}

TEST_F(SearchPopupTest, WebSearchNeedsTheConnectionOnlyToBeTurnedOn) {
  struct Case {
    const char* name;
    bool online;
    bool enable;
    bool before;
    bool after;
  };
  const std::vector<Case> cases{
      {"on while offline is refused", false, true, false, false},
      {"off while offline is accepted", false, false, true, false},
      {"on while online", true, true, false, true},
      {"off while online", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.app_state.sync_status = c.online ? sync_lib::SyncStatus::Connected : sync_lib::SyncStatus::Disconnected;
    app.search_popup.web_search = c.before;
    app.search_popup.results = {text("earlier")};
    loop.send({msg::SetWebSearch{c.enable}});
    EXPECT_EQ(app.search_popup.web_search, c.after);
    // A refused change leaves the results; an accepted one clears them (the query is blank: nothing runs).
    EXPECT_EQ(app.search_popup.results.empty(), c.before != c.after);
  }

  // Web search left on when the connection goes: the run answers with the one error item.
  app.app_state.sync_status = sync_lib::SyncStatus::Syncing;
  loop.send({msg::SetWebSearch{true}});
  app.app_state.sync_status = sync_lib::SyncStatus::Connecting;
  app.search_popup.query = "budget";
  loop.send({msg::RunSearch{}});
  loop.drain();
  EXPECT_EQ(app.search_popup.results, (std::vector<SearchItem>{error(kWebSearchOffline)}));
  EXPECT_FALSE(app.search_popup.searching);
}

TEST_F(SearchPopupTest, SelectionMovesOverDocumentSourcesAndPreviewsThem) {
  put_body("d1", "First body");
  app.search_popup.open = true;
  app.search_popup.results = {text("Answer"), source("d1", "One"), web("Page"), text("more"),
                              source("d2", "Two"), complete()};
  struct Step {
    SearchPopupMessage message;
    std::optional<std::size_t> selection;
    std::optional<std::string> preview;
  };
  const std::string unavailable = kPreviewUnavailable;
  const std::vector<Step> steps{
      {{msg::SelectPrevious{}}, std::nullopt, std::nullopt},  // nothing selected: nothing to move
      {{msg::SelectNext{}}, 0, "First body"},
      {{msg::SelectNext{}}, 1, unavailable},  // the web source and the text between are skipped
      {{msg::SelectNext{}}, 1, unavailable},  // the last stays
      {{msg::SelectPrevious{}}, 0, "First body"},
      {{msg::SelectPrevious{}}, 0, "First body"},  // the first stays
      {{msg::SelectResult{5}}, 5, std::nullopt},  // past the sources: selected, but nothing to preview
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    loop.send(steps[i].message);
    loop.drain();
    EXPECT_EQ(app.search_popup.selection, steps[i].selection);
    EXPECT_EQ(app.search_popup.preview, steps[i].preview);
    EXPECT_FALSE(app.search_popup.preview_loading);
  }

  // Enter on a selected source closes the pop-up first, then opens the document.
  loop.send({msg::SelectResult{1}});
  loop.drain();
  loop.send({msg::OpenSelectedResult{}});
  loop.drain();
  EXPECT_FALSE(app.search_popup.open);
  EXPECT_TRUE(app.search_popup.results.empty());
  EXPECT_EQ(loop.opened_documents(), std::vector<std::string>{"d2"});
  loop.send({msg::OpenSelectedResult{}});  // nothing selected any more
  loop.drain();
  EXPECT_EQ(loop.opened_documents(), std::vector<std::string>{"d2"});
}

TEST_F(SearchPopupTest, AnswersThatAreNoLongerCurrentAreDropped) {
  app.search_popup.open = true;
  app.search_popup.query = "plans";
  loop.send({msg::RunSearch{}});  // offline: run 1
  const std::uint64_t first_run = app.search_popup.run;
  loop.send({msg::SetSearchSort{2}});  // a new run before the first one answered
  loop.drain();
  EXPECT_EQ(loop.count(kOfflineResultsKind), 2U);
  // Only the current run's answer was applied: one Complete, not two.
  EXPECT_EQ(app.search_popup.results, (std::vector<SearchItem>{text("No results found for 'plans'."), complete()}));

  app.search_popup.results = {source("d1", "One"), source("d2", "Two")};
  app.search_popup.searching = true;
  const std::vector<SearchItem> before = app.search_popup.results;
  struct Case {
    const char* name;
    SearchPopupMessage message;
  };
  const std::vector<Case> stale{
      {"a stream item of an earlier run", {msg::StreamItem{first_run, text("late"), nullptr}}},
      {"the end of an earlier run's stream", {msg::StreamItem{first_run, std::nullopt, nullptr}}},
      {"an earlier run's stream error", {msg::StreamItem{first_run, error("Stream error: gone"), nullptr}}},
      {"an earlier run's offline answer", {msg::OfflineResults{first_run, {SearchEvent{event::Complete{}}}}}},
      {"an earlier run's offline error", {msg::OfflineError{first_run, "Sync not initialized"}}},
  };
  for (const auto& c : stale) {
    SCOPED_TRACE(c.name);
    const std::size_t handled = loop.kinds.size();
    loop.send(c.message);
    loop.drain();
    EXPECT_EQ(loop.kinds.size(), handled + 1) << "asked for a further item";
    EXPECT_EQ(app.search_popup.results, before);
    EXPECT_TRUE(app.search_popup.searching);
  }

  // A preview answering an earlier selection, or another document, is dropped.
  put_body("d1", "One's body");
  put_body("d2", "Two's body");
  loop.send({msg::SelectResult{0}});
  loop.send({msg::SelectResult{1}});
  loop.drain();
  EXPECT_EQ(loop.count(kPreviewLoadedKind), 2U);
  EXPECT_EQ(app.search_popup.preview, "Two's body");
  loop.send({msg::PreviewUnavailable{"d1"}});
  EXPECT_EQ(app.search_popup.preview, "Two's body");

  // Closing ends the run: its items after that are dropped too.
  loop.send({msg::CloseSearchPopup{}});
  loop.send({msg::StreamItem{app.search_popup.run - 1, text("after closing"), nullptr}});
  EXPECT_TRUE(app.search_popup.results.empty());
}

TEST_F(SearchPopupTest, RecentsAreTheTwentyLastUpdated) {
  app.app_state.collections = {[] {
    op_schema::Collection collection;
    collection.id = "col-1";
    collection.name = "Projects";
    return collection;
  }()};
  constexpr std::int64_t kBase = 1'700'000'000'000;
  for (int i = 0; i < 23; ++i) put_titled(fmt::format("doc-{:02}", i), fmt::format("Note {}", i), kBase + i * 1000);
  // Two with the newest time keep their (id) order; one untitled, one in a collection that is not loaded.
  put_titled("doc-new-a", "", kBase + 60'000, "col-1");
  put_titled("doc-new-b", "Twin", kBase + 60'000, "col-gone");
  auto trashed = document("doc-trashed", (kBase + 90'000) << 16);
  trashed.trashed_at = kBase;
  put_document(trashed);

  loop.send({msg::OpenSearchPopup{}});
  const auto& recents = app.search_popup.recents;
  ASSERT_EQ(recents.size(), kSearchRecentsLimit);
  EXPECT_EQ(recents[0], (RecentDocument{"doc-new-a", "Untitled", "Projects",
                                        std::chrono::system_clock::time_point{std::chrono::milliseconds{kBase + 60'000}}}));
  EXPECT_EQ(recents[1].document_id, "doc-new-b");
  EXPECT_EQ(recents[1].collection_title, "");
  EXPECT_EQ(recents[2].document_id, "doc-22");
  EXPECT_EQ(recents.back().document_id, "doc-05");

  // Without a sync manager the loaded list gives them, trashed entries left out.
  app.app_state.sync_manager.reset();
  state::document_list::DocumentListItem kept{.id = "listed", .title = "Listed"};
  state::document_list::DocumentListItem binned{.id = "binned", .title = "Binned"};
  binned.trashed_at = kept.last_update;
  app.app_state.documents = {binned, kept};
  loop.send({msg::OpenSearchPopup{}});
  ASSERT_EQ(app.search_popup.recents.size(), 1U);
  EXPECT_EQ(app.search_popup.recents[0].document_id, "listed");
}

TEST_F(SearchPopupTest, SortAndClosing) {
  app.search_popup.open = true;
  app.search_popup.query = "  ";
  app.search_popup.sort_menu_open = true;
  loop.send({msg::SetSearchSort{3}});
  loop.drain();
  EXPECT_EQ(app.search_popup.sort, 3);
  EXPECT_FALSE(app.search_popup.sort_menu_open);
  EXPECT_EQ(loop.count(kOfflineResultsKind), 0U);
  EXPECT_EQ(search_sort_key(3), "created_newest");
  EXPECT_EQ(search_sort_key(0), std::nullopt);

  app.app_state.sync_status = sync_lib::SyncStatus::Connected;
  loop.send({msg::SetWebSearch{true}});
  loop.send(query("notes"));
  loop.send({msg::SetFilterA{"mine"}});
  loop.send({msg::SetFilterKind{1}});
  loop.send({msg::ToggleExtendedSearch{}});  // searches at once; its answer does not matter here
  loop.send({msg::CloseSearchPopup{}});
  const auto& popup = app.search_popup;
  EXPECT_FALSE(popup.open);
  EXPECT_TRUE(popup.web_search);
  EXPECT_EQ(popup.sort, 0);
  EXPECT_EQ(popup.query, "");
  EXPECT_EQ(popup.generation, 0U);
  EXPECT_EQ(popup.filter_kind, kNoSearchFilterKind);
  EXPECT_FALSE(popup.filter_a.has_value());
  EXPECT_FALSE(popup.extended_search);
  EXPECT_TRUE(popup.recents.empty());
  EXPECT_FALSE(popup.searching);
  loop.drain();
  EXPECT_TRUE(app.search_popup.results.empty()) << "an answer of the closed pop-up's run was applied";

  // Opening a database row closes the pop-up and leaves the row to be focused once the database is open.
  loop.send({msg::OpenSearchDatabaseRow{"row-1", "ds-1", "db-doc"}});
  loop.drain();
  EXPECT_EQ(loop.opened_documents(), std::vector<std::string>{"db-doc"});
  EXPECT_EQ(app.app_state.database_state.pending_row_focus, std::make_pair(std::string("row-1"), std::string("ds-1")));
}

// Online: the pop-up's runs stream from the devserver.
class SearchPopupDevserverTest : public app::testing::DevserverDocuments {
 protected:
  void SetUp() override {
    DevserverDocuments::SetUp();
    app.api_base = server.http_url();
    app.auth.access_token = server.token_for(seed::kAlice);
    app.app_state.sync_status = sync_lib::SyncStatus::Connected;
    app.search_popup.open = true;
  }

  std::vector<std::string> source_titles() const {
    std::vector<std::string> titles;
    for (const auto& item : app.search_popup.results) {
      if (item && item->get_if<event::DocumentSource>() != nullptr) titles.push_back(item->get_if<event::DocumentSource>()->title);
    }
    return titles;
  }

  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 2}};
  runtime::EnterGuard entered = rt.handle().enter();
  NativeApp app;
  PopupLoop loop{app, rt.handle()};
};

TEST_F(SearchPopupDevserverTest, StreamsTheCurrentRunOnly) {
  push_document("d0000000-0000-4000-8000-0000000000d1", "Budget plan", seed::kOrgA, 1U << 20);
  push_document("d0000000-0000-4000-8000-0000000000d2", "Travel budget", seed::kOrgA, 2U << 20);
  push_document("d0000000-0000-4000-8000-0000000000d3", "Budget review", seed::kOrgA, 3U << 20);

  app.search_popup.query = "budget";
  loop.send({msg::RunSearch{}});
  loop.drain();
  EXPECT_EQ(source_titles().size(), 3U);
  EXPECT_EQ(app.search_popup.results.back(), complete());
  EXPECT_FALSE(app.search_popup.searching);
  // One receive for each item: the first at once, the others paced.
  EXPECT_EQ(loop.count(kStreamItemKind), app.search_popup.results.size());
  EXPECT_EQ(loop.count(kNextStreamItemKind), app.search_popup.results.size() - 1);

  // A new run starts before the first one's items are taken: they never join the new run's results.
  app.search_popup.query = "budget";
  loop.send({msg::SetSearchSort{4}});  // created, oldest first
  loop.send({msg::SetSearchSort{3}});  // created, newest first
  loop.drain();
  EXPECT_EQ(source_titles(), (std::vector<std::string>{"Budget review", "Travel budget", "Budget plan"}));
  EXPECT_EQ(std::ranges::count(app.search_popup.results, complete()), 1);

  // The service's refusal becomes the one error item.
  app.auth.access_token.reset();
  loop.send({msg::RunSearch{}});
  loop.drain();
  EXPECT_EQ(app.search_popup.results, (std::vector<SearchItem>{error("Error: Search API error: 401 Unauthorized")}));
  EXPECT_FALSE(app.search_popup.searching);
}

}  // namespace
}  // namespace app::native_app
