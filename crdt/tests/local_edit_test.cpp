// Local edits whose arguments would make an update no peer reads are refused
// whole, and whatever a document emits or encodes decodes here and in npm yjs.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"
#include "node_peer.hpp"

namespace {

using crdt::Any;
using crdt::EditResult;
using crdt_test::hex;

// Malformed UTF-8 of every kind a strict reader refuses.
const std::vector<std::string> kMalformedUtf8{
    "\xff",                 // never a UTF-8 byte
    "ab\xc3",               // cut short
    "\xc0\xaf",             // overlong
    "\xed\xa0\x80",         // an encoded surrogate
    "\xf4\x90\x80\x80",     // past U+10FFFF
    "ok\x80",               // a stray continuation byte
};

template <typename T>
EditResult without_value(std::expected<T, crdt::EditError> result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

Any nested_array_value(int levels) {
  Any value = Any::number(1);
  for (int i = 0; i < levels; ++i) {
    std::vector<Any> items;
    items.push_back(std::move(value));
    value = Any::array(std::move(items));
  }
  return value;
}

// Structs of client 2 that build on clocks the document has not seen: they
// wait as a pending update.
void give_pending_update(crdt::Doc& doc) {
  crdt::Doc other(crdt::DocOptions{2});
  other.get_text("t").insert(0, "abc");
  const auto seen = other.encode_state_vector();
  other.get_text("t").insert(3, "def");
  other.get_map("m").set("late", Any::number(1));
  ASSERT_TRUE(doc.apply_update(other.encode_state_as_update(seen)));
  ASSERT_TRUE(doc.pending().has_value());
}

// Every update decodes with this library and loads into a fresh document;
// failures are reported as test failures naming `what`.
void expect_decodes_here(const std::vector<std::uint8_t>& update, const std::string& what) {
  auto decoded = crdt::decode_update(update);
  EXPECT_TRUE(decoded) << what << ": " << (decoded ? "" : decoded.error().message);
  crdt::Doc fresh;
  auto applied = fresh.apply_update(update);
  EXPECT_TRUE(applied) << what << ": " << (applied ? "" : applied.error().message);
}

void expect_decodes_in_yjs(crdt_test::NodePeer& peer, const std::vector<std::vector<std::uint8_t>>& updates,
                           const std::vector<std::vector<std::uint8_t>>& state_vectors) {
  auto request = nlohmann::json{{"cmd", "check"}, {"updates", nlohmann::json::array()}, {"svs", nlohmann::json::array()}};
  for (const auto& update : updates) request["updates"].push_back(hex(update));
  for (const auto& sv : state_vectors) request["svs"].push_back(hex(sv));
  const auto answer = peer.request(request);
  ASSERT_FALSE(answer.contains("error")) << answer.dump();
  EXPECT_EQ(answer["failures"], nlohmann::json::array());
}

// The document's whole state, with what is pending, loads here and in yjs.
void expect_state_readable(const crdt::Doc& doc) {
  const auto state = doc.encode_state_as_update();
  expect_decodes_here(state, "state");
  crdt_test::NodePeer peer;
  expect_decodes_in_yjs(peer, {state}, {doc.encode_state_vector()});
}

// A document with content of every kind, a pending update, and a record of
// what it emits.
struct EditedDoc {
  crdt::Doc doc{crdt::DocOptions{1}};
  std::vector<std::vector<std::uint8_t>> emitted;
  crdt::XmlElement element;

  EditedDoc() {
    doc.get_text("t").insert(0, "hello");
    (void)doc.get_map("m").set("a", Any::number(1));
    (void)doc.get_array("a").push({Any::string("x")});
    element = doc.get_xml_fragment("x").insert_element(0, "p").value();
    (void)element.insert_text(0).insert(0, "para", {{"bold", Any::boolean(true)}});
    give_pending_update(doc);
    doc.on_update([this](std::span<const std::uint8_t> update, const crdt::Transaction&) {
      emitted.emplace_back(update.begin(), update.end());
    });
  }
};

struct EditCase {
  std::string name;
  std::string argument;  // what the refusal must name; empty when the edit is accepted
  std::function<EditResult(EditedDoc&)> edit;
};

std::vector<EditCase> edit_cases() {
  const std::string bad = "\xff";
  std::vector<EditCase> cases{
      {"attribute value", "value", [=](EditedDoc& d) { return d.element.set_attribute("k", bad); }},
      {"attribute key", "key", [=](EditedDoc& d) { return d.element.set_attribute(bad, "v"); }},
      {"element name", "node_name",
       [=](EditedDoc& d) { return without_value(d.doc.get_xml_fragment("x").insert_element(0, "a" + bad)); }},
      {"map key", "key", [=](EditedDoc& d) { return d.doc.get_map("m").set(bad, Any::number(1)); }},
      {"map string value", "value", [=](EditedDoc& d) { return d.doc.get_map("m").set("k", Any::string(bad)); }},
      {"key inside a map value", "value",
       [=](EditedDoc& d) { return d.doc.get_map("m").set("k", Any::object({"ok", bad}, {Any::null(), Any::null()})); }},
      {"string deep inside a map value", "value",
       [=](EditedDoc& d) { return d.doc.get_map("m").set("k", Any::array({Any::array({Any::string(bad)})})); }},
      {"map value nested deeper than peers read", "value",
       [](EditedDoc& d) { return d.doc.get_map("m").set("k", nested_array_value(crdt::max_any_depth)); }},
      {"nested type under a malformed key", "key",
       [=](EditedDoc& d) { return without_value(d.doc.get_map("m").set_type(bad, crdt::TypeKind::Text)); }},
      {"array strings", "values",
       [=](EditedDoc& d) { return d.doc.get_array("a").insert(0, {Any::number(1), Any::string(bad)}); }},
      {"array push", "values", [=](EditedDoc& d) { return d.doc.get_array("a").push({Any::array({Any::string(bad)})}); }},
      {"undefined embed", "value", [](EditedDoc& d) { return d.doc.get_text("t").insert_embed(1, Any::undefined()); }},
      {"embed holding a malformed string", "value",
       [=](EditedDoc& d) { return d.doc.get_text("t").insert_embed(1, Any::object({"src"}, {Any::string(bad)})); }},
      {"embed with an undefined attribute", "attributes",
       [](EditedDoc& d) { return d.doc.get_text("t").insert_embed(1, Any::number(1), {{"b", Any::undefined()}}); }},
      {"insert with a malformed attribute key", "attributes",
       [=](EditedDoc& d) { return d.doc.get_text("t").insert(1, "x", {{bad, Any::boolean(true)}}); }},
      {"insert with a malformed attribute value", "attributes",
       [=](EditedDoc& d) { return d.doc.get_text("t").insert(1, "x", {{"b", Any::string(bad)}}); }},
      {"format with an undefined value", "attributes",
       [](EditedDoc& d) { return d.doc.get_text("t").format(0, 2, {{"bold", Any::boolean(true)}, {"i", Any::undefined()}}); }},
      {"format with a malformed key", "attributes",
       [=](EditedDoc& d) { return d.doc.get_text("t").format(0, 1, {{"a" + bad, Any::null()}}); }},
      // What peers do read: undefined where the binary form holds it, undefined
      // inside JSON (dropped or null), nesting up to the limit, big integers.
      {"undefined map value", "", [](EditedDoc& d) { return d.doc.get_map("m").set("u", Any::undefined()); }},
      {"undefined array element", "", [](EditedDoc& d) { return d.doc.get_array("a").push({Any::undefined()}); }},
      {"embed holding undefined", "",
       [](EditedDoc& d) {
         return d.doc.get_text("t").insert_embed(0, Any::object({"u", "n"}, {Any::undefined(), Any::big_int(1) }),
                                                 {{"list", Any::array({Any::undefined()})}});
       }},
      {"map value nested as deep as peers read", "",
       [](EditedDoc& d) { return d.doc.get_map("m").set("k", nested_array_value(crdt::max_any_depth - 1)); }},
      {"embed nested deeper than the binary form allows", "",
       [](EditedDoc& d) { return d.doc.get_text("t").insert_embed(0, nested_array_value(crdt::max_any_depth + 10)); }},
  };
  for (const auto& malformed : kMalformedUtf8) {
    cases.push_back({"attribute value " + hex({malformed.begin(), malformed.end()}), "value",
                     [=](EditedDoc& d) { return d.element.set_attribute("k", malformed); }});
  }
  return cases;
}

TEST(LocalEdits, MalformedArgumentsAreRefusedWholeAndEverythingElseDecodes) {
  crdt_test::NodePeer peer;
  for (const auto& edit_case : edit_cases()) {
    SCOPED_TRACE(edit_case.name);
    EditedDoc d;
    const auto before = d.doc.encode_state_as_update();
    const auto result = edit_case.edit(d);
    if (!edit_case.argument.empty()) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().message.starts_with(edit_case.argument + " ")) << result.error().message;
      EXPECT_TRUE(d.emitted.empty());
      EXPECT_EQ(hex(d.doc.encode_state_as_update()), hex(before));
    } else {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_FALSE(d.emitted.empty());
    }
    const auto state = d.doc.encode_state_as_update();
    expect_decodes_here(state, "state");
    for (const auto& update : d.emitted) expect_decodes_here(update, "emitted");
    auto updates = d.emitted;
    updates.push_back(state);
    expect_decodes_in_yjs(peer, updates, {d.doc.encode_state_vector()});
  }
}

// The three ways the fault first showed.
TEST(LocalEdits, MalformedAttributeValueWithAPendingUpdateLeavesTheStateReadable) {
  crdt::Doc doc(crdt::DocOptions{1});
  auto element = doc.get_xml_fragment("x").insert_element(0, "p").value();
  give_pending_update(doc);
  EXPECT_FALSE(element.set_attribute("href", "https://\xe9.example"));
  expect_state_readable(doc);
}

TEST(LocalEdits, UndefinedEmbedLeavesTheStateReadable) {
  crdt::Doc doc(crdt::DocOptions{1});
  auto text = doc.get_text("t");
  text.insert(0, "ab");
  auto refused = text.insert_embed(1, Any::undefined());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "value is undefined");
  EXPECT_EQ(text.length(), 2u);
  expect_state_readable(doc);
}

TEST(LocalEdits, ObserversNeverSeeAnUpdateOfAMalformedMapKey) {
  crdt::Doc doc(crdt::DocOptions{1});
  std::vector<std::vector<std::uint8_t>> seen;
  doc.on_update([&](std::span<const std::uint8_t> update, const crdt::Transaction&) { seen.emplace_back(update.begin(), update.end()); });
  auto map = doc.get_map("m");
  doc.transact([&](crdt::Transaction&) {
    EXPECT_TRUE(map.set("good", Any::number(1)));
    auto refused = map.set("b\xc3(d", Any::number(2));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "key is not valid UTF-8");
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(map.keys(), std::vector<std::string>{"good"});
  expect_decodes_here(seen[0], "observed");
  crdt_test::NodePeer peer;
  expect_decodes_in_yjs(peer, seen, {});
}

TEST(LocalEdits, RootNamesThatAreNotUtf8NameTheRootPeersWouldRead) {
  crdt::Doc doc(crdt::DocOptions{1});
  doc.get_text("a\xff").insert(0, "x");
  EXPECT_EQ(doc.get_text("a\xef\xbf\xbd").to_string(), "x");
  expect_decodes_here(doc.encode_state_as_update(), "state");
}

// Random local edits, with arguments valid, malformed or arbitrary bytes,
// mixed with updates received out of order from another document: whatever
// the document encodes or emits decodes, here and in yjs.
class EditMix {
 public:
  explicit EditMix(std::uint32_t seed) : rng_(seed) {
    doc_.on_update([this](std::span<const std::uint8_t> update, const crdt::Transaction&) {
      observed_.emplace_back(update.begin(), update.end());
      ++emitted_now_;
    });
    remote_.on_update([this](std::span<const std::uint8_t> update, const crdt::Transaction&) {
      in_flight_.emplace_back(update.begin(), update.end());
    });
  }

  void run(int steps) {
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      const auto choice = rng_() % 10;
      if (choice == 0) {
        remote_edit();
      } else if (choice == 1 && !in_flight_.empty()) {
        // Out of order, so that some updates wait for others.
        const auto at = rng_() % in_flight_.size();
        ASSERT_TRUE(doc_.apply_update(in_flight_[at]));
        in_flight_.erase(in_flight_.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        local_edit();
      }
    }
  }

  void check(crdt_test::NodePeer& peer) {
    const auto state = doc_.encode_state_as_update();
    const auto diff = doc_.encode_state_as_update(remote_.encode_state_vector());
    const auto sv = doc_.encode_state_vector();
    expect_decodes_here(state, "state");
    expect_decodes_here(diff, "difference");
    EXPECT_TRUE(crdt::StateVector::decode(sv));
    for (const auto& update : observed_) expect_decodes_here(update, "observed");
    auto updates = observed_;
    updates.push_back(state);
    updates.push_back(diff);
    expect_decodes_in_yjs(peer, updates, {sv});
  }

 private:
  // A string and whether it is known to be valid UTF-8 (arbitrary bytes are
  // not known either way).
  struct Arg {
    std::string text;
    std::optional<bool> valid;
  };

  Arg random_string() {
    static const std::vector<std::string> valid{"", "a", "key", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xe4\xb8\xad x"};
    switch (rng_() % 4) {
      case 0: return {kMalformedUtf8[rng_() % kMalformedUtf8.size()], false};
      case 1: {
        std::string bytes(rng_() % 5, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng_() % 256);
        return {bytes, std::nullopt};
      }
      default: return {valid[rng_() % valid.size()], true};
    }
  }

  // Tracks what the arguments so far are known to be.
  void note(const std::optional<bool>& valid) {
    if (valid == false) known_bad_ = true;
    if (!valid) unknown_ = true;
  }

  std::string string_arg() {
    Arg arg = random_string();
    note(arg.valid);
    return arg.text;
  }

  Any random_value(int depth = 0) {
    switch (rng_() % (depth < 2 ? 9 : 6)) {
      case 0: return Any::undefined();
      case 1: return Any::null();
      case 2: return Any::number(static_cast<double>(rng_() % 1000) / 8);
      case 3: return Any::big_int(static_cast<std::int64_t>(rng_()));
      case 4: return Any::string(string_arg());
      case 5: return Any::bytes({1, 2, 255});
      case 6: return Any::array({random_value(depth + 1), random_value(depth + 1)});
      default: {
        std::vector<std::string> keys{string_arg()};
        return Any::object(std::move(keys), {random_value(depth + 1)});
      }
    }
  }

  // A value written as JSON text: undefined at the top is not.
  Any json_value() {
    Any value = random_value();
    if (value.kind() == Any::Kind::Undefined) known_bad_ = true;
    return value;
  }

  crdt::Attributes attributes() {
    crdt::Attributes out;
    for (auto count = rng_() % 3; count > 0; --count) {
      static const std::vector<std::string> names{"bold", "italic", "link"};
      const std::string key = rng_() % 4 == 0 ? string_arg() : names[rng_() % names.size()];
      out.emplace_back(key, rng_() % 3 == 0 ? Any::null() : json_value());
    }
    return out;
  }

  crdt::Text some_text() {
    auto fragment = doc_.get_xml_fragment("x");
    for (const auto& child : fragment.children()) {
      if (child.kind() == crdt::TypeKind::XmlText && rng_() % 2 == 0) return crdt::Text(child.branch());
    }
    return doc_.get_text("t");
  }

  void local_edit() {
    known_bad_ = false;
    unknown_ = false;
    emitted_now_ = 0;
    const auto before = doc_.encode_state_as_update();
    auto text = some_text();
    auto map = doc_.get_map("m");
    auto array = doc_.get_array("a");
    auto fragment = doc_.get_xml_fragment("x");
    const std::uint64_t at = rng_() % (text.length() + 1);
    EditResult result;
    switch (rng_() % 10) {
      case 0: {
        const auto key = string_arg();
        result = map.set(key, random_value());
        break;
      }
      case 1: {
        const auto key = string_arg();
        result = without_value(map.set_type(key, rng_() % 2 == 0 ? crdt::TypeKind::Text : crdt::TypeKind::Array));
        break;
      }
      case 2: {
        std::vector<Any> values;
        for (auto count = 1 + rng_() % 3; count > 0; --count) values.push_back(random_value());
        result = array.insert(rng_() % (array.length() + 1), std::move(values));
        break;
      }
      case 3: {
        // Plain text insertion stores malformed bytes as U+FFFD: never refused.
        text.insert(at, random_string().text);
        break;
      }
      case 4: {
        // The text itself is stored with U+FFFD for malformed bytes; only the
        // attributes may be refused.
        const auto inserted = random_string().text;
        auto attrs = attributes();
        result = text.insert(at, inserted, attrs);
        break;
      }
      case 5: {
        Any embed = json_value();
        auto attrs = attributes();
        result = text.insert_embed(at, std::move(embed), attrs);
        break;
      }
      case 6: {
        // Ranges may run past the end.
        auto attrs = attributes();
        result = text.format(at, rng_() % 6, attrs);
        break;
      }
      case 7: {
        const auto name = string_arg();
        result = without_value(fragment.insert_element(rng_() % (fragment.length() + 1), name));
        break;
      }
      case 8: {
        const auto children = fragment.children();
        crdt::XmlElement element;
        for (const auto& child : children) {
          if (child.kind() == crdt::TypeKind::XmlElement) element = crdt::XmlElement(child.branch());
        }
        if (!element.is_valid()) {
          (void)fragment.insert_text(0);
          break;
        }
        const auto key = string_arg();
        const auto value = string_arg();
        result = element.set_attribute(key, value);
        break;
      }
      default:
        if (text.length() > 0) text.remove(rng_() % text.length(), 1 + rng_() % 3);
        break;
    }
    if (known_bad_) {
      ASSERT_FALSE(result) << "an edit with a malformed argument was taken";
    } else if (!unknown_) {
      ASSERT_TRUE(result) << result.error().message;
    }
    if (!result) {
      EXPECT_EQ(emitted_now_, 0);
      EXPECT_EQ(hex(doc_.encode_state_as_update()), hex(before));
    }
  }

  void remote_edit() {
    auto text = remote_.get_text("t");
    switch (rng_() % 3) {
      case 0: text.insert(rng_() % (text.length() + 1), "rem"); break;
      case 1: (void)remote_.get_map("m").set("r", Any::number(static_cast<double>(rng_() % 9))); break;
      default:
        if (text.length() > 0) (void)text.format(0, 1 + rng_() % text.length(), {{"bold", Any::boolean(true)}});
        break;
    }
  }

  std::mt19937 rng_;
  crdt::Doc doc_{crdt::DocOptions{1}};
  crdt::Doc remote_{crdt::DocOptions{2}};
  std::vector<std::vector<std::uint8_t>> in_flight_;
  std::vector<std::vector<std::uint8_t>> observed_;
  int emitted_now_ = 0;
  bool known_bad_ = false;
  bool unknown_ = false;
};

TEST(LocalEdits, RandomMixOfEditsAndReceivedUpdatesAlwaysEncodesWhatPeersRead) {
  const auto [first_seed, end_seed] = crdt_test::seed_range("CRDT_MIX_FIRST_SEED", "CRDT_MIX_SEEDS", 25);
  crdt_test::NodePeer peer;
  for (std::uint32_t seed = first_seed; seed < end_seed; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    EditMix mix(seed);
    mix.run(60);
    mix.check(peer);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "failing seed: " << seed;
      break;
    }
  }
}

}  // namespace
