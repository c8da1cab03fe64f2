/*
 * Assembles a HeadlessSession from a page's stored Yjs state, either offline or joined to a
 * document pool. Both routes make a schema from the extensions, read the cached bytes, apply them
 * to a new CollaborationPlugin and end in open_session, which reads the plugin's document into an
 * editor state and ties state, bridge and session to that one plugin. The pooled route also gives
 * the plugin its awareness and connection, in an order that matters. A failed cache read,
 * subscription or apply comes back as a BuildError, while a schema without a basic node type ends
 * the process.
 */
#include <editor_headless/builder.hpp>

#include <editor_headless/pool_connection.hpp>

#include <editor_core/core/collaboration_bridge.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/search.hpp>
#include <editor_core/yjs/plugin.hpp>

#include <base/log.hpp>
#include <sync_lib/entity_reads.hpp>

#include <cassert>
#include <cstdlib>
#include <utility>

namespace editor_headless {

namespace {

constexpr base::Logger kBuilderLog{"editor_headless::builder"};

using editor_core::model::Node;
using editor_core::model::NodeTypePtr;
using editor_core::model::Schema;
using editor_core::yjs::CollaborationPlugin;

// Looks a type up that the caller cannot do without. A missing one is a mistake in the program's
// extensions, not a condition of the page, so the process stops here instead of passing a null
// type on to NodeType::create.
NodeTypePtr required_type(const Schema& schema, std::string_view name) {
  NodeTypePtr type = schema.find_node_type(name);
  if (!type) {
    kBuilderLog.error("The schema has no node type {}", name);
    std::abort();
  }
  return type;
}

// A doc holding a title with `title_text` and an empty paragraph.
Node titled_document(const Schema& schema, std::string title_text) {
  const NodeTypePtr text = required_type(schema, "text");
  const NodeTypePtr title = required_type(schema, "title");
  const NodeTypePtr paragraph = required_type(schema, "paragraph");
  const NodeTypePtr doc = required_type(schema, "doc");
  return editor_core::model::NodeType::create(
      doc, {},
      {editor_core::model::NodeType::create(title, {}, {Node::text(text, std::move(title_text))}),
       editor_core::model::NodeType::create(paragraph, {}, {Node::text(text, "")})});
}

// The page's title as the workspace lists it. A page whose body holds nothing yet (made where no body was written,
// or not yet synchronised) shows it in its title line, so that the page and the list agree; it reaches the shared
// document with the first edit, which writes the whole page.
std::string stored_title(const sync_lib::LocalStore* store, const std::string& document_id) {
  // A null store, a failed read and a page without a record all give an empty title: opening the
  // page goes on with a blank title line.
  if (store == nullptr) return {};
  auto document = sync_lib::local_store::get_document(*store, document_id);
  if (!document || !*document) return {};
  return (*document)->title;
}

// The editor on what the plugin's document holds: undo enabled, the caret at the end, the
// two initialising transactions applied, the session bound to the page.
HeadlessSession open_session(std::span<const editor_core::extensions::ExtensionPtr> extensions, const Schema& schema,
                             const std::shared_ptr<CollaborationPlugin>& plugin, std::string document_id,
                             std::shared_ptr<sync_lib::LocalStore> store, editor_core::core::EditorProviders providers) {
  plugin->enable_undo();
  auto read = plugin->get_doc_from_ydoc();
  Node document = read && read->child_count() > 0 ? std::move(*read)
                                                  : titled_document(schema, stored_title(store.get(), document_id));
  // Taken before the document is moved into the state. The position is the one just after the last
  // block: a title "Hi" (size 4) and an empty paragraph (size 2) make a document of size 8, so the
  // caret is at 7. The session moves such a caret into the block's content before it types or runs
  // a key.
  const std::size_t end = document.node_size() - 1;
  auto state = editor_core::model::EditorState::create(
      std::move(document), schema, std::pair{end, end},
      {plugin, std::make_shared<editor_core::model::search::SearchPlugin>()});
  // These transactions carry only a meta value and no step, so they tell the state's plugins about
  // the start without changing the document.
  for (const auto& [key, value] : {std::pair{"init", "sync"}, std::pair{"collab-mark-initialized", "true"}}) {
    editor_core::model::Transaction tr = state.tr();
    tr.set_meta(key, value);
    state.apply_in_place(tr);
  }
  // The bridge wraps the same plugin object that the state runs its transactions through, so what
  // the session does by way of the bridge and what an edit does meet in one Yjs document. The id
  // is copied here because the binding below still needs it.
  editor_core::core::EditorCore core(extensions, std::move(state),
                                     {std::make_shared<editor_core::core::CollaborationBridge>(plugin),
                                      std::move(providers), document_id});
  return HeadlessSession(std::move(core), DocumentBinding{std::move(document_id), std::move(store)});
}

}  // namespace

std::string BuildError::message() const {
  // The error is one of two kinds. When sync_error() finds none, the variant has to hold the
  // YjsError, or std::get throws.
  if (const auto* sync = sync_error()) return sync->to_string();
  return std::get<editor_core::yjs::YjsError>(error_).message();
}

runtime::Task<std::expected<std::shared_ptr<sync_lib::ConnectionHandle>, sync_lib::SyncError>>
CollaborationDocumentPool::subscribe(std::string document_id) {
  // The id is taken by value in these coroutines, so that it lives in the coroutine's frame for as
  // long as the pool's task is suspended.
  co_return co_await pool_.subscribe(std::move(document_id));
}

runtime::Task<void> CollaborationDocumentPool::send_sync_step1(std::string document_id) {
  co_await pool_.send_sync_step1(std::move(document_id));
}

runtime::Task<void> CollaborationDocumentPool::unsubscribe(std::string document_id) {
  co_await pool_.unsubscribe(std::move(document_id));
}

// Does nothing and completes at once, for a pool that has nothing to release for a page.
runtime::Task<void> DocumentPool::unsubscribe(std::string /*document_id*/) { co_return; }

namespace builder {

std::vector<editor_core::extensions::ExtensionPtr> default_extensions() {
  return editor_core::extensions::default_extensions();
}

Node empty_document(const Schema& schema) { return titled_document(schema, ""); }

// Makes the Yjs bytes of a new page by running a real plugin over a small document, so they have
// the form that plugin writes for any other page. The schema names only the four types
// titled_document asks for, and its "title block+" is met by the one title and one paragraph.
std::vector<std::uint8_t> seed_new_document(std::string_view title) {
  using editor_core::model::NodeType;
  using editor_core::model::NodeTypeSpec;
  // Only what a new page holds: its title and one paragraph.
  const Schema seed({NodeType::make(NodeTypeSpec{.name = "doc", .content = "title block+"}),
                     NodeType::make(NodeTypeSpec{.name = "title", .content = "inline*", .defining = true}),
                     NodeType::make(NodeTypeSpec{.name = "paragraph", .group = "block"}),
                     NodeType::make(NodeTypeSpec{.name = "text", .is_text = true, .is_inline = true})},
                    {});
  CollaborationPlugin plugin(seed);
  if (!plugin.populate_from_doc(titled_document(seed, std::string(title)))) {
    kBuilderLog.error("populate_from_doc should succeed for initial doc");
    std::abort();
  }
  return plugin.get_yjs_state();
}

// Opens a page from the local store alone: no connection and no awareness are set. The session is
// not told to await a first sync, so a page without cached state can be edited at once. `store`
// must not be null, as it is read straight away.
std::expected<HeadlessSession, BuildError> build_collaborative_editor(
    std::span<const editor_core::extensions::ExtensionPtr> extensions, std::string document_id,
    std::shared_ptr<sync_lib::LocalStore> store, editor_core::core::EditorProviders providers) {
  const Schema schema = Schema::from_extensions(extensions);
  auto cached = sync_lib::local_store::get_document_content(*store, document_id);
  if (!cached) return std::unexpected(BuildError(std::move(cached.error())));
  auto plugin = std::make_shared<CollaborationPlugin>(schema);
  if (*cached) {
    kBuilderLog.info("Applying cached state for offline document: {}", document_id);
    if (auto applied = plugin->apply_cached_state(**cached); !applied) {
      return std::unexpected(BuildError(std::move(applied.error())));
    }
  }
  return open_session(extensions, schema, plugin, std::move(document_id), std::move(store), std::move(providers));
}

}  // namespace builder

// Opens a page through the pool. The arguments are values, not references or spans as in the
// offline route, because the coroutine suspends at the pool and the caller's own data may be gone
// when it resumes. The cache is read first, so a store failure ends the call before anything is
// subscribed.
runtime::Task<std::expected<HeadlessSession, BuildError>> SessionBuilder::build(
    std::vector<editor_core::extensions::ExtensionPtr> extensions, std::string document_id,
    std::shared_ptr<DocumentPool> pool, std::shared_ptr<sync_lib::LocalStore> store, std::string user_name,
    std::string user_color, editor_core::core::EditorProviders providers) {
  const Schema schema = Schema::from_extensions(extensions);
  auto cached = sync_lib::local_store::get_document_content(*store, document_id);
  if (!cached) co_return std::unexpected(BuildError(std::move(cached.error())));
  auto handle = co_await pool->subscribe(document_id);
  if (!handle) co_return std::unexpected(BuildError(std::move(handle.error())));

  auto plugin = std::make_shared<CollaborationPlugin>(schema);
  auto awareness = std::make_shared<editor_core::yjs::SharedAwareness>();
  awareness->state.local.name = std::move(user_name);
  awareness->state.local.color = std::move(user_color);
  // Presence goes out under the plugin's own client id, so that a cursor and the edits beside it
  // belong to the same client.
  awareness->state.client_id = plugin->client_id();
  plugin->set_awareness(std::move(awareness));
  // Remembered because it decides three things: whether bytes are applied, what attach_connection
  // is told, and whether editing waits for the server.
  const bool has_cached_state = cached->has_value();
  if (has_cached_state) {
    kBuilderLog.info("Applying cached state for document: {}", document_id);
    if (auto applied = plugin->apply_cached_state(**cached); !applied) {
      co_return std::unexpected(BuildError(std::move(applied.error())));
    }
  }
  // Set before the connection is attached, so that the callback is in place before any sync can
  // complete. It also has to come before `store` is moved into the session below.
  plugin->set_first_sync_callback(sync_lib::first_sync_callback(document_id, store->kv_handle()));
  // The cached state is already in the plugin here, and the sync request goes out only once the
  // plugin has its connection, so the reply has somewhere to arrive.
  plugin->attach_connection(std::make_shared<PoolConnection>(std::move(*handle)), has_cached_state);
  co_await pool->send_sync_step1(document_id);

  HeadlessSession session = open_session(extensions, schema, plugin, document_id, std::move(store), std::move(providers));
  // Without a stored state the editor shows a stand-in until the server's state arrives.
  session.set_awaits_first_sync(!has_cached_state);
  // The move leaves the local session without its page binding, so its destructor caches nothing.
  co_return std::move(session);
}

}  // namespace editor_headless
