// Input that any peer can send: deep nesting, lengths that promise more than
// the bytes hold, structs placed in odd spots. Every case here must apply or
// be refused cleanly, leaving a document that still works.
#include <gtest/gtest.h>
#include <pthread.h>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"
#include "node_peer.hpp"
#include "update_bytes.hpp"

namespace {

using crdt::Doc;
using crdt::DocOptions;
using crdt_test::Bytes;
using crdt_test::var_uint;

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
    for (int i = 0; i < 50'000; ++i) node = node.insert_element(0, "P").value();
  });
  node.insert_text(0).insert(0, "x");
  const std::string xml = doc.get_xml_fragment("xml").to_string();
  EXPECT_EQ(xml.substr(0, 6), "<p><p>");
  EXPECT_EQ(xml.size(), 50'000u * 7 + 1);
  EXPECT_EQ(doc.get_xml_fragment("xml").to_json().size(), xml.size() + 2);
}

// Runs `body` on a thread with a small stack: a walk that takes a frame per
// level of a deep value overflows it, one with a stack of its own does not.
template <typename Body>
void on_small_stack(Body body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<Body*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(DeepNesting, ValuesAsDeepAsJavaScriptPeersReadBackWork) {
  // An array in an array … around a number, as a yjs document holds it.
  const std::size_t depth = crdt::max_any_depth - 1;
  Bytes bytes;
  for (std::size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), {117, 1});
  bytes.insert(bytes.end(), {125, 1});
  on_small_stack([&] {
    crdt::Decoder decoder(bytes);
    const crdt::Any value = crdt::Any::decode(decoder);
    ASSERT_FALSE(decoder.failed());
    crdt::Any copy = value;
    EXPECT_TRUE(copy == value);
    copy = crdt::Any::array({crdt::Any::number(2)});
    copy = value;
    EXPECT_TRUE(copy == value);
    EXPECT_FALSE(crdt::Any::array({value}) == crdt::Any::array({crdt::Any::array({value})}));
    crdt::Encoder encoder;
    value.encode(encoder);
    EXPECT_EQ(encoder.bytes(), bytes);
    EXPECT_EQ(value.to_json(), std::string(depth, '[') + "1" + std::string(depth, ']'));
    EXPECT_EQ(value.to_js_string(), "1");
  });

  // One level more is refused.
  bytes.insert(bytes.begin(), {117, 1});
  crdt::Decoder deeper(bytes);
  crdt::Any::decode(deeper);
  EXPECT_TRUE(deeper.failed());
}

TEST(DeepNesting, ObjectsNestedAsYjsWritesThemRoundTrip) {
  // {"k":{"k":…{"k":"v"}…}} in a map, written by yjs, read here and sent back
  // (as deep as the test's own JSON library can hand it to the peer).
  const int depth = 1000;
  crdt_test::NodePeer yjs;
  yjs.request({{"cmd", "new"}, {"client", 4}});
  std::string json = "\"v\"";
  for (int i = 0; i < depth; ++i) json = "{\"k\":" + json + "}";
  yjs.request({{"cmd", "op"}, {"op", "mapSet"}, {"name", "m"}, {"key", "deep"}, {"value", nlohmann::json::parse(json)}});
  const Bytes update = crdt_test::unhex(yjs.request({{"cmd", "state"}})["update"].get<std::string>());
  on_small_stack([&] {
    Doc doc(DocOptions{5, true});
    ASSERT_TRUE(doc.apply_update(update));
    EXPECT_EQ(doc.get_map("m").to_json(), "{\"deep\":" + json + "}");
    Doc copy(DocOptions{6, true});
    ASSERT_TRUE(copy.apply_update(doc.encode_state_as_update()));
    EXPECT_EQ(copy.encode_state_as_update(), doc.encode_state_as_update());
  });
}

TEST(DeepNesting, AFormatValueNestedPastTheLimitReadsAsNull) {
  // A format item whose JSON nests 100,000 arrays, then "x" in its range.
  const std::size_t depth = 100'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  Bytes out;
  var_uint(out, 1);
  var_uint(out, 2);
  var_uint(out, 1);
  var_uint(out, 0);
  out.push_back(6);
  var_uint(out, 1);
  var_uint(out, 1);
  out.push_back('t');
  var_uint(out, 1);
  out.push_back('b');
  var_uint(out, deep.size());
  out.insert(out.end(), deep.begin(), deep.end());
  out.push_back(0x84);  // "x" after the format item
  var_uint(out, 1);
  var_uint(out, 0);
  var_uint(out, 1);
  out.push_back('x');
  var_uint(out, 0);
  on_small_stack([&] {
    Doc doc(DocOptions{2, true});
    ASSERT_TRUE(doc.apply_update(out));
    const auto delta = doc.get_text("t").to_delta();
    // A null value formats nothing.
    ASSERT_EQ(delta.size(), 1u);
    EXPECT_TRUE(delta[0].attributes.empty());
    doc.get_text("t").insert(1, "y");
    EXPECT_EQ(doc.get_text("t").to_string(), "xy");
  });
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

// Inputs the fuzz targets found, applied the way the update target applies
// them: byte 0 picks garbage collection, byte 1 where the rest is cut into
// three updates applied in turn. Whatever applies, the saved document must
// load into a fresh one and read the same.
struct FuzzCase {
  const char* name;
  const char* hex;
};

TEST(FuzzReproducers, ApplyThenSaveAndReload) {
  const std::vector<FuzzCase> cases{
      {"deletions past the largest clock merged into one range longer than peers read back",
       "00ff0004011a0540040c7461020162003d000001041a04020500c4030003010178c40500030102ffffffffffffff0f74016101026120100101"
       "040088620000000000000001012010010104010110018404000162c401000101026120100101040088620000000000000001012010010104"
       "010110010101ffff74ff3e00010174040001080000006200"},
  };
  for (const auto& [name, hex] : cases) {
    SCOPED_TRACE(name);
    const Bytes data = crdt_test::unhex(hex);
    ASSERT_GE(data.size(), 2u);
    const std::size_t size = data.size();
    const std::size_t cut = size > 2 ? 2 + data[1] % (size - 1) : size;
    const std::span<const std::uint8_t> input(data.data() + 2, size - 2);
    const std::size_t first = std::min(input.size(), cut - 2);
    const std::size_t second = first + (input.size() - first) / 2;
    Doc doc(DocOptions{1, (data[0] & 1) != 0});
    (void)doc.apply_update(input.subspan(0, first));
    (void)doc.apply_update(input.subspan(first, second - first));
    (void)doc.apply_update(input.subspan(second));
    const auto saved = doc.encode_state_as_update();
    Doc copy;
    ASSERT_TRUE(copy.apply_update(saved));
    EXPECT_EQ(copy.encode_state_as_update(), saved);
    EXPECT_EQ(copy.get_text("t").to_string(), doc.get_text("t").to_string());
  }
}

}  // namespace
