/*
 * Tests how an editor document is written over an existing Yjs fragment with as few changes as
 * possible. Most tests go through Mirror, which writes a document, lists the resulting changes as
 * short strings and reads the fragment back. Writes run with and without the cache, and both must
 * behave alike. The last test calls the building blocks directly inside a transaction.
 */
#include "yjs_mirror.hpp"

#include <base/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::Mirror;

// Expected where the node at index 2 becomes another type. An emptied paragraph is replaced in the
// same way, but without this warning.
constexpr const char* kMismatch = "WARN editor_core::yjs::sync: sync_pm_to_yjs: unexpected type mismatch at idx 2";

// An event string starts with the path of the changed type, [] being the fragment itself, followed
// by its delta: r retains, i inserts, d deletes, braces hold formatting and k: names a changed
// attribute. So "[1,0] r1 i'x'" keeps one unit of the first text in child 1 and then inserts x.
struct WriteCase {
  std::string label;
  Node before;
  Node after;
  std::vector<std::string> events;  // what the second write changed, as Mirror describes it
  std::vector<std::string> log;
};

// Each case writes `before`, then `after`, with and without the cache: the changes must
// be exactly `events` either way, and the fragment must read back as `after`.
TEST(SyncFragment, ChangesOnlyWhatDiffers) {
  // Text positions count UTF-16 units, not bytes: an accented letter is r1 although it takes two
  // bytes, and a letter with an emoji is r3 (1 + 2) although it takes five.
  const std::vector<WriteCase> cases = {
      {"typing after an accented letter (byte offset 2)", doc(title("T"), p("\xC3\xA9")),
       doc(title("T"), p("\xC3\xA9x")), {"[1,0] r1 i'x'"}, {}},
      {"typing after a letter and an emoji (byte offset 5)", doc(title("T"), p("a\xF0\x9F\x98\x80")),
       doc(title("T"), p("a\xF0\x9F\x98\x80" "b")), {"[1,0] r3 i'b'"}, {}},
      {"aa to aaa inserts one a at the end", doc(title("T"), p("aa")), doc(title("T"), p("aaa")), {"[1,0] r2 i'a'"}, {}},
      {"typing in the middle of the fourth paragraph", doc(title("T"), p("one"), p("two"), p("three"), p("four"), p("five")),
       doc(title("T"), p("one"), p("two"), p("three"), p("foXur"), p("five")), {"[4,0] r2 i'X'"}, {}},
      {"bold over part of a word is formatting only", doc(title("T"), p("abcd")),
       doc(title("T"), p("a", bold("bc"), "d")), {"[1,0] r1 r2{bold=true}"}, {}},
      {"a link changes its address", doc(title("T"), p(link("https://a.example/", "go"))),
       doc(title("T"), p(link("https://b.example/", "go"))), {R"([1,0] r2{link={"href":"https://b.example/"}})"}, {}},
      {"removing bold clears the key", doc(title("T"), p(bold("ab"), "c")), doc(title("T"), p("abc")),
       {"[1,0] r3{bold=null}"}, {}},
      {"a paragraph turned heading is replaced", doc(title("T"), p("one"), p("two"), p("three")),
       doc(title("T"), p("one"), h(2, "two"), p("three")), {"[] r2 i[1 types] d1"}, {kMismatch}},
      {"an emptied paragraph is replaced by a fresh one", doc(title("T"), p("one"), p("two"), p("three")),
       doc(title("T"), p("one"), p(), p("three")), {"[] r2 i[1 types] d1"}, {}},
      {"the last two paragraphs go as one range", doc(title("T"), p("a"), p("b"), p("c"), p("d")),
       doc(title("T"), p("a"), p("b")), {"[] r3 d2"}, {}},
      {"a paragraph split in two", doc(title("T"), p("abcd"), p("z")), doc(title("T"), p("ab"), p("cd"), p("z")),
       {"[] r2 i[1 types]", "[1,0] r2 d2"}, {}},
      {"a heading's level is an attribute change", doc(title("T"), h(1, "x")), doc(title("T"), h(3, "x")),
       {"[1] k:level"}, {}},
      {"a list item added inside a list", doc(title("T"), bullet_list(li(p("a")))),
       doc(title("T"), bullet_list(li(p("a")), li(p("b")))), {"[1] r1 i[1 types]"}, {}},
      {"a task checked", doc(title("T"), task_list(task_item(false, p("a")))),
       doc(title("T"), task_list(task_item(true, p("a")))), {"[1,0] k:checked"}, {}},
      {"nothing changed", doc(title("T"), p(bold("a"), italic("b")), hr()), doc(title("T"), p(bold("a"), italic("b")), hr()),
       {}, {}},
  };
  for (bool use_cache : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label + (use_cache ? " (cache)" : " (no cache)"));
      Mirror mirror(use_cache);
      ASSERT_TRUE(mirror.sync(c.before));
      // Started after the first write, so that only warnings from the second are compared.
      base::LogCapture capture("editor_core::yjs=warn");
      ASSERT_TRUE(mirror.sync(c.after));
      EXPECT_EQ(mirror.events(), c.events);
      EXPECT_EQ(capture.lines(), c.log);
      auto read = mirror.read();
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, c.after);
    }
  }
}

// Validation covers the whole document before anything is written, so one bad list deep inside
// also holds back valid changes elsewhere.
TEST(SyncFragment, ListsHoldingOtherChildrenAreRefusedWhole) {
  const char* expected_log =
      "WARN editor_core::yjs::sync: [YJS_SYNC] Validation failed before sync: bullet_list contains invalid child "
      "'paragraph' (expected list_item or task_item)";
  for (bool use_cache : {true, false}) {
    Mirror mirror(use_cache);
    ASSERT_TRUE(mirror.sync(doc(title("T"), p("one"), blockquote(p("q")))));
    const std::string before = mirror.xml();
    base::LogCapture capture("editor_core::yjs=warn");
    // The first paragraph changed too: nothing of it may be written either.
    auto result = mirror.sync(doc(title("T"), p("one!"), blockquote(bullet_list(li(p("a")), p("x")))));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), SchemaError::Kind::SchemaValidation);
    EXPECT_EQ(result.error().text(),
              "Invalid PM structure: bullet_list contains invalid child 'paragraph' (expected list_item or task_item)");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{expected_log});
    EXPECT_EQ(mirror.xml(), before);
    // Equal XML would also result from a write that was undone again; the empty event list shows
    // that there was none.
    EXPECT_TRUE(mirror.events().empty());
  }
}

TEST(SyncFragment, TheCacheNoticesChangesMadeByOthers) {
  // The editor still shows its old document when a peer's change lands (the plugin has
  // not read it back yet): writing the old document again restores it, as without cache.
  Mirror mirror;
  const Node document = doc(title("T"), p("one"), bullet_list(li(p("two"))), p("three"));
  ASSERT_TRUE(mirror.sync(document));
  crdt::Doc peer(crdt::DocOptions{2});
  ASSERT_TRUE(peer.apply_update(mirror.doc().encode_state_as_update()));
  // Child 2 of the root is the list. From there the calls go down through item and paragraph to
  // the text, which gives the path [2,0,0,0] in the event expected below.
  auto peer_list = crdt::XmlElement(root_fragment(peer).get(2)->branch());
  auto peer_item_text = crdt::XmlText(crdt::XmlElement(crdt::XmlElement(peer_list.get(0)->branch()).get(0)->branch()).get(0)->branch());
  peer_item_text.insert(0, "peer ");
  ASSERT_TRUE(mirror.doc().apply_update(peer.encode_state_as_update(mirror.doc().encode_state_vector())));
  ASSERT_EQ(mirror.read()->child(2), bullet_list(li(p("peer two"))));

  ASSERT_TRUE(mirror.sync(document));
  // The peer's "peer " is five characters long, and removing just those restores the text. A cache
  // that still took the list for unchanged would have written nothing.
  EXPECT_EQ(mirror.events(), std::vector<std::string>{"[2,0,0,0] d5"});
  EXPECT_EQ(*mirror.read(), document);
}

TEST(SyncFragment, PartsCalledOnTheirOwn) {
  Mirror mirror;
  ASSERT_TRUE(mirror.sync(doc(title("T"), p("a"), p("b"))));
  const Node heading = h(2, "new");
  const Node source = doc(title("T"), heading);
  const auto children = pm_children(source);
  crdt::Transaction* unused = nullptr;
  mirror.doc().transact([&](crdt::Transaction& txn) {
    unused = &txn;
    // An index past the end changes nothing.
    EXPECT_TRUE(sync_pm_to_yjs(txn, mirror.fragment(), 7, children[1]));
    // Paragraph "a" at index 1 gives way to the heading. The fragment still has three children, so
    // the insert at 3 appends.
    EXPECT_TRUE(sync_pm_to_yjs(txn, mirror.fragment(), 1, children[1]));
    auto inserted = insert_child(txn, mirror.fragment(), 3, children[1]);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->kind(), crdt::TypeKind::XmlElement);
  });
  EXPECT_EQ(*mirror.read(), doc(title("T"), heading, p("b"), heading));
  EXPECT_EQ(content_key(children[1]), "e:heading{level=2}(t:new|)");
  struct KeyCase {
    Node parent;
    std::size_t index;
    std::string key;
  };
  // Keys join the runs of a text and leave out marks, so "ab" and bold "c" give t:abc. Each
  // child's key is followed by a bar, attributes are listed by name, and an empty text has an
  // empty key.
  const std::vector<KeyCase> keys = {
      {p("ab", bold("c")), 0, "t:abc"},
      {p(""), 0, ""},
      {doc(title(), bullet_list(li(p("x"), p()))), 1,
       "e:bullet_list{}(e:list_item{}(e:paragraph{}(t:x|)|e:paragraph{}()|)|)"},
      {doc(title(), image("a.png")), 1, "e:image{alt=,height=,src=a.png,temp-src=,title=,width=}()"},
      {doc(title(), hr()), 1, "e:horizontal_rule{}()"},
  };
  for (const auto& k : keys) EXPECT_EQ(content_key(pm_children(k.parent)[k.index]), k.key) << k.key;
}

}  // namespace
}  // namespace editor_core::yjs
