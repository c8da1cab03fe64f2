// The session's commands: the read-only and safety gates, the selection's normalisation
// and clamping, typed text, keys through both keymaps, marks by name and task toggles.
#include "session_fixture.hpp"

#include <editor_core/yjs/layout.hpp>

#include <crdt/encoding.hpp>

#include <gtest/gtest.h>

namespace editor_headless {
namespace {

using namespace test;
using Command = SessionCommand;
using editor_core::yjs::test::plain_text;

// Title [1,7), paragraph [7,11), task list [11,19) holding one item at 12.
editor_core::model::Node page() { return doc(title("Plan"), p("ab"), task_list(task_item(false, p("do")))); }

// Keeps the two ends in the order the selection holds them, so a backward selection such as 9 to 3
// can be told from 3 to 9.
std::pair<std::size_t, std::size_t> selection_of(const SessionUpdate& update) {
  return {update.state.selection().first, update.state.selection().head()};
}

// Tied to the layout of page(): the third block is the task list and its first child the item. A
// missing attribute reads as unchecked.
bool is_checked(const HeadlessSession& session) {
  const auto& item = session.state().doc().child(2).child(0);
  const auto found = item.attrs().find("checked");
  return found != item.attrs().end() && found->second == true;
}

TEST_F(SessionFixture, AReadOnlySessionOnlyMovesItsSelection) {
  const std::vector<Command> refused = {
      {Command::InsertText{"x"}}, {Command::Key{"Mod-b"}}, {Command::ToggleMark{"bold"}}, {Command::ToggleTask{12}}};
  for (const Command& command : refused) {
    // A new session for each command, so a change let through by one cannot hide or cause a
    // failure in the next.
    auto session = open(page());
    session->set_read_only(true);
    const SessionUpdate update = session->run_editor_command(command);
    EXPECT_TRUE(update.presence_only);
    EXPECT_TRUE(editor_core::yjs::diff::nodes_equal(session->state().doc(), page()));
  }
  auto session = open(page());
  session->set_read_only(true);
  const SessionUpdate update = session->run_editor_command({Command::SetSelection{8, 10}});
  // Here presence_only tells a refused command from one that ran. Moving the selection is allowed,
  // so it is false although the document stays the same.
  EXPECT_FALSE(update.presence_only);
  EXPECT_EQ(selection_of(update), (std::pair<std::size_t, std::size_t>{8, 10}));
}

TEST_F(SessionFixture, SelectionsAreClampedAndMovedIntoBlocks) {
  struct Case {
    std::size_t from;
    std::size_t to;
    std::pair<std::size_t, std::size_t> selection;
  };
  // The content of page() runs from 1 to 19. A position on a border between top-level blocks steps
  // just inside one: 7 becomes 8, the start of "ab", and 11 becomes 12, inside the task list but
  // still before its item. At the very end the step goes back, from 19 to 18. Position 6, after
  // "Plan", is already inside the title and stays.
  const std::vector<Case> cases = {
      {0, 999, {2, 18}},  // clamped to 1 and 19, each then moved into a block
      {7, 7, {8, 8}},     // between the title and the paragraph: the paragraph's start
      {9, 3, {9, 3}},     // inside blocks: as given, unordered
      {11, 6, {12, 6}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::PrintToString(test.selection));
    auto session = open(page());
    EXPECT_EQ(selection_of(session->run_editor_command({Command::SetSelection{test.from, test.to}})), test.selection);
  }
  // This function does not clamp: 500 lies far past the page and comes back as it is. The command
  // therefore has to clamp before it calls it.
  EXPECT_EQ(nearest_text_position(page(), 500), 500u);
}

TEST_F(SessionFixture, TypedTextLandsInsideABlock) {
  // The caret before the title enters it; one after the last block lands at the end of its
  // content.
  auto session = open(doc(title("T"), p("ab")));
  // The fixture opens sessions with the caret at 1, before the title's opening. Typing moves it to
  // 2, in front of "T".
  session->run_editor_command({Command::InsertText{"X"}});
  EXPECT_EQ(plain_text(session->state().doc().child(0)), "XT");

  session = open(doc(title("T"), p("ab")));
  auto tr = session->state().tr();
  // Goes through a transaction because the SetSelection command would move the position into a
  // block first. Here the title takes [1,4) and the paragraph [4,8), so the size is 9 and the
  // requested caret is 8, after the last block. The text belongs at 7, behind "ab".
  tr.set_selection(editor_core::model::Selection::cursor(session->state().doc().node_size() - 1));
  session->core().state().apply_in_place(tr);
  const SessionUpdate update = session->run_editor_command({Command::InsertText{"Z"}});
  EXPECT_FALSE(update.presence_only);
  EXPECT_EQ(plain_text(session->state().doc().child(1)), "abZ");
  // Mirrored into the page.
  EXPECT_FALSE(connection->take_updates().empty());
}

TEST_F(SessionFixture, KeysMarksAndTasks) {
  auto session = open(page());
  session->run_editor_command({Command::SetSelection{8, 10}});

  // Mark names are matched by case: "Bold" names no mark and changes nothing. The key that follows
  // therefore turns bold on rather than off.
  SessionUpdate update = session->run_editor_command({Command::ToggleMark{"Bold"}});
  EXPECT_FALSE(session->state().doc().range_has_mark(8, 10, "bold"));
  update = session->run_editor_command({Command::Key{"Mod-b"}});
  EXPECT_TRUE(update.handled);
  EXPECT_TRUE(session->state().doc().range_has_mark(8, 10, "bold"));
  session->run_editor_command({Command::ToggleMark{"bold"}});
  EXPECT_FALSE(session->state().doc().range_has_mark(8, 10, "bold"));
  session->run_editor_command({Command::ToggleMark{"italic"}});
  EXPECT_TRUE(session->state().doc().range_has_mark(8, 10, "italic"));

  update = session->run_editor_command({Command::Key{"ArrowLeft"}});
  EXPECT_TRUE(update.handled);
  // The caret moves one step left of the head, from 10 to 9. It does not collapse to the
  // selection's start at 8.
  EXPECT_EQ(selection_of(update), (std::pair<std::size_t, std::size_t>{9, 9}));
  update = session->run_editor_command({Command::Key{"Mod-F13"}});
  // A key bound in neither keymap is reported as unhandled, but it is not a refusal, so
  // presence_only stays false as well.
  EXPECT_FALSE(update.handled);
  EXPECT_FALSE(update.presence_only);

  EXPECT_FALSE(is_checked(*session));
  // Takes the position where the item starts, 12 in page(), not a position in its text.
  session->run_editor_command({Command::ToggleTask{12}});
  EXPECT_TRUE(is_checked(*session));
  session->run_editor_command({Command::ToggleTask{12}});
  EXPECT_FALSE(is_checked(*session));
  // No node starts there: nothing happens.
  const auto before = session->state().doc();
  // Position 9 lies between "a" and "b" in the paragraph.
  session->run_editor_command({Command::ToggleTask{9}});
  EXPECT_TRUE(editor_core::yjs::diff::nodes_equal(session->state().doc(), before));
}


TEST_F(SessionFixture, EditsWaitForTheFirstSyncAndStopOnAnUnreadablePage) {
  base::LogCapture log("editor_headless::session=warn");
  auto session = open(doc(title("T"), p("ab")));
  session->set_awaits_first_sync(true);
  EXPECT_TRUE(session->run_editor_command({Command::InsertText{"early"}}).presence_only);
  EXPECT_TRUE(session->run_editor_command({Command::Key{"Enter"}}).presence_only);
  // Two refused commands, one warning: the reason is logged once and not at every keystroke.
  EXPECT_EQ(messages(log), std::vector<std::string>{"Refusing edits to page-1: it has not received the page yet"});
  // Any update from the server ends the wait, even one that leaves the page as it was.
  connection->deliver(update_message({0, 0}));
  EXPECT_FALSE(session->run_editor_command({Command::InsertText{"late"}}).presence_only);

  // An element this version does not know makes the page unreadable.
  crdt::Doc peer;
  // The peer starts from the session's own state, so the change it makes next builds on content
  // the session already has.
  ASSERT_TRUE(peer.apply_update(session->plugin()->shared_plugin()->get_yjs_state()));
  std::vector<std::uint8_t> update;
  // Registered after the state was applied, so it catches just the change made by the next
  // transaction and not the whole page.
  peer.on_update([&](std::span<const std::uint8_t> bytes, const crdt::Transaction&) { update.assign(bytes.begin(), bytes.end()); });
  peer.transact([&](crdt::Transaction&) { editor_core::yjs::root_fragment(peer).insert_element(0, "mystery"); });
  connection->deliver(update_message(update));
  ASSERT_TRUE(session->plugin()->shared_plugin()->is_unreadable());
  log.clear();
  // Removes what typing "late" sent. Without this the check below, that refused edits send
  // nothing, would fail.
  connection->take_updates();
  EXPECT_TRUE(session->run_editor_command({Command::InsertText{"x"}}).presence_only);
  EXPECT_TRUE(session->run_editor_command({Command::ToggleMark{"bold"}}).presence_only);
  // An unreadable page blocks changes to its content, not moves of the selection.
  EXPECT_FALSE(session->run_editor_command({Command::SetSelection{2, 2}}).presence_only);
  EXPECT_TRUE(connection->take_updates().empty());
  // The new reason gets its own warning, again once for two refusals, although the earlier reason
  // had already been logged in this session.
  EXPECT_EQ(messages(log), std::vector<std::string>{"Refusing edits to page-1: its document could not be read"});
}

}  // namespace
}  // namespace editor_headless
