// Against npm yjs as an independent peer: the same edits give the same bytes,
// updates flow both ways, and random concurrent editing converges.
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"
#include "node_peer.hpp"
#include "ops.hpp"

namespace {

using crdt_test::hex;
using crdt_test::unhex;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct ScenarioDoc {
  std::unique_ptr<crdt::Doc> doc;
  std::vector<std::string> emitted;
};

TEST(YjsPeer, SameEditsGiveTheSameBytesAsYjs) {
  const std::string cases_path = varlo_test::source_dir() + "/crdt/tests/cases/scenarios.json";
  // The fixtures are written afresh by yjs on every run.
  const std::string fixture_dir = ::testing::TempDir() + "crdt-yjs-fixtures";
  const auto expected = nlohmann::json::parse(
      crdt_test::run_node(crdt_test::peer_script("yjs_scenarios.mjs") + " '" + cases_path + "' '" + fixture_dir + "'"));
  const auto scenarios = nlohmann::ordered_json::parse(read_file(cases_path));
  ASSERT_EQ(expected.size(), scenarios.size());
  for (const auto& scenario : scenarios) {
    const std::string name = scenario["name"];
    SCOPED_TRACE(name);
    std::deque<ScenarioDoc> docs;
    for (const auto& client : scenario["clients"]) {
      auto& entry = docs.emplace_back();
      entry.doc = std::make_unique<crdt::Doc>(crdt::DocOptions{client.get<std::uint64_t>(), scenario.value("gc", true)});
      entry.doc->on_update([&entry](std::span<const std::uint8_t> update, const crdt::Transaction& txn) {
        if (txn.is_local()) entry.emitted.push_back(hex({update.begin(), update.end()}));
      });
    }
    for (const auto& step : scenario["steps"]) {
      const std::string op = step["op"];
      if (op == "sync") {
        auto& from = *docs[step["from"].get<std::size_t>()].doc;
        auto& to = *docs[step["to"].get<std::size_t>()].doc;
        ASSERT_TRUE(to.apply_update(from.encode_state_as_update(to.encode_state_vector())));
      } else if (op == "transact") {
        auto& doc = *docs[step["doc"].get<std::size_t>()].doc;
        doc.transact([&](crdt::Transaction&) {
          for (const auto& inner : step["ops"]) crdt_test::run_op(doc, inner);
        });
      } else {
        crdt_test::run_op(*docs[step["doc"].get<std::size_t>()].doc, step);
      }
    }
    for (std::size_t i = 0; i < docs.size(); ++i) {
      SCOPED_TRACE("document " + std::to_string(i));
      const auto& want = expected[name][i];
      auto& doc = *docs[i].doc;
      EXPECT_EQ(nlohmann::json::parse(crdt_test::content_json(doc)), nlohmann::json::parse(want["json"].get<std::string>()));
      EXPECT_EQ(hex(doc.encode_state_vector()), want["sv"].get<std::string>());
      EXPECT_EQ(hex(doc.encode_state_as_update()), want["update"].get<std::string>());
      EXPECT_EQ(docs[i].emitted, want["emitted"].get<std::vector<std::string>>());

      // The fixture yjs wrote decodes and re-encodes to the same bytes, and a
      // fresh document holding it encodes it back unchanged.
      std::string slug;
      for (char c : name) {
        const bool keep = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (keep) {
          slug.push_back(c);
        } else if (slug.empty() || slug.back() != '-') {
          slug.push_back('-');
        }
      }
      const std::string fixture_base = fixture_dir + "/" + slug + "-" + std::to_string(i);
      const auto read_bytes = [](const std::string& path) {
        const std::string text = read_file(path);
        return std::vector<std::uint8_t>(text.begin(), text.end());
      };
      const auto fixture = read_bytes(fixture_base + ".update");
      ASSERT_EQ(hex(fixture), want["update"].get<std::string>()) << fixture_base;
      EXPECT_EQ(hex(read_bytes(fixture_base + ".sv")), want["sv"].get<std::string>());
      auto decoded = crdt::decode_update(fixture);
      ASSERT_TRUE(decoded) << decoded.error().message;
      EXPECT_EQ(hex(crdt::encode_update(*decoded)), hex(fixture));
      crdt::Doc fresh(crdt::DocOptions{12345, scenario.value("gc", true)});
      ASSERT_TRUE(fresh.apply_update(fixture));
      EXPECT_EQ(hex(fresh.encode_state_as_update()), hex(fixture));
      EXPECT_EQ(hex(fresh.encode_state_vector()), want["sv"].get<std::string>());
      EXPECT_EQ(nlohmann::json::parse(crdt_test::content_json(fresh)), nlohmann::json::parse(want["json"].get<std::string>()));
      // Merging and diffing updates without a document gives yjs's bytes.
      std::vector<std::vector<std::uint8_t>> emitted;
      for (const auto& update : docs[i].emitted) emitted.push_back(unhex(update));
      if (!emitted.empty()) {
        std::vector<std::span<const std::uint8_t>> spans(emitted.begin(), emitted.end());
        auto merged = crdt::merge_updates(spans);
        ASSERT_TRUE(merged);
        EXPECT_EQ(hex(*merged), want["merged"].get<std::string>());
        std::reverse(spans.begin(), spans.end());
        auto merged_reversed = crdt::merge_updates(spans);
        ASSERT_TRUE(merged_reversed);
        EXPECT_EQ(hex(*merged_reversed), want["merged_reversed"].get<std::string>());
        std::reverse(spans.begin(), spans.end());
        spans.resize((spans.size() + 1) / 2);
        auto half = crdt::merge_updates(spans);
        ASSERT_TRUE(half);
        auto half_sv = crdt::encode_state_vector_from_update(*half);
        ASSERT_TRUE(half_sv);
        EXPECT_EQ(hex(*half_sv), want["half_sv"].get<std::string>());
      }
      auto diff = crdt::diff_update(fixture, unhex(want["half_sv"].get<std::string>()));
      ASSERT_TRUE(diff);
      EXPECT_EQ(hex(*diff), want["diff"].get<std::string>());

      auto from_update = crdt::encode_state_vector_from_update(fixture);
      ASSERT_TRUE(from_update);
      EXPECT_EQ(hex(*from_update), want["sv"].get<std::string>());
    }
  }
}

// Three editors: two C++ documents and one yjs document. Every update is
// delivered to the two others in random order, some twice. Each C++ document
// has a yjs twin under the same client id that makes the same edits and
// receives the same bytes (replayed at the end, in one go): what it emits and
// holds is what the C++ document must emit and hold, byte for byte. Editors
// need not hold the same bytes as each other: one that cuts a surrogate pair
// in text another has already deleted keeps two U+FFFD in its deleted
// content where the other keeps the character, as yjs documents do.
class Convergence {
 public:
  Convergence(crdt_test::NodePeer& third, crdt_test::NodePeer& twin, std::uint32_t seed)
      : rng_(seed), third_(third), twin_(twin) {
    // Client ids anywhere in the 32-bit range: which side's deletions come
    // first, and so what gets tidied, follows from them.
    std::vector<std::uint64_t> ids{rng_(), rng_(), rng_()};
    std::shuffle(ids.begin(), ids.end(), rng_);
    gc_ = seed % 4 != 1;
    ids_ = ids;
    for (int i = 0; i < 2; ++i) {
      docs_[i] = std::make_unique<crdt::Doc>(crdt::DocOptions{ids[i], gc_});
      docs_[i]->on_update([this](std::span<const std::uint8_t> update, const crdt::Transaction& txn) {
        if (txn.is_local()) emitted_now_.push_back(hex({update.begin(), update.end()}));
      });
    }
    third_.request({{"cmd", "new"}, {"client", ids[2]}, {"gc", gc_}});
  }

  void run(int steps) {
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      if (!network_.empty() && rng_() % 3 == 0) {
        deliver_one();
      } else {
        edit(static_cast<int>(rng_() % 3));
      }
    }
    while (!network_.empty() && !::testing::Test::HasFailure()) deliver_one();
  }

  void check() {
    const auto third = third_.request({{"cmd", "state"}});
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("C++ document " + std::to_string(i));
      auto requests = nlohmann::ordered_json::array();
      requests.push_back({{"cmd", "new"}, {"client", ids_[i]}, {"gc", gc_}});
      for (const auto& request : history_[i]) requests.push_back(request);
      requests.push_back({{"cmd", "state"}});
      const auto answers = twin_.request_ordered({{"cmd", "batch"}, {"requests", requests}})["answers"];
      for (std::size_t k = 0; k < history_[i].size(); ++k) {
        std::vector<std::string> theirs;
        for (const auto& update : answers[k + 1]["updates"]) theirs.push_back(update.get<std::string>());
        if (theirs != emitted_[i][k]) {
          ADD_FAILURE() << "step " << k << " " << history_[i][k].dump() << " emitted "
                        << ::testing::PrintToString(emitted_[i][k]) << ", yjs " << ::testing::PrintToString(theirs);
          break;
        }
      }
      const auto& twin = answers.back();
      const auto json = nlohmann::json::parse(crdt_test::content_json(*docs_[i]));
      EXPECT_FALSE(docs_[i]->pending().has_value());
      EXPECT_EQ(json, nlohmann::json::parse(twin["json"].get<std::string>()));
      EXPECT_EQ(hex(docs_[i]->encode_state_vector()), twin["sv"].get<std::string>());
      EXPECT_EQ(hex(docs_[i]->encode_state_as_update()), twin["update"].get<std::string>());
      // Everything was delivered: all hold the same clocks, and the same
      // content unless a format range that changed nothing ended inside a
      // surrogate pair (yjs cuts the pair then, and tells no one).
      EXPECT_EQ(hex(docs_[i]->encode_state_vector()), third["sv"].get<std::string>());
      if (!formatting_) {
        EXPECT_EQ(json, nlohmann::json::parse(third["json"].get<std::string>()));
      }
    }
  }

 private:
  struct Message {
    int to;
    std::vector<std::uint8_t> update;
  };

  void send(int from, std::vector<std::uint8_t> update) {
    for (int to = 0; to < 3; ++to) {
      if (to != from) network_.push_back({to, update});
    }
  }

  void deliver_one() {
    const std::size_t index = rng_() % network_.size();
    Message message = network_[index];
    if (rng_() % 6 == 0) {
      // Bundle a few updates for the same receiver into one merged update.
      std::vector<std::vector<std::uint8_t>> bundle;
      for (std::size_t i = 0; i < network_.size() && bundle.size() < 4;) {
        if (network_[i].to == message.to) {
          bundle.push_back(std::move(network_[i].update));
          network_.erase(network_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
      std::shuffle(bundle.begin(), bundle.end(), rng_);
      auto merged = crdt::merge_updates(std::vector<std::span<const std::uint8_t>>(bundle.begin(), bundle.end()));
      ASSERT_TRUE(merged);
      message.update = std::move(*merged);
    } else if (rng_() % 5 != 0) {
      network_.erase(network_.begin() + static_cast<std::ptrdiff_t>(index));  // else: again later
    }
    if (message.to < 2) {
      ASSERT_TRUE(docs_[message.to]->apply_update(message.update));
      // Tidying formatting after a received transaction emits updates of its own.
      record(message.to, {{"cmd", "apply"}, {"update", hex(message.update)}});
    } else {
      auto answer = third_.request({{"cmd", "apply"}, {"update", hex(message.update)}});
      lengths_ = answer["lengths"];
      for (const auto& update : answer["updates"]) send(2, unhex(update.get<std::string>()));
    }
  }

  // Keeps what C++ document `i` just ran for its twin, with the updates it
  // emitted, and sends those to the others.
  void record(int i, nlohmann::ordered_json request) {
    history_[i].push_back(std::move(request));
    for (const auto& update : emitted_now_) send(i, unhex(update));
    emitted_[i].push_back(std::move(emitted_now_));
    emitted_now_.clear();
  }

  std::string random_text() {
    static const std::vector<std::string> pieces{"a", "b", "c", "xyz", " ", "é", "中", "\n", "😀"};
    std::string out;
    const int count = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < count; ++i) out += pieces[rng_() % pieces.size()];
    return out;
  }

  nlohmann::ordered_json random_value() {
    switch (rng_() % 5) {
      case 0: return static_cast<int>(rng_() % 2000) - 1000;
      case 1: return random_text();
      case 2: return rng_() % 2 == 0;
      case 3: return nlohmann::ordered_json::array({1, "two", nullptr});
      default: return nlohmann::ordered_json{{"k", static_cast<int>(rng_() % 10)}};
    }
  }

  void edit(int actor) {
    std::uint64_t text_length = 0;
    std::uint64_t array_length = 0;
    if (actor < 2) {
      text_length = docs_[actor]->get_text("text").length();
      array_length = docs_[actor]->get_array("array").length();
    } else {
      text_length = lengths_.value("text", 0);
      array_length = lengths_.value("array", 0);
    }
    nlohmann::ordered_json op;
    const auto kind = rng_() % (formatting_ ? 20 : 11);
    if (kind >= 11) {
      op = rich_edit(kind - 11);
    } else if (kind == 10) {
      // Nested types: their removal later drops everything inside them.
      if (rng_() % 2 == 0) {
        op = {{"op", "arrayInsertMap"}, {"name", "array"}, {"index", rng_() % (array_length + 1)}};
      } else {
        op = {{"op", "mapSetText"}, {"name", "map"}, {"key", std::string(1, static_cast<char>('a' + rng_() % 4))}, {"text", random_text()}};
      }
    } else if (kind < 4) {
      op = {{"op", "insertText"}, {"name", "text"}, {"index", rng_() % (text_length + 1)}, {"text", random_text()}};
    } else if (kind < 6 && text_length > 0) {
      const auto index = rng_() % text_length;
      op = {{"op", "deleteText"}, {"name", "text"}, {"index", index}, {"length", 1 + rng_() % std::min<std::uint64_t>(4, text_length - index)}};
    } else if (kind < 7) {
      op = {{"op", "arrayInsert"}, {"name", "array"}, {"index", rng_() % (array_length + 1)},
            {"values", nlohmann::ordered_json::array({random_value(), random_value()})}};
    } else if (kind < 8 && array_length > 0) {
      const auto index = rng_() % array_length;
      op = {{"op", "arrayDelete"}, {"name", "array"}, {"index", index}, {"length", 1 + rng_() % std::min<std::uint64_t>(3, array_length - index)}};
    } else if (kind < 9 || rng_() % 2 == 0) {
      op = {{"op", "mapSet"}, {"name", "map"}, {"key", std::string(1, static_cast<char>('a' + rng_() % 4))}, {"value", random_value()}};
    } else {
      op = {{"op", "mapDelete"}, {"name", "map"}, {"key", std::string(1, static_cast<char>('a' + rng_() % 4))}};
    }
    op["cmd"] = "op";
    if (actor < 2) {
      crdt_test::run_op(*docs_[actor], op);
      record(actor, op);
    } else {
      auto answer = third_.request_ordered(op);
      lengths_ = answer["lengths"];
      for (const auto& update : answer["updates"]) send(2, unhex(update.get<std::string>()));
    }
  }

  nlohmann::ordered_json random_attributes() {
    static const std::vector<nlohmann::ordered_json> choices{
        {{"bold", true}},
        {{"bold", nullptr}},
        {{"italic", true}, {"bold", true}},
        {{"italic", nullptr}},
        {{"link", {{"href", "https://a.example"}}}},
        {{"link", nullptr}, {"bold", nullptr}},
        nlohmann::ordered_json::object(),
    };
    return choices[rng_() % choices.size()];
  }

  // Edits of formatted text and of the XML tree "xml"; positions are random
  // numbers that every side wraps the same way (see yjs_ops.mjs).
  nlohmann::ordered_json rich_edit(std::uint32_t kind) {
    auto path = nlohmann::ordered_json::array();
    const auto depth = rng_() % 4;
    for (std::uint32_t i = 0; i < depth; ++i) path.push_back(rng_() % 5);
    const std::uint64_t index = rng_() % 40;
    const std::uint64_t length = 1 + rng_() % 5;
    static const std::vector<std::string> names{"paragraph", "heading", "bullet_list", "list_item", "image"};
    switch (kind) {
      case 0: return {{"op", "textInsert"}, {"name", "text"}, {"index", index}, {"text", random_text()}, {"attributes", random_attributes()}};
      case 1: return {{"op", "textFormat"}, {"name", "text"}, {"index", index}, {"length", length}, {"attributes", random_attributes()}};
      case 2: return {{"op", "textEmbed"}, {"name", "text"}, {"index", index}, {"embed", {{"image", random_text()}}}, {"attributes", random_attributes()}};
      case 3: return {{"op", "xmlInsertElement"}, {"path", path}, {"index", index}, {"nodeName", names[rng_() % names.size()]}};
      case 4: return {{"op", "xmlInsertText"}, {"path", path}, {"index", index}};
      case 5: return {{"op", rng_() % 3 == 0 ? "xmlDelete" : "textDelete"}, {"path", path}, {"index", index}, {"length", length}};
      case 6:
        if (rng_() % 3 == 0) return {{"op", "xmlRemoveAttribute"}, {"path", path}, {"key", rng_() % 2 == 0 ? "level" : "src"}};
        return {{"op", "xmlSetAttribute"}, {"path", path}, {"key", rng_() % 2 == 0 ? "level" : "src"}, {"value", random_text()}};
      case 7: return {{"op", "textFormat"}, {"path", path}, {"index", index}, {"length", length}, {"attributes", random_attributes()}};
      default:
        if (rng_() % 2 == 0) return {{"op", "textInsert"}, {"path", path}, {"index", index}, {"text", random_text()}};
        return {{"op", "textInsert"}, {"path", path}, {"index", index}, {"text", random_text()}, {"attributes", random_attributes()}};
    }
  }

 public:
  bool formatting_ = false;

 private:
  std::mt19937 rng_;
  std::unique_ptr<crdt::Doc> docs_[2];
  crdt_test::NodePeer& third_;
  crdt_test::NodePeer& twin_;
  std::vector<std::uint64_t> ids_;
  bool gc_ = true;
  std::vector<std::string> emitted_now_;
  std::vector<nlohmann::ordered_json> history_[2];
  std::vector<std::vector<std::string>> emitted_[2];
  nlohmann::json lengths_ = nlohmann::json::object();
  std::vector<Message> network_;
};

TEST(YjsPeer, RandomConcurrentEditsConverge) {
  const auto [first_seed, end_seed] = crdt_test::seed_range("CRDT_FIRST_SEED", "CRDT_SEEDS", 30);
  crdt_test::NodePeer third;
  crdt_test::NodePeer twin;
  for (std::uint32_t seed = first_seed; seed < end_seed; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Convergence run(third, twin, seed);
    run.formatting_ = seed % 2 == 0;  // half the runs also edit formatted text and XML trees
    run.run(120);
    run.check();
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "failing seed: " << seed;
      break;
    }
  }
}

TEST(YjsPeer, MergesOfItemAndGcOverlapsMatchYjsInEveryInputOrder) {
  // The same clocks once as items (a map with entries) and once as GC ranges
  // (after the map was deleted and collected), in updates of different reach.
  crdt::Doc doc(crdt::DocOptions{1, true});
  auto array = doc.get_array("a");
  crdt::Map map(array.insert_type(0, crdt::TypeKind::Map).branch());
  map.set("x", crdt::Any::number(1));
  map.set("y", crdt::Any::string("two"));
  const auto items = doc.encode_state_as_update();
  array.push({crdt::Any::number(3)});
  const auto items_and_more = doc.encode_state_as_update();
  array.remove(0, 1);
  const auto collected = doc.encode_state_as_update();
  crdt::Doc other(crdt::DocOptions{2, true});
  ASSERT_TRUE(other.apply_update(items));
  other.get_array("a").push({crdt::Any::boolean(true)});
  const auto from_other = other.encode_state_as_update();

  const std::vector<std::vector<std::vector<std::uint8_t>>> inputs{
      {items, collected},
      {collected, items},
      {items_and_more, collected},
      {collected, items_and_more},
      {items, collected, items},
      {collected, items, collected},
      {items, items_and_more, collected},
      {collected, from_other, items},
      {from_other, items, collected, items_and_more},
  };
  crdt_test::NodePeer peer;
  for (const auto& updates : inputs) {
    auto json_updates = nlohmann::json::array();
    for (const auto& update : updates) json_updates.push_back(hex(update));
    const auto want = peer.request({{"cmd", "merge"}, {"updates", json_updates}})["update"].get<std::string>();
    auto merged = crdt::merge_updates(std::vector<std::span<const std::uint8_t>>(updates.begin(), updates.end()));
    ASSERT_TRUE(merged);
    EXPECT_EQ(hex(*merged), want) << json_updates.dump();
  }
}

TEST(YjsPeer, StringAndJsonFormsFollowJavaScriptRules) {
  crdt::Doc doc(crdt::DocOptions{4, true});
  using crdt::Any;
  const std::vector<std::pair<std::string, Any>> values{
      {"small", Any::number(0.000001)},
      {"smaller", Any::number(1e-7)},
      {"2^60", Any::number(1152921504606846976.0)},
      {"1e21", Any::number(1e21)},
      {"below 1e21", Any::number(123456789012345678901.0)},
      {"fraction", Any::number(-123.456)},
      {"negative zero", Any::number(-0.0)},
      {"nan", Any::number(std::nan(""))},
      {"infinity", Any::number(INFINITY)},
      {"undefined", Any::undefined()},
      {"array", Any::array({Any::undefined(), Any::number(0.5), Any::null()})},
      // Integer-like keys first whatever the stored order; the others as
      // stored (here already in the order the peer script sorts them).
      {"object", Any::object({"a", "b", "10", "9", "\xf0\x9f\x98\x80", "\xee\x80\x80", "u"},
                             {Any::number(1), Any::number(2), Any::number(3), Any::number(4), Any::number(5),
                              Any::number(6), Any::undefined()})},
      {"\xee\x80\x80 private use", Any::number(7)},
      {"\xf0\x9f\x98\x80 emoji", Any::number(8)},
      {"10", Any::number(9)},
      {"9", Any::number(10)},
  };
  auto map = doc.get_map("map");
  auto array = doc.get_array("array");
  for (const auto& [key, value] : values) {
    map.set(key, value);
    array.push({value});
  }
  auto xml = doc.get_xml_fragment("xml");
  for (const std::string name : {"DIV", "\xc3\x89L\xc3\x89MENT", "\xce\xa3\xce\x91\xce\xa3", "D\xc4\xb0V"}) {
    auto element = xml.insert_element(xml.length(), name).value();
    crdt::Map attributes(element.branch());
    attributes.set("n", Any::number(0.000001));
    attributes.set("\xf0\x9f\x98\x80", Any::number(1e21));
    attributes.set("\xee\x80\x80", Any::array({Any::number(1), Any::null(), Any::number(2.5)}));
    element.set_attribute("b", "x");
    auto text = element.insert_text(0);
    text.insert(0, "t", {{"\xee\x80\x80", Any::object({"\xf0\x9f\x98\x80", "a"}, {Any::number(1e-7), Any::boolean(true)})},
                         {"\xf0\x9f\x98\x80", Any::string("ab")}});
  }

  crdt_test::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 5}});
  peer.request({{"cmd", "apply"}, {"update", hex(doc.encode_state_as_update())}});
  const auto state = peer.request({{"cmd", "state"}});
  // Compared as text: key order and number forms are what is checked.
  EXPECT_EQ(crdt_test::content_json(doc), state["json"].get<std::string>());
}

// Runs `ops` under one client id here and in yjs: every op emits the same
// updates, and the documents end with the same state and content.
void expect_same_updates_as_yjs(const std::vector<std::string>& ops) {
  crdt_test::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 77}});
  crdt::Doc doc(crdt::DocOptions{77, true});
  std::vector<std::string> ours;
  doc.on_update([&](std::span<const std::uint8_t> update, const crdt::Transaction&) {
    ours.push_back(hex(std::vector<std::uint8_t>(update.begin(), update.end())));
  });
  for (const auto& text : ops) {
    SCOPED_TRACE(text);
    const auto op = nlohmann::ordered_json::parse(text);
    ours.clear();
    crdt_test::run_op(doc, op);
    auto request = op;
    request["cmd"] = "op";
    const auto answer = peer.request_ordered(request);
    std::vector<std::string> theirs;
    for (const auto& update : answer["updates"]) theirs.push_back(update.get<std::string>());
    EXPECT_EQ(ours, theirs);
  }
  const auto state = peer.request({{"cmd", "state"}});
  EXPECT_EQ(hex(doc.encode_state_as_update()), state["update"].get<std::string>());
  EXPECT_EQ(crdt_test::content_json(doc), state["json"].get<std::string>());
}

TEST(YjsPeer, XmlFormsOfTagsThatSplitACharacterPrintAsInYjs) {
  // A string-valued attribute becomes a tag with one attribute per UTF-16
  // unit, which cuts characters outside the BMP in two: the JSON form escapes
  // each half as JavaScript does, the string form (UTF-8) has U+FFFD for each.
  crdt::Doc doc(crdt::DocOptions{9});
  auto fragment = doc.get_xml_fragment("xml");
  auto text = fragment.insert_text(0);
  ASSERT_TRUE(text.insert(0, "ab\xf0\x9f\x98\x80", {{"bold", crdt::Any::string("\xf0\x9f\x98\x80x\xf0\x90\x80\x80")},
                                                    {"link", crdt::Any::object({"href"}, {crdt::Any::string("\xc3\xa9\xf0\x9f\x98\x80")})}}));
  auto element = fragment.insert_element(1, "p").value();
  ASSERT_TRUE(element.set_attribute("a", "\xf0\x9f\x98\x80"));
  ASSERT_TRUE(element.insert_text(0).insert(0, "c", {{"i", crdt::Any::string("\xf4\x8f\xbf\xbf")}}));
  crdt_test::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 5}});
  peer.request({{"cmd", "apply"}, {"update", hex(doc.encode_state_as_update())}});
  const auto forms = peer.request({{"cmd", "forms"}, {"root", "xml"}});
  const auto json = fragment.to_json();
  const auto string = fragment.to_string();
  EXPECT_EQ(hex({json.begin(), json.end()}), forms["json"].get<std::string>()) << json;
  EXPECT_EQ(hex({string.begin(), string.end()}), forms["string"].get<std::string>()) << string;
  EXPECT_NE(json.find("\\ud83d"), std::string::npos);
}

TEST(YjsPeer, ArrayAndObjectAttributesCompareAsYjsComparesThem) {
  // The same edits under the same client id on both sides: equal attribute
  // values write nothing, unequal ones write format items, byte for byte.
  const std::vector<std::string> ops{
      R"({"op":"textInsert","name":"text","index":0,"text":"abcdefgh","attributes":{"list":[1,2]}})",
      R"({"op":"textFormat","name":"text","index":1,"length":2,"attributes":{"list":[1,2]}})",
      R"({"op":"textFormat","name":"text","index":1,"length":2,"attributes":{"list":{"0":1,"1":2}}})",
      R"({"op":"textFormat","name":"text","index":2,"length":3,"attributes":{"list":[1,3]}})",
      R"({"op":"textFormat","name":"text","index":0,"length":4,"attributes":{"link":{"href":"x","n":1}}})",
      R"({"op":"textFormat","name":"text","index":1,"length":2,"attributes":{"link":{"n":1,"href":"x"}}})",
      R"({"op":"textFormat","name":"text","index":1,"length":2,"attributes":{"link":{"href":["x"]}}})",
      R"({"op":"textInsert","name":"text","index":3,"text":"X","attributes":{"list":[1,2],"link":{"href":"x","n":1}}})",
      R"({"op":"textInsert","name":"text","index":5,"text":"Y","attributes":{"list":[1,[2]]}})",
      R"({"op":"textFormat","name":"text","index":0,"length":9,"attributes":{"list":null}})",
  };
  expect_same_updates_as_yjs(ops);
}

TEST(YjsPeer, FormattingPastTheEndAppendsNewlinesAsYjsDoes) {
  // A range past the end is made up with formatted newlines; one that starts
  // at the end changes nothing.
  expect_same_updates_as_yjs({
      R"({"op":"textInsert","name":"text","index":0,"text":"abc"})",
      R"({"op":"textFormatAt","name":"text","index":1,"length":5,"attributes":{"bold":true}})",
      R"({"op":"textFormatAt","name":"text","index":6,"length":2,"attributes":{"bold":null}})",
      R"({"op":"textFormatAt","name":"text","index":4,"length":4,"attributes":{"link":{"href":"x"},"bold":null}})",
      R"({"op":"textInsert","name":"text","index":8,"text":"\ud83d\ude00"})",
      R"({"op":"textFormatAt","name":"text","index":0,"length":12,"attributes":{"italic":true}})",
      R"({"op":"xmlInsertText","path":[],"index":0})",
      R"({"op":"textInsert","path":[0],"index":0,"text":"x"})",
      R"({"op":"textFormatAt","path":[0],"index":0,"length":3,"attributes":{"bold":true}})",
  });
}

}  // namespace
