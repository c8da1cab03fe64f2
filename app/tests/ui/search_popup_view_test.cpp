// The search pop-up and its result list as drawn: which header, body and hint each state shows, the recent groups
// around local midnight (read in UTC here), the sort menu, the hit rows' meta lines, ages, chips and colours, the
// messages that presses and typing give, and reference images of the main states.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "support/appearance_scope.hpp"
#include "support/draw_calls.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/search_popup/highlight.hpp"
#include "ui/search_popup/results_list.hpp"
#include "ui/search_popup/search_popup.hpp"
#include "support/utc_zone.hpp"

namespace app::native_app {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// SearchPopupMessage and outside the unnamed one below. A failed comparison then prints which
// alternative the message holds instead of its raw bytes.
void PrintTo(const SearchPopupMessage& message, std::ostream* out) { *out << "pop-up message " << message.value.index(); }
}  // namespace app::native_app

namespace app::ui::search_popup {
namespace {

using namespace toolkit;
using namespace std::chrono_literals;
using native_app::RecentDocument;
using native_app::SearchPopupMessage;
using native_app::SearchPopupState;
using search_subscription::SearchEvent;
using search_subscription::SearchItem;
using search_subscription::SearchRowRef;
using state::document_list::DocumentListItem;
using sync_lib::SyncStatus;
using toolkit::testing::Simulator;
namespace ev = search_subscription::search_event;
namespace msg = native_app::search_popup_message;

using app_test::utc;
using app_test::UtcZone;

// Sets just the fields these tests need and leaves the rest of the source at its defaults. With a
// row given, the hit stands for a database row instead of a document.
SearchItem hit(std::string id, std::string title, std::string excerpt = "",
               std::optional<SearchRowRef> row = std::nullopt) {
  ev::DocumentSource source;
  source.id = std::move(id);
  source.title = std::move(title);
  source.excerpt = std::move(excerpt);
  source.row = std::move(row);
  return SearchEvent{std::move(source)};
}
SearchItem web_hit() { return SearchEvent{ev::WebSource{"A web page", "https://example.com", "about it"}}; }
SearchItem text_piece(std::string content) { return SearchEvent{ev::Text{std::move(content)}}; }
SearchItem complete() { return SearchEvent{ev::Complete{}}; }
// std::unexpect builds the item in its error state, so it holds the text as an error and no event.
SearchItem error_item(std::string text) { return SearchItem{std::unexpect, std::move(text)}; }

// The collection comes last so that it can be left out, whereas RecentDocument takes it before the
// time.
RecentDocument recent(std::string id, std::string title, std::chrono::system_clock::time_point at,
                      std::string collection = "") {
  return RecentDocument{std::move(id), std::move(title), std::move(collection), at};
}

struct Drawn {
  std::string text;
  std::string color;
};

// Keeps text calls and skips the rest, in drawing order and with repeats, so callers can check
// colour, count and order.
std::vector<Drawn> drawn_texts(const std::vector<std::string>& calls) {
  // The first group is greedy and the pattern is tied to the end of the line, so a text that has
  // quotes in it is still taken whole. A call such as: text "Today" at 120,88 #6b6b6bff, gives
  // "Today" and "#6b6b6bff". Static, so the pattern is compiled once.
  static const std::regex line{R"re(^text "(.*)" at [-0-9.e]+,[-0-9.e]+ (#[0-9a-f]+)$)re"};
  std::vector<Drawn> out;
  for (const auto& call : calls) {
    std::smatch m;
    if (std::regex_match(call, m, line)) out.push_back({m[1], m[2]});
  }
  return out;
}

// A set drops order, colour and repeats, and its lookups match whole texts: "Plan" is not found
// because "Plan A" is drawn.
std::set<std::string> texts_of(const std::vector<std::string>& calls) {
  std::set<std::string> texts;
  for (auto& drawn : drawn_texts(calls)) texts.insert(drawn.text);
  return texts;
}

class SearchPopupView : public ::testing::Test {
 protected:
  // The fixed pointer positions in the tests depend on this size, such as the query field at
  // 400,90 and the backdrop at 20,20.
  static constexpr Size kWindow{800, 600};

  void SetUp() override { toolkit::test::register_bundled_fonts(); }

  // Builds the view from the fixture's documents, tags, users and clock as they are at the call,
  // so a test must fill them in first. A later change to the pop-up state needs a new call or a
  // rebuild.
  std::unique_ptr<Simulator> show(const SearchPopupState& popup, SyncStatus status = SyncStatus::Connected) {
    return std::make_unique<Simulator>(view(popup, documents, tags, status, clock, users), kWindow, Font{"Figtree"});
  }
  std::set<std::string> shown(const SearchPopupState& popup, SyncStatus status = SyncStatus::Connected) {
    return texts_of(show(popup, status)->draw_calls());
  }

  // Presses the middle of a text's first line where it shows; the messages the press gave.
  std::vector<SearchPopupMessage> press_text(Simulator& sim, std::string_view content) {
    const auto at = app_test::shown_position(sim.draw_calls(), fmt::format("text \"{}\" at ", content));
    // An ASSERT cannot be used in a function that returns a value, so a missing text is recorded
    // as a failure here and the next line returns no messages.
    EXPECT_TRUE(at.has_value()) << content << " is not drawn";
    if (!at) return {};
    // The offset moves the pointer from the text's drawn position into its first line.
    sim.click({at->x + 3, at->y + 6});
    return sim.messages<SearchPopupMessage>();
  }

  // Makes the local day the UTC day for the length of a test, so midnight does not depend on the
  // machine's time zone.
  UtcZone zone;
  // Stands at 10:00 on 12 March 2025 until a test sets it, so ages and day groups come out the
  // same on each run.
  base::ManualClock clock{utc(2025, 3, 12, 10)};
  std::vector<DocumentListItem> documents;
  std::vector<op_schema::Tag> tags;
  std::vector<op_schema::UserProfile> users;
};

TEST_F(SearchPopupView, ShowsHeaderBodyAndHintByState) {
  struct Case {
    const char* label;
    std::string query;
    bool searching;
    std::vector<SearchItem> results;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Given to every case, so that "Roadmap" being absent shows that the recent list is not drawn,
  // not that it is empty.
  const std::vector<RecentDocument> recents = {recent("r1", "Roadmap", utc(2025, 3, 12, 9))};
  // The count covers document hits alone: the fifth case has five items but two hits, hence "(2)".
  // Plain lines are held back while a search runs and once there is a hit, and are shown when the
  // search ends with neither. The general "No results found" appears when there are no such lines
  // either.
  const Case cases[] = {
      {"a blank query of spaces shows the recents without a header", "   ", false, {}, {"Today", "Roadmap"},
       {"Searching...", "Search results (0)", "Best matches ▾"}},
      {"unless a search still runs", "   ", true, {}, {"Searching...", "Best matches ▾"}, {"Roadmap"}},
      {"searching with no document hit yet", "plan", true, {text_piece("Thinking"), web_hit()},
       {"Searching..."}, {"Thinking", "No results found", "Roadmap"}},
      {"one hit counts while the search goes on", "plan", true, {text_piece("Thinking"), hit("d1", "Plan A")},
       {"Search results (1)", "Loading more..."}, {"Searching...", "Thinking"}},
      {"plain and web results are never counted", "plan", false,
       {text_piece("Summary"), web_hit(), hit("d1", "Plan A"), hit("d2", "Plan B"), complete()},
       {"Search results (2)"}, {"Summary", "A web page", "Loading more..."}},
      {"only web hits find nothing", "plan", false, {web_hit(), complete()},
       {"Search results (0)", "No results found"}, {"A web page"}},
      {"plain lines and errors without hits", "plan", false, {text_piece("No results found for 'plan'."),
                                                               error_item("Error: Stream error: reset")},
       {"Search results (0)", "No results found for 'plan'.", "Error: Stream error: reset"}, {"No results found"}},
  };
  for (const auto& c : cases) {
    SearchPopupState popup;
    popup.query = c.query;
    popup.searching = c.searching;
    popup.results = c.results;
    popup.recents = recents;
    const auto texts = shown(popup);
    for (const auto& text : c.present) EXPECT_TRUE(texts.contains(text)) << c.label << ": " << text;
    for (const auto& text : c.absent) EXPECT_FALSE(texts.contains(text)) << c.label << ": " << text;
  }
  // A default state has a blank query and no recents, which gives the recent list's own empty
  // text.
  SearchPopupState empty;
  EXPECT_TRUE(shown(empty).contains("No recent documents"));
}

TEST_F(SearchPopupView, ShowsTheOfflineHintUnlessSyncing) {
  const std::pair<SyncStatus, bool> statuses[] = {{SyncStatus::Disconnected, true},
                                                  {SyncStatus::Connecting, true},
                                                  {SyncStatus::Error, true},
                                                  {SyncStatus::Syncing, false},
                                                  {SyncStatus::Connected, false}};
  // The blank query shows the recent list and "plan" the results, so the hint is checked under
  // both bodies.
  for (const auto& query : {"", "plan"}) {
    for (const auto& [status, is_hinted] : statuses) {
      SearchPopupState popup;
      popup.query = query;
      EXPECT_EQ(shown(popup, status).contains(std::string(kOfflineHint)), is_hinted)
          << sync_lib::sync_status_name(status) << " with query '" << query << "'";
    }
  }
}

TEST_F(SearchPopupView, GroupsRecentsByLocalDay) {
  const auto midnight = utc(2025, 3, 12);
  // The clock stands at 05:00, so the entry at 04:00 is in the past and still on the same day.
  clock.set_system(midnight + 5h);
  // The times sit on both sides of the borders. Midnight itself is today and one second earlier is
  // yesterday; 86400 seconds before midnight is the first second of yesterday, and 86401 falls out
  // of it.
  const std::vector<RecentDocument> recents = {
      recent("a", "At midnight", midnight),          recent("b", "A second before", midnight - 1s),
      recent("c", "A day before", midnight - 86400s), recent("d", "Before that", midnight - 86401s),
      recent("e", "Later today", midnight + 4h),
  };
  // The groups hold pointers into recents, so the list must outlive them and must not be changed
  // while they are in use.
  const auto groups = group_recents(recents, clock);
  const auto ids = [](const std::vector<const RecentDocument*>& group) {
    std::vector<std::string> out;
    for (const auto* entry : group) out.push_back(entry->document_id);
    return out;
  };
  // Entry "e" is later than "a" but follows it: a group keeps the order of the list and does not
  // sort by time.
  EXPECT_EQ(ids(groups.today), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(ids(groups.yesterday), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(ids(groups.older), (std::vector<std::string>{"d"}));

  SearchPopupState popup;
  // Both times lie more than two days before midnight (200000 seconds are about 2.3 days), so the
  // other two headings would have no entries and must not be drawn. "Specs" is the collection
  // shown with its entry.
  popup.recents = {recent("x", "Old one", midnight - 200000s), recent("y", "Old two", midnight - 900000s, "Specs")};
  const auto texts = shown(popup);
  EXPECT_TRUE(texts.contains("Older"));
  EXPECT_TRUE(texts.contains("Specs"));
  EXPECT_FALSE(texts.contains("Today"));
  EXPECT_FALSE(texts.contains("Yesterday"));
}

TEST_F(SearchPopupView, MarksTheCurrentSortInTheOpenMenu) {
  SearchPopupState popup;
  popup.query = "plan";
  popup.sort = 2;
  popup.sort_menu_open = true;
  const auto drawn = drawn_texts(show(popup)->draw_calls());
  // Collects the colour of each drawing of a text, so comparing with a list of one also checks
  // that the text is drawn exactly once.
  const auto color_of = [&](std::string_view text) {
    std::vector<std::string> colors;
    for (const auto& d : drawn) {
      if (d.text == text) colors.push_back(d.color);
    }
    return colors;
  };
  // The button's label carries the arrow, so as a whole text it differs from the menu entry of the
  // same name and is counted apart from it.
  EXPECT_EQ(color_of("Last edited: Oldest first ▾"), (std::vector<std::string>{"#6b6b6bff"}));
  // A label's index is its sort value, so the entry at 2 must be the blue one and the others dark.
  for (std::uint8_t value = 0; value < kSortLabels.size(); ++value) {
    const std::string expected = value == 2 ? "#3878f2ff" : "#212121ff";
    EXPECT_EQ(color_of(kSortLabels[value]), std::vector<std::string>{expected}) << kSortLabels[value];
  }
  EXPECT_EQ(color_of("✓"), (std::vector<std::string>{"#3878f2ff"}));
  popup.sort_menu_open = false;
  EXPECT_FALSE(shown(popup).contains("✓"));
}

TEST_F(SearchPopupView, PressesSendTheirMessagesAndPassiveAreasClose) {
  SearchPopupState popup;
  popup.query = "plan";
  popup.results = {hit("d1", "Plan A", "the plan"),
                   hit("r1", "Plan row", "", SearchRowRef{"ds1", "row1", "dbdoc1", "Tasks"}), complete()};
  // Reduces messages to the index of their alternative. Here 1 is what the backdrop sends and 26
  // what the sort button sends; both depend on the order of the alternatives in the message type
  // and shift if one is added before them.
  const auto kinds = [](const std::vector<SearchPopupMessage>& messages) {
    std::vector<std::size_t> out;
    for (const auto& m : messages) out.push_back(m.value.index());
    return out;
  };
  using Kinds = std::vector<std::size_t>;
  {
    auto sim = show(popup);
    // The header's count is passive: it closes like the backdrop.
    EXPECT_EQ(kinds(press_text(*sim, "Search results (2)")), Kinds{1});
    // The same simulator serves several presses, and each check expects the latest message alone,
    // so reading the messages must also clear them.
    EXPECT_EQ(kinds(press_text(*sim, "Best matches ▾")), Kinds{26});
    auto opened = press_text(*sim, "Plan A");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::get<msg::OpenSearchResult>(opened[0].value).document_id, "d1");
    auto row = press_text(*sim, "Plan row");
    ASSERT_EQ(row.size(), 1u);
    // A row hit opens through a message of its own, filled from the row reference; the hit's id
    // "r1" is not among the values checked.
    const auto& opened_row = std::get<msg::OpenSearchDatabaseRow>(row[0].value);
    EXPECT_EQ(opened_row.row_id, "row1");
    EXPECT_EQ(opened_row.datasource_id, "ds1");
    EXPECT_EQ(opened_row.database_document_id, "dbdoc1");
    // The backdrop, and an empty part of the panel near its bottom.
    sim->click({20, 20});
    EXPECT_EQ(kinds(sim->messages<SearchPopupMessage>()), Kinds{1});
    sim->click({400, 530});
    EXPECT_EQ(kinds(sim->messages<SearchPopupMessage>()), Kinds{1});
    // The query field takes its press.
    sim->click({400, 90});
    // An empty list: pressing the field must not close the pop-up the way the panel around it
    // does.
    EXPECT_EQ(kinds(sim->messages<SearchPopupMessage>()), Kinds{});
  }
  {
    // The state was copied into nothing that redraws itself, so the opened menu needs a new
    // simulator.
    popup.sort_menu_open = true;
    auto sim = show(popup);
    auto sort = press_text(*sim, "Created: Newest first");
    ASSERT_EQ(sort.size(), 1u);
    // Choosing an entry sends its index among the labels, which is 3 for this one.
    EXPECT_EQ(std::get<msg::SetSearchSort>(sort[0].value).sort, 3);
  }
  {
    SearchPopupState recents_popup;
    recents_popup.recents = {recent("r7", "Meeting notes", utc(2025, 3, 12, 8), "Team")};
    auto sim = show(recents_popup);
    auto opened = press_text(*sim, "Meeting notes");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::get<msg::OpenRecentDocument>(opened[0].value).document_id, "r7");
    // The group heading is passive like the count above and sends the same message as the
    // backdrop.
    EXPECT_EQ(kinds(press_text(*sim, "Today")), Kinds{1});
  }
}

TEST_F(SearchPopupView, TypingSendsTheWholeFieldTextEachKeystroke) {
  SearchPopupState popup;
  auto sim = show(popup);
  // Gives the field the focus it needs to receive keys. The line after it discards what the press
  // may have sent, so the first read below holds the typing alone.
  sim->click({400, 90});
  (void)sim->take_messages();
  sim->key_press(keyboard::Key{std::string{"p"}}, {}, "p");
  auto first = sim->messages<SearchPopupMessage>();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(std::get<msg::SearchQueryChanged>(first[0].value).query, "p");
  // The test does the application's part here: it stores the new query and rebuilds the view with
  // it. Without that the field would still be given an empty text, and "l" would not be added to
  // "p". There is no second press, so the focus has to survive the rebuild.
  popup.query = "p";
  sim->rebuild(view(popup, documents, tags, SyncStatus::Connected, clock, users));
  sim->key_press(keyboard::Key{std::string{"l"}}, {}, "l");
  auto second = sim->messages<SearchPopupMessage>();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(std::get<msg::SearchQueryChanged>(second[0].value).query, "pl");
}

TEST(SearchResultTexts, MetaLineAndAges) {
  UtcZone zone;
  // An absent location or an empty editor is left out together with its separator. The part with
  // the age is always there, so when both are missing the line still begins with the separator,
  // and an empty age leaves "Edited " with its trailing space.
  EXPECT_EQ(meta_line(std::string("in Tasks"), "Ada", "5m ago"), "in Tasks · Ada · Edited 5m ago");
  EXPECT_EQ(meta_line(std::string("in database"), "", "5m ago"), "in database · Edited 5m ago");
  EXPECT_EQ(meta_line(std::nullopt, "Ada", "just now"), "Ada · Edited just now");
  EXPECT_EQ(meta_line(std::nullopt, "", ""), "· Edited ");

  ev::DocumentSource source;
  EXPECT_EQ(hit_location(source), std::nullopt);
  // A row whose database has no title still says that it is a row, in general words.
  source.row = SearchRowRef{"ds", "row", "doc", ""};
  EXPECT_EQ(hit_location(source), "in database");
  source.row->database_title = "Tasks";
  EXPECT_EQ(hit_location(source), "in Tasks");

  const auto now = utc(2025, 3, 12, 10);
  base::ManualClock clock{now};
  // Each limit is tested from both sides, and units are rounded down: 3599 seconds are 59 minutes
  // and 3600 are one hour. An age below zero, an edit in the future, reads "just now". From 604800
  // seconds, seven days, the date is shown: 12 March less seven days is Mar 05.
  const std::pair<std::chrono::seconds, std::string> ages[] = {
      {-30s, "just now"},  {59s, "just now"},   {60s, "1m ago"},    {3599s, "59m ago"},
      {3600s, "1h ago"},   {86399s, "23h ago"}, {86400s, "1d ago"}, {604799s, "6d ago"},
      {604800s, "Mar 05, 2025"},
  };
  for (const auto& [age, expected] : ages) EXPECT_EQ(edit_time_text(now - age, clock), expected) << age.count();
}

TEST_F(SearchPopupView, HitRowsShowMetaLinesAndTagChips) {
  clock.set_system(utc(2025, 3, 12, 10));
  DocumentListItem listed;
  listed.id = "d1";
  listed.modified_by = "u1";
  listed.last_update = utc(2025, 3, 12, 9);
  // A mix for the chip checks: "Plan" does not fit the query, and "Proj-missing" gets no record in
  // tags below, so its colour cannot be looked up.
  listed.tags = {"Project", "Plan", "Proj-red", "Proj-none", "Proj-missing"};
  // Edited by someone the profiles do not know: no id in place of a name.
  DocumentListItem unknown_editor = listed;
  unknown_editor.id = "d2";
  unknown_editor.modified_by = "0123456789abcdef";
  unknown_editor.tags = {};
  documents = {listed, unknown_editor};
  op_schema::UserProfile ada;
  ada.id = "u1";
  ada.name = "Ada";
  users = {ada};
  const auto tag = [](std::string name, std::string color) {
    op_schema::Tag record;
    record.name = std::move(name);
    record.color = std::move(color);
    return record;
  };
  tags = {tag("Project", "#AABBCC"), tag("Plan", "#112233"), tag("Proj-red", "red"), tag("Proj-none", "")};

  SearchPopupState popup;
  // The leading space and the # must not stop the query from matching: tags that begin with "Proj"
  // keep their chips and "Plan" loses its own.
  popup.query = " #Proj";
  // The hits cover four cases of the meta line: a listed document with a known editor, an id that
  // is not listed, a row without a database title, and a listed document with an unknown editor.
  popup.results = {hit("d1", "Project plan", "text"), hit("elsewhere", "Other", "text"),
                   hit("r1", "A row", "", SearchRowRef{"ds", "row", "db", ""}), hit("d2", "Project notes", "text"),
                   complete()};
  auto sim = show(popup);
  const auto calls = sim->draw_calls();
  const auto texts = texts_of(calls);
  // Edited at 09:00 and read at 10:00, hence one hour. The two hits that are not in documents have
  // neither editor nor time and end in a bare "Edited ".
  EXPECT_TRUE(texts.contains("Ada · Edited 1h ago"));
  EXPECT_TRUE(texts.contains("· Edited 1h ago"));
  for (const auto& text : texts) EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << text;
  EXPECT_TRUE(texts.contains("· Edited "));
  EXPECT_TRUE(texts.contains("in database · Edited "));
  for (const char* chip : {"#Project", "#Proj-red", "#Proj-none", "#Proj-missing"}) {
    EXPECT_TRUE(texts.contains(chip)) << chip;
  }
  EXPECT_FALSE(texts.contains("#Plan"));
  // Looks for a part of the call, so the chip's position does not matter. The alpha bytes follow
  // from the shares: 0.15 * 255 is about 38, hex 26, and 0.40 * 255 is 102, hex 66.
  const auto count = [&](std::string_view part) {
    return std::ranges::count_if(calls, [&](const std::string& call) { return call.find(part) != std::string::npos; });
  };
  // #AABBCC at 15% inside, 40% around; the rest grey.
  EXPECT_EQ(count("#aabbcc26 radius=4,4,4,4 border=1#aabbcc66"), 1);
  // The three grey chips are the colour given as a word, the empty colour and the tag without a
  // record.
  EXPECT_EQ(count("#f0f0f2ff radius=4,4,4,4 border=1#d1d1d6ff"), 3);
}

TEST_F(SearchPopupView, SelectedRowKeepsItsFillWhileHovered) {
  SearchPopupState popup;
  popup.query = "plan";
  popup.results = {hit("d1", "Plan A"), hit("d2", "Plan B"), complete()};
  // Counted from zero, so the selected row is "Plan B".
  popup.selection = 1;
  auto sim = show(popup);
  // Names the fills in drawing order by their colours, so a row that had both would show up as two
  // entries.
  const auto fills = [&] {
    std::vector<std::string> out;
    for (const auto& call : sim->draw_calls()) {
      if (call.find("#ebedf2ff") != std::string::npos) out.push_back("selected");
      if (call.find("#f2f2f5ff") != std::string::npos) out.push_back("hovered");
    }
    return out;
  };
  EXPECT_EQ(fills(), std::vector<std::string>{"selected"});
  const auto at = app_test::shown_position(sim->draw_calls(), "text \"Plan B\" at ");
  ASSERT_TRUE(at);
  sim->move_to({at->x + 3, at->y + 6});
  // The pointer is on the selected row, and its fill stays the selected one with no hover fill
  // added.
  EXPECT_EQ(fills(), std::vector<std::string>{"selected"});
  const auto other = app_test::shown_position(sim->draw_calls(), "text \"Plan A\" at ");
  ASSERT_TRUE(other);
  sim->move_to({other->x + 3, other->y + 6});
  // "Plan A" is drawn first, so its hover fill comes before the selection.
  EXPECT_EQ(fills(), (std::vector<std::string>{"hovered", "selected"}));
}

// Where a colour shows in a rendered image: the leftmost and rightmost columns holding a pixel near it.
std::optional<std::pair<int, int>> columns_of(const RgbaImage& image, Color color) {
  std::optional<std::pair<int, int>> found;
  // The colour's channels run from 0 to 1 and the pixel's from 0 to 255, hence the scaling. The
  // tolerance of 40 takes in pixels at glyph edges that are slightly blended with the background.
  const auto near = [](std::uint8_t value, float channel) { return std::abs(value - channel * 255) < 40; };
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto p = image.pixel(x, y);
      // Besides being close in each channel, a pixel must be nearly opaque and have red and blue
      // more than 60 apart, which rules out greys. The blue searched for has red 56 and blue 242,
      // a difference of 186.
      if (p[3] > 200 && near(p[0], color.r) && near(p[1], color.g) && near(p[2], color.b) &&
          std::abs(p[0] - p[2]) > 60) {
        // The scan goes row by row, so x starts again on each row and both ends have to be widened
        // as it goes. Both are inclusive; a single matching pixel gives the same column twice.
        found = found ? std::pair{std::min(found->first, x), std::max(found->second, x)} : std::pair{x, x};
      }
    }
  }
  return found;
}

TEST_F(SearchPopupView, HighlightColoursOnlyTheMatchAndSetsPlainTitlesSemiBold) {
  // A white ground keeps the blended glyph edges light, so only highlighted text comes near the
  // blue.
  const auto render = [](Element element) {
    Simulator sim{container(std::move(element)).padding(Padding{4}).style([](const Theme&) {
                    BoxStyle white;
                    white.background = Background{Color::white()};
                    return white;
                  }),
                  {700, 60}, Font{"Figtree"}};
    return sim.render();
  };
  const Color blue = Color::from_rgb8(0x38, 0x78, 0xF2);
  // "İ" lowers to two characters; the blue must still cover "MATCH" alone: after where the words before it end, and
  // before where "bbbb" begins, as each shows when it is the match.
  const std::string shown = "\xC4\xB0\xC4\xB0\xC4\xB0 aaaa MATCH bbbb";
  // Draws the same text for each query, so the words stay in place and the blue columns of one
  // query can be compared with those of another.
  const auto blue_of = [&](std::string_view query) {
    return columns_of(render(highlight_text(shown, query, false, 30)), blue);
  };
  // The query is lower case and the text upper case, so this also needs matching that ignores
  // case. Positions taken from the lowered text would be three characters too far here, one for
  // each "İ".
  const auto match = blue_of("match");
  const auto before = blue_of("\xC4\xB0\xC4\xB0\xC4\xB0 aaaa");
  const auto after = blue_of("bbbb");
  // All three must be found before they are dereferenced below.
  ASSERT_TRUE(match && before && after);
  EXPECT_GT(match->first, before->second);
  EXPECT_LT(match->second, after->first);
  EXPECT_FALSE(columns_of(render(highlight_text("aaaa MATCH", "zzz", false, 30)), blue));

  // Compares laid-out widths, since heavier glyphs make the same title wider.
  const auto width_of = [](Element element) {
    Simulator sim{std::move(element), {700, 60}, Font{"Figtree"}};
    return sim.layout().bounds.width;
  };
  const std::string title = "Quarterly planning notes";
  // With the flag set, a query of spaces counts as no search and gives the heavier title, while
  // one that merely finds nothing keeps the normal weight. The margin of 2 keeps a rounding
  // difference from passing as bold.
  EXPECT_GT(width_of(highlight_text(title, "  ", true, 14)), width_of(highlight_text(title, "zzz", true, 14)) + 2);
  EXPECT_FLOAT_EQ(width_of(highlight_text(title, "", false, 14)), width_of(highlight_text(title, "zzz", false, 14)));
}

// ---- Reference images: the pop-up is drawn in fixed colours, so both appearances share one image. ----

TEST_F(SearchPopupView, MatchesReferenceImagesInBothAppearances) {
  const auto midnight = utc(2025, 3, 12);
  clock.set_system(midnight + 10h);
  DocumentListItem listed;
  listed.id = "d1";
  listed.modified_by = "u1";
  listed.last_update = midnight + 9h;
  op_schema::UserProfile ada;
  ada.id = "u1";
  ada.name = "Ada Lovelace";
  users = {ada};
  listed.tags = {"Project", "Planning", "Proj-red"};
  documents = {listed};
  op_schema::Tag project;
  project.name = "Project";
  project.color = "#2E9E5B";
  op_schema::Tag red;
  red.name = "Proj-red";
  red.color = "red";
  tags = {project, red};

  SearchPopupState recents_state;
  // One entry for each heading: 08:00 today, 21:00 yesterday, and five days before midnight. The
  // second has no collection, so both forms of the row are in the picture.
  recents_state.recents = {recent("a", "Sprint review", midnight + 8h, "Engineering"),
                           recent("b", "Hiring plan", midnight - 3h),
                           recent("c", "Architecture notes", midnight - 5 * 86400s, "Engineering")};

  SearchPopupState results_state;
  results_state.query = "proj";
  results_state.selection = 0;
  // The first excerpt holds a heading, bold text and a link in Markdown, and the second a list
  // item, so the picture records how such marks are shown.
  results_state.results = {
      hit("d1", "Project kickoff",
          "## Goals\nThe **project** starts with a [kickoff](https://example.com) meeting and a short plan."),
      hit("r1", "Budget row", "- Project budget for the quarter", SearchRowRef{"ds", "row", "db", "Finance"}),
      complete()};

  // A copy of the results state, taken after that is complete, so the two pictures differ in the
  // sort, its open menu and the hover.
  SearchPopupState menu_state = results_state;
  menu_state.sort = 1;
  menu_state.sort_menu_open = true;

  SearchPopupState offline_state;
  offline_state.query = "notes";
  offline_state.results = {text_piece("No results found for 'notes'."), complete()};

  // Points at the states above, which live until the end of the test. The hover text must be drawn
  // as one whole text, because it is looked up by its exact call.
  struct Scene {
    const char* name;
    const SearchPopupState* state;
    SyncStatus status;
    std::optional<std::string> hover;  // the text the pointer rests on
  };
  const Scene scenes[] = {
      {"search_popup_recents.png", &recents_state, SyncStatus::Connected, std::nullopt},
      {"search_popup_results.png", &results_state, SyncStatus::Connected, "Project kickoff"},
      {"search_popup_sort_menu.png", &menu_state, SyncStatus::Connected, std::nullopt},
      {"search_popup_offline.png", &offline_state, SyncStatus::Disconnected, std::nullopt},
  };
  for (const bool dark : {false, true}) {
    // Set before show(), so the view is built as well as drawn under this appearance.
    app_test::Appearance appearance{dark};
    for (const auto& scene : scenes) {
      auto sim = show(*scene.state, scene.status);
      // In the results scene this rests the pointer on the row that is also selected.
      if (scene.hover) {
        const auto at = app_test::shown_position(sim->draw_calls(), fmt::format("text \"{}\" at ", *scene.hover));
        ASSERT_TRUE(at) << scene.name;
        sim->move_to({at->x + 3, at->y + 6});
      }
      // Write a reference from the light run only; the dark run must match it.
      if (dark && std::getenv("VARLO_UPDATE_REFERENCE") != nullptr) continue;
      // The file name does not mention the appearance, so the light and the dark picture are held
      // against the same image.
      toolkit::test::expect_matches_reference(sim->render(), scene.name, "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::search_popup
