// The sync WebSocket against independent clients (node `ws` + protobufjs): upgrades,
// pushes, acknowledgements, broadcasts, resumes, rejections.
#include "state.hpp"
#include "sync_peer.hpp"

#include <gmock/gmock.h>

namespace devserver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Drives a running server through WebSocket clients and checks who gets which message, in what
// order and with which cursor. A typical test connects, which opens a socket and sends a resume,
// reads the first answer, pushes entries and then reads what each connection received. Messages
// queue per connection, so one left unread shifts every later check, and expect_quiet proves that
// a queue is empty. Each test has its own server and folder, while the node process is shared by
// the suite. cursors_of shortens messages to "kind:cursor", with 0 for kinds that carry no cursor,
// as in "snapshot:0".
std::vector<std::string> cursors_of(const std::vector<Json>& messages) {
  std::vector<std::string> cursors;
  for (const auto& message : messages) cursors.push_back(kind_of(message) + ":" + cursor_of(message));
  return cursors;
}

TEST_F(SyncSocketTest, UpgradeRefusesAnyButAValidTokenOfAKnownUser) {
  const auto other_key = SigningKey(std::vector<std::uint8_t>(32, 7));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const auto valid = token_for(kAlice);
  auto tampered = valid;
  // The dot's index plus 3 is the third character of the payload. Flipping its lowest bit alters
  // the payload while the signature stays as it was.
  tampered[tampered.find('.') + 3] ^= 1;
  struct Row {
    std::string name;
    std::string url;
    int status;  // 0: opens
  };
  const std::string base = "ws://127.0.0.1:" + std::to_string(server_->port());
  // key_ is read from the server's own data folder, so the expired and unknown-user tokens are
  // properly signed and fail for the named reason alone. Likewise the other path carries a valid
  // token, so its 404 is about the path.
  const std::vector<Row> rows = {
      {"valid", url_with_token(valid), 0},
      {"no token", base + "/sync?v=0.1.0", 401},
      {"empty token", url_with_token(""), 401},
      {"not a JWT", url_with_token("abc.def"), 401},
      {"tampered payload", url_with_token(tampered), 401},
      {"signed with another key", url_with_token(issue_token(other_key, kAlice, now + 3600)), 401},
      {"expired", url_with_token(issue_token(*key_, kAlice, now - 1)), 401},
      {"unknown user", url_with_token(token_for("e0000000-0000-4000-8000-000000000005")), 401},
      {"other path", base + "/elsewhere?token=" + valid, 404},
  };
  for (const auto& row : rows) {
    // The client is called directly because the fixture's open() fails the test on a refused
    // upgrade, which most rows expect.
    const auto answer = clients_->call({{"cmd", "open"}, {"conn", row.name}, {"url", row.url}});
    if (row.status == 0) {
      EXPECT_EQ(answer.value("ok", false), true) << row.name << ": " << answer.dump();
      // Only connections that opened are recorded; TearDown terminates every name in this list.
      opened_.push_back(row.name);
    } else {
      EXPECT_EQ(answer.value("status", 0), row.status) << row.name << ": " << answer.dump();
    }
  }
}

TEST_F(SyncSocketTest, PushIsAckedToThePusherAndBroadcastToOtherMembersOnly) {
  connect("alice", kAlice, {});
  connect("bob", kBob, {});
  connect("carol", kCarol, {});
  // Reading the snapshots first also makes sure that all three resumes are answered before Alice
  // pushes. Otherwise Bob could find the new space in his first snapshot instead of getting a live
  // broadcast.
  for (const auto* conn : {"alice", "bob", "carol"}) EXPECT_EQ(kind_of(recv(conn)), "snapshot");

  const auto space = uuid();
  const auto op_entry = entry("op-1", create_space(space, kOrgA), kAlice);
  send("alice", push({op_entry}));

  auto ack = recv("alice");
  // Cursors travel as decimal strings. This is the first entry in Acme's log, so it gets "1".
  EXPECT_EQ(ack, (Json{{"message", "ack"}, {"ack", {{"op_id", "op-1"}, {"cursor", "1"}, {"org_id", kOrgA}}}}));
  auto broadcast = recv("bob");
  EXPECT_EQ(kind_of(broadcast), "op_broadcast");
  EXPECT_EQ(broadcast["op_broadcast"]["cursor"], "1");
  EXPECT_EQ(broadcast["op_broadcast"]["org_id"], kOrgA);
  EXPECT_EQ(broadcast["op_broadcast"]["op"]["op_id"], "op-1");
  // The outer "op" is the whole entry with its op_id and user_id; the inner one is the operation
  // itself.
  EXPECT_EQ(broadcast["op_broadcast"]["op"]["op"]["create_space"], op_entry["op"]["create_space"]);
  EXPECT_EQ(broadcast["op_broadcast"]["op"]["user_id"], kAlice);
  // Bob's client leaves the role on Alice's new space to the server: a whole snapshot
  // follows, with Bob's role on it.
  auto snapshot = recv("bob");
  ASSERT_EQ(kind_of(snapshot), "snapshot");
  ASSERT_EQ(snapshot["snapshot"]["spaces"].size(), 1u);
  EXPECT_EQ(snapshot["snapshot"]["spaces"][0]["id"], space);
  EXPECT_EQ(snapshot["snapshot"]["spaces"][0]["effective_role"], "editor");
  // Alice must not get a broadcast of her own push, and Carol is no member of Acme. The probes are
  // rejected and so add nothing to the log or to the other queues.
  expect_quiet("alice");
  expect_quiet("bob");
  expect_quiet("carol");
}

TEST_F(SyncSocketTest, ADuplicateIsAckedOncePerConnectionAndLoggedOnce) {
  connect("alice", kAlice, {{kOrgA, 0}});
  connect("bob", kBob, {});
  recv("alice");
  recv("bob");

  const auto first = entry("dup-1", create_doc(uuid(), kOrgA));
  const auto second = entry("dup-2", create_doc(uuid(), kOrgA));
  send("alice", push({first}));
  EXPECT_EQ(cursor_of(recv("alice")), "1");
  // The client sends every pending operation again with each push.
  send("alice", push({first, second}));
  // dup-1 was already acknowledged on this connection, so the next message belongs to dup-2. Its
  // cursor 2 shows that the repeated dup-1 took no number.
  auto ack = recv("alice");
  EXPECT_EQ(ack["ack"]["op_id"], "dup-2");
  EXPECT_EQ(cursor_of(ack), "2");
  expect_quiet("alice");

  // A new connection (a reconnect) gets the same Ack again, once.
  connect("alice-again", kAlice, {{kOrgA, 2}});
  // Cursor 2 is the end of the log, so nothing follows it and the resume is answered by an empty
  // entity_update.
  EXPECT_EQ(recv("alice-again"), (Json{{"message", "entity_update"}, {"entity_update", Json::object()}}));
  // The same entry twice in one push yields a single Ack, carrying the original cursor 1 and not a
  // new one.
  send("alice-again", push({first, first}));
  EXPECT_EQ(recv("alice-again"),
            (Json{{"message", "ack"}, {"ack", {{"op_id", "dup-1"}, {"cursor", "1"}, {"org_id", kOrgA}}}}));
  expect_quiet("alice-again");

  // Bob saw each operation once, and a fresh resume finds two entries.
  // Each new document of Alice's is followed by a whole snapshot for Bob.
  EXPECT_THAT(cursors_of(recv_n("bob", 4)), ElementsAre("op_broadcast:1", "snapshot:0", "op_broadcast:2", "snapshot:0"));
  expect_quiet("bob");
  // Without cursors the log is replayed from its start after the snapshot. Had the repeats been
  // logged, a third broadcast would follow and expect_quiet would catch it.
  connect("bob-fresh", kBob, {});
  EXPECT_EQ(kind_of(recv("bob-fresh")), "snapshot");
  EXPECT_THAT(cursors_of(recv_n("bob-fresh", 2)), ElementsAre("op_broadcast:1", "op_broadcast:2"));
  expect_quiet("bob-fresh");
}

TEST_F(SyncSocketTest, AResumeFromACursorGetsExactlyWhatFollowsIt) {
  connect("alice", kAlice, {});
  recv("alice");
  std::vector<Json> entries;
  // The entries take cursors 1 to 5 in push order, so "resume-3" sits at cursor 3. The op_id check
  // in the loop below depends on this match.
  for (int i = 1; i <= 5; ++i) entries.push_back(entry("resume-" + std::to_string(i), create_doc(uuid(), kOrgA)));
  send("alice", push(entries));
  // Waiting for all five Acks means the log is complete before Bob first resumes.
  recv_n("alice", 5);

  struct Row {
    std::uint64_t cursor;
    std::vector<std::string> expected;
  };
  // A cursor names the last entry already seen, so 2 yields 3, 4 and 5. Cursor 5 is the end of the
  // log and 9 lies beyond it; both get an entity_update, not an error or a replay.
  const std::vector<Row> rows = {
      {2, {"op_broadcast:3", "op_broadcast:4", "op_broadcast:5"}},
      {4, {"op_broadcast:5"}},
      {5, {"entity_update:0"}},
      {9, {"entity_update:0"}},
  };
  for (const auto& row : rows) {
    const auto conn = "bob-" + std::to_string(row.cursor);
    connect(conn, kBob, {{kOrgA, row.cursor}});
    auto messages = recv_n(conn, row.expected.size());
    EXPECT_THAT(cursors_of(messages), ElementsAreArray(row.expected)) << "from " << row.cursor;
    // The entity_update rows carry no operation to compare, and the list can be empty because
    // recv_n reports a wrong count without ending the test.
    if (!messages.empty() && kind_of(messages[0]) == "op_broadcast") {
      EXPECT_EQ(messages[0]["op_broadcast"]["op"]["op_id"], "resume-" + std::to_string(row.cursor + 1));
    }
    // recv_n reads just the expected number of messages, so anything sent beyond them shows up
    // only here.
    expect_quiet(conn);
  }
}

TEST_F(SyncSocketTest, AFreshResumeGetsTheSnapshotThenEverything) {
  connect("alice", kAlice, {});
  recv("alice");
  send("alice", push({entry("fresh-1", create_space(uuid(), kOrgA)), entry("fresh-2", create_doc(uuid(), kOrgA))}));
  recv_n("alice", 2);

  connect("bob", kBob, {});
  auto snapshot = recv("bob")["snapshot"];
  EXPECT_EQ(snapshot["current_user_id"], kBob);
  EXPECT_EQ(snapshot["organizations"],
            (Json::array({{{"id", kOrgA}, {"name", "Acme"}, {"slug", "acme"}, {"effective_role", "member"}}})));
  std::vector<std::string> people;
  for (const auto& user : snapshot["users"]) people.push_back(user.value("name", ""));
  // Carol is missing because she shares no workspace with Bob. The fixed order also lets the next
  // line find Bob at index 1.
  EXPECT_THAT(people, ElementsAre("Alice", "Bob", "Vera"));
  EXPECT_EQ(snapshot["users"][1]["picture"], "http://127.0.0.1/b.png");
  EXPECT_FALSE(snapshot.contains("org_cursors"));
  EXPECT_THAT(cursors_of(recv_n("bob", 2)), ElementsAre("op_broadcast:1", "op_broadcast:2"));
  expect_quiet("bob");

  // An empty resume is a fresh client: the snapshot lists the user's own workspaces.
  open("carol", kCarol);
  // This is the same message that connect sends for an empty map: a resume with no cursors at all.
  send("carol", resume());
  EXPECT_EQ(recv("carol")["snapshot"]["organizations"][0]["id"], kOrgB);
}

TEST_F(SyncSocketTest, PersonalOperationsReachOnlyTheirUser) {
  const auto doc = uuid();
  connect("alice", kAlice, {});
  connect("alice-laptop", kAlice, {});
  connect("bob", kBob, {});
  for (const auto* conn : {"alice", "alice-laptop", "bob"}) recv(conn);
  send("alice", push({entry("doc", create_doc(doc, kOrgA)), entry("read", mark_doc_read(doc))}));
  // The read mark takes cursor 2 in Acme's log like any other entry. Alice's pushing connection
  // gets Acks and her laptop gets both broadcasts, while Bob gets only the document and the
  // snapshot that follows it.
  EXPECT_THAT(cursors_of(recv_n("alice", 2)), ElementsAre("ack:1", "ack:2"));
  EXPECT_THAT(cursors_of(recv_n("alice-laptop", 2)), ElementsAre("op_broadcast:1", "op_broadcast:2"));
  EXPECT_THAT(cursors_of(recv_n("bob", 2)), ElementsAre("op_broadcast:1", "snapshot:0"));
  expect_quiet("bob");

  connect("bob-fresh", kBob, {});
  recv("bob-fresh");
  // The replay filters personal entries as live delivery does: the log holds two entries, but Bob
  // is sent one. A client can therefore see gaps in the cursors.
  EXPECT_THAT(cursors_of(recv_n("bob-fresh", 1)), ElementsAre("op_broadcast:1"));
  expect_quiet("bob-fresh");
  connect("alice-fresh", kAlice, {{kOrgA, 1}});
  EXPECT_THAT(cursors_of(recv_n("alice-fresh", 1)), ElementsAre("op_broadcast:2"));
}

TEST_F(SyncSocketTest, RejectsCarryTheirReason) {
  const auto doc = uuid();
  const auto collection = uuid();
  connect("alice", kAlice, {});
  recv("alice");
  const auto group = "meta:" + uuid();
  auto setup_doc = entry("setup-doc", create_doc(doc, kOrgA));
  // The group id belongs to the entry, beside its operation. The undo row below names the same id
  // as its target.
  setup_doc["undo_group_id"] = group;
  send("alice", push({setup_doc,
                      entry("setup-collection", {{"create_collection", {{"id", collection}, {"org_id", kOrgA}}}})}));
  recv_n("alice", 2);

  struct Row {
    std::string name;
    std::string user;
    Json entry;
    std::string reason;  // empty: acknowledged
  };
  // The rows run in order against one server, and the accepted ones take the cursors after the two
  // setup entries: Vera's read mark 3, Bob's rename 4, his undo 5 and his document 6. The row
  // naming a member shows that rights follow the connection's token: Carol writes Alice's id into
  // the entry and is still refused. A document without an organisation gets its workspace through
  // the collection, so an unknown collection leaves it with none.
  const std::vector<Row> rows = {
      {"no operation", kAlice, entry("r-none", nullptr), "invalid_op"},
      {"empty operation", kAlice, entry("r-empty", Json::object()), "invalid_op"},
      {"unknown document", kAlice, entry("r-unknown", rename_doc(uuid(), "x")), "invalid_op"},
      {"unknown organisation", kAlice, entry("r-org", create_space(uuid(), uuid())), "invalid_op"},
      {"tag ids are device-local", kAlice, entry("r-tag", {{"delete_tag", {{"id", uuid()}}}}), "invalid_op"},
      {"move into an unknown space", kAlice,
       entry("r-move", {{"move_collection", {{"id", collection}, {"new_space_id", uuid()}}}}), "invalid_op"},
      {"non-member", kCarol, entry("r-carol", rename_doc(doc, "x")), "permission_denied"},
      {"non-member naming a member", kCarol, entry("r-carol-as-alice", rename_doc(doc, "x"), kAlice),
       "permission_denied"},
      {"viewer changes structure", kVera, entry("r-vera", rename_doc(doc, "x")), "permission_denied"},
      {"viewer reads", kVera, entry("r-vera-read", mark_doc_read(doc)), ""},
      {"member renames", kBob, entry("r-bob", rename_doc(doc, "x")), ""},
      {"undo of a known group", kBob, entry("r-undo", {{"undo", {{"target_group_id", group}}}}), ""},
      {"undo of an unknown group", kBob, entry("r-undo-unknown", {{"undo", {{"target_group_id", "meta:" + uuid()}}}}),
       "invalid_op"},
      {"a document in a collection, no organisation named", kBob,
       entry("r-doc-in-collection", {{"create_doc", {{"id", uuid()}, {"collection_id", collection}, {"title", "t"}}}}),
       ""},
      {"a document in an unknown collection, no organisation named", kBob,
       entry("r-doc-nowhere", {{"create_doc", {{"id", uuid()}, {"collection_id", uuid()}, {"title", "t"}}}}),
       "invalid_op"},
  };
  for (const auto& row : rows) {
    // Each row has a connection of its own, opened without a resume, so no snapshot or replay
    // comes before the answer to the push.
    const auto conn = "reject-" + row.entry.value("op_id", "");
    open(conn, row.user);
    send(conn, push({row.entry}));
    auto answer = recv(conn);
    if (row.reason.empty()) {
      EXPECT_EQ(kind_of(answer), "ack") << row.name << ": " << answer.dump();
    } else {
      EXPECT_EQ(kind_of(answer), "reject") << row.name << ": " << answer.dump();
      EXPECT_EQ(answer["reject"]["reason"], row.reason) << row.name << ": " << answer.dump();
      EXPECT_EQ(answer["reject"]["op_id"], row.entry["op_id"]) << row.name;
      EXPECT_FALSE(answer["reject"].value("detail", "").empty()) << row.name;
    }
  }
  // Nothing rejected reached the log: after Alice's two come Vera's read mark (hers
  // alone), Bob's rename, Bob's undo and Bob's document.
  connect("alice-fresh", kAlice, {{kOrgA, 2}});
  // Cursor 3 is skipped because it is Vera's personal read mark. Had a rejected entry been logged,
  // the numbers would run past 6 or shift.
  EXPECT_THAT(cursors_of(recv_n("alice-fresh", 3)), ElementsAre("op_broadcast:4", "op_broadcast:5", "op_broadcast:6"));
  expect_quiet("alice-fresh");
}

TEST_F(SyncSocketTest, CreateOrgMakesTheCreatorOwnerAndJoinsTheirConnections) {
  // One connection resumes with a cursor and the other as a fresh client, so joining the new
  // workspace is checked for both kinds.
  connect("carol", kCarol, {{kOrgB, 0}});
  connect("carol-laptop", kCarol, {});
  connect("alice", kAlice, {});
  for (const auto* conn : {"carol", "carol-laptop", "alice"}) recv(conn);

  const auto org = uuid();
  send("carol", push({entry("new-org", create_org(org, "Charlie"))}));
  // Each organisation counts its own cursors: the new log starts at 1 with the operation that
  // created it.
  EXPECT_EQ(recv("carol"), (Json{{"message", "ack"}, {"ack", {{"op_id", "new-org"}, {"cursor", "1"}, {"org_id", org}}}}));
  EXPECT_THAT(cursors_of(recv_n("carol-laptop", 1)), ElementsAre("op_broadcast:1"));

  // Live broadcasts of the new organisation reach the creating connection.
  send("carol-laptop", push({entry("new-space", create_space(uuid(), org))}));
  // The Ack comes straight after the broadcast of the creation, so no snapshot was sent to the
  // laptop in between.
  EXPECT_THAT(cursors_of(recv_n("carol-laptop", 1)), ElementsAre("ack:2"));
  auto broadcast = recv("carol");
  EXPECT_EQ(cursor_of(broadcast), "2");
  EXPECT_EQ(broadcast["op_broadcast"]["org_id"], org);
  expect_quiet("alice");

  // Another user cannot take it over, and the owner's next snapshot lists it.
  open("alice-takeover", kAlice);
  // The operation reuses Carol's organisation id. An id already taken by someone else is a matter
  // of permission, not an invalid operation.
  send("alice-takeover", push({entry("takeover", create_org(org, "Mine"))}));
  EXPECT_EQ(recv("alice-takeover")["reject"]["reason"], "permission_denied");
  connect("carol-fresh", kCarol, {});
  auto snapshot = recv("carol-fresh")["snapshot"];
  // Stops the test here when an entry is missing, because the next check indexes the second one.
  ASSERT_EQ(snapshot["organizations"].size(), 2u);
  EXPECT_EQ(snapshot["organizations"][1],
            (Json{{"id", org}, {"name", "Charlie"}, {"slug", "new"}, {"effective_role", "owner"}}));

  // The new workspace has the built-in roles and gives newcomers "member".
  auto state = State::open(dir_.path());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  // This reads the server's data folder through a State of its own, so it checks what was stored
  // and not only what was sent.
  const auto directory = state->directory(org).value();
  std::vector<std::string> slugs;
  std::optional<std::string> member_id;
  for (const auto& role : directory.roles) {
    slugs.push_back(role.slug);
    if (role.slug == "member") member_id = role.id;
  }
  EXPECT_THAT(slugs, ::testing::UnorderedElementsAre("owner", "editor", "member", "viewer"));
  // If no "member" role existed, member_id would stay empty and could match a missing default; the
  // slug check above rules that out.
  EXPECT_EQ(directory.default_role_id, member_id);
}

// A device sends all its pending entries in one message, larger than a WebSocket frame of
// the client's; each entry stays under the limit of one (large cell values here).
TEST_F(SyncSocketTest, ATwentyMebibytePushIsAcceptedWhole) {
  connect("alice", kAlice, {{kOrgA, 0}});
  recv("alice");
  const auto database = uuid();
  const auto datasource = uuid();
  // The order matters: the datasource refers to the database and the cells to the datasource, so
  // each must exist before it is named. Only the database names its organisation.
  std::vector<Json> entries = {
      entry("big-database", {{"create_database", {{"id", database}, {"org_id", kOrgA}, {"name", "Big"}}}}),
      entry("big-datasource", {{"create_datasource", {{"id", datasource}, {"database_id", database}, {"name", "T"}}}})};
  // 1,048,320 letters and two quotes make 1,048,322 bytes, 254 short of one mebibyte, which leaves
  // room for the entry's other fields. The quotes make the value a JSON string.
  const std::string value = "\"" + std::string(1024 * 1024 - 256, 'x') + "\"";
  for (int i = 0; i < 20; ++i) {
    entries.push_back(entry("big-" + std::to_string(i),
                            {{"update_cell", {{"datasource_id", datasource}, {"row_id", uuid()}, {"column_id", "c"},
                                              {"value_json", value}}}}));
  }
  send("alice", push(entries));
  auto acks = recv_n("alice", 22);
  // Two setup entries and twenty cells make 22. The check must end the test on a short list, since
  // recv_n only notes the mismatch and back() needs an element.
  ASSERT_EQ(acks.size(), 22u);
  EXPECT_EQ(acks.back()["ack"]["op_id"], "big-19");
  EXPECT_EQ(cursor_of(acks.back()), "22");
}

TEST_F(SyncSocketTest, PingsAreAnsweredAndAbruptEndsLeaveOthersServed) {
  connect("alice", kAlice, {});
  connect("bob", kBob, {});
  recv("alice");
  recv("bob");
  EXPECT_EQ(clients_->call({{"cmd", "ping"}, {"conn", "alice"}}).value("ok", false), true);

  // Bob's first connection vanishes without a closing handshake while a second lives on.
  connect("bob-2", kBob, {});
  recv("bob-2");
  // "bob" stays in the fixture's list, so TearDown terminates it a second time; the answer is not
  // looked at there.
  clients_->call({{"cmd", "terminate"}, {"conn", "bob"}});
  send("alice", push({entry("after-abrupt", create_doc(uuid(), kOrgA))}));
  EXPECT_EQ(kind_of(recv("alice")), "ack");
  // The surviving connection belongs to the same user as the one that vanished, so this shows that
  // losing one socket does not cut off the user's others.
  EXPECT_EQ(cursor_of(recv("bob-2")), "1");
}

}  // namespace
}  // namespace devserver::testing
