// The version-history panel: its state through each message, answers that no longer match what it shows, the
// comparisons with the editor's text, and the dispatch's follow-up against the devserver's seeded versions (and a
// plain node server for a failing list).
#include "state/version_history_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "editor_core_test/builders.hpp"
#include "native_app/native_app.hpp"
#include "peer_process.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "support/devserver_documents.hpp"
#include "support/offline_editor.hpp"
#include "support/task_runner.hpp"

namespace app::state::version_history_test {
namespace {

namespace message = version_history_message;
using version_history_state::VersionDiffResponse;
using version_history_state::VersionListItem;
using Versions = std::vector<VersionListItem>;
using Kind = DiffLineKind;

// Newest first, and the tests lean on that order: version 2 at the front is the one whose text the
// panel accepts as its snapshot, while a text for version 1 is refused.
const Versions kTwoVersions{{2, "2026-03-02T10:00:00Z", 13}, {1, "2026-03-01T10:00:00Z", 46}};

// Takes either a list or an error text, so one helper builds both the successful and the failed
// answer. The document id travels with it because the panel matches answers against what it shows.
VersionHistoryMessage listed(std::string document, std::expected<Versions, std::string> versions) {
  return {message::VersionsLoaded{std::move(document), std::move(versions)}};
}
// Document and version together name the request being answered; a test makes an outdated answer
// by changing just one of them.
VersionHistoryMessage diffed(std::string document, std::int32_t version,
                             std::expected<VersionDiffResponse, std::string> diff) {
  return {message::DiffLoaded{std::move(document), version, std::move(diff)}};
}
VersionHistoryMessage text_of(std::string document, std::int32_t version, std::expected<std::string, std::string> text) {
  return {message::SnapshotTextLoaded{std::move(document), version, std::move(text)}};
}

// Each case starts from a fresh state and may hold only messages the panel accepts, since every
// update has to return true. The check sees the final state alone, so a case about an intermediate
// step has to end at that step. Refused answers belong in the next test.
TEST(VersionHistoryStateTest, EachMessageMovesThePanelAsTheUserSeesIt) {
  struct Case {
    const char* what;
    std::vector<VersionHistoryMessage> messages;
    std::function<void(const VersionHistoryState&)> check;
  };
  const std::vector<Case> cases = {
      {"open: loading an empty panel",
       {{message::Open{"d-1"}}},
       [](const VersionHistoryState& s) {
         EXPECT_TRUE(s.panel_open);
         EXPECT_EQ(s.document_id, "d-1");
         EXPECT_EQ(s.versions_status, LoadStatus::loading());
         // Opening asks for the list alone; the comparison stays idle until a version is selected
         // or the editor's text is compared.
         EXPECT_EQ(s.diff_status, LoadStatus::idle());
       }},
      {"the list",
       {{message::Open{"d-1"}}, listed("d-1", kTwoVersions)},
       [](const VersionHistoryState& s) {
         EXPECT_EQ(s.versions, kTwoVersions);
         EXPECT_EQ(s.versions_status, LoadStatus::loaded());
       }},
      {"an empty list is loaded, not an error",
       {{message::Open{"d-1"}}, listed("d-1", Versions{})},
       [](const VersionHistoryState& s) {
         EXPECT_TRUE(s.versions.empty());
         EXPECT_EQ(s.versions_status, LoadStatus::loaded());
       }},
      {"a failed list shows its text",
       {{message::Open{"d-1"}}, listed("d-1", std::unexpected("Server returned 500 Internal Server Error"))},
       [](const VersionHistoryState& s) {
         EXPECT_EQ(s.versions_status, LoadStatus::error("Server returned 500 Internal Server Error"));
       }},
      {"a version's diff",
       {{message::Open{"d-1"}}, listed("d-1", kTwoVersions), {message::SelectVersion{2}},
        diffed("d-1", 2, VersionDiffResponse{"a\nb\n", "a\nc\n", 2})},
       [](const VersionHistoryState& s) {
         EXPECT_EQ(s.selected_version, 2);
         EXPECT_EQ(s.diff_status, LoadStatus::loaded());
         // The response holds the older text first and the newer second. "a\n" is in both, "b\n"
         // only in the older and "c\n" only in the newer, which gives unchanged, removed, added.
         // Each line keeps its own newline.
         EXPECT_EQ(s.diff_lines, (std::vector<DiffLine>{{Kind::Unchanged, "a\n"}, {Kind::Removed, "b\n"},
                                                        {Kind::Added, "c\n"}}));
       }},
      {"a failed diff keeps the lines shown",
       {{message::Open{"d-1"}}, {message::SelectVersion{2}}, diffed("d-1", 2, VersionDiffResponse{"", "x", 2}),
        {message::SelectVersion{1}}, diffed("d-1", 1, std::unexpected("Server returned 404 Not Found"))},
       [](const VersionHistoryState& s) {
         // Version 2's lines went when version 1 was selected, so the failure arrives on an empty
         // comparison and its text is all there is to show.
         EXPECT_EQ(s.diff_status, LoadStatus::error("Server returned 404 Not Found"));
         EXPECT_TRUE(s.diff_lines.empty()) << "selecting emptied them";
       }},
      {"clearing the selection",
       {{message::Open{"d-1"}}, {message::SelectVersion{2}}, diffed("d-1", 2, VersionDiffResponse{"", "x", 2}),
        {message::ClearSelection{}}},
       [](const VersionHistoryState& s) {
         // Without a selection the status goes back to idle rather than staying loaded, so an
         // empty set of lines is not taken for a comparison that found nothing.
         EXPECT_FALSE(s.selected_version);
         EXPECT_TRUE(s.diff_lines.empty());
         EXPECT_EQ(s.diff_status, LoadStatus::idle());
       }},
      {"the newest version's text, then a failed one forgets it",
       {{message::Open{"d-1"}}, listed("d-1", kTwoVersions), text_of("d-1", 2, "text"),
        text_of("d-1", 2, std::unexpected("Request failed: x"))},
       [](const VersionHistoryState& s) {
         // The second answer is accepted because version 2 is still the newest. Its failure drops
         // the text held so far, and without a snapshot the panel must not claim that the editor
         // differs.
         EXPECT_FALSE(s.snapshot_text);
         EXPECT_FALSE(s.differs_from_current);
       }},
      {"a scroll moves the comparison; a new comparison starts at its top",
       {{message::Open{"d-1"}}, {message::SelectVersion{2}}, diffed("d-1", 2, VersionDiffResponse{"", "x", 2}),
        {message::DiffScrolled{420.5f}}},
       [](const VersionHistoryState& s) {
         EXPECT_EQ(s.diff_offset, 420.5f);
         // Each follow-up starts from its own copy of the scrolled state. On a shared one, the
         // first reset to 0 would make the later checks pass for nothing.
         VersionHistoryState next = s;
         EXPECT_TRUE(next.update({message::SelectVersion{1}}));
         EXPECT_EQ(next.diff_offset, 0);
         next = s;
         EXPECT_TRUE(next.update({message::ClearSelection{}}));
         EXPECT_EQ(next.diff_offset, 0);
         next = s;
         // The offset is clamped at 0, yet the message still counts as accepted: -3 returns true
         // and leaves 0.
         EXPECT_TRUE(next.update({message::DiffScrolled{-3}}));
         EXPECT_EQ(next.diff_offset, 0) << "never above the top";
       }},
      {"close after everything empties everything",
       {{message::Open{"d-1"}}, listed("d-1", kTwoVersions), text_of("d-1", 2, "text"), {message::SelectVersion{1}},
        {message::Close{}}},
       [](const VersionHistoryState& s) {
         // Forgetting the document id along with the rest matters for answers still on their way:
         // with no document shown, a late list has nothing to match.
         EXPECT_FALSE(s.panel_open || s.document_id || s.snapshot_text || s.selected_version);
         EXPECT_TRUE(s.versions.empty() && s.diff_lines.empty());
         EXPECT_EQ(s.versions_status, LoadStatus::idle());
         EXPECT_EQ(s.diff_status, LoadStatus::idle());
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    VersionHistoryState state;
    // A false here means the panel dropped the message, so the case would be checking a state it
    // never reached.
    for (const auto& sent : test.messages) EXPECT_TRUE(state.update(sent));
    test.check(state);
  }
}

// Each answer names what it was asked for; one that no longer matches the panel is dropped and changes nothing.
TEST(VersionHistoryStateTest, AnswersForAnotherDocumentVersionOrSelectionAreDropped) {
  // The messages in `before` set the scene, and `late` is the one answer that has to be refused.
  struct Case {
    const char* what;
    std::vector<VersionHistoryMessage> before;
    VersionHistoryMessage late;
  };
  // A match takes more than the document id. A second list for d-1 is refused because the first
  // has already loaded, a text for version 1 because the list starts with version 2, and a text
  // before the list because no newest version is known yet. A diff also needs its own version to
  // be the current selection.
  const std::vector<Case> cases = {
      {"a list of the document shown before", {{message::Open{"d-1"}}, {message::Open{"d-2"}}},
       listed("d-1", kTwoVersions)},
      {"a list after the panel closed", {{message::Open{"d-1"}}, {message::Close{}}}, listed("d-1", kTwoVersions)},
      {"a second list of the same document", {{message::Open{"d-1"}}, listed("d-1", Versions{})},
       listed("d-1", kTwoVersions)},
      {"a diff of an earlier selection",
       {{message::Open{"d-1"}}, {message::SelectVersion{2}}, {message::SelectVersion{1}}},
       diffed("d-1", 2, VersionDiffResponse{"", "two", 2})},
      {"a diff after comparing with the editor instead",
       {{message::Open{"d-1"}}, {message::SelectVersion{2}}, {message::CompareWithCurrent{}}},
       diffed("d-1", 2, VersionDiffResponse{"", "two", 2})},
      {"a diff of another document's version", {{message::Open{"d-2"}}, {message::SelectVersion{2}}},
       diffed("d-1", 2, VersionDiffResponse{"", "two", 2})},
      {"a text of another document", {{message::Open{"d-2"}}, listed("d-2", kTwoVersions)}, text_of("d-1", 2, "x")},
      {"a text of a version that is not the newest", {{message::Open{"d-1"}}, listed("d-1", kTwoVersions)},
       text_of("d-1", 1, "x")},
      {"a text before the list", {{message::Open{"d-1"}}}, text_of("d-1", 2, "x")},
  };
  for (const auto& [what, before, late] : cases) {
    SCOPED_TRACE(what);
    VersionHistoryState state;
    for (const auto& sent : before) state.update(sent);
    // Taken after the set-up and before the late answer, so the comparisons below show that a
    // refusal leaves the state alone as well as returning false.
    const VersionHistoryState unchanged = state;
    EXPECT_FALSE(state.update(late));
    EXPECT_EQ(state.versions, unchanged.versions);
    EXPECT_EQ(state.versions_status, unchanged.versions_status);
    EXPECT_EQ(state.diff_lines, unchanged.diff_lines);
    EXPECT_EQ(state.diff_status, unchanged.diff_status);
    EXPECT_EQ(state.snapshot_text, unchanged.snapshot_text);
  }
}

TEST(VersionHistoryStateTest, ComparingWithTheEditorsText) {
  VersionHistoryState state;
  state.update({message::Open{"d-1"}});
  // The message only marks the comparison as loading. The state does not hold the editor's text,
  // so its owner has to follow up with compare_with_text, or the panel would stay at loading.
  state.update({message::CompareWithCurrent{}});
  EXPECT_EQ(state.diff_status, LoadStatus::loading());
  state.compare_with_text("Plan\nnow");
  // With no snapshot the comparison ends in an error instead of waiting for one.
  EXPECT_EQ(state.diff_status, LoadStatus::error("No snapshot available for comparison"));
  state.refresh_differs("Plan\nnow");
  EXPECT_FALSE(state.differs_from_current) << "nothing to differ from";

  // The list has to come before the text, because a text is accepted only for the newest version
  // listed.
  state.update(listed("d-1", kTwoVersions));
  state.update(text_of("d-1", 2, "Plan\nnow"));
  struct Case {
    const char* current;
    bool differs;
    std::vector<DiffLine> lines;
  };
  // The snapshot "Plan\nnow" is the older side and the editor's text the newer. Lines compare with
  // their newline, so adding "later" turns the last line "now" into "now\n": the old one counts as
  // removed and the new one as added, although the words are the same. In that case the added
  // lines come before the removed one.
  const std::vector<Case> cases = {
      {"Plan\nnow", false, {{Kind::Unchanged, "Plan\n"}, {Kind::Unchanged, "now"}}},
      {"Plan\nnow!", true, {{Kind::Unchanged, "Plan\n"}, {Kind::Removed, "now"}, {Kind::Added, "now!"}}},
      {"Plan\nnow\nlater", true, {{Kind::Unchanged, "Plan\n"}, {Kind::Added, "now\n"}, {Kind::Added, "later"},
                                  {Kind::Removed, "now"}}},
  };
  for (const auto& [current, differs, lines] : cases) {
    SCOPED_TRACE(current);
    // Set by hand so that each case shows the refresh clearing the flag, whether or not the texts
    // differ.
    state.comparison_stale = true;
    state.refresh_differs(current);
    EXPECT_EQ(state.differs_from_current, differs);
    EXPECT_FALSE(state.comparison_stale);
    // The cases share one state, so this also shows that a comparison replaces the earlier lines;
    // appended ones would fail from the second case on.
    state.compare_with_text(current);
    EXPECT_EQ(state.diff_status, LoadStatus::loaded());
    EXPECT_EQ(state.diff_lines, lines);
  }
}

// ---- The dispatch's follow-up ----

constexpr char kDocument[] = "d0000000-0000-4000-8000-0000000000f1";
// No version is seeded for this document, so its list comes back empty. It also serves as the
// other document that gets opened while a panel is showing.
constexpr char kBareDocument[] = "d0000000-0000-4000-8000-0000000000f2";

// The dispatch returns its fetches as tasks, and nothing here runs them until a test passes them
// to `answer`. The test therefore decides when each answer arrives, and can hold one back until
// the panel has moved on.
class VersionHistoryDispatchTest : public app::testing::DevserverDocuments {
 protected:
  // The two texts share no line, since "first draft\n" and "second draft" differ as a whole. Their
  // diff is thus one removed and one added line.
  VersionHistoryDispatchTest()
      : DevserverDocuments({{"versions",
                             {{{"document_id", kDocument}, {"version_number", 1}, {"created_at", "2026-03-01T10:00:00Z"},
                               {"text", "first draft\n"}},
                              {{"document_id", kDocument}, {"version_number", 2}, {"created_at", "2026-03-02T10:00:00Z"},
                               {"text", "second draft"}}}}}) {}

  // The base class goes first, before the documents are pushed. The application learns the
  // server's address and its token only here, so a test must not start a fetch earlier.
  void SetUp() override {
    DevserverDocuments::SetUp();
    push_document(kDocument, "Plan", devserver::testing::kOrgA, 1U << 20);
    push_document(kBareDocument, "Bare", devserver::testing::kOrgA, 1U << 21);
    app.api_base = server.http_url();
    app.auth.access_token = server.token_for(devserver::testing::kAlice);
  }

  // The editor's version-history command on the main pane showing `document_id` with that page, the caret at its
  // end. The title is not part of the page's plain text.
  toolkit::Task show_history(const std::string& document_id, const editor_core::model::Node& page) {
    // Set directly rather than through an OpenDocument message, so no page load is started and the
    // only task returned is the history command's own.
    app.note_state.open_document_id = document_id;
    // One short of the content's end, which puts the caret inside the last block rather than after
    // it.
    const std::size_t end = page.content_size() - 1;
    app.note_state.editor = app_test::offline_editor_over(page, editor_core::model::Selection::text(end, end));
    return native_app::update(app, native_app::app_message::Note{NoteMessage{
                                       NoteMessage::Editor{editor_widgets::EditorMessage{
                                           editor_widgets::EditorMessage::ShowHistory{}}}}});
  }
  toolkit::Task send(VersionHistoryMessage sent) {
    return native_app::update(app, native_app::app_message::VersionHistory{std::move(sent)});
  }
  // Runs the task's fetch and hands its answer to the dispatch; the follow-up's task.
  toolkit::Task answer(toolkit::Task task) {
    auto run = app_test::run_task_actions(std::move(task), std::chrono::seconds(30));
    EXPECT_TRUE(run.complete);
    EXPECT_EQ(run.messages.size(), 1U);
    // The expectation above records a failure but does not stop the function, so this keeps the
    // read of the first message within bounds. The cast below throws if the task yields something
    // other than an application message.
    if (run.messages.size() != 1) return toolkit::Task::none();
    return native_app::update(app, std::any_cast<native_app::AppMessage>(std::move(run.messages[0])));
  }

  // The order of these members matters: the next two are built from the runtime, and the
  // application comes last. Destruction runs in reverse, so the application and the tasks it holds
  // go while the runtime still exists.
  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 2}};
  platform::rt::InstalledRuntime installed{rt};
  runtime::EnterGuard entered = rt.handle().enter();
  native_app::NativeApp app;
};

TEST_F(VersionHistoryDispatchTest, ListTheNewestTextAVersionsDiffAndTheComparisonWithTheEditor) {
  using namespace editor_core::test;
  auto list_task = show_history(kDocument, doc(title(text("Plan")), p(text("second draft"))));
  // A reference into the application, so each check below reads the state as the latest update
  // left it.
  auto& history = app.version_history;
  EXPECT_TRUE(history.panel_open);
  EXPECT_EQ(history.versions_status, LoadStatus::loading());

  // The list starts the newest version's text.
  auto text_task = answer(std::move(list_task));
  // One answer has two effects: it fills the list, and it returns the task that fetches the newest
  // version's text. That text's own answer starts nothing further.
  EXPECT_EQ(history.versions.size(), 2U);
  EXPECT_FALSE(text_task.is_none());
  EXPECT_TRUE(answer(std::move(text_task)).is_none());
  EXPECT_EQ(history.snapshot_text, "second draft");
  // Reads the page anew on each call, because a later step changes it.
  const auto current_text = [&] { return app.note_state.editor->state.doc().text_content(); };
  // Compared with what the editor reports instead of a fixed true or false, so the check does not
  // depend on how the page turns into plain text.
  EXPECT_EQ(history.differs_from_current, current_text() != "second draft");

  auto diff_task = send({message::SelectVersion{2}});
  EXPECT_EQ(history.diff_status, LoadStatus::loading());
  EXPECT_TRUE(answer(std::move(diff_task)).is_none());
  // Version 2 is compared with the version before it, not with the editor: version 1's text is the
  // older side.
  EXPECT_EQ(history.diff_lines,
            (std::vector<DiffLine>{{Kind::Removed, "first draft\n"}, {Kind::Added, "second draft"}}));

  // While the panel is open the keyboard belongs to it; a collaborator's change still marks the comparison stale,
  // and the next panel message refreshes it.
  (void)native_app::update(app, native_app::app_message::Note{NoteMessage{NoteMessage::Editor{
                                    editor_widgets::EditorMessage{editor_widgets::EditorMessage::TextInput{"?"}}}}});
  // The typed "?" never reached the page, so there is nothing to make the comparison stale.
  EXPECT_FALSE(history.comparison_stale);
  EXPECT_THAT(current_text(), ::testing::Not(::testing::HasSubstr("?")));
  NoteMessage::CollabUpdate remote;
  remote.change = doc(title(text("Plan")), p(text("second draft!")));
  // The editor must hold the new page before the dispatch hears of the update, and the page is
  // read from `remote`, which the next statement moves away. Everything below depends on it, hence
  // the assertion that stops the test.
  ASSERT_TRUE(app_test::receive_page(*app.note_state.editor, *remote.change));
  (void)native_app::update(app, native_app::app_message::Note{NoteMessage{std::move(remote)}});
  EXPECT_TRUE(history.comparison_stale);
  // No fetch is needed, since the snapshot's text is already held. The comparison goes straight to
  // loaded within this one update and the task is empty.
  EXPECT_TRUE(send({message::CompareWithCurrent{}}).is_none());
  EXPECT_TRUE(history.differs_from_current);
  EXPECT_FALSE(history.comparison_stale);
  EXPECT_EQ(history.diff_status, LoadStatus::loaded());
  EXPECT_THAT(current_text(), ::testing::HasSubstr("!"));
  // The snapshot is the older side here too, so what the collaborator typed shows as added.
  EXPECT_EQ(history.diff_lines, version_history_state::line_diff("second draft", current_text()));

  // Another document: the panel closes, and the first document's late answers change nothing.
  auto late = send({message::SelectVersion{1}});
  (void)native_app::update(app, native_app::app_message::State{state_message::OpenDocument{kBareDocument}});
  // Version 1's diff was requested before the switch and has not run yet. Its answer is fetched
  // after the panel closed, and has to leave the lines empty and the status idle.
  EXPECT_FALSE(history.panel_open);
  EXPECT_TRUE(answer(std::move(late)).is_none());
  EXPECT_TRUE(history.diff_lines.empty());
  EXPECT_EQ(history.diff_status, LoadStatus::idle());
}

TEST_F(VersionHistoryDispatchTest, AnEmptyListStartsNoTextAndAFailedOneShowsItsText) {
  using namespace editor_core::test;
  auto list_task = show_history(kBareDocument, doc(title(text("Bare"))));
  EXPECT_TRUE(answer(std::move(list_task)).is_none()) << "no version: no text to fetch";
  EXPECT_TRUE(app.version_history.versions.empty());
  EXPECT_EQ(app.version_history.versions_status, LoadStatus::loaded());
  // With no version there is no snapshot, so the comparison fails at once, without a request.
  EXPECT_TRUE(send({message::CompareWithCurrent{}}).is_none());
  EXPECT_EQ(app.version_history.diff_status, LoadStatus::error("No snapshot available for comparison"));

  // Without a document the command does nothing.
  app.note_state.open_document_id.reset();
  // The panel's list is requested by document id; with none open there is nothing to ask for and
  // no task comes back.
  EXPECT_TRUE(native_app::update(app, native_app::app_message::Note{NoteMessage{NoteMessage::Editor{
                                          editor_widgets::EditorMessage{editor_widgets::EditorMessage::ShowHistory{}}}}})
                  .is_none());

  // The peer reports its port in its first line of output, so that line must be read before the
  // address can be built.
  test_peers::NodePeer peer{"sse_byte_server.mjs"};
  app.api_base = "http://127.0.0.1:" + std::to_string(peer.read_json_line()["port"].get<int>());
  // The reply has to be set before the list is requested, because the request runs inside the
  // `answer` call that follows.
  peer.request({{"answer", {{"status", 500}, {"body_hex", "5b5d"}}}});
  (void)answer(show_history(kDocument, doc(title(text("Plan")))));
  // The panel was left with a loaded list by the steps above; opening it again starts a new load,
  // whose failure shows the status code and its reason.
  EXPECT_EQ(app.version_history.versions_status, LoadStatus::error("Server returned 500 Internal Server Error"));
}

}  // namespace
}  // namespace app::state::version_history_test
