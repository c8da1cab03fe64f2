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

// An update of two clients: client 5 inserts "ok" into the text "t", then
// client 3 writes `bad` (one struct's bytes, from the info byte on).
Bytes update_with(const Bytes& bad) {
  Bytes out{2, 1, 5, 0, 4, 1, 1, 't', 2, 'o', 'k', 1, 3, 0};
  out.insert(out.end(), bad.begin(), bad.end());
  out.push_back(0);
  return out;
}

TEST(StrictDecoding, WhatJavaScriptPeersRefuseIsRefusedWholeAndChangesNothing) {
  const Bytes root_t{1, 1, 't'};
  auto with_root = [&](std::uint8_t info, Bytes content) {
    Bytes out{info};
    out.insert(out.end(), root_t.begin(), root_t.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
  };
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"malformed UTF-8 in a string", with_root(4, {1, 0xff})},
      {"an encoded surrogate", with_root(4, {3, 0xed, 0xa0, 0x80})},
      {"an overlong form", with_root(4, {2, 0xc0, 0xaf})},
      {"malformed UTF-8 in a root name", {4, 1, 1, 0xfe, 1, 'x'}},
      {"malformed UTF-8 in a key", {0x28, 1, 1, 'm', 1, 0xc3, 8, 1, 0x7e}},
      {"a format value that is not JSON", with_root(6, {1, 'b', 1, '{'})},
      {"a format value written as undefined", with_root(6, {1, 'b', 9, 'u', 'n', 'd', 'e', 'f', 'i', 'n', 'e', 'd'})},
      {"an embed that is not JSON", with_root(5, {2, '[', '1'})},
      {"legacy JSON content that is not JSON", with_root(2, {1, 4, 'n', 'o', 'p', 'e'})},
      {"a number past 2^53 in a value", with_root(8, {1, 125, 0xbf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {"an origin clock past 2^53", {0x84, 3, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 1, 'x'}},
  };
  crdt_test::NodePeer yjs;
  for (const auto& [name, bad] : cases) {
    SCOPED_TRACE(name);
    Doc doc(DocOptions{9, true});
    doc.get_text("t").insert(0, "a");
    const auto before = doc.encode_state_as_update();
    EXPECT_FALSE(doc.apply_update(update_with(bad)));
    EXPECT_EQ(doc.encode_state_as_update(), before);
    EXPECT_EQ(doc.get_text("t").to_string(), "a");
    EXPECT_FALSE(doc.pending().has_value());
    EXPECT_FALSE(crdt::merge_updates({update_with(bad), before}));
    // yjs refuses the same bytes.
    yjs.request({{"cmd", "new"}, {"client", 9}});
    EXPECT_THROW(yjs.request({{"cmd", "apply"}, {"update", crdt_test::hex(update_with(bad))}}), std::runtime_error);
  }
  // The frame itself is sound: with a good struct in place it applies (the
  // lower client's text first).
  Doc doc(DocOptions{9, true});
  ASSERT_TRUE(doc.apply_update(update_with(with_root(4, {1, '!'}))));
  EXPECT_EQ(doc.get_text("t").to_string(), "!ok");
}

}  // namespace
