// The editor's construction, its queries and setters, the palette switch, and the collaborative constructor over a
// session opened from a cached page.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <base/clock.hpp>
#include <base/log.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core/model/transaction.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_headless/builder.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "editor_widgets/editor.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "fake_pool.hpp"
#include "editor_widgets/editor_manager.hpp"
#include "ui_extensions/appearance.hpp"

namespace editor_widgets {
namespace {

namespace t = editor_core::test;
using editor_core::model::EditorState;
using editor_core::model::Node;
using editor_core::model::Selection;
using renderers::MarkStyle;

// Two tests depend on this list. The construction test takes it as the exact set of chords in the
// editor's keymap, so a binding added to or dropped from the editor must be mirrored here. The
// last test runs each key against several documents. The collaborative test repeats the length as
// a literal 20.
const std::vector<std::string> kKeyStrings{
    "ArrowLeft",      "ArrowRight",          "ArrowUp",         "ArrowDown",          "Shift-ArrowLeft",
    "Shift-ArrowRight", "Shift-ArrowUp",     "Shift-ArrowDown", "Alt-ArrowLeft",      "Alt-ArrowRight",
    "Shift-Alt-ArrowLeft", "Shift-Alt-ArrowRight", "Mod-ArrowLeft", "Mod-ArrowRight", "Shift-Mod-ArrowLeft",
    "Shift-Mod-ArrowRight", "Enter",         "Alt-Backspace",   "Mod-Backspace",      "Backspace"};

// The selection goes in through a transaction on a freshly created state. The default cursor at 2
// is the start of the first block's text, because that block opens at 1.
EditorState state_of(const Node& doc, Selection selection = Selection::cursor(2)) {
  auto state = EditorState::create(doc, t::schema());
  auto tr = state.tr();
  tr.set_selection(selection);
  return state.apply(tr);
}

// The extensions' key bindings, as an editing core merges them.
KeyCommands extension_commands(const EditorState& state) {
  // The core is local and dies on return, so its key bindings are handed out by value.
  editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), state, {});
  return core.keymap();
}

// Tests that compare times pass a ManualClock, declared before the editor so that it is destroyed
// after it. The others use the real clock.
Editor editor_for(const Node& doc, Selection selection = Selection::cursor(2),
                  const base::Clock& clock = base::real_clock()) {
  EditorState state = state_of(doc, selection);
  // The commands must be built before the next statement moves the state away.
  KeyCommands commands = extension_commands(state);
  return Editor::create(std::move(state), std::move(commands), EditorStyle{},
                        editor_core::extensions::default_extensions(), clock);
}

// Many positions in the tests are counted by hand from this document: title at 1, paragraph at 4,
// text from 5 to its end at 11. Changing a character here shifts them. It is static because
// callers keep references and pointers to it.
const Node& simple_doc() {
  static const Node doc = t::doc(t::title("T"), t::p("ab", t::bold("cd"), "ef"));
  return doc;
}

// ---- Construction

TEST(EditorTest, ANewEditorHasItsBindingsRenderersAndInitialValues) {
  base::ManualClock clock;
  // The flag outlives a test and is read when an editor is built, so it is set before construction
  // to make the light palette expected below independent of test order.
  ui_extensions::set_dark_mode(false);
  Editor editor = editor_for(simple_doc(), Selection::cursor(2), clock);

  // Both sides are compared as sets of canonical chords, so neither the order of the bindings nor
  // the spelling of the modifiers in the list matters.
  std::set<std::string> bound;
  for (const auto& [chord, command] : editor.keymap.bindings()) bound.insert(chord);
  std::set<std::string> expected;
  for (const auto& key : kKeyStrings) expected.insert(editor_core::model::canonical_chord(key));
  EXPECT_EQ(bound, expected);
  EXPECT_FALSE(editor.keymap.find("Tab"));
  // Mod-b is absent from the keymap's expected set above yet present here: the extensions'
  // bindings are kept in a map of their own, apart from the keymap.
  EXPECT_TRUE(editor.commands.contains("Mod-b"));

  // The count together with the eight distinct names looked up below pins the set exactly. A ninth
  // renderer fails here, a missing one in the loop.
  EXPECT_EQ(editor.renderers.block_renderer_count(), 8u);
  for (const char* name : {"blockquote", "image", "horizontal_rule", "task_list", "code_block", "table",
                           "bullet_list", "ordered_list"}) {
    EXPECT_TRUE(editor.renderers.block_renderer(name)) << name;
  }
  EXPECT_FALSE(editor.renderers.block_renderer("paragraph"));
  EXPECT_EQ(editor.renderers.mark_renderer_count(), 7u);
  EXPECT_EQ(editor.renderers.text_style_count(), 6u);
  EXPECT_EQ(editor.input_rules.size(), t::default_input_rules().size());
  EXPECT_EQ(editor.extensions.size(), editor_core::extensions::default_extensions().size());
  EXPECT_EQ(editor.bubble_menus.plugins().size(), 1u);

  EXPECT_EQ(editor.palette, EditorPalette::light());
  EXPECT_EQ(editor.fonts, EditorFonts::from_style(EditorStyle{}));
  EXPECT_EQ(editor.style, EditorStyle{});
  ASSERT_TRUE(editor.providers.image && editor.providers.clipboard && editor.providers.url_opener);
  ASSERT_TRUE(editor.caret_bounds && editor.caret_line_info && editor.height_cache);
  EXPECT_FALSE(editor.caret_bounds->has_value());
  EXPECT_TRUE(editor.height_cache->borrow()->empty());
  // The key holds the block count and end position of the last validated document. It is still
  // zero because construction validates none.
  EXPECT_EQ(editor.height_cache_key, (std::pair<std::uint64_t, std::uint64_t>{0, 0}));

  EXPECT_EQ(editor.viewport_width, 640.0f);
  EXPECT_FALSE(editor.pending_viewport_width);
  EXPECT_EQ(editor.scroll_viewport, (std::pair{0.0f, 800.0f}));
  EXPECT_EQ(editor.resize_handle, 4);
  EXPECT_EQ(editor.click_count, 0);
  EXPECT_TRUE(editor.focused);
  EXPECT_TRUE(editor.caret_visible);
  EXPECT_TRUE(editor.caret_bias_forward);
  EXPECT_FALSE(editor.caret_accent);
  EXPECT_FALSE(editor.images_requested);
  EXPECT_FALSE(editor.bubble_menu_state.has_value());
  EXPECT_FALSE(editor.session);
  EXPECT_TRUE(editor.svg_images.empty() && editor.loading_images.empty() && editor.failed_images.empty() &&
              editor.image_entries.empty() && editor.uploading_images.empty() &&
              editor.upload_failed_images.empty() && editor.table_scroll_offsets.empty());
  // The manual clock has not been advanced, so the three timestamps can be compared for equality
  // with its present time.
  EXPECT_EQ(editor.last_activity_at, clock.steady_now());
  EXPECT_EQ(editor.last_click_at, clock.steady_now());
  EXPECT_EQ(editor.last_resize_at, clock.steady_now());
}

// The flag is switched back before anything is checked, so the expectations also show that the
// palette and the mark colours are fixed at construction and do not follow the flag afterwards.
TEST(EditorTest, TheDarkModeFlagChoosesThePaletteAndTheMarkColours) {
  ui_extensions::set_dark_mode(true);
  Editor dark = editor_for(simple_doc());
  ui_extensions::set_dark_mode(false);
  EXPECT_EQ(dark.palette, EditorPalette::dark());
  EXPECT_EQ(dark.palette[4], toolkit::Color::from_rgb8(0x1E, 0x1E, 0x20));
  EXPECT_FLOAT_EQ(dark.palette[22].a, 0.4f);
  // The first star opens the lookup's result and the second the pointer it holds, which leaves the
  // function that turns a mark into its style.
  const auto code = (**dark.renderers.mark_renderer("code"))(t::mark("code"));
  EXPECT_EQ(code, (MarkStyle{.color = toolkit::Color::from_rgb8(180, 140, 160),
                             .background = toolkit::Color::from_rgb8(42, 42, 46),
                             .code = true}));
  EXPECT_EQ((**dark.renderers.mark_renderer("bold"))(t::mark("bold")), MarkStyle{.bold = true});
}

// ---- Queries

TEST(EditorTest, IsMarkActiveReadsTheRangeOrTheStoredMarks) {
  // title "T" at 1 (size 3); the paragraph at 4: "ab" 5-6, bold "cd" 7-8, "ef" 9-10.
  struct Case {
    const char* what;
    Selection selection;
    bool store_bold;
    bool bold;
  };
  // A caret answers from the stored marks, so position 8, between the "c" and the "d", is not bold
  // by itself. A range answers from the text it covers, whichever end is the head: 10 back to 4
  // takes in the bold run at 7 to 9. The end is exclusive, so 5 to 7 covers just "ab" and stays
  // plain even with bold stored.
  const std::vector<Case> cases{
      {"caret inside bold text, nothing stored", Selection::cursor(8), false, false},
      {"caret with bold stored", Selection::cursor(5), true, true},
      {"head before anchor covers the bold run", Selection::text(10, 4), false, true},
      {"a range ends before the bold run", Selection::text(5, 7), false, false},
      {"a range ignores stored marks", Selection::text(5, 7), true, false},
  };
  for (const auto& c : cases) {
    Editor editor = editor_for(simple_doc(), c.selection);
    if (c.store_bold) {
      auto tr = editor.state.tr();
      tr.set_stored_marks(editor_core::model::MarkList{t::mark("bold")});
      editor.state = editor.state.apply(tr);
    }
    EXPECT_EQ(editor.is_mark_active("bold"), c.bold) << c.what;
    EXPECT_FALSE(editor.is_mark_active("italic")) << c.what;
    // A mark name that the schema may not know gives false, not an error.
    EXPECT_FALSE(editor.is_mark_active("sparkle")) << c.what;
  }
}

// The image stands directly in the document, so "doc" is the active ancestor and "paragraph" is
// not, although paragraphs lie on both sides of it.
TEST(EditorTest, ANodeSelectionOfAnImageTestsTheImageItself) {
  // title "T" at 1 (size 3), paragraph "a" at 4 (size 3), the image at 7 (size 2).
  const Node doc = t::doc(t::title("T"), t::p(t::bold("a")), t::image("x.png"), t::p("z"));
  Editor editor = editor_for(doc, Selection::node(7, 2));
  // This confirms that the transaction kept the node selection. If it had become a cursor, the
  // negative answers below would prove nothing.
  ASSERT_EQ(editor.state.selection(), Selection::node(7, 2));
  EXPECT_FALSE(editor.is_mark_active("bold"));  // the bold text before the image is outside 7 to 9
  EXPECT_TRUE(editor.is_node_active("doc"));
  EXPECT_FALSE(editor.is_node_active("paragraph"));
  // The children count from the title at 0, so 2 is the image, which an extension claims, and 1 is
  // the paragraph, which none does.
  EXPECT_TRUE(Editor::extension_claims_node(editor.extensions, doc.content().child(2)));
  EXPECT_FALSE(Editor::extension_claims_node(editor.extensions, doc.content().child(1)));
}

TEST(EditorTest, IsNodeActiveWalksFromTheDocumentDown) {
  const Node doc = t::doc(t::title("T"), t::blockquote(t::bullet_list(t::li(t::p("item")))), t::p("after"));
  // One past the start of the text puts the cursor between "i" and "t", with the paragraph, list
  // item, list and quote all as ancestors.
  const std::size_t in_item = t::position_of(doc, "item") + 1;
  const std::size_t after = t::position_of(doc, "after");
  struct Case {
    std::size_t from;
    const char* name;
    bool active;
  };
  const std::vector<Case> cases{
      {in_item, "doc", true},       {in_item, "blockquote", true}, {in_item, "bullet_list", true},
      {in_item, "list_item", true}, {in_item, "paragraph", true},  {in_item, "ordered_list", false},
      {after, "doc", true},         {after, "blockquote", false},  {after, "paragraph", true},
      {in_item, "no_such_type", false},
  };
  for (const auto& c : cases) {
    Editor editor = editor_for(doc, Selection::cursor(c.from));
    EXPECT_EQ(editor.is_node_active(c.name), c.active) << c.name << " at " << c.from;
  }
}

// ---- Setters

TEST(EditorTest, TheViewportWidthIsCappedAndOnlyARealChangeEmptiesTheHeightCache) {
  base::ManualClock clock;
  Editor editor = editor_for(simple_doc(), Selection::cursor(2), clock);
  editor.style.padding.left = 48.0;
  editor.style.padding.right = 48.0;
  // A pending width left by an earlier resize must be dropped once a width is set directly, which
  // is checked after the first call.
  editor.pending_viewport_width = 1.0f;

  // With paddings of 48 on each side the cap is 816, leaving 720 for the text, so a request for
  // 2000 is cut down to it.
  editor.set_viewport_width(2000.0f);
  EXPECT_EQ(editor.viewport_width, 816.0f);
  EXPECT_FALSE(editor.pending_viewport_width);
  (*editor.height_cache->borrow_mut())[1] = 24.0f;
  // The change is judged after capping: 2000 becomes 816 again, equal to the current width, so the
  // cached height survives.
  editor.set_viewport_width(2000.0f);
  EXPECT_EQ(editor.height_cache->borrow()->size(), 1u);
  // A difference of 0.1 below the cap already counts as a change, because line breaks, and with
  // them the heights, may move.
  editor.set_viewport_width(815.9f);
  EXPECT_EQ(editor.viewport_width, 815.9f);
  EXPECT_TRUE(editor.height_cache->borrow()->empty());
  // Not-a-number must not be stored, since it would spoil later width arithmetic and comparisons.
  // It ends up as the cap.
  editor.set_viewport_width(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(editor.viewport_width, 816.0f);

  (*editor.height_cache->borrow_mut())[1] = 24.0f;
  // Moving the clock makes the resize time differ from the construction time, so the check on
  // last_resize_at can't pass by accident.
  clock.advance(std::chrono::milliseconds(40));
  // 5000 is capped to the current 816. The pending width and the resize time are recorded even so,
  // while the cache keeps its entry because the width is the same.
  editor.resize_viewport(5000.0f);
  EXPECT_EQ(editor.viewport_width, 816.0f);
  EXPECT_EQ(editor.pending_viewport_width, 816.0f);
  EXPECT_EQ(editor.last_resize_at, clock.steady_now());
  EXPECT_EQ(editor.height_cache->borrow()->size(), 1u);
  // 600 lies below the cap and differs from 816, so the pending width takes it as it is and the
  // cache is emptied.
  editor.resize_viewport(600.0f);
  EXPECT_EQ(editor.pending_viewport_width, 600.0f);
  EXPECT_TRUE(editor.height_cache->borrow()->empty());
}

// ---- Block heights

std::string repeated(std::string_view piece, std::size_t times) {
  // The piece is repeated, not its bytes: 200 times a two-byte character gives 400 bytes, which is
  // the number the line estimate works with.
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// With the default style (font 16, line height 1.5, block spacing 12, paddings 80) and the initial width 640, a
// line of body text is 24 high and holds 480 / (16 × 0.48) = 62.5 bytes.
TEST(EditorTest, BlockHeightEstimates) {
  Editor editor = editor_for(simple_doc());
  // The level is passed as raw JSON so that the table can also try null, text and numbers out of
  // range.
  const auto heading = [](const editor_core::model::JsonValue& level) {
    return t::node("heading", {{"level", level}}, {t::text("x")});
  };
  const auto image = [](const editor_core::model::JsonValue& height) {
    return t::node("image", {{"src", "a.png"}, {"height", height}}, {});
  };
  struct Case {
    const char* what;
    Node node;
    float height;
  };
  // Leaf estimates end with one spacing of 12. 63 bytes over 62.5 a line round up to two lines: 2
  // × 24 + 12 = 60. An image without a numeric height counts as 200, and a negative height is not
  // clamped: -20 + 12 = -8. Table rows count 40 each, and a table without rows is sized like one
  // row. Level 258 gives 2, its remainder by 256, while 2^63 doesn't fit a signed 64-bit integer
  // and falls back to level 1. In the list, the paragraph's 36 gains 12 for the item and 12 for
  // the list.
  const std::vector<Case> cases{
      {"rule", t::hr(), 13.0f},
      {"image without height", t::image("a.png"), 212.0f},
      {"image height 320", image(320), 332.0f},
      {"image height -20", image(-20), -8.0f},
      {"image height 12.5", image(12.5), 24.5f},
      {"image height as text", image("320"), 212.0f},
      {"table without rows", t::table(), 52.0f},
      {"table of three rows", t::table(t::table_row(t::table_cell(t::p("a"))), t::table_row(t::table_cell(t::p("b"))),
                                       t::table_row(t::table_cell(t::p("c")))),
       132.0f},
      {"empty paragraph", t::p(), 36.0f},
      {"62 bytes on one line", t::p(repeated("a", 62)), 36.0f},
      {"63 bytes on two lines", t::p(repeated("a", 63)), 60.0f},
      {"200 one-byte characters", t::p(repeated("a", 200)), 4 * 24.0f + 12.0f},
      {"200 two-byte characters count 400", t::p(repeated("\u00e9", 200)), 7 * 24.0f + 12.0f},
      {"marked runs add up", t::p(repeated("a", 40), t::bold(repeated("b", 40))), 60.0f},
      // Scaled text: the title and headings by their style's scale, code blocks smaller.
      {"title", t::title("T"), 48.0f + 12.0f},
      {"empty code block", t::code_block(), 20.4f + 12.0f},
      // Headings: level 1 and an unreadable level add spacing × (1.1 + 0.9), level 2 × (1.05 + 0.9), others
      // × (1 + 0.9).
      {"heading 1", heading(1), 48.0f + 24.0f},
      {"heading 2", heading(2), 36.0f + 23.4f},
      {"heading 3", heading(3), 30.0f + 22.8f},
      {"heading 5", heading(5), 24.0f + 22.8f},
      {"heading 258 reads as 2", heading(258), 36.0f + 23.4f},
      {"heading without level", heading(nullptr), 48.0f + 24.0f},
      {"heading level as text", heading("2"), 48.0f + 24.0f},
      {"heading level 2^63", heading(std::uint64_t{1} << 63), 48.0f + 24.0f},
      // Containers: their children's estimates and one spacing more per level.
      {"quote of two paragraphs", t::blockquote(t::p("a"), t::p()), 36.0f + 36.0f + 12.0f},
      {"list of one item", t::bullet_list(t::li(t::p("a"))), 36.0f + 12.0f + 12.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(editor.estimate_block_height(c.node), c.height) << c.what;

  // The text width follows the viewport and never drops below 100: 100 / 7.68 bytes a line.
  editor.set_viewport_width(200.0f);
  // 200 less the paddings of 160 would leave 40, so the floor of 100 applies. That is about 13.02
  // bytes a line, and 200 bytes need 15.4, rounded up to 16 lines.
  EXPECT_FLOAT_EQ(editor.estimate_block_height(t::p(repeated("a", 200))), 16 * 24.0f + 12.0f);
}

TEST(EditorTest, AMeasuredHeightReplacesTheCachedOneOnlyWhenItMovesHalfAUnit) {
  Editor editor = editor_for(simple_doc());
  // The element has a fixed height and reports what layout gives it to the editor's own cache
  // under key 9, so no real block needs to be drawn.
  const auto block = [&](float height) {
    return toolkit::Element(ui_extensions::measured_block::measured_block(toolkit::space(toolkit::Fill, toolkit::fixed(height)),
                                                                          editor.height_cache, 9));
  };
  // Building the simulator lays the element out, which already stores the first height.
  toolkit::testing::Simulator sim{block(48.0f), {400, 300}};
  EXPECT_EQ(editor.height_cache->height(9), 48.0f);
  sim.rebuild(block(48.3f));
  EXPECT_EQ(editor.height_cache->height(9), 48.0f);
  // The comparison is with the cached 48.0, not with the last measured 48.3. The step from 48.3 is
  // just 0.3, but the distance from the cache is 0.6, so small drifts can't add up unnoticed.
  sim.rebuild(block(48.6f));
  EXPECT_EQ(editor.height_cache->height(9), 48.6f);
}

TEST(EditorTest, TheHeightCacheIsEmptiedOnlyWhenTheBlockCountOrTheEndChanges) {
  Editor editor = editor_for(simple_doc());
  // The positions list the start of each body block and then the end of the last one, so the block
  // count is one less than the size, and the final entry is the end.
  const auto validate = [&](const Node& doc) {
    const auto positions = Editor::body_block_positions(doc);
    editor.validate_height_cache(positions.size() - 1, positions.back());
  };
  // Position 5 is a mere marker. No block of the base document starts there, and validation
  // doesn't look at single entries.
  const auto cache_kept = [&] { return editor.height_cache->height(5).has_value(); };

  const Node base = t::doc(t::title("T"), t::p("abcd"), t::p("ef"));
  // The title takes 1 to 4 and is left out. "abcd" takes its four characters and two boundaries, 4
  // to 10, and "ef" 10 to 14.
  EXPECT_EQ(Editor::body_block_positions(base), (std::vector<Editor::Position>{4, 10, 14}));
  // Without a title the first block counts as body and starts at 1. The accented letter is one
  // position despite its two bytes, so the second block spans 7 to 11.
  EXPECT_EQ(Editor::body_block_positions(t::doc(t::p("abcd"), t::p("\u00e9f"))),
            (std::vector<Editor::Position>{1, 7, 11}));
  validate(base);
  EXPECT_EQ(editor.height_cache_key, (std::pair<std::uint64_t, std::uint64_t>{2, 14}));
  (*editor.height_cache->borrow_mut())[5] = 30.0f;

  struct Case {
    const char* what;
    Node doc;
    bool kept;
  };
  // The base key is two blocks ending at 14. The split gives starts 4, 7 and 10 with the same end,
  // so only the count tells it apart, and the longer text keeps the count but ends at 15.
  // Formatting or a title of equal size leaves the key alone, and with it the old heights.
  const std::vector<Case> cases{
      {"the same document", base, true},
      {"formatting of the same size", t::doc(t::title("T"), t::p(t::bold("ab"), "cd"), t::p("ef")), true},
      {"another title of the same size", t::doc(t::title("X"), t::p("abcd"), t::p("ef")), true},
      {"one block split in two, same end", t::doc(t::title("T"), t::p("a"), t::p("b"), t::p("ef")), false},
      {"one character more", t::doc(t::title("T"), t::p("abcde"), t::p("ef")), false},
  };
  for (const auto& c : cases) {
    // Going back to the base first clears the key the previous case left. The marker is written
    // after that, because this validation may itself empty the cache.
    validate(base);
    (*editor.height_cache->borrow_mut())[5] = 30.0f;
    validate(c.doc);
    EXPECT_EQ(cache_kept(), c.kept) << c.what;
  }
}

toolkit::ImageHandle one_pixel() { return toolkit::ImageHandle::from_rgba(1, 1, {0, 0, 0, 255}); }

// Decoded pictures are shared across the process, and an editor takes them over when it is built.
// The addresses carry a name of this test's own so that pictures from other tests don't interfere.
TEST(EditorTest, ANewEditorStartsWithThePicturesOtherEditorsDecoded) {
  Editor first = editor_for(simple_doc());
  const toolkit::ImageHandle decoded = one_pixel();
  first.put_raster_image("https://example.com/editor-test-a.png", decoded);
  EXPECT_EQ(first.raster_images.at("https://example.com/editor-test-a.png"), decoded);

  Editor second = editor_for(simple_doc());
  EXPECT_EQ(second.raster_images.at("https://example.com/editor-test-a.png"), decoded);

  // Across threads: a picture put by an editor of another thread reaches an editor built after it here.
  const toolkit::ImageHandle elsewhere = one_pixel();
  // Joining before the third editor is built makes sure the picture is already there, and keeps
  // the captured references valid while the thread runs.
  std::thread([&] {
    Editor worker = editor_for(simple_doc());
    worker.put_raster_image("https://example.com/editor-test-b.png", elsewhere);
  }).join();
  Editor third = editor_for(simple_doc());
  EXPECT_EQ(third.raster_images.at("https://example.com/editor-test-b.png"), elsewhere);
  // The second editor was built before this picture was put, so it lacks it: sharing happens at
  // construction, and existing editors are not updated.
  EXPECT_FALSE(second.raster_images.contains("https://example.com/editor-test-b.png"));

  ui_extensions::animated_image::AnimatedFrames frames;
  frames.frames = {{one_pixel(), std::chrono::milliseconds(20)}, {one_pixel(), std::chrono::milliseconds(20)}};
  third.set_image_entry("anim.gif", frames);
  frames.current = 1;
  // Setting the same key again must replace the entry. If the first one were kept, the frame index
  // checked next would not be the 1 set here.
  third.set_image_entry("anim.gif", frames);
  EXPECT_EQ(third.image_entries.at("anim.gif").current, 1u);
}

// ---- Palette switch

TEST(EditorTest, ApplyPaletteChangesTheHighlightCodeAndLinkStylesOnly) {
  ui_extensions::set_dark_mode(false);
  Editor editor = editor_for(simple_doc());
  // The renderer is looked up on each call, since apply_palette may put another one under the same
  // name.
  const auto style_of = [&](const char* name) { return (**editor.renderers.mark_renderer(name))(t::mark(name)); };
  const std::vector<const char*> flags{"bold", "italic", "underline", "strikethrough"};
  std::vector<const void*> flag_renderers;
  // Addresses are remembered, not styles, because a rebuilt renderer for bold would give the same
  // style and go unnoticed.
  for (const char* name : flags) flag_renderers.push_back(editor.renderers.mark_renderer(name)->get());
  const void* quote_renderer = editor.renderers.block_renderer("blockquote")->get();
  // The width is set before the cache entry is written, since going from 640 to 700 empties the
  // cache.
  editor.set_viewport_width(700.0f);
  (*editor.height_cache->borrow_mut())[1] = 20.0f;

  editor.apply_palette(EditorPalette::dark());
  EXPECT_EQ(editor.palette, EditorPalette::dark());
  EXPECT_EQ(style_of("highlight"), (MarkStyle{.background = EditorPalette::dark()[16]}));
  EXPECT_EQ(style_of("code"), (MarkStyle{.color = EditorPalette::dark()[15],
                                         .background = EditorPalette::dark()[5],
                                         .code = true}));
  EXPECT_EQ(style_of("link"), (MarkStyle{.color = EditorPalette::dark()[14]}));
  for (std::size_t i = 0; i < flags.size(); ++i) {
    EXPECT_EQ(editor.renderers.mark_renderer(flags[i])->get(), flag_renderers[i]) << flags[i];
  }
  EXPECT_EQ(editor.renderers.block_renderer("blockquote")->get(), quote_renderer);
  // The four flag marks plus highlight, code and link make seven, so the three were replaced under
  // their names and not added beside the old ones.
  EXPECT_EQ(editor.renderers.mark_renderer_count(), 7u);
  // Colours don't affect layout, so the width and the measured heights must survive the switch.
  EXPECT_EQ(editor.viewport_width, 700.0f);
  EXPECT_EQ(editor.height_cache->borrow()->size(), 1u);

  const MarkStyle code_before = style_of("code");
  // Applying the same palette twice must change nothing.
  editor.apply_palette(EditorPalette::dark());
  EXPECT_EQ(style_of("code"), code_before);
  EXPECT_EQ(style_of("highlight"), (MarkStyle{.background = EditorPalette::dark()[16]}));
  EXPECT_EQ(editor.palette, EditorPalette::dark());
}

// ---- The collaborative constructor

class CollaborativeEditorTest : public ::testing::Test {
 protected:
  // The store has to be open before the page can be seeded into it. A failed assertion here makes
  // GoogleTest skip the test body, so the tests may use the store without checking it.
  void SetUp() override {
    auto opened = sync_lib::LocalStore::open(memory);
    ASSERT_TRUE(opened) << opened.error().to_string();
    store = std::move(*opened);
    ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, "page-1",
                                                            editor_headless::builder::seed_new_document("Cached")));
  }

  std::string shown(const Editor& editor) { return editor_core::test::debug_string(editor.state.doc()); }

  // The fixture keeps its own handle to the storage under the LocalStore so that a test can make
  // reads fail beneath an open store.
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  std::shared_ptr<sync_lib::LocalStore> store;
};

TEST_F(CollaborativeEditorTest, AnOnlineSessionFromACachedPageShowsThatPageAtOnce) {
  auto pool = std::make_shared<editor_headless::test::FakePool>();
  // Without worker threads and with time paused, work proceeds just inside block_on, so nothing
  // can alter the document between building the session and checking it.
  runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
  auto session = rt.block_on(editor_headless::SessionBuilder::build(
      editor_headless::builder::default_extensions(), "page-1", pool, store, "Ada", "#ff0000", {}));
  ASSERT_TRUE(session) << session.error().message();
  // The plugin is fetched before the session is moved into the editor, to check afterwards that
  // the editor holds this same session.
  const auto plugin = session->plugin();
  const editor_core::core::EditorProviders providers = editor_manager::create_providers();

  Editor editor = Editor::new_collaborative(std::move(*session), providers, EditorStyle{});
  // The runtime has not run since the session was built, so the title and empty paragraph come
  // from the cached page, not from an exchange with the pool.
  EXPECT_EQ(shown(editor), R"(doc(title("Cached"), paragraph()))");
  ASSERT_TRUE(editor.session);
  EXPECT_EQ(editor.session->plugin(), plugin);
  // The editor has a state of its own beside the session's. The two must agree on the document
  // from the start.
  EXPECT_EQ(t::debug_string(editor.state.doc()), t::debug_string(editor.session->state().doc()));
  EXPECT_EQ(editor.providers.image, providers.image);
  EXPECT_EQ(editor.renderers.block_renderer_count(), 8u);
  EXPECT_EQ(editor.renderers.mark_renderer_count(), 7u);
  EXPECT_EQ(editor.renderers.text_style_count(), 6u);
  EXPECT_EQ(editor.keymap.bindings().size(), 20u);
  // The commands and input rules come from the session's core here, whereas Editor::create is
  // given them by its caller.
  EXPECT_EQ(editor.commands.size(), editor.session->core().keymap().size());
  EXPECT_EQ(editor.input_rules.size(), editor.session->core().input_rules().size());
  EXPECT_EQ(editor.viewport_width, 640.0f);
  EXPECT_EQ(editor.resize_handle, 4);
  EXPECT_EQ(editor.bubble_menus.plugins().size(), 1u);
}

TEST_F(CollaborativeEditorTest, TheOfflineEditorOpensFromTheCacheAlone) {
  // The capture must exist before the editor is built, since the expected message is logged during
  // the build.
  base::LogCapture log("editor_headless=info");
  auto editor = editor_manager::build_collaborative_editor(editor_headless::builder::default_extensions(), "page-1",
                                                           store, EditorStyle{});
  ASSERT_TRUE(editor) << editor.error().message();
  EXPECT_EQ(shown(*editor), R"(doc(title("Cached"), paragraph()))");
  ASSERT_TRUE(editor->session);
  EXPECT_TRUE(editor->providers.image && editor->providers.clipboard && editor->providers.url_opener);
  // The session's core and the editor must share one image provider, not hold two separately
  // created ones.
  EXPECT_EQ(editor->session->core().context().providers.image, editor->providers.image);
  EXPECT_TRUE(log.contains("INFO editor_headless::builder: Applying cached state for offline document: page-1"));

  // The failure is armed after the first build, so that one reads normally and the second meets
  // the error while reading the same page.
  memory->fail_call(sync_stack_local::KvOperation::Get, 1, sync_stack_local::StoreError::other("disk gone"));
  auto failed = editor_manager::build_collaborative_editor(editor_headless::builder::default_extensions(), "page-1",
                                                           store, EditorStyle{});
  ASSERT_FALSE(failed);
  // An unreadable store must surface as a sync error, not as an empty page that could be taken for
  // the real content.
  EXPECT_TRUE(failed.error().sync_error());
}

// Both constructors bind the same commands: each of the 20 keys leaves the same document and selection over a
// table of documents and selections, and so does the session's own keymap.
TEST_F(CollaborativeEditorTest, BothConstructorsAnswerEveryKeyAlike) {
  auto session = editor_headless::builder::build_collaborative_editor(editor_headless::builder::default_extensions(),
                                                                      "page-1", store, {});
  ASSERT_TRUE(session) << session.error().message();
  Editor collaborative = Editor::new_collaborative(std::move(*session), {}, EditorStyle{});
  // Just the keymap of this editor is used. The documents and selections come from the table
  // below, so its own content plays no part.
  Editor plain = editor_for(simple_doc());
  // This is a reference into the session owned by the collaborative editor, so that editor has to
  // stay alive throughout the loops.
  const editor_core::model::Keymap& session_keymap = collaborative.session->core().base_keymap();

  const Node list_doc = t::doc(t::title("T"), t::bullet_list(t::li(t::p("one")), t::li(t::p(""))), t::p("end"));
  const Node words_doc = t::doc(t::title("Title"), t::p("two words here"), t::blockquote(t::p("quoted")));
  struct Case {
    const Node* doc;
    Selection selection;
  };
  // The selections aim at places where the keys act differently: the edge of the bold run, a
  // backward range, the start of a paragraph, the end of a list item, the middle of a word and a
  // range reaching into a quote. Going back 4 from "end" crosses the openings of its paragraph and
  // the closings of list, item and paragraph, which lands in the empty second item.
  const std::vector<Case> cases{
      {&simple_doc(), Selection::cursor(7)},
      {&simple_doc(), Selection::text(9, 5)},
      {&simple_doc(), Selection::cursor(5)},
      {&list_doc, Selection::cursor(t::position_of(list_doc, "one") + 3)},
      {&list_doc, Selection::cursor(t::position_of(list_doc, "end") - 4)},
      {&words_doc, Selection::cursor(t::position_of(words_doc, "words") + 2)},
      {&words_doc, Selection::text(t::position_of(words_doc, "two"), t::position_of(words_doc, "quoted") + 3)},
  };
  for (const auto& key : kKeyStrings) {
    for (const auto& c : cases) {
      // The state is shared by the three runs and never modified. Each run starts its own
      // transaction from it, so an earlier keymap can't influence a later one.
      const EditorState state = state_of(*c.doc, c.selection);
      std::vector<std::string> outcomes;
      const std::vector<const editor_core::model::Keymap*> keymaps{&plain.keymap, &collaborative.keymap,
                                                                     &session_keymap};
      for (const editor_core::model::Keymap* keymap : keymaps) {
        const editor_core::model::Command* command = keymap->find(key);
        // A key missing from one keymap stops the test here, before the null command would be
        // called.
        ASSERT_TRUE(command) << key;
        auto tr = state.tr();
        const bool applied = (*command)(state, &tr);
        // A command that returns false has declined the key, so its transaction is dropped and the
        // old state is described instead. The outcome begins with that flag, which tells a
        // declined key from one that was handled without visible effect.
        const EditorState next = applied ? state.apply(tr) : state;
        outcomes.push_back(std::to_string(applied) + " " + t::debug_string(next.doc()) + " " +
                           std::to_string(next.selection().first) + "," + std::to_string(next.selection().second));
      }
      EXPECT_EQ(outcomes[0], outcomes[1]) << key;
      EXPECT_EQ(outcomes[0], outcomes[2]) << key;
    }
  }
}

}  // namespace
}  // namespace editor_widgets
