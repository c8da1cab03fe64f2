// Document behaviour that does not need a JavaScript peer: updates arriving
// out of order, observers and update events, text offsets in other units,
// and hostile input.
#include <gtest/gtest.h>

#include <random>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"
#include "node_peer.hpp"

namespace {

using crdt::Doc;
using crdt::DocOptions;

// A document that records every update it emits.
struct Recorder {
  // The handler captures `this`, so a Recorder must stay at the address where it was built.
  // Filtering on is_local keeps received updates out of the list: after applying another
  // recorder's update, updates[0] is still this document's own first edit.
  explicit Recorder(crdt::ClientId client) : doc(DocOptions{client, true}) {
    doc.on_update([this](std::span<const std::uint8_t> update, const crdt::Transaction& txn) {
      if (txn.is_local()) updates.emplace_back(update.begin(), update.end());
    });
  }
  Doc doc;
  std::vector<std::vector<std::uint8_t>> updates;
};

// Client 1 writes "abc" at clocks 0 to 2 and "def" at 3 to 5, then deletes "bc". Each edit is its
// own transaction and so its own update.
TEST(Pending, UpdatesOutOfOrderWaitForWhatTheyNeed) {
  Recorder a(1);
  auto text = a.doc.get_text("text");
  text.insert(0, "abc");
  text.insert(3, "def");
  text.remove(1, 2);
  ASSERT_EQ(a.updates.size(), 3u);

  Doc b(DocOptions{2, true});
  // The deletion and the second insert arrive before the first insert.
  ASSERT_TRUE(b.apply_update(a.updates[2]));
  // "def" was typed after the c at clock 2, so it cannot be placed until that clock is known. Both
  // calls still succeed: waiting is not an error.
  ASSERT_TRUE(b.apply_update(a.updates[1]));
  auto pending = b.pending();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->missing.get(1), 2u);  // needs client 1 up to clock 2
  EXPECT_FALSE(pending->structs_update.empty());
  EXPECT_FALSE(pending->delete_set_update.empty());
  // Nothing has been integrated yet, although both updates were accepted.
  EXPECT_EQ(b.get_text("text").to_string(), "");
  // Its encoded state still carries what waits, so nothing is lost on a save.
  Doc c(DocOptions{3, true});
  ASSERT_TRUE(c.apply_update(b.encode_state_as_update()));
  // The copy was loaded from b's saved state and receives only the missing first insert, so
  // reaching "adef" shows that the waiting parts travelled with that state.
  ASSERT_TRUE(c.apply_update(a.updates[0]));

  ASSERT_TRUE(b.apply_update(a.updates[0]));
  EXPECT_FALSE(b.pending().has_value());
  EXPECT_EQ(b.get_text("text").to_string(), "adef");
  EXPECT_EQ(c.get_text("text").to_string(), "adef");
  // Equal bytes show that arrival order leaves no trace in the encoded state.
  EXPECT_EQ(b.encode_state_as_update(), a.doc.encode_state_as_update());
}

// Two edits give two updates, each delivered three times. Six deliveries must raise two events,
// since a repeat commits no change.
TEST(Pending, DuplicateUpdatesChangeNothing) {
  Recorder a(1);
  a.doc.get_array("array").insert(0, {crdt::Any::number(1), crdt::Any::string("x")});
  a.doc.get_map("map").set("k", crdt::Any::boolean(true));
  Doc b(DocOptions{2, true});
  int events = 0;
  b.on_update([&](std::span<const std::uint8_t>, const crdt::Transaction&) { ++events; });
  for (int round = 0; round < 3; ++round) {
    for (const auto& update : a.updates) ASSERT_TRUE(b.apply_update(update));
  }
  EXPECT_EQ(events, 2);  // only the first delivery changed anything
  EXPECT_EQ(b.encode_state_as_update(), a.doc.encode_state_as_update());
}

// Four edits to two types share one transaction. Each type's observer runs once, after the
// function returns, and sees the final text.
TEST(Observers, CalledOnceAtCommitWithWhatChangedAndTheOrigin) {
  Doc doc(DocOptions{5, true});
  auto text = doc.get_text("text");
  auto map = doc.get_map("map");
  std::vector<std::string> seen;
  text.observe([&](const crdt::Event& event, const crdt::Transaction& txn) {
    seen.push_back("text " + std::to_string(event.children_changed) + " " + txn.origin().value_or("-") + " " + text.to_string());
  });
  const auto subscription = map.observe([&](const crdt::Event& event, const crdt::Transaction&) {
    std::string keys;
    // The keys come out as "ab" although b was set first, so their order does not follow the order
    // of the edits.
    for (const auto& key : event.keys_changed) keys += key;
    seen.push_back("map " + keys);
  });
  std::vector<std::string> updates;
  doc.on_update([&](std::span<const std::uint8_t>, const crdt::Transaction& txn) { updates.push_back(txn.origin().value_or("-")); });

  doc.transact(
      [&](crdt::Transaction&) {
        text.insert(0, "hi");
        text.insert(2, "!");
        map.set("b", crdt::Any::number(1));
        map.set("a", crdt::Any::number(2));
        EXPECT_TRUE(seen.empty());  // nothing before the commit
      },
      std::string("origin-1"));
  EXPECT_EQ(seen, (std::vector<std::string>{"text 1 origin-1 hi!", "map ab"}));
  EXPECT_EQ(updates, (std::vector<std::string>{"origin-1"}));

  // After unsubscribing, removing "a" still emits an update but adds nothing to `seen`. With the
  // text removal that makes three updates, and "-" stands for a transaction without an origin.
  map.unobserve(subscription);
  map.remove("a");
  text.remove(0, 1);
  EXPECT_EQ(seen.back(), "text 1 - i!");
  EXPECT_EQ(updates.size(), 3u);
}

TEST(TextOffsets, Utf8AndCodePointPositionsMapToTheSameText) {
  struct Case {
    crdt::OffsetKind kind;
    std::uint64_t insert_at;
    std::uint64_t remove_at;
    std::uint64_t remove_length;
  };
  // "aé😀b": UTF-8 bytes a=0 é=1..2 😀=3..6 b=7; code points 0 1 2 3; UTF-16 0 1 2..3 4.
  const std::vector<Case> cases{
      {crdt::OffsetKind::Utf8, 7, 1, 6},
      {crdt::OffsetKind::CodePoints, 3, 1, 2},
      {crdt::OffsetKind::Utf16, 4, 1, 3},
  };
  for (const auto& c : cases) {
    Doc doc(DocOptions{1, true});
    auto text = doc.get_text("text");
    text.insert(0, "aé😀b");
    EXPECT_EQ(text.length(crdt::OffsetKind::Utf8), 8u);
    EXPECT_EQ(text.length(crdt::OffsetKind::CodePoints), 4u);
    EXPECT_EQ(text.length(crdt::OffsetKind::Utf16), 5u);
    text.insert(c.insert_at, "X", c.kind);
    EXPECT_EQ(text.to_string(), "aé😀Xb");
    // The X went in behind the range being removed, so the offsets counted on the original text
    // still hold.
    text.remove(c.remove_at, c.remove_length, c.kind);
    EXPECT_EQ(text.to_string(), "aXb");
  }
}

// Client 10 writes "hello"; client 20 receives it, appends "!" and deletes the h. The combined
// state is then examined through the decoding functions alone.
TEST(UpdateInspection, BlocksPerClientWithoutADocument) {
  Recorder a(10);
  Recorder b(20);
  a.doc.get_text("text").insert(0, "hello");
  ASSERT_TRUE(b.doc.apply_update(a.updates[0]));
  b.doc.get_text("text").insert(5, "!");
  b.doc.get_text("text").remove(0, 1);
  const auto state = b.doc.encode_state_as_update();
  auto decoded = crdt::decode_update(state);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->clients.size(), 2u);
  EXPECT_EQ(decoded->clients[0].front().id.client, 20u);  // higher client first
  const auto& first = decoded->clients[1].front();
  EXPECT_EQ(first.parent_name, "text");
  // Deleting the h split "hello" in two: a deleted block of length 1, which keeps its clock but
  // not its text, followed by "ello".
  EXPECT_EQ(std::get<crdt::ContentDeleted>(first.content).length, 1u);
  EXPECT_EQ(std::get<crdt::ContentString>(decoded->clients[1][1].content).utf8, "ello");
  EXPECT_TRUE(decoded->delete_set.contains({10, 0}));

  // The first recorded update of b holds just the "!", one clock long. `to` is the clock after the
  // last one, hence the range 0 to 1.
  auto meta = crdt::parse_update_meta(b.updates[0]);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->from.get(20), 0u);
  EXPECT_EQ(meta->to.get(20), 1u);

  // The difference against a's state holds only b's own work.
  auto diff = crdt::diff_update(state, a.doc.encode_state_vector());
  ASSERT_TRUE(diff);
  // a's state vector already covers "hello", but it says nothing about deletions. The removal of
  // the h must therefore come with the difference for a to reach "ello!".
  ASSERT_TRUE(a.doc.apply_update(*diff));
  EXPECT_EQ(a.doc.get_text("text").to_string(), "ello!");
  EXPECT_EQ(a.doc.encode_state_as_update(), state);
}

// The sample mixes text, nested values, a map entry and a deletion, so that damage can land in
// different kinds of content and in the delete set.
TEST(HostileInput, DamagedUpdatesAreRefusedOrHarmless) {
  Recorder a(7);
  a.doc.get_text("text").insert(0, "some text");
  a.doc.get_array("array").insert(0, {crdt::Any::number(1), crdt::Any::object({"k"}, {crdt::Any::string("v")})});
  a.doc.get_map("map").set("key", crdt::Any::array({crdt::Any::null()}));
  a.doc.get_text("text").remove(2, 3);
  const auto state = a.doc.encode_state_as_update();

  // Every truncation fails to decode; nothing is applied.
  for (std::size_t length = 0; length < state.size(); ++length) {
    Doc doc(DocOptions{1, true});
    // Lengths run from 0 to one byte short of the full update, so the intact update is never among
    // them.
    const std::vector<std::uint8_t> cut(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(doc.apply_update(cut).has_value()) << length;
    // This is the state vector of a document that holds nothing.
    EXPECT_EQ(doc.encode_state_vector(), std::vector<std::uint8_t>{0});
  }
  // Random damage never crashes, never reads out of bounds, and never
  // leaves a document that cannot encode itself.
  std::mt19937 rng(42);
  for (int round = 0; round < 2000; ++round) {
    auto damaged = state;
    // One to three bytes are overwritten. A draw may hit the same position twice or repeat the old
    // value, so a round can leave the update intact, and acceptance is not a failure.
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    Doc doc(DocOptions{1, true});
    if (doc.apply_update(damaged)) {
      // An accepted update must survive a round trip: what the document encodes has to be readable
      // by a fresh one. For a refused update, it is enough that the call returns.
      auto again = doc.encode_state_as_update();
      Doc copy(DocOptions{2, true});
      EXPECT_TRUE(copy.apply_update(again).has_value());
    }
    // Merging and diffing without a document survive the same damage.
    const std::vector<std::uint8_t> sv{1, 7, static_cast<std::uint8_t>(rng() % 20)};
    // Either input may make the merge fail, which is fine. When it does produce output, that
    // output must decode.
    if (auto merged = crdt::merge_updates({damaged, state})) {
      EXPECT_TRUE(crdt::decode_update(*merged).has_value());
    }
    if (auto diff = crdt::diff_update(damaged, sv)) {
      EXPECT_TRUE(crdt::decode_update(*diff).has_value());
    }
    (void)crdt::encode_state_vector_from_update(damaged);
    (void)crdt::parse_update_meta(damaged);
  }
}

}  // namespace

namespace {

// Both documents start as client 1. If b kept that id after receiving a's edits, the two could
// give the same id and clock to different content, so b must have switched before it writes.
TEST(ClientIds, AClashWithARemoteWriterTakesAFreshId) {
  Doc a(DocOptions{1, true});
  Doc b(DocOptions{1, true});
  a.get_text("text").insert(0, "from a");
  ASSERT_TRUE(b.apply_update(a.encode_state_as_update()));
  EXPECT_NE(b.client_id(), 1u);
  b.get_text("text").insert(0, "b: ");
  // Only what a lacks is sent, which works because b's new edit is filed under an id that a has
  // not seen.
  ASSERT_TRUE(a.apply_update(b.encode_state_as_update(a.encode_state_vector())));
  EXPECT_EQ(a.get_text("text").to_string(), "b: from a");
  EXPECT_EQ(a.encode_state_as_update(), b.encode_state_as_update());
}

// Removing a missing key must be a quiet no-op that leaves the other entries in place.
TEST(MapLookups, AbsentKeysFindNothingAndRemoveNothing) {
  Doc doc(DocOptions{1, true});
  auto map = doc.get_map("map");
  map.set("present", crdt::Any::number(1));
  EXPECT_FALSE(map.get("absent").has_value());
  EXPECT_FALSE(map.contains("absent"));
  map.remove("absent");
  EXPECT_EQ(map.keys(), std::vector<std::string>{"present"});
  EXPECT_EQ(std::get<crdt::Any>(*map.get("present")), crdt::Any::number(1));
}

}  // namespace

namespace {

// Random edits in all three position units against a plain model of the
// text, so that the cached position stays right whichever unit a caller uses.
TEST(TextOffsets, RandomEditsInEveryUnitMatchAModel) {
  // The pieces cover all four UTF-8 widths as well as characters that need two UTF-16 units, some
  // of them in the middle of a longer piece.
  const std::vector<std::u32string> pieces{U"a", U"bc", U"é", U"中文", U"😀", U"x😀y", U"\n"};
  auto to_utf8 = [](const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        // Two-byte form: é is 0xe9, so its top bits give 0xc3 and its low six bits give 0xa9.
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
      } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
      } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
      }
    }
    return out;
  };
  // Position of code point `index` counted in `kind` units.
  auto offset_of = [&](const std::u32string& text, std::size_t index, crdt::OffsetKind kind) -> std::uint64_t {
    // The model is indexed by code point, so that unit needs no conversion. For index 2 in "x😀y"
    // the sums are 1 + 2 = 3 in UTF-16 and 1 + 4 = 5 in UTF-8.
    if (kind == crdt::OffsetKind::CodePoints) return index;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < index; ++i) {
      const char32_t c = text[i];
      offset += kind == crdt::OffsetKind::Utf16 ? (c >= 0x10000 ? 2 : 1) : (c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4);
    }
    return offset;
  };
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Doc doc(DocOptions{seed, true});
    // Ids from 1001 up cannot clash with the local ids 1 to 20, so neither document has to change
    // its id.
    Doc remote(DocOptions{1000 + seed, true});
    auto text = doc.get_text("text");
    std::u32string model;
    for (int step = 0; step < 300; ++step) {
      // The unit is drawn anew at each step, so a position cached by an edit in one unit is
      // followed by lookups in another.
      const auto kind = static_cast<crdt::OffsetKind>(rng() % 3);
      // An empty model always gets an insert, which also keeps the modulo by model.size() below
      // from dividing by zero. Otherwise about two steps in three insert, so the text tends to
      // grow.
      if (model.empty() || rng() % 3 != 0) {
        const std::size_t at = rng() % (model.size() + 1);
        const auto& piece = pieces[rng() % pieces.size()];
        // The offset has to be computed before the model changes on the next line.
        text.insert(offset_of(model, at, kind), to_utf8(piece), kind);
        model.insert(at, piece);
      } else {
        const std::size_t at = rng() % model.size();
        // The count stays within the text: with 10 code points and a start at 8, it is 1 or 2.
        const std::size_t count = 1 + rng() % std::min<std::size_t>(5, model.size() - at);
        const auto start = offset_of(model, at, kind);
        // Subtracting two offsets in the same unit gives the length in that unit.
        text.remove(start, offset_of(model, at + count, kind) - start, kind);
        model.erase(at, count);
      }
      if (step % 50 == 0) {
        // A remote edit in between drops the cached position.
        ASSERT_TRUE(remote.apply_update(doc.encode_state_as_update(remote.encode_state_vector())));
        // The remote has just been brought up to date, so its insert lands before all existing
        // text, and the model can mirror it at index 0.
        remote.get_text("text").insert(0, "r");
        ASSERT_TRUE(doc.apply_update(remote.encode_state_as_update(doc.encode_state_vector())));
        model.insert(0, U"r");
      }
      ASSERT_EQ(text.to_string(), to_utf8(model)) << "step " << step;
      // The lengths are checked in all three units after each step, whichever unit the edit used.
      ASSERT_EQ(text.length(crdt::OffsetKind::CodePoints), model.size());
      ASSERT_EQ(text.length(crdt::OffsetKind::Utf8), to_utf8(model).size());
      ASSERT_EQ(text.length(crdt::OffsetKind::Utf16), offset_of(model, model.size(), crdt::OffsetKind::Utf16));
    }
  }
}

}  // namespace

namespace {

// Two sibling paragraphs, with text in the first, show how far a change spreads: up through its
// ancestors and not across to the sibling.
TEST(Revisions, AChangeBelowATypeRenewsItAndItsAncestorsOnly) {
  Doc doc(DocOptions{1});
  auto fragment = doc.get_xml_fragment("prosemirror");
  crdt::XmlElement first;
  crdt::XmlElement second;
  crdt::XmlText text;
  // The handles are filled in within one transaction and stay usable after it commits.
  doc.transact([&](crdt::Transaction&) {
    first = fragment.insert_element(0, "paragraph").value();
    second = fragment.insert_element(1, "paragraph").value();
    text = first.insert_text(0);
    text.insert(0, "abc");
  });
  auto revisions = [&] {
    // Indexes 0 to 3 in the checks below stand for the fragment, the first paragraph, the second
    // paragraph and the text.
    return std::vector<std::uint64_t>{fragment.revision(), first.revision(), second.revision(), text.revision()};
  };
  auto before = revisions();
  text.format(0, 1, {{"bold", crdt::Any::boolean(true)}});
  auto after = revisions();
  EXPECT_NE(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_NE(after[3], before[3]);

  // A received change counts as well, and so does an attribute.
  Doc peer(DocOptions{2});
  peer.apply_update(doc.encode_state_as_update());
  // Index 1 is the second paragraph, reached through the peer's own tree; the handles above belong
  // to the other document.
  auto peer_second = crdt::XmlElement(peer.get_xml_fragment("prosemirror").get(1)->branch());
  peer_second.set_attribute("level", "2");
  before = revisions();
  doc.apply_update(peer.encode_state_as_update(doc.encode_state_vector()));
  after = revisions();
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  // The attribute belongs to the second paragraph itself, so that element and the fragment are
  // renewed while the first paragraph keeps its number.
  EXPECT_NE(after[2], before[2]);

  // Changes nobody looked at in between may share a number; one after a read never
  // shows the number that was read.
  before = revisions();
  text.insert(3, "d");
  text.insert(4, "e");
  after = revisions();
  EXPECT_NE(after[0], before[0]);
  EXPECT_NE(after[3], before[3]);
  EXPECT_EQ(after[2], before[2]);
  text.insert(5, "f");
  const auto last = revisions();
  // Compared with the numbers read just before this insert, since reading is what obliges the next
  // change to show a new one.
  EXPECT_NE(last[0], after[0]);
  EXPECT_NE(last[1], after[1]);
  EXPECT_NE(last[3], after[3]);
  EXPECT_EQ(last[2], after[2]);

  // Two documents never hand out the same revision.
  Doc other(DocOptions{1});
  // Both documents have client id 1 and an empty fragment of the same name, so the difference
  // cannot come from the id or the content.
  EXPECT_NE(other.get_xml_fragment("prosemirror").revision(), Doc(DocOptions{1}).get_xml_fragment("prosemirror").revision());
}

}  // namespace
