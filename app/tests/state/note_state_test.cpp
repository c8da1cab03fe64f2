// The note state of one document pane: opening a document (header, tags, scope, role), the editor it builds
// (collaborative against the collaboration server, offline from the cache, or none), the editor's messages through
// the pane, tags (read back by npm yjs, and in the operation log) and the offline cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "closed_port.hpp"
#include "collab_backend.hpp"
#include "editor_core/core/collaboration_bridge.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "editor_headless/builder.hpp"
#include "editor_headless/session.hpp"
#include "editor_widgets/editor.hpp"
#include "peer_process.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "state/note_state.hpp"
#include "state/sync_manager_fixture.hpp"
#include "support/task_runner.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "toolkit/program.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace app::state {
namespace {

using namespace std::chrono_literals;
using editor_widgets::EditorMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using M = EditorMessage;

// Two ids so that a test can hold one document open and switch to another. They are raw C strings,
// so uses that build a longer text wrap them in std::string first, and the key bytes in the
// failing-store test need strlen for their end.
constexpr const char* kDoc = "0b9f6f52-6a5c-4d3e-9a57-0d7c1c2b3a41";
constexpr const char* kOtherDoc = "7e1d2c3b-4a59-4867-9f8e-1d2c3b4a5968";

// Binary state crosses to the peer inside JSON, so it travels as two lower-case digits a byte. The
// padding matters: the bytes 0x0a 0xff must become "0aff", since "aff" could no longer be split
// back into bytes.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const auto byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

// What npm yjs reads from a page's whole state: its tags and the body's texts.
nlohmann::json read_with_yjs(std::span<const std::uint8_t> state) {
  // A new peer for each read, so nothing from an earlier read can mix into the result. It also
  // means that `state` has to be the whole document: an update holding just the latest change
  // would lack what it builds on.
  test_peers::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 4242}});
  peer.request({{"cmd", "apply"}, {"update", hex(state)}});
  return peer.request({{"cmd", "body"}});
}

// A server that takes connections into its backlog and never says a word.
class SilentServer {
 public:
  // The zeroed address leaves the port at 0, which lets the kernel pick a free one, and
  // getsockname reads the choice back for url(). Nothing calls accept: the kernel completes the
  // TCP handshake for the backlog, so a client connects and then waits for a WebSocket answer.
  // That is a different failure from a closed port, which refuses at once.
  SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);
    // getsockname reads this as the size of the buffer and writes back the size it filled, so it
    // must be set before the call.
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// Every message a task yields, in order (ready messages and jobs run at once; focus operations counted apart).
struct TaskResult {
  std::vector<NoteMessage> messages;
  std::size_t operations = 0;
};
// Runs the task to its end and unwraps what it yields. The any_cast throws when a message is not a
// NoteMessage, so a task of the pane that leaks another message type fails the test instead of
// being skipped.
TaskResult run_task(toolkit::Task task) {
  auto run = app_test::run_task_actions(std::move(task), 10s);
  TaskResult result{.operations = run.operations};
  for (auto& message : run.messages) result.messages.push_back(std::any_cast<NoteMessage>(std::move(message)));
  return result;
}

NoteMessage editor_message(EditorMessage message) { return NoteMessage{NoteMessage::Editor{std::move(message)}}; }

// Joins the sync manager and store of the base fixture with one pane, a hand-moved clock and a
// runtime. The default server is a dead port, so tests here that open a document get the offline
// editor; NoteStateServerTest points the pool at a real backend instead.
class NoteStateTest : public testing::SyncManagerFixture {
 protected:
  NoteStateTest() {
    toolkit::ensure_gui_application();
    // Time in the pane moves only when a test calls advance(), which is what makes the 500 ms
    // pause between title reports testable without sleeping.
    note.clock = &clock;
    note.editor_build_limit = 2s;
    // The pool's server: a closed port, so that the collaborative editor fails at once and the offline one opens.
    set_server("ws://127.0.0.1:" + std::to_string(test_support::closed_port()), "token");
  }

  // Blocks until the pool has taken the new address, so the next opening is sure to use it. The
  // coroutine lambda captures nothing and takes its values as parameters, because parameters are
  // copied into the coroutine's frame while captures would live in the lambda object, which may be
  // gone when the coroutine resumes.
  void set_server(std::string url, std::string token) {
    rt.block_on([](sync_lib::CollaborationPool pool, std::string url, std::string token) -> runtime::Task<void> {
      co_await pool.set_config(std::move(url), std::move(token));
    }(sync_manager->client()->collab_pool(), std::move(url), std::move(token)));
  }

  std::optional<SharedSyncManager> manager() const { return sync_manager; }

  // Passing false stands for a pane that has no sync manager yet. The two numbers set the editor's
  // width: OpeningsFallBackInTurn expects 905 - 100 - 5 = 800 from them.
  toolkit::Task send(NoteMessage message, bool with_manager = true) {
    return note.update(std::move(message), with_manager ? manager() : std::nullopt, 100, 905);
  }

  // The entry the document list would hold for `id`.
  static document_list::DocumentListItem entry(std::string id, std::optional<std::string> role = "owner") {
    document_list::DocumentListItem item;
    item.id = std::move(id);
    // The role stays optional here, because a missing role and an empty one are told apart: both
    // give a read-only pane, but a missing one also logs a warning.
    item.effective_role = std::move(role);
    return item;
  }

  // Opens `id` as the application does: the entry first, then the message.
  void open(const std::string& id, std::optional<std::string> role = "owner") {
    // This call settles the header, the tags and read_only from the entry; the message after it
    // builds the editor, whose session takes over that read-only state. In the other order the
    // editor would be built before the role is known.
    note.open_document(entry(id, std::move(role)), nullptr, {}, {}, manager());
    (void)send(NoteMessage{NoteMessage::OpenDocument{id}});
  }

  // A failed read and a document without stored content both come back as an empty vector. A test
  // that expects emptiness therefore cannot tell the two apart, while one that expects certain
  // bytes fails in both cases.
  std::vector<std::uint8_t> stored_content(const std::string& id) const {
    auto content = sync_lib::local_store::get_document_content(store(), id);
    return content && *content ? std::vector<std::uint8_t>(**content) : std::vector<std::uint8_t>{};
  }

  // The plugin is reached through the bridge's lock, since cache writes on the runtime's threads
  // use the same bridge. The returned bytes are ready before the lock is released at the end of
  // the function, so callers compare a consistent snapshot.
  std::vector<std::uint8_t> plugin_state() const {
    auto lock = note.collab_bridge->lock();
    return note.collab_bridge->plugin(lock).get_yjs_state();
  }

  // The order of these members matters, since they are destroyed in reverse: the note goes first,
  // while the runtime is still entered and running, and the clock it points to goes last.
  base::ManualClock clock;
  // Two workers let cache writes run beside the test thread and beside one another, which the test
  // of overlapping writes depends on.
  runtime::Runtime rt{{.worker_threads = 2}};
  runtime::EnterGuard entered = rt.handle().enter();
  NoteStateSimple note;
};

// ---- Opening: header, tags, scope, role

TEST_F(NoteStateTest, RoleDecidesReadOnlyAndAMissingRoleIsTheLeastPrivilege) {
  // Of the roles tried, editor and owner can write. "member" and the empty string end up read-only
  // like viewer, so a role the pane does not know must not open a page for writing.
  struct Case {
    std::optional<std::string> role;
    bool read_only;
  };
  for (const Case& c : {Case{"viewer", true}, Case{"commenter", true}, Case{"member", true}, Case{"", true},
                        Case{std::nullopt, true}, Case{"editor", false}, Case{"owner", false}}) {
    // A new capture for each case keeps the warning of one role out of the count for the next.
    base::LogCapture capture;
    note.open_document(entry(kDoc, c.role), nullptr, {}, {}, std::nullopt);
    EXPECT_EQ(note.read_only, c.read_only) << c.role.value_or("(none)");
    const auto warnings = std::ranges::count_if(capture.lines(), [](const std::string& line) {
      return line.find("has no effective_role \u2014 defaulting to viewer") != std::string::npos;
    });
    EXPECT_EQ(warnings, c.role ? 0 : 1) << c.role.value_or("(none)");
  }
}

TEST_F(NoteStateTest, HeaderNamesFollowTheMemberListThenTheSignedInUserThenTheEntry) {
  // The members cover the ways a name is found: u-ada has a name, u-bob has an empty name and
  // shows the part of the email before the @, u-cy has neither and shows the id. The address of
  // u-dee has no @, so it yields no name.
  const std::vector<op_schema::UserProfile> members{
      {.id = "u-ada", .email = "ada@example.com", .name = "Ada"},
      {.id = "u-bob", .email = "bob@example.com", .name = ""},
      {.id = "u-cy", .email = "", .name = ""},
      {.id = "u-dee", .email = "dee", .name = ""},
  };
  const AvatarMap avatars{{"u-ada", AvatarEntry{"https://pics/ada.png"}}, {"u-dee", AvatarEntry{std::nullopt}}};
  struct Case {
    std::optional<std::string> user_id;
    std::optional<std::string> user_name;
    // Creator and editor follow different fallbacks. With the user name "Me", the owner "Zed
    // Owner" and no known member, the creator becomes "Zed Owner", but the editor goes straight to
    // the id "u-yan": neither the owner's name nor the user's stands in for it.
    std::string created_by, modified_by, owner_name;
    std::string creator, editor;
    std::optional<AvatarEntry> creator_avatar;
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, "u-ada", "u-bob", "", "Ada", "bob", AvatarEntry{"https://pics/ada.png"}},
      {std::nullopt, std::nullopt, "u-cy", "u-cy", "", "u-cy", "u-cy", std::nullopt},
      // An author who is no member shows as the signed-in user.
      {"u-ada", std::nullopt, "u-zed", "u-zed", "Zed Owner", "Ada", "Ada", AvatarEntry{"https://pics/ada.png"}},
      // Unknown everywhere: the owner's name, else the user's name, else the id.
      {std::nullopt, "Me", "u-zed", "u-yan", "Zed Owner", "Zed Owner", "u-yan", std::nullopt},
      {std::nullopt, "Me", "u-zed", "u-yan", "", "Me", "u-yan", std::nullopt},
      // A member shown by initials falls through to the signed-in user.
      {"u-bob", std::nullopt, "u-dee", "u-dee", "", "bob", "bob", std::nullopt},
      {std::nullopt, std::nullopt, "u-dee", "u-dee", "", "u-dee", "u-dee", std::nullopt},
  };
  for (const Case& c : cases) {
    // The signed-in user has to be set before open_document, which works out the header names
    // during the call. The same note serves all cases, so this also checks that a new opening
    // replaces the earlier header, avatar included.
    note.user_id = c.user_id;
    note.user_name = c.user_name;
    auto item = entry(kDoc);
    item.created_by = c.created_by;
    item.modified_by = c.modified_by;
    item.owner_name = c.owner_name;
    note.open_document(item, nullptr, members, avatars, std::nullopt);
    EXPECT_EQ(note.header.created_by_name, c.creator) << c.created_by;
    EXPECT_EQ(note.header.modified_by_name, c.editor) << c.modified_by;
    EXPECT_EQ(note.header.created_by_avatar, c.creator_avatar) << c.created_by;
  }
}

TEST_F(NoteStateTest, TagsAndScopeComeFromTheStoreWhenItHasThemAll) {
  op_schema::Collection collection;
  collection.id = "c-1";
  collection.name = "Roadmap";
  collection.slug = "roadmap";
  // Returns nothing because ASSERT_TRUE leaves its function with a plain return. A failure here
  // therefore ends the lambda and not the test. The name is copied from the slug before the slug
  // is moved away.
  const auto put_tag = [&](std::string id, std::string slug, std::optional<std::string> collection_id) {
    op_schema::Tag tag;
    tag.id = std::move(id);
    tag.name = slug;
    tag.slug = std::move(slug);
    tag.collection_id = std::move(collection_id);
    ASSERT_TRUE(store().put_tag(tag));
  };
  put_tag("t-1", "plans", "c-1");
  put_tag("t-2", "q1", std::nullopt);
  // An empty collection id must count as none: "misc" is expected without a collection slug, just
  // as "q1", which has no id at all.
  put_tag("t-3", "misc", "");
  for (const char* tag : {"t-1", "t-2", "t-3"}) ASSERT_TRUE(sync_lib::local_store::put_document_tag(store(), kDoc, tag));
  auto item = entry(kDoc);
  // Differs from the stored tags on purpose. It must lose while the store has the tags, and it
  // shows up again below when the document is opened without a manager.
  item.tags = {"stale"};

  note.open_document(item, &collection, {}, {}, manager());
  EXPECT_THAT(note.tag_names, ElementsAre("plans", "q1", "misc"));
  EXPECT_EQ(note.header.collection_name, "Roadmap");
  ASSERT_TRUE(note.tag_scope);
  EXPECT_THAT(*note.tag_scope, ElementsAre(TagScopeEntry{"plans", "roadmap"}, TagScopeEntry{"q1", std::nullopt},
                                           TagScopeEntry{"misc", std::nullopt}));

  // One linked tag missing from the tags table: the store lags behind, so there is no scope rather than a partial one.
  ASSERT_TRUE(sync_lib::local_store::put_document_tag(store(), kDoc, "t-4"));
  // There are now four names beside four links, of which three lead to a stored tag. Comparing the
  // number of names with the number of links would not notice the gap; the missing tag itself has
  // to be noticed.
  note.tag_names.push_back("extra");
  note.resolve_tag_scope(manager());
  EXPECT_EQ(note.tag_scope, std::nullopt);

  // Nothing stored: the entry's tags, no scope; without a manager likewise.
  auto other = entry(kOtherDoc);
  other.tags = {"from-entry"};
  note.open_document(other, nullptr, {}, {}, manager());
  EXPECT_THAT(note.tag_names, ElementsAre("from-entry"));
  EXPECT_EQ(note.tag_scope, std::nullopt);
  note.open_document(item, &collection, {}, {}, std::nullopt);
  EXPECT_THAT(note.tag_names, ElementsAre("stale"));
  EXPECT_EQ(note.tag_scope, std::nullopt);
  // The collection's slug comes from the collection handed in, so it is set even without a
  // manager, when the scope cannot be resolved.
  EXPECT_EQ(note.collection_slug, "roadmap");

  // A store that fails: warned, no scope.
  note.open_document_id = kDoc;
  // Armed after the last open_document, so that the failing scan is met by the resolve_tag_scope
  // call below and not used up by an opening.
  memory->fail_call(sync_stack_local::KvOperation::ScanAll, 1, sync_stack_local::StoreError::storage("disk gone"));
  base::LogCapture capture;
  note.resolve_tag_scope(manager());
  EXPECT_EQ(note.tag_scope, std::nullopt);
  EXPECT_TRUE(std::ranges::any_of(capture.lines(), [](const std::string& line) {
    return line.find("Failed to resolve tag scope for doc " + std::string(kDoc)) != std::string::npos;
  })) << fmt::format("{}", fmt::join(capture.lines(), "\n"));
}

TEST(NotePresenceTest, NameAndColour) {
  struct Case {
    std::optional<std::string> name, email;
    std::string presence_name, color;
  };
  // Colours computed apart from the code: HSL(h, 0.65, 0.52) with h the djb2 hash of the text mod 360.
  for (const Case& c : {Case{"Ada", "ada@example.com", "Ada", "#D43555"}, Case{std::nullopt, "x", "x", "#357DD4"},
                        Case{std::nullopt, "", "", "#D43567"}, Case{std::nullopt, std::nullopt, "User", "#55D435"},
                        Case{std::nullopt, "ada@example.com", "ada", "#D43555"}}) {
    NoteStateSimple note;
    note.user_name = c.name;
    note.user_email = c.email;
    const std::string name = note_state_simple::presence_name(note);
    EXPECT_EQ(name, c.presence_name);
    EXPECT_EQ(note_state_simple::presence_color(c.email ? *c.email : name), c.color) << name;
  }
}

TEST(NoteEditorMessagesTest, DocumentChangingKindsArePinned) {
  // By position in the editor's message list: task toggles, image resizes, table commands to the tag input, pasted
  // images and link edits, and the link editor's undo and redo.
  std::vector<std::size_t> expected{18, 22, 23, 24};
  // Both loops include their upper bound: 41 to 54 and 57 to 61. These numbers are positions in
  // the variant, so inserting a message type in the middle shifts the ones behind it, and this
  // list has to be checked again by meaning and not just renumbered.
  for (std::size_t kind = 41; kind <= 54; ++kind) expected.push_back(kind);
  for (std::size_t kind = 57; kind <= 61; ++kind) expected.push_back(kind);
  expected.insert(expected.end(), {65, 66});
  std::vector<std::size_t> changing;
  // Builds each kind from its position with an empty payload, so the answer can depend on the kind
  // alone, and each alternative must be default constructible. The comma fold runs from left to
  // right, which leaves `changing` in ascending order as the comparison needs.
  const auto check = [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((note_state_simple::changes_document(
          EditorMessage{decltype(EditorMessage::value){std::in_place_index<I>}})
          ? changing.push_back(I)
          : void()),
     ...);
  };
  // The count comes from the variant itself, so a kind added later is tested too and has to be
  // listed above if it changes the document.
  check(std::make_index_sequence<std::variant_size_v<decltype(EditorMessage::value)>>{});
  EXPECT_EQ(changing, expected);
  // The kinds the note state tells apart sit where the pane's callers put them.
  EXPECT_EQ((EditorMessage{M::Undo{}}.tag()), 49u);
  EXPECT_EQ((EditorMessage{M::RemoveTag{}}.tag()), 54u);
  EXPECT_EQ((EditorMessage{M::PasteImage{}}.tag()), 57u);
  // Position 30 is missing from the expected list: saving an image elsewhere leaves the page as it
  // is, so a read-only pane must let it through.
  EXPECT_EQ((EditorMessage{M::SaveImageAs{}}.tag()), 30u);
}

// ---- Tags

TEST(NoteTagTextTest, TypedTextIsNormalisedAndTagsValidated) {
  struct Normalised {
    std::string typed, kept;
  };
  // Upper case is lowered, a space becomes a hyphen, and other characters are dropped rather than
  // replaced. The two-byte é must go as a whole, since half of it would leave invalid UTF-8. A
  // double hyphen stays, so normalising does not merge repeats.
  for (const auto& c : {Normalised{"Project Plan/Q1", "project-plan/q1"}, Normalised{"a_b#c.d", "abcd"},
                        Normalised{"caf\xC3\xA9 2", "caf-2"}, Normalised{"x--y", "x--y"}}) {
    EXPECT_EQ(note_state_simple::normalize_tag_input(c.typed), c.kept) << c.typed;
  }
  struct Validated {
    std::string tag;
    std::optional<std::string> error;
  };
  const std::string chars = "Tag can only contain lowercase letters, numbers, hyphens, and forward slashes";
  // Both length limits are tried on either side: 2 and 64 characters pass, 1 and 65 fail. For "a/"
  // and "/ab" the empty segment is what gets reported. "Ab" fails here although typed text is
  // lowered, because the validator sees the tag as given and does not normalise it.
  for (const auto& c : {Validated{"ab", std::nullopt}, Validated{"project-plan/q1", std::nullopt},
                        Validated{std::string(64, 'a'), std::nullopt},
                        Validated{std::string(65, 'a'), "Tag must be at most 64 characters"},
                        Validated{"a", "Tag must be at least 2 characters"},
                        Validated{"a//b", "Tag cannot have empty segments"},
                        Validated{"a/", "Tag cannot have empty segments"},
                        Validated{"/ab", "Tag cannot have empty segments"},
                        Validated{"a-/b", "Tag segments cannot start or end with a hyphen"},
                        Validated{"ab/-c", "Tag segments cannot start or end with a hyphen"},
                        Validated{"Ab", chars}, Validated{"a b", chars}}) {
    EXPECT_EQ(note_state_simple::validate_tag(c.tag), c.error) << c.tag;
  }
}

TEST_F(NoteStateTest, CommittingTheTagInputAddsOnlyValidNewTags) {
  struct Case {
    std::string typed;
    std::optional<std::string> added;
  };
  // Hyphens and spaces at the outer ends are removed before the check, so "-ab-" is added as "ab"
  // and "  plans  " is recognised as the tag already in the list. A hyphen at the edge of an inner
  // segment, as in "a-/b", is not repaired and the tag is refused.
  for (const auto& c : {Case{"-ab-", "ab"}, Case{"a-/b", std::nullopt}, Case{"a//b", std::nullopt},
                        Case{"a/", std::nullopt}, Case{"a", std::nullopt}, Case{"", std::nullopt},
                        Case{"  plans  ", std::nullopt}, Case{" q1 ", "q1"}, Case{"plans", std::nullopt}, Case{std::string(64, 'b'), std::string(64, 'b')},
                        Case{std::string(65, 'c'), std::nullopt}}) {
    note.tag_names = {"plans"};
    note.tag_input_open = true;
    note.tag_input = c.typed;
    note.open_document_id = kDoc;
    const bool added = note_state_simple::ensure_tag_and_get_slug(note, std::nullopt);
    EXPECT_EQ(added, c.added.has_value()) << c.typed;
    if (c.added && c.added != "plans") {
      EXPECT_THAT(note.tag_names, ElementsAre("plans", *c.added));
    } else {
      EXPECT_THAT(note.tag_names, ElementsAre("plans")) << c.typed;
    }
    // The input closes and empties whether or not the tag was accepted, so refused text does not
    // linger for the next time it opens.
    EXPECT_FALSE(note.tag_input_open);
    EXPECT_EQ(note.tag_input, "");
  }
  // All occurrences of the tag go, not just the first, and the order of the rest is kept.
  EXPECT_THAT(note_state_simple::remove_tag_from_list({"a", "b", "a", "c"}, "a"), ElementsAre("b", "c"));
}

TEST_F(NoteStateTest, TagsReachTheSharedDocumentTheStoreAndTheOperationLog) {
  // The qualifier is needed: the new variable is already in scope in its own initialiser, so a
  // bare document(kDoc) would name the variable and not the fixture's helper.
  op_schema::Document document = SyncManagerFixture::document(kDoc);
  document.org_id = "org-1";
  document.collection_id = "c-1";
  put_document(document);
  open(kDoc);
  ASSERT_TRUE(note.editor);
  ASSERT_TRUE(note.collab_bridge);

  // The third entry repeats the first. It must change neither the list nor the operation log,
  // which below holds one create and one add for "plans/q1".
  for (const char* typed : {"Plans/Q1", "road map", "Plans/Q1"}) {
    (void)send(editor_message(EditorMessage{M::ShowTagInput{}}));
    (void)send(editor_message(EditorMessage{M::TagInputChanged{typed}}));
    const auto result = run_task(send(editor_message(EditorMessage{M::TagInputSubmitted{}})));
    if (std::string(typed) == "road map") {
      ASSERT_EQ(result.messages.size(), 1u);
      EXPECT_EQ(result.messages[0],
                (NoteMessage{NoteMessage::TagsChanged{kDoc, {"plans/q1", "road-map"}}}));
    }
  }
  EXPECT_THAT(note.tag_names, ElementsAre("plans/q1", "road-map"));
  // The pane's own list could be right while the shared document is not, so the tags are also read
  // back from the plugin's state by another yjs implementation.
  EXPECT_THAT(read_with_yjs(plugin_state())["tags"].get<std::vector<std::string>>(), ElementsAre("plans/q1", "road-map"));

  const auto removed = run_task(send(editor_message(EditorMessage{M::RemoveTag{"plans/q1"}})));
  ASSERT_EQ(removed.messages.size(), 1u);
  // The message carries the whole list that remains and not the tag removed. The extra parentheses
  // keep the commas inside the braces from being read as further macro arguments.
  EXPECT_EQ(removed.messages[0], (NoteMessage{NoteMessage::TagsChanged{kDoc, {"road-map"}}}));
  EXPECT_THAT(read_with_yjs(plugin_state())["tags"].get<std::vector<std::string>>(), ElementsAre("road-map"));

  std::vector<std::string> logged;
  for (const auto& op : logged_ops()) {
    std::visit(
        [&](const auto& kind) {
          using Kind = std::decay_t<decltype(kind)>;
          // The branches must be `if constexpr`: the visitor is compiled for each operation type,
          // and the slug fields do not exist on all of them. Operations of other types are passed
          // over without failing the test.
          if constexpr (std::is_same_v<Kind, op_schema::CreateTag>) logged.push_back("create " + kind.slug);
          if constexpr (std::is_same_v<Kind, op_schema::AddTagToDoc>) logged.push_back("add " + kind.tag_slug);
          if constexpr (std::is_same_v<Kind, op_schema::RemoveTagFromDoc>) logged.push_back("remove " + kind.tag_slug);
        },
        *op.op);
  }
  // The order is part of the check: a tag is created before it is added to the document. Removing
  // it from the document logs no more than that, so the tag itself stays.
  EXPECT_THAT(logged, ElementsAre("create plans/q1", "add plans/q1", "create road-map", "add road-map",
                                  "remove plans/q1"));
}

// ---- The editor's messages through the pane

TEST_F(NoteStateTest, ReadOnlyDropsOnlyTheDocumentChangingMessages) {
  open(kDoc, "viewer");
  ASSERT_TRUE(note.editor);
  ASSERT_TRUE(note.editor->session->is_read_only());
  // Kept to compare with the document after the loop. An empty task alone would not prove that a
  // message was dropped, since an edit could also be applied without yielding one.
  const auto before = note.editor->state.doc();
  for (const auto& message :
       {EditorMessage{M::TextInput{"x"}}, EditorMessage{M::KeyPressed{toolkit::keyboard::Named::Backspace, {}}},
        EditorMessage{M::Undo{}}, EditorMessage{M::ShowTagInput{}}, EditorMessage{M::PasteImage{1, 1, {0, 0, 0, 0}}},
        EditorMessage{M::ImeCommitted{"y"}}}) {
    EXPECT_TRUE(send(editor_message(message)).is_none()) << message.tag();
  }
  EXPECT_FALSE(note.tag_input_open);
  EXPECT_EQ(note.editor->state.doc(), before);
  // Messages that change nothing still reach the editor.
  (void)send(editor_message(EditorMessage{M::ScrollChanged{120, 600}}));
  EXPECT_EQ(note.editor->scroll_viewport, (std::pair<float, float>{120, 600}));
}

TEST_F(NoteStateTest, TheOpenTagInputCatchesTabKeysAndTyping) {
  open(kDoc);
  ASSERT_TRUE(note.editor);
  const auto operations = run_task(send(editor_message(EditorMessage{M::ShowTagInput{}}))).operations;
  EXPECT_EQ(operations, 1u);  // the focus moves to the tag field
  EXPECT_FALSE(note.editor->focused);
  const auto before = note.editor->state.doc();
  (void)send(editor_message(EditorMessage{M::TagInputChanged{"Work Items"}}));
  // Normalised while typing and not first on commit, so the field already shows the text that will
  // be stored.
  EXPECT_EQ(note.tag_input, "work-items");
  EXPECT_TRUE(send(editor_message(EditorMessage{M::TextInput{"z"}})).is_none());
  EXPECT_TRUE(send(editor_message(EditorMessage{M::KeyPressed{std::string("a"), {}}})).is_none());
  // A plain Enter key press is swallowed like other typing and leaves the input open. In these
  // tests a tag is committed by TagInputSubmitted or by Tab.
  EXPECT_TRUE(send(editor_message(EditorMessage{M::KeyPressed{toolkit::keyboard::Named::Enter, {}}})).is_none());
  EXPECT_EQ(note.editor->state.doc(), before);
  EXPECT_TRUE(note.tag_input_open);
  const auto committed = run_task(send(editor_message(EditorMessage{M::KeyPressed{toolkit::keyboard::Named::Tab, {}}})));
  EXPECT_THAT(committed.messages, ElementsAre(NoteMessage{NoteMessage::TagsChanged{kDoc, {"work-items"}}}));
  EXPECT_FALSE(note.tag_input_open);
  EXPECT_TRUE(note.editor->focused);
  // Closed again, typing reaches the document.
  (void)send(editor_message(EditorMessage{M::TextInput{"z"}}));
  // Shows that the earlier text was dropped because of the open input, and not because this editor
  // ignores typing altogether.
  EXPECT_NE(note.editor->state.doc(), before);
}

TEST_F(NoteStateTest, UndoAndRedoRoundTripThroughTheirTask) {
  open(kDoc);
  ASSERT_TRUE(note.editor);
  (void)send(editor_message(EditorMessage{M::TextInput{"hello"}}));
  ASSERT_EQ(editor_core::yjs::node_plain_text(note.editor->state.doc()), "hello");

  // Undo and redo answer with a task whose one message has to go through update again, as the
  // application's loop would do. The lambda plays that loop, so the checks on the text come after
  // the whole round trip.
  const auto apply = [&](EditorMessage message) {
    auto result = run_task(send(editor_message(std::move(message))));
    EXPECT_EQ(result.messages.size(), 1u);
    for (auto& message : result.messages) (void)send(std::move(message));
    return result.messages.empty() ? NoteMessage{} : result.messages[0];
  };
  EXPECT_EQ(apply(EditorMessage{M::Undo{}}).kind(), 6u);
  EXPECT_EQ(editor_core::yjs::node_plain_text(note.editor->state.doc()), "");
  EXPECT_EQ(apply(EditorMessage{M::Redo{}}).kind(), 6u);
  EXPECT_EQ(editor_core::yjs::node_plain_text(note.editor->state.doc()), "hello");
  // With nothing left to redo the task still yields one message, a Noop, so the pane has no empty
  // result to handle.
  EXPECT_EQ(apply(EditorMessage{M::Redo{}}), NoteMessage{NoteMessage::Noop{}});
}

TEST_F(NoteStateTest, TitlesAreReportedCutAndUntitledOnce) {
  open(kDoc);
  ASSERT_TRUE(note.editor);
  // Moves the clock before sending; the default of 600 ms lies beyond the 500 ms pause, so a
  // missing report then means that there was nothing new to report. Other messages the task yields
  // are ignored.
  const auto titles_after = [&](EditorMessage message, std::chrono::milliseconds wait = 600ms) {
    clock.advance(wait);
    std::vector<std::string> titles;
    // The loop binds to a member of a temporary, which keeps the whole TaskResult alive until the
    // loop ends. That would not hold if the messages came from an accessor returning a reference.
    for (const auto& yielded : run_task(send(editor_message(std::move(message)))).messages) {
      if (const auto* changed = std::get_if<NoteMessage::TitleChanged>(&yielded.value)) titles.push_back(changed->title);
    }
    return titles;
  };
  // The caret into the title (its text starts at 2: the page's content begins at 1), then a long title.
  auto tr = note.editor->state.tr();
  tr.set_selection(editor_core::model::Selection::cursor(2));
  note.editor->state = note.editor->state.apply(tr);
  // 230 characters are typed and 200 reported. The "x" typed next lands behind them, beyond the
  // cut, so the title to report is still the same 200 characters when the pause is over and the
  // select-all below yields nothing.
  EXPECT_THAT(titles_after(EditorMessage{M::TextInput{std::string(230, 'T')}}), ElementsAre(std::string(200, 'T')));
  // Within 500 ms of the last report nothing is reported.
  EXPECT_THAT(titles_after(EditorMessage{M::TextInput{"x"}}, 100ms), IsEmpty());
  // Emptied (select all within the title, then Backspace): "Untitled Note" once, then not again while it stays
  // empty.
  EXPECT_THAT(titles_after(EditorMessage{M::KeyPressed{std::string("a"), {.logo = true}}}), IsEmpty());
  EXPECT_THAT(titles_after(EditorMessage{M::KeyPressed{toolkit::keyboard::Named::Backspace, {}}}),
              ElementsAre("Untitled Note"));
  // An event that edits nothing, 600 ms later: the title is still empty, but "Untitled Note" has
  // been reported already and must not come again.
  EXPECT_THAT(titles_after(EditorMessage{M::BlinkTick{}}), IsEmpty());
}

// ---- Opening without a server, and caching

TEST_F(NoteStateTest, WithoutASyncManagerOnlyATitleObserverIsSet) {
  base::LogCapture capture;
  note.open_document(entry(kDoc), nullptr, {}, {}, std::nullopt);
  EXPECT_TRUE(send(NoteMessage{NoteMessage::OpenDocument{kDoc}}, false).is_none());
  EXPECT_EQ(note.open_document_id, kDoc);
  EXPECT_EQ(note.editor, nullptr);
  EXPECT_EQ(note.collab_plugin, nullptr);
  // Without an editor the pane still has a title to show, so the observer exists and starts at the
  // placeholder.
  ASSERT_TRUE(note.title_observer);
  EXPECT_EQ(note.title_observer->last_title(), "Untitled Note");
  EXPECT_TRUE(capture.contains(
      fmt::format("WARN app::state::note_state_simple: Could not create editor for document {}, creating title "
                  "observer only",
                  kDoc)))
      << fmt::format("{}", fmt::join(capture.lines(), "\n"));
  // Editor messages without an editor go nowhere.
  EXPECT_TRUE(send(editor_message(EditorMessage{M::TextInput{"x"}}), false).is_none());
}

TEST_F(NoteStateTest, OfflineEditsAreCachedNewestLastEvenWithManyOverlappingWrites) {
  open(kDoc);
  ASSERT_TRUE(note.editor);
  // The rest of the test needs an offline pane, since a connected one writes no cached copy, as
  // CollaborativeEditsAndPresencesTravelBothWays checks.
  ASSERT_EQ(note.collab_plugin->connection(), nullptr);
  // Each forwarded message starts a write; the last one stores what was typed.
  for (const char* word : {"alpha ", "beta ", "gamma"}) (void)send(editor_message(EditorMessage{M::TextInput{word}}));
  // The writes run in the background, so the store is polled for up to 1000 * 5 ms = 5 s. What is
  // stored at the end is returned even on a timeout, so that the failing comparison prints it.
  const auto until_stored = [&](const std::vector<std::uint8_t>& expected) {
    for (int i = 0; i < 1000 && stored_content(kDoc) != expected; ++i) rt.block_on(runtime::sleep(5ms));
    return stored_content(kDoc);
  };
  EXPECT_EQ(until_stored(plugin_state()), plugin_state());
  // The editor keeps an empty paragraph at the end of the page; the stored state holds it too.
  EXPECT_THAT(read_with_yjs(stored_content(kDoc))["texts"].get<std::vector<std::string>>(),
              ElementsAre("alpha beta gamma ", ""));

  // A hundred writes that overlap with more typing: whatever order they end in, the newest state is stored.
  std::atomic<int> finished{0};
  for (int i = 0; i < 100; ++i) {
    // The bridge and the manager are passed by value, so a queued write keeps them alive. The
    // counter is a reference to a local of the test, which is why the test waits for all hundred
    // tasks before it goes on.
    rt.handle().spawn([](std::shared_ptr<editor_core::core::CollaborationBridge> bridge, SharedSyncManager manager,
                         std::atomic<int>& done) -> runtime::Task<void> {
      co_await note_state_simple::cache_document(kDoc, std::move(bridge), std::move(manager));
      ++done;
    }(note.collab_bridge, sync_manager, finished));
    // Types on the test thread while the writes run on the workers. i is 0, 10, ... 90 here, so
    // the text grows by "0102030405060708090", and writes that started earlier may hold an older
    // state when they finish.
    if (i % 10 == 0) (void)send(editor_message(EditorMessage{M::TextInput{std::to_string(i)}}));
  }
  for (int i = 0; i < 2000 && finished < 100; ++i) rt.block_on(runtime::sleep(5ms));
  ASSERT_EQ(finished, 100);
  // Counting finished tasks is not enough: a late writer with an old snapshot could have replaced
  // the newest one. The stored bytes must equal the editor's present state.
  EXPECT_EQ(until_stored(plugin_state()), plugin_state());
  EXPECT_THAT(read_with_yjs(stored_content(kDoc))["texts"].get<std::vector<std::string>>(), ElementsAre("alpha beta gamma0102030405060708090 ", ""));
}

TEST_F(NoteStateTest, AFailingStoreLogsOncePerTaskAndKeepsTheEarlierValue) {
  open(kDoc);
  ASSERT_TRUE(note.collab_bridge);
  // Stored before the failure is armed, since afterwards writes to this key are refused. The
  // single byte is easy to tell from a real page state if a write slips through.
  ASSERT_TRUE(sync_lib::local_store::put_document_content(store(), kDoc, std::vector<std::uint8_t>{0}));
  memory->fail_writes_of(sync_stack_local::KvTable::DocumentContent, sync_stack_local::Bytes(kDoc, kDoc + std::strlen(kDoc)),
                         sync_stack_local::StoreError::storage("disk full"));
  base::LogCapture capture;
  // Run one after another, so three calls must give exactly three warnings: one per failed write,
  // with no retries logged in between. The failure ends in the log and does not reach the caller.
  for (int i = 0; i < 3; ++i) rt.block_on(note_state_simple::cache_document(kDoc, note.collab_bridge, sync_manager));
  const auto failures = std::ranges::count_if(capture.lines(), [](const std::string& line) {
    return line.starts_with("WARN app::state::note_state_simple: Failed to cache document " + std::string(kDoc) + ": ");
  });
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(stored_content(kDoc), std::vector<std::uint8_t>{0});
}

// ---- Against the collaboration server and a JavaScript client

class NoteStateServerTest : public NoteStateTest {
 protected:
  // Runs after the base constructor, so it replaces the closed port set there. The backend member
  // is already constructed when this body starts, so its address is known.
  NoteStateServerTest() { set_server(backend.url(), backend.token()); }

  nlohmann::json client_state(const std::string& id) { return client.request({{"cmd", "state"}, {"document", id}}); }

  template <class F>
  bool eventually(F ready) {
    // Polls for up to 1000 * 10 ms = 10 s and checks once more at the end. It does not drive the
    // harness, so it suits what the JavaScript client sees; changes in the pane itself are awaited
    // with the harness's wait_until.
    for (int i = 0; i < 1000; ++i) {
      if (ready()) return true;
      rt.block_on(runtime::sleep(10ms));
    }
    return ready();
  }

  // Declared before the client, so the client is destroyed first and its server outlives it.
  collab_testing::CollabBackend backend;
  test_peers::NodePeer client{"collab_js_client.mjs"};
};

// The pane as a program: the note state, the collaborators' stream while it is set.
struct Pane {
  NoteStateSimple note;
  std::optional<SharedSyncManager> manager;
};

TEST_F(NoteStateServerTest, CollaborativeEditsAndPresencesTravelBothWays) {
  // The client opens the document and fills the page before the pane exists, so the text the pane
  // shows later can only have come from the server.
  client.request({{"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", {kDoc}}});
  client.request({{"cmd", "page"},
                  {"document", kDoc},
                  {"blocks", {{{"name", "title"}, {"children", {{{"text", "Plan"}}}}},
                              {{"name", "paragraph"}, {"children", {{{"text", "from js"}}}}}}}});
  toolkit::Program<Pane, NoteMessage> program;
  program.boot = [&] {
    Pane pane;
    pane.note.user_name = "Ada";
    pane.note.user_email = "ada@example.com";
    pane.manager = sync_manager;
    return std::pair{std::move(pane), toolkit::Task::none()};
  };
  program.update = [](Pane& pane, NoteMessage message) {
    return pane.note.update(std::move(message), pane.manager, 100, 905);
  };
  program.view = [](const Pane&) -> toolkit::Element { return toolkit::space(toolkit::Fill, toolkit::Fill); };
  // Depends on the state: there is no stream until OpenDocument has produced incoming_updates.
  // Without this subscription the server's page would not reach the editor.
  program.subscription = [](const Pane& pane) {
    return pane.note.incoming_updates ? note_state_simple::collab_update_stream(pane.note.incoming_updates)
                                      : toolkit::Subscription::none();
  };
  toolkit::testing::Harness<Pane, NoteMessage> harness(program, {800, 600});
  auto& pane = harness.state();
  // The entry goes straight into the harness's state and the message through the program, the same
  // order as in open(), so that the task and the subscription are run by the program.
  pane.note.open_document(entry(kDoc), nullptr, {}, {}, pane.manager);
  harness.deliver(NoteMessage{NoteMessage::OpenDocument{kDoc}});
  ASSERT_TRUE(pane.note.editor);
  ASSERT_TRUE(pane.note.incoming_updates);
  ASSERT_NE(pane.note.collab_plugin->connection(), nullptr);
  const auto body = [&] { return editor_headless::search_title(pane.note.editor->state.doc()); };
  // The server's page reaches the editor through the stream.
  ASSERT_TRUE(harness.wait_until([&] { return body() == "Plan"; }, 10s)) << body();

  // Typed here, read there.
  harness.deliver(editor_message(EditorMessage{M::TextInput{" typed here"}}));
  EXPECT_TRUE(eventually([&] {
    return client_state(kDoc)["xml"].get<std::string>().find("typed here") != std::string::npos;
  })) << client_state(kDoc)["xml"];
  // Written there, shown here.
  client.request({{"cmd", "page"},
                  {"document", kDoc},
                  {"blocks", {{{"name", "title"}, {"children", {{{"text", "Renamed"}}}}}}}});
  EXPECT_TRUE(harness.wait_until([&] { return body() == "Renamed"; }, 10s)) << body();

  // Presences: the client's cursor here, ours there (with our name and colour). A peer publishes the whole presence
  // record, stamped with its wall clock.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  client.request({{"cmd", "presence"},
                  {"document", kDoc},
                  {"state",
                   {{"name", "Js"}, {"color", "#00FF00"}, {"cursor", 2}, {"selection", nullptr}, {"updated_at", now_ms}}}});
  EXPECT_TRUE(harness.wait_until(
      [&] {
        return std::ranges::any_of(pane.note.editor->collaborator_cursors,
                                   [](const auto& cursor) { return cursor.name == "Js"; });
      },
      10s));
  harness.deliver(editor_message(EditorMessage{M::TextInput{"!"}}));
  EXPECT_TRUE(eventually([&] {
    const nlohmann::json presences = client_state(kDoc)["presences"];
    for (const auto& presence : presences) {
      if (presence.value("name", "") == "Ada" && presence.value("color", "") == "#D43555") return true;
    }
    return false;
  })) << client_state(kDoc)["presences"];

  // Connected: editing writes no cached copy.
  EXPECT_TRUE(stored_content(kDoc).empty());
  // The status is delivered by hand while the real connection is still up, so this checks how the
  // pane takes the message and not how a lost connection is detected.
  harness.deliver(NoteMessage{NoteMessage::CollabUpdate{{}, std::nullopt, std::nullopt,
                                                        editor_core::yjs::CollabConnectionStatus::Disconnected}});
  EXPECT_TRUE(pane.note.editor->disconnected);
}

TEST_F(NoteStateServerTest, OpeningsFallBackInTurn) {
  struct Case {
    std::string name;
    std::optional<std::string> server;  // none: the backend
    std::chrono::nanoseconds limit;
    bool collaborative;
  };
  // Declared outside the loop, so its port stays open and silent for as long as a case may connect
  // to it.
  SilentServer silent;
  const std::vector<Case> cases{
      {"collaborative", std::nullopt, 5s, true},
      {"server down", "ws://127.0.0.1:" + std::to_string(test_support::closed_port()), 5s, false},
      {"silent server", silent.url(), 300ms, false},
  };
  for (const auto& c : cases) {
    // A fresh pane for each case: an editor or connection left from the previous one would
    // otherwise satisfy the checks below.
    NoteStateSimple pane;
    pane.clock = &clock;
    pane.editor_build_limit = c.limit;
    set_server(c.server.value_or(backend.url()), backend.token());
    base::LogCapture capture;
    const auto started = std::chrono::steady_clock::now();
    pane.open_document(entry(kDoc), nullptr, {}, {}, manager());
    (void)pane.update(NoteMessage{NoteMessage::OpenDocument{kDoc}}, manager(), 100, 905);
    // Measured with the real clock, since the pane's own clock stands still here. The editor is
    // looked at right after update returns, so the wait for the server, up to the limit, happens
    // inside that call.
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(pane.editor) << c.name;
    EXPECT_EQ(pane.collab_plugin->connection() != nullptr, c.collaborative) << c.name;
    EXPECT_EQ(pane.incoming_updates != nullptr, c.collaborative) << c.name;
    // With these numbers it is min(800, 880) = 800: the narrow window decides and not the page's
    // maximum width. The result is the same whichever way the editor was built.
    EXPECT_EQ(pane.editor->viewport_width, std::min(905.0f - 100 - 5, 720.0f + 160)) << c.name;
    const bool fell_back = std::ranges::any_of(capture.lines(), [](const std::string& line) {
      return line.find("Failed to create collaborative editor, falling back to offline mode: ") != std::string::npos;
    });
    EXPECT_EQ(fell_back, !c.collaborative) << c.name;
    // The silent server costs the time limit, not the builder's own patience.
    if (c.name == "silent server") {
      // The limit is 300 ms; the bound is far above it to leave room for a slow machine.
      EXPECT_LT(waited, 5s);
    }
  }
}

TEST_F(NoteStateServerTest, TheOldSubscriptionGoesBeforeTheNextSessionSubscribes) {
  base::LogCapture capture;
  open(kDoc);
  ASSERT_NE(note.collab_plugin->connection(), nullptr);
  // Opening the second document replaces note.collab_plugin, so the first plugin is held here to
  // see afterwards that it has lost its connection.
  const auto first_plugin = note.collab_plugin;
  open(kOtherDoc);
  ASSERT_NE(note.collab_plugin->connection(), nullptr);
  EXPECT_EQ(first_plugin->connection(), nullptr);  // detached
  const auto lines = capture.lines();
  // A text that is not found gives lines.size(), which is why the unsubscribe line is first
  // checked to lie inside the log before the two positions are compared.
  const auto position = [&](const std::string& text) {
    const auto found = std::ranges::find_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return found - lines.begin();
  };
  // The counts support the order: nothing remains after the old document is left, and the new one
  // is then the single subscription.
  const auto unsubscribed = position(fmt::format("Unsubscribed from document: {} (remaining subscriptions: 0)", kDoc));
  const auto subscribed = position(fmt::format("Subscribed to document: {} (total subscriptions: 1)", kOtherDoc));
  EXPECT_LT(unsubscribed, static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_LT(unsubscribed, subscribed) << fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace
}  // namespace app::state
