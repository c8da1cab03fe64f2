// The editor's update: every message kind's effect and whether the common tail runs, the read-only gate, click
// counting and drags, the gestures' numbers (column widths, image sizes), and the helpers it uses.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <base/clock.hpp>
#include <base/log.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_headless/builder.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_manager.hpp"
#include "editor_update_fixture.hpp"

namespace editor_widgets {
namespace {

namespace t = editor_core::test;
using editor_core::model::EditorState;
using editor_core::model::JsonValue;
using editor_core::model::Node;
using editor_core::model::Selection;
using editor_core::model::SelectionKind;
using M = EditorMessage;
using namespace std::chrono_literals;

using test::editor_for;
using test::RecordingOpener;

// The document as text, so that one comparison covers both its structure and its characters.
std::string shown(const Editor& editor) { return t::debug_string(editor.state.doc()); }

// The message a task would hand back to the editor, for tests that play the program's loop
// themselves. A task with no action, with several, or with one action of another sort gives
// nullopt, so nullopt alone doesn't prove that the task is empty. The any_cast is by value: it
// copies the message out and throws if the task carries another type.
std::optional<EditorMessage> delivered(toolkit::Task& task) {
  if (task.actions().size() != 1) return std::nullopt;
  const auto* message = std::get_if<toolkit::Task::Message>(&task.actions().front().kind);
  if (!message) return std::nullopt;
  return std::any_cast<EditorMessage>(message->value);
}

// The tail leaves a recomputed caret anchor (or 0 when unfocused); without it the planted one stays.
constexpr std::size_t kPlantedAnchor = 99999;
// Call this right before the update under test. No selection in these documents starts at 99999,
// so a tail that runs must replace the anchor. The rectangle is filled in as well, so that a
// message that clears it has something to clear.
void plant_caret(Editor& editor) {
  editor.caret_anchor_pos = kPlantedAnchor;
  editor.caret_rect = toolkit::Rectangle{};
}
// Meaningful only after plant_caret, and for the updates made since then. Any value other than the
// planted one counts, including the 0 left for an unfocused editor.
bool tail_ran(const Editor& editor) { return editor.caret_anchor_pos != kPlantedAnchor; }

// title "T" at 1; paragraph at 4: "hello " 5..11, "link" 11..15 (linked), " end" 15..19.
const Node& sample_doc() {
  // Built on the first call and shared by reference afterwards. The blocks after the paragraph
  // start at 20 (task list, its item at 21), 30 (image, two positions long) and 32 (table). Many
  // rows below use literal positions in the paragraph, so a change to the title or the paragraph
  // shifts them.
  static const Node doc = t::doc(t::title("T"), t::p("hello ", t::link("https://a.example", "link"), " end"),
                                 t::task_list(t::task_item(false, t::p("todo"))), t::image("https://img.example/a.png"),
                                 t::table(t::table_row(t::table_cell(t::p("a")), t::table_cell(t::p("b")))));
  return doc;
}
// Finds the nth top-level block of a type, counting from 0, and returns where it starts. Positions
// begin at 1 and each block adds its node_size: title 1 to 4, paragraph 4 to 20, so the task list
// is found at 20. Nested nodes are not searched.
std::size_t start_of(const Node& doc, std::string_view type, std::size_t nth = 0) {
  std::size_t pos = 1;
  for (const Node& child : doc.content()) {
    // The order of the two conditions matters: nth goes down only for a child of the wanted type,
    // because && skips the decrement for the others.
    if (child.type_name() == type && nth-- == 0) return pos;
    pos += child.node_size();
  }
  // A failure is recorded but the test goes on with position 0, which no block has as its start.
  ADD_FAILURE() << "no " << type;
  return 0;
}

// ---- One row per message kind: its effect, its task and whether the common tail runs.

TEST(EditorUpdateTest, EveryMessageKindHasItsEffectTaskAndTail) {
  const Node& doc = sample_doc();
  // A list's first item starts one position inside the list, here at 21.
  const std::size_t task_item = start_of(doc, "task_list") + 1;
  const std::size_t image = start_of(doc, "image");
  const std::size_t table = start_of(doc, "table");
  using Check = std::function<void(Editor&)>;
  // Rows are filled in field order: message, tail, delivered tag, setup, check. The last two may
  // be left out.
  struct Row {
    M message;
    bool tail;
    std::optional<std::size_t> delivers;  // the tag of the message the task delivers
    // A row that leaves setup out gets this lambda, while a row that writes {} in its place gets
    // an empty function. Calling an empty std::function throws, which is why the loop tests both
    // before calling them.
    Check setup = [](Editor&) {};
    Check check = [](Editor&) {};
  };
  // The tag of a kind, taken from a sample message of it, so that rows need not spell the number
  // out.
  const auto idx = [](auto message) { return M{std::move(message)}.tag(); };
  std::vector<Row> rows;
  rows.push_back({{M::KeyPressed{toolkit::keyboard::Named::ArrowLeft, {.shift = true}}}, false, {},
                  [](Editor& e) { e.caret_visible = false; },
                  [](Editor& e) { EXPECT_TRUE(e.caret_visible && e.modifiers.shift); }});
  // The caret is at 7, two characters into "hello ", whose text begins at 5. The typed X therefore
  // lands between "he" and "llo".
  rows.push_back({{M::TextInput{"X"}}, false, {}, {}, [](Editor& e) {
                    EXPECT_NE(shown(e).find("heXllo"), std::string::npos) << shown(e);
                    EXPECT_FALSE(e.goal_x);
                  }});
  // A press names the block's start and an offset in its text. The text begins one position after
  // the block does, so block 4 with offset 3 is 4 + 1 + 3 = 8. The press also leaves that position
  // as the anchor for a later drag.
  rows.push_back({{M::TextPressed{0, 4, 3}}, true, {}, {}, [](Editor& e) {
                    EXPECT_EQ(e.state.selection(), Selection::cursor(8));
                    EXPECT_EQ(e.drag_anchor, 8u);
                  }});
  // No press came before, so there is no anchor to drag from. The tail runs all the same, unlike
  // in the row further down where an image resize is under way.
  rows.push_back({{M::TextDragged{0, 4, 3}}, true, {}});
  // Offset 7 in block 4 is position 12, inside the linked text at 11 to 15.
  rows.push_back({{M::TextHovered{4, 7}}, true, {}, {}, [](Editor& e) { EXPECT_TRUE(e.hovering_link); }});
  rows.push_back({{M::PointerMoved{{3, 4}}}, true, {}, {},
                  [](Editor& e) { EXPECT_EQ(e.pointer_position, (toolkit::Point{3, 4})); }});
  // A new empty paragraph goes in straight after the title, at 4, and the caret goes inside it, at
  // 5. Focus is taken away first to show that the click brings it back.
  rows.push_back({{M::ClickBelowTitle{}}, true, {}, [](Editor& e) { e.focused = false; }, [](Editor& e) {
                    EXPECT_TRUE(e.focused);
                    // rfind with start 0 matches only at the very beginning, so this checks how
                    // the document starts and leaves the rest of its text out of the comparison.
                    EXPECT_EQ(shown(e).rfind(R"(doc(title("T"), paragraph(), paragraph("hello ")", 0), 0u) << shown(e);
                    EXPECT_EQ(e.state.selection(), Selection::cursor(5));
                  }});
  // Positions begin at 1, so the content ends at size + 1, and the end of the last block's inside
  // is one before that, at size.
  rows.push_back({{M::ClickBelowContent{}}, true, {}, {}, [](Editor& e) {
                    const Node& d = e.state.doc();
                    EXPECT_EQ(e.state.selection(), Selection::cursor(d.content().size()));
                  }});
  rows.push_back({{M::MouseDown{}}, true, {}, {}, [](Editor& e) { EXPECT_TRUE(e.mouse_down); }});
  rows.push_back({{M::MouseUp{}}, true, {}, [](Editor& e) { e.drag_anchor = 3; }, [](Editor& e) {
                    EXPECT_FALSE(e.mouse_down || e.drag_anchor);
                  }});
  rows.push_back({{M::BlinkTick{}}, true, {}});
  // The first focus asks for the document's pictures and returns before the tail.
  // ImagesAreAskedForOnTheFirstFocusOnly covers the second focus.
  rows.push_back({{M::WindowFocused{}}, false, {}, {}, [](Editor& e) { EXPECT_TRUE(e.images_requested); }});
  // Without focus there is no caret to place, so the tail clears the planted rectangle and sets
  // the anchor to 0. That still counts as the tail having run.
  rows.push_back({{M::WindowUnfocused{}}, true, {}, {}, [](Editor& e) {
                    EXPECT_FALSE(e.focused);
                    EXPECT_FALSE(e.caret_rect);
                    EXPECT_EQ(e.caret_anchor_pos, 0u);
                  }});
  rows.push_back({{M::SetCollaboratorCursors{{{"Ada", "#ff0000", 5}}}}, true, {}, {},
                  [](Editor& e) { EXPECT_EQ(e.collaborator_cursors.size(), 1u); }});
  rows.push_back({{M::SearchQueryChanged{"x"}}, true, {}});
  rows.push_back({{M::SearchNext{}}, true, {}});
  rows.push_back({{M::SearchPrevious{}}, true, {}});
  rows.push_back({{M::SearchCleared{}}, true, {}});
  rows.push_back({{M::ToggleTaskItem{task_item}}, true, {}, [](Editor& e) { e.caret_visible = false; },
                  [](Editor& e) {
                    EXPECT_EQ(*e.state.doc().child(2).child(0).attr("checked"), true);
                    EXPECT_TRUE(e.caret_visible);
                  }});
  // Bytes that are neither SVG nor an animation are a still picture, after which the tail runs.
  rows.push_back({{M::ImageFetched{"https://img.example/a.png", {1, 2}}}, true, {}, {},
                  [](Editor& e) { EXPECT_TRUE(e.raster_images.contains("https://img.example/a.png")); }});
  // The picture is put among the loading ones first, because a failure has to move it from that
  // set to the failed one and not merely add it there.
  rows.push_back({{M::ImageFetchFailed{"https://img.example/a.png"}}, true, {},
                  [](Editor& e) { e.loading_images.insert("https://img.example/a.png"); },
                  [](Editor& e) {
                    EXPECT_FALSE(e.loading_images.contains("https://img.example/a.png"));
                    EXPECT_TRUE(e.failed_images.contains("https://img.example/a.png"));
                  }});
  // No hover came before this press, so no corner is known to be under the pointer. The press
  // selects the picture as a node, and the handle stays at 4, which stands for no resize.
  rows.push_back({{M::ImagePressed{image}}, false, {}, {}, [image](Editor& e) {
                    EXPECT_EQ(e.state.selection().kind, SelectionKind::Node);
                    EXPECT_EQ(e.state.selection().first, image);
                    EXPECT_EQ(e.resize_handle, 4);
                  }});
  // The first number is the handle and the second the picture's start. The sample's picture has no
  // stored size, so the resize begins from 400 by 300.
  rows.push_back({{M::ImageResizeStarted{0, image}}, true, {}, {}, [](Editor& e) {
                    EXPECT_EQ(e.resize_handle, 0);
                    EXPECT_EQ(e.image_resize_start, (std::pair{400.0f, 300.0f}));
                  }});
  rows.push_back({{M::ImageResizeDragged{{1, 1}}}, true, {}});
  rows.push_back({{M::ImageResizeEnded{}}, true, {}, [](Editor& e) { e.resize_handle = 2; },
                  [](Editor& e) { EXPECT_EQ(e.resize_handle, 4); }});
  rows.push_back({{M::ImageHovered{image, {10, 20}, {100, 80}}}, true, {}, {}, [](Editor& e) {
                    EXPECT_EQ(e.image_hover_point, (toolkit::Point{10, 20}));
                    EXPECT_EQ(e.image_hover_size, (toolkit::Size{100, 80}));
                  }});
  // The menu opens where the pointer was last seen, since the message itself carries no point. The
  // setup therefore puts the pointer somewhere recognisable.
  rows.push_back({{M::OpenImageMenu{image}}, false, {}, [](Editor& e) { e.pointer_position = {7, 8}; },
                  [image](Editor& e) {
                    EXPECT_EQ(e.image_menu, image);
                    EXPECT_EQ(e.image_menu_anchor, (toolkit::Point{7, 8}));
                  }});
  rows.push_back({{M::CopyImage{image}}, false, {}});
  rows.push_back({{M::SaveImage{image}}, false, {}});
  rows.push_back({{M::CloseImageMenu{}}, false, {}, [](Editor& e) { e.image_menu = 3; },
                  [](Editor& e) { EXPECT_FALSE(e.image_menu); }});
  rows.push_back({{M::SaveImageAs{"a.png", {1}}}, false, {}});
  // Scrolling a table closes the table menu and forgets where it was anchored. The offsets are
  // stored under the table's start position.
  rows.push_back({{M::TableScrolled{table, 12, 0}}, true, {}, [](Editor& e) {
                    e.table_menu = 40;
                    e.table_menu_anchor = toolkit::Point{};
                  },
                  [table](Editor& e) {
                    EXPECT_FALSE(e.table_menu || e.table_menu_anchor);
                    EXPECT_EQ(e.table_scroll_offsets.at(table), (std::pair{12.0f, 0.0f}));
                  }});
  rows.push_back({{M::TableHovered{table}}, true, {}, {}, [table](Editor& e) { EXPECT_EQ(e.hovered_table, table); }});
  rows.push_back({{M::TableUnhovered{table}}, true, {}, [table](Editor& e) { e.hovered_table = table; },
                  [](Editor& e) { EXPECT_FALSE(e.hovered_table); }});
  // As with the image menu, the anchor comes from the last pointer position.
  rows.push_back({{M::ToggleTableMenu{40}}, true, {}, [](Editor& e) { e.pointer_position = {5, 6}; },
                  [](Editor& e) {
                    EXPECT_EQ(e.table_menu, 40u);
                    EXPECT_EQ(e.table_menu_anchor, (toolkit::Point{5, 6}));
                  }});
  rows.push_back({{M::TableMenuButtonHovered{40}}, true, {}, {},
                  [](Editor& e) { EXPECT_EQ(e.hovered_table_menu_button, 40u); }});
  // The pointer has not entered the menu itself here, and leaving the button then closes it.
  rows.push_back({{M::TableMenuButtonUnhovered{40}}, true, {}, [](Editor& e) {
                    e.hovered_table_menu_button = 40;
                    e.table_menu = 40;
                  },
                  [](Editor& e) { EXPECT_FALSE(e.hovered_table_menu_button || e.table_menu); }});
  rows.push_back({{M::TableMenuEntered{}}, true, {}, {}, [](Editor& e) { EXPECT_TRUE(e.pointer_in_table_menu); }});
  rows.push_back({{M::OpenUrl{"https://a.example"}}, true, {}, {}, [](Editor& e) {
                    // The cast relies on editor_for having installed a RecordingOpener. An editor
                    // built another way would hold some other opener.
                    const auto& opener = static_cast<RecordingOpener&>(*e.providers.url_opener);
                    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://a.example"});
                  }});
  rows.push_back({{M::TableMenuExited{}}, true, {}, [](Editor& e) {
                    e.pointer_in_table_menu = true;
                    e.table_menu = 40;
                  },
                  [](Editor& e) { EXPECT_FALSE(e.pointer_in_table_menu || e.table_menu); }});
  rows.push_back({{M::CloseTableMenu{}}, true, {}, [](Editor& e) { e.table_menu = 40; },
                  [](Editor& e) { EXPECT_FALSE(e.table_menu); }});
  // Table, row, cell and paragraph each open one position, so table + 4 is where the first cell's
  // text begins. The sample's table is the document's child 4 and goes from one row to two.
  rows.push_back({{M::TableCommand{table + 4, "addRowAfter"}}, true, {}, [](Editor& e) { e.table_menu = 40; },
                  [](Editor& e) {
                    EXPECT_FALSE(e.table_menu);
                    EXPECT_EQ(e.state.doc().child(4).child_count(), 2u) << shown(e);
                  }});
  // The drag is remembered as the table's start and the column's index. The live widths are filled
  // at once, 80 for each of these one-letter columns, before the pointer has moved.
  rows.push_back({{M::ColumnResizeStarted{table, 1}}, true, {}, {}, [table](Editor& e) {
                    EXPECT_EQ(e.column_resize, (std::pair{table, std::size_t{1}}));
                    EXPECT_EQ(e.column_widths_live, (std::vector<float>{80, 80}));
                  }});
  rows.push_back({{M::Ignored{}}, true, {}});
  rows.push_back({{M::ColumnResizeEnded{}}, true, {}});
  // An open input method with nothing composed is an empty preedit, which is not the same as no
  // preedit: closing it in the next row leaves none.
  rows.push_back({{M::ImeOpened{}}, true, {}, {}, [](Editor& e) { EXPECT_EQ(e.ime_preedit, ImePreedit{}); }});
  rows.push_back({{M::ImeClosed{}}, true, {}, [](Editor& e) { e.ime_preedit = ImePreedit{"a", {}}; },
                  [](Editor& e) { EXPECT_FALSE(e.ime_preedit); }});
  rows.push_back({{M::ImePreeditChanged{"ka", std::pair<std::size_t, std::size_t>{0, 2}}}, true, {}, {},
                  [](Editor& e) { EXPECT_EQ(e.ime_preedit, (ImePreedit{"ka", std::pair<std::size_t, std::size_t>{0, 2}})); }});
  // The commit ends the composition and puts its text in at the caret, 7, as typing would. Like
  // typing, it skips the tail.
  rows.push_back({{M::ImeCommitted{"か"}}, false, {}, [](Editor& e) { e.ime_preedit = ImePreedit{}; },
                  [](Editor& e) {
                    EXPECT_FALSE(e.ime_preedit);
                    EXPECT_NE(shown(e).find("heかllo"), std::string::npos);
                  }});
  for (M message : {M{M::Undo{}}, M{M::Redo{}}, M{M::ShowTagInput{}}, M{M::TagInputChanged{"a"}},
                    M{M::TagInputSubmitted{}}, M{M::RemoveTag{"a"}}, M{M::ShowHistory{}}, M{M::ShowShare{}},
                    M{M::PasteImage{1, 1, {0, 0, 0, 0}}}}) {
    // These kinds are checked just for running the tail and returning no task. What they do to the
    // document or to the widgets is not looked at here.
    rows.push_back({std::move(message), true, {}});
  }
  // Without an open link menu the link editor's messages only track the input focus.
  rows.push_back({{M::LinkHrefChanged{"x"}}, true, {}, {}, [](Editor& e) { EXPECT_TRUE(e.bubble_input_focused); }});
  rows.push_back({{M::LinkTitleChanged{"x"}}, true, {}});
  rows.push_back({{M::LinkTextChanged{"x"}}, true, {}});
  rows.push_back({{M::RemoveLink{}}, true, {}});
  // All the menu's fields are planted so that closing has to clear them together, its extra value
  // and the input focus included.
  rows.push_back({{M::CloseBubbleMenu{}}, true, {}, [](Editor& e) {
                    e.bubble_menu_key = "link";
                    e.bubble_menu_extra = 3;
                    e.bubble_input_focused = true;
                  },
                  [](Editor& e) {
                    EXPECT_FALSE(e.bubble_menu_key || e.bubble_menu_state.has_value() || e.bubble_input_focused);
                    EXPECT_EQ(e.bubble_menu_extra, 0u);
                  }});
  rows.push_back({{M::BubbleInputFocused{}}, true, {}, {}, [](Editor& e) { EXPECT_TRUE(e.bubble_input_focused); }});
  rows.push_back({{M::BubbleInputBlurred{}}, true, {}, [](Editor& e) { e.bubble_input_focused = true; },
                  [](Editor& e) { EXPECT_FALSE(e.bubble_input_focused); }});
  rows.push_back({{M::LinkUndo{}}, true, {}, {}, [](Editor& e) { EXPECT_TRUE(e.bubble_input_focused); }});
  rows.push_back({{M::LinkRedo{}}, true, {}});
  // The message carries the scroll offset and the viewport's height or width as a pair, stored as
  // it came. An open image menu is closed by the scroll.
  rows.push_back({{M::ScrollChanged{120, 500}}, true, {}, [](Editor& e) { e.image_menu = 3; }, [](Editor& e) {
                    EXPECT_EQ(e.scroll_viewport, (std::pair{120.0f, 500.0f}));
                    EXPECT_FALSE(e.image_menu);
                  }});
  rows.push_back({{M::AnimationTick{}}, true, {}});
  rows.push_back({{M::ResizeSettleTick{}}, true, {}});
  // The gestures' hand-offs: a resize or a column drag under way turns pointer moves and the release into the
  // gesture's own messages, without the tail.
  rows.push_back({{M::PointerMoved{{9, 9}}}, false, idx(M::ImageResizeDragged{}),
                  [](Editor& e) { e.resize_handle = 3; }});
  // The same release becomes a different message depending on the gesture in progress: an image
  // resize here, a column drag in the next row. With neither, the row near the top shows it
  // handled directly, with the tail.
  rows.push_back({{M::MouseUp{}}, false, idx(M::ImageResizeEnded{}), [](Editor& e) { e.resize_handle = 3; }});
  rows.push_back({{M::MouseUp{}}, false, idx(M::ColumnResizeEnded{}),
                  [](Editor& e) { e.column_resize = std::pair{std::size_t{1}, std::size_t{0}}; }});
  // While a picture is being resized, a pointer passing over text must not change the selection,
  // so the caret stays at 7.
  rows.push_back({{M::TextDragged{0, 4, 3}}, false, {}, [](Editor& e) { e.resize_handle = 3; },
                  [](Editor& e) { EXPECT_EQ(e.state.selection(), Selection::cursor(7)); }});
  // Position 12 is in the link, as in the earlier hover row, but during a column drag the hover is
  // ignored.
  rows.push_back({{M::TextHovered{4, 7}}, false, {}, [](Editor& e) { e.column_resize = std::pair{1, 0}; },
                  [](Editor& e) { EXPECT_FALSE(e.hovering_link); }});

  std::set<std::size_t> covered;
  for (Row& row : rows) {
    // Each row gets its own clock and editor, so no row depends on the order of the table. The
    // editor goes on reading the clock after it is built, so the clock is declared first and is
    // destroyed last.
    base::ManualClock clock;
    Editor editor = editor_for(doc, Selection::cursor(7), clock);
    // The sample's picture is neither held nor fetched here (loading has tests of its own): the messages that
    // load the document's pictures then have no task.
    editor.failed_images.insert("https://img.example/a.png");
    editor.raster_images.erase("https://img.example/a.png");  // the process-wide store may hold it from another row
    if (row.setup) row.setup(editor);
    // Planting comes after the setup and right before the update, so that the anchor tells about
    // this one message.
    plant_caret(editor);
    const std::size_t tag = row.message.tag();
    covered.insert(tag);
    SCOPED_TRACE(::testing::Message() << "message kind " << tag);
    toolkit::Task task = editor.update(row.message);
    EXPECT_EQ(tail_ran(editor), row.tail);
    const auto next = delivered(task);
    // Both sides are optional tags: a row without a delivered message needs nullopt here, and a
    // row with one needs that exact kind.
    EXPECT_EQ(next ? std::optional{next->tag()} : std::nullopt, row.delivers);
    // delivered() also gives nullopt for a task with several actions, so a row that expects
    // nothing must check separately that there is no task at all.
    if (!row.delivers) {
      EXPECT_TRUE(task.is_none());
    }
    if (row.check) row.check(editor);
  }
  // Counts distinct kinds, not rows, since some kinds have two. A new kind needs a row of its own
  // and a higher number here.
  EXPECT_EQ(covered.size(), 70u);
}

// The tail puts the caret's lean forward after edits and undo, and refreshes the link menu after everything but
// the link editor's own edits.
TEST(EditorUpdateTest, TheTailLeansTheCaretForwardAndRefreshesTheMenuExceptAfterLinkEdits) {
  // Position 13 is inside the link, so the first tail opens the link menu. The lean is set to
  // backward beforehand: a mouse press leaves it alone, and undo turns it forward even though
  // there is nothing to undo.
  base::ManualClock clock;
  Editor editor = editor_for(sample_doc(), Selection::cursor(13), clock);
  editor.caret_bias_forward = false;
  editor.update({M::MouseDown{}});
  EXPECT_FALSE(editor.caret_bias_forward);
  EXPECT_EQ(editor.bubble_menu_key, "link");
  editor.update({M::Undo{}});
  EXPECT_TRUE(editor.caret_bias_forward);

  // Moving the caret out of the link closes the menu on the next refresh; a link edit does not refresh.
  test::select(editor, Selection::cursor(6));
  // The caret is now at 6, outside the link, yet the menu is still there because a link edit skips
  // the refresh. The blink tick that follows is just a message whose tail does refresh.
  editor.update({M::LinkTitleChanged{"kept"}});
  EXPECT_EQ(editor.bubble_menu_key, "link");
  editor.update({M::BlinkTick{}});
  EXPECT_FALSE(editor.bubble_menu_key);
}

// ---- Read-only sessions

class ReadOnlyUpdateTest : public ::testing::Test {
 protected:
  // Builds an editor over a session: an in-memory store gets a seeded page, and the editor is
  // built on that page. Each step needs the one before it, and a failed ASSERT here keeps the test
  // body from running with an empty editor.
  void SetUp() override {
    auto opened = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>());
    ASSERT_TRUE(opened);
    store = std::move(*opened);
    ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, "page-1",
                                                            editor_headless::builder::seed_new_document("Seen")));
    auto built = editor_manager::build_collaborative_editor(editor_headless::builder::default_extensions(), "page-1",
                                                            store, EditorStyle{});
    ASSERT_TRUE(built) << built.error().message();
    editor.emplace(std::move(*built));
  }
  // Members are destroyed in reverse order, so the editor goes before this pointer to its store.
  // The editor is optional because it can't be built until the store holds the page.
  std::shared_ptr<sync_lib::LocalStore> store;
  std::optional<Editor> editor;
};

TEST_F(ReadOnlyUpdateTest, AViewerTypesNothingButStillSearchesFocusesAndSelects) {
  Editor& e = *editor;
  // Typing through the session edits the page while it may be edited.
  e.update({M::ClickBelowContent{}});
  e.update({M::TextInput{"ab"}});
  EXPECT_EQ(shown(e), R"(doc(title("Seen"), paragraph("ab"), paragraph("")))");
  // Typing must reach the session's document as well as the editor's own copy, so the two are
  // compared.
  EXPECT_EQ(shown(e), t::debug_string(e.session->state().doc()));

  e.session->set_read_only(true);
  const std::string before = shown(e);
  plant_caret(e);
  // Typing is refused before the tail, while a search runs to the end. The planted anchor is still
  // in place after the refused message, so it needs no replanting before SearchNext.
  EXPECT_TRUE(e.update({M::TextInput{"c"}}).is_none());
  EXPECT_FALSE(tail_ran(e));
  e.update({M::SearchNext{}});
  EXPECT_TRUE(tail_ran(e));

  // Clicking under the title focuses and shows the caret but adds no paragraph.
  e.focused = false;
  e.caret_visible = false;
  e.update({M::ClickBelowTitle{}});
  EXPECT_TRUE(e.focused && e.caret_visible);
  EXPECT_EQ(shown(e), before);

  // Every editing kind is dropped before it is handled: no task, no tail, no change.
  const std::vector<M> editing{
      M{M::KeyPressed{toolkit::keyboard::Named::Backspace, {}}}, M{M::TextInput{"x"}}, M{M::ToggleTaskItem{2}},
      M{M::ImageResizeStarted{3, 5}}, M{M::ImageResizeDragged{}}, M{M::ImageResizeEnded{}},
      M{M::TableCommand{5, "addRowAfter"}}, M{M::ColumnResizeStarted{5, 0}}, M{M::Ignored{}},
      M{M::ColumnResizeEnded{}}, M{M::ImeOpened{}}, M{M::ImeClosed{}}, M{M::ImePreeditChanged{"a", {}}},
      M{M::ImeCommitted{"a"}}, M{M::Undo{}}, M{M::Redo{}}, M{M::ShowTagInput{}}, M{M::TagInputChanged{"a"}},
      M{M::TagInputSubmitted{}}, M{M::RemoveTag{"a"}}, M{M::PasteImage{}}, M{M::LinkHrefChanged{"a"}},
      M{M::LinkTitleChanged{"a"}}, M{M::LinkTextChanged{"a"}}, M{M::RemoveLink{}}, M{M::LinkUndo{}},
      M{M::LinkRedo{}}};
  std::set<std::size_t> dropped;
  // The whole list goes through one editor, so a kind that slipped past the gate could also
  // disturb those after it. Handle 4 and an empty column_resize show that neither gesture got
  // started.
  for (const M& message : editing) {
    plant_caret(e);
    EXPECT_TRUE(e.update(message).is_none()) << message.tag();
    EXPECT_FALSE(tail_ran(e)) << message.tag();
    EXPECT_EQ(e.resize_handle, 4);
    EXPECT_FALSE(e.column_resize);
    dropped.insert(message.tag());
  }
  // The 13 tags here and the 14 from 41 to 54 make up the 27 kinds in the list above. They are
  // written as plain numbers, so this set and the list have to change together when a kind is
  // added or gets another tag.
  std::set<std::size_t> expected{0, 1, 18, 22, 23, 24, 57, 58, 59, 60, 61, 65, 66};
  for (std::size_t tag = 41; tag <= 54; ++tag) expected.insert(tag);
  EXPECT_EQ(dropped, expected);
  EXPECT_EQ(shown(e), before);
}

// A press in the picture's lower right quarter starts a resize for an editor, but only selects the picture for a
// viewer: the resize's end would be dropped and the gesture would never finish.
TEST_F(ReadOnlyUpdateTest, AViewerPressingAnImageCornerSelectsItWithoutStartingAResize) {
  Editor& e = *editor;
  // The state is replaced directly and the session's document is not touched. The title takes 1 to
  // 4, which puts the picture at 4.
  e.state = EditorState::create(t::doc(t::title("T"), t::image("https://img.example/a.png"), t::p("")), t::schema());
  const std::size_t image = 4;
  // The editing pass comes first and does start a resize. The handle and the flag are then reset,
  // or the viewer's pass would see what the first pass left behind.
  for (const bool read_only : {false, true}) {
    e.session->set_read_only(read_only);
    e.resize_handle = 4;
    e.image_resizing = false;
    // The press carries no point, so the corner comes from the last hover: 90 of 100 across and 70
    // of 80 down is past the middle both ways, which is handle 3.
    e.update({M::ImageHovered{image, {90, 70}, {100, 80}}});
    e.update({M::ImagePressed{image}});
    EXPECT_EQ(e.resize_handle, read_only ? 4 : 3) << read_only;
    EXPECT_EQ(e.image_resizing, !read_only);
    if (read_only) {
      EXPECT_EQ(e.state.selection(), Selection::node(image, 2));
    }
  }
}

// ---- Presses, drags, blinking, settling

TEST(EditorUpdateTest, QuickNearbyPressesCountUpToThreeAndSelectWordThenBlock) {
  // paragraph at 4; "hello world" is 5..16.
  const Node doc = t::doc(t::title("T"), t::p("hello world"));
  // One press: the time since the press before it, the offset in the paragraph, and the click
  // count and selection expected right after it.
  struct Press {
    std::chrono::milliseconds after;
    std::size_t offset;
    std::uint8_t count;
    Selection selection;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  };
  // Time and distance are measured from the previous press, not from the first: in the first case
  // the third press comes 800 ms after the first and still counts. A gap of 499 ms counts and one
  // of 600 ms does not; 5 to 11 is too far, 12 to 10 is near enough. Offset 5 is position 10, the
  // end of "hello", and still selects that word.
  const std::vector<Case> cases{
      {"word then block, a fourth press keeps the block",
       {{0ms, 2, 1, Selection::cursor(7)},
        {400ms, 5, 2, Selection::text(5, 10)},
        {400ms, 4, 3, Selection::text(5, 16)},
        {100ms, 4, 3, Selection::text(5, 16)}}},
      {"too late", {{0ms, 2, 1, Selection::cursor(7)}, {600ms, 2, 1, Selection::cursor(7)}}},
      {"just in time", {{0ms, 2, 1, Selection::cursor(7)}, {499ms, 2, 2, Selection::text(5, 10)}}},
      {"too far", {{0ms, 0, 1, Selection::cursor(5)}, {100ms, 6, 1, Selection::cursor(11)}}},
      {"within five positions", {{0ms, 7, 1, Selection::cursor(12)}, {100ms, 5, 2, Selection::text(5, 10)}}},
  };
  for (const Case& test : cases) {
    base::ManualClock clock;
    Editor editor = editor_for(doc, Selection::cursor(2), clock);
    for (const Press& press : test.presses) {
      // The clock moves before the press, so the first press of each case uses 0 ms.
      clock.advance(press.after);
      editor.update({M::TextPressed{0, 4, press.offset}});
      EXPECT_EQ(editor.click_count, press.count) << test.name;
      EXPECT_EQ(editor.state.selection(), press.selection) << test.name;
    }
  }
}

// The key event matters for its modifiers: the editor remembers shift from it, and the press,
// which carries none, reads it there. The anchor stays at 6 and the head goes to 4 + 1 + 9 = 14.
// Unlike a plain press, it leaves no drag anchor.
TEST(EditorUpdateTest, ShiftPressMovesOnlyTheHead) {
  base::ManualClock clock;
  Editor editor = editor_for(t::doc(t::title("T"), t::p("hello world")), Selection::cursor(6), clock);
  editor.update({M::KeyPressed{toolkit::keyboard::Named::Shift, {.shift = true}}});
  editor.update({M::TextPressed{0, 4, 9}});
  EXPECT_EQ(editor.state.selection(), Selection::text(6, 14));
  EXPECT_FALSE(editor.drag_anchor);
}

TEST(EditorUpdateTest, DragsExtendByCharacterWordOrBlock) {
  // paragraph at 4: "hello world" 5..16; second paragraph at 17: "next one" 18..26.
  const Node doc = t::doc(t::title("T"), t::p("hello world"), t::p("next one"));
  struct Drag {
    std::size_t block;
    std::size_t offset;
    Selection selection;
  };
  // The number of presses made at one spot sets the unit of the drags that follow: one for
  // characters, two for words, three for blocks.
  struct Case {
    const char* name;
    int presses;
    std::size_t press_offset;
    std::vector<Drag> drags;
  };
  // In the word case two presses at 12 select "world", 11 to 16. Dragging back to 7 takes in
  // "hello" and must keep "world" whole, so the anchor switches to its end: 16 to 5. Dragging
  // forward to 19, inside "next", puts the anchor back at 11 and the head at that word's end, 22.
  // The drags of a case follow one another, so this also shows that the anchor is worked out anew
  // each time.
  const std::vector<Case> cases{
      {"characters", 1, 2, {{4, 8, Selection::text(7, 13)}, {4, 0, Selection::text(7, 5)}}},
      {"words", 2, 7,
       {{4, 2, Selection::text(16, 5)}, {4, 9, Selection::text(11, 16)}, {17, 1, Selection::text(11, 22)}}},
      {"blocks", 3, 3, {{17, 2, Selection::text(5, 26)}, {4, 1, Selection::text(5, 16)}}},
  };
  for (const Case& test : cases) {
    base::ManualClock clock;
    Editor editor = editor_for(doc, Selection::cursor(2), clock);
    // The clock stands still between these presses, so they count as one quick series.
    for (int i = 0; i < test.presses; ++i) editor.update({M::TextPressed{0, 4, test.press_offset}});
    for (const Drag& drag : test.drags) {
      editor.update({M::TextDragged{0, drag.block, drag.offset}});
      EXPECT_EQ(editor.state.selection(), drag.selection) << test.name << " to " << drag.block + drag.offset + 1;
    }
    // The release must clear the unit as well as the anchor, so that the next drag starts from its
    // own press.
    editor.update({M::MouseUp{}});
    EXPECT_FALSE(editor.drag_anchor);
    EXPECT_EQ(editor.drag_unit, 0);
  }
}

TEST(EditorUpdateTest, TheCaretBlinksOnlyAfter530MsWithoutActivity) {
  base::ManualClock clock;
  Editor editor = editor_for(t::doc(t::title("T"), t::p("ab")), Selection::cursor(5), clock);
  // Four rounds of 300 ms add up to 1200 ms, well over the limit, but the key press in each round
  // restarts the wait and no tick comes more than 300 ms after activity.
  for (int i = 0; i < 4; ++i) {
    clock.advance(300ms);
    editor.update({M::BlinkTick{}});
    EXPECT_TRUE(editor.caret_visible) << i;
    editor.update({M::KeyPressed{toolkit::keyboard::Named::ArrowLeft, {}}});
  }
  clock.advance(530ms);
  editor.update({M::BlinkTick{}});
  EXPECT_TRUE(editor.caret_visible);
  // Exactly 530 ms is still too early, and one nanosecond more is enough. After that each tick
  // flips the caret without the clock moving, so the rhythm comes from the ticks and not from the
  // elapsed time.
  clock.advance(1ns);
  editor.update({M::BlinkTick{}});
  EXPECT_FALSE(editor.caret_visible);
  editor.update({M::BlinkTick{}});
  EXPECT_TRUE(editor.caret_visible);
}

// Another field holding the keyboard (a table cell, a picker) leaves the editor unfocused and its caret hidden: the
// keys that still reach the editor then (a modifier alone, Escape, a shortcut) do not bring the caret back, and a
// press in the text does, together with the focus.
TEST(EditorUpdateTest, KeysReachingAnUnfocusedEditorLeaveItsCaretHidden) {
  base::ManualClock clock;
  Editor editor = editor_for(t::doc(t::title("T"), t::p("ab")), Selection::cursor(5), clock);
  const std::vector<EditorMessage> keys{
      {M::KeyPressed{toolkit::keyboard::Named::Shift, {}}},
      {M::KeyPressed{toolkit::keyboard::Named::Escape, {}}},
      {M::KeyPressed{std::string{"z"}, toolkit::keyboard::Modifiers{.control = true}}},
  };
  for (const EditorMessage& key : keys) {
    editor.focused = false;
    editor.caret_visible = false;
    editor.update(EditorMessage{key});
    EXPECT_FALSE(editor.caret_visible) << key.tag();
    EXPECT_FALSE(editor.focused) << key.tag();
    // 600 ms is past the blink delay, so these ticks would flip the caret of a focused editor.
    clock.advance(600ms);
    editor.update({M::BlinkTick{}});
    editor.update({M::BlinkTick{}});
    EXPECT_FALSE(editor.caret_visible) << key.tag();
  }
  editor.update({M::TextPressed{0.0f, 4, 1}});
  EXPECT_TRUE(editor.focused);
  EXPECT_TRUE(editor.caret_visible);
}

TEST(EditorUpdateTest, AWindowResizeSettlesAfter150Ms) {
  base::ManualClock clock;
  Editor editor = editor_for(t::doc(t::title("T"), t::p("ab")), Selection::cursor(5), clock);
  // The new width is held as pending, and ticks leave it so until 150 ms have passed: it is still
  // there after 120 and 149 ms and gone at 150.
  editor.resize_viewport(500);
  clock.advance(120ms);
  editor.update({M::ResizeSettleTick{}});
  EXPECT_EQ(editor.pending_viewport_width, 500.0f);
  clock.advance(29ms);
  editor.update({M::ResizeSettleTick{}});
  EXPECT_TRUE(editor.pending_viewport_width);
  clock.advance(1ms);
  editor.update({M::ResizeSettleTick{}});
  EXPECT_FALSE(editor.pending_viewport_width);
}

TEST(EditorUpdateTest, ImagesAreAskedForOnTheFirstFocusOnly) {
  base::ManualClock clock;
  Editor editor = editor_for(sample_doc(), Selection::cursor(5), clock);
  plant_caret(editor);
  // The first focus returns early and leaves the planted anchor. The second finds images_requested
  // set and goes on to the tail, so no new planting is needed between the two.
  editor.update({M::WindowFocused{}});
  EXPECT_TRUE(editor.images_requested);
  EXPECT_FALSE(tail_ran(editor));
  editor.update({M::WindowFocused{}});
  EXPECT_TRUE(tail_ran(editor));
}

// ---- Gestures' numbers

TEST(EditorUpdateTest, ColumnDragsKeepEachColumnAtLeast60AndWriteTheWidths) {
  // Each table has one row of three cells whatever column count is given, and starts at 4, after
  // the title. The widths may hold values that are not numbers.
  const auto table_doc = [](std::vector<JsonValue> widths, int columns) {
    return t::doc(t::title("T"),
                  t::node("table", {{"num_columns", columns}, {"col_widths", JsonValue(widths)}},
                          {t::table_row(t::table_cell(t::p("a")), t::table_cell(t::p("b")), t::table_cell(t::p("c")))}),
                  t::p(""));
  };
  struct Case {
    std::size_t column;
    float dx;
    std::vector<float> widths;
  };
  // The start is 200 and 120. The right neighbour takes the opposite change, so -100 gives 100 and
  // 220. Each column is then held to at least 60 by itself: -200 gives 60, not 0, while the
  // neighbour still gets the full 200 and becomes 320, so the total grows.
  const std::vector<Case> cases{
      {0, -100, {100, 220}},
      {0, -200, {60, 320}},
      {0, 50, {250, 70}},
      {1, 30, {200, 150}},  // the last column alone
      {1, -500, {200, 60}},
  };
  for (const Case& test : cases) {
    base::ManualClock clock;
    Editor editor = editor_for(table_doc({200, 120}, 2), Selection::cursor(2), clock);
    const std::size_t table = 4;
    // This move has to come before the start of the drag: the drag takes its starting x from the
    // last pointer position, and the later moves are measured from 300. The change in y plays no
    // part.
    editor.update({M::PointerMoved{{300, 10}}});
    editor.update({M::ColumnResizeStarted{table, test.column}});
    const std::string before = shown(editor);
    editor.update({M::PointerMoved{{300 + test.dx, 40}}});
    EXPECT_EQ(editor.column_widths_live, test.widths) << test.column << " by " << test.dx;
    // While the drag goes on, just the live widths change. The document gets them once, when the
    // release's message is handled.
    EXPECT_EQ(shown(editor), before);
    toolkit::Task up = editor.update({M::MouseUp{}});
    ASSERT_EQ(delivered(up), M{M::ColumnResizeEnded{}});
    // Stands in for the program's loop, which would feed the delivered message back into the
    // editor.
    editor.update(*delivered(up));
    const auto node = editor::node_at(editor.state.doc().content().nodes(), table);
    ASSERT_TRUE(node);
    EXPECT_EQ(editor::column_widths_from_json(*node->attr("col_widths")), test.widths);
    EXPECT_FALSE(editor.column_resize || editor.column_widths_live || editor.column_widths_at_start ||
                 editor.resize_start_x);
  }

  // The renderer draws a divider after the third cell of a two-column table too: that one starts no drag.
  base::ManualClock clock;
  // The columns are 0 and 1, so index 2 is the divider after the extra cell. As no drag began, the
  // pointer move after it produces no live widths either.
  Editor editor = editor_for(table_doc({200, 120}, 2), Selection::cursor(2), clock);
  editor.update({M::ColumnResizeStarted{4, 2}});
  EXPECT_FALSE(editor.column_resize);
  editor.update({M::PointerMoved{{50, 10}}});
  EXPECT_FALSE(editor.column_widths_live);

  // Widths that do not match the column count are computed from the cells instead.
  editor = editor_for(table_doc({200, "wide", 120, 7}, 3), Selection::cursor(2), clock);
  // Entries that are not numbers are dropped before the count is compared: 200, 120 and 7 remain,
  // which fits three columns. The next table keeps one number for two columns, so its widths come
  // from the cells.
  editor.update({M::ColumnResizeStarted{4, 0}});
  EXPECT_EQ(editor.column_widths_at_start, (std::vector<float>{200, 120, 7}));
  editor = editor_for(table_doc({200, "wide"}, 2), Selection::cursor(2), clock);
  editor.update({M::ColumnResizeStarted{4, 0}});
  EXPECT_EQ(editor.column_widths_at_start, (std::vector<float>{80, 80}));
}

TEST(EditorUpdateTest, ImageResizesFollowTheHandleShiftAndLimits) {
  const auto image_doc = [](std::optional<std::pair<int, int>> size) {
    editor_core::model::Attrs attrs{{"src", "https://img.example/a.png"}};
    if (size) {
      attrs["width"] = size->first;
      attrs["height"] = size->second;
    }
    return t::doc(t::title("T"), t::node("image", attrs, {}), t::p(""));
  };
  struct Case {
    const char* name;
    bool shift;
    toolkit::Point to;
    std::pair<float, float> size;
  };
  // All cases start from 400 by 300 with the pointer at the origin, so the target point is also
  // the change. With shift the width leads and the height follows the ratio: 500 × 300 / 400 =
  // 375, whatever the pointer's y. The limits are 50 and 4000 for each side.
  const std::vector<Case> cases{
      {"plain", false, {100, 50}, {500, 350}},
      {"shift keeps the ratio", true, {100, 10}, {500, 375}},
      {"floor", false, {-1000, -1000}, {50, 50}},
      {"ceiling", false, {9000, 9000}, {4000, 4000}},
  };
  const std::size_t image = 4;
  for (const Case& test : cases) {
    base::ManualClock clock;
    Editor editor = editor_for(image_doc(std::pair{400, 300}), Selection::cursor(2), clock);
    editor.modifiers.shift = test.shift;
    // The hover is past the middle of the picture in both directions, so the press that follows
    // takes handle 3. A press without it would merely select the picture.
    editor.update({M::ImageHovered{image, {300, 250}, {400, 300}}});
    EXPECT_TRUE(editor.update({M::ImagePressed{image}}).is_none());
    ASSERT_EQ(editor.resize_handle, 3) << test.name;
    EXPECT_EQ(editor.image_resize_start, (std::pair{400.0f, 300.0f}));
    // The move does not resize by itself. It delivers a drag message, which sets the live size
    // once it is handled.
    toolkit::Task moved = editor.update({M::PointerMoved{test.to}});
    ASSERT_TRUE(delivered(moved)) << test.name;
    editor.update(*delivered(moved));
    ASSERT_TRUE(editor.image_resize_size);
    EXPECT_NEAR(editor.image_resize_size->first, test.size.first, 0.01) << test.name;
    EXPECT_NEAR(editor.image_resize_size->second, test.size.second, 0.01) << test.name;
    toolkit::Task up = editor.update({M::MouseUp{}});
    ASSERT_EQ(delivered(up), M{M::ImageResizeEnded{}});
    editor.update(*delivered(up));
    // The stored size is written by the ended message, so it must be handled before the node is
    // read. The live values are cleared by then and the picture stays selected.
    const Node& node = editor.state.doc().child(1);
    EXPECT_NEAR(node.attr("width")->get<double>(), test.size.first, 0.01) << test.name;
    EXPECT_NEAR(node.attr("height")->get<double>(), test.size.second, 0.01) << test.name;
    EXPECT_EQ(editor.state.selection(), Selection::node(image, 2));
    EXPECT_EQ(editor.resize_handle, 4);
    EXPECT_FALSE(editor.image_resizing || editor.image_resize_start || editor.image_resize_size);
  }

  // Without a size the picture starts at 400 × 300, narrowed to the column the viewport leaves.
  base::ManualClock clock;
  Editor editor = editor_for(image_doc(std::nullopt), Selection::cursor(2), clock);
  editor.update({M::ImageResizeStarted{1, image}});
  EXPECT_EQ(editor.image_resize_start, (std::pair{400.0f, 300.0f}));
  editor.set_viewport_width(360);  // 200 between the paddings
  editor.update({M::ImageResizeStarted{1, image}});
  // The height shrinks along with the width, 300 × 200 / 400 = 150, so the ratio of 4 to 3 is
  // kept.
  EXPECT_EQ(editor.image_resize_start, (std::pair{200.0f, 150.0f}));
}

TEST(EditorUpdateTest, ToggleTaskItemFlipsOrSetsChecked) {
  // Built by hand so that the checked attribute can be missing altogether, which a toggle must
  // treat as not checked.
  const auto item = [](std::optional<bool> checked) {
    editor_core::model::Attrs attrs;
    if (checked) attrs["checked"] = *checked;
    return Node::make(t::node_type("task_item"), attrs, editor_core::model::Fragment({t::p("todo")}));
  };
  for (const auto& [checked, expected] : std::vector<std::pair<std::optional<bool>, bool>>{
           {std::nullopt, true}, {false, true}, {true, false}}) {
    base::ManualClock clock;
    Editor editor = editor_for(t::doc(t::title("T"), t::task_list(item(checked)), t::p("")), Selection::cursor(2), clock);
    // The list starts at 4, after the title, and its item at 5.
    editor.update({M::ToggleTaskItem{5}});
    const JsonValue* now = editor.state.doc().child(1).child(0).attr("checked");
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, expected);
  }
}

TEST(EditorUpdateTest, BackspaceOnASelectedNodeLeavesAnEmptyParagraph) {
  base::ManualClock clock;
  // The node selection covers the picture, 4 to 6. The paragraph that replaces it starts at 4, so
  // the caret belongs at 5. The last paragraph in the expected text was not in the input: the
  // document had ended in a paragraph with text.
  Editor editor = editor_for(t::doc(t::title("T"), t::image("https://img.example/a.png"), t::p("x")),
                             Selection::node(4, 2), clock);
  // A hover point planted for the picture must go when the picture does, as no later hover would
  // replace it for a node that is gone.
  editor.image_hover_point = toolkit::Point{};
  editor.update({M::KeyPressed{toolkit::keyboard::Named::Backspace, {}}});
  EXPECT_EQ(shown(editor), R"(doc(title("T"), paragraph(), paragraph("x"), paragraph("")))");
  EXPECT_EQ(editor.state.selection(), Selection::cursor(5));
  EXPECT_FALSE(editor.image_hover_point);
}

TEST(EditorUpdateTest, ClickBelowContentOnAnEmptyDocumentDoesNothing) {
  base::ManualClock clock;
  Editor editor = editor_for(t::doc(t::title("T"), t::p("ab")), Selection::cursor(2), clock);
  // The empty document is put in after the editor has been built, which bypasses the selection
  // editor_for applies. With no block to place a caret in, the selection stays at 0.
  editor.state = EditorState::create(Node::make(t::node_type("doc"), {}, {}), t::schema());
  editor.update({M::ClickBelowContent{}});
  EXPECT_EQ(editor.state.selection(), Selection::cursor(0));
}

TEST(EditorUpdateTest, AnimationTicksAdvanceFramesWhoseTimeIsUp) {
  base::ManualClock clock;
  Editor editor = editor_for(t::doc(t::title("T"), t::p("ab")), Selection::cursor(2), clock);
  ImageEntry entry;
  const auto pixel = toolkit::ImageHandle::from_rgba(1, 1, {0, 0, 0, 255});
  // The first frame is due to end 100 ms after the start and the second 50 ms later, after which
  // the first comes round again. The ticks at 99, 100 and 150 ms check both edges and the wrap.
  entry.frames = {{pixel, 100ms}, {pixel, 50ms}};
  entry.started = clock.steady_now();
  editor.set_image_entry("gif", entry);
  const auto current = [&] { return editor.image_entries.at("gif").current; };
  clock.advance(99ms);
  editor.update({M::AnimationTick{}});
  EXPECT_EQ(current(), 0u);
  clock.advance(1ms);
  editor.update({M::AnimationTick{}});
  EXPECT_EQ(current(), 1u);
  clock.advance(50ms);
  editor.update({M::AnimationTick{}});
  EXPECT_EQ(current(), 0u);
}

// The input method's caret rectangle: estimated from the blocks above and a fixed glyph width, kept while the
// selection's start stays.
TEST(EditorUpdateTest, TheCaretRectangleIsEstimatedFromBlocksAbove) {
  base::ManualClock clock;
  const Node doc = t::doc(t::title("T"), t::p("abcdef"), t::h(2, "héllo"));
  Editor editor = editor_for(doc, Selection::cursor(7), clock);
  // The press is sent for its tail, which works out the rectangle. It changes neither the document
  // nor the selection.
  editor.update({M::MouseDown{}});
  const EditorStyle& style = editor.style;
  const float title_height = editor.estimate_block_height(doc.child(0));
  ASSERT_TRUE(editor.caret_rect);
  // The caret at 7 is two characters into a text that begins at 5, hence 2 glyphs, each 0.55 of
  // the font size, plus the left padding.
  EXPECT_FLOAT_EQ(editor.caret_rect->x, static_cast<float>(style.font_size * 1.0 * 0.55 * 2 + style.padding.left));
  EXPECT_FLOAT_EQ(editor.caret_rect->y, static_cast<float>(style.padding.top) + title_height);
  EXPECT_FLOAT_EQ(editor.caret_rect->height, static_cast<float>(style.font_size * style.line_height));
  EXPECT_EQ(editor.caret_anchor_pos, 7u);

  // In the heading after "hé" (three bytes), at the heading's scale.
  const std::size_t heading = 4 + doc.child(1).node_size();
  test::select(editor, Selection::cursor(heading + 3));
  editor.update({M::MouseDown{}});
  const double scale = editor.renderers.text_style(doc.child(2)).scale;
  EXPECT_FLOAT_EQ(editor.caret_rect->x, static_cast<float>(style.font_size * scale * 0.55 * 3 + style.padding.left));
  // The top is the padding plus the estimated height of each block above the heading, here the
  // title and the paragraph.
  EXPECT_FLOAT_EQ(editor.caret_rect->y,
                  static_cast<float>(style.padding.top) + title_height + editor.estimate_block_height(doc.child(1)));
}

// ---- Helpers

TEST(EditorUpdateTest, ImageKeysAndNodesAreFoundByTheirStartAtAnyDepth) {
  const Node doc =
      t::doc(t::title("T"), t::image("https://img.example/a.png"),
             t::blockquote(t::node("image", {{"src", ""}, {"temp-src", "temp:1"}}, {})), t::image(""), t::p("x"));
  const auto nodes = doc.content().nodes();
  // title 1..4, image 4..6, blockquote 6..10 with its image at 7, empty image 10..12, paragraph 12.
  EXPECT_EQ(editor::image_key_at(nodes, 4), "https://img.example/a.png");
  // With an empty src the key is the temporary one. The empty picture at 10 has neither and so
  // gives no key.
  EXPECT_EQ(editor::image_key_at(nodes, 7), "temp:1");
  EXPECT_EQ(editor::image_key_at(nodes, 10), std::nullopt);
  EXPECT_EQ(editor::image_key_at(nodes, 6), std::nullopt);  // the quote
  EXPECT_EQ(editor::image_key_at(nodes, 5), std::nullopt);
  EXPECT_EQ(editor::node_at(nodes, 6)->type_name(), "blockquote");
  // A paragraph's start and its text's start are different nodes: 12 is the paragraph and 13 the
  // text inside it.
  EXPECT_EQ(editor::node_at(nodes, 13)->text_view(), "x");
  EXPECT_FALSE(editor::node_at(nodes, 500));
}

TEST(EditorUpdateTest, ColumnWidthsReadOnlyNumbers) {
  // Text and null are skipped, so later numbers move up in the list. A negative number is kept as
  // it is, and no minimum is applied while reading.
  EXPECT_EQ(editor::column_widths_from_json(JsonValue::parse(R"([100, "wide", 120.5, -3, null])")),
            (std::vector<float>{100, 120.5f, -3}));
  EXPECT_TRUE(editor::column_widths_from_json(JsonValue::parse(R"({"a": 1})")).empty());
  EXPECT_EQ(editor::column_widths_to_json(std::vector<float>{60, 120.5f}), JsonValue::parse("[60.0, 120.5]"));
  // A whole width must still be stored as a floating-point number, so the type is checked besides
  // the value.
  EXPECT_TRUE(editor::column_widths_to_json(std::vector<float>{60})[0].is_number_float());
}

}  // namespace
}  // namespace editor_widgets
