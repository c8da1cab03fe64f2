// Deep observers against yjs's: the same edits (and the same updates applied
// from elsewhere) give the same events, paths, deltas and key changes.
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <fstream>
#include <sstream>

#include "node_peer.hpp"
#include "ops.hpp"

namespace {

using json = nlohmann::ordered_json;

// Replays single-client scenarios on this library's document and on a yjs peer, comparing the deep
// events after each step. Observed hooks the root types and turns events into JSON through the
// render functions as they fire; take() hands over what has gathered since the last call. Once the
// steps are done, the full state goes as one update into a fresh document on both sides, and those
// events are compared too.
json render(const crdt::Value& value) {
  if (const auto* shared = std::get_if<crdt::Shared>(&value)) return {{"shared", json::parse(shared->to_json())}};
  const auto& any = std::get<crdt::Any>(value);
  // JSON has no undefined, so it is shown as null, as a missing old value is.
  if (any.kind() == crdt::Any::Kind::Undefined) return nullptr;
  return json::parse(any.to_json());
}

json render(const crdt::Event& event, int root) {
  json path = json::array();
  for (const auto& step : event.path) {
    if (const auto* key = std::get_if<std::string>(&step)) {
      path.push_back(*key);
    } else {
      path.push_back(std::get<std::uint64_t>(step));
    }
  }
  const bool is_text = event.target.kind() == crdt::TypeKind::Text || event.target.kind() == crdt::TypeKind::XmlText;
  json delta = json::array();
  for (const auto& op : event.delta) {
    json out = json::object();
    switch (op.kind) {
      case crdt::DeltaOp::Kind::Insert:
        if (is_text) {
          // In text, an insert is either a run of characters or one embedded value; values is
          // empty for the former.
          out["insert"] = op.values.empty() ? json(op.text) : render(op.values.front());
        } else {
          out["insert"] = json::array();
          for (const auto& value : op.values) out["insert"].push_back(render(value));
        }
        break;
      case crdt::DeltaOp::Kind::Retain: out["retain"] = op.length; break;
      case crdt::DeltaOp::Kind::Delete: out["delete"] = op.length; break;
    }
    // Written only when present, because the comparison is exact and an empty object differs from
    // a missing key.
    if (!op.attributes.empty()) {
      out["attributes"] = json::object();
      for (const auto& [key, value] : op.attributes) out["attributes"][key] = json::parse(value.to_json());
    }
    delta.push_back(out);
  }
  json keys = json::object();
  static const char* actions[] = {"add", "update", "delete"};
  for (const auto& [key, change] : event.keys) {
    // The action's numeric value indexes the table above, so the table must keep the enum's order.
    keys[key] = {{"action", actions[static_cast<int>(change.action)]}, {"oldValue", change.old_value ? render(*change.old_value) : json(nullptr)}};
  }
  return {{"root", root}, {"path", path}, {"delta", delta}, {"keys", keys}};
}

// The callbacks capture this object's address, so it must stay alive and in place while the
// watched document changes.
struct Observed {
  json events = json::array();
  void watch(crdt::Doc& doc) {
    // The position here becomes the event's root number, from 0 for text to 3 for xml, and has to
    // agree with the peer's numbering.
    const std::vector<crdt::Shared> roots{doc.get_text("text"), doc.get_array("array"), doc.get_map("map"), doc.get_xml_fragment("xml")};
    for (int n = 0; n < 4; ++n) {
      crdt::Shared root = roots[static_cast<std::size_t>(n)];
      root.observe_deep([this, n](const std::vector<crdt::Event>& list, const crdt::Transaction&) {
        // Rendering inside the callback fixes shared values as they are now, before later steps
        // change them.
        for (const auto& event : list) events.push_back(render(event, n));
      });
    }
  }
  json take() { return std::exchange(events, json::array()); }
};

// An unreadable file gives an empty string, which the JSON parser then rejects by throwing.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(DeepObservers, EventsMatchYjsForLocalEditsAndAppliedUpdates) {
  const auto scenarios = json::parse(read_file(varlo_test::source_dir() + "/crdt/tests/cases/scenarios.json"));
  for (const auto& scenario : scenarios) {
    if (scenario["clients"].size() != 1) continue;
    SCOPED_TRACE(scenario["name"].get<std::string>());
    crdt::Doc doc(crdt::DocOptions{scenario["clients"][0].get<std::uint64_t>(), scenario.value("gc", true)});
    Observed ours;
    ours.watch(doc);
    crdt_test::NodePeer peer;
    peer.request({{"cmd", "new"}, {"client", scenario["clients"][0]}, {"gc", scenario.value("gc", true)}});
    // Observing has to start before the first edit, or that edit's events would be missed.
    peer.request({{"cmd", "observe"}});
    for (const auto& step : scenario["steps"]) {
      if (step["op"] == "transact") continue;  // covered by the single edits
      SCOPED_TRACE(step.dump());
      crdt_test::run_op(doc, step);
      json request = step;
      request["cmd"] = "op";
      const auto answer = peer.request_ordered(request);
      // Dumping and parsing again turns the ordered JSON into the sorted kind, so key order cannot
      // cause a mismatch while event order still counts. A reply without events counts as an empty
      // list.
      EXPECT_EQ(nlohmann::json::parse(ours.take().dump()), answer.value("events", nlohmann::json::array()));
    }
    // The whole state arriving at once, in a fresh document on each side.
    crdt::Doc fresh(crdt::DocOptions{999});
    // This collects the events of this library's own fresh document; the peer's arrive in the
    // answer below.
    Observed theirs_fresh;
    theirs_fresh.watch(fresh);
    ASSERT_TRUE(fresh.apply_update(doc.encode_state_as_update()));
    crdt_test::NodePeer other;
    other.request({{"cmd", "new"}, {"client", 999}});
    other.request({{"cmd", "observe"}});
    const auto answer = other.request({{"cmd", "apply"}, {"update", crdt_test::hex(doc.encode_state_as_update())}});
    EXPECT_EQ(nlohmann::json::parse(theirs_fresh.take().dump()), answer.value("events", nlohmann::json::array()));
  }
}

}  // namespace
