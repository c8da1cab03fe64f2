// A session over a plugin with a fake connection and a local store in memory: applying the
// plugin's events, handing out the receiver, and what its end writes.
#include <editor_headless/session.hpp>

#include "session_fixture.hpp"

#include <editor_core/extensions/extension.hpp>
#include <editor_core/yjs/diff.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <sync_lib/document_search_index.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editor_headless {
namespace {

using namespace test;

// These tests drive a session through its public calls and then look at four places: the editor
// state, the plugin's Yjs state, what the fake connection was given to send, and the in-memory
// store. The first three cover a running session: events going in, snapshots coming out, and the
// receiver. The rest are about the end, which resetting the session's pointer triggers, so
// whatever a test needs from the session or its plugin is read before the reset. Sessions opened
// with false as second argument have no page and leave the store alone. Log captures start before
// the session opens.
const RemoteCursor kAda{.client_id = 7, .name = "Ada", .color = "#f00", .cursor = 3};

// The shared document holds the two-paragraph page in every case, so an editor that still shows
// one paragraph proves that the event did not make it look there. Only an event that carries a
// document and is not marked as presence does that.
TEST_F(SessionFixture, EventsChangeTheCursorsAndOnlyNonPresenceDocumentsTheState) {
  const auto original = doc(title("Plan"), p("one"));
  const auto remote = doc(title("Plan"), p("one"), p("two"));
  struct Case {
    std::string name;
    CollabEvent event;
    bool takes_document;
  };
  // The status case names no cursors, so the checks below expect an empty cursor list from it, not
  // Ada's.
  const std::vector<Case> cases = {
      {"presence with a document", CollabEvent{.remote_cursors = {kAda}, .doc = remote, .presence_only = true}, false},
      {"no document", CollabEvent{.remote_cursors = {kAda}, .presence_only = false}, false},
      {"a status", CollabEvent{.presence_only = true, .status = editor_core::yjs::CollabConnectionStatus::Connecting},
       false},
      {"tags", CollabEvent{.remote_cursors = {kAda}, .tags = std::vector<std::string>{"x"}}, false},
      {"a remote document", CollabEvent{.remote_cursors = {kAda}, .doc = remote}, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto session = open(original, false);
    // The event reports what the shared document holds: the editor takes that, not the
    // event's copy.
    receive_page(*session, remote);
    // Taken after the remote page has arrived, so the comparison at the end of the loop sees only
    // what applying the event does to the shared document.
    const auto yjs_before = session->plugin()->shared_plugin()->get_yjs_state();
    const SessionUpdate update = session->apply_event(test.event);
    EXPECT_EQ(update.remote_cursors, test.event.remote_cursors);
    EXPECT_EQ(session->remote_cursors(), test.event.remote_cursors);
    EXPECT_EQ(update.presence_only, test.event.presence_only);
    EXPECT_TRUE(update.handled);
    const auto& expected = test.takes_document ? remote : original;
    EXPECT_TRUE(holds_blocks(session->state().doc(), expected));
    EXPECT_TRUE(holds_blocks(update.state.doc(), expected));
    EXPECT_EQ(session->state().doc().child_count(), update.state.doc().child_count());
    // A remote change is not mirrored back.
    EXPECT_TRUE(connection->take_updates().empty());
    EXPECT_EQ(session->plugin()->shared_plugin()->get_yjs_state(), yjs_before);
  }
}

// The snapshot is taken before an event that brings a cursor and a document, and read after it.
// Child 1 is the paragraph behind the title, and the cursor list must still be empty although the
// session has since been told of Ada.
TEST_F(SessionFixture, AnUpdateKeepsItsStateWhenTheSessionMovesOn) {
  auto session = open(doc(title("Plan"), p("one")), false);
  const SessionUpdate first = session->snapshot(false);
  session->apply_event(CollabEvent{.remote_cursors = {kAda}, .doc = doc(title("Plan"), p("changed"))});
  EXPECT_EQ(first.state.doc().child(1).text_content(), "one");
  EXPECT_TRUE(first.remote_cursors.empty());
}

TEST_F(SessionFixture, ThePluginReceiverIsHandedOutOnce) {
  auto session = open(doc(title("Plan"), p("one")), false);
  auto receiver = session->take_plugin_receiver();
  ASSERT_TRUE(receiver);
  EXPECT_FALSE(session->take_plugin_receiver());
  // Reported after the second, empty take, which shows that asking again does not disconnect the
  // receiver already handed out.
  connection->report_status(editor_core::yjs::CollabConnectionStatus::Disconnected);
  auto event = receiver->try_recv();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->status, editor_core::yjs::CollabConnectionStatus::Disconnected);
}

// Each case ends a session and compares the cached bytes, the search record and the log line with
// what the document and the store held before.
TEST_F(SessionFixture, TheEndCachesTheYjsStateAndWritesTheSearchRecord) {
  struct Case {
    std::string name;
    editor_core::model::Node document;
    bool has_record;
    std::vector<std::string> linked;  // tag slugs linked in the store
    bool broken_tag;                  // a linked tag that does not decode
    std::string json;
  };
  // The title comes from a title block or a leading heading. A title block appears once in the
  // text, while a heading appears as the title line and again as Markdown in the body. Tags come
  // from the links in the store: the heading case has a stored record with "from-record" but no
  // links, and gets an empty list. The record's tags step in only where a linked tag does not
  // decode. The owner's name comes from the record and is empty without one.
  const std::vector<Case> cases = {
      {"a title", doc(title("Plan"), p("one"), p("two")), true, {"work"}, false,
       R"({"document_id":"page-1","title":"Plan","content_text":"Plan\none\n\ntwo","modified_hlc":0,"tags":["work"],"owner_name":"Ada"})"},
      {"a heading first", doc(h(2, "Intro", bold("duction")), p("x")), true, {}, false,
       R"({"document_id":"page-1","title":"Introduction","content_text":"Introduction\n## Intro**duction**\n\nx","modified_hlc":0,"tags":[],"owner_name":"Ada"})"},
      {"no title", doc(p("only \"text\"")), true, {}, false,
       R"({"document_id":"page-1","title":"","content_text":"only \"text\"","modified_hlc":0,"tags":[],"owner_name":"Ada"})"},
      {"an empty title", doc(title(), p("body")), true, {}, false,
       R"({"document_id":"page-1","title":"","content_text":"body","modified_hlc":0,"tags":[],"owner_name":"Ada"})"},
      {"tags unreadable", doc(title("T"), p("b")), true, {"work"}, true,
       R"({"document_id":"page-1","title":"T","content_text":"T\nb","modified_hlc":0,"tags":["from-record"],"owner_name":"Ada"})"},
      {"no stored record", doc(title("T"), p("b")), false, {}, false,
       R"({"document_id":"page-1","title":"T","content_text":"T\nb","modified_hlc":0,"tags":[],"owner_name":""})"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new store for each case keeps records, tag links and cached content of the previous case
    // out of the next one.
    memory = std::make_shared<sync_stack_local::MemoryKvStore>();
    SetUp();
    if (test.has_record) put_page_record({"from-record"});
    for (std::size_t i = 0; i < test.linked.size(); ++i) link_tag("tag-" + std::to_string(i), test.linked[i]);
    if (test.broken_tag) {
      // Overwrites the first linked tag, which the loop above named "tag-0", with two bytes that
      // do not decode. The link itself stays, so the failure comes from reading the tag.
      ASSERT_TRUE(memory->put(KvTable::Tags, key_of("tag-0"), key_of("\xff\xff")));
    }

    base::LogCapture log("editor_headless::session=info");
    auto session = open(test.document);
    // Must be read before the reset, since the plugin is reached through the session.
    const auto yjs_state = session->plugin()->shared_plugin()->get_yjs_state();
    session.reset();

    const auto content = memory->get(KvTable::DocumentContent, key_of("page-1"));
    // The first test is for a read that failed, the second for a key that is absent.
    ASSERT_TRUE(content && *content);
    EXPECT_EQ(**content, yjs_state);
    const auto json = stored(KvTable::DocumentSearchIndex);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, test.json);
    auto read = sync_lib::DocumentSearchIndex::from_json(*json);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->modified_hlc, 0);
    // Comparing the whole list also proves that no other message was logged. For "a title" the
    // count is 3: the title and two paragraphs.
    EXPECT_EQ(messages(log), std::vector<std::string>{fmt::format(
                                 "Session drop for page-1: caching {} bytes, doc has {} top-level children",
                                 yjs_state.size(), test.document.child_count())});
  }
}

// The flag set on the session has to reach the plugin as well, as it is the plugin that would send
// the edit.
TEST_F(SessionFixture, AReadOnlySessionWritesNothingAndItsPluginSendsNothing) {
  base::LogCapture log("editor_headless::session=info");
  auto session = open(doc(title("Plan"), p("one")));
  session->set_read_only(true);
  EXPECT_TRUE(session->is_read_only());
  EXPECT_TRUE(session->plugin()->shared_plugin()->is_read_only());
  // Typed straight into the core, so there is a local edit that could have been sent, and cached
  // at the end.
  session->core().insert_text("x");
  EXPECT_TRUE(connection->take_updates().empty());
  session.reset();
  EXPECT_EQ(stored(KvTable::DocumentContent), std::nullopt);
  EXPECT_EQ(stored(KvTable::DocumentSearchIndex), std::nullopt);
  EXPECT_EQ(messages(log), std::vector<std::string>{
                               "Session drop for page-1 (read-only): skipping cache to avoid persisting rejected edits"});

  // A session without a page writes nothing either.
  auto unbound = open(doc(title("Plan")), false);
  unbound.reset();
  EXPECT_EQ(stored(KvTable::DocumentContent), std::nullopt);
}

// Two sessions end one after the other, the first with a failing content write, the second with a
// failing index write. Capturing from the warning level up leaves out the informational line about
// the drop, so exactly one line per failure remains.
TEST_F(SessionFixture, StoreFailuresAtTheEndAreLoggedAndTheIndexStillWritten) {
  base::LogCapture log("editor_headless::session=warn");
  memory->fail_writes_of(KvTable::DocumentContent, key_of("page-1"), sync_stack_local::StoreError::other("disk full"));
  auto session = open(doc(title("Plan"), p("one")));
  session.reset();
  EXPECT_TRUE(stored(KvTable::DocumentSearchIndex));
  // Without this the second session would fail on its content too, and three lines would be
  // logged.
  memory->clear_failures();
  memory->fail_writes_of(KvTable::DocumentSearchIndex, key_of("page-1"), sync_stack_local::StoreError::other("no"));
  auto second = open(doc(title("Plan"), p("one")));
  second.reset();
  const auto lines = messages(log);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  // Lines stand in the order in which the sessions ended, so the first is about the cache and the
  // second about the index.
  EXPECT_TRUE(lines[0].find("Failed to cache document page-1 on session drop: Other error: ") != std::string::npos)
      << lines[0];
  EXPECT_TRUE(lines[1].find("Failed to index document page-1 for search on session drop: Other error: ") !=
              std::string::npos)
      << lines[1];
}

}  // namespace
}  // namespace editor_headless
