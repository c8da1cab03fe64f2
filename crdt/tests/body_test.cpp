// The stored-body readers against bodies written by npm yjs.
#include <gtest/gtest.h>

#include <map>

#include "crdt/body.hpp"
#include "node_peer.hpp"

namespace {

using crdt_test::unhex;

TEST(StoredBodies, ReadersAgreeWithBodiesWrittenByYjs) {
  const auto cases = nlohmann::json::parse(crdt_test::run_node(crdt_test::peer_script("yjs_bodies.mjs")));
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
  ASSERT_EQ(cases.size(), has_body.size());
  for (const auto& [name, expected] : has_body) {
    SCOPED_TRACE(name);
    const auto& entry = cases.at(name);
    const auto bytes = unhex(entry["update"].get<std::string>());
    EXPECT_EQ(crdt::has_body_content(bytes), expected);

    crdt::Doc doc;
    ASSERT_TRUE(doc.apply_update(bytes));
    const crdt::XmlFragment fragment = crdt::document_fragment(doc);
    EXPECT_EQ(fragment.to_string(), entry["xml"].get<std::string>());
    std::vector<std::string> texts;
    for (const auto& child : fragment.children()) {
      if (child.kind() != crdt::TypeKind::XmlElement) continue;
      const crdt::XmlElement element(child.branch());
      if (element.node_name() == "title") continue;
      std::string text;
      crdt::xml_element_text(element, text);
      texts.push_back(text);
    }
    EXPECT_EQ(texts, entry["texts"].get<std::vector<std::string>>());
  }
}

TEST(StoredBodies, BytesThatDoNotDecodeHoldNoBody) {
  for (const std::vector<std::uint8_t>& bytes : std::vector<std::vector<std::uint8_t>>{
           {}, {0xff, 0xff, 0xff}, {0x01, 0x01, 0x05}, {0x00, 0x00}, {0x01, 0x01, 0x07, 0x00, 0x07, 0x01, 0x0b}}) {
    EXPECT_FALSE(crdt::has_body_content(bytes));
  }
}

TEST(StoredBodies, ABodyMadeHereReadsTheSameInYjs) {
  crdt::Doc doc(crdt::DocOptions{77});
  auto fragment = crdt::document_fragment(doc);
  auto title = fragment.insert_element(0, "title");
  title.insert_text(0).insert(0, "Ünïcode 😀", crdt::OffsetKind::Utf8);
  auto paragraph = fragment.insert_element(1, "paragraph");
  paragraph.set_attribute("textAlign", "center");
  auto text = paragraph.insert_text(0);
  text.insert(0, "café 😀 bold", crdt::OffsetKind::Utf8);
  // UTF-8 offsets: "bold" starts after "café " (6 bytes) and the emoji (4) and a space.
  text.format(11, 4, {{"bold", crdt::Any::boolean(true)}}, crdt::OffsetKind::Utf8);
  text.format(0, 6, {{"link", crdt::Any::object({"href"}, {crdt::Any::string("https://é.example")})}}, crdt::OffsetKind::Utf8);
  text.format(12, 2, {{"bold", crdt::Any::null()}}, crdt::OffsetKind::Utf8);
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
  EXPECT_EQ(plain, "[object Object]<link href=\"https://é.example\">café </link>😀 <bold>b</bold>ol<bold>d</bold> ");
}

}  // namespace
