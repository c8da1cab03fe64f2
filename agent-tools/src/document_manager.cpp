#include <agent_tools/document_manager.hpp>

#include <agent_tools/stub_providers.hpp>

#include <base/log.hpp>
#include <base/uuid.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

namespace agent_tools {

namespace {

constexpr base::Logger kManagerLog{"agent_tools::document_manager"};

// The update channel has no waiting receive on the runtime: while nothing is ready the wait
// looks again this often. Short beside the round trip of a first sync.
constexpr std::chrono::milliseconds kPollInterval{5};

bool carries_document(const editor_core::yjs::CollabEvent& event) { return !event.presence_only && event.doc; }

// Whether the session's plugin has had the server's answer to its first sync. An answer that
// brings nothing new (the empty page of a document nobody has written yet, or what the cache
// already held) sends no document over the update channel, so the channel alone cannot tell.
bool plugin_synced(const editor_headless::HeadlessSession& session) {
  return session.plugin()->shared_plugin()->has_synced();
}

// After the plugin's first sync: the session takes the plugin's page unless it is empty, in
// which case the session's own page (the cache's, or the stand-in with the stored title)
// stays. The plugin marks itself synced just before it sends the changed document, so the
// document is read here rather than waited for; the event that follows changes nothing.
void take_synced_page(editor_headless::HeadlessSession& session) {
  auto page = session.plugin()->shared_plugin()->get_doc_from_ydoc();
  if (!page || page->child_count() == 0) return;
  editor_core::yjs::CollabEvent event;
  event.doc = std::move(*page);
  event.remote_cursors = session.remote_cursors();
  session.apply_event(event);
}

}  // namespace

DocumentManager::DocumentManager(DocumentSessionInputs inputs, SessionOpener opener)
    : extensions_(editor_headless::builder::default_extensions()),
      inputs_(std::move(inputs)),
      opener_(std::move(opener)) {
  if (!opener_) {
    opener_ = [](const DocumentManager& manager, std::string document_id) {
      return manager.build_session(std::move(document_id));
    };
  }
}

DocumentManager::~DocumentManager() = default;

runtime::Task<std::expected<OpenedSession, editor_headless::BuildError>> DocumentManager::build_session(
    std::string document_id) const {
  auto built = co_await editor_headless::SessionBuilder::build(
      extensions_, std::move(document_id), inputs_.pool, inputs_.local_store, std::string(kUserName),
      std::string(kUserColor), document_manager::stub_providers());
  if (!built) co_return std::unexpected(std::move(built.error()));
  OpenedSession opened{std::make_unique<editor_headless::HeadlessSession>(std::move(*built)), std::nullopt};
  opened.updates = opened.session->take_plugin_receiver();
  co_return opened;
}

runtime::Task<std::expected<void, ToolError>> DocumentManager::run_on_document(std::string reference,
                                                                               DocumentAccess access,
                                                                               SessionWork work) {
  auto resolved = resolve_document_ref(reference);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const std::string document_id = std::move(*resolved);
  if (!base::is_uuid_text(document_id)) {
    co_return std::unexpected(ToolError(
        ToolErrorKind::InvalidRequest,
        fmt::format("'{}' is not a valid document ID. Use a #N reference from list_documents (e.g. '#3') or a full "
                    "UUID like 'a1b2c3d4-e5f6-7890-abcd-ef1234567890'. Call list_documents to get the list of "
                    "documents with their references.",
                    document_id)));
  }

  {
    std::lock_guard lock(session_cache_mutex_);
    if (auto found = session_cache_.find(document_id); found != session_cache_.end()) {
      CachedSession& cached = found->second;
      std::size_t applied = 0;
      while (cached.updates) {
        auto event = cached.updates->try_recv();
        if (!event) break;
        cached.session->apply_event(*event);
        cached.holds_page = cached.holds_page || carries_document(*event);
        ++applied;
      }
      if (applied > 0) kManagerLog.debug("agent-tools: drained {} buffered update(s) for {}", applied, document_id);
      if (!cached.holds_page && plugin_synced(*cached.session)) {
        take_synced_page(*cached.session);
        cached.holds_page = true;
      }
      co_return run_cached(document_id, cached, access, work);
    }
  }

  auto opened = co_await opener_(*this, document_id);
  if (!opened) {
    co_return std::unexpected(ToolError::document_not_found(fmt::format("{}: {}", document_id, opened.error().message())));
  }
  assert(opened->session != nullptr);
  // A session opened from the local cache shows the page already; one without waits for
  // the server's copy.
  const bool holds_page = !opened->session->awaits_first_sync();
  CachedSession fresh{std::move(opened->session), std::move(opened->updates), holds_page};
  // A page this thread has just made holds what the server will have: nothing to wait for.
  const bool made_here = created_.contains(document_id);
  if (fresh.updates && !(made_here && fresh.holds_page)) co_await wait_for_first_sync(document_id, fresh);

  std::lock_guard lock(session_cache_mutex_);
  // Should the document have been opened meanwhile, the session already cached stays.
  auto [entry, inserted] = session_cache_.try_emplace(document_id, std::move(fresh));
  co_return run_cached(document_id, entry->second, access, work);
}

std::expected<void, ToolError> DocumentManager::run_cached(const std::string& document_id, CachedSession& cached,
                                                           DocumentAccess access, const SessionWork& work) {
  if (access == DocumentAccess::Write && !cached.holds_page) {
    return std::unexpected(ToolError::document_not_found(document_id + ": document not yet synchronised"));
  }
  if (access == DocumentAccess::Write && write_observer_) write_observer_(document_id, *cached.session);
  work(*cached.session);
  return {};
}

runtime::Task<void> DocumentManager::wait_for_first_sync(const std::string& document_id, CachedSession& fresh) {
  const base::Clock& clock = runtime::Handle::current()->clock();
  const auto deadline = clock.steady_now() + kFirstSyncWait;
  while (true) {
    // What is ready is always taken before the deadline is looked at.
    if (auto event = fresh.updates->try_recv()) {
      fresh.session->apply_event(*event);
      if (carries_document(*event)) {
        fresh.holds_page = true;
        co_return;
      }
      continue;
    }
    if (plugin_synced(*fresh.session)) {
      // The server answered without a document: its page is what the session shows.
      take_synced_page(*fresh.session);
      fresh.holds_page = true;
      co_return;
    }
    if (fresh.updates->is_closed()) {
      kManagerLog.warn("agent-tools: update channel closed before sync for {}", document_id);
      co_return;
    }
    const auto now = clock.steady_now();
    if (now >= deadline) {
      kManagerLog.warn("agent-tools: sync timeout for {} — using cached/default doc", document_id);
      co_return;
    }
    co_await runtime::sleep(std::min<std::chrono::nanoseconds>(kPollInterval, deadline - now));
  }
}

}  // namespace agent_tools
