// The document list pane: the tag rows and their messages, the header and its buttons, the chip line, the pane's
// narrow and wide compositions and the slice of rows and tiles its body builds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <fmt/format.h>
#include <regex>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list.hpp"
#include "ui/document_list/document_rows.hpp"
#include "ui/document_list/list_header.hpp"
#include "ui/document_list/tag_tree.hpp"
#include "ui/icons.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::document_list {
namespace {

using namespace toolkit;
using toolkit::testing::Simulator;
using M = DocumentListMessage;
using P = DocumentListPaneMessage;

// One string read back from the draw log with the position it was drawn at. The tests measure
// offsets from that position and click near it.
struct Text {
  std::string text;
  Point at;
};

// Calls that don't match the pattern, such as svgs, are skipped. The greedy group runs to the last
// quote followed by a position, so a text with quotes of its own, like Search: "plan", comes back
// whole.
std::vector<Text> texts_of(const std::vector<std::string>& calls) {
  static const std::regex line{R"re(^text "(.*)" at ([-0-9.e]+),([-0-9.e]+) .*$)re"};
  std::vector<Text> out;
  for (const auto& call : calls) {
    std::smatch m;
    if (std::regex_match(call, m, line)) out.push_back({m[1], {std::stof(m[2]), std::stof(m[3])}});
  }
  return out;
}

// Matches the whole string, so " #ideas" with its leading space and "#ideas" are different texts.
// Of several equal texts the first drawn is returned, and nullopt means that none was drawn.
std::optional<Text> text_of(Simulator& sim, std::string_view text) {
  for (auto& t : texts_of(sim.draw_calls())) {
    if (t.text == text) return t;
  }
  return std::nullopt;
}

// Counts exact matches, for tests where a text must appear once and a second copy would be an
// error that text_of can't show.
std::size_t count_text(Simulator& sim, std::string_view text) {
  std::size_t n = 0;
  for (auto& t : texts_of(sim.draw_calls())) n += t.text == text ? 1 : 0;
  return n;
}

// The bounds of the svgs drawn `size` wide whose document is `bytes` long (any when 0).
std::vector<Rectangle> svgs(Simulator& sim, int size, std::size_t bytes = 0) {
  // Group 1 is the document's byte count, 2 and 3 the position, 4 and 5 the width and height. The
  // log carries no icon name, so width and byte count are what tells icons apart.
  static const std::regex line{R"re(^svg (\d+) bytes in ([-0-9.e]+),([-0-9.e]+) ([-0-9.e]+)x([-0-9.e]+) .*$)re"};
  std::vector<Rectangle> out;
  for (const auto& call : sim.draw_calls()) {
    std::smatch m;
    if (std::regex_match(call, m, line) && std::stof(m[4]) == static_cast<float>(size) &&
        (bytes == 0 || std::stoul(m[1]) == bytes)) {
      out.push_back({std::stof(m[2]), std::stof(m[3]), std::stof(m[4]), std::stof(m[5])});
    }
  }
  return out;
}

// Stands in for the icon's identity when searching the draw log. Two icons whose documents had the
// same length could not be told apart this way.
std::size_t svg_bytes(Icon shape) { return icon_handle(shape).bytes().size(); }

Point centre(const Rectangle& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Clicks the text's first character.
void click_text(Simulator& sim, std::string_view text) {
  const auto found = text_of(sim, text);
  // A failed ASSERT returns from this helper alone. The calling test goes on without the click, so
  // a failure of its later expectations may be a consequence of this one.
  ASSERT_TRUE(found) << text;
  sim.click({found->at.x + 3, found->at.y + 6});
}

// The name is what a row shows, while the path is what its messages and the expanded set carry.
// The tests give the two different values to catch a mix-up.
state::TagTreeNode tag_node(std::string name, std::string path, std::int32_t count = 0,
                            std::vector<state::TagTreeNode> children = {}) {
  state::TagTreeNode node;
  node.name = std::move(name);
  node.full_path = std::move(path);
  node.count = count;
  node.children = std::move(children);
  return node;
}

class DocumentListPane : public ::testing::Test {
 protected:
  // Text positions and cut-off points depend on the font, so the bundled fonts are registered
  // before a test lays anything out.
  void SetUp() override { toolkit::test::register_bundled_fonts(); }
  // Dark mode is a global switch and the reference image test ends with it on. Without this reset
  // the following tests would run in the dark appearance.
  void TearDown() override { ui_extensions::set_dark_mode(false); }
  Simulator at(Element element, Size size = {600, 200}) { return Simulator{std::move(element), size, toolkit::test::font()}; }
};

// ---- Tag rows ----

TEST_F(DocumentListPane, TagRowContentIndentsFourteenPerLevel) {
  const auto node = tag_node("Notes", "project/alpha/Notes", 4);
  const auto parent = tag_node("alpha", "project/alpha", 2, {node});
  // At depths 0, 1 and 3 the lead starts at 12, 26 and 54, which puts the tag icon at 32, 46 and
  // 74 and the chevron at 14, 28 and 56.
  for (std::uint32_t depth : {0u, 1u, 3u}) {
    // The tag icon follows the 20-wide lead, which starts 12 + 14 × depth in (54 at depth 3).
    const float lead = 12 + 14 * static_cast<float>(depth);
    auto leaf = at(tag_tree::leaf_row(node, false, false, depth), {300, 40});
    auto with_chevron = at(tag_tree::parent_row(parent, true, false, false, depth), {300, 40});
    // Guards the indexing below, which would read past an empty vector if the icon were not drawn.
    // The tag icon is 11 wide and the chevron 12, so the width alone separates them.
    ASSERT_EQ(svgs(leaf, 11).size(), 1u);
    EXPECT_FLOAT_EQ(svgs(leaf, 11)[0].x, lead + 20) << depth;
    EXPECT_FLOAT_EQ(svgs(with_chevron, 11)[0].x, lead + 20) << depth;
    EXPECT_FLOAT_EQ(svgs(with_chevron, 12)[0].x, lead + 2) << depth;  // the 12-wide chevron centred in its 16
  }
}

// Rows in the panel send list messages directly. Rows in the drop-down send a TagRowMessage, which
// to_list_message turns into the same list message, so both places must end in the same value.
TEST_F(DocumentListPane, TagRowsShowTheirStateAndSendTheirPathFromEitherPlace) {
  const auto leaf = tag_node("Rezept", "Food/Rezept", 7);
  const auto parent = tag_node("Food", "Food", 0, {leaf});
  {
    auto sim = at(tag_tree::leaf_row(leaf, true, false, 0), {300, 40});
    EXPECT_TRUE(text_of(sim, "rezept"));  // lower-cased name, the path unchanged below
    EXPECT_TRUE(text_of(sim, "7"));
    EXPECT_EQ(svgs(sim, 11, svg_bytes(Icon::CircleCheck)).size(), 1u);
    // The middle of the row, well clear of the chevron and the icon at its left end.
    sim.click({150, 15});
    EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::ToggleFilterTag{"Food/Rezept"}}}));
  }
  {
    auto sim = at(tag_tree::leaf_row(leaf, false, false, 0, tag_tree::Place::DropDown), {300, 40});
    EXPECT_EQ(svgs(sim, 11, svg_bytes(Icon::HashtagWide)).size(), 1u);
    sim.click({150, 15});
    const auto sent = sim.messages<TagRowMessage>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(to_list_message(sent[0]), M{M::ToggleFilterTag{"Food/Rezept"}});
    // Pins the position of the alternative within the message variant, so that reordering the
    // alternatives fails here even though the values would still compare equal.
    EXPECT_EQ(to_list_message(sent[0]).value.index(), 4u);
  }
  // A locked row sends nothing when pressed; its chevron still folds and unfolds.
  for (const bool expanded : {false, true}) {
    // The second argument is the expanded state and the fourth the lock. The chevron is looked up
    // by the shape that fits the expanded state, so a wrong shape fails the size check below.
    auto sim = at(tag_tree::parent_row(parent, expanded, false, true, 0, tag_tree::Place::DropDown), {300, 40});
    const auto chevron = svgs(sim, 12, svg_bytes(expanded ? Icon::ChevronDown : Icon::ChevronRight));
    ASSERT_EQ(chevron.size(), 1u) << expanded;
    sim.click({150, 15});
    EXPECT_TRUE(sim.take_messages().empty());
    sim.click(centre(chevron[0]));
    const auto sent = sim.messages<TagRowMessage>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(to_list_message(sent[0]), M{M::ToggleTagExpanded{"Food"}});
    EXPECT_EQ(to_list_message(sent[0]).value.index(), 5u);
  }
  {
    auto sim = at(tag_tree::parent_row(parent, false, false, false, 0), {300, 40});
    sim.click(centre(svgs(sim, 12)[0]));
    EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::ToggleTagExpanded{"Food"}}}));
  }
}

TEST_F(DocumentListPane, ALongTagNameIsCutAndItsCountStaysWhole) {
  const auto node = tag_node("a-very-long-tag-name-that-cannot-fit-in-a-narrow-panel", "x", 12345);
  auto sim = at(tag_tree::leaf_row(node, false, false, 2), {220, 40});
  bool cut = false;
  // Looks for a text that keeps the start of the name and ends in an ellipsis. The full name would
  // satisfy the first half but not the second.
  for (const auto& t : texts_of(sim.draw_calls())) cut |= t.text.ends_with("\xE2\x80\xA6") && t.text.starts_with("a-very");
  EXPECT_TRUE(cut);
  const auto count = text_of(sim, "12345");
  ASSERT_TRUE(count);
  // Leaves 30 for the five digits: the count has to start left of 190 in the 220 wide row.
  EXPECT_LT(count->at.x + 30, 220);
}

TEST_F(DocumentListPane, TheWalkersBuildOneRowPerListedNode) {
  const std::vector<state::TagTreeNode> tree = {
      tag_node("project", "project", 1, {tag_node("alpha", "project/alpha", 1, {tag_node("notes", "project/alpha/notes", 1)})})};
  // The set holds full paths. Expanding project lists alpha too (2 rows), adding project/alpha
  // lists notes (3), but project/alpha alone gives 1, because the walk doesn't enter the folded
  // root.
  for (const auto& [expanded, rows] : std::vector<std::pair<std::set<std::string>, std::size_t>>{
           {{"project"}, 2}, {{"project", "project/alpha"}, 3}, {{"project/alpha"}, 1}}) {
    std::vector<Element> dropdown;
    std::vector<Element> panel;
    tag_tree::dropdown_rows(tree, 0, expanded, {}, std::nullopt, dropdown);
    tag_tree::panel_rows(tree, 0, expanded, {}, std::nullopt, panel);
    EXPECT_EQ(dropdown.size(), rows);
    EXPECT_EQ(panel.size(), rows);
  }
}

// ---- Header ----

TEST_F(DocumentListPane, HeaderButtonsAndDescriptionFollowTheView) {
  struct Case {
    std::string name;
    std::string title;
    std::uint32_t unread;
    bool show_invite;
    std::uint32_t members;
    bool can_create;
    bool new_menu_open;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  // The header receives no flag for these two lines: the title decides. That is why a collection
  // that happens to be named My space shows this one as well.
  const std::string my_space_line = "Your exclusive space for documents and drafts";
  const std::string shared_line = "Documents shared to you from others' exclusive spaces";
  // Mark all as read needs an unread count above zero, while the invite button shows its member
  // count even at 0. Without can_create neither New nor its menu shows, whatever the menu flag
  // says.
  const std::vector<Case> cases = {
      {"Trash", "Trash", 0, false, 0, false, false, {"Trash", "All"},
       {"Mark all as read", "New", my_space_line, shared_line}},
      {"a collection with 3 unread", "Plans", 3, true, 4, true, false, {"Mark all as read", "4", "New"}, {my_space_line}},
      {"a collection with none unread", "Plans", 0, true, 4, true, false, {"4", "New"}, {"Mark all as read"}},
      {"Shared with me with 2 unread", "Shared with me", 2, false, 0, false, false, {"Mark all as read", shared_line},
       {"New"}},
      {"an invite for no members", "Plans", 0, true, 0, false, false, {"0"}, {"New"}},
      {"a collection named My space", "My space", 0, true, 2, true, false, {my_space_line}, {shared_line}},
      {"no New without can_create, the menu flag left set", "Plans", 0, true, 2, false, true, {"2"},
       {"New", "Document", "Database"}},
      {"the New menu open", "My space", 0, false, 0, true, true, {"New", "Document", "Database", my_space_line}, {}},
  };
  for (const auto& c : cases) {
    auto sim = at(header(c.title, c.unread, c.show_invite, c.members, c.can_create, c.new_menu_open), {900, 400});
    for (const auto& text : c.shown) EXPECT_TRUE(text_of(sim, text)) << c.name << ": " << text;
    for (const auto& text : c.hidden) EXPECT_FALSE(text_of(sim, text)) << c.name << ": " << text;
  }
}

TEST_F(DocumentListPane, HeaderButtonsSendMessagesTenToFifteen) {
  // Builds a fresh header for each action, so a result holds the messages of that action alone.
  // Five members make "5" the invite button's text, distinct from the 3 unread.
  const auto sent_by = [&](bool new_menu_open, const std::function<void(Simulator&)>& act) {
    auto sim = at(header("Plans", 3, true, 5, true, new_menu_open), {900, 400});
    act(sim);
    return sim.messages<M>();
  };
  // Checks the message's position in the variant as well as returning it in a vector, the form
  // that sent_by's result is compared with.
  const auto one = [](M message, std::size_t index) {
    EXPECT_EQ(message.value.index(), index);
    return std::vector<M>{std::move(message)};
  };
  EXPECT_EQ(sent_by(false, [](Simulator& s) { click_text(s, "Mark all as read"); }), one(M{M::MarkAllAsRead{}}, 10));
  EXPECT_EQ(sent_by(false, [](Simulator& s) { click_text(s, "5"); }), one(M{M::InviteToCollection{}}, 11));
  EXPECT_EQ(sent_by(true, [](Simulator& s) { click_text(s, "Document"); }), one(M{M::NewDocument{}}, 12));
  EXPECT_EQ(sent_by(true, [](Simulator& s) { click_text(s, "Database"); }), one(M{M::NewDatabase{}}, 13));
  EXPECT_EQ(sent_by(false, [](Simulator& s) { click_text(s, "New"); }), one(M{M::ToggleNewMenu{}}, 14));
  // A point far below the open menu, so the press counts as one outside it.
  EXPECT_EQ(sent_by(true, [](Simulator& s) { s.click({100, 300}); }), one(M{M::CloseNewMenu{}}, 15));
  // The New button's press while its menu is open is the drop-down's.
  EXPECT_TRUE(sent_by(true, [](Simulator& s) { click_text(s, "New"); }).empty());
}

// ---- Chip line ----

TEST_F(DocumentListPane, TheChipLineListsPinsSearchAndSelectedTags) {
  // The document count alone doesn't call for a line: without pins, search, selected tags or a
  // view tag there is none, even with 5 documents.
  EXPECT_FALSE(chip_line({}, "", {}, std::nullopt, 5));
  EXPECT_EQ(document_count_text(0), "0 documents");
  EXPECT_EQ(document_count_text(1), "1 document");
  EXPECT_EQ(document_count_text(2), "2 documents");

  const std::vector<std::string> pinned = {"ideas", "work"};
  const std::set<std::string> selected = {"later", "work"};
  // The tag "later" is both selected and passed as the view's own tag, and "work" is both pinned
  // and selected, so this one line covers the overlaps.
  auto sim = at(*chip_line(pinned, "plan", selected, std::string{"later"}, 1), {900, 60});
  EXPECT_TRUE(text_of(sim, " #ideas"));
  EXPECT_FALSE(text_of(sim, " #work"));  // pinned and selected: the selected chip only
  EXPECT_EQ(count_text(sim, "#work"), 1u);
  EXPECT_TRUE(text_of(sim, "Search: \"plan\""));
  EXPECT_TRUE(text_of(sim, "1 document"));
  // The x icons: the search chip and #work; the view's own tag has none.
  EXPECT_EQ(svgs(sim, 10, svg_bytes(Icon::XMark)).size(), 2u);

  // The view's own tag can't be removed from here, so pressing its chip must send nothing.
  click_text(sim, "#later");
  EXPECT_TRUE(sim.take_messages().empty());
  click_text(sim, "#work");
  click_text(sim, "Search: \"plan\"");
  click_text(sim, " #ideas");
  EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::RemoveFilterTag{"work"}}, M{M::ClearTitleFilter{}},
                                               M{M::AddPinnedTagToFilter{"ideas"}}}));
}

// ---- The pane ----

state::AppState listed_state(std::size_t documents) {
  state::AppState state;
  // A fixed instant 50 × 365 days after the clock's epoch, so the listed times don't depend on
  // when the tests run.
  const auto start = std::chrono::system_clock::time_point{} + std::chrono::hours{24 * 365 * 50};
  for (std::size_t i = 0; i < documents; ++i) {
    state::document_list::DocumentListItem entry;
    entry.id = "d" + std::to_string(i);
    // Four padded digits keep the titles equally long and make them sort by name in index order,
    // up to 10,000 documents.
    entry.title = fmt::format("Document {:04}", i);
    entry.owner_name = "Ada";
    entry.last_update = start - std::chrono::minutes{i};  // newest first in index order
    state.documents.push_back(std::move(entry));
  }
  return state;
}

// Reports no image, no loading and no failure for any document, so layouts and reference images
// don't depend on thumbnails.
struct NoThumbnails final : ThumbnailCache {
  std::optional<ImageHandle> image(const std::string&) const override { return std::nullopt; }
  bool is_loading(const std::string&) const override { return false; }
  bool has_failed(const std::string&) const override { return false; }
};

// The My space flag follows the title and the count follows the state's filters at the time of the
// call. A test that changes either afterwards must set the dependent fields again.
DocumentListProps props_for(const state::AppState& state, std::string title = "My space") {
  DocumentListProps props;
  props.title = std::move(title);
  props.is_my_space = props.title == "My space";
  props.can_create = true;
  props.document_count = static_cast<std::uint32_t>(filtered_documents(state).size());
  return props;
}

float height_of(Element element, float width) {
  // The fixed width makes texts wrap as they would in the pane, and the window's 2,000 leaves the
  // element room to take its natural height.
  Simulator sim{Element{column(std::move(element)).width(fixed(width))}, {width, 2000}, toolkit::test::font()};
  return sim.layout().bounds.height;
}

TEST_F(DocumentListPane, NoDocumentsIsSaidEightyBelowTheFilterBar) {
  auto state = listed_state(0);
  state.pinned_tags = {"ideas"};
  const NoThumbnails thumbnails;
  const auto props = props_for(state);
  // The bar's parts are built from the title, tags and pins that the view gets too, and measured
  // at the same width of 900. Their heights then add up to where the body starts.
  auto parts = header_bar(HeaderBarInputs{.title = props.title, .selected = &state.selected_tags,
                                          .pinned = &state.pinned_tags, .can_create = true});
  const float above = height_of(std::move(parts.header_block), 900) + height_of(std::move(parts.filter_bar), 900);
  auto sim = at(view(props, state, thumbnails, false), {900, 600});
  const auto empty = text_of(sim, "No documents here yet");
  ASSERT_TRUE(empty);
  EXPECT_NEAR(empty->at.y, above + 80, 0.5);
}

TEST_F(DocumentListPane, NarrowAndWideCompositions) {
  // The threshold itself is still narrow: 880 isn't wide and 881 is.
  EXPECT_FALSE(is_wide(880));
  EXPECT_TRUE(is_wide(881));
  const NoThumbnails thumbnails;
  auto state = listed_state(3);
  state.tag_filter_open = true;  // left open from the narrow layout
  {
    auto sim = at(view(props_for(state), state, thumbnails, false), {880, 600});
    EXPECT_EQ(count_text(sim, "No tags available"), 1u);  // the drop-down
    EXPECT_TRUE(text_of(sim, "Filter by Tag"));
    EXPECT_TRUE(text_of(sim, "Filter by title..."));
  }
  {
    auto sim = at(view(props_for(state), state, thumbnails, true), {881, 600});
    EXPECT_EQ(count_text(sim, "No tags available"), 1u);  // the panel only: the bar has no drop-down
    EXPECT_FALSE(text_of(sim, "Filter by Tag"));
    const auto field = text_of(sim, "Filter by title...");
    ASSERT_TRUE(field);
    // The panel takes the right-hand 260, so in a pane of 881 the field has to start beyond 621.
    EXPECT_GT(field->at.x, 881 - 260);  // the panel heading
  }
  state.tag_tree = {tag_node("work", "work", 3)};
  auto sim = at(view(props_for(state), state, thumbnails, true), {1200, 600});
  EXPECT_TRUE(text_of(sim, "work"));
  click_text(sim, "work");
  // The list's own message arrives wrapped in the pane's message type, since the simulator here
  // holds the whole pane.
  EXPECT_EQ(sim.messages<P>(), (std::vector<P>{P{M{M::ToggleFilterTag{"work"}}}}));
}

TEST_F(DocumentListPane, TypingAndTheLayoutButtonsSendTheirMessages) {
  const NoThumbnails thumbnails;
  auto state = listed_state(2);
  state.list_layout = true;
  auto sim = at(view(props_for(state), state, thumbnails, false), {900, 600});
  click_text(sim, "Filter by title...");
  // Drops whatever the focusing click sent, so that the next check sees the typed letter's message
  // alone.
  sim.take_messages();
  sim.key_press(keyboard::Key{std::string{"q"}}, {}, "q");
  // Reading the messages also takes them out of the simulator, so this one doesn't turn up again
  // in the check of the grid button.
  EXPECT_EQ(sim.messages<P>(), (std::vector<P>{P{M{M::SetTitleFilter{"q"}}}}));
  const auto grid = svgs(sim, 16, svg_bytes(Icon::FourSquares));
  ASSERT_EQ(grid.size(), 1u);
  sim.click(centre(grid[0]));
  EXPECT_EQ(sim.messages<P>(), (std::vector<P>{P{M{M::SetListLayout{false}}}}));
}

TEST_F(DocumentListPane, RowsAndTilesLayOutAtTheHeightsTheWindowAssumes) {
  const NoThumbnails thumbnails;
  ListContext context;
  context.thumbnails = &thumbnails;
  const auto state = listed_state(1);
  // The window reckons unbuilt rows at this height. If a row laid out at another one, the space
  // standing in for the rows above would be wrong and the list would shift while scrolling.
  EXPECT_FLOAT_EQ(height_of(document_list::row(state.documents[0], false, false, true, context), 900), list_row_height);
  // A tile is measured on its own, while a line of tiles also includes the gap of 20 to the next
  // line.
  EXPECT_FLOAT_EQ(height_of(tile(state.documents[0], false, false, false, true, context), 900) + 20, tile_line_height);
}

TEST_F(DocumentListPane, TheBodyBuildsOnlyTheRowsNearWhatShows) {
  using Viewport = state::AppState::ListViewport;
  // One visible height above and below what shows: 800 tall at 0 reaches 1,600 into the content.
  EXPECT_EQ(list_window(1000, Viewport{0, 900, 800}), (BodyWindow{0, 18, 0, 982 * 90.0f}));
  // The window reaches from 44,200 to 46,600. The end is 46,600 / 90 = 517.8, rounded up to 518;
  // 44,200 / 90 is 491.1, yet the expected start is one row earlier, at 490. The last two values
  // are the heights left out above and below.
  EXPECT_EQ(list_window(1000, Viewport{45000, 900, 800}), (BodyWindow{490, 518, 490 * 90.0f, 482 * 90.0f}));
  EXPECT_EQ(list_window(10, Viewport{0, 900, 800}), (BodyWindow{0, 10, 0, 0}));
  EXPECT_EQ(list_window(0, Viewport{}), (BodyWindow{}));
  // 1,000 tiles, 4 a line in 968 (920 for tiles: 4 × 210 + 3 × 20 = 900), 250 lines.
  EXPECT_EQ(grid_window(1000, Viewport{0, 968, 800}), (BodyWindow{0, 28, 0, 243 * 262.0f}));
  EXPECT_EQ(grid_window(1000, Viewport{262 * 100, 968, 800}), (BodyWindow{4 * 96, 4 * 107, 96 * 262.0f, 143 * 262.0f}));
  // At 300 wide there is room for one tile a line. Six lines take 1,572, which is within the 1,600
  // reached, so all are built without any space standing in.
  EXPECT_EQ(grid_window(6, Viewport{0, 300, 800}), (BodyWindow{0, 6, 0, 0}));

  // Scrolled by the wheel, the state told, the next frame shows the rows there.
  const NoThumbnails thumbnails;
  auto state = listed_state(1000);
  state.list_layout = true;
  auto sim = at(view(props_for(state), state, thumbnails, false), {900, 700});
  EXPECT_TRUE(text_of(sim, "Document 0000"));
  EXPECT_FALSE(text_of(sim, "Document 0050"));
  // The wheel acts on what lies under the pointer, so the pointer has to be over the body first.
  sim.move_to({450, 500});
  sim.wheel(0, -4500);
  auto sent = sim.messages<P>();
  ASSERT_FALSE(sent.empty());
  // Takes the last message, which carries the final offset: 4,500, or 50 rows of 90.
  const auto scrolled = std::get<BodyScrolled>(sent.back().value);
  EXPECT_FLOAT_EQ(scrolled.offset, 4500);
  // The test plays the part of the app's update here. Until the reported viewport is in the state,
  // a rebuilt view would still window its rows around the old offset.
  state.document_list_viewport = {scrolled.offset, scrolled.width, scrolled.height};
  sim.rebuild(view(props_for(state), state, thumbnails, false));
  EXPECT_FALSE(text_of(sim, "Document 0000"));
  EXPECT_TRUE(text_of(sim, "Document 0050"));
  EXPECT_TRUE(text_of(sim, "Document 0051"));
}

// ---- Reference images ----

// The narrow list, the wide grid with the tag panel, the tag drop-down open, a chip line and the New menu open,
// in both appearances.
TEST_F(DocumentListPane, MatchesItsReferenceImages) {
  const NoThumbnails thumbnails;
  // The same instant that listed_state starts from, held still, so the ages written in the images
  // are the same in each run.
  const base::ManualClock clock{std::chrono::system_clock::time_point{} + std::chrono::hours{24 * 365 * 50}};
  auto base_state = listed_state(12);
  for (std::size_t i = 0; i < base_state.documents.size(); ++i) {
    auto& entry = base_state.documents[i];
    // Ages run from 5 minutes for the first entry to 5 + 37 × 11 = 412 for the last, so both
    // minutes and hours are covered.
    entry.last_update = clock.system_now() - std::chrono::minutes{5 + 37 * static_cast<int>(i)};
    // Of the twelve entries six carry work/q3, six ideas and all later, which agrees with the
    // counts given to those nodes in the tag tree below.
    entry.tags = {i % 2 == 0 ? "work/q3" : "ideas", "later"};
    entry.modified_hlc = i % 3 == 0 ? 1000 : 0;
  }
  base_state.tag_tree = {tag_node("ideas", "ideas", 6),
                         tag_node("later", "later", 12),
                         tag_node("work", "work", 0, {tag_node("q3", "work/q3", 6), tag_node("Planning", "work/Planning", 2)})};
  base_state.expanded_tag_paths = {"work"};
  base_state.open_document_id = "d1";
  struct Scene {
    std::string name;
    std::function<void(state::AppState&, DocumentListProps&)> set;
    bool wide;
    Size size;
  };
  const std::vector<Scene> scenes{
      {"list_narrow", [](state::AppState& s, DocumentListProps&) { s.list_layout = true; }, false, {860, 640}},
      {"grid_wide", [](state::AppState& s, DocumentListProps&) { s.selected_tags = {"work/q3"}; }, true, {1240, 700}},
      {"tag_menu", [](state::AppState& s, DocumentListProps&) {
         s.list_layout = true;
         s.tag_filter_open = true;
         s.selected_tags = {"ideas"};
       }, false, {860, 520}},
      {"chips", [](state::AppState& s, DocumentListProps& p) {
         s.list_layout = true;
         s.pinned_tags = {"ideas", "later"};
         s.selected_tags = {"later", "work"};
         s.document_filter = "doc";
         p.view_tag = "work";
       }, false, {860, 420}},
      {"new_menu", [](state::AppState& s, DocumentListProps& p) {
         s.list_layout = true;
         s.new_menu_open = true;
         p.title = "Plans";
         p.show_invite = true;
         p.member_count = 3;
         p.unread_count = 4;
         p.is_my_space = false;
       }, false, {860, 420}},
  };
  for (const bool dark : {false, true}) {
    // Set before the view is built, as building reads this switch. The simulator's theme is a
    // separate setting and has to be switched along with it.
    ui_extensions::set_dark_mode(dark);
    for (const auto& scene : scenes) {
      // Each scene edits its own copy, so no filter or open menu carries over into the next.
      auto state = base_state;
      auto props = props_for(state);
      scene.set(state, props);
      // The scene may have changed the filters since props_for counted, so the count is taken
      // again.
      props.document_count = static_cast<std::uint32_t>(filtered_documents(state).size());
      Simulator sim{view(props, state, thumbnails, scene.wide, clock), scene.size, toolkit::test::font()};
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      toolkit::test::expect_matches_reference(sim.render(),
                                              "document_list_" + scene.name + (dark ? "_dark.png" : "_light.png"),
                                              "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::document_list
