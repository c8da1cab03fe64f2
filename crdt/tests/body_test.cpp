// The stored-body readers against bodies written by npm yjs.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "crdt/body.hpp"
#include "node_peer.hpp"
#include "ops.hpp"

namespace {

using crdt_test::unhex;

// The Node script prints one JSON object that maps a case name to an update in hex, the XML string
// yjs gives and the list of element texts. Three readers are held against it: has_body_content on
// the raw bytes, to_string on the fragment, and xml_element_text on the elements.
TEST(StoredBodies, ReadersAgreeWithBodiesWrittenByYjs) {
  const auto cases = nlohmann::json::parse(crdt_test::run_node(crdt_test::peer_script("yjs_bodies.mjs")));
  // What counts as a body is fixed by this table and not by the script. An image or a rule counts
  // without text, whereas blank paragraphs, deleted content and a lone embed do not.
  const std::map<std::string, bool> has_body{
      {"title only", false},
      {"empty title only", false},
      {"blank paragraph", false},
      {"empty paragraph", false},
      {"empty image", true},
      {"horizontal rule", true},
      {"one word", true},
      {"formatted emoji and accents", true},
      {"nested lists", true},
      {"nested blank list", false},
      {"text at top level", true},
      {"title not first", false},
      {"nested title counts", true},
      {"deleted content", false},
      {"deleted everything but the title", false},
      {"embed in text", false},
  };
  // Equal sizes, together with at() throwing on an unknown name, mean that a case added on one
  // side alone fails the test.
  ASSERT_EQ(cases.size(), has_body.size());
  for (const auto& [name, expected] : has_body) {
    SCOPED_TRACE(name);
    const auto& entry = cases.at(name);
    const auto bytes = unhex(entry["update"].get<std::string>());
    // Runs on the encoded update, before a document is built from it.
    EXPECT_EQ(crdt::has_body_content(bytes), expected);

    crdt::Doc doc;
    ASSERT_TRUE(doc.apply_update(bytes));
    const crdt::XmlFragment fragment = crdt::document_fragment(doc);
    EXPECT_EQ(fragment.to_string(), entry["xml"].get<std::string>());
    std::vector<std::string> texts;
    for (const auto& child : fragment.children()) {
      if (child.kind() != crdt::TypeKind::XmlElement) continue;
      const crdt::XmlElement element(child.branch());
      // Only direct children named "title" are left out. A title nested in another element stays
      // part of that element's text.
      if (element.node_name() == "title") continue;
      std::string text;
      crdt::xml_element_text(element, text);
      // Pushed even when the text is empty, so the list keeps one entry for each top-level element
      // other than a title.
      texts.push_back(text);
    }
    EXPECT_EQ(texts, entry["texts"].get<std::vector<std::string>>());
  }
}

TEST(StoredBodies, BytesThatDoNotDecodeHoldNoBody) {
  // Empty input is among the samples: the answer must be a plain false there too, since
  // has_body_content has no separate way to report an error.
  for (const std::vector<std::uint8_t>& bytes : std::vector<std::vector<std::uint8_t>>{
           {}, {0xff, 0xff, 0xff}, {0x01, 0x01, 0x05}, {0x00, 0x00}, {0x01, 0x01, 0x07, 0x00, 0x07, 0x01, 0x0b}}) {
    EXPECT_FALSE(crdt::has_body_content(bytes));
  }
}

// The reverse direction: the document is edited here, and yjs must read the same XML and the same
// text from its update.
TEST(StoredBodies, ABodyMadeHereReadsTheSameInYjs) {
  crdt::Doc doc(crdt::DocOptions{77});
  auto fragment = crdt::document_fragment(doc);
  auto title = fragment.insert_element(0, "title").value();
  title.insert_text(0).insert(0, "Ünïcode 😀", crdt::OffsetKind::Utf8);
  auto paragraph = fragment.insert_element(1, "paragraph").value();
  paragraph.set_attribute("textAlign", "center");
  auto text = paragraph.insert_text(0);
  text.insert(0, "café 😀 bold", crdt::OffsetKind::Utf8);
  // UTF-8 offsets: "bold" starts after "café " (6 bytes) and the emoji (4) and a space.
  text.format(11, 4, {{"bold", crdt::Any::boolean(true)}}, crdt::OffsetKind::Utf8);
  // Six bytes cover "café " with its trailing space, because é takes two.
  text.format(0, 6, {{"link", crdt::Any::object({"href"}, {crdt::Any::string("https://é.example")})}}, crdt::OffsetKind::Utf8);
  // "bold" occupies bytes 11 to 14, so clearing 12 and 13 leaves the b and the d bold and splits
  // the run in two.
  text.format(12, 2, {{"bold", crdt::Any::null()}}, crdt::OffsetKind::Utf8);
  // Inserted last, since an embed at the front would shift the byte offsets used above.
  text.insert_embed(0, crdt::Any::object({"image"}, {crdt::Any::string("x.png")}));
  EXPECT_TRUE(crdt::has_body_content(doc.encode_state_as_update()));
  std::string plain;
  crdt::xml_element_text(paragraph, plain);

  crdt_test::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 5}});
  peer.request({{"cmd", "apply"}, {"update", crdt_test::hex(doc.encode_state_as_update())}});
  const auto state = peer.request({{"cmd", "body"}});
  EXPECT_EQ(state["xml"].get<std::string>(), fragment.to_string());
  EXPECT_EQ(state["texts"][0].get<std::string>(), plain);
  // Despite its name, `plain` keeps the formatting tags, and the embed appears as JavaScript's
  // default object string. The final space is not in the inserted text: xml_element_text adds it.
  EXPECT_EQ(plain, "[object Object]<link href=\"https://é.example\">café </link>😀 <bold>b</bold>ol<bold>d</bold> ");
}

}  // namespace

namespace {

// UTF-16 offset of UTF-8 byte offset `bytes` in `text`.
std::uint64_t utf16_at(const std::string& text, std::uint64_t bytes) { return crdt::utf16_length(text.substr(0, bytes)); }

// Byte offsets of the character boundaries of `text`.
std::vector<std::uint64_t> boundaries(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a character and are skipped. The end of the text is a
  // boundary too, so the result is never empty: "aé" gives 0, 1 and 3.
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) out.push_back(i);
  }
  return out;
}

// Each character of an XML string form with the tags open around it, so that
// runs cut into more tags than needed compare equal.
std::vector<std::pair<char, std::string>> formatted_characters(const std::string& xml) {
  // Works byte by byte, so a multi-byte character yields several entries with the same tags. The a
  // in <paragraph><bold>a</bold></paragraph> becomes 'a' with "paragraph|bold|". The text itself
  // must not contain angle brackets.
  std::vector<std::pair<char, std::string>> out;
  std::vector<std::string> open;
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '<') {
      const std::size_t end = xml.find('>', i);
      const std::string tag = xml.substr(i + 1, end - i - 1);
      if (!tag.empty() && tag[0] == '/') {
        // The closing name is not compared; popping the innermost tag relies on tags being
        // properly nested.
        open.pop_back();
      } else {
        open.push_back(tag);
      }
      i = end;
      continue;
    }
    std::string stack;
    for (const auto& tag : open) stack += tag + "|";
    out.emplace_back(xml[i], stack);
  }
  return out;
}

// yjs finds a deletion's start through a position cache that forgets the
// formatting in force before the cached spot, so which redundant format items
// a deletion also removes may differ (and with them where the string form
// cuts its tags); the formatting of every character may not.
TEST(FormattedText, ByteOffsetEditsGiveYjsContentForTheSameCharacters) {
 for (std::uint32_t seed = 1; seed <= 6; ++seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Both sides use client id 31 and replay the same operations without exchanging updates, which
  // is what lets their state vectors be compared at the end of a step.
  crdt::Doc doc(crdt::DocOptions{31});
  auto text = doc.get_xml_fragment("xml").insert_element(0, "paragraph").value().insert_text(0);
  crdt_test::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 31}});
  peer.request({{"cmd", "op"}, {"op", "xmlInsertElement"}, {"path", nlohmann::json::array()}, {"index", 0}, {"nodeName", "paragraph"}});
  peer.request({{"cmd", "op"}, {"op", "xmlInsertText"}, {"path", {0}}, {"index", 0}});
  // The pieces span one to four UTF-8 bytes, so byte offsets and the peer's UTF-16 offsets drift
  // apart quickly.
  const std::vector<std::string> pieces{"a", "é", "😀", "中", " ", "ß"};
  // A null value clears a format. The empty object passes attributes that name nothing, which
  // differs from the insert below that passes no attributes at all.
  const std::vector<nlohmann::ordered_json> formats{{{"bold", true}}, {{"bold", nullptr}}, {{"italic", true}, {"link", {{"href", "x"}}}},
                                                    {{"link", nullptr}}, nlohmann::ordered_json::object()};
  for (int step = 0; step < 150; ++step) {
    // Taken before the edit, because the peer's UTF-16 offsets have to be computed from the text
    // as it stood then.
    const std::string before = crdt::Text(text).to_string();
    const auto cuts = boundaries(before);
    const auto at = cuts[rng() % cuts.size()];
    nlohmann::ordered_json op{{"cmd", "op"}, {"path", {0, 0}}};
    const auto kind = rng() % 4;
    if (kind == 0 || before.empty()) {
      const std::string piece = pieces[rng() % pieces.size()] + pieces[rng() % pieces.size()];
      const auto& attributes = formats[rng() % formats.size()];
      text.insert(at, piece, crdt_test::to_attributes(attributes), crdt::OffsetKind::Utf8);
      op.update({{"op", "textInsert"}, {"index", utf16_at(before, at)}, {"text", piece}, {"attributes", attributes}});
    } else if (kind == 1) {
      const std::string piece = pieces[rng() % pieces.size()];
      text.insert(at, piece, crdt::OffsetKind::Utf8);
      op.update({{"op", "textInsert"}, {"index", utf16_at(before, at)}, {"text", piece}});
    } else {
      std::vector<std::uint64_t> after;
      for (auto cut : cuts) {
        if (cut > at) after.push_back(cut);
      }
      // Nothing follows the last boundary, so there is no range to edit. Leaving here skips the
      // step on both sides, as the peer is only told after the branch.
      if (after.empty()) continue;
      const auto end = after[rng() % std::min<std::size_t>(after.size(), 4)];
      const auto from16 = utf16_at(before, at);
      // In "é😀", the range from byte 2 to byte 6 starts at UTF-16 offset 1 and has length 2.
      const auto length16 = utf16_at(before, end) - from16;
      if (kind == 2) {
        text.remove(at, end - at, crdt::OffsetKind::Utf8);
        op.update({{"op", "textDelete"}, {"index", from16}, {"length", length16}});
      } else {
        const auto& attributes = formats[rng() % formats.size()];
        if (attributes.empty()) continue;
        text.format(at, end - at, crdt_test::to_attributes(attributes), crdt::OffsetKind::Utf8);
        op.update({{"op", "textFormat"}, {"index", from16}, {"length", length16}, {"attributes", attributes}});
      }
    }
    peer.request_ordered(op);
    const auto state = peer.request({{"cmd", "state"}});
    const auto theirs = nlohmann::json::parse(state["json"].get<std::string>());
    ASSERT_EQ(formatted_characters(doc.get_xml_fragment("xml").to_string()), formatted_characters(theirs["xml"].get<std::string>()))
        << op.dump() << "\n" << doc.get_xml_fragment("xml").to_string() << "\n" << theirs["xml"].get<std::string>();
    // Deleting items does not lower a client's clock, so the vectors must agree even where the two
    // sides removed different redundant format items.
    ASSERT_EQ(crdt_test::hex(doc.encode_state_vector()), state["sv"].get<std::string>());
  }
 }
}

}  // namespace
