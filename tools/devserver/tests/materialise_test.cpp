// The records a fresh resume's snapshot carries: each organisation's log applied with the
// clients' rules (stamps, actors, the trash, pending database references, undo groups),
// then the reader's role on each.
#include "sync_peer.hpp"

#include <algorithm>
#include <functional>
#include <set>

namespace devserver::testing {
namespace {

// An entry at `stamp` made by `actor`, who pushes it over a connection of their own.
Json stamped(const std::string& op_id, Json op, std::uint64_t stamp, const std::string& actor = kAlice,
        const std::string& group = "") {
  Json value = entry(op_id, std::move(op), actor);
  // The stamp travels as a decimal string, so 104 becomes "104", the same form in which the
  // expected records carry their stamps.
  value["timestamp_hlc"] = std::to_string(stamp);
  // Without a group the key is left out altogether rather than sent empty, so only the entries
  // given a group can be named by an undo or a redo.
  if (!group.empty()) value["undo_group_id"] = group;
  return value;
}

// One log and the records it should leave. Both halves are functions of the organisation's id
// because that id is made when the test runs, and the record ids are built from it, such as org +
// "-d".
struct MaterialiseCase {
  const char* name;
  // Receives the case's organisation; the entries that follow its creation.
  std::function<std::vector<Json>(const std::string& org)> ops;
  // The result is compared whole with records_of, which leaves absent lists out. An expectation
  // therefore names only the lists that hold something: an empty "spaces" list here would not
  // match.
  std::function<Json(const std::string& org)> expected;
};

// Adds two steps to the socket fixture: pushing a batch that must be accepted, and reading the
// state back as a newly connected reader. Reading through a new connection shows what the server
// makes of the log, not what a running connection was told along the way.
class MaterialiseTest : public SyncSocketTest {
 protected:
  // Pushes the entries over one connection and waits until each is acknowledged.
  void push_all(const std::string& conn, const std::vector<Json>& entries) {
    // The batch goes out as one message but is answered entry by entry, so as many answers are
    // read as entries were sent. The connection must have nothing else waiting: a leftover
    // snapshot or broadcast would be taken for an answer and fail the check for "ack".
    send(conn, push(entries));
    for (const auto& answer : recv_n(conn, entries.size())) {
      ASSERT_EQ(kind_of(answer), "ack") << answer.dump();
    }
  }
  // Callers pass a connection name not used before in their test, so that the first message
  // received is the snapshot and not something left from earlier traffic.
  Json fresh_snapshot(const std::string& conn, const std::string& user_id) {
    connect(conn, user_id, {});
    auto first = recv(conn);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one. The dump is cut to 500 characters to keep a failure readable.
    EXPECT_EQ(kind_of(first), "snapshot") << first.dump().substr(0, 500);
    // A message without a snapshot gives an empty object, so the callers that read with value() go
    // on with their defaults.
    return first.value("snapshot", Json::object());
  }
};

// The snapshot's records of one organisation, as lists by kind (absent lists left out).
Json records_of(const Json& snapshot, const std::string& org) {
  Json out = Json::object();
  // A datasource is matched by its database and not by an organisation of its own. The ids of this
  // organisation's databases are gathered here first, and the datasources are filtered by them in
  // a second pass.
  std::set<std::string> databases;
  for (const auto* list : {"spaces", "collections", "documents", "databases"}) {
    for (const auto& record : snapshot.value(list, Json::array())) {
      if (record.value("org_id", "") != org) continue;
      // Indexing creates the list at its first record, so a kind with no record for this
      // organisation leaves no key behind.
      out[list].push_back(record);
      if (std::string(list) == "databases") databases.insert(record.value("id", ""));
    }
  }
  for (const auto& record : snapshot.value("datasources", Json::array())) {
    if (databases.contains(record.value("database_id", ""))) out["datasources"].push_back(record);
  }
  return out;
}

// The record Alice should read for a document she created at `created` and nobody has changed
// since: the modification, title and collection stamps all equal the creation stamp. A case states
// only what differs. In the first case, created at 102 and renamed at 103, it passes 103 for
// "modified" and "title_stamp", while "collection_stamp" stays at 102.
Json expected_document(const std::string& id, const std::string& org, const std::string& title, std::uint64_t created,
              Json extra = Json::object()) {
  Json value = {{"id", id},          {"title", title},  {"created", std::to_string(created)},
                {"modified", std::to_string(created)},    {"created_by", kAlice},
                {"modified_by", kAlice},                   {"effective_role", "owner"},
                {"permission_source", "creator"},          {"org_id", org},
                {"doc_kind", "regular"},                   {"title_stamp", std::to_string(created)},
                {"collection_stamp", std::to_string(created)}};
  // update() overwrites keys that are already set and adds new ones, so `extra` can change a
  // default such as "doc_kind" as well as add "trashed_at". It cannot take a key away.
  value.update(extra);
  return value;
}

TEST_F(MaterialiseTest, AFreshSnapshotHoldsEachOrganisationAsItsLogLeavesIt) {
  // Each case runs in an organisation of its own on the same server, and one snapshot at the end
  // is checked for them all. A record that strayed into another organisation would show up as a
  // difference there.
  const std::vector<MaterialiseCase> cases = {
      {"a hierarchy renamed and moved",
       [](const std::string& org) {
         return std::vector<Json>{
             stamped(uuid(), {{"create_space", {{"id", org + "-s1"}, {"org_id", org}, {"name", "Team"}, {"slug", "team"}, {"display_order", 2}}}}, 100),
             stamped(uuid(), {{"create_collection", {{"id", org + "-c"}, {"org_id", org}, {"space_id", org + "-s1"}, {"name", "Notes"}, {"slug", "notes"}, {"display_order", 1}, {"space_name", "Team"}}}}, 101),
             stamped(uuid(), {{"create_doc", {{"id", org + "-d"}, {"org_id", org}, {"collection_id", org + "-c"}, {"title", "Draft"}, {"doc_kind", "regular"}}}}, 102),
             stamped(uuid(), rename_doc(org + "-d", "Final"), 103),
             stamped(uuid(), {{"rename_space", {{"id", org + "-s1"}, {"name", "Crew"}, {"slug", "crew"}}}}, 104),
             stamped(uuid(), {{"create_space", {{"id", org + "-s2"}, {"org_id", org}, {"name", "Other"}, {"slug", "other"}}}}, 105),
             stamped(uuid(), {{"move_collection", {{"id", org + "-c"}, {"new_space_id", org + "-s2"}}}}, 106),
             stamped(uuid(), {{"set_doc_has_content", {{"id", org + "-d"}, {"has_content", true}}}}, 107),
             // Creating again keeps the first record.
             stamped(uuid(), {{"create_space", {{"id", org + "-s1"}, {"org_id", org}, {"name", "Again"}, {"slug", "again"}}}}, 108),
         };
       },
       [](const std::string& org) {
         // Each field keeps the stamp of the change that set it: the collection's name is still
         // from 101 while its space is from 106. Its "space_name" stays "Team" after the move to
         // the space named "Other", since the move carries only the id. Setting the content flag
         // at 107 leaves the document's "modified" at 103, the rename. The second creation of the
         // first space, at 108, leaves no trace.
         return Json{
             {"spaces", {{{"id", org + "-s1"}, {"org_id", org}, {"name", "Crew"}, {"slug", "crew"}, {"effective_role", "owner"}, {"display_order", 2}, {"name_stamp", "104"}},
                         {{"id", org + "-s2"}, {"org_id", org}, {"name", "Other"}, {"slug", "other"}, {"effective_role", "owner"}, {"name_stamp", "105"}}}},
             {"collections", {{{"id", org + "-c"}, {"org_id", org}, {"space_id", org + "-s2"}, {"name", "Notes"}, {"slug", "notes"}, {"display_order", 1}, {"space_name", "Team"}, {"effective_role", "owner"}, {"name_stamp", "101"}, {"space_stamp", "106"}}}},
             {"documents", {expected_document(org + "-d", org, "Final", 102, {{"collection_id", org + "-c"}, {"modified", "103"}, {"has_body_content", true}, {"title_stamp", "103"}})}}};
       }},
      {"equal stamps: the title by the written title, the modification by actor",
       [](const std::string& org) {
         // Five renames share stamp 300, so neither stamp nor arrival can settle them. The title
         // goes to "Zeta", the greatest of the written titles, while the modification goes to
         // Carol, although her titles lose and Alice's rename arrives after hers. "Late" is pushed
         // last of all but carries 250, so it changes nothing.
         const auto d = org + "-d";
         return std::vector<Json>{
             stamped(uuid(), create_doc(d, org, "Start"), 200),
             stamped(uuid(), rename_doc(d, "Zeta"), 300, kBob),
             stamped(uuid(), rename_doc(d, "Alpha"), 300, kCarol),
             stamped(uuid(), rename_doc(d, "Beta"), 300, kCarol),
             stamped(uuid(), rename_doc(d, "Aaa"), 300, kCarol),
             stamped(uuid(), rename_doc(d, "Zeta"), 300, kAlice),
             stamped(uuid(), rename_doc(d, "Late"), 250),
         };
       },
       [](const std::string& org) {
         return Json{{"documents", {expected_document(org + "-d", org, "Zeta", 200, {{"modified", "300"}, {"modified_by", kCarol}, {"title_stamp", "300"}})}}};
       }},
      {"the trash: deleting from it, the later trashing kept, restoring",
       [](const std::string& org) {
         return std::vector<Json>{
             stamped(uuid(), create_doc(org + "-d1", org), 400),
             stamped(uuid(), {{"trash_doc", {{"id", org + "-d1"}}}}, 401),
             stamped(uuid(), {{"delete_doc", {{"id", org + "-d1"}}}}, 402),
             stamped(uuid(), create_doc(org + "-d3", org), 405),
             stamped(uuid(), {{"trash_doc", {{"id", org + "-d3"}}}}, 406),
             stamped(uuid(), {{"trash_doc", {{"id", org + "-d3"}}}}, 407, kBob),
             stamped(uuid(), create_doc(org + "-d4", org), 408),
             stamped(uuid(), {{"trash_doc", {{"id", org + "-d4"}}}}, 409),
             stamped(uuid(), {{"restore_doc", {{"id", org + "-d4"}}}}, 410),
         };
       },
       [](const std::string& org) {
         // The first document is gone, having been deleted while in the trash. The second shows
         // the later trashing, 407 by Bob, and not the one at 406. The third has lost its trash
         // marks but keeps "trash_stamp" 410 from the restore, by which an older trashing arriving
         // late can be told apart. Neither trashing nor restoring moves "modified", which stays at
         // the creation stamp.
         return Json{{"documents",
                      {expected_document(org + "-d3", org, "Doc", 405, {{"trashed_at", "407"}, {"trashed_by", kBob}, {"trash_stamp", "407"}}),
                       expected_document(org + "-d4", org, "Doc", 408, {{"trash_stamp", "410"}})}}};
       }},
      {"a database before its document, its datasources and columns",
       [](const std::string& org) {
         // The database names its document at 500, before the document exists at 501. The creation
         // of the document does not mention the database, so the "database_id" expected on it can
         // only come from the reference that was waiting.
         const auto b = org + "-b";
         return std::vector<Json>{
             stamped(uuid(), {{"create_database", {{"id", b}, {"org_id", org}, {"name", "Tasks"}, {"document_id", org + "-bd"}}}}, 500),
             stamped(uuid(), {{"create_doc", {{"id", org + "-bd"}, {"org_id", org}, {"title", "Tasks"}, {"doc_kind", "database"}}}}, 501),
             stamped(uuid(), {{"create_datasource", {{"id", org + "-t1"}, {"database_id", b}, {"name", "Main"}, {"order_key", 1}}}}, 502),
             stamped(uuid(), {{"create_datasource", {{"id", org + "-t2"}, {"database_id", b}, {"name", "Side"}, {"order_key", 2}}}}, 503),
             stamped(uuid(), {{"add_column", {{"datasource_id", org + "-t1"}, {"id", "col"}, {"name", "Title"}, {"column_type", "text"}, {"order_key", 1}, {"is_primary", true}}}}, 504),
             stamped(uuid(), {{"delete_datasource", {{"id", org + "-t2"}}}}, 505),
             stamped(uuid(), {{"rename_database", {{"id", b}, {"name", "Todo"}}}}, 506),
         };
       },
       [](const std::string& org) {
         // Two datasources are created and one is deleted, so the count is 1 and only "Main" is
         // listed, with its column inside it. The database's "modified" is 506, the stamp of its
         // rename.
         return Json{
             {"documents", {expected_document(org + "-bd", org, "Tasks", 501, {{"doc_kind", "database"}, {"database_id", org + "-b"}})}},
             {"databases", {{{"id", org + "-b"}, {"org_id", org}, {"name", "Todo"}, {"effective_role", "owner"}, {"created", "500"}, {"modified", "506"}, {"created_by", kAlice}, {"datasource_count", 1}, {"document_id", org + "-bd"}}}},
             {"datasources", {{{"id", org + "-t1"}, {"database_id", org + "-b"}, {"name", "Main"}, {"order_key", 1}, {"columns", {{{"id", "col"}, {"name", "Title"}, {"column_type", "text"}, {"order_key", 1}, {"is_primary", true}}}}}}}};
       }},
      {"undone groups recomputed from the log, a redone one back",
       [](const std::string& org) {
         const auto g1 = org + "-g1";
         const auto g2 = org + "-g2";
         return std::vector<Json>{
             stamped(uuid(), create_doc(org + "-d0", org, "Start"), 599),
             stamped(uuid(), create_space(org + "-s", org), 600, kAlice, g1),
             stamped(uuid(), create_doc(org + "-d1", org), 601, kAlice, g1),
             stamped(uuid(), rename_doc(org + "-d0", "Changed"), 602, kAlice, g2),
             stamped(uuid(), {{"undo", {{"target_group_id", g2}}}}, 603),
             stamped(uuid(), {{"undo", {{"target_group_id", g1}}}}, 604),
             stamped(uuid(), {{"redo", {{"target_group_id", g1}}}}, 605),
             stamped(uuid(), create_space(org + "-s3", org), 606, kAlice, org + "-g3"),
             stamped(uuid(), {{"undo", {{"target_group_id", org + "-g3"}}}}, 607),
         };
       },
       [](const std::string& org) {
         // Undoing the second group puts back not only the title "Start" but also the stamps of
         // 599, as if the rename had never been made. The first group, undone at 604 and redone at
         // 605, returns with its original stamps 600 and 601, not those of the redo. The space of
         // the third group stays away.
         return Json{
             {"spaces", {{{"id", org + "-s"}, {"org_id", org}, {"name", "Space " + org.substr(0, 4)}, {"slug", "s"}, {"effective_role", "owner"}, {"name_stamp", "600"}}}},
             {"documents", {expected_document(org + "-d0", org, "Start", 599), expected_document(org + "-d1", org, "Doc", 601)}}};
       }},
  };

  open("alice", kAlice);
  send("alice", resume());
  ASSERT_EQ(kind_of(recv("alice")), "snapshot");
  std::vector<std::string> orgs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The case's index and eight characters of a fresh uuid, such as "o1-3f2a9c04", keep the ids
    // of different cases apart, since each record id begins with its organisation's.
    const auto org = "o" + std::to_string(i) + "-" + uuid().substr(0, 8);
    orgs.push_back(org);
    // Connections that have not resumed hear nothing but their own answers, except the
    // creating one, which follows the new organisation: each case has its own.
    open("create-" + org, kAlice);
    push_all("create-" + org, {entry(uuid(), create_org(org, "Case"))});
    // Bob and Carol edit there too; each pushes the entries made by them, in their turn.
    {
      // The memberships are written straight into the server's data directory through a second
      // handle, which the braces close before any of the case's entries are pushed. They have to
      // be in place by then, because Bob and Carol push to this organisation themselves.
      auto state = State::open(dir_.path());
      ASSERT_TRUE(state.has_value()) << state.error().message;
      for (const auto* user : {kBob, kCarol}) ASSERT_TRUE(state->put_membership(org, user, "editor").has_value());
    }
    const auto entries = cases[i].ops(org);
    // The list is cut into runs of neighbouring entries by the same user, and each run is pushed
    // on that user's connection. Since push_all waits for the acknowledgements, the log keeps the
    // order of the list. The case of equal stamps gives four runs: Alice's creation, Bob's rename,
    // Carol's three, then Alice's last two.
    for (auto run = entries.begin(); run != entries.end();) {
      const auto user = run->value("user_id", std::string(kAlice));
      const auto end = std::find_if(run, entries.end(), [&](const Json& e) { return e.value("user_id", "") != user; });
      const auto conn = "case-" + user + "-" + org;
      // A user can come back for a later run, as Alice does with equal stamps, and then the
      // connection already opened for this case is used again.
      if (std::ranges::find(opened_, conn) == opened_.end()) open(conn, user);
      push_all(conn, std::vector<Json>(run, end));
      run = end;
    }
  }
  const auto snapshot = fresh_snapshot("alice-fresh", kAlice);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The comparison is exact: an extra field, a missing record or another order within a list
    // fails it as much as a wrong value.
    EXPECT_EQ(records_of(snapshot, orgs[i]), cases[i].expected(orgs[i])) << cases[i].name;
  }
}

// Changes that crossed on their way arrive in either order: the server keeps the same
// records, each field taken by its latest change (a rename made offline stands beside a
// later move of the same document).
TEST_F(MaterialiseTest, CrossingChangesEndTheSameInEitherOrder) {
  open("alice", kAlice);
  send("alice", resume());
  ASSERT_EQ(kind_of(recv("alice")), "snapshot");
  // The list itself is not in stamp order: 40 comes before 35, 45 before 44 and 60 before 50.
  // Played forwards, the older change of each pair arrives last and must lose; played backwards,
  // it arrives first and must be overtaken. The rename at 20 and the move at 30 touch different
  // fields of the document, so both must survive in either order.
  const auto crossing = [](const std::string& org) {
    return std::vector<Json>{
        stamped(uuid(), rename_doc(org + "-d", "Offline"), 20),
        stamped(uuid(), {{"move_doc", {{"id", org + "-d"}, {"new_collection_id", org + "-c2"}}}}, 30),
        stamped(uuid(), {{"rename_collection", {{"id", org + "-c"}, {"name", "Late"}, {"slug", "late"}}}}, 40),
        stamped(uuid(), {{"rename_collection", {{"id", org + "-c"}, {"name", "Early"}, {"slug", "early"}}}}, 35),
        stamped(uuid(), {{"move_collection", {{"id", org + "-c"}, {"new_space_id", org + "-s-late"}}}}, 45),
        stamped(uuid(), {{"move_collection", {{"id", org + "-c"}, {"new_space_id", org + "-s-early"}}}}, 44),
        stamped(uuid(), {{"restore_doc", {{"id", org + "-d"}}}}, 60),
        stamped(uuid(), {{"trash_doc", {{"id", org + "-d"}}}}, 50),
    };
  };
  std::vector<Json> ends;
  for (const bool reversed : {false, true}) {
    const auto org = std::string(reversed ? "r-" : "f-") + uuid().substr(0, 8);
    std::vector<Json> entries = {
        entry(uuid(), create_org(org, "Case"))};
    // The creations carry stamps 5, 10 and 11, below the lowest crossing stamp of 20, so each
    // crossing change is later than the record it changes.
    for (const auto* space : {"-s", "-s-late", "-s-early"}) {
      entries.push_back(stamped(uuid(), {{"create_space", {{"id", org + space}, {"org_id", org}, {"name", "Team"}, {"slug", "team"}}}}, 5));
    }
    for (const auto* collection : {"-c", "-c2"}) {
      entries.push_back(stamped(uuid(), {{"create_collection", {{"id", org + collection}, {"org_id", org}, {"space_id", org + "-s"}, {"name", "Notes"}, {"slug", "notes"}}}}, 10));
    }
    entries.push_back(stamped(uuid(), create_doc(org + "-d", org, "Start"), 11));
    auto changes = crossing(org);
    // Only the changes are turned round. The creations stay in front of them, because the changes
    // refer to records that must exist.
    if (reversed) std::ranges::reverse(changes);
    entries.insert(entries.end(), changes.begin(), changes.end());
    push_all("alice", entries);
    // The records with the organisation's name taken out of them, to compare the two.
    auto records = records_of(fresh_snapshot("alice-" + org, kAlice), org).dump();
    // Replacing in the dumped text reaches the id wherever it occurs, also as the beginning of a
    // record's id, so "f-1234abcd-c2" becomes "ORG-c2". Each search starts again from the front,
    // which ends because "ORG" does not contain the id.
    for (auto at = records.find(org); at != std::string::npos; at = records.find(org)) records.replace(at, org.size(), "ORG");
    ends.push_back(Json::parse(records));
  }
  // Equality alone would also hold if both orders went wrong in the same way, so the values are
  // checked below as well. Looking at the first result is enough once the two are equal.
  EXPECT_EQ(ends[0], ends[1]);
  const auto& document = ends[0]["documents"][0];
  EXPECT_EQ(document.value("title", ""), "Offline");
  EXPECT_EQ(document.value("collection_id", ""), "ORG-c2");
  // The restore at 60 beats the trashing at 50. A document out of the trash may lack the field,
  // and the default then reads as "0".
  EXPECT_EQ(document.value("trashed_at", "0"), "0");
  for (const auto& collection : ends[0]["collections"]) {
    if (collection.value("id", "") != "ORG-c") continue;
    EXPECT_EQ(collection.value("name", ""), "Late");
    EXPECT_EQ(collection.value("space_id", ""), "ORG-s-late");
  }
}

// A document is deleted from the trash only: a delete that finds it out of the trash (a
// restore got there first) is refused as a conflict, and the document stays, also when
// the refused delete is sent again.
TEST_F(MaterialiseTest, ADeleteOfADocumentOutOfTheTrashIsRefused) {
  open("alice", kAlice);
  send("alice", resume());
  ASSERT_EQ(kind_of(recv("alice")), "snapshot");
  const auto kept = uuid();
  const auto deleted = uuid();
  // The second document takes the permitted way, trashed and then deleted, to set against the
  // first, which has not been in the trash when its delete arrives.
  push_all("alice", {stamped(uuid(), create_doc(kept, kOrgA), 10), stamped(uuid(), create_doc(deleted, kOrgA), 11),
                     stamped(uuid(), {{"trash_doc", {{"id", deleted}}}}, 12),
                     stamped(uuid(), {{"delete_doc", {{"id", deleted}}}}, 13)});
  // The id is kept in a variable because the re-send below must be the same entry, with the same
  // id and stamp.
  const auto refused = uuid();
  // Sent directly and not through push_all, which accepts nothing but acknowledgements.
  send("alice", push({stamped(refused, {{"delete_doc", {{"id", kept}}}}, 14)}));
  const auto answer = recv("alice");
  ASSERT_EQ(kind_of(answer), "reject") << answer.dump();
  EXPECT_EQ(answer["reject"].value("op_id", ""), refused);
  EXPECT_EQ(answer["reject"].value("reason", ""), "conflict");
  // The device drops the delete when the refusal reaches it; a re-send that crossed the
  // refusal is refused again, even though the document is in the trash by then.
  push_all("alice", {stamped(uuid(), {{"trash_doc", {{"id", kept}}}}, 15)});
  send("alice", push({stamped(refused, {{"delete_doc", {{"id", kept}}}}, 14)}));
  // The whole message must equal the first refusal. Judged afresh, the delete would now find the
  // document in the trash, so this shows that the first verdict on the entry stands.
  EXPECT_EQ(recv("alice"), answer);
  std::set<std::string> ids;
  for (const auto& document : fresh_snapshot("alice-fresh", kAlice).value("documents", Json::array())) {
    ids.insert(document.value("id", ""));
  }
  // The document was trashed at 15 and is still listed: the snapshot carries trashed documents,
  // and only a deletion takes them out.
  EXPECT_TRUE(ids.contains(kept));
  EXPECT_FALSE(ids.contains(deleted));
}

// The owner owns every space and collection, a creator what they made, and otherwise
// "member" and "editor" edit while a viewer views. Documents and databases outside any
// collection are their creators' alone: nobody else, the owner included, has a role on them.
TEST_F(MaterialiseTest, EachRecordCarriesTheReadersRole) {
  open("bob", kBob);
  send("bob", resume());
  ASSERT_EQ(kind_of(recv("bob")), "snapshot");
  const auto space = uuid();
  const auto collection = uuid();
  // The document and the database are created without a collection, which makes them Bob's
  // personal ones, while the space and the collection belong to the workspace. The rows below tell
  // the two kinds apart.
  push_all("bob", {stamped(uuid(), create_space(space, kOrgA), 10, kBob),
                   stamped(uuid(), {{"create_collection", {{"id", collection}, {"org_id", kOrgA}, {"space_id", space}, {"name", "C"}}}}, 11, kBob),
                   stamped(uuid(), create_doc(uuid(), kOrgA), 12, kBob),
                   stamped(uuid(), {{"create_database", {{"id", uuid()}, {"org_id", kOrgA}, {"name", "B"}}}}, 13, kBob)});
  open("alice", kAlice);
  send("alice", resume());
  // The snapshot, then Bob's four entries replayed.
  ASSERT_EQ(kind_of(recv_n("alice", 5).front()), "snapshot");
  // The five messages above had to be read first, or push_all would take one of them for the
  // answer to this entry.
  push_all("alice", {stamped(uuid(), create_doc(uuid(), kOrgA, "By Alice"), 14)});

  // What one reader should find. An empty role means none: the checks read with an empty default,
  // so a field left out and an empty one pass alike.
  struct Row {
    const char* user;
    const char* bobs;           // the role on Bob's space and collection
    const char* bobs_personal;  // on his document and database outside them
    const char* alices;         // on Alice's document
    bool bob_is_creator;
  };
  for (const Row& row : {Row{kAlice, "owner", "", "owner", false}, Row{kBob, "owner", "owner", "", true},
                         Row{kVera, "viewer", "", "", false}}) {
    const auto snapshot = fresh_snapshot(std::string("fresh-") + row.user, row.user);
    EXPECT_EQ(snapshot["spaces"][0].value("effective_role", ""), row.bobs) << row.user;
    EXPECT_EQ(snapshot["collections"][0].value("effective_role", ""), row.bobs) << row.user;
    EXPECT_EQ(snapshot["databases"][0].value("effective_role", ""), row.bobs_personal) << row.user;
    // Both documents are listed for each reader, also for Vera, who has a role on neither. Having
    // no role shows in the record's fields and does not remove the record.
    ASSERT_EQ(snapshot["documents"].size(), 2u) << row.user;
    for (const auto& document : snapshot["documents"]) {
      // The author tells the two documents apart, so the check does not depend on their order in
      // the list.
      const bool by_bob = document.value("created_by", "") == kBob;
      EXPECT_EQ(document.value("effective_role", ""), by_bob ? row.bobs_personal : row.alices) << row.user;
      // Bob's document takes the answer from the row; the other one was made by Alice, so there
      // the reader has to be Alice. Making a std::string of the reader compares the text and not
      // two pointers.
      const bool is_creator = by_bob ? row.bob_is_creator : std::string(row.user) == kAlice;
      EXPECT_EQ(document.value("permission_source", ""), is_creator ? "creator" : "") << row.user;
    }
  }
  // Carol belongs to another workspace and sees none of it.
  const auto carols = fresh_snapshot("carol", kCarol);
  // The list must be absent altogether, which is stricter than being empty.
  EXPECT_FALSE(carols.contains("documents"));
}

}  // namespace
}  // namespace devserver::testing
