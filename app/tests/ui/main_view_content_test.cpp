// The main window content built from application states: the widths of its columns, what the document list is told
// for each selection, the find bar, the resize handle's drag and cursor, and the layers over the row (the row page,
// the invite prompt and the dialog chain), driven through the toolkit's simulator.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fixture.hpp"
#include "native_app/message_handlers.hpp"
#include "native_app/native_app.hpp"
#include "support/appearance_scope.hpp"
#include "support/drawn_calls.hpp"
#include "toolkit/task.hpp"
#include "toolkit/testing.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/main_view/content.hpp"
#include "ui/main_view/content_messages.hpp"

namespace app::ui::main_view {
namespace {

using namespace toolkit;
using native_app::AppMessage;
using native_app::NativeApp;
namespace sm = state::state_message;

// ---- Messages as short texts: the kind path and the payload a test cares about ----

std::string describe(const AppMessage& message) {
  // The result is built from variant positions, so an expected text such as "state 21" or "main 3"
  // depends on the order in which a message type lists its alternatives. Adding one in the middle
  // shifts the numbers after it, and the expectations below have to shift with it.
  if (message.get_if<native_app::app_message::Noop>() != nullptr) return "noop";
  const auto* view = message.get_if<native_app::app_message::View>();
  if (view == nullptr) return "app " + std::to_string(message.index());
  const auto& value = view->message.value;
  // The case number is also the argument of std::get in its branch, and the two must stay equal
  // because std::get throws on any other alternative. Positions 4 and 7 have no case and come out
  // as "view 4" and "view 7".
  switch (value.index()) {
    case 0: {
      const auto& state_message = std::get<0>(value).message;
      std::string text = "state " + std::to_string(state_message.index());
      // This kind adds its payload, so that a test can check which resource a click carries: the
      // invite prompt's click reads "state 65 collection Design c1".
      if (const auto* manage = state_message.get_if<sm::ManageAccessFor>()) {
        text += " " + manage->kind + " " + manage->name + " " + manage->id;
      }
      return text;
    }
    case 1: return "note";
    case 2: return "row note";
    case 3: return "main " + std::to_string(std::get<3>(value).value.index());
    case 5: return "header " + std::to_string(std::get<5>(value).value.index());
    case 6: return "item " + std::to_string(std::get<6>(value).value.index());
    // The cast drops the fraction, so 300 and 300.7 both read "width 300". The drag test moves to
    // whole positions and loses nothing by it.
    case 8: return "width " + std::to_string(static_cast<int>(std::get<8>(value).width));
    case 9: return "layout " + std::to_string(std::get<9>(value).value.index());
    case 10: return "history";
    // This branch asks the message for its kind() where its neighbours take the variant's index,
    // so the "table" numbers in the tests follow kind().
    case 11: return "table " + std::to_string(std::get<11>(value).kind());
    case 12: return "find " + std::to_string(std::get<12>(value).value.index());
    case 13: return "list " + std::to_string(std::get<13>(value).value.index());
    default: return "view " + std::to_string(value.index());
  }
}

// The tests count on a call returning just what was sent since the previous one: they click
// several times on one simulator and expect one text after each click. A second call with no input
// between yields an empty list.
std::vector<std::string> sent(toolkit::testing::Simulator& sim) {
  std::vector<std::string> out;
  for (const auto& message : sim.messages<AppMessage>()) out.push_back(describe(message));
  return out;
}

// The ids of the focusable widgets and scroll areas in the current tree.
struct IdCollector final : Operation {
  std::vector<std::string> ids;
  // Widgets without an id are passed over, so a test can look up only what the view has named,
  // such as "search-bar-input".
  void focusable(const Id* id, const Rectangle&, Focusable&) override {
    if (id != nullptr) ids.push_back(id->str());
  }
  void scrollable(const Id* id, const Rectangle&, const Rectangle&, Vector, Scrollable&) override {
    if (id != nullptr) ids.push_back(id->str());
  }
  bool has(const std::string& id) const { return std::ranges::find(ids, id) != ids.end(); }
};

// The simulator walks its tree and calls the collector back for what it meets. The result is a
// snapshot: ids that appear after a later build need a new call.
IdCollector ids_of(toolkit::testing::Simulator& sim) {
  IdCollector collector;
  sim.operate(collector);
  return collector;
}

// ---- A small workspace ----

op_schema::Collection collection(std::string id, std::string name, std::string role, std::int32_t members) {
  // The role is stored as given, so an empty string stands for a collection without a role, as in
  // the "Nobody's" case. The unread number is not part of the collection; the tests get it from
  // documents and read stamps.
  op_schema::Collection c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.effective_role = std::move(role);
  c.member_count = members;
  return c;
}

state::document_list::DocumentListItem entry(std::string id, std::string collection_id, std::int64_t modified_hlc,
                                             bool trashed = false) {
  state::document_list::DocumentListItem e;
  e.id = std::move(id);
  // The title is made from e.id because the parameter id has been moved from by now. An entry "d1"
  // is titled "Doc d1" until a fixture renames it.
  e.title = "Doc " + e.id;
  e.collection_id = std::move(collection_id);
  e.modified_hlc = modified_hlc;
  // The value is a default time, since the tests need only its presence: an entry with any
  // trashed_at is in the trash, one without is not.
  if (trashed) e.trashed_at = state::document_list::WallTime{};
  return e;
}

// Many pointer positions and expected widths below are worked out from this size, so a change here
// moves them: the row page's strip ends at 525 because the content is 1500 wide.
constexpr Size kWindow{1500, 900};

// Holds the application state and the simulator built from it. A test changes app first and then
// calls build(), which is where content(app) runs; a change made after that shows up only after
// another build(). Input sent to the simulator yields messages but is not applied to app, so the
// same screen can be clicked repeatedly.
struct ContentFixture {
  NativeApp app;
  // Fixed, so that the list's times do not follow the clock.
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};
  // Empty until build() runs, so drawn() and direct uses of sim must come after it.
  std::unique_ptr<toolkit::testing::Simulator> sim;

  ContentFixture() {
    // Comes before any simulator is made, because build() asks for the Figtree font by name and
    // text positions are measured with it.
    toolkit::test::register_bundled_fonts();
    // The application keeps a pointer to this fixture's own member, so the fixture has to stay
    // where it was constructed for as long as app is used.
    app.clock = &clock;
    // The layout holds its own copy of the window size, separate from the size given to the
    // simulator. A test that builds at another width has to set this one as well, as the reference
    // scenes do with 1200.
    app.layout.window_width = kWindow.width;
    app.layout.window_height = kWindow.height;
    // The resize handle starts where the sidebar ends, so with 260 it is found from 260 to 264;
    // the drag tests press at 262.
    app.layout.sidebar_width = 260;
    auto& state = app.app_state;
    state.collections = {collection("c1", "Design", "editor", 4), collection("c2", "Ops", "viewer", 2)};
    // Two documents are in c1 and one in c2, none of them with a read stamp. The list of the
    // selected collection c1 therefore has d1 and d2.
    state.documents = {entry("d1", "c1", 100), entry("d2", "c1", 200), entry("d3", "c2", 300)};
    // What the reference images show is what a user would see: titled documents edited a while ago by a named
    // owner, and the signed-in user's name from the profile.
    const std::array<const char*, 3> titles{"Quarterly plan", "Design review notes", "Release retro"};
    for (std::size_t i = 0; i < state.documents.size(); ++i) {
      auto& document = state.documents[i];
      document.title = titles[i];
      document.owner_name = "Ada Lovelace";
      // The ages are 2, 26 and 50 hours for i = 0, 1 and 2, counted from the manual clock, so the
      // drawn times are the same on every run.
      document.last_update = clock.system_now() - std::chrono::hours(2 + 24 * static_cast<int>(i));
      document.created = document.last_update;
    }
    app.note_state.user_name = "Ada Lovelace";
    // The selection is held in two fields, and the list needs both: with the view left on a
    // collection and the id below cleared, the main area falls back to its placeholder.
    state.selected_view = state::view::Collection{"c1"};
    state.selected_collection_id = "c1";
  }
  // Each call replaces the simulator, which leaves references returned by earlier calls dangling.
  // A test that builds twice has to go on with f.sim or the new reference.
  toolkit::testing::Simulator& build(Size size = kWindow) {
    sim = std::make_unique<toolkit::testing::Simulator>(content(app), size, Font{"Figtree"});
    return *sim;
  }
  app_test::Drawn drawn() { return app_test::drawn(*sim); }
};

// ---- Widths ----

TEST(MainViewWidths, ListWidthAndPaneOffsetFollowTheColumns) {
  using W = state::ChatPanelWidth;
  // The list width and the pane offset share out the window. Closed, the offset is the sidebar
  // plus 4: 260 + 4 = 264, and 1500 - 264 = 1236 is left for the list. The wide panel adds 641,
  // the normal one 321 and the narrow one 301, so the first case gives 264 + 641 = 905 and 1500 -
  // 905 = 595.
  struct Case {
    const char* name;
    float window;
    float sidebar;
    std::optional<W> chat;  // none: the panel is closed
    float list;
    bool wide;
    float offset;
  };
  const Case cases[] = {
      {"wide panel open", 1500, 260, W::Wide, 595, false, 905},
      {"panel closed", 1500, 260, std::nullopt, 1236, true, 264},
      {"normal panel", 1500, 260, W::Normal, 915, true, 585},
      {"narrow panel", 1500, 150, W::Narrow, 1045, true, 455},
      {"a window narrower than the columns", 700, 500, W::Wide, 0, false, 1145},
      {"exactly 880 left is not wide", 1144, 260, std::nullopt, 880, false, 264},
  };
  // The 700 wide window shows the lower bound: its columns take 504 + 641 = 1145, and the list
  // gets 0, not -445, while the offset keeps its full value. The last case pins the limit of the
  // wide layout: 1144 - 264 = 880 is not yet wide.
  for (const auto& c : cases) {
    state::ChatPanelState panel;
    panel.is_open = c.chat.has_value();
    // A closed panel keeps its default width here, so the closed cases also show that the chat
    // column ignores the stored width while is_open is false.
    if (c.chat) panel.width = *c.chat;
    const float chat = chat_column_width(panel);
    // Exact comparison of floats works because all the inputs and results are small whole numbers,
    // which a float holds without rounding.
    EXPECT_EQ(list_width(c.window, c.sidebar, chat), c.list) << c.name;
    EXPECT_EQ(document_list::is_wide(list_width(c.window, c.sidebar, chat)), c.wide) << c.name;
    EXPECT_EQ(pane_offset(c.sidebar, chat), c.offset) << c.name;
  }
}

// ---- The list's header ----

TEST(MainViewListProps, EachSelectionTellsTheListItsTitleTagCountsAndRights) {
  namespace view = state::view;
  // What the header should be told for one selection. The title and the tag are separate: choosing
  // the tag "urgent" in My space keeps the title, the count and the rights of My space and fills
  // in only the tag.
  struct Expected {
    std::string title;
    std::optional<std::string> tag;
    std::uint32_t unread;
    bool can_create;
    bool is_trash;
    bool is_my_space;
    bool show_invite;
    std::uint32_t members;
  };
  // The selected view and the collection id are given separately so that a case can make them
  // disagree, as "no collection chosen" does with a collection view and no id.
  struct Case {
    const char* name;
    std::optional<state::SelectedView> selected;
    std::optional<std::string> collection_id;
    std::map<std::string, std::size_t> counts;
    std::optional<Expected> expected;  // none: the placeholder
  };
  // These counts serve My space and Shared with me. No collection has an entry here, yet c1
  // expects 2 unread and c2 expects 1, which come from the unread documents in the state.
  const std::map<std::string, std::size_t> counts{{"my_documents", 7}, {"shared_with_me", 3}};
  // Creating follows the role: editor and owner may, viewer and an empty role may not, and neither
  // may Trash nor Shared with me. The invite button is shown for any collection that is found,
  // whatever the role, so "Nobody's" has it too.
  const Case cases[] = {
      {"My space", view::MyDocuments{}, std::nullopt, counts, Expected{"My space", {}, 7, true, false, true, false, 0}},
      {"My space without its count", view::MyDocuments{}, std::nullopt, {},
       Expected{"My space", {}, 0, true, false, true, false, 0}},
      {"a tag in My space", view::Tag{"urgent", view::MyDocuments{}}, std::nullopt, counts,
       Expected{"My space", "urgent", 7, true, false, true, false, 0}},
      {"Shared with me", view::SharedWithMe{}, std::nullopt, counts,
       Expected{"Shared with me", {}, 3, false, false, false, false, 0}},
      {"a tag in Shared with me", view::Tag{"q3", view::SharedWithMe{}}, std::nullopt, counts,
       Expected{"Shared with me", "q3", 3, false, false, false, false, 0}},
      {"Trash", view::Trash{}, std::nullopt, counts, Expected{"Trash", {}, 0, false, true, false, false, 0}},
      {"an editor's collection", view::Collection{"c1"}, "c1", counts,
       Expected{"Design", {}, 2, true, false, false, true, 4}},
      {"a tag in a collection", view::Tag{"specs", view::Collection{"c1"}}, "c1", counts,
       Expected{"Design", "specs", 2, true, false, false, true, 4}},
      {"a viewer's collection", view::Collection{"c2"}, "c2", counts,
       Expected{"Ops", {}, 1, false, false, false, true, 2}},
      {"an owner's collection", view::Collection{"c3"}, "c3", counts,
       Expected{"Mine", {}, 0, true, false, false, true, 1}},
      {"a collection without a role", view::Collection{"c4"}, "c4", counts,
       Expected{"Nobody's", {}, 0, false, false, false, true, 0}},
      {"no collection chosen", view::Collection{"c1"}, std::nullopt, counts, std::nullopt},
      {"a collection that vanished", view::Collection{"gone"}, "gone", counts, std::nullopt},
      {"nothing selected", std::nullopt, std::nullopt, counts, std::nullopt},
  };
  for (const auto& c : cases) {
    state::AppState state;
    state.collections = {collection("c1", "Design", "editor", 4), collection("c2", "Ops", "viewer", 2),
                         collection("c3", "Mine", "owner", 1), collection("c4", "Nobody's", "", 0)};
    state.documents = {entry("d1", "c1", 100), entry("d2", "c1", 200), entry("d3", "c2", 300)};
    state.selected_view = c.selected;
    state.selected_collection_id = c.collection_id;
    state.unread_counts = c.counts;
    const auto props = list_props(state);
    // This has to stop the test on a mismatch: after it, both sides are empty or both are filled,
    // which makes the dereference of c.expected below valid.
    ASSERT_EQ(props.has_value(), c.expected.has_value()) << c.name;
    if (!props) continue;
    const Expected& e = *c.expected;
    EXPECT_EQ(props->title, e.title) << c.name;
    EXPECT_EQ(props->view_tag, e.tag) << c.name;
    EXPECT_EQ(props->unread_count, e.unread) << c.name;
    EXPECT_EQ(props->can_create, e.can_create) << c.name;
    EXPECT_EQ(props->is_trash, e.is_trash) << c.name;
    EXPECT_EQ(props->is_my_space, e.is_my_space) << c.name;
    EXPECT_EQ(props->show_invite, e.show_invite) << c.name;
    EXPECT_EQ(props->member_count, e.members) << c.name;
    // Compared with the list's own filter and not with a literal, so the number in the header
    // cannot drift from the documents that the list shows for the same state.
    EXPECT_EQ(props->document_count, document_list::filtered_documents(state).size()) << c.name;
  }
}

// A document counts as unread when it is in the collection, is not in the trash and changed later
// than both its own read stamp and the collection's mark. Equality means read: a change at 10 with
// a read stamp of 10 gives 0. With a read stamp of 5 and a mark of 12, the mark covers the change
// at 10.
TEST(MainViewListProps, CollectionUnreadCountSkipsTrashAndComparesSignedStamps) {
  struct Case {
    const char* name;
    state::document_list::DocumentListItem document;
    std::optional<std::uint64_t> read;  // the document's read stamp
    std::optional<std::uint64_t> mark;  // the collection's read mark
    std::uint32_t unread;
  };
  // A stamp past 2^63 reads as negative: it is older than any positive change.
  const std::uint64_t wrapped = 0x8000'0000'0000'0001ULL;
  // A missing stamp acts like 0, which is why the change at -5 is not unread although nothing was
  // ever read. The wrapped stamps are huge as unsigned numbers; compared that way they would hide
  // the change at 10, and the expected 1 shows that they are compared as signed.
  const Case cases[] = {
      {"never read", entry("d", "c1", 10), std::nullopt, std::nullopt, 1},
      {"read after the change", entry("d", "c1", 10), 10, std::nullopt, 0},
      {"read before the change", entry("d", "c1", 10), 9, std::nullopt, 1},
      {"the collection marked read after it", entry("d", "c1", 10), 5, 12, 0},
      {"the collection marked read before it", entry("d", "c1", 10), std::nullopt, 9, 1},
      {"in the trash", entry("d", "c1", 10, true), std::nullopt, std::nullopt, 0},
      {"in another collection", entry("d", "c2", 10), std::nullopt, std::nullopt, 0},
      {"a negative change stamp", entry("d", "c1", -5), std::nullopt, std::nullopt, 0},
      {"a read stamp past 2^63 is negative", entry("d", "c1", 10), wrapped, std::nullopt, 1},
      {"a mark past 2^63 is negative", entry("d", "c1", 10), std::nullopt, wrapped, 1},
  };
  for (const auto& c : cases) {
    state::AppState state;
    state.documents = {c.document};
    // Without a value no map entry is made, so "never read" exercises the lookup that finds
    // nothing and not a stored zero.
    if (c.read) state.read_states[c.document.id] = *c.read;
    // The mark is stored under c1 whatever collection the document is in, and the count below is
    // asked for c1 as well.
    if (c.mark) state.collection_read_marks["c1"] = *c.mark;
    EXPECT_EQ(collection_unread_count(state, "c1"), c.unread) << c.name;
  }
  // An entry without a collection takes no collection mark, even one stored under the empty id.
  state::AppState state;
  state.documents = {entry("loose", "", 10)};
  // If this mark were applied, 99 would cover the change at 10 and the count would be 0; the
  // expected 1 shows that it is passed over.
  state.collection_read_marks[""] = 99;
  EXPECT_EQ(collection_unread_count(state, ""), 1u);
  // Both entries have the id "d" on purpose. A count over distinct ids would give 1.
  state.documents.push_back(entry("d", "c1", 10));
  state.documents.push_back(entry("d", "c1", 20));
  EXPECT_EQ(collection_unread_count(state, "c1"), 2u) << "each listed entry counts";
}

// ---- The find bar ----

TEST(MainViewFindBar, CounterReadsNothingNoResultsOrPositionOfCount) {
  // The position is counted from 0 in the state and from 1 in the text, so current = 2 of 12 reads
  // "3/12".
  struct Case {
    const char* name;
    std::string query;
    std::size_t matches;
    std::optional<std::size_t> current;
    const char* counter;
  };
  const Case cases[] = {
      {"empty query, no matches", "", 0, std::nullopt, ""},
      {"a query without matches", "zz", 0, std::nullopt, "No results"},
      {"twelve matches, none current", "a", 12, std::nullopt, "0/12"},
      {"the third of twelve", "a", 12, 2, "3/12"},
  };
  for (const auto& c : cases) {
    state::UnifiedSearchState bar;
    bar.query = c.query;
    // Only the number of matches matters to the counter, so default ones will do.
    bar.matches.resize(c.matches);
    // The flag, not the position, tells whether there is a current match. Without one the position
    // is 0 here, and the text must read "0/12" and not "1/12".
    bar.has_current = c.current.has_value();
    bar.current = c.current.value_or(0);
    EXPECT_EQ(find_counter(bar), c.counter) << c.name;
  }
}

// Drives the bar alone, without the window around it. The field's edits, the two step buttons and
// the close button have different positions in the search message, and the expected "find" numbers
// tell them apart.
TEST(MainViewFindBar, FieldSendsEveryEditButNotReturnAndButtonsSendTheirSteps) {
  toolkit::test::register_bundled_fonts();
  state::UnifiedSearchState bar;
  bar.open = true;
  bar.query = "ab";
  bar.matches.resize(12);
  // The bar speaks its own message type, while sent() reads application messages. The map through
  // from_find_bar joins them and is tested along with the bar.
  toolkit::testing::Simulator sim(find_bar(bar).map([](state::InDocumentSearchMessage m) { return from_find_bar(std::move(m)); }),
                         {800, 200}, Font{"Figtree"});
  const auto drawn = app_test::drawn(sim);
  ASSERT_TRUE(drawn.has("0/12"));
  // A strip 37 below the top of what it lies over.
  EXPECT_GT(drawn.find("0/12")->at.y, 37);

  // Key presses go to the focused widget, so the field is focused first. Without this, "Return
  // sends nothing" would pass for the wrong reason and the "c" would not arrive.
  auto focus = operation::focus(Id{"search-bar-input"});
  sim.operate(*focus);
  sim.key_press(keyboard::Key{keyboard::Named::Enter});
  EXPECT_EQ(sent(sim), std::vector<std::string>{}) << "Return sends nothing";
  // The key is given both as the key and as the text it types, as the field takes its input from a
  // typed character. One character makes one message.
  sim.key_press(keyboard::Key{std::string{"c"}}, {}, std::string{"c"});
  EXPECT_EQ(sent(sim), std::vector<std::string>{"find 1"});

  for (const auto& [glyph, expected] : std::vector<std::pair<const char*, const char*>>{
           {"‹", "find 4"}, {"›", "find 3"}, {"✕", "find 5"}}) {
    const auto at = drawn.find(glyph);
    ASSERT_TRUE(at.has_value()) << glyph;
    // The click is moved a little in from the glyph's corner to land on the button. The positions
    // come from the first drawing and stay valid, since the bar is not rebuilt after the edit.
    sim.click({at->at.x + 2, at->at.y + 4});
    EXPECT_EQ(sent(sim), std::vector<std::string>{expected}) << glyph;
  }
}

// ---- The main area ----

TEST(MainViewContent, MainAreaFollowsTheOpenDocumentAndTheRowPageHidesTheMainFindBar) {
  // One application state and the parts of the main area it should show. The four flags are
  // checked in every case, so a case also states what must be absent.
  struct Case {
    const char* name;
    std::function<void(NativeApp&)> change;
    bool lists;          // the document list's header shows the collection
    bool placeholder;    // "Select a collection to view documents"
    bool table;          // the database view, inside the main scroll area
    bool main_find_bar;  // "search-bar-input"
  };
  const auto open_document = [](NativeApp& app) { app.app_state.open_document_id = "d1"; };
  // An open database is an open document with a database id on top, so both ids are set; the
  // document id alone gives the document view with no table.
  const auto open_database = [](NativeApp& app) {
    app.app_state.open_document_id = "d1";
    app.app_state.open_database_id = "db1";
  };
  const Case cases[] = {
      {"a collection listed", [](NativeApp&) {}, true, false, false, false},
      {"no collection chosen", [](NativeApp& app) { app.app_state.selected_collection_id.reset(); }, false, true,
       false, false},
      {"a collection that vanished", [](NativeApp& app) { app.app_state.collections.clear(); }, false, true, false,
       false},
      {"a document open", open_document, false, false, false, false},
      {"a document open with its find bar", [&](NativeApp& app) {
         open_document(app);
         app.find_bar.open = true;
       },
       false, false, false, true},
      {"a database open with its find bar", [&](NativeApp& app) {
         open_database(app);
         app.find_bar.open = true;
       },
       false, false, true, true},
      {"a database row's page open over it", [&](NativeApp& app) {
         open_database(app);
         app.find_bar.open = true;
         app.app_state.database_state.open_row_page_row_id = "r1";
       },
       false, false, true, false},
  };
  // A new fixture for each case, because change() edits the state in place and would otherwise
  // carry over into the next one.
  for (const auto& c : cases) {
    ContentFixture f;
    c.change(f.app);
    f.build();
    const auto drawn = f.drawn();
    const auto ids = ids_of(*f.sim);
    // The cases with a document open still have the collection in their state and expect no
    // "Design". The check therefore relies on nothing but the list's header drawing that text in
    // this setup; a sidebar that showed it would break these cases.
    EXPECT_EQ(drawn.has("Design"), c.lists) << c.name;
    EXPECT_EQ(drawn.has("Select a collection to view documents"), c.placeholder) << c.name;
    // Both signs are required: the scroll area by its id, and the text the database view draws
    // when it has no data source, which is so here because the fixture loads none.
    EXPECT_EQ(ids.has("main-content-scroll") && drawn.has("No datasource selected"), c.table) << c.name;
    // With a row page open the bar stays open in the state, yet its field must be missing from the
    // tree and not merely covered, since the ids are collected from the whole tree.
    EXPECT_EQ(ids.has("search-bar-input"), c.main_find_bar) << c.name;
  }
}

// ---- The resize handle ----

TEST(MainViewResizeHandle, DragSendsPointerPositionsInRangeUntilTheRelease) {
  ContentFixture f;
  auto& sim = f.build();
  // The middle of the 4 wide handle that begins at the sidebar's right edge.
  const float handle_x = 260 + 2;
  sim.move_to({handle_x, 400});
  EXPECT_EQ(sim.mouse_interaction(), Interaction::ResizingHorizontally) << "over the handle";
  sim.press();
  struct Step {
    float x;
    std::vector<std::string> sent;
  };
  // The accepted range is 150 to 500 with both ends included. Positions outside it, 520 and 149,
  // send nothing; they are not pulled to the nearest limit, or "width 500" and "width 150" would
  // appear for them.
  const Step steps[] = {
      {300, {"width 300"}}, {520, {}}, {500, {"width 500"}}, {149, {}}, {150, {"width 150"}},
  };
  for (const auto& step : steps) {
    sim.move_to({step.x, 420});
    EXPECT_EQ(sent(sim), step.sent) << step.x;
    // The layout is not updated during the test, so the handle itself stays at 260 while the
    // pointer moves away. The cursor must hold because of the drag, not because of what lies under
    // the pointer.
    EXPECT_EQ(sim.mouse_interaction(), Interaction::ResizingHorizontally) << "while dragging, at " << step.x;
  }
  // Whatever the release itself sends is thrown away below, so that the last check sees only the
  // move after it. That move goes to 400, which is in range and would send "width 400" if the drag
  // were still on.
  sim.release();
  (void)sim.take_messages();
  sim.move_to({400, 420});
  EXPECT_EQ(sent(sim), std::vector<std::string>{}) << "the release ended the drag";
}

// Compares the cursor over one sidebar button at rest, during a drag and after it. During the drag
// the handle's cursor must win over the button's own.
TEST(MainViewResizeHandle, CursorStaysResizeOverTheSidebarButtonsOnlyWhileDragging) {
  ContentFixture f;
  f.app.app_state.selected_view = state::view::MyDocuments{};
  auto& sim = f.build();
  const auto my_space = f.drawn().find("My space");
  ASSERT_TRUE(my_space.has_value());
  const Point over_button{my_space->at.x + 4, my_space->at.y + 6};
  sim.move_to(over_button);
  // Kept for the last check, so the test does not fix which cursor the button uses. The line after
  // it makes sure that it differs from the resize cursor, as the comparison would otherwise prove
  // nothing.
  const Interaction at_rest = sim.mouse_interaction();
  EXPECT_NE(at_rest, Interaction::ResizingHorizontally);
  sim.move_to({262, 600});
  sim.press();
  sim.move_to(over_button);
  EXPECT_EQ(sim.mouse_interaction(), Interaction::ResizingHorizontally);
  sim.release();
  // Moved one unit aside, so the cursor is read after a real pointer move that follows the
  // release.
  sim.move_to({over_button.x + 1, over_button.y});
  EXPECT_EQ(sim.mouse_interaction(), at_rest);
}

// ---- The layers ----

TEST(MainViewLayers, RowPageClosesFromItsStripOnly) {
  ContentFixture f;
  // The row page lies over an open database, so the document, the database and the row are all
  // set.
  f.app.app_state.open_document_id = "d1";
  f.app.app_state.open_database_id = "db1";
  f.app.app_state.database_state.open_row_page_row_id = "r1";
  auto& sim = f.build();
  // The strip is 35 parts of the 1500 wide content: 525.
  sim.click({520, 500});
  EXPECT_EQ(sent(sim), std::vector<std::string>{describe(close_row_page())}) << "a press in the strip";
  // Five past the strip's edge at 525, as the click before it was five short of it. Together they
  // pin the border between closing and not closing.
  sim.click({530, 500});
  EXPECT_EQ(sent(sim), std::vector<std::string>{}) << "a press on the panel";
  // The pointer is still over the panel, with the database's scroll area beneath it. A wheel turn
  // that got through would report a table scroll.
  sim.wheel(0, -120);
  EXPECT_EQ(sent(sim), std::vector<std::string>{}) << "nothing beneath scrolls";
}

// The prompt takes precedence over two dialogs that are open in the state at the same time. The
// test compares the drawn text with a window that has only the prompt, then clicks the prompt and
// the space beside it.
TEST(MainViewLayers, InvitePromptHidesEveryDialogAndCarriesItsResource) {
  ContentFixture f;
  f.app.app_state.invite_prompt = state::AppState::InvitePrompt{"collection", "Design", "c1", Point{300, 200}};
  f.app.app_state.members_dialog.emplace();
  f.app.app_state.management_panel.emplace();
  auto& sim = f.build();
  const auto drawn = f.drawn();
  const auto label = drawn.find("Invite to Design");
  ASSERT_TRUE(label.has_value());
  // The second fixture has the same state apart from the dialogs. Equal text in both shows that
  // neither dialog is drawn, without naming what the dialogs would contain.
  ContentFixture prompt_alone;
  prompt_alone.app.app_state.invite_prompt = f.app.app_state.invite_prompt;
  prompt_alone.build();
  EXPECT_EQ(drawn.contents(), prompt_alone.drawn().contents()) << "no dialog under the prompt";
  // The card's top-left corner is at the anchor: the label sits after its padding and the icon.
  EXPECT_GT(label->at.x, 300 + 20);
  EXPECT_LT(label->at.x, 300 + 60);
  EXPECT_GT(label->at.y, 200);
  EXPECT_LT(label->at.y, 200 + 30);
  sim.click({label->at.x + 5, label->at.y + 5});
  EXPECT_EQ(sent(sim), std::vector<std::string>{"state 65 collection Design c1"});
  // Far from the card, whose corner is at (300, 200). The prompt is still on the screen after the
  // first click, because messages are not applied to the state.
  sim.click({1400, 800});
  EXPECT_EQ(sent(sim), std::vector<std::string>{"state 64"}) << "a press outside dismisses it";
}

TEST(MainViewLayers, InvitePromptNearTheWindowsCornerStaysInside) {
  ContentFixture f;
  // The anchor is 10 away from the right and bottom edges, so a card placed there unchanged would
  // run out of the window.
  f.app.app_state.invite_prompt = state::AppState::InvitePrompt{"space", "Research", "s1", Point{1490, 890}};
  auto& sim = f.build();
  const auto label = f.drawn().find("Invite to Research");
  ASSERT_TRUE(label.has_value());
  // The card is 228 wide and about 40 high; pushed back inside, its label lies within the window's last strip.
  EXPECT_GT(label->at.x, kWindow.width - 228);
  // With the card pushed to the right edge its left side is at 1500 - 228 = 1272, so the label
  // must begin between 1272 and 1332. The vertical limits are 840 and 890.
  EXPECT_LT(label->at.x, kWindow.width - 228 + 60);
  EXPECT_GT(label->at.y, kWindow.height - 60);
  EXPECT_LT(label->at.y, kWindow.height - 10);
  // The label must also take the click in its new place, and the message has to carry the prompt's
  // own kind, name and id, here a space and not a collection.
  sim.click({label->at.x + 5, label->at.y + 5});
  EXPECT_EQ(sent(sim), std::vector<std::string>{"state 65 space Research s1"});
}

TEST(MainViewLayers, DialogChainShowsTheFirstThatAppliesWithItsDismissMessage) {
  // Opens one or two dialogs and names the message that a press outside should send. As that
  // message differs from dialog to dialog, it also tells which of the two was shown.
  struct Case {
    const char* name;
    std::function<void(state::AppState&)> open;
    std::optional<std::string> dismiss;  // none: no dialog
  };
  const auto share = [](state::AppState& s) { s.share_dialog = state::ShareDialogState::opened("d1"); };
  const auto management = [](state::AppState& s) { s.management_panel.emplace(); };
  const auto preferences = [](state::AppState& s) { s.preferences_dialog.emplace(); };
  const auto switcher = [](state::AppState& s) { s.workspace_switcher.emplace(); };
  const auto creation = [](state::AppState& s) { s.workspace_creation_open = true; };
  const auto members = [](state::AppState& s) { s.members_dialog.emplace(); };
  const auto access = [](state::AppState& s) { s.invite_dialog.emplace(); };
  // Copies both openers into the returned function, which is stored in the case table and called
  // after both() has returned. The order of the two calls has no bearing on which dialog wins.
  const auto both = [](auto a, auto b) { return [=](state::AppState& s) { a(s); b(s); }; };
  // Each pair sets a dialog against the next one in the chain, so together they fix the whole
  // order: access, members, roles, switcher, creation form, management panel, share. A new dialog
  // needs a pair with each of its neighbours.
  const Case cases[] = {
      {"nothing open", [](state::AppState&) {}, std::nullopt},
      {"the share dialog", share, "state 21"},
      {"a share dialog whose document is not listed", [](state::AppState& s) { s.share_dialog = state::ShareDialogState::opened("gone"); },
       std::nullopt},
      {"the management panel before the share dialog", both(management, share), "state 93"},
      {"the creation form before the panel", both(creation, management), "state 104"},
      {"the switcher before the creation form", both(switcher, creation), "state 87"},
      {"the roles before the switcher", both(preferences, switcher), "state 75"},
      {"the members before the roles", both(members, preferences), "state 70"},
      {"the access dialog before everything", both(access, members), "state 59"},
  };
  for (const auto& c : cases) {
    ContentFixture f;
    c.open(f.app.app_state);
    // modal() is asked directly as well, so a case without a dialog is checked on the layer itself
    // and not only through what a click sends.
    const bool shown = modal(f.app).has_value();
    EXPECT_EQ(shown, c.dismiss.has_value()) << c.name;
    auto& sim = f.build();
    // A point in the window's corner, outside the centred card, where a press reaches the layer
    // that dismisses the dialog.
    sim.click({3, 3});
    const auto messages = sent(sim);
    if (c.dismiss) {
      EXPECT_EQ(messages, std::vector<std::string>{*c.dismiss}) << c.name;
      // The middle of the window is on the card. A press there must give "state 57" and not the
      // dismiss message, or the dialog would close under the user's own clicks.
      sim.click({kWindow.width / 2, kWindow.height / 2});
      EXPECT_EQ(sent(sim), std::vector<std::string>{"state 57"}) << c.name << ": a press on the card";
    } else {
      // With no dialog the click reaches whatever lies in that corner and may send something of
      // its own, so only the share dialog's dismiss message is ruled out.
      EXPECT_NE(messages, std::vector<std::string>{"state 21"}) << c.name;
    }
  }
}

// The right to share is read from the document's own role. The collection c1 has the role "editor"
// in every case here, and still nothing is offered while the document has no role.
TEST(MainViewLayers, TheShareDialogOffersSharingOnlyToAKnownRightToShare) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"viewer", false}, {"editor", true}, {"owner", true}};
  for (const auto& [role, offers] : cases) {
    ContentFixture f;
    auto& state = f.app.app_state;
    state.share_dialog = state::ShareDialogState::opened("d1");
    // Finds the entry by its id through a projection, so the test does not depend on d1's place in
    // the list. The check after it stops the test before an end iterator is used.
    const auto listed = std::ranges::find(state.documents, std::string("d1"), &state::document_list::DocumentListItem::id);
    ASSERT_NE(listed, state.documents.end());
    listed->effective_role = role;
    f.build();
    EXPECT_EQ(f.drawn().has("Share with others"), offers) << role.value_or("no role");
  }
}

// Fills the share dialog by hand with the signed-in user, another user and an invitation that has
// neither a user id nor a name, then checks which of them the card draws and under what text.
TEST(MainViewLayers, TheShareDialogListsEveryoneElseWithTheirRolesAndItsErrors) {
  ContentFixture f;
  auto& state = f.app.app_state;
  state.user_id = "u-me";
  // A reference into the state's optional, so the edits below change the dialog that build() will
  // read. They must all come before it.
  auto& share = state.share_dialog.emplace(state::ShareDialogState::opened("d1"));
  share.loading = false;
  auto listed = [](std::optional<std::string> user_id, std::string email, std::optional<std::string> name) {
    state::AccessMemberEntry entry;
    entry.user_id = std::move(user_id);
    entry.email = std::move(email);
    entry.name = std::move(name);
    return entry;
  };
  share.people = {listed("u-me", "me@example.com", "Me Myself"), listed("u-bob", "bob@example.com", "Bob Stone"),
                  listed(std::nullopt, "dora@example.com", std::nullopt)};
  // The entry is marked as the current user's in addition to having the same id as state.user_id;
  // the card must leave it out although it has a name and an address like the others.
  share.people[0].is_current_user = true;
  share.errors = {"not an e-mail address: x"};
  f.build();
  const auto drawn = f.drawn();
  EXPECT_TRUE(drawn.has("Bob Stone"));
  EXPECT_TRUE(drawn.has("dora@example.com")) << "an invitation is named by its address";
  EXPECT_FALSE(drawn.has("Me Myself")) << "the card lists who else has access";
  EXPECT_FALSE(drawn.has("No one else has access"));
  EXPECT_TRUE(drawn.has("not an e-mail address: x"));
  // Its messages reach the share dialog's state message.
  const auto done = drawn.find("Done");
  ASSERT_TRUE(done);
  f.sim->click({done->at.x + 2, done->at.y + 2});
  EXPECT_EQ(sent(*f.sim), std::vector<std::string>{"state 23"});
}

// Draws the preferences dialog with and without its role editor and expects different text. The
// press outside is then checked to send the same "state 75" as the preferences dialog does in the
// chain.
TEST(MainViewLayers, RoleEditorShowsInsideThePreferencesOverlay) {
  ContentFixture f;
  auto& preferences = f.app.app_state.preferences_dialog.emplace();
  preferences.role_editor.emplace();
  preferences.role_editor->name_input = "Reviewers";
  auto& sim = f.build();
  (void)sim;
  const auto with_editor = f.drawn();
  // The reference points into f.app, which outlives the simulators, so the editor can be removed
  // between the two builds. The first drawing was taken before this and is not affected.
  preferences.role_editor.reset();
  f.build();
  const auto without = f.drawn();
  EXPECT_NE(with_editor.contents(), without.contents());
  // Goes through f.sim because the second build replaced the simulator that the local reference
  // was bound to.
  f.sim->click({3, 3});
  EXPECT_EQ(sent(*f.sim), std::vector<std::string>{"state 75"});
}

// ---- The views' messages as the dispatch takes them ----

TEST(MainViewMessages, SidebarMessagesKeepTheirTagAsTheMainViewKind) {
  using S = sidebar::SidebarMessage;
  // Lists one message for each sidebar kind under test, with arbitrary payloads; the loop below
  // looks only at the kinds.
  const S all[] = {
      {S::ToggleSpace{"s"}}, {S::SelectCollection{"c"}}, {S::ApplyTagFilter{"g", "t"}}, {S::NewDocumentFromSidebar{}},
      {S::SelectTrash{}}, {S::SelectMySpace{}}, {S::SelectSharedWithMe{}}, {S::OpenSearchFromSidebar{}},
      {S::SelectPinnedTag{"t", state::view::MyDocuments{}}}, {S::ToggleWorkspaceMenu{}}, {S::CloseWorkspaceMenu{}},
      {S::WorkspaceMenuAction{2}}, {S::OpenSpaceMenu{"s"}}, {S::CloseSpaceMenu{}}, {S::ManageSpaceMembers{"s"}},
      {S::OpenCollectionMenu{"c"}}, {S::CloseCollectionMenu{}}, {S::ManageCollectionMembers{"c"}},
      {S::HoverSpace{"s"}}, {S::UnhoverSpace{}}, {S::HoverCollection{"c"}}, {S::UnhoverCollection{}},
      {S::ToggleAccountMenu{}}, {S::CloseAccountMenu{}}, {S::SetFontSize{18}}, {S::InstallUpdate{}},
      {S::ForceResync{}}, {S::SignOut{}}, {S::OpenAssistant{}},
  };
  for (const auto& message : all) {
    // The sidebar message's tag must equal the index of the main view message it becomes. The two
    // types therefore have to keep their alternatives in the same order, and a kind added to one
    // needs its place in the other.
    EXPECT_EQ(describe(from_sidebar(message)), "main " + std::to_string(message.tag()));
  }
  // The loop does not look at payloads, so the pinned tag is checked on its own: the slug and the
  // parent view must both survive, since the same tag can be opened under different parents.
  const auto selected = from_sidebar({S::SelectPinnedTag{"urgent", state::view::Collection{"c1"}}});
  const auto& tag = std::get<native_app::main_view_message::SelectTag>(
      std::get<native_app::MainViewMessage>(selected.get_if<native_app::app_message::View>()->message.value).value);
  EXPECT_EQ(tag.tag_slug, "urgent");
  EXPECT_EQ(tag.parent, (state::ParentView{state::view::Collection{"c1"}}));
}

TEST(MainViewMessages, ListRowsTilesAndHeaderBecomeTheDispatchKinds) {
  using P = document_list::DocumentListPaneMessage;
  using L = document_list::DocumentListMessage;
  using R = document_list::DocumentRowMessage;
  using T = document_list::DocumentTileMessage;
  using document_list::DocumentAction;
  // One pane message and the short text of what it becomes. Kinds from the header, the rows and
  // the tiles meet in the same target: opening a document gives "item 0" from a row and from a
  // tile alike.
  struct Case {
    P message;
    const char* expected;
  };
  // Three targets appear here. Filters and creation go to "header", document actions to "item",
  // and menus and scrolling to "list", which changes the list's own fields. The tile that creates
  // a document is the exception and becomes a state message.
  const Case cases[] = {
      {{L{L::SetTitleFilter{"x"}}}, "header 0"},
      {{L{L::ToggleFilterTag{"a/b"}}}, "header 4"},
      {{L{L::AddPinnedTagToFilter{"a"}}}, "header 9"},
      {{L{L::MarkAllAsRead{}}}, "header 10"},
      {{L{L::NewDatabase{}}}, "header 13"},
      {{L{L::ToggleNewMenu{}}}, "list 2"},
      {{L{L::CloseNewMenu{}}}, "list 3"},
      {{R{R::OpenRowDocument{"d1"}}}, "item 0"},
      {{R{R::OpenRowMenu{"d1"}}}, "list 0"},
      {{R{R::CloseRowMenu{}}}, "list 1"},
      {{R{R::RowMenuAction{"d1", DocumentAction::Mute}}}, "item 3"},
      {{T{T::OpenTileDocument{"d1"}}}, "item 0"},
      {{T{T::TileCreateDocument{}}}, "state 13"},
      {{T{T::OpenTileMenu{"d1"}}}, "list 0"},
      {{T{T::HoverDocument{"d1"}}}, "item 1"},
      {{T{T::UnhoverDocument{}}}, "item 2"},
      {{T{T::TileMenuAction{"d1", DocumentAction::Share}}}, "item 3"},
      {{document_list::BodyScrolled{90, 800, 600}}, "list 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(from_document_list(c.message)), c.expected) << c.expected;
  // A menu action carries the action's number as the dispatch's choice.
  for (const auto action : {DocumentAction::Share, DocumentAction::MoveToTrash, DocumentAction::Unmute}) {
    // A different id from the table's shows that the id is passed through along with the action.
    const auto message = from_document_list({R{R::RowMenuAction{"d9", action}}});
    const auto& item = std::get<6>(message.get_if<native_app::app_message::View>()->message.value);
    const auto& choice = std::get<native_app::document_item_message::MenuChoice>(item.value);
    EXPECT_EQ(choice.document_id, "d9");
    // The action crosses as its numeric value, so the order of the DocumentAction enumerators is
    // part of the agreement with the dispatch, and reordering them changes what a menu entry does.
    EXPECT_EQ(choice.choice, static_cast<std::uint8_t>(action));
  }
}

// Runs messages through the conversion and then through the dispatch's handler, and checks the
// state after each. The steps build on one another, so their order matters.
TEST(MainViewMessages, ListPaneKindsChangeTheListsOwnFields) {
  NativeApp app;
  auto& state = app.app_state;
  const auto deliver = [&](document_list::DocumentListPaneMessage message) {
    const auto converted = from_document_list(std::move(message));
    const auto* view = converted.get_if<native_app::app_message::View>();
    // A failed assertion leaves only this lambda, not the test, but it does so before view is
    // dereferenced below.
    ASSERT_NE(view, nullptr);
    (void)native_app::handle_view_message(app, view->message);
  };
  using L = document_list::DocumentListMessage;
  using R = document_list::DocumentRowMessage;
  deliver({R{R::OpenRowMenu{"d2"}}});
  EXPECT_EQ(state.document_menu_open, "d2");
  deliver({R{R::CloseRowMenu{}}});
  EXPECT_FALSE(state.document_menu_open.has_value());
  deliver({L{L::ToggleNewMenu{}}});
  EXPECT_TRUE(state.new_menu_open);
  // The menu is still open from the toggle before, which is what lets this step show that creating
  // a document closes it.
  deliver({L{L::NewDocument{}}});
  EXPECT_FALSE(state.new_menu_open) << "creating closes the menu";
  // Opens the menu again first; with the menu already closed, the check on CloseNewMenu would pass
  // even if the message did nothing.
  deliver({L{L::ToggleNewMenu{}}});
  deliver({L{L::CloseNewMenu{}}});
  EXPECT_FALSE(state.new_menu_open);
  // The three numbers are offset, width and height in that order, and all differ so that a swap
  // would be noticed.
  deliver({document_list::BodyScrolled{900, 1000, 700}});
  EXPECT_EQ(state.document_list_viewport.offset, 900);
  EXPECT_EQ(state.document_list_viewport.width, 1000);
  EXPECT_EQ(state.document_list_viewport.height, 700);
  deliver({R{R::OpenRowMenu{"d2"}}});
  deliver({R{R::RowMenuAction{"d2", document_list::DocumentAction::Mute}}});
  EXPECT_FALSE(state.document_menu_open.has_value()) << "a menu action closes the menu";
}

// The table is told its scroll position in pixels, whichever way the viewport expresses it. The
// furthest position is content minus visible height, 1000 - 400 = 600, and the result is kept
// between 0 and that.
TEST(MainViewMessages, TableScrollReportsPixelsFromRelativeAndAbsoluteOffsets) {
  using Offset = Viewport::Offset;
  struct Case {
    const char* name;
    Offset y;
    float content;
    float visible;
    double pixels;
  };
  // An absolute 900 is cut to 600 and -5 is raised to 0. A relative 0.5 gives half of 600, which
  // is 300. With 300 of content in a view 400 high there is nothing to scroll, so the same 0.5
  // gives 0 and not -50.
  const Case cases[] = {
      {"absolute", {Offset::Kind::Absolute, 120}, 1000, 400, 120},
      {"absolute past the end", {Offset::Kind::Absolute, 900}, 1000, 400, 600},
      {"absolute below 0", {Offset::Kind::Absolute, -5}, 1000, 400, 0},
      {"relative", {Offset::Kind::Relative, 0.5f}, 1000, 400, 300},
      {"relative in a short content", {Offset::Kind::Relative, 0.5f}, 300, 400, 0},
  };
  for (const auto& c : cases) {
    Viewport viewport;
    viewport.y = c.y;
    viewport.bounds = Rectangle{0, 0, 700, c.visible};
    viewport.content_bounds = Rectangle{0, 0, 700, c.content};
    const auto message = database_scrolled(viewport);
    EXPECT_EQ(describe(message), "table 92") << c.name;
    const auto& table = std::get<11>(message.get_if<native_app::app_message::View>()->message.value);
    const auto& scrolled = std::get<native_app::database_view_message::VerticalScrolled>(table.value);
    // The offset can be compared exactly, as the inputs are whole numbers and 0.5, all of which a
    // float holds without rounding.
    EXPECT_EQ(scrolled.offset, c.pixels) << c.name;
    EXPECT_EQ(scrolled.viewport_height, c.visible) << c.name;
    EXPECT_EQ(scrolled.viewport_width, 700) << c.name;
  }
}

// The rename message from the view does not say which option is meant, so the caller passes the id
// of the option whose editor is open. With no id there is nothing to rename, and the message
// becomes a noop.
TEST(MainViewMessages, OptionRenameNamesTheOptionTheEditorShows) {
  using D = database_view::DatabaseMessage;
  EXPECT_EQ(describe(from_database({D::RenameOption{}})), "noop");
  const auto message = from_database({D::RenameOption{}}, std::string{"o7"});
  const auto& table = std::get<11>(message.get_if<native_app::app_message::View>()->message.value);
  EXPECT_EQ(std::get<native_app::database_view_message::RenameOption>(table.value).option_id, "o7");
  EXPECT_EQ(describe(close_row_page()), "table 30");
}

// The conversion must not turn this into a plain close: the text typed so far would then be lost,
// since no separate rename message comes with the press.
TEST(MainViewMessages, ClosingTheColumnMenuCommitsItsRename) {
  using D = database_view::DatabaseMessage;
  // A press outside the menu renames the column to the text typed without Return, then closes the menu.
  EXPECT_EQ(describe(from_database({D::CloseColumnMenu{}})), "table 36");
}

// ---- Reference images ----

TEST(MainViewReference, ContentAndItsLayersMatchTheirReferenceImages) {
  // A name, which becomes part of the image's file name, and the change that brings the fixture
  // into that scene. Renaming a scene means renaming its two images.
  struct Scene {
    const char* name;
    std::function<void(NativeApp&)> change;
  };
  const Scene scenes[] = {
      {"list", [](NativeApp& app) {
         app.app_state.chat_panel.is_open = true;
         app.app_state.unread_counts = {{"my_documents", 3}, {"c1", 2}};
       }},
      {"database_find", [](NativeApp& app) {
         app.app_state.open_document_id = "d1";
         app.app_state.open_database_id = "db1";
         app.find_bar.open = true;
         app.find_bar.query = "plan";
         app.find_bar.matches.resize(12);
         app.find_bar.has_current = true;
         app.find_bar.current = 2;
       }},
      {"row_page", [](NativeApp& app) {
         app.app_state.open_document_id = "d1";
         app.app_state.open_database_id = "db1";
         app.app_state.database_state.open_row_page_row_id = "r1";
       }},
      {"invite_prompt", [](NativeApp& app) {
         app.app_state.invite_prompt = state::AppState::InvitePrompt{"collection", "Design", "c1", toolkit::Point{0, 0}};
       }},
      {"modal", [](NativeApp& app) { app.app_state.management_panel.emplace(); }},
  };
  // Each scene is drawn in both appearances, so five scenes need ten images.
  for (const bool dark : {false, true}) {
    // Declared outside the inner loop so that it is in force while the content is built as well as
    // while it is rendered, and ends before the next appearance begins.
    const app_test::Appearance appearance{dark};
    for (const auto& scene : scenes) {
      ContentFixture f;
      // Has to match the 1200 given to build() below, as the column widths are worked out from the
      // layout's copy and not from the simulator's size.
      f.app.layout.window_width = 1200;
      scene.change(f.app);
      auto& sim = f.build({1200, 700});
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      // The name is put together from scene and appearance, for example
      // "main_content_row_page_dark.png".
      toolkit::test::expect_matches_reference(
          sim.render(), std::string{"main_content_"} + scene.name + (dark ? "_dark" : "_light") + ".png",
          "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::main_view
