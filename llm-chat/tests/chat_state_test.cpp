/*
 * Drives a ChatState with events and compares the resulting items, buffers and restore records
 * with literal expectations. Small builders make the events and the items, and items_of reads a
 * conversation back. The tests follow text from delta through the stream buffer into assistant
 * items, the removal of tool call markup when a tool starts or a turn completes, and the way
 * finished restores cut the records and re-mark restore points.
 */
#include <llm_chat/chat_state.hpp>

#include <base/log.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace llm_chat {
namespace {

using Items = std::vector<ChatItem>;

}  // namespace

// Readable failures: the kind's index and the text.
void PrintTo(const ChatItem& item, std::ostream* out) { *out << item.kind.value.index() << ":\"" << item.text << '"'; }

namespace {

ChatEvent text(std::string conversation, std::string chunk) {
  return {ChatEvent::TextDelta{std::move(conversation), std::move(chunk)}};
}
ChatEvent tool_started(std::string conversation, std::string tool) {
  return {ChatEvent::ToolCallStarted{std::move(conversation), std::move(tool)}};
}
ChatEvent tool_completed(std::string conversation, std::string tool) {
  return {ChatEvent::ToolCallCompleted{std::move(conversation), std::move(tool)}};
}
ChatEvent complete(std::string conversation) { return {ChatEvent::TurnComplete{std::move(conversation)}}; }

ChatItem assistant(std::string text) { return {std::move(text), {ChatItemKind::Assistant{}}}; }
ChatItem user(std::string text) { return {std::move(text), {ChatItemKind::User{}}}; }
ChatItem notice(std::string text) { return {std::move(text), {ChatItemKind::Notice{}}}; }
// The label has to match what update writes for a started tool, as the items are compared whole,
// text and kind.
ChatItem running(const std::string& tool) { return {"Calling " + tool + "...", {ChatItemKind::ToolRunning{tool}}}; }
ChatItem done(const std::string& tool) { return {tool + " completed", {ChatItemKind::ToolDone{tool}}}; }
ChatItem restore_point(const std::string& conversation, std::uint64_t key, RestoreState state) {
  return {"", {ChatItemKind::RestorePoint{conversation, key, state}}};
}

// Looks the conversation up with find, since operator[] would create it. An absent conversation
// and an empty one both give no items, so tests that care about the difference check contains as
// well.
Items items_of(const ChatState& state, const std::string& conversation) {
  const auto found = state.conversations.find(conversation);
  return found == state.conversations.end() ? Items{} : found->second;
}

TEST(ChatStateTest, TextAppendsToTheLastAssistantItemOrStartsOne) {
  ChatState state;
  state.update(text("c", "Hel"));
  state.update(text("c", "lo"));
  EXPECT_EQ(items_of(state, "c"), (Items{assistant("Hello")}));

  // With a user item last, the next delta has no assistant item to extend, so "Again" starts a new
  // one instead of joining "Hello".
  state.conversations["c"].push_back(user("next"));
  state.update(text("c", "Again"));
  state.update(text("other", "x"));
  EXPECT_EQ(items_of(state, "c"), (Items{assistant("Hello"), user("next"), assistant("Again")}));
  EXPECT_EQ(items_of(state, "other"), (Items{assistant("x")}));
  // Outside streaming, text goes straight to the items and leaves neither buffered chunks nor
  // marks.
  EXPECT_TRUE(state.stream_buffer.empty());
  EXPECT_TRUE(state.stream_marks.empty());
}

TEST(ChatStateTest, WhileStreamingTextWaitsForTheFlushAndLandsAfterAToolLine) {
  ChatState state;
  state.streaming = true;
  state.send_counter = 3;
  state.update(text("c", "Looking "));
  state.update(text("d", "elsewhere"));
  state.update(tool_started("c", "read_document"));
  state.update(text("c", "it"));
  state.update(text("c", " up"));
  // The tool line is added at once, although "Looking " arrived before it; that chunk is still in
  // the buffer and lands after the line on the flush.
  EXPECT_EQ(items_of(state, "c"), (Items{running("read_document")}));
  // Each delta keeps its own entry: three for "c" and one for "d", with no merging before the
  // flush.
  EXPECT_EQ(state.stream_buffer.size(), 4u);

  state.flush_stream_buffer();
  EXPECT_TRUE(state.stream_buffer.empty());
  EXPECT_EQ(items_of(state, "c"), (Items{running("read_document"), assistant("Looking it up")}));
  EXPECT_EQ(items_of(state, "d"), (Items{assistant("elsewhere")}));
  // A flush stamps each conversation it wrote to with the current send_counter, here 3 for both.
  EXPECT_EQ(state.stream_marks, (decltype(state.stream_marks){{"c", 3}, {"d", 3}}));
  EXPECT_TRUE(state.streaming);

  // The end of the turn flushes what is still held back and stops the stream.
  state.send_counter = 4;
  // Streaming is still on, so "!" is buffered until the completion flushes it. Only "c" receives
  // text this time, so its mark moves to 4 while "d" keeps 3.
  state.update(text("c", "!"));
  state.update(complete("c"));
  EXPECT_FALSE(state.streaming);
  EXPECT_EQ(items_of(state, "c"), (Items{running("read_document"), assistant("Looking it up!")}));
  EXPECT_EQ(state.stream_marks.at("c"), 4u);
  EXPECT_EQ(state.stream_marks.at("d"), 3u);
}

// A started tool cuts the last assistant text from the marker to its end, trims the white space
// before the cut and drops the item if nothing is left. "Let me check. \n<tool_call>{..." becomes
// "Let me check.", and a no-break space counts as white space too. An item that is already empty
// goes even without a marker, and the marker is matched case-sensitively.
TEST(ChatStateTest, ToolStartCutsAnUnfinishedToolCallFromTheReply) {
  struct Case {
    Items before;
    Items after;
  };
  const Case cases[] = {
      {{assistant("Let me check. \n<tool_call>{\"name\": \"read")}, {assistant("Let me check."), running("t")}},
      {{assistant(" \u00a0\n<tool_call>{")}, {running("t")}},
      {{assistant("")}, {running("t")}},
      // Without a marker the text stays as it is, trailing white space included.
      {{assistant("Sure. ")}, {assistant("Sure. "), running("t")}},
      {{assistant("   ")}, {assistant("   "), running("t")}},
      // Only the last item is looked at, and only assistant text.
      {{assistant("a<tool_call>"), notice("<tool_call>")}, {assistant("a<tool_call>"), notice("<tool_call>"), running("t")}},
      {{assistant("<TOOL_CALL> kept")}, {assistant("<TOOL_CALL> kept"), running("t")}},
      {{}, {running("t")}},
  };
  for (const auto& c : cases) {
    ChatState state;
    // The empty case leaves the conversation out altogether, so it also covers update creating it
    // for the tool line.
    if (!c.before.empty()) state.conversations["c"] = c.before;
    state.update(tool_started("c", "t"));
    EXPECT_EQ(items_of(state, "c"), c.after) << (c.before.empty() ? "<absent>" : c.before.front().text);
  }
}

// A completed turn removes closed spans, cuts an unclosed one through to the end and trims the
// reply. In the first case the closed span goes, giving "one two ", then the open marker and its
// tail, and trimming leaves "one two". A closer without an opener is ordinary text.
TEST(ChatStateTest, TurnCompleteRemovesToolCallSpansAndEmptyItems) {
  struct Case {
    std::string reply;
    std::string cleaned;
  };
  const Case cases[] = {
      {"one <tool_call>{\"a\":1}</tool_call>two <tool_call>{\"b\"", "one two"},
      {"a<tool_call>x</tool_call>b<tool_call>y</tool_call>c", "abc"},
      {"stray </tool_call> closer", "stray </tool_call> closer"},
      {"  padded\n", "padded"},
      // A span's removal that joins the halves of a new marker removes that one too.
      {"x<tool<tool_call>1</tool_call>_call>2</tool_call>y", "xy"},
      {"<tool_call>only</tool_call>", ""},
  };
  for (const auto& c : cases) {
    ChatState state;
    state.conversations["c"] = {assistant(c.reply)};
    state.update(complete("c"));
    // A reply cleaned down to nothing loses its item, rather than leaving an empty one.
    const Items expected = c.cleaned.empty() ? Items{} : Items{assistant(c.cleaned)};
    EXPECT_EQ(items_of(state, "c"), expected) << c.reply;
  }
}

TEST(ChatStateTest, TurnCompleteCleansOnlyItsOwnConversation) {
  ChatState state;
  state.streaming = true;
  state.conversations["c"] = {user("q"), assistant(" "), notice(""), restore_point("c", 1, RestoreState::Available),
                              running("t"), assistant("<tool_call>x")};
  state.conversations["other"] = {assistant(""), notice("")};
  state.update(complete("c"));
  // The blank reply, the empty notice, the restore point with its empty text and the reply that is
  // only an open marker all go. What remains is the two items that still have text.
  EXPECT_EQ(items_of(state, "c"), (Items{user("q"), running("t")}));
  EXPECT_EQ(items_of(state, "other"), (Items{assistant(""), notice("")}));
  EXPECT_FALSE(state.streaming);

  // An unknown conversation only flushes and stops the stream.
  state.streaming = true;
  // The chunk is put into the buffer directly, as a pair of conversation and text. Completing
  // "absent" still flushes it into "other", where it starts a new item after the notice; the empty
  // items there stay, as only the completed conversation is cleaned.
  state.stream_buffer.emplace_back("other", "late");
  state.update(complete("absent"));
  EXPECT_FALSE(state.streaming);
  EXPECT_FALSE(state.conversations.contains("absent"));
  EXPECT_EQ(items_of(state, "other"), (Items{assistant(""), notice(""), assistant("late")}));
}

// A completion adds a line after the running one instead of replacing it, and its last member,
// false here, selects the failed wording. The limit and the error add notices, whereas TurnStopped
// ends the stream without adding an item.
TEST(ChatStateTest, ToolLinesNoticesAndStops) {
  ChatState state;
  state.streaming = true;
  state.update(tool_started("c", "search"));
  state.update(tool_completed("c", "search"));
  state.update(tool_started("c", "insert_content"));
  state.update({ChatEvent::ToolCallCompleted{"c", "insert_content", false}});
  state.update({ChatEvent::ToolCallLimitReached{"c"}});
  state.update({ChatEvent::TurnStopped{"c"}});
  EXPECT_FALSE(state.streaming);
  // Switched on again so that the error can be seen to stop the stream by itself.
  state.streaming = true;
  state.update({ChatEvent::Error{"c", "proxy said no"}});
  EXPECT_FALSE(state.streaming);
  const ChatItem failed{"insert_content failed", {ChatItemKind::ToolDone{"insert_content", false}}};
  EXPECT_EQ(items_of(state, "c"), (Items{running("search"), done("search"), running("insert_content"), failed,
                                         notice("Tool call limit reached."),
                                         notice("Error: proxy said no")}));
}

// The empty id works as an ordinary key: the notice is filed under it and the stream stops.
TEST(ChatStateTest, AClosedEventChannelShowsItsErrorUnderTheEmptyId) {
  ChatState state;
  state.streaming = true;
  state.update({ChatEvent::Error{"", "Chat event channel closed"}});
  EXPECT_FALSE(state.streaming);
  EXPECT_EQ(items_of(state, ""), (Items{notice("Error: Chat event channel closed")}));
}

ChatEvent recorded(std::string conversation, std::string group) {
  return {ChatEvent::RestorePointRecorded{std::nullopt, std::move(conversation), {RestoreEntry{std::move(group), 1, 2}}}};
}

ChatEvent restore_finished(std::string conversation, std::uint64_t key, bool success,
                           std::optional<std::string> error = std::nullopt) {
  return {ChatEvent::RestoreFinished{std::move(conversation), std::move(error), key, success}};
}

// Lists the undo group of each record in order. It needs a conversation that has records, each
// with at least one entry and a group id, since at() throws and the optional is dereferenced
// unchecked.
std::vector<std::string> groups(const ChatState& state, const std::string& conversation) {
  std::vector<std::string> out;
  for (const auto& record : state.restore_records.at(conversation)) out.push_back(*record.entries.at(0).undo_group_id);
  return out;
}

// A restore key acts as the number of records to keep: with g1, g2 and g3 recorded, key 3 changes
// nothing, key 1 leaves g1 and key 0 leaves none.
TEST(ChatStateTest, RestoreRecordsAreKeptAndCutBySuccessfulRestores) {
  ChatState state;
  for (const auto* group : {"g1", "g2", "g3"}) state.update(recorded("c", group));
  state.update(recorded("", "g0"));
  EXPECT_EQ(state.restore_records.at("c").front(),
            (RestoreRecord{std::nullopt, {RestoreEntry{"g1", 1, 2}}, "", std::string("c")}));
  // A record with an empty conversation id is filed under "", but its own conversation_id is
  // unset.
  EXPECT_EQ(state.restore_records.at("").front().conversation_id, std::nullopt);

  // Two points share key 1 in different states, to show that a result marks each point with its
  // key and not just the one being restored.
  state.conversations["c"] = {restore_point("c", 1, RestoreState::Restoring), assistant("a"),
                              restore_point("c", 5, RestoreState::Restoring),
                              restore_point("c", 1, RestoreState::Available)};
  // A key beyond the records leaves them, but still marks its restore points.
  state.update(restore_finished("c", 5, true));
  EXPECT_EQ(groups(state, "c"), (std::vector<std::string>{"g1", "g2", "g3"}));
  state.update(restore_finished("c", 3, true));
  EXPECT_EQ(groups(state, "c"), (std::vector<std::string>{"g1", "g2", "g3"}));
  state.update(restore_finished("c", 1, true));
  EXPECT_EQ(groups(state, "c"), (std::vector<std::string>{"g1"}));
  EXPECT_EQ(items_of(state, "c"),
            (Items{restore_point("c", 1, RestoreState::Reverted), assistant("a"),
                   restore_point("c", 5, RestoreState::Reverted), restore_point("c", 1, RestoreState::Reverted)}));

  // Key 0 empties the list but keeps the map entry, so at() still finds it.
  state.update(restore_finished("c", 0, true));
  EXPECT_TRUE(state.restore_records.at("c").empty());
  // Nothing is created for a conversation that does not exist.
  state.update(restore_finished("absent", 0, true));
  EXPECT_FALSE(state.conversations.contains("absent"));
  EXPECT_FALSE(state.restore_records.contains("absent"));
}

// A failed restore leaves the records alone and marks the points with its key Failed, whether they
// were Restoring or Available. It logs a warning even for a conversation that does not exist,
// without creating it. The capture is set up before the events so that it sees their warnings.
TEST(ChatStateTest, AFailedRestoreWarnsAndMarksItsPointsFailed) {
  base::LogCapture log("warn");
  ChatState state;
  state.update(recorded("c", "g1"));
  state.conversations["c"] = {restore_point("c", 1, RestoreState::Restoring),
                              restore_point("c", 2, RestoreState::Available)};
  state.update(restore_finished("c", 1, false, "undo \"g1\" refused"));
  state.update(restore_finished("c", 2, false));
  state.update(restore_finished("absent", 7, false));
  EXPECT_EQ(items_of(state, "c"), (Items{restore_point("c", 1, RestoreState::Failed),
                                         restore_point("c", 2, RestoreState::Failed)}));
  EXPECT_EQ(state.restore_records.at("c").size(), 1u);
  EXPECT_FALSE(state.conversations.contains("absent"));
  // The optional error appears as Some("...") with inner quotes escaped, or as None.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             R"(WARN app::state::chat_state: Restore failed for c@1: Some("undo \"g1\" refused"))",
                             "WARN app::state::chat_state: Restore failed for c@2: None",
                             "WARN app::state::chat_state: Restore failed for absent@7: None",
                         }));
}

}  // namespace
}  // namespace llm_chat
