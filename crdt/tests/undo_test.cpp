// The undo manager against yjs's: the same local edits, remote edits made in
// a second yjs document, and undo and redo on both sides give the same
// content after every step.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "crdt/undo.hpp"
#include "node_peer.hpp"
#include "ops.hpp"

namespace {

using crdt_test::hex;
using crdt_test::unhex;
using json = nlohmann::ordered_json;

// Origin given to the local transactions. It has to match the "local" in the mirror's
// trackedOrigins, or one side would record undo items that the other does not.
const crdt::Origin kLocal = std::string("local");

// These wrappers tag an op with the side that makes it. The step loop picks its branch by which
// key is present.
json local(json op) { return {{"local", std::move(op)}}; }
json remote(json op) { return {{"remote", std::move(op)}}; }
// Only the key is looked at, never the value; a step with none of the other keys and no "undo" is
// taken as a redo.
json undo() { return {{"undo", true}}; }
json redo() { return {{"redo", true}}; }
// A path holds child indexes starting from the fragment: an empty array is the fragment itself,
// {1} its second child, and {1, 0} the first child of that one.
json element(json path, std::uint64_t index, const std::string& name) {
  return {{"op", "xmlInsertElement"}, {"path", std::move(path)}, {"index", index}, {"nodeName", name}};
}
json xml_text(json path, std::uint64_t index) { return {{"op", "xmlInsertText"}, {"path", std::move(path)}, {"index", index}}; }
// Indexes count characters such as é as one, not as UTF-8 bytes: 11 is the end of "héllo wörld",
// though it takes 13 bytes.
json type(json path, std::uint64_t index, const std::string& text) {
  return {{"op", "textInsert"}, {"path", std::move(path)}, {"index", index}, {"text", text}};
}
json erase(json path, std::uint64_t index, std::uint64_t length) {
  return {{"op", "textDelete"}, {"path", std::move(path)}, {"index", index}, {"length", length}};
}
// A null attribute value removes that format from the range, as the bold in one of the scenarios.
json format(json path, std::uint64_t index, std::uint64_t length, json attributes) {
  return {{"op", "textFormat"}, {"path", std::move(path)}, {"index", index}, {"length", length}, {"attributes", std::move(attributes)}};
}

struct Scenario {
  std::string name;
  std::vector<json> steps;
};

// Every scenario starts from the same body, made locally and known to the remote side.
std::vector<json> setup() {
  // The order matters, since each path must already exist when its op runs: element, then the text
  // node inside it, then the typing. Afterwards {0, 0} is the title's text and {1, 0} the
  // paragraph's.
  return {local(element(json::array(), 0, "title")), local(xml_text({0}, 0)), local(type({0, 0}, 0, "Títle")),
          local(element(json::array(), 1, "paragraph")), local(xml_text({1}, 0)), local(type({1, 0}, 0, "héllo wörld"))};
}

TEST(UndoManager, RemoteEditsSurviveLocalUndoAndRedoAsInYjs) {
  // Indexes refer to the document as the earlier steps left it. In the first scenario the text
  // goes from "héllo wörld" to "héllo big wörld", then to "😀 héllo big wörld", and undo must take
  // out only " big", leaving "😀 héllo wörld" although the typed text has moved.
  const std::vector<Scenario> scenarios{
      {"remote typing between local typing and undo",
       {local(type({1, 0}, 5, " big")), remote(type({1, 0}, 0, "😀 ")), undo(), redo(), undo()}},
      {"remote edit inside locally deleted text",
       {local(erase({1, 0}, 2, 6)), remote(type({1, 0}, 1, "X")), undo(), redo()}},
      {"local deletion of an element a remote user edited before",
       {remote(type({1, 0}, 11, "!")), local({{"op", "xmlDelete"}, {"path", json::array()}, {"index", 1}, {"length", 1}}), undo(),
        remote(type({1, 0}, 0, "é")), redo(), undo()}},
      {"remote element next to a locally inserted one",
       {local(element(json::array(), 2, "bullet_list")), local(element({2}, 0, "list_item")), remote(element(json::array(), 2, "image")),
        undo(), undo(), redo(), redo()}},
      {"formatting undone while a remote user types inside it",
       {local(format({1, 0}, 0, 5, {{"bold", true}})), remote(type({1, 0}, 2, "ü")), local(format({1, 0}, 3, 5, {{"italic", true}, {"bold", nullptr}})),
        undo(), remote(format({1, 0}, 0, 2, {{"italic", true}})), undo(), redo(), redo()}},
      {"attributes set locally and overwritten remotely",
       {local({{"op", "xmlSetAttribute"}, {"path", {1}}, {"key", "textAlign"}, {"value", "left"}}),
        local({{"op", "xmlSetAttribute"}, {"path", {1}}, {"key", "level"}, {"value", "1"}}),
        remote({{"op", "xmlSetAttribute"}, {"path", {1}}, {"key", "textAlign"}, {"value", "right"}}), undo(), undo(), redo()}},
      {"edits outside the scope and untracked edits are not undone",
       {local({{"op", "insertText"}, {"name", "text"}, {"index", 0}, {"text", "out of scope"}}), local(type({0, 0}, 0, "A ")),
        {{"untracked", type({1, 0}, 0, "untracked ")}}, undo(), undo(), redo()}},
      {"redone formatting restores the object it restored before, then its range is deleted",
       {local(format({1, 0}, 0, 11, {{"link", {{"href", "a"}}}})), local(format({1, 0}, 2, 2, {{"link", {{"href", "b"}}}})), undo(),
        redo(), local(erase({1, 0}, 2, 2))}},
      {"undo of nothing and redo after a new change",
       {undo(), local(type({1, 0}, 0, "1")), local(type({1, 0}, 1, "2")), undo(), local(type({1, 0}, 0, "3")), redo(), undo(), undo(), undo()}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // The mirror uses the same client id, 101, because ids are part of the state vector and update
    // compared below. The remote user needs a different one, 202.
    crdt::Doc doc(crdt::DocOptions{101});
    // A timeout of 0 keeps successive edits from being joined, so each tracked edit inside the
    // fragment is one undo step however fast the test runs.
    crdt::UndoManager manager(doc, {doc.get_xml_fragment("xml")}, {.capture_timeout_ms = 0, .tracked_origins = {kLocal}});
    crdt_test::NodePeer mirror;  // yjs doing exactly what `doc` does
    crdt_test::NodePeer other;   // the remote user
    mirror.request({{"cmd", "new"}, {"client", 101}});
    mirror.request({{"cmd", "undoManager"}, {"scope", {"xml"}}, {"captureTimeout", 0}, {"trackedOrigins", {"local"}}});
    other.request({{"cmd", "new"}, {"client", 202}});
    auto send_to_other = [&](const nlohmann::json& updates) {
      for (const auto& update : updates) other.request({{"cmd", "apply"}, {"update", update}});
    };
    std::vector<json> steps = setup();
    // The setup edits carry the tracked origin and would be undoable. Resetting here makes a
    // scenario start with nothing to undo, which the one beginning with undo() relies on.
    steps.push_back({{"undo_reset", true}});
    steps.insert(steps.end(), scenario.steps.begin(), scenario.steps.end());
    // Setup takes steps 0 to 5 and the reset is step 6, so a scenario's own first step shows up as
    // step 7 in a failure message.
    int index = 0;
    for (const auto& step : steps) {
      SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.dump());
      if (step.contains("undo_reset")) {
        manager.clear();
        mirror.request({{"cmd", "undoManager"}, {"scope", {"xml"}}, {"captureTimeout", 0}, {"trackedOrigins", {"local"}}});
        continue;
      }
      if (step.contains("local") || step.contains("untracked")) {
        const bool tracked = step.contains("local");
        json op = tracked ? step["local"] : step["untracked"];
        // "other" is not a tracked origin, so an untracked edit changes the document without
        // becoming something undo can take back.
        doc.transact([&](crdt::Transaction&) { crdt_test::run_op(doc, op); }, tracked ? kLocal : crdt::Origin{"other"});
        op["cmd"] = "op";
        op["origin"] = tracked ? "local" : "other";
        // The op is ordered_json, which keeps keys as written. Plain nlohmann::json would sort
        // {italic, bold} to {bold, italic}, and the two sides could then write the formats in a
        // different order.
        const auto answer = mirror.request_ordered(op);
        send_to_other(answer["updates"]);
      } else if (step.contains("remote")) {
        json op = step["remote"];
        op["cmd"] = "op";
        const auto answer = other.request_ordered(op);
        // The same updates go to both the document and the mirror, keeping them in step. A failed
        // ASSERT leaves the whole test, so later scenarios do not run.
        for (const auto& update : answer["updates"]) {
          ASSERT_TRUE(doc.apply_update(unhex(update.get<std::string>())));
          mirror.request({{"cmd", "apply"}, {"update", update}});
        }
      } else {
        const bool is_undo = step.contains("undo");
        const auto outcome = is_undo ? manager.undo() : manager.redo();
        const auto answer = mirror.request({{"cmd", is_undo ? "undo" : "redo"}});
        EXPECT_EQ(outcome == crdt::UndoManager::Outcome::Done, answer["done"].get<bool>());
        // Stack sizes are compared as well, since an item wrongly kept or dropped might show in
        // the content only some steps later.
        EXPECT_EQ(manager.undo_stack().size(), answer["undo"].get<std::size_t>());
        EXPECT_EQ(manager.redo_stack().size(), answer["redo"].get<std::size_t>());
        // An undo reaches the remote user as ordinary updates, like any other edit.
        send_to_other(answer["updates"]);
      }
      const auto want = mirror.request({{"cmd", "state"}});
      EXPECT_EQ(nlohmann::json::parse(crdt_test::content_json(doc)), nlohmann::json::parse(want["json"].get<std::string>()));
      // The state vector catches a side that wrote a different amount of data while arriving at
      // equal content.
      EXPECT_EQ(hex(doc.encode_state_vector()), want["sv"].get<std::string>());
    }
    // The remote user ends with the same body.
    const auto theirs = other.request({{"cmd", "state"}});
    // This peer was fed by the mirror, never by the document directly.
    EXPECT_EQ(nlohmann::json::parse(crdt_test::content_json(doc)), nlohmann::json::parse(theirs["json"].get<std::string>()));
    // Comparing the encoded updates is stricter than comparing content: the two must match byte
    // for byte.
    EXPECT_EQ(hex(doc.encode_state_as_update()), mirror.request({{"cmd", "state"}})["update"].get<std::string>());
  }
}

}  // namespace

namespace {

TEST(UndoManager, CaptureTimeoutJoinsCloseChangesOnTheInjectedClock) {
  crdt::Doc doc(crdt::DocOptions{5});
  // The clock lambda captures this by reference, so adding to it moves the manager's time. It is
  // declared before the manager and therefore outlives it.
  std::uint64_t now = 1'000;
  crdt::UndoManager manager(doc, {doc.get_xml_fragment("xml")},
                            {.capture_timeout_ms = 500, .tracked_origins = {kLocal}, .clock = [&] { return now; }});
  // As the text node is not part of an undo item, undoing all the typing empties it but leaves the
  // node usable.
  auto text = doc.get_xml_fragment("xml").insert_text(0);  // untracked: no origin
  EXPECT_FALSE(manager.can_undo());
  const auto type_at = [&](std::uint64_t at, const char* s) { doc.transact([&](crdt::Transaction&) { text.insert(at, s); }, kLocal); };
  type_at(0, "a");
  now += 499;
  type_at(1, "b");  // within the timeout: the same item
  // Time is now 1999, exactly 500 after "b" at 1499. A gap equal to the timeout already starts a
  // new item, while 499 still joined.
  now += 500;
  type_at(2, "c");  // a new item
  EXPECT_EQ(manager.undo_stack().size(), 2u);
  EXPECT_EQ(manager.undo(), crdt::UndoManager::Outcome::Done);
  EXPECT_EQ(text.to_string(), "ab");
  EXPECT_EQ(manager.undo(), crdt::UndoManager::Outcome::Done);
  EXPECT_EQ(text.to_string(), "");
  EXPECT_EQ(manager.undo(), crdt::UndoManager::Outcome::NothingToDo);
  // Redo brings back the item undone last, so "a" and "b" return together and "c" stays undone.
  EXPECT_EQ(manager.redo(), crdt::UndoManager::Outcome::Done);
  EXPECT_EQ(text.to_string(), "ab");
}

TEST(TryTransaction, GivesUpWhileATransactionRuns) {
  crdt::Doc doc(crdt::DocOptions{6});
  crdt::UndoManager manager(doc, {doc.get_xml_fragment("xml")}, {.capture_timeout_ms = 0, .tracked_origins = {kLocal}});
  // Leaves one item on the stack, so that Busy below cannot be confused with NothingToDo.
  doc.transact([&](crdt::Transaction&) { doc.get_xml_fragment("xml").insert_element(0, "paragraph"); }, kLocal);
  // Starts as true so that the check for false proves the inner attempt really returned false.
  bool ran_inside = true;
  doc.transact([&](crdt::Transaction&) {
    ran_inside = doc.try_transact([](crdt::Transaction&) {});
    EXPECT_EQ(manager.try_undo(), crdt::UndoManager::Outcome::Busy);
  });
  EXPECT_FALSE(ran_inside);
  // A Busy attempt must not use up the item, and the empty outer transaction adds none.
  EXPECT_EQ(manager.undo_stack().size(), 1u);
  // A transaction running on another thread makes the attempt give up too.
  std::atomic<bool> inside{false};
  // The two flags make the overlap certain: the main thread tries only once the other is inside
  // its transaction, and that transaction stays open until released.
  std::atomic<bool> release{false};
  std::thread other([&] {
    doc.transact([&](crdt::Transaction&) {
      inside = true;
      while (!release) std::this_thread::yield();
    });
  });
  while (!inside) std::this_thread::yield();
  // EXPECT rather than ASSERT matters here: returning early would destroy a joinable std::thread,
  // which terminates the program, with the other thread still spinning.
  EXPECT_EQ(manager.try_undo(), crdt::UndoManager::Outcome::Busy);
  // Must come before the join, which would otherwise wait forever.
  release = true;
  other.join();
  // The item that survived both Busy attempts is undone now, removing the paragraph.
  EXPECT_EQ(manager.try_undo(), crdt::UndoManager::Outcome::Done);
  EXPECT_EQ(doc.get_xml_fragment("xml").length(), 0u);
  EXPECT_TRUE(doc.try_transact([](crdt::Transaction&) {}));
}

}  // namespace
