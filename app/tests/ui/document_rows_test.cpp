// Document rows and tiles, their thumbnails and their action menu: which thumbnail a document shows for each state
// of a fake cache in both appearances, the time texts on a manual clock in UTC, what a row and a tile draw for
// their flags, the messages synthetic input gives, where the menu opens, and the failure cards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_menu.hpp"
#include "ui/document_list/document_rows.hpp"
#include "ui/document_list/thumbnail.hpp"
#include "support/utc_zone.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::document_list {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the named namespace and
// not in the anonymous one below. A failed comparison prints just the index of the variant's
// alternative: two messages of the same kind with different ids print alike.
void PrintTo(const DocumentRowMessage& message, std::ostream* out) { *out << "row variant " << message.value.index(); }
void PrintTo(const DocumentTileMessage& message, std::ostream* out) {
  *out << "tile variant " << message.value.index();
}

namespace {

using namespace toolkit;
using namespace std::chrono_literals;
using state::document_list::DocumentListItem;
using Action = document_menu::DocumentAction;
using R = DocumentRowMessage;
using T = DocumentTileMessage;
using toolkit::testing::Simulator;

// Answers from maps, and counts the questions, so a test can tell that an address was never looked up.
class FakeCache final : public ThumbnailCache {
 public:
  // Keyed as the widgets ask: the document id in the light appearance, the id with "-dark"
  // appended in the dark one.
  std::map<std::string, ImageHandle> images;
  // Independent of `failed`: a key may be in both sets, and one case uses that to check which
  // state wins.
  std::set<std::string> loading;
  std::set<std::string> failed;
  // Mutable because the lookups are const. Tests compare it with zero, so the exact number of
  // questions a thumbnail asks stays free to change.
  mutable int questions = 0;

  // A miss counts as a question too; otherwise a case with an empty cache could not show that the
  // cache had been asked.
  std::optional<ImageHandle> image(const std::string& key) const override {
    ++questions;
    const auto found = images.find(key);
    if (found == images.end()) return std::nullopt;
    return found->second;
  }
  bool is_loading(const std::string& key) const override {
    ++questions;
    return loading.contains(key);
  }
  bool has_failed(const std::string& key) const override {
    ++questions;
    return failed.contains(key);
  }
};

// 2 × 2 pixels of four bytes each make the 16 bytes; a different size needs a different byte
// count.
ImageHandle picture() { return ImageHandle::from_rgba(2, 2, std::vector<std::uint8_t>(16, 0x80)); }

using app_test::utc;
using app_test::UtcZone;

// Sets no thumbnail address, so a row or tile of a bare entry draws the placeholder. The role is
// "owner" because the menu tests need the owner's entries unless they override it.
DocumentListItem entry(std::string id = "d1") {
  DocumentListItem item;
  item.id = std::move(id);
  item.title = "Quarterly plan";
  item.owner_name = "Ada Lovelace";
  item.tags = {"Roadmap", "Q3"};
  item.effective_role = "owner";
  return item;
}

// One text call taken apart: the string, its position, and the colour as the `#` hex form that the
// draw log prints.
struct Drawn {
  std::string text;
  Point at;
  std::string color;
};

// Picks the text lines out of the draw log and keeps their order, which the tests of tags and menu
// entries rely on. The pattern must match the whole line, so other calls are skipped. For example,
// `text "now" at 12,30 #88888eff` gives "now", the point 12,30 and the colour.
std::vector<Drawn> drawn_texts(const std::vector<std::string>& calls) {
  static const std::regex line{R"re(^text "(.*)" at ([-0-9.e]+),([-0-9.e]+) (#[0-9a-f]+)$)re"};
  std::vector<Drawn> out;
  for (const auto& call : calls) {
    std::smatch m;
    if (std::regex_match(call, m, line)) out.push_back({m[1], {std::stof(m[2]), std::stof(m[3])}, m[4]});
  }
  return out;
}

// Compares the whole string, so "Subscribe" does not find "Unsubscribe". When a text is drawn
// twice the first one wins; nullopt means it was not drawn.
std::optional<Drawn> find_text(const std::vector<std::string>& calls, std::string_view text) {
  for (auto& t : drawn_texts(calls)) {
    if (t.text == text) return t;
  }
  return std::nullopt;
}

// Searches the raw log lines for a fragment, for checks that need no parsed numbers. A short
// fragment can match a call of another kind, so the callers pass distinctive ones.
bool has_call(const std::vector<std::string>& calls, std::string_view part) {
  return std::ranges::any_of(calls, [&](const std::string& call) { return call.find(part) != std::string::npos; });
}

// The context holds pointers to the fixture's own cache, sets and clock. A test can therefore
// change those members at any time before it builds a widget, without wiring the context again.
class DocumentRows : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::test::register_bundled_fonts();
    context.thumbnails = &cache;
    context.subscribed = &subscribed;
    context.muted = &muted;
    context.clock = &clock;
    context.in_my_space = true;
  }
  // The appearance is global state, not part of the fixture. Without this reset a test that ends
  // in dark mode would change the colours seen by the next one.
  void TearDown() override { ui_extensions::set_dark_mode(false); }

  // Builds a fresh row in its own simulator, so no pointer position or message carries over
  // between calls. Set the appearance, the cache and the context before calling. The optional
  // flags are positional: selected, menu open, unread.
  Simulator row_at(const DocumentListItem& item, bool selected = false, bool menu_open = false, bool unread = false,
                   Size window = {900, 300}) {
    return Simulator{row(item, selected, menu_open, unread, context), window, toolkit::test::font()};
  }
  // Like row_at, but with `highlighted` as an extra flag before `menu_open`: the same position
  // means different things in the two helpers.
  Simulator tile_at(const DocumentListItem& item, bool selected = false, bool highlighted = false,
                    bool menu_open = false, bool unread = false, Size window = {400, 500}) {
    return Simulator{tile(item, selected, highlighted, menu_open, unread, context), window, toolkit::test::font()};
  }

  FakeCache cache;
  std::set<std::string> subscribed;
  std::set<std::string> muted;
  // Noon on 13 March 2026. The expected time texts are worked out from this instant, for example
  // eight days earlier is "Mar 5".
  base::ManualClock clock{utc(2026, 3, 13, 12)};
  ListContext context;
};


// One filled box from the draw log. `rest` keeps the unparsed tail of the line, where the radius
// and border are looked up as text.
struct Quad {
  Rectangle bounds;
  std::string fill;
  std::string rest;
};

// Parses lines such as `quad 4,28 8x8 #eb4646ff radius=4,4,4,4` into position, size, fill and
// tail. Draw order is kept, and RowColoursFollowSelectionAndHover picks a box by its index in it.
std::vector<Quad> quads(const std::vector<std::string>& calls) {
  static const std::regex line{R"re(^quad ([-0-9.e]+),([-0-9.e]+) ([-0-9.e]+)x([-0-9.e]+) (\S+)(.*)$)re"};
  std::vector<Quad> out;
  for (const auto& call : calls) {
    std::smatch m;
    if (std::regex_match(call, m, line)) {
      out.push_back({{std::stof(m[1]), std::stof(m[2]), std::stof(m[3]), std::stof(m[4])}, m[5], m[6]});
    }
  }
  return out;
}

// Returns the first box in draw order with this fill whose tail contains `rest`. The default empty
// `rest` is found in every tail, so then the fill alone decides. Pass a radius or border where
// several boxes share a fill, as with white cards and menu panels.
std::optional<Quad> find_quad(const std::vector<std::string>& calls, std::string_view fill, std::string_view rest = {}) {
  for (auto& q : quads(calls)) {
    if (q.fill == fill && q.rest.find(rest) != std::string::npos) return q;
  }
  return std::nullopt;
}

// The bounds of the first svg drawn at `size` × `size`.
std::optional<Rectangle> find_svg(const std::vector<std::string>& calls, int size) {
  // The byte count is matched but ignored, so changing an icon's file does not break the lookup.
  // Only the drawn width is compared with `size`; the height is returned as it was logged.
  static const std::regex line{R"re(^svg \d+ bytes in ([-0-9.e]+),([-0-9.e]+) ([-0-9.e]+)x([-0-9.e]+) .*$)re"};
  for (const auto& call : calls) {
    std::smatch m;
    if (std::regex_match(call, m, line) && std::stof(m[3]) == static_cast<float>(size)) {
      return Rectangle{std::stof(m[1]), std::stof(m[2]), std::stof(m[3]), std::stof(m[4])};
    }
  }
  return std::nullopt;
}

Point centre(const Rectangle& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// ---- Thumbnails ----

TEST_F(DocumentRows, ThumbnailForEachCacheStateInBothAppearances) {
  // Opening a FIFO for reading normally blocks until a writer comes, so code that tried to open
  // this path would hang the test instead of passing unnoticed. The process id keeps parallel runs
  // apart.
  const auto fifo = std::filesystem::temp_directory_path() / ("varlo_thumbnail_fifo_" + std::to_string(::getpid()));
  // mkfifo fails when the name exists, so a leftover from an aborted run with the same process id
  // has to go first.
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The order must match the alternatives of the variant that shown_thumbnail returns, because its
  // index is cast straight to this enum below.
  enum class Kind { Placeholder, Picture, Loading, Failed };
  struct Case {
    std::string name;
    bool dark;
    std::optional<std::string> light_url;
    std::optional<std::string> dark_url;
    // Applied to an emptied cache, so each case states everything the cache knows.
    std::function<void(FakeCache&)> fill;
    Kind expected;
    // False for the cases that the address alone decides: no address gives the placeholder, and a
    // path or a file: address gives the failure card, both without a question to the cache.
    bool asks_cache = true;
  };
  const std::string web = "https://api.example.test/api/documents/d1/thumbnail?v=3";
  const std::string web_dark = web + "&variant=dark";
  const auto none = [](FakeCache&) {};
  // For a web address the order is image, then loading, then failed, and a key the cache does not
  // know counts as loading. In dark mode the key is "d1-dark" even when the document only has a
  // light address. In light mode a dark address is ignored, so having only that one gives the
  // placeholder.
  const std::vector<Case> cases{
      {"cached", false, web, std::nullopt, [](FakeCache& c) { c.images.emplace("d1", picture()); }, Kind::Picture},
      {"dark: the dark key", true, web, web_dark, [](FakeCache& c) { c.images.emplace("d1-dark", picture()); },
       Kind::Picture},
      {"dark: the light key is not the dark one", true, web, web_dark,
       [](FakeCache& c) { c.images.emplace("d1", picture()); }, Kind::Loading},
      {"dark: the light address under the dark key", true, web, std::nullopt,
       [](FakeCache& c) { c.images.emplace("d1-dark", picture()); }, Kind::Picture},
      {"light: the dark image is not used", false, web, web_dark,
       [](FakeCache& c) { c.images.emplace("d1-dark", picture()); }, Kind::Loading},
      {"under way", false, web, std::nullopt, [](FakeCache& c) { c.loading.insert("d1"); }, Kind::Loading},
      {"under way again after a failure", false, web, std::nullopt,
       [](FakeCache& c) { c.loading.insert("d1"), c.failed.insert("d1"); }, Kind::Loading},
      {"unknown key", false, web, std::nullopt, none, Kind::Loading},
      {"exactly http://", false, "http://", std::nullopt, none, Kind::Loading},
      {"failed", false, web, std::nullopt, [](FakeCache& c) { c.failed.insert("d1"); }, Kind::Failed},
      {"dark: failed under the dark key", true, web, std::nullopt, [](FakeCache& c) { c.failed.insert("d1-dark"); },
       Kind::Failed},
      {"no address", false, std::nullopt, std::nullopt, none, Kind::Placeholder, false},
      {"light: only a dark address", false, std::nullopt, web_dark, none, Kind::Placeholder, false},
      {"a path to a FIFO", false, fifo.string(), std::nullopt, none, Kind::Failed, false},
      {"a file: address", false, "file:///etc/passwd", std::nullopt, none, Kind::Failed, false},
      {"dark: a file: dark address", true, web, "file:///etc/passwd", none, Kind::Failed, false},
  };
  for (const auto& c : cases) {
    ui_extensions::set_dark_mode(c.dark);
    // Assigns into the same object, so the pointer in the context stays valid, and sets the
    // question count back to zero.
    cache = FakeCache{};
    c.fill(cache);
    DocumentListItem item = entry();
    item.thumbnail_url = c.light_url;
    item.thumbnail_dark_url = c.dark_url;
    const auto shown = shown_thumbnail(item, c.dark, cache);
    EXPECT_EQ(static_cast<Kind>(shown.index()), c.expected) << c.name;
    // Must come before the widgets are drawn: building a row or tile can ask the same cache and
    // would raise the count.
    EXPECT_EQ(cache.questions > 0, c.asks_cache) << c.name;
    // What the row and the tile draw for it.
    for (const bool is_tile : {false, true}) {
      const auto calls = is_tile ? tile_at(item).draw_calls() : row_at(item).draw_calls();
      const std::string where = c.name + (is_tile ? " (tile)" : " (row)");
      // The four checks compare in both directions, so each state must show its own mark and none
      // of the other three. A card with both a picture and a failure text would fail.
      EXPECT_EQ(has_call(calls, "image #"), c.expected == Kind::Picture) << where;
      // This grey is the loading box in light and dark alike.
      EXPECT_EQ(find_quad(calls, "#f5f5f7ff").has_value(), c.expected == Kind::Loading) << where;
      EXPECT_EQ(find_text(calls, "Failed to load").has_value(), c.expected == Kind::Failed) << where;
      EXPECT_EQ(find_text(calls, "\U0001F4C4").has_value(), c.expected == Kind::Placeholder) << where;
    }
  }
  std::filesystem::remove(fifo);
}

TEST_F(DocumentRows, TheFailureCardsKeepTheirSizeAndColoursAndOverflowTheRowCard) {
  for (const bool dark : {false, true}) {
    ui_extensions::set_dark_mode(dark);
    struct Card {
      // A plain function pointer, so both card builders run through the same checks and differ
      // only in the expected size.
      Element (*build)();
      float width, height;
    };
    for (const Card card : {Card{thumbnail::failed_tile, 210, 245}, Card{thumbnail::failed_row, 48, 48}}) {
      // The padding of 40 puts the card's corner at 40,40 and leaves space around it, so content
      // that overflows is still drawn inside the window.
      Simulator sim{container(card.build()).padding(40), {400, 400}, toolkit::test::font()};
      const auto calls = sim.draw_calls();
      // Looked up with the same fill and border in both passes: the card does not change with the
      // appearance.
      const auto box = find_quad(calls, "#faf2f2ff", "border=1#e5b2b2ff");
      ASSERT_TRUE(box.has_value()) << card.width;
      EXPECT_EQ(box->bounds, (Rectangle{40, 40, card.width, card.height}));
      EXPECT_NE(box->rest.find("radius=4,4,4,4"), std::string::npos);
      const auto sign = find_text(calls, "\U0001F5BC\uFE0F");
      const auto words = find_text(calls, "Failed to load");
      ASSERT_TRUE(sign && words) << card.width;
      EXPECT_EQ(words->color, "#b34d4dff");
      // The picture sign stands above the words.
      EXPECT_LT(sign->at.y, words->at.y);
      EXPECT_FALSE(has_call(calls, "layer")) << "the card clips nothing";
      if (card.width == 48) {
        // Padded by 16 like the tile's, the content runs past the small card.
        EXPECT_LT(sign->at.x, 40 + 16);
        // The card ends at y = 40 + 48 = 88. Taking the line as 12 high, the words must start
        // below 76 to run past that edge.
        EXPECT_GT(words->at.y + 12, 40 + 48);
      }
    }
  }
}

TEST_F(DocumentRows, AThumbnailImageIsItsSizeAndFitWithNothingAround) {
  // 4 × 2 pixels at four bytes each are 32 bytes. The 2:1 shape in a square box is what makes the
  // two fits differ.
  const auto wide = ImageHandle::from_rgba(4, 2, std::vector<std::uint8_t>(32, 0x80));
  for (const auto fit : {ContentFit::Cover, ContentFit::Contain}) {
    Simulator sim{thumbnail::image({fixed(100), fixed(100), fit}, wide), {200, 200}, toolkit::test::font()};
    const auto calls = sim.draw_calls();
    // No box at all: a background or border added around the image would show up here.
    ASSERT_EQ(quads(calls).size(), 0u);
    // Cover fills the box and crops the overflow; contain keeps the whole image inside it.
    const std::string expected = fit == ContentFit::Cover ? "in -50,0 200x100" : "in 0,25 100x50";
    EXPECT_TRUE(has_call(calls, expected)) << ::testing::PrintToString(calls);
  }
}

// ---- Times ----

TEST_F(DocumentRows, TimeTextsOnAManualClockInUtc) {
  // Kept alive for the whole test, because the tile's calendar dates depend on the time zone.
  UtcZone zone;
  const auto now = clock.system_now();
  struct Case {
    std::chrono::system_clock::time_point modified;
    std::string row;
    std::string tile;
  };
  // The two texts round differently: at 91 seconds the row already says 2 minutes while the tile
  // still says 1m, since 91 / 60 cuts down to 1. The tile treats a future time as just now, but
  // the row says "in 2 hours". The tile turns to a date for older changes and adds the year when
  // it is not the clock's year.
  const std::vector<Case> cases{
      {now - 10s, "now", "Modified just now"},
      {now - 45s, "45 seconds ago", "Modified just now"},
      {now - 90s, "a minute ago", "Modified 1m ago"},
      {now - 91s, "2 minutes ago", "Modified 1m ago"},
      {now - 2h, "2 hours ago", "Modified 2h ago"},
      {now - 8 * 24h, "a week ago", "Modified Mar 5"},
      {utc(2024, 3, 5, 9), "2 years ago", "Modified Mar 5, 2024"},
      {now + 2h, "in 2 hours", "Modified just now"},
      {now + 10s, "now", "Modified just now"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row_time_text(c.modified, clock), c.row);
    EXPECT_EQ(tile_time_text(c.modified, clock), c.tile);
    DocumentListItem item = entry();
    item.last_update = c.modified;
    // Checks the drawn text as well as the function, so a widget that formatted the time by itself
    // or took another clock would fail.
    EXPECT_TRUE(find_text(row_at(item).draw_calls(), c.row).has_value()) << c.row;
    EXPECT_TRUE(find_text(tile_at(item).draw_calls(), c.tile).has_value()) << c.tile;
  }
}

// ---- Rows ----

TEST_F(DocumentRows, ARowShowsItsFirstThreeTagsLowerCasedInStoredOrder) {
  DocumentListItem item = entry();
  // "Zeta" before "alpha" shows that the tags are not sorted, and "ÄRGER" that lower-casing
  // reaches beyond ASCII.
  item.tags = {"Zeta", "ÄRGER", "alpha", "Fourth", "Fifth"};
  const auto calls = row_at(item).draw_calls();
  std::vector<std::string> chips;
  // The chips share their grey with the owner, the time and the placeholder glyph, so those are
  // taken out by their text. A tag containing "ago" would be dropped too; keep such words out of
  // the test data.
  for (const auto& text : drawn_texts(calls)) {
    if (text.color == "#88888eff" && text.text != "Ada Lovelace" && text.text.find("ago") == std::string::npos &&
        text.text != "now" && text.text != "\U0001F4C4") {
      chips.push_back(text.text);
    }
  }
  EXPECT_EQ(chips, (std::vector<std::string>{"zeta", "ärger", "alpha"}));
  EXPECT_TRUE(find_text(calls, "Quarterly plan").has_value());
  EXPECT_TRUE(find_text(calls, "Ada Lovelace").has_value());
}

TEST_F(DocumentRows, RowColoursFollowSelectionAndHover) {
  struct Case {
    bool dark;
    bool selected;
    bool hovered;
    std::string fill;
  };
  // Selection wins over hover: a selected row has the same fill with and without the pointer in
  // light mode, and the dark selected row is checked under the pointer.
  for (const auto& c : std::vector<Case>{{false, false, false, "#f9f9f9ff"},
                                         {false, false, true, "#ececeeff"},
                                         {false, true, false, "#c6daecff"},
                                         {false, true, true, "#c6daecff"},
                                         {true, false, false, "#1e1e20ff"},
                                         {true, false, true, "#323237ff"},
                                         {true, true, true, "#284664ff"}}) {
    ui_extensions::set_dark_mode(c.dark);
    auto sim = row_at(entry(), c.selected);
    // The pointer must move before draw_calls, because the hover fill is only seen in what is
    // drawn afterwards.
    if (c.hovered) sim.move_to({400, 40});
    // `at` throws when there are fewer than two boxes, which fails the test instead of reading
    // past the end.
    const auto background = quads(sim.draw_calls()).at(1);  // after the outline's box
    EXPECT_EQ(background.fill, c.fill) << c.dark << c.selected << c.hovered;
    EXPECT_EQ(background.bounds.width, 900);
  }
}

TEST_F(DocumentRows, TheUnreadDotSitsAtARowsLeftEdge) {
  const auto unread = row_at(entry(), false, false, true).draw_calls();
  const auto dot = find_quad(unread, "#eb4646ff");
  ASSERT_TRUE(dot.has_value());
  // A radius of 4 on a box of 8 makes it a circle. From y = 28 its centre is at 32.
  EXPECT_EQ(dot->bounds, (Rectangle{4, 28, 8, 8}));
  EXPECT_NE(dot->rest.find("radius=4,4,4,4"), std::string::npos);
  EXPECT_FALSE(find_quad(row_at(entry()).draw_calls(), "#eb4646ff").has_value());
}

// ---- Tiles ----

TEST_F(DocumentRows, ATileIsOutlinedInTheAccentWhenSelectedOrHighlighted) {
  for (const bool dark : {false, true}) {
    ui_extensions::set_dark_mode(dark);
    // The accent is thicker than the hairline as well as differently coloured, 1.5 against 1, and
    // each appearance has its own pair.
    const std::string accent = dark ? "border=1.5#50a0e6ff" : "border=1.5#38749cff";
    const std::string hairline = dark ? "border=1#ffffff1a" : "border=1#0000000f";
    // Being selected and highlighted at once gives the same single accent as either flag alone,
    // and the accent replaces the hairline instead of adding to it.
    for (const auto& [selected, highlighted] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
      const auto calls = tile_at(entry(), selected, highlighted).draw_calls();
      const bool marked = selected || highlighted;
      EXPECT_EQ(has_call(calls, accent), marked) << dark << selected << highlighted;
      EXPECT_EQ(has_call(calls, hairline), !marked) << dark << selected << highlighted;
    }
  }
}

TEST_F(DocumentRows, ATileLaysOutItsPartsInTheButtonsInnerWidth) {
  // The fifth argument is the unread flag, so the dot appears while the tile is neither selected
  // nor highlighted and its menu is closed.
  const auto calls = tile_at(entry(), false, false, false, true).draw_calls();
  // The card (210 asked) inside the button's 10-pixel side padding.
  const auto card = find_quad(calls, "#ffffffff", "radius=12,12,12,12");
  ASSERT_TRUE(card.has_value());
  // 210 less 10 on each side leaves 190, so the card spans x = 10 to 200. The checks below are
  // measured from these edges.
  EXPECT_EQ(card->bounds, (Rectangle{10, 5, 190, 232}));
  // The divider: 190 less its 14-pixel margins.
  const auto divider = find_quad(calls, "#e8e8e8ff");
  ASSERT_TRUE(divider.has_value());
  // 10 + 14 = 24 on the left, and 190 - 2 × 14 = 162 wide.
  EXPECT_EQ(divider->bounds.x, 24);
  EXPECT_EQ(divider->bounds.width, 162);
  // The footer's more button ends 8 before the card's right edge.
  const auto more = find_svg(calls, 16);
  ASSERT_TRUE(more.has_value());
  // The icon is 16 wide with 4 of padding in its button, so the button ends at x + 20. With the
  // card's edge at 200 that must be 192, which puts the icon at x = 172.
  EXPECT_EQ(more->x + 16 + 4, 200 - 8);
  // The unread dot, ringed in the card colour, in the tile's top-right corner.
  const auto dot = find_quad(calls, "#eb4646ff", "border=2#ffffffff");
  ASSERT_TRUE(dot.has_value());
  // The dot spans x = 192 to 202, so it reaches 2 past the card's right edge at 200.
  EXPECT_EQ(dot->bounds, (Rectangle{192, 8, 10, 10}));
  EXPECT_FALSE(find_quad(tile_at(entry()).draw_calls(), "#eb4646ff").has_value());
}

// The first three points lie in the tile, the next two outside, and the last is inside again.
// Moves that stay on one side add nothing, so six moves give three messages. The leaving message
// carries no id.
TEST_F(DocumentRows, ATileReportsEachCrossingOfThePointerOnce) {
  auto sim = tile_at(entry("d7"));
  sim.move_to({50, 50});
  sim.move_to({60, 80});
  sim.move_to({100, 120});
  sim.move_to({300, 300});
  sim.move_to({350, 350});
  sim.move_to({20, 20});
  EXPECT_EQ(sim.messages<T>(), (std::vector<T>{T{T::HoverDocument{"d7"}}, T{T::UnhoverDocument{}},
                                               T{T::HoverDocument{"d7"}}}));
}

// ---- Messages ----

TEST_F(DocumentRows, RowInputSendsItsMessages) {
  struct Case {
    std::string name;
    bool menu_open;
    std::function<void(Simulator&)> act;
    std::vector<R> expected;
  };
  // Finds the button through its drawn icon, so the click follows the layout. ASSERT_TRUE leaves
  // only this lambda; the case then goes on to the comparison of messages.
  const auto more = [](Simulator& sim) {
    const auto icon = find_svg(sim.draw_calls(), 16);
    ASSERT_TRUE(icon.has_value());
    sim.click(centre(*icon));
  };
  // Returns an action that clicks the entry with this label. The label is captured by value
  // because the action runs after this call has returned. The small offset moves the click from
  // the text's origin into the text.
  const auto entry_named = [](std::string label) {
    return [label](Simulator& sim) {
      const auto found = find_text(sim.draw_calls(), label);
      ASSERT_TRUE(found.has_value()) << label;
      sim.click({found->at.x + 4, found->at.y + 6});
    };
  };
  // Each list is the complete outcome. A click on the more button must not open the document as
  // well, and with the menu already open it sends nothing, not even a close. Choosing an entry
  // sends the action alone, without a close message.
  const std::vector<Case> cases{
      {"the row", false, [](Simulator& sim) { sim.click({300, 40}); }, {R{R::OpenRowDocument{"d1"}}}},
      {"the more button", false, more, {R{R::OpenRowMenu{"d1"}}}},
      {"the more button of an open menu", true, more, {}},
      {"Share", true, entry_named("Share"), {R{R::RowMenuAction{"d1", Action::Share}}}},
      {"Move to trash", true, entry_named("Move to trash"), {R{R::RowMenuAction{"d1", Action::MoveToTrash}}}},
      {"outside the menu", true, [](Simulator& sim) { sim.click({100, 300}); }, {R{R::CloseRowMenu{}}}},
      {"Escape", true, [](Simulator& sim) { sim.key_press(keyboard::Named::Escape); }, {R{R::CloseRowMenu{}}}},
  };
  for (const auto& c : cases) {
    // The window is 400 high instead of the default 300, which gives the open menu more room and
    // includes the outside click at y = 300.
    auto sim = row_at(entry(), false, c.menu_open, false, {900, 400});
    c.act(sim);
    EXPECT_EQ(sim.messages<R>(), c.expected) << c.name;
  }
}

TEST_F(DocumentRows, TileInputSendsItsMessages) {
  struct Case {
    std::string name;
    bool menu_open;
    std::function<void(Simulator&)> act;
    std::vector<T> expected;
  };
  const auto more = [](Simulator& sim) {
    const auto icon = find_svg(sim.draw_calls(), 16);
    ASSERT_TRUE(icon.has_value());
    sim.click(centre(*icon));
  };
  // As for the row, a click on the more button does not also open the document, and a click
  // outside an open menu sends only the close message.
  const std::vector<Case> cases{
      {"the tile", false, [](Simulator& sim) { sim.click({100, 60}); }, {T{T::OpenTileDocument{"d1"}}}},
      {"the more button", false, more, {T{T::OpenTileMenu{"d1"}}}},
      {"the more button of an open menu", true, more, {}},
      {"Subscribe", true,
       [](Simulator& sim) {
         const auto found = find_text(sim.draw_calls(), "Subscribe");
         ASSERT_TRUE(found.has_value());
         sim.click({found->at.x + 4, found->at.y + 6});
       },
       {T{T::TileMenuAction{"d1", Action::Subscribe}}}},
      {"outside the menu", true, [](Simulator& sim) { sim.click({380, 480}); }, {T{T::CloseTileMenu{}}}},
  };
  for (const auto& c : cases) {
    auto sim = tile_at(entry(), false, false, c.menu_open, false, {400, 500});
    c.act(sim);
    std::vector<T> received;
    // A click also moves the pointer over the tile, which sends hover messages. They are dropped
    // here, since the crossings have a test of their own; all other messages are kept in order.
    for (auto& message : sim.messages<T>()) {
      if (!std::holds_alternative<T::HoverDocument>(message.value) &&
          !std::holds_alternative<T::UnhoverDocument>(message.value)) {
        received.push_back(std::move(message));
      }
    }
    EXPECT_EQ(received, c.expected) << c.name;
  }
}

// ---- The menu ----

TEST(DocumentMenu, EntriesForEachPlace) {
  struct Case {
    std::string name;
    bool in_trash, can_share, is_owner, is_subscribed, is_muted;
    std::vector<Action> expected;
  };
  // The Trash overrides the rest: it offers Restore to the owner and nothing to others, whatever
  // the subscription flags say. Elsewhere Share depends on can_share alone and moving to the trash
  // on ownership alone, while subscribing and muting each swap to their opposite. The order of the
  // entries is part of the expectation.
  const std::vector<Case> cases{
      {"My space, owner", false, true, true, false, false,
       {Action::Share, Action::Subscribe, Action::Mute, Action::MoveToTrash}},
      {"a collection, owner", false, false, true, false, false, {Action::Subscribe, Action::Mute, Action::MoveToTrash}},
      {"subscribed and muted", false, true, true, true, true,
       {Action::Share, Action::Unsubscribe, Action::Unmute, Action::MoveToTrash}},
      {"an editor", false, true, false, false, false, {Action::Share, Action::Subscribe, Action::Mute}},
      {"the Trash, owner", true, false, true, true, true, {Action::Restore}},
      {"the Trash, not owner", true, false, false, false, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document_menu::entries(c.in_trash, c.can_share, c.is_owner, c.is_subscribed, c.is_muted), c.expected)
        << c.name;
  }
  // The menu tests below find entries by these texts, so a changed label has to be changed there
  // as well.
  const std::vector<std::pair<Action, std::string_view>> labels{
      {Action::Share, "Share"}, {Action::MoveToTrash, "Move to trash"}, {Action::Restore, "Restore"},
      {Action::Subscribe, "Subscribe"}, {Action::Unsubscribe, "Unsubscribe"}, {Action::Mute, "Mute notifications"},
      {Action::Unmute, "Unmute notifications"}};
  for (const auto& [action, text] : labels) EXPECT_EQ(document_menu::label(action), text);
}

TEST_F(DocumentRows, TheRowComputesWhatItsMenuOffers) {
  struct Case {
    std::string name;
    bool in_trash, in_my_space;
    std::optional<std::string> role;
    bool subscribed, muted;
    std::vector<std::string> labels;
  };
  // Here the flags come from the context and the item instead of being passed in. Share follows
  // `in_my_space`, so an editor has it there and an owner in a collection does not. A missing role
  // counts as not being the owner.
  const std::vector<Case> cases{
      {"My space, owner", false, true, "owner", false, false,
       {"Share", "Subscribe", "Mute notifications", "Move to trash"}},
      {"a collection", false, false, "owner", false, false, {"Subscribe", "Mute notifications", "Move to trash"}},
      {"subscribed and muted", false, true, "owner", true, true,
       {"Share", "Unsubscribe", "Unmute notifications", "Move to trash"}},
      {"an editor", false, true, "editor", false, false, {"Share", "Subscribe", "Mute notifications"}},
      {"no role", false, false, std::nullopt, false, false, {"Subscribe", "Mute notifications"}},
      {"the Trash, owner", true, true, "owner", false, false, {"Restore"}},
      {"the Trash, not owner", true, false, "viewer", false, false, {}},
  };
  // Picks the menu's texts out of all drawn ones, such as the title and tags. It lists every
  // label, so an entry that should not be there is caught too.
  const std::set<std::string> all{"Share", "Subscribe", "Unsubscribe", "Mute notifications",
                                  "Unmute notifications", "Move to trash", "Restore"};
  for (const auto& c : cases) {
    context.in_trash = c.in_trash;
    context.in_my_space = c.in_my_space;
    // The sets live in the fixture and outlast a case, so they are emptied before the flags of the
    // next one are applied.
    subscribed.clear();
    muted.clear();
    if (c.subscribed) subscribed.insert("d1");
    if (c.muted) muted.insert("d1");
    DocumentListItem item = entry();
    item.effective_role = c.role;
    for (const bool is_tile : {false, true}) {
      // The open-menu flag is the fourth argument of tile_at but the third of row_at.
      const auto calls = is_tile ? tile_at(item, false, false, true).draw_calls()
                                 : row_at(item, false, true, false, {900, 400}).draw_calls();
      std::vector<std::string> shown;
      for (const auto& text : drawn_texts(calls)) {
        if (all.contains(text.text)) {
          shown.push_back(text.text);
          EXPECT_EQ(text.color, "#333333ff") << c.name;
        }
      }
      // Compares order as well as content, and does so for row and tile, so both must offer the
      // same menu.
      EXPECT_EQ(shown, c.labels) << c.name << (is_tile ? " (tile)" : " (row)");
      // The panel stays white, with padding and border only when it is empty.
      EXPECT_TRUE(find_quad(calls, "#ffffffff", "radius=6,6,6,6 border=1#d9d9d9ff").has_value()) << c.name;
    }
  }
}

TEST_F(DocumentRows, EveryEntryIsPairedWithTheDocumentsId) {
  for (const Action action : {Action::Share, Action::MoveToTrash, Action::Restore, Action::Subscribe,
                              Action::Unsubscribe, Action::Mute, Action::Unmute}) {
    // Restore is only offered in the Trash, and the other six only outside it, so the context has
    // to follow the action.
    const bool in_trash = action == Action::Restore;
    context.in_trash = in_trash;
    subscribed.clear();
    muted.clear();
    // The opposite actions appear only when the document is already in the matching set; otherwise
    // their label would not be found.
    if (action == Action::Unsubscribe) subscribed.insert("doc-42");
    if (action == Action::Unmute) muted.insert("doc-42");
    auto sim = row_at(entry("doc-42"), false, true, false, {900, 400});
    const auto found = find_text(sim.draw_calls(), std::string{document_menu::label(action)});
    ASSERT_TRUE(found.has_value()) << document_menu::label(action);
    sim.click({found->at.x + 4, found->at.y + 6});
    // The id differs from the helper's default "d1", so a row that sent a fixed or stale id would
    // fail.
    EXPECT_EQ(sim.messages<R>(), (std::vector<R>{R{R::RowMenuAction{"doc-42", action}}}));
  }
}

TEST_F(DocumentRows, MenusOpenBesideOrBelowTheirButtons) {
  const auto panel_of = [](const std::vector<std::string>& calls) {
    return find_quad(calls, "#ffffffff", "radius=6,6,6,6 border=1#d9d9d9ff");
  };
  // The row's menu: 24 right of the button's right edge and 24 below its top.
  {
    // The row is held to 700 in a window of 1200, so the 180-wide panel fits at its wanted place
    // and is not pushed back.
    Simulator sim{container(row(entry(), false, true, false, context)).width(fixed(700)), {1200, 400},
                  toolkit::test::font()};
    const auto calls = sim.draw_calls();
    const auto icon = find_svg(calls, 16);
    const auto panel = panel_of(calls);
    ASSERT_TRUE(icon && panel);
    // Rebuilds the button from its icon: 16 plus 4 of padding on each side is 24. The panel
    // therefore starts 44 to the right of the icon's left edge and 20 below its top.
    const Rectangle button{icon->x - 4, icon->y - 4, 24, 24};
    EXPECT_EQ(panel->bounds.x, button.x + button.width + 24);
    EXPECT_EQ(panel->bounds.y, button.y + 24);
    EXPECT_EQ(panel->bounds.width, 180);
  }
  // Near the window's right edge it is pushed back inside the window.
  {
    auto sim = row_at(entry(), false, true, false, {900, 400});
    const auto panel = panel_of(sim.draw_calls());
    ASSERT_TRUE(panel.has_value());
    // The row now fills the window, so there is no room for the gap of 24 and a width of 180
    // beyond the button. The panel ends exactly at the window's edge.
    EXPECT_EQ(panel->bounds.x + panel->bounds.width, 900);
  }
  // The tile's menu: centred under the button, 4 below it.
  {
    auto sim = tile_at(entry(), false, false, true);
    const auto calls = sim.draw_calls();
    const auto icon = find_svg(calls, 16);
    const auto panel = panel_of(calls);
    ASSERT_TRUE(icon && panel);
    // The icon's middle, x + 8, is also the button's. Centring halves the widths, so a small
    // rounding difference is allowed.
    EXPECT_NEAR(panel->bounds.x + panel->bounds.width / 2, icon->x + 8, 0.01);
    // 16 for the icon and 4 of padding reach the button's lower edge; the last 4 are the gap.
    EXPECT_EQ(panel->bounds.y, icon->y + 16 + 4 + 4);
  }
}

// ---- Reference images ----

// Rows and tiles in each thumbnail state (a picture, loading, failed, none), selected, hovered and unread, and each
// with its menu open, in both appearances.
TEST_F(DocumentRows, MatchesItsReferenceImages) {
  // 4 × 3 pixels at four bytes each, all opaque. The colours differ so that scaling and cropping
  // show in the image.
  cache.images.emplace("d1", ImageHandle::from_rgba(4, 3, std::vector<std::uint8_t>{
      0x38, 0x74, 0x9C, 255, 0x50, 0xA0, 0xE6, 255, 0xEB, 0x46, 0x46, 255, 0xF5, 0xB0, 0x40, 255,
      0x60, 0x90, 0xB0, 255, 0x80, 0xB8, 0xE0, 255, 0xE0, 0x80, 0x70, 255, 0xF0, 0xD0, 0x80, 255,
      0x90, 0xB0, 0xC8, 255, 0xB0, 0xD0, 0xF0, 255, 0xF0, 0xB0, 0xA0, 255, 0xF8, 0xE8, 0xC0, 255}));
  // The dark appearance looks under its own key; without this entry the first document would be
  // drawn as loading there.
  cache.images.emplace("d1-dark", cache.images.at("d1"));
  cache.loading = {"d2", "d2-dark"};
  cache.failed = {"d3", "d3-dark"};
  std::vector<DocumentListItem> items;
  // The ids decide the states: d1 has a picture, d2 is loading, d3 has failed, and d4 gets no
  // address and so shows the placeholder. The changes are 7, 14, 21 and 28 minutes old by the
  // manual clock, which keeps the time texts fixed.
  for (int i = 1; i <= 4; ++i) {
    DocumentListItem item = entry("d" + std::to_string(i));
    item.title = i == 1 ? "Quarterly plan" : i == 2 ? "Design review notes" : i == 3 ? "Reading list" : "Offsite";
    item.last_update = clock.system_now() - std::chrono::minutes{i * 7};
    if (i < 4) item.thumbnail_url = "https://api.example.test/t/d" + std::to_string(i);
    if (i == 3) item.database_id = "db";
    items.push_back(std::move(item));
  }
  // The first row is selected and carries the menu, the second is unread. The list is 760 wide in
  // a window of 900, so the menu can reach out beyond the rows.
  const auto rows = [&](bool menu_open) {
    Flex list = column().width(Fill);
    for (std::size_t i = 0; i < items.size(); ++i) {
      list.push(row(items[i], i == 0, menu_open && i == 0, i == 1, context));
    }
    return Element{container(Element{std::move(list)}).width(fixed(760))};
  };
  const auto tiles = [&](bool menu_open) {
    // toolkit::row is the layout row; the unqualified name is the document row used above. Four
    // tiles of 210, three gaps of 8 and the padding take 840 + 24 + 16 = 880 of the 900 pixels.
    Flex line = toolkit::row().spacing(8).padding(Padding{8});
    // The first tile is selected, the last highlighted, and the second is both unread and the one
    // with the menu.
    for (std::size_t i = 0; i < items.size(); ++i) {
      line.push(tile(items[i], i == 0, i == 3, menu_open && i == 1, i == 1, context));
    }
    return Element{std::move(line)};
  };
  struct Scene {
    std::string name;
    // A function and not a finished element, because each scene is built twice and must be built
    // after the appearance has been set.
    std::function<Element()> build;
    Size size;
    std::optional<Point> pointer;
  };
  // The pointer at x = 700 rests on the fourth tile, which starts at 8 + 3 × 218 = 662. The menu
  // scenes have no pointer, so no hover mixes with the open menu.
  const std::vector<Scene> scenes{
      {"rows", [&] { return rows(false); }, {900, 380}, Point{300, 315}},
      {"rows_menu", [&] { return rows(true); }, {900, 380}, std::nullopt},
      {"tiles", [&] { return tiles(false); }, {900, 400}, Point{700, 100}},
      {"tiles_menu", [&] { return tiles(true); }, {900, 400}, std::nullopt},
  };
  UtcZone zone;
  for (const bool dark : {false, true}) {
    ui_extensions::set_dark_mode(dark);
    for (const auto& scene : scenes) {
      // The same colours as an unselected row's fill in each appearance, so the rows blend into
      // the page.
      const Color page = dark ? Color::from_rgb8(0x1E, 0x1E, 0x20) : Color::from_rgb8(0xF9, 0xF9, 0xF9);
      // The page colour is captured by value, so the style function does not depend on a local of
      // this loop.
      Simulator sim{container(scene.build()).width(Fill).height(Fill).style([page](const Theme&) {
                      BoxStyle style;
                      style.background = Background{page};
                      return style;
                    }),
                    scene.size, Font{"Figtree"}};
      if (scene.pointer) sim.move_to(*scene.pointer);
      // The toolkit's theme is separate from set_dark_mode above; both have to agree before
      // rendering, or the image would mix the appearances.
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      // Scene and appearance form the name, for example document_rows_menu_dark.png. Four scenes
      // in two appearances need eight images, and renaming a scene means renaming its two files.
      toolkit::test::expect_matches_reference(sim.render(),
                                              "document_" + scene.name + (dark ? "_dark.png" : "_light.png"),
                                              "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::document_list
