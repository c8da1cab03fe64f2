// Opening a page as a session: online (its cached state, the collaboration pool's
// subscription, the plugin attached and asked to sync) or offline from the cache alone;
// the state of a new page; the stand-in document of a page that gives nothing usable.
// The builder's operations run on the caller's thread or task; log target
// editor_headless::builder.
#pragma once

#include <editor_headless/session.hpp>

#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/yjs/error.hpp>

#include <runtime/task.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace editor_headless {

// Why a page could not be opened: the store's or the pool's error, or the cached state's.
class BuildError {
 public:
  BuildError(sync_lib::SyncError error) : error_(std::move(error)) {}          // NOLINT(google-explicit-constructor)
  BuildError(editor_core::yjs::YjsError error) : error_(std::move(error)) {}   // NOLINT(google-explicit-constructor)
  // The wrapped error's display text.
  std::string message() const;
  const sync_lib::SyncError* sync_error() const { return std::get_if<sync_lib::SyncError>(&error_); }
  const editor_core::yjs::YjsError* yjs_error() const { return std::get_if<editor_core::yjs::YjsError>(&error_); }

 private:
  std::variant<sync_lib::SyncError, editor_core::yjs::YjsError> error_;
};

// What the online build needs of the collaboration pool (CollaborationPool, or a fake).
class DocumentPool {
 public:
  virtual ~DocumentPool() = default;
  virtual runtime::Task<std::expected<std::shared_ptr<sync_lib::ConnectionHandle>, sync_lib::SyncError>> subscribe(
      std::string document_id) = 0;
  virtual runtime::Task<void> send_sync_step1(std::string document_id) = 0;
  // Drops the document's subscription; what a caller does with a build it gave up on. Nothing by default.
  virtual runtime::Task<void> unsubscribe(std::string document_id);
};

// The application's pool.
class CollaborationDocumentPool final : public DocumentPool {
 public:
  explicit CollaborationDocumentPool(sync_lib::CollaborationPool pool) : pool_(std::move(pool)) {}
  runtime::Task<std::expected<std::shared_ptr<sync_lib::ConnectionHandle>, sync_lib::SyncError>> subscribe(
      std::string document_id) override;
  runtime::Task<void> send_sync_step1(std::string document_id) override;
  runtime::Task<void> unsubscribe(std::string document_id) override;

 private:
  sync_lib::CollaborationPool pool_;
};

namespace builder {

// The extensions every editor of the application uses, in their fixed order.
std::vector<editor_core::extensions::ExtensionPtr> default_extensions();

// A title and a paragraph, each holding one empty text node. The schema must have doc,
// title, paragraph and text.
editor_core::model::Node empty_document(const editor_core::model::Schema& schema);

// The whole Yjs state of a new page with `title` and an empty paragraph.
std::vector<std::uint8_t> seed_new_document(std::string_view title);

// The page from its cached state alone, with a detached plugin.
std::expected<HeadlessSession, BuildError> build_collaborative_editor(
    std::span<const editor_core::extensions::ExtensionPtr> extensions, std::string document_id,
    std::shared_ptr<sync_lib::LocalStore> store, editor_core::core::EditorProviders providers = {});

}  // namespace builder

struct SessionBuilder {
  // The page online: read its cached state, subscribe, apply the state, attach the
  // connection (offline state pending exactly when a state was cached), ask the server
  // for its state, and open the editor on what the page holds. The cached entry is
  // deleted at the first sync; the session writes it back when it ends.
  static runtime::Task<std::expected<HeadlessSession, BuildError>> build(
      std::vector<editor_core::extensions::ExtensionPtr> extensions, std::string document_id,
      std::shared_ptr<DocumentPool> pool, std::shared_ptr<sync_lib::LocalStore> store, std::string user_name,
      std::string user_color, editor_core::core::EditorProviders providers);
};

}  // namespace editor_headless
