/*
 * Keeps a session's editor in step with the page's Yjs document and stores the page when the
 * session ends. A plugin event replaces the remote cursors and, if the document changed, leads to
 * catch_up_with_page, which reads the body from the plugin and applies the difference to the
 * editor state as a remote transaction. The last body and view are remembered so that an unchanged
 * page costs no new transaction. The destructor writes the Yjs bytes and the search record, and
 * moving a session hands that duty to the new one.
 */
#include <editor_headless/session.hpp>

#include <editor_core/core/remote_transaction.hpp>
#include <editor_core/yjs/diff.hpp>

#include <base/log.hpp>

#include <sync_lib/document_search_index.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_stack_local/kv_table.hpp>

#include <cassert>
#include <utility>

namespace editor_headless {

namespace {

constexpr base::Logger kSessionLog{"editor_headless::session"};

using editor_core::model::Node;


// The record's tags: the linked tags' slugs, or the stored record's own list when they
// cannot be read.
sync_lib::DocumentSearchIndex search_record(const DocumentBinding& binding, const Node& document) {
  // The text starts with the title on a line of its own, so "Plan" gives "Plan\n" and then the
  // document's text. A list of slugs that was read but is empty counts as the answer: the stored
  // tags are used only when the read fails. Without a stored record the owner stays empty.
  sync_lib::DocumentSearchIndex record;
  record.document_id = binding.document_id;
  record.title = search_title(document);
  record.content_text = document.text_content();
  if (!record.title.empty()) record.content_text = record.title + "\n" + record.content_text;
  record.modified_hlc = 0;
  auto stored = sync_lib::local_store::get_document(*binding.store, binding.document_id);
  if (stored && *stored) record.owner_name = (*stored)->owner_name;
  if (auto slugs = sync_lib::local_store::document_tag_slugs(*binding.store, binding.document_id)) {
    record.tags = std::move(*slugs);
  } else if (stored && *stored) {
    record.tags = (*stored)->tags;
  }
  return record;
}

std::expected<void, sync_lib::SyncError> write_search_record(const DocumentBinding& binding,
                                                             const sync_lib::DocumentSearchIndex& record) {
  // No JSON means a text in the record was not valid UTF-8, and nothing is written then. The key
  // is the id's plain bytes, so each write for a page goes to the same entry.
  const std::optional<std::string> json = record.to_json();
  if (!json) return std::unexpected(sync_lib::SyncError::json_serialization("a text is not valid UTF-8"));
  const std::string_view key = binding.document_id;
  auto written = binding.store->kv().put(
      sync_stack_local::KvTable::DocumentSearchIndex,
      {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()},
      {reinterpret_cast<const std::uint8_t*>(json->data()), json->size()});
  if (!written) return std::unexpected(sync_lib::from_kv_error(written.error()));
  return {};
}

}  // namespace

std::string search_title(const Node& document) {
  for (const Node& block : document.content()) {
    // The first title or heading decides, even when it is blank: an empty title followed by a
    // heading "Notes" gives an empty result, not "Notes". Text split by marks, such as "Pl" and
    // "an", joins to "Plan".
    if (block.type_name() != "heading" && block.type_name() != "title") continue;
    std::string title;
    for (const Node& child : block.content()) {
      if (child.is_text()) title += child.text_view();
    }
    return title;
  }
  return {};
}

HeadlessSession::HeadlessSession(editor_core::core::EditorCore core, std::optional<DocumentBinding> document)
    : core_(std::move(core)), document_(std::move(document)) {
  // The other methods reach the plugin through this bridge without testing it for null.
  assert(core_.context().bridge != nullptr && "a session needs its collaboration plugin");
}

// The binding is exchanged for nullopt, not just moved: a moved-from optional still counts as
// holding a value, so the old session's destructor would go on to cache a page with an emptied
// binding. With nullopt it returns at once.
HeadlessSession::HeadlessSession(HeadlessSession&& other) noexcept
    : core_(std::move(other.core_)),
      remote_cursors_(std::move(other.remote_cursors_)),
      document_(std::exchange(other.document_, std::nullopt)),
      read_only_(other.read_only_),
      awaits_first_sync_(other.awaits_first_sync_),
      logged_refusal_(other.logged_refusal_),
      caught_up_body_(std::move(other.caught_up_body_)),
      caught_up_view_(std::move(other.caught_up_view_)) {}

HeadlessSession::~HeadlessSession() { cache_and_index(); }

// Two flags change together: the session's own refuses commands and skips the caching at the end,
// and the plugin's is set under its lock because other threads may be using it.
void HeadlessSession::set_read_only(bool read_only) {
  read_only_ = read_only;
  auto lock = plugin()->lock();
  plugin()->plugin(lock).set_read_only(read_only);
}

SessionUpdate HeadlessSession::snapshot(bool presence_only) const {
  return SessionUpdate{
      .state = core_.state(), .remote_cursors = remote_cursors_, .presence_only = presence_only, .handled = true};
}

SessionUpdate HeadlessSession::apply_event(const editor_core::yjs::CollabEvent& event) {
  remote_cursors_ = event.remote_cursors;
  if (!event.presence_only && event.doc) {
    // The guard lasts to the end of this block, so no received update changes the Yjs document
    // between reading the body and bringing the editor to it.
    const auto gate = plugin()->shared_plugin()->hold_received_updates();
    catch_up_with_page();
  }
  return snapshot(event.presence_only);
}

void HeadlessSession::catch_up_with_page() {
  std::optional<Node> body = plugin()->shared_plugin()->read_body_for_editor();
  if (!body) return;
  // Both halves are needed: the body may have changed through others, and the view through a local
  // command, since the last catch-up.
  const bool is_shown = caught_up_body_ && body->is_same(*caught_up_body_) && caught_up_view_ &&
                        core_.state().doc().is_same(*caught_up_view_);
  if (is_shown) return;
  // Local commands reach the Yjs document inside the plugin's apply, so the body holds every
  // one of them: what it holds beyond the editor's document is others' change alone.
  // The state's document always ends with an empty paragraph, which the shared one need
  // not hold: aimed at that, the diff's common suffix reaches to the end instead of
  // stopping at the last block, and a one-character change gives one small step.
  const Node& view = core_.state().doc();
  const Node target = editor_core::model::with_trailing_paragraph(*body, core_.schema());
  // Either form counts as equal. If the body is a title and a paragraph "Hi", a view with one more
  // empty paragraph equals the target, and no transaction is made for a difference that only the
  // editor has.
  if (!editor_core::yjs::diff::nodes_equal(view, *body) && !editor_core::yjs::diff::nodes_equal(view, target)) {
    const editor_core::model::Transaction tr = editor_core::core::remote_doc_transaction(core_.state(), target);
    core_.state().apply_in_place(tr);
  }
  // Recorded even when no transaction was needed, so that the next call can return early. The view
  // is read back from the state after the change, because the state's own document is what the
  // next call compares.
  caught_up_body_ = std::move(body);
  caught_up_view_ = core_.state().doc();
}

std::optional<editor_core::yjs::CollabEventReceiver> HeadlessSession::take_plugin_receiver() {
  auto lock = plugin()->lock();
  return plugin()->plugin(lock).take_event_receiver();
}

void HeadlessSession::cache_and_index() {
  if (!document_) return;
  const DocumentBinding& binding = *document_;
  if (read_only_) {
    kSessionLog.info("Session drop for {} (read-only): skipping cache to avoid persisting rejected edits",
                     binding.document_id);
    return;
  }
  // The lock is held until the function returns, through both writes.
  auto lock = plugin()->lock();
  const std::vector<std::uint8_t> state = plugin()->plugin(lock).get_yjs_state();
  // The search record comes from the editor's document and the cached bytes from the Yjs document.
  // An update received but not yet applied to the editor is therefore in the bytes and not in the
  // record.
  const Node& document = core_.state().doc();
  kSessionLog.info("Session drop for {}: caching {} bytes, doc has {} top-level children", binding.document_id,
                   state.size(), document.child_count());
  // The two writes are independent: if caching fails, the page is still indexed. A destructor has
  // no caller to report to, so either failure ends in the log.
  if (auto cached = sync_lib::local_store::put_document_content(*binding.store, binding.document_id, state); !cached) {
    kSessionLog.warn("Failed to cache document {} on session drop: {}", binding.document_id, cached.error().to_string());
  }
  if (auto indexed = write_search_record(binding, search_record(binding, document)); !indexed) {
    kSessionLog.warn("Failed to index document {} for search on session drop: {}", binding.document_id,
                     indexed.error().to_string());
  }
}

}  // namespace editor_headless
