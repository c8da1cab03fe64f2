// The assistant's way into documents: it joins a document's collaboration channel as a
// second collaborator ("AI Agent"), waits once for the server's copy, keeps the session for
// later calls and applies what the server sent in between before each call. It also holds
// the numbered references of the last document listing.
//
// Used on the tool thread only (sessions are bound to it), inside a task of its runtime:
// the first-sync wait follows that runtime's clock, so paused time drives it in tests.
// Log target agent_tools::document_manager.
#pragma once

#include <agent_tools/document_refs.hpp>
#include <agent_tools/error.hpp>

#include <editor_core/extensions/extension.hpp>
#include <editor_core/yjs/connection.hpp>
#include <editor_headless/builder.hpp>
#include <editor_headless/session.hpp>

#include <runtime/task.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_lib/sync_client.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace agent_tools {

// Whether a tool's work changes the document. Writing work never runs on the stand-in page
// of a session that has received nothing yet: its seeded title would be merged into the
// real page as a second one.
enum class DocumentAccess : std::uint8_t { Read, Write };

// What the tool loop hands the manager when it starts.
struct DocumentSessionInputs {
  // The assistant's own collaboration pool.
  std::shared_ptr<editor_headless::DocumentPool> pool;
  // The application's local store: cached document states, and the workspace the listing
  // and workspace tools look in.
  sync_lib::SharedLocalStore local_store;
  // The application's sync client, through which workspace tools submit operations.
  sync_lib::SharedSyncClient sync_client;
  // Handed over by the chat service's start-up; nothing here is bounded by it.
  std::chrono::seconds time_span{300};
};

// A newly opened session and the channel on which its collaboration binding delivers the
// server's updates (none when the session has none).
struct OpenedSession {
  std::unique_ptr<editor_headless::HeadlessSession> session;
  std::optional<editor_core::yjs::CollabEventReceiver> updates;
};

class DocumentManager {
 public:
  static constexpr std::string_view kUserName = "AI Agent";
  static constexpr std::string_view kUserColor = "#888888";
  static constexpr std::chrono::seconds kFirstSyncWait{8};

  // Opens one document's session; `SessionBuilder::build` on the pool and store of the
  // inputs unless a test hands in another.
  using SessionOpener = std::function<runtime::Task<std::expected<OpenedSession, editor_headless::BuildError>>(
      const DocumentManager& manager, std::string document_id)>;

  explicit DocumentManager(DocumentSessionInputs inputs, SessionOpener opener = {});
  ~DocumentManager();
  DocumentManager(const DocumentManager&) = delete;
  DocumentManager& operator=(const DocumentManager&) = delete;

  const std::vector<editor_core::extensions::ExtensionPtr>& extensions() const { return extensions_; }
  const DocumentSessionInputs& inputs() const { return inputs_; }

  // The numbered references: set after every successful listing (also an empty one).
  void set_document_refs(std::vector<std::string> document_ids) { document_refs_.set(std::move(document_ids)); }
  std::expected<std::string, ToolError> resolve_document_ref(std::string_view reference) const {
    return document_refs_.resolve(reference);
  }

  // Runs `work` (returning std::expected<T, ToolError>) on the session of the document that
  // `reference` names, opening and caching the session on first use. Errors: the
  // reference's, an id that is not a UUID, a session that cannot be built, and writing work
  // on a session that holds no page yet ("{id}: document not yet synchronised"; retryable).
  template <class Work>
  runtime::Task<std::invoke_result_t<Work&, editor_headless::HeadlessSession&>> open_document(
      std::string reference, DocumentAccess access, Work work) {
    using Result = std::invoke_result_t<Work&, editor_headless::HeadlessSession&>;
    std::optional<Result> result;
    auto opened = co_await run_on_document(
        std::move(reference), access,
        [&](editor_headless::HeadlessSession& session) { result.emplace(work(session)); });
    if (!opened) co_return Result(std::unexpect, std::move(opened.error()));
    co_return std::move(*result);
  }

  // Called with a session just before writing work runs on it (the tool thread records
  // this way which pages a call changes); none at first.
  using WriteObserver = std::function<void(const std::string& document_id, editor_headless::HeadlessSession&)>;
  void set_write_observer(WriteObserver observer) { write_observer_ = std::move(observer); }

  // Marks a document this thread has just made and whose first state it put in the local
  // cache: its session is written at once, without waiting for the server's first answer.
  void note_created(std::string document_id) { created_.insert(std::move(document_id)); }

  // The builder's session with the assistant's identity and placeholder providers.
  runtime::Task<std::expected<OpenedSession, editor_headless::BuildError>> build_session(
      std::string document_id) const;

 private:
  struct CachedSession {
    std::unique_ptr<editor_headless::HeadlessSession> session;
    std::optional<editor_core::yjs::CollabEventReceiver> updates;
    // The session shows the real page: from the local cache or from the server, not the
    // builder's stand-in.
    bool holds_page = false;
  };
  using SessionWork = std::function<void(editor_headless::HeadlessSession&)>;

  runtime::Task<std::expected<void, ToolError>> run_on_document(std::string reference, DocumentAccess access,
                                                                SessionWork work);
  // Runs the work under the cache's lock; the refusal of writing work first.
  std::expected<void, ToolError> run_cached(const std::string& document_id, CachedSession& cached,
                                            DocumentAccess access, const SessionWork& work);
  runtime::Task<void> wait_for_first_sync(const std::string& document_id, CachedSession& fresh);

  std::vector<editor_core::extensions::ExtensionPtr> extensions_;
  DocumentSessionInputs inputs_;
  SessionOpener opener_;
  std::mutex session_cache_mutex_;
  std::map<std::string, CachedSession, std::less<>> session_cache_;
  DocumentRefs document_refs_;
  WriteObserver write_observer_;
  std::set<std::string, std::less<>> created_;
};

}  // namespace agent_tools
