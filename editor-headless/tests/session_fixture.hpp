// A session over a plugin with a fake connection, on a local store in memory.
#pragma once

#include <editor_headless/session.hpp>

#include "yjs_plugin_support.hpp"

#include <editor_core/extensions/extension.hpp>
#include <editor_core/yjs/diff.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <crdt/encoding.hpp>

#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editor_headless::test {

using namespace editor_core::test;
using editor_core::yjs::CollabEvent;
using editor_core::yjs::CollaborationPlugin;
using editor_core::yjs::RemoteCursor;
using editor_core::yjs::test::FakeConnection;
using sync_stack_local::KvTable;

// Sets up a HeadlessSession on "page-1" with no network or disk, for test files to share. SetUp
// opens a LocalStore over an in-memory key-value store, and open() then builds a plugin and an
// editor state from the same document and joins them in a session. Remote changes enter through
// the fake connection, wrapped by update_message, and local ones are read back with take_updates.
// Tests can also go beneath the LocalStore to the raw memory store, to make calls fail or to read
// what was written.
inline sync_stack_local::Bytes key_of(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string text_of(const sync_stack_local::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A sync message as the pool hands it over: tag 0, Update, the update's bytes.
inline std::vector<std::uint8_t> update_message(const std::vector<std::uint8_t>& update) {
  crdt::Encoder encoder;
  encoder.write_u8(0);
  encoder.write_var_uint(2);
  encoder.write_var_bytes(update);
  return encoder.take();
}

class SessionFixture : public ::testing::Test {
 public:
  // A failed ASSERT here keeps the test body from running, so tests may use store without checking
  // it.
  void SetUp() override {
    auto opened = sync_lib::LocalStore::open(memory);
    ASSERT_TRUE(opened) << opened.error().to_string();
    store = std::move(*opened);
  }

  // A session on `document`, whose plugin holds the same document and sends to `connection`.
  std::unique_ptr<HeadlessSession> open(const editor_core::model::Node& document, bool bound = true) {
    auto plugin = std::make_shared<CollaborationPlugin>(schema());
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    EXPECT_TRUE(plugin->populate_from_doc(document));
    plugin->attach_connection(connection, false);
    // Throws away whatever filling and attaching the plugin sent, so a test's first take_updates
    // shows its own edits.
    connection->take_updates();
    // Both ends of the selection start at 1, before the first block's opening and not yet inside
    // it. Tests of typing rely on this.
    auto state = editor_core::model::EditorState::create(document, schema(), std::pair{1, 1}, {plugin});
    editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), std::move(state),
                                       {std::make_shared<editor_core::core::CollaborationBridge>(plugin), {}, "page-1"});
    std::optional<DocumentBinding> binding;
    // With bound false the session gets neither a page id nor a store through its binding.
    if (bound) binding = DocumentBinding{"page-1", store};
    return std::make_unique<HeadlessSession>(std::move(core), std::move(binding));
  }

  // Another replica replaces the page's body with `document`; its update reaches `session`
  // as the server passes it on.
  void receive_page(HeadlessSession& session, const editor_core::model::Node& document) {
    CollaborationPlugin peer(schema());
    // The peer must share the session's history. Built from nothing, its body would be merged
    // beside the session's blocks instead of replacing them.
    ASSERT_TRUE(peer.apply_cached_state(session.plugin()->shared_plugin()->get_yjs_state()));
    ASSERT_TRUE(peer.populate_from_doc(document));
    // Sends the peer's whole state rather than a difference; a replica skips the parts it already
    // has.
    connection->deliver(update_message(peer.get_yjs_state()));
  }

  void put_page_record(std::vector<std::string> tags) {
    op_schema::Document record;
    record.id = "page-1";
    record.owner_name = "Ada";
    record.tags = std::move(tags);
    ASSERT_TRUE(store->put_document(record));
  }
  void link_tag(const std::string& id, const std::string& slug) {
    op_schema::Tag tag;
    tag.id = id;
    tag.slug = slug;
    ASSERT_TRUE(store->put_tag(tag));
    // The tag record and its link to the page are separate entries, and this helper writes both.
    ASSERT_TRUE(sync_lib::local_store::put_document_tag(*store, "page-1", id));
  }
  std::optional<std::string> stored(KvTable table) {
    // Reads beneath the LocalStore, so it sees the raw bytes under the page's key. An absent entry
    // gives nullopt, while a failed read fails the test.
    auto value = memory->get(table, key_of("page-1"));
    EXPECT_TRUE(value);
    return *value ? std::optional(text_of(**value)) : std::nullopt;
  }

  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  // Null until SetUp has run.
  std::shared_ptr<sync_lib::LocalStore> store;
  std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>("page-1");
};

// The document holds `expected`'s blocks first (applying a transaction may add an empty
// paragraph at the end).
inline bool holds_blocks(const editor_core::model::Node& actual, const editor_core::model::Node& expected) {
  // Guards the loop, which asks actual for as many children as expected has. Extra blocks at the
  // end are accepted whatever they hold, not just an empty paragraph.
  if (actual.child_count() < expected.child_count()) return false;
  for (std::size_t i = 0; i < expected.child_count(); ++i) {
    if (!editor_core::yjs::diff::nodes_equal(actual.child(i), expected.child(i))) return false;
  }
  return true;
}

// Keeps the text alone, in the order of the capture, so comparing the whole list also proves that
// nothing else was logged.
inline std::vector<std::string> messages(const base::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& event : log.events()) out.push_back(event.message);
  return out;
}

}  // namespace editor_headless::test
