// The find bar over a real editor and an in-memory table: the pause before a search (on a runtime with paused
// time), which queries search, stepping through the one list of matches both ways, the scroll that brings the current
// match into view, and the dispatch's routing and reset.
#include "state/unified_search_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editor_core/model/search.hpp"
#include "editor_core_test/builders.hpp"
#include "native_app/native_app.hpp"
#include "native_app/routing.hpp"
#include "runtime/runtime.hpp"
#include "support/column_def.hpp"
#include "support/offline_editor.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace app::state::find_bar_test {
namespace {

using namespace editor_core::test;
using namespace std::chrono_literals;
namespace message = in_document_search_message;
namespace bar = unified_search_state;
using editor_core::model::search::SearchState;

// Runs a task's background actions and collects the find-bar messages they yield, from any thread.
class Yielded {
 public:
  // The task is taken by value and ends with this call, so whatever a callback needs later has to
  // be captured by it. The callback also holds a pointer to this object, which therefore has to
  // outlive the actions it started.
  void start(toolkit::Task task) {
    for (auto& action : task.actions()) {
      auto* perform = std::get_if<toolkit::Task::Perform>(&action.kind);
      // Other kinds of action, such as an operation on the widgets, yield no message here and are
      // passed over.
      if (perform == nullptr) continue;
      perform->start([this, mapper = action.mapper](std::any yielded) {
        // The mapper turns the raw result into the message the update function expects. It runs
        // before the lock is taken, so the mutex covers only the push into the shared list.
        if (mapper) yielded = mapper(std::move(yielded));
        std::lock_guard lock(mutex_);
        // The cast throws if a task yields anything but a find-bar message, so a wrongly mapped
        // action is not silently collected.
        messages_.push_back(std::any_cast<InDocumentSearchMessage>(std::move(yielded)));
        arrived_.notify_all();
      });
    }
  }
  // The messages once `count` have arrived (or the bound passed), moving the paused clock on meanwhile: a pause
  // starts its timer only once its task runs.
  std::vector<InDocumentSearchMessage> wait_for(std::size_t count, const runtime::Handle& handle) {
    // Returns early when `count` is reached. Otherwise it gives up after 3000 rounds, each moving
    // the paused clock by 10 ms and waiting up to 10 ms of real time, so about 30 seconds on
    // either clock. A short result is not reported here; callers check the size themselves.
    std::unique_lock lock(mutex_);
    for (int round = 0; round < 3000 && messages_.size() < count; ++round) {
      // The lock is released while the clock moves because a callback fired by the advance needs
      // the same mutex to store its message.
      lock.unlock();
      handle.advance(10ms);
      lock.lock();
      arrived_.wait_for(lock, 10ms, [&] { return messages_.size() >= count; });
    }
    // Hands over the messages and leaves the list empty, so a later wait counts from zero again.
    return std::exchange(messages_, {});
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<InDocumentSearchMessage> messages_;
};

// Zero stands for "not a pause's message". The generations expected in these tests start at 1, so
// the fallback cannot pass for a real one.
std::uint64_t debounced_generation(const InDocumentSearchMessage& yielded) {
  const auto* debounced = std::get_if<message::Debounced>(&yielded.value);
  return debounced != nullptr ? debounced->generation : 0;
}

// Tells only that some widget operation is present, be it focus or scroll, not which one. The
// scroll test runs the operation itself to check where it leads.
bool has_operation(toolkit::Task task) {
  for (auto& action : task.actions()) {
    if (std::holds_alternative<toolkit::Task::Operate>(action.kind)) return true;
  }
  return false;
}

// The cell is keyed by the id of the fixture's only column and holds its value as JSON text. The
// name is pasted in unescaped, so a quote or a backslash in it would break the JSON.
sync_lib::DatasourceRow row(std::string id, std::string name) {
  return sync_lib::DatasourceRow{.id = std::move(id),
                                 .cells = {{"c-name", R"({"type":"Text","value":")" + name + R"("})"}}};
}

class FindBarTest : public ::testing::Test {
 protected:
  // The positions count the node boundaries too. The title opens at 0, its five letters fill 1..6
  // and it closes at 7; the paragraph's text then starts at 8. "plan one, " is ten characters
  // long, which puts the second match at 18.
  FindBarTest() {
    // Two matches of "plan" in the text: 8..12 and 18..22.
    editor = app_test::offline_editor_over(doc(title(text("Notes")), p(text("plan one, plan two"))),
                                           editor_core::model::Selection::text(1, 1));
    database.columns = {app_test::column_def("c-name", "Name", "text", 0, "{}", true)};
    // Two cell matches: the first and the third row.
    database.rows = {row("r-1", "Planning"), row("r-2", "Other"), row("r-3", "plan B")};
  }

  // Works like the real dispatch but on the fixture's own state. The id passed last names the
  // scrollable that scroll operations aim at, so the layout built in the scroll test has to use
  // the same "content".
  toolkit::Task send(InDocumentSearchMessage sent, bool with_table = true) {
    return bar::update(state, std::move(sent), editor.get(), with_table ? &database : nullptr,
                       toolkit::Id{"content"});
  }
  // Types `query` and lets its pause end at once.
  toolkit::Task search(const std::string& query) {
    // The pause's task is dropped unstarted and its end is sent by hand. The generation has to be
    // read after the query change, because that change raises it and an older number would search
    // nothing.
    send({message::QueryChanged{query}});
    return send({message::Debounced{state.generation}});
  }

  // The reference points into the current editor's plugin state, so it is fetched anew for each
  // check instead of being kept across updates or a replaced editor.
  const SearchState& editor_search() const { return *editor->state.plugin_state_by_type<SearchState>(); }

  // With automatic advance off, timers move only when a test advances the clock. The runtime is
  // declared before its guard because members are destroyed in reverse order: the guard has to
  // leave the runtime before the runtime goes.
  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 1, .start_paused = true, .auto_advance = false}};
  runtime::EnterGuard entered = rt.handle().enter();
  std::shared_ptr<editor_widgets::Editor> editor;
  DatabaseState database;
  UnifiedSearchState state;
};

TEST_F(FindBarTest, OnlyTheLastOfThreeQuickChangesSearches) {
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(has_operation(send({message::Toggle{}}))) << "opening focuses the input";
  EXPECT_TRUE(state.open);

  Yielded yielded;
  // All three pauses are started before the clock moves, as with fast typing. Each change raises
  // the generation by one, so the pauses carry 1, 2 and 3 and only the last equals the state's
  // number.
  for (const char* typed : {"pl", "pla", "plan"}) yielded.start(send({message::QueryChanged{typed}}));
  EXPECT_EQ(state.generation, 3U);
  const auto pauses = yielded.wait_for(3, rt.handle());
  ASSERT_EQ(pauses.size(), 3U);

  // The first two carry an older generation and search nothing.
  for (std::size_t index = 0; index < 2; ++index) {
    EXPECT_EQ(debounced_generation(pauses[index]), index + 1);
    // Each yielded message is fed back as the application would do it. An outdated one has to
    // leave the editor, the table and the combined list alike untouched.
    send(pauses[index]);
    EXPECT_TRUE(editor_search().query.empty());
    EXPECT_TRUE(database.search_query.empty());
    EXPECT_TRUE(state.matches.empty());
  }
  send(pauses[2]);
  EXPECT_EQ(editor_search().query, "plan");
  EXPECT_EQ(database.search_query, "plan");
  // Two matches in the text and two in the cells.
  EXPECT_EQ(state.matches.size(), 4U);
}

TEST_F(FindBarTest, AQueryOfOneByteClearsAndOneCharacterOfSeveralBytesSearches) {
  struct Case {
    const char* query;
    bool searches;
  };
  // The length that counts is that of the trimmed query in bytes, and it has to be at least two. "
  // p \t" is five bytes long but trims to one, so it clears; a single two-byte character searches
  // although it is only one character.
  const std::vector<Case> cases = {
      {"p", false}, {"  p \t", false}, {"   ", false}, {"", false}, {"\xC3\xA9", true}, {" \xE6\x97\xA5 ", true},
      {"pl", true},
  };
  for (const auto& [query, searches] : cases) {
    SCOPED_TRACE(query);
    // A successful search comes first in each round, so that there are matches to lose and the
    // emptiness checked below is the work of the short query.
    search("plan");
    ASSERT_FALSE(state.matches.empty());
    auto task = send({message::QueryChanged{query}});
    // A query that is too short starts no pause at all: it clears at once, within the same update,
    // and returns no task.
    EXPECT_EQ(!task.is_none(), searches);
    if (searches) continue;
    EXPECT_TRUE(state.matches.empty());
    EXPECT_FALSE(state.has_current);
    EXPECT_TRUE(editor_search().query.empty() && editor_search().matches.empty());
    EXPECT_TRUE(database.search_query.empty() && database.search_matches.empty());
    EXPECT_FALSE(database.current_match_index);
  }

  // A character of two bytes finds its occurrences, in the text and in the cells.
  editor = app_test::offline_editor_over(doc(title(text("Caf\xC3\xA9")), p(text("\xC3\xA9t\xC3\xA9"))),
                                         editor_core::model::Selection::text(1, 1));
  // The last literal is split because a hex escape takes in as many hex digits as follow, and the
  // "e" would otherwise become part of it. Of the three accented letters only one is the letter
  // searched for; the others share its first byte but not its second.
  database.rows = {row("r-1", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e")};
  search("\xC3\xA9");
  // One occurrence in the title and two in the paragraph.
  EXPECT_EQ(editor_search().matches.size(), 3U);
  EXPECT_EQ(database.search_matches.size(), 1U);
  EXPECT_EQ(state.matches.size(), 4U);
}

TEST_F(FindBarTest, StepsGoThroughTheTextMatchesThenTheCellsAndWrapBothWays) {
  using Kind = SearchMatchKind;
  search("plan");
  // Each entry's index counts within its own kind, so the numbering starts again at 0 with the
  // first cell, while the bar's own position runs on through the whole list.
  ASSERT_EQ(state.matches, (std::vector<SearchMatchRef>{
                               {Kind::Editor, 0}, {Kind::Editor, 1}, {Kind::DatabaseCell, 0}, {Kind::DatabaseCell, 1}}));

  struct Step {
    const char* what;
    bool forward;
    std::size_t current;
    std::optional<std::size_t> editor_current;
    std::optional<std::size_t> cell_current;
  };
  // After the search: the first text match, its text selected, no cell current.
  const auto check = [&](std::size_t current, std::optional<std::size_t> editor_current,
                         std::optional<std::size_t> cell_current) {
    EXPECT_TRUE(state.has_current);
    EXPECT_EQ(state.current, current);
    EXPECT_EQ(editor_search().current_index, editor_current);
    EXPECT_EQ(database.current_match_index, cell_current);
    if (editor_current) {
      const auto [from, to] = editor_search().matches[*editor_current];
      EXPECT_EQ(editor->state.selection(), editor_core::model::Selection::text(from, to));
    }
  };
  check(0, 0, std::nullopt);
  // The steps build on each other, each starting where the one before ended, so their order
  // matters. With four matches, going back from 0 leads to 3 and going forward from 3 leads to 0.
  const std::vector<Step> steps = {
      {"back from the first: the last", false, 3, std::nullopt, 1},
      {"forward from the last: the first", true, 0, 0, std::nullopt},
      {"the second text match", true, 1, 1, std::nullopt},
      {"from the last text match to the first cell", true, 2, std::nullopt, 0},
      {"the second cell", true, 3, std::nullopt, 1},
      {"back to the first cell", false, 2, std::nullopt, 0},
      {"back from the first cell to the last text match", false, 1, 1, std::nullopt},
  };
  for (const auto& [what, forward, current, editor_current, cell_current] : steps) {
    SCOPED_TRACE(what);
    auto task = forward ? send({message::Next{}}) : send({message::Previous{}});
    EXPECT_TRUE(has_operation(task)) << "every step scrolls";
    check(current, editor_current, cell_current);
  }

  // Nothing matches: stepping does nothing.
  search("zzz");
  EXPECT_TRUE(state.matches.empty());
  EXPECT_TRUE(send({message::Next{}}).is_none());
  EXPECT_TRUE(send({message::Previous{}}).is_none());
  EXPECT_FALSE(state.has_current);
}

TEST_F(FindBarTest, ClosingWhileAPauseRunsLeavesItWithoutEffect) {
  search("plan");
  Yielded yielded;
  // The pause is running when the bar closes, and closing does not cancel it: its message still
  // arrives below and has to be ignored.
  yielded.start(send({message::QueryChanged{"plan two"}}));
  EXPECT_TRUE(send({message::Close{}}).is_none());
  EXPECT_FALSE(state.open);
  EXPECT_TRUE(state.query.empty() && state.matches.empty());
  EXPECT_TRUE(editor_search().query.empty());
  EXPECT_TRUE(database.search_query.empty() && database.search_matches.empty());

  const auto pauses = yielded.wait_for(1, rt.handle());
  ASSERT_EQ(pauses.size(), 1U);
  // The late message carries the generation of the abandoned query. If it were accepted, the
  // closed bar would highlight matches again.
  EXPECT_TRUE(send(pauses[0]).is_none());
  EXPECT_TRUE(editor_search().query.empty());
  EXPECT_TRUE(database.search_matches.empty());

  // Toggle on an open bar closes it the same way; opening again starts empty.
  send({message::Toggle{}});
  search("plan");
  const auto generation = state.generation;
  send({message::Toggle{}});
  EXPECT_FALSE(state.open);
  // Closing raises the generation too, which is what makes a pause still under way outdated.
  EXPECT_GT(state.generation, generation);
  EXPECT_TRUE(editor_search().query.empty());
}

TEST_F(FindBarTest, TheCurrentMatchIsScrolledToAFixedDistanceBelowTheTopNeverAboveTheStart) {
  using toolkit::Fill;
  using toolkit::fixed;
  // A match's block and the rows of the table at chosen places in one scrolled column.
  const auto content = [](float block_top, float first_row_top) {
    auto list = toolkit::column();
    list.push(toolkit::space(Fill, fixed(block_top)));
    list.push(toolkit::container(toolkit::space(Fill, fixed(20))).id(toolkit::Id{bar::kCurrentMatchBlock}));
    // The filler makes up for the 20-high block, so the first row starts exactly at
    // `first_row_top`. That value has to be at least `block_top` + 20; the tightest case, 10 and
    // 40, leaves 10.
    list.push(toolkit::space(Fill, fixed(first_row_top - block_top - 20)));
    for (const char* id : {"db-row::r-1", "db-row::r-2", "db-row::r-3"}) {
      list.push(toolkit::container(toolkit::space(Fill, fixed(30))).id(toolkit::Id{id}));
    }
    // Room below the rows, so that even the largest expected offset, 1212, can be reached and is
    // not cut short by the end of the content.
    list.push(toolkit::space(Fill, fixed(3000)));
    // The 70 above the scrollable sets window positions apart from content positions. An offset
    // computed from the window's top without allowing for it would be wrong by 70.
    return toolkit::Element{toolkit::column(
        toolkit::space(Fill, fixed(70)),
        toolkit::scrollable(std::move(list).width(Fill))
            .id(toolkit::Id{"content"})
            .height(Fill)
            .on_scroll([](const toolkit::Viewport& viewport) { return viewport.y.value; }))};
  };
  struct Case {
    const char* what;
    float block_top;
    float first_row_top;
    std::size_t steps;  // Next after the search
    float offset;
  };
  // The offset is the target's top less a fixed distance, held at 0: 1000 - 84 = 916 for the text,
  // 1200 - 48 = 1152 for the first row. The third row lies two rows of 30 further down, so 1260 -
  // 48 = 1212. In the last case 40 - 48 is negative and becomes 0.
  const std::vector<Case> cases = {
      {"a text match far down: 84 above it", 1000, 1200, 0, 916},
      {"a text match near the start: not above 0", 60, 1200, 0, 0},
      {"a cell match far down: 48 above its row", 60, 1200, 2, 1152},
      {"the second cell match, third row", 60, 1200, 3, 1212},
      {"a cell match near the start: not above 0", 10, 40, 2, 0},
  };
  for (const auto& [what, block_top, first_row_top, steps, offset] : cases) {
    SCOPED_TRACE(what);
    toolkit::testing::Simulator sim{content(block_top, first_row_top), {400, 500}};
    // Scrolled somewhere else first.
    sim.operate(*toolkit::operation::scroll_to(toolkit::Id{"content"}, {0, 500}));
    sim.frame();
    ASSERT_EQ(sim.messages<float>(), std::vector<float>{500});
    // The state is carried over from the case before, so the step counts hold only because a new
    // search starts again at the first match. From there two steps reach the first cell and three
    // the second.
    auto task = search("plan");
    for (std::size_t step = 0; step < steps; ++step) task = send({message::Next{}});
    ASSERT_EQ(task.actions().size(), 1U);
    // Only the last step's operation is run; those of the steps before are dropped, so the final
    // offset comes from a single scroll.
    sim.operate(*std::get<toolkit::Task::Operate>(task.actions()[0].kind).operation);
    sim.frame();
    const auto reported = sim.messages<float>();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), offset);
  }
}

TEST_F(FindBarTest, ACellMatchWhoseRowIsNotLoadedIsCurrentButNotScrolledTo) {
  search("plan");
  // The third row went away under the table's matches.
  database.rows.pop_back();
  // The list of matches was built by the search and stepping does not rebuild it, so it still has
  // four entries. This step leads to the second text match, the next to the first cell.
  send({message::Next{}});
  EXPECT_TRUE(has_operation(send({message::Next{}}))) << "the first cell's row is loaded";
  auto task = send({message::Next{}});
  EXPECT_EQ(state.current, 3U);
  EXPECT_EQ(database.current_match_index, 1U);
  // The position moves on even so; only the scroll is left out, because there is no row to aim at.
  EXPECT_TRUE(task.is_none());
}

TEST(FindBarMatches, TheListHoldsTheTextMatchesThenTheCellsAndKeepsItsPositionInside) {
  using Kind = SearchMatchKind;
  struct Case {
    const char* what;
    std::optional<std::size_t> current_before;
    std::optional<std::size_t> editor_matches;
    std::size_t cell_matches;
    std::optional<std::size_t> current_after;
  };
  // A missing editor count adds nothing to the list, just like 0. A position at or beyond the new
  // length moves to the last entry: position 5 in a list of three becomes 2, and so does position
  // 3. An empty list leaves no position at all.
  const std::vector<Case> cases = {
      {"no position yet: the first", std::nullopt, 1, 2, 0},
      {"inside the list: kept", 2, 2, 2, 2},
      {"past the end after a deletion: the last", 5, std::nullopt, 3, 2},
      {"at the end exactly: the last", 3, 0, 3, 2},
      {"nothing matches: none", 1, std::nullopt, 0, std::nullopt},
      {"nothing matches from none", std::nullopt, 0, 0, std::nullopt},
  };
  for (const auto& [what, current_before, editor_matches, cell_matches, current_after] : cases) {
    SCOPED_TRACE(what);
    // The list starts with an entry none of the cases expects, so a rebuild that appended instead
    // of replacing would show.
    UnifiedSearchState state{.has_current = current_before.has_value(),
                             .current = current_before.value_or(0),
                             .matches = {{Kind::DatabaseCell, 9}}};
    bar::rebuild_matches(state, editor_matches, cell_matches);
    std::vector<SearchMatchRef> expected;
    for (std::size_t index = 0; index < editor_matches.value_or(0); ++index) expected.push_back({Kind::Editor, index});
    for (std::size_t index = 0; index < cell_matches; ++index) expected.push_back({Kind::DatabaseCell, index});
    EXPECT_EQ(state.matches, expected);
    // `current` means something only while `has_current` is set, so the two are joined into one
    // optional before comparing.
    EXPECT_EQ(state.has_current ? std::optional(state.current) : std::nullopt, current_after);
  }
}

// ---- The dispatch's side ----

class FindBarDispatchTest : public ::testing::Test {
 protected:
  // Goes through the application's own update, which picks the bar to address: the row document's
  // while a row page is open, otherwise the main one.
  toolkit::Task send(InDocumentSearchMessage sent) {
    return native_app::update(app, native_app::app_message::InDocumentSearch{std::move(sent)});
  }

  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 1, .start_paused = true, .auto_advance = false}};
  runtime::EnterGuard entered = rt.handle().enter();
  native_app::NativeApp app;
};

TEST_F(FindBarDispatchTest, TheRowDocumentHasItsOwnBarAndNavigationResetsOnlyTheMainOne) {
  app.note_state.editor = app_test::offline_editor_over(doc(title(text("Plan")), p(text("plan"))),
                                                        editor_core::model::Selection::text(1, 1));
  app.app_state.open_document_id = "d-1";
  send({message::Toggle{}});
  send({message::QueryChanged{"plan"}});
  // The generation is taken from the main bar, since that is the one addressed while no row is
  // open.
  send({message::Debounced{app.find_bar.generation}});
  ASSERT_EQ(app.find_bar.matches.size(), 2U);

  app.app_state.database_state.open_row_page_row_id = "r-1";
  send({message::Toggle{}});
  EXPECT_TRUE(app.slide_out_find_bar.open);
  EXPECT_EQ(app.find_bar.matches.size(), 2U) << "the main bar is not addressed while the row is open";
  // The row page is closed again before navigating, so the row's bar stays open below on its own
  // account and not because its page is showing.
  app.app_state.database_state.open_row_page_row_id.reset();

  // Choosing a view resets the main bar and clears the editor's search; the row document's bar stays.
  (void)native_app::update(app, native_app::app_message::State{state_message::SelectMyDocuments{}});
  EXPECT_FALSE(app.find_bar.open);
  EXPECT_TRUE(app.find_bar.matches.empty());
  // The editor's search is checked only if the editor is still there after the change of view.
  if (app.note_state.editor) {
    EXPECT_TRUE(app.note_state.editor->state.plugin_state_by_type<SearchState>()->query.empty());
  }
  EXPECT_TRUE(app.slide_out_find_bar.open);
}

}  // namespace
}  // namespace app::state::find_bar_test
