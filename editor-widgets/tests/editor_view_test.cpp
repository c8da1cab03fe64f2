// The editor's page: which body blocks a frame builds inside a real editor (the window around the scroll offset
// and the blocks forced in by the selection, the search match and the collaborators), the spaces that stand for
// the others, the title's placeholder, the header-only page, the space under the last block and where the link
// editor opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <editor_core/model/search.hpp>
#include <editor_core_test/builders.hpp>
#include <fmt/format.h>

#include "editor_widgets/bubble_menu.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets {
namespace {

namespace t = editor_core::test;
using editor_core::model::EditorState;
using editor_core::model::Node;
using editor_core::model::Selection;

// Every paragraph drawn by the recording renderer takes this height; its estimate (one line of 24 and the spacing
// of 12) is 36, and the title's is 60, so with the header hidden the body starts at 40 + 60 + 12 = 112.
constexpr float kDrawnHeight = 30.0f;
constexpr float kEstimate = 36.0f;
constexpr float kBodyTop = 112.0f;

// "Title" (7 positions) then paragraphs "Block 0000", "Block 0001", … of 12 positions each, so that block i starts
// at 8 + 12 × i, and last the empty paragraph every editor's document ends with.
Node numbered_doc(std::size_t blocks) {
  std::vector<t::Child> children{t::title("Title")};
  for (std::size_t i = 0; i + 1 < blocks; ++i) children.emplace_back(t::p(fmt::format("Block {:04}", i)));
  children.emplace_back(t::p());
  return t::node("doc", {}, std::move(children));
}

std::size_t block_start(std::size_t block) { return 8 + 12 * block; }
std::size_t document_end(std::size_t blocks) { return block_start(blocks - 1) + 2; }

std::vector<std::size_t> block_range(std::size_t from, std::size_t to) {
  std::vector<std::size_t> out(to - from + 1);
  std::iota(out.begin(), out.end(), from);
  return out;
}

struct ViewOptions {
  bool header_only = false;
  bool hide_header = true;
  bool extra_element = false;
};

// An editor whose paragraphs are drawn as plain boxes of kDrawnHeight, each with the id "block {position}", and
// which notes the position of every paragraph the view builds.
struct ViewedEditor {
  Editor editor;
  std::shared_ptr<std::vector<std::size_t>> built = std::make_shared<std::vector<std::size_t>>();

  explicit ViewedEditor(const Node& doc, Selection selection = Selection::cursor(2), std::string search_query = "")
      : editor(make_editor(doc, selection, search_query)) {
    editor.renderers.register_block_renderer(
        "paragraph", std::make_shared<const renderers::BlockRendererFn>(
                         [built = built](renderers::RenderContext&& context) -> std::optional<toolkit::Element> {
                           built->push_back(context.pos);
                           return toolkit::container(toolkit::space(toolkit::Fill, toolkit::fixed(kDrawnHeight)))
                               .id(toolkit::Id{fmt::format("block {}", context.pos)});
                         }));
  }

  static Editor make_editor(const Node& doc, Selection selection, const std::string& search_query) {
    auto state = EditorState::create(doc, t::schema(), std::nullopt,
                                     {std::make_shared<editor_core::model::search::SearchPlugin>()});
    auto tr = state.tr();
    tr.set_selection(selection);
    if (!search_query.empty()) tr.set_meta("setSearchQuery", search_query);
    state = state.apply(tr);
    return Editor::create(std::move(state), {}, EditorStyle{}, editor_core::extensions::default_extensions());
  }

  // Builds the page and answers the indices of the body blocks it built.
  toolkit::Element view(ViewOptions options, std::vector<std::size_t>* built_blocks = nullptr) {
    built->clear();
    std::optional<toolkit::Element> extra;
    if (options.extra_element) extra.emplace(toolkit::space(toolkit::Fill, toolkit::fixed(120)));
    toolkit::Element page = editor.view(nullptr, {}, editor::TagInputState{}, editor::TagScope{}, options.header_only,
                                        options.hide_header, std::move(extra));
    if (built_blocks != nullptr) {
      built_blocks->clear();
      for (const std::size_t position : *built) built_blocks->push_back((position - 8) / 12);
    }
    return page;
  }
  std::vector<std::size_t> built_indices(ViewOptions options = ViewOptions{}) {
    std::vector<std::size_t> indices;
    (void)view(options, &indices);
    return indices;
  }
};

// The bounds of every widget with an id, as the window sees them.
class IdBounds final : public toolkit::Operation {
 public:
  void container(const toolkit::Id* id, const toolkit::Rectangle& bounds,
                 const std::function<void(toolkit::Operation&)>& children) override {
    if (id != nullptr) bounds_[id->str()] = bounds;
    children(*this);
  }
  const toolkit::Rectangle& of(std::size_t position) const { return bounds_.at(fmt::format("block {}", position)); }

 private:
  std::map<std::string, toolkit::Rectangle> bounds_;
};

// The laid-out page column (the title, header rows, strip and body) and the bottom space, in window coordinates.
struct PageParts {
  toolkit::Rectangle column;
  toolkit::Rectangle bottom_space;
};

PageParts page_parts(const toolkit::Node& root) {
  const toolkit::Node& padded = root.children.at(0);
  const toolkit::Node& outer_column = padded.children.at(0);
  const toolkit::Vector offset{root.bounds.x + padded.bounds.x + outer_column.bounds.x,
                               root.bounds.y + padded.bounds.y + outer_column.bounds.y};
  return {outer_column.children.at(0).bounds.translated(offset), outer_column.children.at(1).bounds.translated(offset)};
}

TEST(EditorViewTest, TheWindowFollowsTheScrollOffsetBelowTheHeader) {
  struct Case {
    const char* what;
    std::size_t blocks;
    std::pair<float, float> scroll_viewport;
    bool extra_element;
    std::vector<std::size_t> built;
  };
  const std::vector<Case> cases{
      {"50 blocks are built whole", 50, {3000.0f, 800.0f}, false, block_range(0, 49)},
      // Before the first scroll report the viewport is 800 high: [0, 1600] of the body holds blocks 0 to 44.
      {"51 blocks at the default viewport", 51, {0.0f, 800.0f}, false, block_range(0, 44)},
      {"no viewport height yet", 51, {0.0f, 0.0f}, false, block_range(0, 50)},
      // The header and title take 112: an offset of 112 + 3600 is 3600 into the body, whose window [2800, 5200]
      // holds blocks 77 (top 2772, bottom 2808) to 144 (top 5184).
      {"the offset is measured from the body's top", 400, {kBodyTop + 3600.0f, 800.0f}, false, block_range(77, 144)},
      // The extra element adds 120 above the body: the same offset is 120 less far into it.
      {"an extra element moves the body down", 400, {kBodyTop + 3600.0f, 800.0f}, true, block_range(74, 141)},
      {"an offset past the end of a shortened document", 60, {100000.0f, 800.0f}, false, block_range(0, 59)},
  };
  for (const auto& c : cases) {
    ViewedEditor viewed{numbered_doc(c.blocks)};
    viewed.editor.scroll_viewport = c.scroll_viewport;
    EXPECT_EQ(viewed.built_indices({.extra_element = c.extra_element}), c.built) << c.what;
  }
}

TEST(EditorViewTest, TheCaretSelectionMatchAndCollaboratorsForceTheirBlocks) {
  const Node doc = numbered_doc(400);
  {
    ViewedEditor viewed{doc, Selection::cursor(block_start(350) + 3), "Block 0300"};
    viewed.editor.collaborator_cursors = {{"Ada", "#FF0000", block_start(200) + 1}, {"Bob", "#00FF00", 3}};
    std::vector<std::size_t> expected = block_range(0, 44);
    expected.insert(expected.end(), {200, 300, 350});
    EXPECT_EQ(viewed.built_indices(), expected);
  }
  {
    // A selection over 200 blocks is built whole.
    ViewedEditor viewed{doc, Selection::text(block_start(100) + 1, block_start(299) + 1)};
    std::vector<std::size_t> expected = block_range(0, 44);
    for (const std::size_t i : block_range(100, 299)) expected.push_back(i);
    EXPECT_EQ(viewed.built_indices(), expected);
  }
  {
    // One over 300 blocks (5 to 304) only within w = 44 of the window [0, 44], and the head's block.
    ViewedEditor viewed{doc, Selection::text(block_start(5) + 1, block_start(304) + 1)};
    std::vector<std::size_t> expected = block_range(0, 88);
    expected.push_back(304);
    EXPECT_EQ(viewed.built_indices(), expected);
  }
}

// Between two built blocks lies one space of exactly the skipped blocks' heights: measured where the cache has
// them, estimated where not; so every built block sits where the whole document would put it.
TEST(EditorViewTest, SpacesStandForTheSkippedBlocksMeasuredOrEstimated) {
  const std::size_t count = 300;
  ViewedEditor viewed{numbered_doc(count), Selection::cursor(block_start(0) + 2)};
  const auto check_frame = [&](float scroll_offset) {
    SCOPED_TRACE(scroll_offset);
    viewed.editor.scroll_viewport = {scroll_offset, 800.0f};
    std::vector<std::size_t> built;
    toolkit::testing::Simulator sim{viewed.view({}, &built), {816, 20000}};
    IdBounds bounds;
    sim.operate(bounds);
    ASSERT_EQ(built.front(), 0u);  // the caret's block
    ASSERT_GT(built.size(), 2u);

    const auto skipped_height = [&](std::size_t block) {
      return viewed.editor.height_cache->height(block_start(block)).value_or(kEstimate);
    };
    const float first_top = bounds.of(block_start(0)).y;
    float expected_top = first_top;
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (next < built.size() && built[next] == i) {
        EXPECT_FLOAT_EQ(bounds.of(block_start(i)).y, expected_top) << "block " << i;
        expected_top += kDrawnHeight;
        ++next;
      } else {
        expected_top += skipped_height(i);
      }
    }
    const PageParts parts = page_parts(sim.layout());
    EXPECT_FLOAT_EQ(parts.column.y + parts.column.height, expected_top);
    // What was laid out is now measured.
    for (const std::size_t i : built) EXPECT_EQ(viewed.editor.height_cache->height(block_start(i)), kDrawnHeight);
  };
  check_frame(0.0f);
  check_frame(5000.0f);  // the first window's blocks are measured now, the rest still estimated
  check_frame(9000.0f);
  EXPECT_EQ(viewed.editor.height_cache_key, (std::pair<std::uint64_t, std::uint64_t>{count, document_end(count)}));

  // Another block count empties the cache at the next view.
  ViewedEditor shorter{numbered_doc(count - 1)};
  shorter.editor.height_cache = viewed.editor.height_cache;
  shorter.editor.height_cache_key = viewed.editor.height_cache_key;
  (void)shorter.view({});
  EXPECT_TRUE(shorter.editor.height_cache->borrow()->empty());
}

TEST(EditorViewTest, AnEmptyTitleShowsUntitledUnlessItHoldsTheCaret) {
  toolkit::test::register_bundled_fonts();
  // Collects the texts on the page and where they are.
  class Texts final : public toolkit::Operation {
   public:
    void text(const toolkit::Id*, const toolkit::Rectangle& bounds, const std::string& content) override {
      found.emplace(content, bounds);
    }
    std::map<std::string, toolkit::Rectangle> found;
  };

  // The title spans 1 to 3, the paragraph 3 to 9.
  const Node untitled = t::doc(t::title(), t::p("Body"), t::p());
  {
    ViewedEditor viewed{untitled, Selection::cursor(5)};  // in the paragraph
    toolkit::testing::Simulator sim{viewed.view({}), {816, 600}};
    Texts texts;
    sim.operate(texts);
    ASSERT_TRUE(texts.found.contains("Untitled"));
    sim.click(texts.found.at("Untitled").center());
    EXPECT_EQ(sim.messages<EditorMessage>(),
              (std::vector<EditorMessage>{EditorMessage{EditorMessage::TextPressed{0.0f, 1, 0}}}));
  }
  {
    // A selection that starts where the title ends lies outside it.
    ViewedEditor viewed{untitled, Selection::node(3, 6)};
    toolkit::testing::Simulator sim{viewed.view({}), {816, 600}};
    Texts texts;
    sim.operate(texts);
    EXPECT_TRUE(texts.found.contains("Untitled"));
  }
  {
    ViewedEditor viewed{untitled, Selection::cursor(2)};
    toolkit::testing::Simulator sim{viewed.view({}), {816, 600}};
    Texts texts;
    sim.operate(texts);
    EXPECT_FALSE(texts.found.contains("Untitled"));
    sim.draw_calls();
    EXPECT_TRUE(viewed.editor.caret_bounds->has_value());  // the empty title drew the caret
  }
}

TEST(EditorViewTest, HeaderOnlyAndTheSpaceUnderTheLastBlock) {
  struct Case {
    const char* what;
    std::size_t blocks;
    bool header_only;
    bool bubble_menu;
    float bottom_space;
  };
  // With the tag row (24 + 16) the page's estimate is the running height (the top padding, title, tag row, strip
  // and blocks) and both paddings again.
  const std::vector<Case> cases{
      {"a short page", 1, false, false, 0.0f},
      // 40 + 60 + 40 + 12 + 36 × 4 + 40 = 336, and 372 with one block more.
      {"a page estimated at 336", 4, false, false, 0.0f},
      {"a page estimated at 372", 5, false, false, 250.0f},
      {"an open bubble menu under a short page", 1, false, true, 200.0f},
      {"an open bubble menu under a long page", 20, false, true, 250.0f},
      // Header only: the sum of every block's estimate (title included) and both paddings, 40 + 60 + 36 × blocks.
      {"header only, estimated at 316", 6, true, false, 0.0f},
      {"header only, estimated at 352", 7, true, false, 250.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ViewedEditor viewed{numbered_doc(c.blocks)};
    if (c.bubble_menu) viewed.editor.bubble_menu_key = "link";
    std::vector<std::size_t> built;
    toolkit::testing::Simulator sim{viewed.view({.header_only = c.header_only, .hide_header = false}, &built),
                                    {816, 4000}};
    const PageParts parts = page_parts(sim.layout());
    EXPECT_FLOAT_EQ(parts.bottom_space.height, c.bottom_space);
    if (c.header_only) {
      EXPECT_TRUE(built.empty());
      EXPECT_EQ(sim.layout().children.at(0).children.at(0).children.at(0).children.size(), 2u);  // title, tag row
    } else {
      EXPECT_EQ(built.size(), c.blocks);
    }
    if (c.bottom_space > 0.0f) {
      sim.click(parts.bottom_space.center());
      EXPECT_EQ(sim.messages<EditorMessage>(),
                (std::vector<EditorMessage>{EditorMessage{EditorMessage::ClickBelowContent{}}}));
    }
  }
}

}  // namespace
}  // namespace editor_widgets

namespace editor_widgets {
namespace {

// The view keeps the estimates of blocks the next document still shares; whatever changed, the heights must be
// what estimating every block afresh gives.
TEST(EditorViewTest, KeptEstimatesEqualFreshOnesAfterEveryKindOfChange) {
  const Node first = numbered_doc(60);
  std::vector<Node> blocks;
  for (const Node& block : first.content()) blocks.push_back(block);  // shares each block
  const auto doc_of = [](const std::vector<Node>& children) {
    std::vector<t::Child> args(children.begin(), children.end());
    return t::node("doc", {}, std::move(args));
  };
  const auto with = [&](auto change) {
    std::vector<Node> changed = blocks;
    change(changed);
    return doc_of(changed);
  };
  const Node long_text = t::p(std::string(400, 'x'));
  struct Case {
    const char* what;
    Node doc;
    std::function<void(Editor&)> restyle;
  };
  const std::vector<Case> cases{
      {"unchanged", doc_of(blocks), {}},
      {"one block's text grows", with([&](auto& c) { c[10] = long_text; }), {}},
      {"a block inserted at the front", with([&](auto& c) { c.insert(c.begin() + 1, long_text); }), {}},
      {"blocks deleted in the middle", with([&](auto& c) { c.erase(c.begin() + 20, c.begin() + 30); }), {}},
      {"the title changed", with([&](auto& c) { c[0] = t::title(std::string(300, 'T')); }), {}},
      {"a heading in place of the last block", with([&](auto& c) { c.back() = t::h(1, "x"); }), {}},
      {"the same blocks in another order", with([&](auto& c) { std::swap(c[5], c[50]); c[5] = long_text; }), {}},
      {"a larger font", doc_of(blocks), [](Editor& e) { e.style.font_size = 20.0; }},
      {"a narrower page", doc_of(blocks), [](Editor& e) { e.set_viewport_width(400.0f); }},
      {"the title gone", with([&](auto& c) { c.erase(c.begin()); }), {}},
      {"every block new", numbered_doc(55), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ViewedEditor viewed{first};
    (void)viewed.view({});  // the first document's estimates are known now
    viewed.editor.state = EditorState::create(c.doc, t::schema());
    if (c.restyle) c.restyle(viewed.editor);
    const std::size_t first = c.doc.child(0).type_name() == "title" ? 1 : 0;
    std::vector<float> fresh;
    for (std::size_t i = first; i < c.doc.child_count(); ++i) fresh.push_back(viewed.editor.estimate_block_height(c.doc.child(i)));
    EXPECT_EQ(viewed.editor.body_block_heights(), fresh);
    // Each paragraph is built at its start position in the new document (a viewport of no height builds them all).
    const auto positions = Editor::body_block_positions(c.doc);
    std::vector<std::size_t> paragraphs;
    for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
      if (c.doc.child(first + i).type_name() == "paragraph") paragraphs.push_back(positions[i]);
    }
    viewed.editor.scroll_viewport = {0.0f, 0.0f};
    (void)viewed.view({});
    EXPECT_EQ(*viewed.built, paragraphs);
  }
}

}  // namespace
}  // namespace editor_widgets

namespace editor_widgets {
namespace {

// Where the texts of the page and its pop-ups were laid out.
class TextBounds final : public toolkit::Operation {
 public:
  void text(const toolkit::Id*, const toolkit::Rectangle& bounds, const std::string& content) override {
    found[content] = bounds;
  }
  std::map<std::string, toolkit::Rectangle> found;
};

std::optional<toolkit::Point> link_editor_origin(toolkit::testing::Simulator& sim) {
  TextBounds texts;
  sim.operate(texts);
  const auto label = texts.found.find("Page or URL");
  if (label == texts.found.end()) return std::nullopt;
  // The address label is the panel's first child, inside its padding of 12 and 14.
  return toolkit::Point{label->second.x - 14.0f, label->second.y - 12.0f};
}

toolkit::Element page_of(const Editor& editor) {
  return editor.view(nullptr, {}, editor::TagInputState{}, editor::TagScope{}, false, true);
}

// The link editor opens 2 px under the caret the text drew, centred on it, and stays inside the window: above the
// caret near the bottom, pushed in at the sides. It shows only for an open link menu, a known caret and a button
// that is up.
TEST(EditorViewTest, TheLinkEditorSitsUnderTheCaretInsideThePage) {
  toolkit::test::register_bundled_fonts();
  constexpr toolkit::Size window{816, 600};
  toolkit::testing::Simulator alone{editor::link_editor("https://a.example", "a link", EditorPalette::light()),
                                    window};
  const toolkit::Size panel = alone.layout().bounds.size();
  ASSERT_FLOAT_EQ(panel.width, 308.0f);

  // "Title", then a paragraph "see a link here" whose "a link" (positions 13 to 19) carries the link.
  const Node doc = t::doc(t::title("Title"), t::p("see ", t::link("https://a.example", "a link"), " here"), t::p());
  Editor editor = ViewedEditor::make_editor(doc, Selection::cursor(15), "");
  editor.bubble_menu_key = "link";
  editor.bubble_menu_state = LinkBubbleState::for_link("https://a.example", "", "a link", 13, 19);

  // Before the text has drawn its caret there is nothing to anchor to.
  toolkit::testing::Simulator sim{page_of(editor), window};
  EXPECT_FALSE(link_editor_origin(sim).has_value());
  sim.draw_calls();
  ASSERT_TRUE(editor.caret_bounds->has_value());
  const toolkit::Rectangle drawn = **editor.caret_bounds;
  sim.rebuild(page_of(editor));
  EXPECT_EQ(link_editor_origin(sim),
            (toolkit::Point{std::max(drawn.x - panel.width / 2, 0.0f), drawn.y + drawn.height + 2}));

  struct Placement {
    const char* what;
    toolkit::Rectangle caret;
    toolkit::Point expected;
  };
  const std::vector<Placement> placements{
      {"below", {300, 100, 1, 20}, {300 - 154, 122}},
      // Above the anchor point, the caret's bottom: the panel then covers the caret's line.
      {"above, near the bottom", {300, 560, 1, 20}, {300 - 154, 580 - 2 - panel.height}},
      {"at the right edge", {800, 100, 1, 20}, {816 - 308, 122}},
      {"at the left edge", {5, 100, 1, 20}, {0, 122}},
  };
  for (const auto& p : placements) {
    SCOPED_TRACE(p.what);
    *editor.caret_bounds = p.caret;
    sim.rebuild(page_of(editor));
    EXPECT_EQ(link_editor_origin(sim), std::optional{p.expected});
  }

  struct Hidden {
    const char* what;
    std::function<void(Editor&)> change;
  };
  const std::vector<Hidden> hidden{
      {"the button is down", [](Editor& e) { e.mouse_down = true; }},
      {"another menu", [](Editor& e) { e.bubble_menu_key = "image"; }},
      {"no menu", [](Editor& e) { e.bubble_menu_key.reset(); }},
      {"a state of another kind", [](Editor& e) { e.bubble_menu_state = std::string{"link"}; }},
      {"no caret", [](Editor& e) { e.caret_bounds->reset(); }},
  };
  for (const auto& h : hidden) {
    SCOPED_TRACE(h.what);
    Editor shown = ViewedEditor::make_editor(doc, Selection::cursor(15), "");
    shown.bubble_menu_key = "link";
    shown.bubble_menu_state = LinkBubbleState::for_link("https://a.example", "", "a link", 13, 19);
    *shown.caret_bounds = toolkit::Rectangle{300, 100, 1, 20};
    h.change(shown);
    toolkit::testing::Simulator page{page_of(shown), window};
    EXPECT_FALSE(link_editor_origin(page).has_value());
  }
}

}  // namespace
}  // namespace editor_widgets
