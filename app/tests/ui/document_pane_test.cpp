// The document pane: the formatting state over documents and carets, the database-backed rule, the pane's
// assembly (filler, toolbar, scroll area, tooltips, scrollbar), its menus and where they open, the pane's buttons
// and rows, and the version list and comparison panels with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "editor_core/core/editor_core.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/editor_state.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_headless/session.hpp"
#include "editor_widgets/editor.hpp"
#include "fixture.hpp"
#include "native_app/routing.hpp"
#include "support/appearance_scope.hpp"
#include "support/drawn_calls.hpp"
#include "support/offline_editor.hpp"
#include "toolkit/testing.hpp"
#include "ui/document_pane/document_pane.hpp"
#include "ui/document_pane/pane_controls.hpp"
#include "ui/document_pane/version_panels.hpp"
#include "ui/icons.hpp"

namespace app::ui::document_pane {
namespace {

using toolkit::Background;
using toolkit::Button;
using toolkit::Color;
using toolkit::Element;
using toolkit::Fill;
using toolkit::Id;
using toolkit::Operation;
using toolkit::Point;
using toolkit::Rectangle;
using toolkit::Scrollable;
using toolkit::Shadow;
using toolkit::Shrink;
using toolkit::Size;
using toolkit::Vector;
using toolkit::Viewport;
using toolkit::fixed;
using namespace editor_core::test;
using app_test::Drawn;
using app_test::drawn;
using editor_core::model::Node;
using editor_core::model::Selection;
using editor_widgets::EditorMessage;
using toolkit::testing::Simulator;
namespace vh = state::version_history_message;

// Several expectations spell this size out, such as the filler's "1000x700" quad, and the clicks
// outside menus rely on it. A change here has to be carried over to them.
constexpr Size kPaneSize{1000, 700};

// An editor over `page` in the test schema with the default extensions, the selection set.
std::shared_ptr<state::Editor> pane_editor_over(const Node& page, Selection selection) {
  toolkit::ensure_gui_application();
  auto editor_state = editor_core::model::EditorState::create(page, schema());
  auto tr = editor_state.tr();
  // The selection is set through a transaction, and applying it yields a new state, which has to
  // be assigned back.
  tr.set_selection(selection);
  editor_state = editor_state.apply(tr);
  // Needed for its keymap alone and gone when the function returns. It is built from the state
  // before the state is moved into the editor below.
  editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), editor_state, {});
  return std::make_shared<state::Editor>(state::Editor::create(std::move(editor_state), core.keymap(),
                                                               editor_widgets::EditorStyle{},
                                                               editor_core::extensions::default_extensions()));
}

// The caret just inside the first character of `needle`.
Selection caret_in(const Node& page, std::string_view needle) {
  const std::size_t at = position_of(page, needle) + 1;
  return Selection::text(at, at);
}

// Uses the needle's byte count as a number of document positions, which holds for plain ASCII
// needles such as the ones used here.
Selection covering(const Node& page, std::string_view needle) {
  const std::size_t at = position_of(page, needle);
  return Selection::text(at, at + needle.size());
}

// Takes the attributes as they are, for headings that h() with its integer level can't build: no
// level at all, a text or a fraction.
Node heading_with(editor_core::model::Attrs attrs, std::string text_content) {
  return Node::make(node_type("heading"), std::move(attrs),
                    editor_core::model::Fragment{std::vector<Node>{text(std::move(text_content))}});
}

std::string hex(Color color) { return toolkit::to_hex(color); }

// Gives 255 for anything but a toolbar command. A message of the wrong kind then shows up in a
// test's list of commands as 255 instead of silently dropping out.
std::uint8_t command_of(const Message& message) {
  const auto* note = std::get_if<state::NoteMessage>(&message.value);
  if (note == nullptr) return 255;
  const auto* toolbar = std::get_if<state::NoteMessage::Toolbar>(&note->value);
  return toolbar == nullptr ? 255 : toolbar->command;
}

// What the pane needs besides the editor, kept alive for the built element.
struct PaneInputs {
  state::AppState app_state;
  state::VersionHistoryState history;
  ToolbarMenu menu = ToolbarMenu::None;
  PaneMode mode = PaneMode::Document;
  // How far the pane starts from the window's left edge. The editor gives its menu anchors in
  // window coordinates, so the pane takes this off before placing a menu.
  float pane_offset = 0;
  base::ManualClock clock;
  // Borrowed, so the pointed-to value must outlive the elements built from it.
  const editor_widgets::editor::HeaderMeta* meta = nullptr;
};

class DocumentPane : public ::testing::Test {
 protected:
  void SetUp() override { toolkit::test::register_bundled_fonts(); }

  // A null editor gives an empty slot. The scroll area's id is derived from the mode, so a test
  // that sets the mode gets the matching id without further work.
  Element pane(const state::Editor* editor, const PaneInputs& in) {
    EditorSlot slot;
    slot.editor = editor;
    slot.meta = in.meta;
    return view(in.app_state, slot, in.menu, editor_scroll_id(in.mode), in.history, in.mode, std::nullopt, false,
                in.pane_offset, std::nullopt, in.clock);
  }
  Simulator simulate(const state::Editor* editor, const PaneInputs& in) {
    return Simulator{pane(editor, in), kPaneSize, toolkit::test::font()};
  }
  // Hands over what has arrived since the last call and empties the queue. The loops below rely on
  // that to pair each click with its own messages.
  std::vector<Message> messages(Simulator& sim) { return sim.messages<Message>(); }
};

// ---- Formatting state ----

TEST(FormattingState, HeadingAndListFlagsFollowTheCaretsAncestors) {
  struct Case {
    const char* name;
    Node page;
    const char* caret_at;
    bool in_heading;
    bool in_list;
  };
  // A whole-number level is wrapped to one byte, and zero means that the block isn't a heading:
  // 256 becomes 0, 257 becomes 1 and -1 stays non-zero. A level that is missing, a text or a
  // fraction still counts as a heading.
  const std::vector<Case> cases{
      {"paragraph", doc(title(text("T")), p(text("plain"))), "plain", false, false},
      {"heading level 2", doc(title(text("T")), h(2, text("head"))), "head", true, false},
      {"heading without a level", doc(title(text("T")), heading_with({}, "bare")), "bare", true, false},
      {"level 0 is a paragraph", doc(title(text("T")), h(0, text("zero"))), "zero", false, false},
      {"level 256 wraps to 0", doc(title(text("T")), h(256, text("wrap"))), "wrap", false, false},
      {"level 257 wraps to 1", doc(title(text("T")), h(257, text("one"))), "one", true, false},
      {"a negative level", doc(title(text("T")), h(-1, text("neg"))), "neg", true, false},
      {"a level that is text", doc(title(text("T")), heading_with({{"level", "2"}}, "str")), "str", true, false},
      {"a fractional level", doc(title(text("T")), heading_with({{"level", 1.5}}, "half")), "half", true, false},
      {"bullet list", doc(title(text("T")), bullet_list(li(p(text("dot"))))), "dot", false, true},
      {"ordered list", doc(title(text("T")), ordered_list(li(p(text("num"))))), "num", false, true},
      {"task list", doc(title(text("T")), task_list(task_item(false, p(text("todo"))))), "todo", false, true},
      {"quote is no list", doc(title(text("T")), blockquote(p(text("said")))), "said", false, false},
      {"heading in a list item", doc(title(text("T")), bullet_list(li(h(3, text("inner"))))), "inner", true, true},
  };
  for (const auto& c : cases) {
    // One past the start of the text, so the head lies inside the text block and its ancestors are
    // the ones under test.
    const std::size_t head = position_of(c.page, c.caret_at) + 1;
    EXPECT_EQ(is_in_heading(c.page, head), c.in_heading) << c.name;
    EXPECT_EQ(is_in_list(c.page, head), c.in_list) << c.name;
  }
}

TEST(FormattingState, AHeadPastTheEndIsClampedToTheDocument) {
  const Node page = doc(title(text("T")), bullet_list(li(h(1, text("last")))));
  // As at the document's end, and without reading past it.
  EXPECT_EQ(is_in_heading(page, 100000), is_in_heading(page, page.content_size()));
  // Compared with the answer at the end instead of a fixed value, so the test pins the clamping
  // and nothing else.
  EXPECT_EQ(is_in_list(page, page.content_size() + 7), is_in_list(page, page.content_size()));
}

TEST(FormattingState, EachMarkAndNodeOfTheSelectionSetsItsOwnFlag) {
  struct Case {
    const char* name;
    Node page;
    const char* selected;
    FormattingState expected;
  };
  const auto title_and = [](Node block) { return doc(title(text("T")), std::move(block)); };
  // Flags left out of an expected value are false and the whole state is compared, so a mark that
  // also set a neighbour's flag would fail. Each list sets in_list besides its own flag.
  const std::vector<Case> cases{
      {"nothing", title_and(p(text("plain"))), "plain", {}},
      {"bold", title_and(p(bold(text("strong")))), "strong", {.bold = true}},
      {"italic", title_and(p(italic(text("slant")))), "slant", {.italic = true}},
      {"underline", title_and(p(underline(text("under")))), "under", {.underline = true}},
      {"strikethrough", title_and(p(strike(text("gone")))), "gone", {.strikethrough = true}},
      {"highlight", title_and(p(highlight(text("marked")))), "marked", {.highlight = true}},
      {"code", title_and(p(code(text("mono")))), "mono", {.code = true}},
      {"bullet list", title_and(bullet_list(li(p(text("dot"))))), "dot", {.bullet_list = true, .in_list = true}},
      {"ordered list", title_and(ordered_list(li(p(text("num"))))), "num", {.ordered_list = true, .in_list = true}},
      {"task list", title_and(task_list(task_item(false, p(text("todo"))))), "todo",
       {.task_list = true, .in_list = true}},
      {"block quote", title_and(blockquote(p(text("said")))), "said", {.blockquote = true}},
      {"heading", title_and(h(2, text("head"))), "head", {.in_heading = true}},
  };
  for (const auto& c : cases) {
    // The selection spans the whole word, so its marks are read from the selected text and not
    // from a bare caret.
    const auto editor = pane_editor_over(c.page, covering(c.page, c.selected));
    ASSERT_TRUE(editor) << c.name;
    EXPECT_EQ(formatting_state(*editor), c.expected) << c.name;
  }
}

TEST(DatabaseBacked, OnlyADocumentListedWithADatabaseInDocumentMode) {
  state::AppState app_state;
  state::document_list::DocumentListItem plain;
  plain.id = "doc-plain";
  state::document_list::DocumentListItem database;
  database.id = "doc-db";
  database.database_id = "db-1";
  app_state.documents = {plain, database};
  struct Case {
    std::optional<std::string> open;
    PaneMode mode;
    bool expected;
  };
  // Three things have to hold together: the open id is in the document list, that entry has a
  // database id, and the pane is in document mode. An unknown id or no open document counts as not
  // backed.
  const std::vector<Case> cases{
      {"doc-db", PaneMode::Document, true},   {"doc-db", PaneMode::Row, false},
      {"doc-plain", PaneMode::Document, false}, {"doc-unknown", PaneMode::Document, false},
      {std::nullopt, PaneMode::Document, false},
  };
  for (const auto& c : cases) {
    app_state.open_document_id = c.open;
    EXPECT_EQ(is_database_backed(app_state, c.mode), c.expected) << c.open.value_or("none");
  }
}

TEST(ScrollReport, OffsetsBecomePixelsWithinTheOverflow) {
  using Kind = Viewport::Offset::Kind;
  struct Case {
    Kind kind;
    float value;
    float content;
    float visible;
    float expected;
  };
  // The most that can be scrolled is content less visible, 1000 - 400 = 600. A relative 0.5 is
  // then 300 and an absolute 900 stops at 600. Content of 300 in 400 has no overflow, so both
  // kinds give 0, as do negative offsets.
  const std::vector<Case> cases{
      {Kind::Relative, 0.5f, 1000, 400, 300}, {Kind::Relative, 1.0f, 1000, 400, 600},
      {Kind::Relative, 0.5f, 300, 400, 0},    {Kind::Relative, -0.2f, 1000, 400, 0},
      {Kind::Absolute, 250, 1000, 400, 250},  {Kind::Absolute, 900, 1000, 400, 600},
      {Kind::Absolute, -5, 1000, 400, 0},     {Kind::Absolute, 50, 300, 400, 0},
  };
  for (const auto& c : cases) {
    Viewport viewport;
    viewport.y = Viewport::Offset{c.kind, c.value};
    viewport.bounds = Rectangle{0, 0, 800, c.visible};
    viewport.content_bounds = Rectangle{0, 0, 800, c.content};
    EXPECT_FLOAT_EQ(scroll_offset_pixels(viewport), c.expected) << c.value << " of " << c.content;
  }
}

// ---- Assembly ----

TEST_F(DocumentPane, AnEmptySlotIsAFillerInTheAppearancesGround) {
  for (const bool dark : {false, true}) {
    app_test::Appearance appearance{dark};
    PaneInputs in;
    in.history.panel_open = true;  // nothing of the panel shows without an editor
    in.menu = ToolbarMenu::Heading;
    auto sim = simulate(nullptr, in);
    const Drawn d = drawn(sim);
    EXPECT_TRUE(d.texts.empty()) << dark;
    EXPECT_TRUE(d.icons.empty()) << dark;
    // One quad means that neither the open menu nor the history panel left a backdrop or a frame
    // behind.
    ASSERT_EQ(d.quads.size(), 1u) << dark;
    EXPECT_EQ(d.quads[0], fmt::format("quad 0,0 1000x700 {}", dark ? "#1e1e20ff" : "#ffffffff"));
  }
}

// The bytes of each toolbar icon in the order the twelve items draw them (a trigger draws its chevron after it).
std::vector<std::size_t> toolbar_icon_sizes() {
  std::vector<std::size_t> sizes;
  // Thirteen drawings for ten buttons, since three of them are menu triggers with a chevron. The
  // order matters, because the test compares it position by position.
  for (Icon shape : {Icon::Heading1, Icon::ChevronDown, Icon::Checklist, Icon::BulletList, Icon::ChevronDown,
                     Icon::Bold, Icon::Italic, Icon::MarkerPen, Icon::Link, Icon::TableOutline, Icon::Image,
                     Icon::EllipsisVertical, Icon::ChevronDown}) {
    sizes.push_back(icon_handle(shape).bytes().size());
  }
  return sizes;
}

std::vector<std::size_t> drawn_svg_sizes(const Drawn& d) {
  std::vector<std::size_t> sizes;
  for (const auto& call : d.calls) {
    // Skips the four characters of "svg "; the number parsed from there ends at the first
    // character that isn't a digit, which leaves the byte count.
    if (call.starts_with("svg ")) sizes.push_back(std::stoul(call.substr(4)));
  }
  return sizes;
}

// The icons drawn 16 wide in the toolbar's row (the editor's own icons lie lower).
std::vector<Rectangle> toolbar_buttons(const Drawn& d) {
  std::vector<Rectangle> out;
  for (const auto& r : d.icons_of(16)) {
    // Rows of the page start further down, so the vertical position keeps the editor's 16 wide
    // icons out of the result.
    if (r.y < 40) out.push_back(r);
  }
  return out;
}

TEST_F(DocumentPane, TheToolbarsTwelveItemsSendTheirCommandsInOrder) {
  const Node page = doc(title(text("T")), p(text("hello")));
  const auto editor = pane_editor_over(page, caret_in(page, "hello"));
  PaneInputs in;
  auto sim = simulate(editor.get(), in);
  const Drawn d = drawn(sim);
  const auto sizes = drawn_svg_sizes(d);
  const auto expected = toolbar_icon_sizes();
  // The page may draw icons of its own after the toolbar's, so there may be more, and only the
  // leading ones are compared.
  ASSERT_GE(sizes.size(), expected.size());
  EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + static_cast<long>(expected.size())), expected);

  const auto buttons = toolbar_buttons(d);
  // The ten icons without the chevrons, which are drawn at another width and so don't pass the
  // filter.
  ASSERT_EQ(buttons.size(), 10u);
  EXPECT_FLOAT_EQ(buttons[0].x, 80 + 10);  // the Heading trigger's icon inside the toolbar's 80 and its padding
  std::vector<int> sent;
  for (const auto& r : buttons) {
    // The positions come from the first frame. They stay valid because nothing handles the
    // messages and the simulator isn't rebuilt between the clicks.
    sim.click(app_test::centre(r));
    for (const auto& m : messages(sim)) sent.push_back(command_of(m));
  }
  // In the icons' order: the Heading trigger 6, Task List 11, the lists trigger 7, Bold 0, Italic
  // 1, Highlight 4, Link 18, Table 16, Image 17 and the last trigger 8.
  EXPECT_EQ(sent, (std::vector<int>{6, 11, 7, 0, 1, 4, 18, 16, 17, 8}));
}

// The quads of the toolbar's row filled with the hover fill: one per item shown active.
std::size_t active_fills(const Drawn& d, const PanePalette& palette) {
  const std::string fill = hex(palette.hover_fill);
  // The fill is searched for as text in each logged quad. The position is read only to stay in the
  // toolbar's row, as the same colour may be used lower down.
  return static_cast<std::size_t>(std::ranges::count_if(d.quads, [&](const std::string& quad) {
    float x = 0, y = 0;
    return quad.find(fill) != std::string::npos && std::sscanf(quad.c_str(), "quad %f,%f", &x, &y) == 2 && y < 40;
  }));
}

TEST_F(DocumentPane, ActiveItemsShowTheHoverFillButLinkTableAndImageNever) {
  struct Case {
    const char* name;
    Node page;
    const char* selected;
    std::size_t fills;
  };
  // Wraps the text in all six marks. Underline, strikethrough and code have no icon in the
  // toolbar, so together they light up just the More formatting trigger.
  const auto everything = [](Node t) { return bold(italic(underline(strike(highlight(code(std::move(t))))))); };
  const std::vector<Case> cases{
      {"plain", doc(title(text("T")), p(text("plain"))), "plain", 0},
      // Heading, Lists & Blocks, Bold, Italic, Highlight, More formatting.
      {"every mark in a quoted heading", doc(title(text("T")), blockquote(h(1, everything(text("all"))))), "all", 6},
      // Task List and Lists & Blocks (through the list).
      {"task list in a bullet list",
       doc(title(text("T")), bullet_list(li(p(text("x")), task_list(task_item(false, p(text("todo"))))))), "todo", 2},
  };
  for (const bool dark : {false, true}) {
    app_test::Appearance appearance{dark};
    for (const auto& c : cases) {
      const auto editor = pane_editor_over(c.page, covering(c.page, c.selected));
      PaneInputs in;
      auto sim = simulate(editor.get(), in);
      // The pointer hasn't been moved, so a hover fill found here comes from an active item and
      // not from hovering. The palette has to be the one for the appearance the pane was built in.
      EXPECT_EQ(active_fills(drawn(sim), PanePalette::of(dark)), c.fills) << c.name << (dark ? " dark" : " light");
    }
  }
}

TEST_F(DocumentPane, TooltipsShowOnlyWhileNoToolbarMenuIsOpen) {
  const Node page = doc(title(text("T")), p(text("hello")));
  const auto editor = pane_editor_over(page, caret_in(page, "hello"));
  for (const ToolbarMenu menu : {ToolbarMenu::None, ToolbarMenu::Heading, ToolbarMenu::MoreFormatting}) {
    PaneInputs in;
    in.menu = menu;
    auto sim = simulate(editor.get(), in);
    // The fourth icon in the row, after Heading, Task List and the lists trigger, is Bold.
    const auto bold_icon = toolbar_buttons(drawn(sim))[3];
    sim.move_to(app_test::centre(bold_icon));
    // The pane is built again after the pointer has moved, so that the frame checked is one made
    // with the pointer already over the button.
    sim.rebuild(pane(editor.get(), in));
    EXPECT_EQ(drawn(sim).has("Bold"), menu == ToolbarMenu::None) << static_cast<int>(menu);
  }
}

// Whether the view holds a scroll area with the id.
bool has_scrollable(Simulator& sim, std::string_view id) {
  struct Finder : Operation {
    std::string_view wanted;
    bool found = false;
    void scrollable(const Id* scroll_id, const Rectangle&, const Rectangle&, Vector, Scrollable&) override {
      // The id may be null for a scroll area that has none. The result accumulates, since later
      // areas are visited too and must not undo a match.
      found = found || (scroll_id != nullptr && scroll_id->str() == wanted);
    }
  } finder;
  finder.wanted = id;
  sim.operate(finder);
  return finder.found;
}

TEST_F(DocumentPane, ToolbarScrollAreaAndHistoryButtonFollowTheDatabaseAndTheRole) {
  const Node page = doc(title(text("T")), p(text("hello")));
  const editor_widgets::editor::HeaderMeta meta{.author_name = "Ada", .last_editor_name = "Ada"};
  const std::size_t history_icon = icon_handle(Icon::HistoryClock).bytes().size();
  struct Case {
    const char* name;
    bool database_backed;
    bool read_only;
    PaneMode mode;
    bool toolbar;
    bool scroll_area;
    bool history_button;
  };
  // A database behind the document removes toolbar, scroll area and history button, but only in
  // document mode: the same entry in row mode keeps all three. A read-only session loses just the
  // toolbar.
  const std::vector<Case> cases{
      {"editor", false, false, PaneMode::Document, true, true, true},
      {"database document", true, false, PaneMode::Document, false, false, false},
      {"database listed, row mode", true, false, PaneMode::Row, true, true, true},
      {"viewer or commenter", false, true, PaneMode::Document, false, true, true},
  };
  for (const auto& c : cases) {
    // This test needs an editor with a session, because the read-only flag is set there.
    const auto editor = app_test::offline_editor_over(page, caret_in(page, "hello"));
    ASSERT_TRUE(editor && editor->session) << c.name;
    editor->session->set_read_only(c.read_only);
    PaneInputs in;
    in.mode = c.mode;
    state::document_list::DocumentListItem entry;
    // The entry's id has to equal the open document's id set below, or the database id would have
    // no effect and the second case would look like the first.
    entry.id = "doc-1";
    if (c.database_backed) entry.database_id = "db-1";
    in.app_state.documents = {entry};
    in.app_state.open_document_id = "doc-1";
    in.history.panel_open = true;
    in.history.versions_status = state::LoadStatus::loading();
    in.meta = &meta;
    auto sim = simulate(editor.get(), in);
    const Drawn d = drawn(sim);
    EXPECT_EQ(!toolbar_buttons(d).empty(), c.toolbar) << c.name;
    EXPECT_EQ(has_scrollable(sim, editor_scroll_id(c.mode)), c.scroll_area) << c.name;
    EXPECT_TRUE(d.has("Loading...")) << c.name << ": the version panel shows either way";
    // The page still shows its header and blocks; only the history button goes.
    EXPECT_TRUE(d.has("Ada") && d.has("hello")) << c.name;
    // Counted by the icon's byte length, as the draw log doesn't name icons.
    EXPECT_EQ(std::ranges::count(drawn_svg_sizes(d), history_icon), c.history_button ? 1 : 0) << c.name;
  }
}

TEST_F(DocumentPane, TheScrollAreaCarriesTheMainOrTheRowDocumentsId) {
  // The ids are shared with the routing header. If the two drifted apart, a scroll area looked up
  // by the constant would no longer be found.
  EXPECT_EQ(editor_scroll_id(PaneMode::Document), native_app::kMainContentScrollable);
  EXPECT_EQ(editor_scroll_id(PaneMode::Row), native_app::kSlideOutContentScrollable);
}

// A page long enough to scroll.
Node long_page() {
  std::vector<Child> blocks{Child(title(text("T")))};
  // Eighty paragraphs are taller than the 700 high pane, which the scrolling tests need to have
  // any overflow at all.
  for (int i = 0; i < 80; ++i) blocks.emplace_back(p(text(fmt::format("line {}", i))));
  return node("doc", {}, std::move(blocks));
}

TEST_F(DocumentPane, ScrollingReportsTheOffsetInPixelsAndTheViewportHeight) {
  const Node page = long_page();
  const auto editor = pane_editor_over(page, caret_in(page, "line 0"));
  PaneInputs in;
  auto sim = simulate(editor.get(), in);
  sim.move_to({500, 400});
  // Discards what the pointer's arrival sent, so the loop below reads the wheel's messages.
  sim.take_messages();
  // A negative wheel delta scrolls down, so -120 has to be reported as an offset of 120.
  sim.wheel(0, -120);
  std::optional<EditorMessage::ScrollChanged> scrolled;
  for (const auto& m : messages(sim)) {
    const auto* note = std::get_if<state::NoteMessage>(&m.value);
    const auto* editor_message = note ? std::get_if<state::NoteMessage::Editor>(&note->value) : nullptr;
    if (editor_message == nullptr) continue;
    // Unwraps pane message, note message and editor message in turn and skips anything else. If
    // several scroll reports come, the last one is kept.
    if (const auto* s = std::get_if<EditorMessage::ScrollChanged>(&editor_message->message.value)) scrolled = *s;
  }
  ASSERT_TRUE(scrolled);
  EXPECT_FLOAT_EQ(scrolled->offset, 120);
  EXPECT_GT(scrolled->height, 500);  // the pane less the toolbar
  EXPECT_LT(scrolled->height, 700);
}

// The scroller's quads: black, 6 wide, rounded (the rail beneath it has square corners).
std::vector<std::string> scroller_quads(const Drawn& d) {
  std::vector<std::string> out;
  for (const auto& quad : d.quads) {
    // The leading space belongs to the pattern: without it a quad 16 or 26 wide would match as
    // well.
    if (quad.find(" 6x") != std::string::npos && quad.find("#000000") != std::string::npos &&
        quad.find("radius=4,4,4,4") != std::string::npos) {
      out.push_back(quad);
    }
  }
  return out;
}

TEST_F(DocumentPane, TheScrollerIsDrawnTransparentWhileAToolbarMenuIsOpen) {
  const Node page = long_page();
  const auto editor = pane_editor_over(page, caret_in(page, "line 0"));
  for (const ToolbarMenu menu : {ToolbarMenu::None, ToolbarMenu::ListsAndBlocks}) {
    PaneInputs in;
    in.menu = menu;
    auto sim = simulate(editor.get(), in);
    sim.move_to({600, 500});
    // Rebuilt with the pointer over the page, so that the frame is one in which the scroller would
    // show.
    sim.rebuild(pane(editor.get(), in));
    const auto quads = scroller_quads(drawn(sim));
    ASSERT_EQ(quads.size(), 1u) << static_cast<int>(menu);
    // The scroller stays in place in both cases and only its opacity changes: the last two digits
    // are the alpha, 4d (77 of 255, about 30 percent) normally and 00 while a menu is open.
    EXPECT_NE(quads[0].find(menu == ToolbarMenu::None ? "#0000004d" : "#00000000"), std::string::npos) << quads[0];
  }
}

// ---- Menus ----

TEST_F(DocumentPane, HeadingRowsSetLevelsZeroToSixAndTheBackdropDismisses) {
  const Node page = doc(title(text("T")), p(text("hello")));
  const auto editor = pane_editor_over(page, caret_in(page, "hello"));
  PaneInputs in;
  in.menu = ToolbarMenu::Heading;
  auto sim = simulate(editor.get(), in);
  // One frame serves all the clicks. The open menu is an input that the test holds fixed, so the
  // menu stays up after a row has been pressed.
  const Drawn d = drawn(sim);
  std::vector<std::pair<int, int>> sent;
  for (const char* row_label : {"Paragraph", "Heading 1", "Heading 2", "Heading 3", "Heading 4", "Heading 5",
                                "Heading 6"}) {
    const auto shown = d.find(row_label);
    ASSERT_TRUE(shown) << row_label;
    sim.click(app_test::on(*shown));
    for (const auto& m : messages(sim)) {
      // Both gets throw if a row sends another kind of message, which fails the test at that
      // point.
      const auto& toolbar = std::get<state::NoteMessage::Toolbar>(std::get<state::NoteMessage>(m.value).value);
      sent.emplace_back(toolbar.command, toolbar.heading_level);
    }
  }
  // All seven rows send command 9 and differ in the level alone, with 0 turning the block into a
  // paragraph.
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{9, 0}, {9, 1}, {9, 2}, {9, 3}, {9, 4}, {9, 5}, {9, 6}}));

  // Far from the menu, so the press lands on the backdrop behind it.
  sim.click({900, 600});
  const auto dismissed = messages(sim);
  ASSERT_EQ(dismissed.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<DismissMenu>(dismissed[0].value));
}

TEST_F(DocumentPane, InAListQuoteAndCodeBlockAreMutedAndSendNothing) {
  struct Case {
    const char* name;
    Node page;
    const char* caret_at;
    // The command expected from each row. In a list, Block Quote and Code Block send 21 in place
    // of their own 13 and 14, while the other three rows are unaffected.
    std::vector<int> commands;  // Bullet List, Ordered List, Block Quote, Code Block, Separator
    bool muted;
  };
  const std::vector<Case> cases{
      {"paragraph", doc(title(text("T")), p(text("plain"))), "plain", {10, 12, 13, 14, 15}, false},
      {"bullet list", doc(title(text("T")), bullet_list(li(p(text("dot"))))), "dot", {10, 12, 21, 21, 15}, true},
      {"task list", doc(title(text("T")), task_list(task_item(false, p(text("todo"))))), "todo", {10, 12, 21, 21, 15},
       true},
  };
  for (const auto& c : cases) {
    const auto editor = pane_editor_over(c.page, caret_in(c.page, c.caret_at));
    PaneInputs in;
    in.menu = ToolbarMenu::ListsAndBlocks;
    auto sim = simulate(editor.get(), in);
    const Drawn d = drawn(sim);
    std::vector<int> sent;
    for (const char* row_label : {"Bullet List", "Ordered List", "Block Quote", "Code Block", "Separator"}) {
      const auto shown = d.find(row_label);
      ASSERT_TRUE(shown) << row_label;
      sim.click(app_test::on(*shown));
      for (const auto& m : messages(sim)) sent.push_back(command_of(m));
    }
    EXPECT_EQ(sent, c.commands) << c.name;
    // The palette of the appearance in force, which is the one the pane was drawn with.
    const PanePalette& palette = PanePalette::current();
    // The lookups can be dereferenced because the loop above has already asserted that these rows
    // were drawn.
    EXPECT_EQ(d.find("Block Quote")->color, hex(c.muted ? palette.muted : palette.ink)) << c.name;
    EXPECT_EQ(d.find("Code Block")->color, hex(c.muted ? palette.muted : palette.ink)) << c.name;
    EXPECT_EQ(d.find("Bullet List")->color, hex(palette.ink)) << c.name;
  }
}

TEST_F(DocumentPane, ToolbarMenusOpenUnderTheirTriggers) {
  const Node page = doc(title(text("T")), p(text("hello")));
  const auto editor = pane_editor_over(page, caret_in(page, "hello"));
  struct Case {
    ToolbarMenu menu;
    const char* first_row;
    float left;
  };
  for (const auto& c : {Case{ToolbarMenu::Heading, "Paragraph", 80}, Case{ToolbarMenu::ListsAndBlocks, "Bullet List", 142},
                        Case{ToolbarMenu::MoreFormatting, "Underline", 284}}) {
    PaneInputs in;
    in.menu = c.menu;
    auto sim = simulate(editor.get(), in);
    const Drawn d = drawn(sim);
    // The menu's box: 180 wide at (left, 37).
    const std::string box_prefix = fmt::format("quad {:g},37 180x", c.left);
    EXPECT_TRUE(std::ranges::any_of(d.quads, [&](const std::string& q) { return q.starts_with(box_prefix); }))
        << c.first_row;
    // Its first row's icon: the menu's padding 6 and the row's 10.
    const auto icons = d.icons_of(14);
    ASSERT_FALSE(icons.empty());
    // For the three menus that makes 96, 158 and 300. Menu icons are drawn 14 wide and the
    // toolbar's 16, so the first one found belongs to the menu.
    EXPECT_FLOAT_EQ(icons.front().x, c.left + 6 + 10) << c.first_row;
    EXPECT_TRUE(d.has(c.first_row));
  }
}

TEST_F(DocumentPane, TableAndImageMenusOpenWhereTheEditorSaysLessThePaneOffset) {
  const Node page = doc(title(text("T")), p(text("hello")));
  struct Case {
    const char* name;
    Point anchor;
    bool image;
    Point origin;
  };
  // The table menu opens 160 left of its anchor and both menus 40 above it, after the pane's
  // offset of 250 is taken off: 700 - 250 - 160 = 290. Where the result would be negative, as with
  // 300 - 250 - 160 = -110 or 240 - 250 = -10, it is held at 4 inside the pane.
  const std::vector<Case> cases{
      {"table menu", {700, 300}, false, {700 - 250 - 160, 260}},
      {"table menu at the pane's edge", {300, 300}, false, {4, 260}},
      {"image menu", {500, 200}, true, {250, 160}},
      {"image menu at the pane's edge", {240, 200}, true, {4, 160}},
  };
  for (const auto& c : cases) {
    for (const ToolbarMenu menu : {ToolbarMenu::None, ToolbarMenu::Heading}) {
      const auto editor = pane_editor_over(page, caret_in(page, "hello"));
      if (c.image) {
        // The number identifies the node whose menu is open and has to come back in the message,
        // as the expectations at the end check.
        editor->image_menu = 5;
        editor->image_menu_anchor = c.anchor;
      } else {
        editor->table_menu = 5;
        editor->table_menu_anchor = c.anchor;
      }
      PaneInputs in;
      in.menu = menu;
      in.pane_offset = 250;
      auto sim = simulate(editor.get(), in);
      const Drawn d = drawn(sim);
      const char* first = c.image ? "Save As" : "Add Row";
      if (menu != ToolbarMenu::None) {
        // The editor's menu is still set in this round, so its absence shows that the open toolbar
        // menu takes precedence.
        EXPECT_FALSE(d.has(first)) << c.name << ": not while a toolbar menu is open";
        continue;
      }
      const std::string box_prefix = fmt::format("quad {:g},{:g} 180x", c.origin.x, c.origin.y);
      EXPECT_TRUE(std::ranges::any_of(d.quads, [&](const std::string& q) { return q.starts_with(box_prefix); }))
          << c.name;
      const auto shown = d.find(first);
      ASSERT_TRUE(shown) << c.name;
      sim.click(app_test::on(*shown));
      const auto sent = messages(sim);
      ASSERT_EQ(sent.size(), 1u) << c.name;
      // A reference into the list of sent messages, which stays alive until the end of the loop
      // body.
      const auto& message =
          std::get<state::NoteMessage::Editor>(std::get<state::NoteMessage>(sent[0].value).value).message;
      if (c.image) {
        EXPECT_EQ(message, EditorMessage{EditorMessage::SaveImage{5}}) << c.name;
      } else {
        EXPECT_EQ(message, (EditorMessage{EditorMessage::TableCommand{5, "addRowAfter"}})) << c.name;
      }
    }
  }
}

TEST_F(DocumentPane, TheTableMenusSixCommands) {
  const Node page = doc(title(text("T")), p(text("hello")));
  const auto editor = pane_editor_over(page, caret_in(page, "hello"));
  editor->table_menu = 9;
  editor->table_menu_anchor = Point{600, 300};
  PaneInputs in;
  auto sim = simulate(editor.get(), in);
  // The menu stays open through all six clicks, because nothing handles the messages and
  // table_menu keeps its value.
  const Drawn d = drawn(sim);
  std::vector<std::string> commands;
  for (const char* row_label :
       {"Add Row", "Add Row Above", "Add Column", "Add Column Before", "Delete Row", "Delete Column"}) {
    const auto shown = d.find(row_label);
    ASSERT_TRUE(shown) << row_label;
    sim.click(app_test::on(*shown));
    for (const auto& m : messages(sim)) {
      const auto& message = std::get<state::NoteMessage::Editor>(std::get<state::NoteMessage>(m.value).value).message;
      // The commands travel as names, so their exact spelling is part of what the editor has to
      // understand. Note that plain Add Row and Add Column insert after.
      commands.push_back(std::get<EditorMessage::TableCommand>(message.value).command);
    }
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"addRowAfter", "addRowBefore", "addColumnAfter", "addColumnBefore",
                                                "deleteRow", "deleteColumn"}));
}

// ---- Buttons and rows ----

TEST(PaneControls, IconNamesMatchExactlyAndUnknownNamesShowTheBoldGlyph) {
  struct Case {
    const char* name;
    Icon expected;
  };
  // The last four cases are the fallback: "Bold" differs in its capital, "tablet" merely begins
  // like "table", "strikethrough" has no toolbar icon, and the empty name matches nothing.
  for (const auto& c : {Case{"bold", Icon::Bold}, Case{"italic", Icon::Italic}, Case{"highlight", Icon::MarkerPen},
                        Case{"link", Icon::Link}, Case{"list-check", Icon::Checklist}, Case{"table", Icon::TableOutline},
                        Case{"image", Icon::Image}, Case{"ellipsis", Icon::EllipsisVertical}, Case{"Bold", Icon::Bold},
                        Case{"", Icon::Bold}, Case{"tablet", Icon::Bold}, Case{"strikethrough", Icon::Bold}}) {
    EXPECT_EQ(toolbar_icon(c.name), c.expected) << c.name;
  }
  // These are plain tests without the fixture, so the fonts have to be registered by hand before
  // anything is laid out.
  toolkit::test::register_bundled_fonts();
  Simulator sim{icon_button(PanePalette::of(false), "no-such-icon", "Mystery", toolbar_command(0), false, false),
                {100, 60}, toolkit::test::font()};
  const auto sizes = drawn_svg_sizes(drawn(sim));
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], icon_handle(Icon::Bold).bytes().size());
}

TEST(PaneControls, TheToolbarButtonStyleByStatusAndFlags) {
  using Status = Button::Status;
  const PanePalette& palette = PanePalette::of(false);
  struct Case {
    bool disabled;
    bool active;
    Status status;
    std::optional<Color> background;
    Color text;
    float radius;
  };
  // The disabled flag wins over everything, even over hovering and the active flag. Next comes the
  // status: Active and Hovered have a style of their own, while Pressed and Disabled fall back to
  // a plain look with black text and no radius, even for an active item.
  const std::vector<Case> cases{
      {true, true, Status::Hovered, std::nullopt, palette.muted, 0},
      {true, false, Status::Active, std::nullopt, palette.muted, 0},
      {false, true, Status::Active, palette.hover_fill, palette.ink, 4},
      {false, false, Status::Active, std::nullopt, palette.ink, 4},
      {false, false, Status::Hovered, palette.hover_fill, palette.ink, 4},
      {false, true, Status::Pressed, std::nullopt, Color::black(), 0},
      {false, false, Status::Disabled, std::nullopt, Color::black(), 0},
  };
  for (const auto& c : cases) {
    const auto appearance = toolbar_button_style(palette, c.disabled, c.active, c.status);
    const std::string name = fmt::format("disabled={} active={} status={}", c.disabled, c.active,
                                         static_cast<int>(c.status));
    if (c.background) {
      EXPECT_EQ(appearance.background, std::optional<Background>{Background{*c.background}}) << name;
    } else {
      EXPECT_FALSE(appearance.background) << name;
    }
    EXPECT_EQ(appearance.text_color, c.text) << name;
    EXPECT_EQ(appearance.border.radius[0], c.radius) << name;
    EXPECT_EQ(appearance.border.width, 0) << name;
    EXPECT_EQ(appearance.shadow, Shadow{}) << name;
  }
}

TEST(PaneControls, TheFindFieldShowsItsPlaceholderAndTheQuery) {
  toolkit::test::register_bundled_fonts();
  // An empty query shows the placeholder, and any other text shows itself in its place.
  for (const std::string query : {"", "needle"}) {
    Simulator sim{Element{find_input(query).width(fixed(300))}, {320, 60}, toolkit::test::font()};
    const Drawn d = drawn(sim);
    EXPECT_TRUE(d.has(query.empty() ? "Search…" : query)) << query;
  }
}

// ---- Version panels ----

using state::version_history_state::VersionListItem;

class VersionPanels : public DocumentPane {
 protected:
  // 2023-11-14T22:13:20Z, the manual clock's start.
  static std::string seconds_ago(int seconds) {
    // The clock's start in seconds since 1970, less the given age: seconds_ago(10) gives
    // 2023-11-14T22:13:10Z.
    const std::int64_t at = 1'700'000'000 - seconds;
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm tm{};
    // Broken down as UTC and not local time, to agree with the Z that the format appends.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
  }
  Element panel_layers(const state::VersionHistoryState& history) {
    // The comparison lies above the list, as in the pane. When there is none an empty element
    // takes its layer, so the stack has the same two children either way.
    return Element{toolkit::stack(version_list_layers(history, clock_), shows_diff_panel(history)
                                                                       ? version_diff_layers(history)
                                                                       : Element{toolkit::space(Shrink, Shrink)})
                       .width(Fill)
                       .height(Fill)};
  }
  Simulator panels(const state::VersionHistoryState& history) {
    return Simulator{panel_layers(history), kPaneSize, toolkit::test::font()};
  }
  std::vector<state::VersionHistoryMessage> sent(Simulator& sim) { return sim.messages<state::VersionHistoryMessage>(); }
  // Not advanced by these tests, so the ages shown don't depend on how long a test takes.
  base::ManualClock clock_;
};

TEST_F(VersionPanels, TheListShowsItsStateEntriesSizesAndTimes) {
  struct Case {
    const char* name;
    state::LoadStatus status;
    std::vector<VersionListItem> versions;
    bool differs;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  // An idle list reads as loading. Ages switch wording between 10 and 11 seconds (now, 11 seconds
  // ago) and 46 seconds already reads as a minute, while a time that can't be parsed is shown as
  // it came. A size of 0 reads as empty.
  const std::vector<Case> cases{
      {"not loaded", state::LoadStatus::idle(), {}, false, {"Loading..."}, {"No versions yet"}},
      {"loading", state::LoadStatus::loading(), {}, false, {"Loading..."}, {}},
      {"failed", state::LoadStatus::error("timed out"), {}, false, {"Error: timed out"}, {"Loading..."}},
      {"nothing saved", state::LoadStatus::loaded(), {}, false, {"No versions yet"}, {"Latest"}},
      {"nothing saved but edited", state::LoadStatus::loaded(), {}, true, {"Latest", "Just now"}, {"No versions yet"}},
      {"versions",
       state::LoadStatus::loaded(),
       {{3, seconds_ago(10), 1200}, {2, seconds_ago(11), 0}, {1, "yesterday-ish", -1}},
       false,
       {"Version 3", "now", "1200 chars", "Version 2", "11 seconds ago", "empty", "Version 1", "yesterday-ish"},
       {"Latest", "10 seconds ago"}},
      {"versions and the latest", state::LoadStatus::loaded(), {{7, seconds_ago(46), 5}}, true,
       {"Latest", "Version 7", "a minute ago", "5 chars"}, {}},
  };
  for (const auto& c : cases) {
    state::VersionHistoryState history;
    history.panel_open = true;
    history.versions_status = c.status;
    history.versions = c.versions;
    // Decides whether the Latest entry appears. With it set, an empty list shows that entry in
    // place of the note that there are no versions.
    history.differs_from_current = c.differs;
    auto sim = panels(history);
    const Drawn d = drawn(sim);
    for (const auto& text_shown : c.shown) EXPECT_TRUE(d.has(text_shown)) << c.name << ": " << text_shown;
    for (const auto& text_absent : c.absent) EXPECT_FALSE(d.has(text_absent)) << c.name << ": " << text_absent;
  }
}

TEST_F(VersionPanels, ListEntriesSelectAndAPressOutsideCloses) {
  state::VersionHistoryState history;
  history.panel_open = true;
  history.versions_status = state::LoadStatus::loaded();
  history.versions = {{4, seconds_ago(100), 10}};
  history.differs_from_current = true;
  auto sim = panels(history);
  const Drawn d = drawn(sim);
  // The panel hangs 16 from the right edge and 48 from the top.
  const auto latest = d.find("Latest");
  ASSERT_TRUE(latest);
  // With a panel of 260 and a margin of 16, the text has to start right of 1000 - 16 - 260 = 724.
  EXPECT_GT(latest->at.x, kPaneSize.width - 16 - 260);
  EXPECT_GT(latest->at.y, 48);

  sim.click(app_test::on(*latest));
  sim.click(app_test::on(*d.find("Version 4")));
  sim.click({latest->at.x - 30, latest->at.y});  // beside the panel
  sim.click({kPaneSize.width - 17, 49 + 1});      // the panel's own padding: nothing
  const auto messages = sent(sim);
  // Four clicks and three messages: the panel swallows the press on its own padding, which would
  // otherwise reach the backdrop and close it.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<vh::CompareWithCurrent>(messages[0].value));
  ASSERT_TRUE(std::holds_alternative<vh::SelectVersion>(messages[1].value));
  EXPECT_EQ(std::get<vh::SelectVersion>(messages[1].value).version_number, 4);
  EXPECT_TRUE(std::holds_alternative<vh::Close>(messages[2].value));
}

TEST_F(VersionPanels, TheDiffShowsItsStateAndTitle) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> selected;
    state::LoadStatus status;
    std::vector<std::string> shown;
  };
  // The panel shows when a version is chosen, even if nothing has been asked for yet, or when a
  // comparison is under way without one. In the second case its title is Latest.
  const std::vector<Case> cases{
      {"chosen, loading", 5, state::LoadStatus::loading(), {"Version 5", "Loading diff..."}},
      {"latest, loading", std::nullopt, state::LoadStatus::loading(), {"Latest", "Loading diff..."}},
      {"latest without a snapshot", std::nullopt,
       state::LoadStatus::error(state::version_history_state::kNoSnapshotText),
       {"Latest", "Error: No snapshot available for comparison"}},
      {"no changes", 2, state::LoadStatus::loaded(), {"Version 2", "No changes in this version"}},
      {"chosen, nothing asked yet", 8, state::LoadStatus::idle(), {"Version 8", "✕"}},
  };
  for (const auto& c : cases) {
    state::VersionHistoryState history;
    history.selected_version = c.selected;
    history.diff_status = c.status;
    ASSERT_TRUE(shows_diff_panel(history)) << c.name;
    auto sim = panels(history);
    const Drawn d = drawn(sim);
    for (const auto& text_shown : c.shown) EXPECT_TRUE(d.has(text_shown)) << c.name << ": " << text_shown;
  }
  // The default state has neither a chosen version nor a comparison, so there is no panel.
  EXPECT_FALSE(shows_diff_panel(state::VersionHistoryState{}));
}

TEST_F(VersionPanels, AddedLinesAreGreenAndRemovedOnesRedAndStruckThrough) {
  state::VersionHistoryState history;
  history.selected_version = 3;
  history.diff_status = state::LoadStatus::loaded();
  history.diff_lines = {{state::DiffLineKind::Unchanged, "same\n"},
                        {state::DiffLineKind::Removed, "old line\n"},
                        {state::DiffLineKind::Added, "new line\n"},
                        {state::DiffLineKind::Added, "another\n"},
                        {state::DiffLineKind::Unchanged, "tail"}};
  auto sim = panels(history);
  const Drawn d = drawn(sim);
  const auto count = [&](std::string_view needle) {
    return std::ranges::count_if(d.quads, [&](const std::string& q) { return q.find(needle) != std::string::npos; });
  };
  // The two added lines and the one removed line give one filled quad each, as these short texts
  // don't wrap.
  EXPECT_EQ(count(hex(version_colors::kAddedFill)), 2);
  EXPECT_EQ(count(hex(version_colors::kRemovedFill)), 1);
  // The strike line: one pixel high in the removed ink.
  EXPECT_EQ(count(fmt::format("x1 {}", hex(version_colors::kRemovedInk))), 1);
  // Every line in the diff's order, each as it came less its line feed.
  std::vector<std::string> lines;
  for (const auto& t : d.texts) lines.push_back(t.content);
  // Compares everything drawn from the first diff line on, so an extra text after the lines fails
  // too. If "same" is missing, the range is empty and the comparison fails as well.
  const auto first = std::ranges::find(lines, "same");
  EXPECT_EQ(std::vector<std::string>(first, lines.end()),
            (std::vector<std::string>{"same", "old line", "new line", "another", "tail"}));
}

// A long comparison builds only the lines near its offset, the others standing in at their reckoned height: the
// scroller spans the whole comparison, a scroll reports the offset in pixels, and the frame built at that offset
// shows the lines there.
TEST_F(VersionPanels, ALongComparisonBuildsOnlyTheLinesNearItsOffset) {
  state::VersionHistoryState history;
  history.selected_version = 2;
  history.diff_status = state::LoadStatus::loaded();
  for (int i = 0; i < 5000; ++i) {
    history.diff_lines.push_back({i % 3 == 1 ? state::DiffLineKind::Added : state::DiffLineKind::Unchanged,
                                  fmt::format("Line {}\n", i)});
  }
  const float line = diff_line_height("Line 0\n");
  // An assertion and not an expectation, since all the offsets below are multiples of this height:
  // 18.2 a line, or 91,000 for the 5,000 lines.
  ASSERT_FLOAT_EQ(line, 14 * 1.3f);
  // The first drawn diff line and the number of paragraphs shaped for the frame.
  const auto first_line = [](const Drawn& d) -> std::string {
    for (const auto& t : d.texts) {
      if (t.content.starts_with("Line ")) return t.content;
    }
    return "";
  };

  // The counter keeps running across frames, so it is read before the panel is built and the
  // difference taken afterwards.
  std::size_t shaped = toolkit::shaped_paragraph_count();
  auto sim = panels(history);
  EXPECT_EQ(first_line(drawn(sim)), "Line 0");
  // A body of 440 shows about 24 lines at 18.2 each. The bound leaves room for a margin around
  // them and for the panel's other texts, yet is far below 5,000.
  EXPECT_LT(toolkit::shaped_paragraph_count() - shaped, 150u) << "lines far below the view are not built";

  struct Step {
    float wheel;      // pixels scrolled down
    float offset;     // the offset reported
    std::string top;  // the first line in view after the frame at that offset
  };
  // The steps build on each other: 2,500 lines down, then 100 more to reach 2,600, then past the
  // end, then back to the top. An empty last field marks the step checked by looser bounds.
  const std::vector<Step> steps{
      {2500 * line, 2500 * line, "Line 2500"},
      {100 * line, 2600 * line, "Line 2600"},
      // Past the end: the offset stops where the last line shows at the bottom.
      {5000 * line, 5000 * line - 440, ""},
      {-5000 * line, 0, "Line 0"},
  };
  const Point body{500, 400};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.wheel);
    // The wheel goes to the area under the pointer, so the pointer is put over the comparison
    // before each step.
    sim.move_to(body);
    sim.wheel(0, -step.wheel);
    const auto messages = sent(sim);
    ASSERT_FALSE(messages.empty());
    const auto* scrolled = std::get_if<vh::DiffScrolled>(&messages.back().value);
    ASSERT_TRUE(scrolled);
    if (!step.top.empty()) {
      EXPECT_NEAR(scrolled->offset, step.offset, 0.5f);
    }
    // Stores the reported offset as the app would. Without it the rebuilt panel would still build
    // the lines around the previous offset, and those now in view would be missing.
    history.diff_offset = scrolled->offset;
    shaped = toolkit::shaped_paragraph_count();
    sim.rebuild(panel_layers(history));
    const Drawn d = drawn(sim);
    EXPECT_LT(toolkit::shaped_paragraph_count() - shaped, 150u);
    if (!step.top.empty()) {
      EXPECT_EQ(first_line(d), step.top);
    } else {
      EXPECT_TRUE(d.has("Line 4999")) << "the end in view";
      // The exact end depends on the height of the body, so it is enough that fewer than 30 of the
      // 5,000 lines lie below the offset.
      EXPECT_GT(scrolled->offset, 4970 * line);
    }
  }
}

// The reckoned height of a line against the one it takes once laid out at the body's width: never more than a text
// line apart, so that the scroller hardly moves as lines are built.
TEST(DiffLineHeight, StaysWithinATextLineOfTheLaidOutHeight) {
  toolkit::test::register_bundled_fonts();
  const std::string words = "the quick brown fox jumps over a lazy dog while seven wizards quietly hex jovial bakers ";
  for (const std::size_t length : {0uz, 30uz, 90uz, 200uz, 600uz, 1500uz}) {
    std::string line;
    while (line.size() < length) line += words;
    // Cuts to the exact length, in the middle of a word if need be. The lengths run from an empty
    // line to one that wraps many times.
    line.resize(length);
    Simulator sim{Element{toolkit::rich_text({toolkit::Span{line}})
                              .size(14)
                              .line_height(toolkit::LineHeight::relative(1.3f))
                              .width(fixed(668))},
                  {668, 10000}, toolkit::test::font()};
    const float laid_out = sim.layout().bounds.height;
    // The reckoned height takes the line with its line feed, as the comparison stores it, while
    // the laid-out text has none. A difference of one text line, 18.2, is allowed because words
    // wrap unevenly.
    EXPECT_NEAR(diff_line_height(line + "\n"), laid_out, 14 * 1.3f + 0.01f) << length;
  }
}

TEST_F(VersionPanels, TheCloseMarkAndTheDimmedBackdropClearTheSelection) {
  state::VersionHistoryState history;
  history.selected_version = 3;
  history.diff_status = state::LoadStatus::loading();
  auto sim = panels(history);
  const Drawn d = drawn(sim);
  // The backdrop covers the whole window in black at an alpha of 4d, about 30 percent.
  EXPECT_TRUE(std::ranges::any_of(d.quads, [](const std::string& q) {
    return q.starts_with("quad 0,0 1000x700 #0000004d");  // the dimmed window
  }));
  // The panel isn't rebuilt after this press, so it is still there for the two that follow
  // although its selection was asked to be cleared.
  sim.click(app_test::on(*d.find("✕")));
  sim.click({20, 20});                              // the backdrop
  sim.click(app_test::on(*d.find("Loading diff...")));  // inside the panel: nothing
  const auto messages = sent(sim);
  // Three presses and two messages: the one inside the panel must not reach the backdrop behind
  // it.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<vh::ClearSelection>(messages[0].value));
  EXPECT_TRUE(std::holds_alternative<vh::ClearSelection>(messages[1].value));
}

TEST_F(VersionPanels, ThePanePublishesThePanelsMessages) {
  const Node page = doc(title(text("T")), p(text("hello")));
  const auto editor = pane_editor_over(page, caret_in(page, "hello"));
  PaneInputs in;
  in.history.panel_open = true;
  in.history.versions_status = state::LoadStatus::loaded();
  in.history.versions = {{6, seconds_ago(5), 3}};
  auto sim = simulate(editor.get(), in);
  sim.click(app_test::on(*drawn(sim).find("Version 6")));
  const auto messages = sim.messages<Message>();
  ASSERT_EQ(messages.size(), 1u);
  // In the pane the panel's message arrives wrapped in the pane's own type, whereas the tests
  // above read it directly from the bare panel layers.
  const auto* history_message = std::get_if<state::VersionHistoryMessage>(&messages[0].value);
  ASSERT_TRUE(history_message);
  EXPECT_EQ(std::get<vh::SelectVersion>(history_message->value).version_number, 6);
}

// ---- Reference images ----

TEST_F(DocumentPane, ReferenceImagesOfThePaneAndItsMenus) {
  const Node page = doc(title(text("Quarterly plan")), h(2, text("Goals")),
                        p(text("Ship the "), bold(text("new editor")), text(" before the review.")),
                        bullet_list(li(p(text("Toolbar and menus"))), li(p(text("Version history")))));
  struct Shot {
    ToolbarMenu menu;
    const char* name;
  };
  for (const bool dark : {false, true}) {
    app_test::Appearance appearance{dark};
    for (const auto& shot : {Shot{ToolbarMenu::None, "toolbar"}, Shot{ToolbarMenu::Heading, "heading_menu"},
                             Shot{ToolbarMenu::ListsAndBlocks, "lists_menu"},
                             Shot{ToolbarMenu::MoreFormatting, "formatting_menu"}}) {
      // The caret lies in the bold words, so the images also show the Bold button in its active
      // state.
      const auto editor = pane_editor_over(page, caret_in(page, "new editor"));
      PaneInputs in;
      in.menu = shot.menu;
      // Smaller than the usual pane, and part of the reference: another size would no longer match
      // the stored images.
      Simulator sim{pane(editor.get(), in), {900, 360}, toolkit::test::font()};
      toolkit::test::expect_matches_reference(
          sim.render(), fmt::format("document_pane_{}_{}.png", shot.name, dark ? "dark" : "light"),
          "app/tests/reference");
    }
  }
}

TEST_F(VersionPanels, ReferenceImagesOfTheListAndTheDiff) {
  state::VersionHistoryState history;
  history.panel_open = true;
  history.versions_status = state::LoadStatus::loaded();
  history.differs_from_current = true;
  // The three entries cover an age in seconds, one worded as a minute and a time shown as it came,
  // along with two sizes and an empty version.
  history.versions = {{3, seconds_ago(11), 1480}, {2, seconds_ago(46), 960}, {1, "in the spring", 0}};
  {
    // Taken before a version is chosen, so this image holds the list without the comparison over
    // it.
    auto sim = panels(history);
    toolkit::test::expect_matches_reference(sim.render(), "version_list.png", "app/tests/reference");
  }
  // The same history goes on from here with the list still open, so the second image shows the
  // comparison lying above the list.
  history.selected_version = 2;
  history.diff_status = state::LoadStatus::loaded();
  // Covers all three kinds of line, and the last one has no line feed, as at the end of a
  // document.
  history.diff_lines = {{state::DiffLineKind::Unchanged, "Quarterly plan\n"},
                        {state::DiffLineKind::Removed, "Ship the editor before the review.\n"},
                        {state::DiffLineKind::Added, "Ship the new editor before the review.\n"},
                        {state::DiffLineKind::Unchanged, "- Toolbar and menus\n"},
                        {state::DiffLineKind::Added, "- Version history"}};
  auto sim = panels(history);
  toolkit::test::expect_matches_reference(sim.render(), "version_diff.png", "app/tests/reference");
}

}  // namespace
}  // namespace app::ui::document_pane
