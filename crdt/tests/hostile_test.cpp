// Input that any peer can send: deep nesting, lengths that promise more than
// the bytes hold, structs placed in odd spots. Every case here must apply or
// be refused cleanly, leaving a document that still works.
#include <gtest/gtest.h>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"
#include "node_peer.hpp"

namespace {

using crdt::Doc;
using crdt::DocOptions;
using Bytes = std::vector<std::uint8_t>;

void var_uint(Bytes& out, std::uint64_t value) {
  while (value > 0x7f) {
    out.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7f)));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// One client's arrays, each inside the previous one, the outermost in the
// root array "a".
Bytes nested_arrays(std::uint64_t depth) {
  Bytes out;
  var_uint(out, 1);  // one client
  var_uint(out, depth);
  var_uint(out, 1);  // client 1
  var_uint(out, 0);  // from clock 0
  for (std::uint64_t clock = 0; clock < depth; ++clock) {
    out.push_back(7);  // a type, its parent written out
    if (clock == 0) {
      var_uint(out, 1);
      var_uint(out, 1);
      out.push_back('a');
    } else {
      var_uint(out, 0);
      var_uint(out, 1);
      var_uint(out, clock - 1);
    }
    var_uint(out, 0);  // an array
  }
  var_uint(out, 0);  // no deletions
  return out;
}

Bytes delete_range(std::uint64_t client, std::uint64_t clock, std::uint64_t length) {
  Bytes out{0, 1};
  var_uint(out, client);
  var_uint(out, 1);
  var_uint(out, clock);
  var_uint(out, length);
  return out;
}

TEST(DeepNesting, AHundredThousandLevelsApplyDeleteAndPrint) {
  for (const bool gc : {true, false}) {
    Doc doc(DocOptions{7, gc});
    ASSERT_TRUE(doc.apply_update(nested_arrays(100'000)));
    const std::string before = doc.get_array("a").to_json();
    EXPECT_EQ(before.size(), 200'002u);
    EXPECT_EQ(before.substr(0, 4), "[[[[");
    ASSERT_TRUE(doc.apply_update(delete_range(1, 0, 1)));
    EXPECT_EQ(doc.get_array("a").to_json(), "[]");
    // Still takes updates, and saves and reloads.
    doc.get_array("a").push({crdt::Any::number(1)});
    EXPECT_EQ(doc.get_array("a").to_json(), "[1]");
    Doc copy(DocOptions{8, gc});
    ASSERT_TRUE(copy.apply_update(doc.encode_state_as_update()));
    EXPECT_EQ(copy.get_array("a").to_json(), "[1]");
  }
}

TEST(DeepNesting, XmlStringFormsOfADeepTree) {
  Doc doc(DocOptions{1, true});
  crdt::XmlFragment node = doc.get_xml_fragment("xml");
  doc.transact([&](crdt::Transaction&) {
    for (int i = 0; i < 50'000; ++i) node = node.insert_element(0, "P");
  });
  node.insert_text(0).insert(0, "x");
  const std::string xml = doc.get_xml_fragment("xml").to_string();
  EXPECT_EQ(xml.substr(0, 6), "<p><p>");
  EXPECT_EQ(xml.size(), 50'000u * 7 + 1);
  EXPECT_EQ(doc.get_xml_fragment("xml").to_json().size(), xml.size() + 2);
}

TEST(DeepNesting, ValuesAsDeepAsJavaScriptPeersReadBackWork) {
  // An array in an array … around a number, as a yjs document holds it.
  const std::size_t depth = crdt::max_any_depth - 1;
  Bytes bytes;
  for (std::size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), {117, 1});
  bytes.insert(bytes.end(), {125, 1});
  crdt::Decoder decoder(bytes);
  const crdt::Any value = crdt::Any::decode(decoder);
  ASSERT_FALSE(decoder.failed());
  const crdt::Any copy = value;
  EXPECT_TRUE(copy == value);
  crdt::Encoder encoder;
  value.encode(encoder);
  EXPECT_EQ(encoder.bytes(), bytes);
  EXPECT_EQ(value.to_json(), std::string(depth, '[') + "1" + std::string(depth, ']'));
  EXPECT_EQ(value.to_js_string(), "1");

  // One level more is refused.
  bytes.insert(bytes.begin(), {117, 1});
  crdt::Decoder deeper(bytes);
  crdt::Any::decode(deeper);
  EXPECT_TRUE(deeper.failed());
}

}  // namespace
