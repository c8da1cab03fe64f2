// SyncClient: the one object through which the application reaches the sync layer while
// a user is signed in: the local store, the sync engine (which it creates unstarted),
// the collaboration pool (disconnected, with no server until it is configured), the
// HTTP client of the REST calls, the local change channel with its keep-alive receiver,
// the sync engine's change channel, the change announcement, the builders of structural
// operations, and the server's address and the access token. Building it connects
// nothing.
//
//   auto client = co_await SyncClient::create(data_folder / "sync.db");
//   co_await (*client)->set_auth_token(token);
//   co_await (*client)->set_server_url("wss://sync.example/sync");
//   co_await (*client)->collab_pool().set_config("wss://collab.example", token);
//   (*client)->start_engine();
//
// Change channels never make a writer wait: an event that cannot be queued (nobody
// subscribed, queue full, channel closed) is logged and dropped.
//
// Thread-safety: shared through std::shared_ptr; every operation may be called from any
// thread at the same time. A builder returns after its operations are logged and
// applied; its steps are not atomic against other writers.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/client.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/rw_lock.hpp"
#include "runtime/task.hpp"
#include "sync_lib/account_records.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/datasource_snapshot.hpp"
#include "sync_lib/hlc.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/permission_records.hpp"
#include "sync_lib/sync_engine_timings.hpp"
#include "sync_lib/sync_event.hpp"
#include "sync_stack_local/kv_store.hpp"
#include "sync_stack_local/transport.hpp"

namespace sync_lib {

class SyncEngine;

using ChangeSender = runtime::broadcast::Sender<SyncEvent>;
using ChangeKeepalive = runtime::broadcast::InactiveReceiver<SyncEvent>;

namespace sync_client {

inline constexpr std::size_t local_change_capacity = 100;
inline constexpr std::size_t remote_change_capacity = 512;

// Offers the event to the channel without waiting and logs the outcome under
// "sync_lib::sync_client": an info line with the event's short rendering and a debug line
// with the whole event, then a debug line when queued, or a warning with the short
// rendering when the channel is closed, has no active receiver, or is full (checked in
// that order). Never fails its caller.
void emit_local_change(ChangeSender& channel, SyncEvent event);

// The REST API's base URL for a sync WebSocket URL: "wss://" becomes "https://", then
// "ws://" becomes "http://", and every trailing "/sync" is removed.
std::string rest_base_url(std::string_view sync_url);

}  // namespace sync_client

// Why the user search failed, as its caller shows it: the HTTP client's description when
// the request was not answered (or its answer broke off), "HTTP {status}: {body}" for a
// status outside 200-299, the JSON reader's description for an answer that does not read.
struct UserSearchError {
  enum class Kind : std::uint8_t { Transport, Status, Decode };
  Kind kind = Kind::Transport;
  std::string message;

  const std::string& to_string() const { return message; }
  friend bool operator==(const UserSearchError&, const UserSearchError&) = default;
};

// What a sync client is built with besides its store; the defaults are the product's.
struct SyncClientOptions {
  // Stamps the operations; none: a clock over the real wall clock.
  std::shared_ptr<Hlc> clock;
  // The sync engine's and the collaboration pool's transports; none: a new WebSocket
  // transport each.
  std::shared_ptr<sync_stack_local::Transport> sync_transport;
  std::shared_ptr<sync_stack_local::Transport> collab_transport;
  // The REST calls' limits: connecting, each wait for data (`idle`), and each request
  // with its whole answer (`total`: one that runs longer is dropped and fails with a
  // Network error).
  http::Limits rest_limits;
  // The sync engine's waits (tests and test programs shorten them).
  SyncEngineTimings engine_timings;
  // The pause between two looks at the operation log while waiting for a document's
  // creation to be acknowledged (wait_for_document_synced); none: runtime::sleep.
  std::function<runtime::Task<void>(std::chrono::milliseconds)> log_poll_sleep;
};

class SyncClient {
 public:
  // Opens the store file at `path` and builds the client over it (open). A store that
  // cannot be opened is Other with the store error's text.
  static runtime::Task<SyncResult<std::shared_ptr<SyncClient>>> create(std::filesystem::path path);

  // Opens the local store over `kv`, creates both change channels, neither with an
  // active receiver, the sync engine, stopped, and the collaboration pool, disconnected.
  // Fails with the store's opening error.
  static SyncResult<std::shared_ptr<SyncClient>> open(sync_stack_local::SharedKvStore kv,
                                                      SyncClientOptions options = {});

  SyncClient(const SyncClient&) = delete;
  SyncClient& operator=(const SyncClient&) = delete;

  const SharedLocalStore& local_store() const { return local_store_; }
  const std::shared_ptr<SyncEngine>& engine() const { return engine_; }
  // Copies share the pool. The application gives it its server and token (set_config).
  const CollaborationPool& collab_pool() const { return collab_pool_; }

  // Starts the sync engine's connection loop on the runtime of the calling thread
  // (SyncEngine::start); stopping is SyncEngine::stop.
  void start_engine();

  // The access token of the sync connection and of the REST calls; empty until set.
  runtime::Task<void> set_auth_token(std::string token);
  runtime::Task<std::string> auth_token();
  // The sync WebSocket URL; the REST base URL is derived from it (rest_base_url). Both
  // are read at the next use: a live connection goes on with the old one.
  runtime::Task<void> set_server_url(std::string url);
  runtime::Task<std::string> api_base_url();

  // ---- Account REST calls: each awaits the current token and sends it as a bearer token
  // (an empty one too), holds the REST base URL for reading until it has finished with
  // the answer (so a new address waits for the calls in flight), escapes the ids it puts
  // in the path, sends texts as a compact JSON body, follows redirects (the token stays
  // with the API's host), and runs under the total limit without retrying. A failure is a
  // Network error: "HTTP {status}: {body}" for a status outside 200-299 (the body empty
  // when it cannot be read), "error decoding response body" for an answer that does not
  // read strictly (account_records.hpp), otherwise the HTTP client's description. Calls
  // that return nothing never read a successful answer's body. ----

  // The organisation's members, pending role grants, roles, default role and the caller's
  // role.
  runtime::Task<SyncResult<MembersData>> get_members_data(std::string org_id);
  // The workspace's roles with their member counts, its default role and the caller's.
  runtime::Task<SyncResult<PreferencesDataV2>> get_preferences_data_v2(std::string org_id);
  // The new role's id: the answer's top-level "id" text, else "Missing role id in response".
  runtime::Task<SyncResult<std::string>> create_role(std::string org_id, std::string name);
  runtime::Task<SyncResult<void>> rename_role(std::string org_id, std::string role_id, std::string new_name);
  runtime::Task<SyncResult<void>> delete_role(std::string org_id, std::string role_id);
  runtime::Task<SyncResult<void>> set_default_role(std::string org_id, std::string role_id);
  // In the server's order.
  runtime::Task<SyncResult<std::vector<RoleMemberEntry>>> list_role_members(std::string org_id, std::string role_id);
  runtime::Task<SyncResult<void>> invite_member(std::string org_id, std::string email, std::string role_id);
  runtime::Task<SyncResult<void>> update_member_role(std::string org_id, std::string user_id, std::string role_id);
  runtime::Task<SyncResult<void>> remove_member(std::string org_id, std::string user_id);
  // Withdraws an invitation.
  runtime::Task<SyncResult<void>> delete_pending_role(std::string org_id, std::string invitation_id);
  // The workspaces of the signed-in user, with the user's role in each.
  runtime::Task<SyncResult<std::vector<UserOrgEntry>>> list_user_orgs();

  // ---- Resource access: `kind` is "org", "space", "collection" or "document", and both it
  // and the id are escaped into the path like every id. ----

  // The resource's access list, in the server's order. A request that is not answered
  // fails with "list_permissions GET {url} failed: {the client's full description}".
  runtime::Task<SyncResult<std::vector<PermissionEntry>>> list_permissions(std::string kind, std::string id);
  // How many permissions the resource inherits from the levels above it.
  runtime::Task<SyncResult<std::uint64_t>> get_inherited_count(std::string kind, std::string id);
  runtime::Task<SyncResult<std::vector<RoleOverridePermissionEntry>>> list_role_permissions(std::string kind,
                                                                                            std::string id);
  // The level is sent as given.
  runtime::Task<SyncResult<void>> grant_role_permission(std::string kind, std::string id, std::string role_id,
                                                        std::string level);
  runtime::Task<SyncResult<void>> update_role_permission(std::string kind, std::string id, std::string role_id,
                                                         std::string level);
  runtime::Task<SyncResult<void>> remove_role_permission(std::string kind, std::string id, std::string role_id);
  // Sends the changes as one batch; the answer holds one result per change. A change that
  // failed is reported in its result, not as the call's error.
  runtime::Task<SyncResult<std::vector<BatchChangeResult>>> batch_update_permissions(std::string kind, std::string id,
                                                                                      std::vector<BatchChange> changes);

  // True once the local operation log holds no creation of the document that is neither
  // acknowledged nor undone, looking again after each pause of 50 ms (the last one
  // shortened to what is left) until `budget` is spent: only the pauses count against it,
  // so 5 s allow 101 looks. False when the budget runs out, or when the log cannot be read
  // or an entry it reaches does not decode (logged as a warning). Never fails.
  runtime::Task<bool> wait_for_document_synced(std::string document_id, std::chrono::milliseconds budget);

  // The people of the workspace whose name or e-mail matches `query`, in the server's
  // order: GET "/api/users/search?q={query}&org_id={org_id}", both values escaped, with
  // the bearer token (an empty one too), the base URL held as the account calls hold it.
  runtime::Task<std::expected<std::vector<UserSearchResult>, UserSearchError>> search_users(std::string query,
                                                                                             std::string org_id);

  // The server's current snapshot of a datasource: none when the server answers 204 (not
  // ready), else the file named by the answer, downloaded without the token (following
  // redirects, http and https only) and returned as received, with its cursor.
  runtime::Task<SyncResult<std::optional<DatasourceSnapshot>>> fetch_datasource_snapshot(std::string datasource_id);

  // The local change channel: room for 100 events, a full queue refuses new ones. The
  // keep-alive receiver holds it open and never reads; subscribers activate copies of it.
  ChangeSender& local_change_tx() { return local_change_tx_; }
  const ChangeKeepalive& local_change_keepalive() const { return local_change_keepalive_; }

  // The sync engine's change channel: room for 512 events; an awaiting send fails at once
  // when nobody listens instead of waiting for a receiver.
  ChangeSender& remote_change_tx() { return remote_change_tx_; }
  const ChangeKeepalive& remote_change_keepalive() const { return remote_change_keepalive_; }

  // Announces a change made on this device on the local change channel (see
  // sync_client::emit_local_change).
  void emit_local_change(SyncEvent event);

  // The stream of every change, local and remote: a new channel (room for 100) that a
  // merge task, started on the caller's runtime, fills from both change channels, taking
  // from them in turn so that a busy one cannot starve the other. While the stream is
  // full the task waits, and the change channels fill up behind it (their announcements
  // are then dropped). The task ends when both change channels have closed; dropping the
  // returned receiver does not end it (each event it cannot forward is logged and
  // dropped). Each call makes another stream and task. Without a runtime on the calling
  // thread no task starts and the stream ends at once.
  runtime::broadcast::Receiver<SyncEvent> subscribe_changes();

  // ---- Builders: one call is one undo step. Each draws a new id (creations) and a new
  // undo group id (a bare UUID text shared by the call's operations), submits, then
  // announces what the store now holds. A submission error is returned unchanged and
  // nothing is announced; a failed read-back after a successful submission is not an
  // error, the announcement is skipped (a tag change announces an empty slug list). ----

  // SpaceCreated; returns the new id.
  SyncResult<std::string> create_space(std::string org_id, std::string name, std::string slug);
  // SpaceUpdated.
  SyncResult<void> rename_space(std::string id, std::string name, std::string slug);
  // SpaceDeleted with the id.
  SyncResult<void> delete_space(std::string id);

  // The space's name travels with the collection ("Unknown Space" when the space is not
  // stored); a failure to read the space is returned before anything is submitted.
  // CollectionCreated; returns the new id.
  SyncResult<std::string> create_collection(std::string org_id, std::string space_id, std::string name,
                                            std::string slug);
  // CollectionUpdated.
  SyncResult<void> rename_collection(std::string id, std::string name, std::string slug);
  // CollectionDeleted with the id.
  SyncResult<void> delete_collection(std::string id);

  // A document in a collection (no organisation id); DocumentCreated; returns the new id.
  SyncResult<std::string> create_document(std::string collection_id, std::string title);
  // A document outside any collection; DocumentCreated; returns the new id.
  SyncResult<std::string> create_standalone_document(std::string title, std::string org_id);
  // DocumentUpdated, each. Renaming a database's page renames the database as well.
  SyncResult<void> rename_document(std::string id, std::string title);
  SyncResult<void> trash_document(std::string id);
  SyncResult<void> restore_document(std::string id);
  // Only a document in the trash is removed; DocumentDeleted is announced only when the
  // document is gone from the store afterwards.
  SyncResult<void> delete_document(std::string id);

  // The tag gets its id when the operation is applied; TagCreated with the tag found by
  // organisation, slug and collection (none when collection_id is empty).
  SyncResult<void> create_tag(std::string collection_id, std::string name, std::string slug, std::string color,
                              std::string org_id);
  // DocumentTagsChanged with the document's tag slugs after the change, each.
  SyncResult<void> add_tag_to_document(std::string document_id, std::string tag_slug);
  SyncResult<void> remove_tag_from_document(std::string document_id, std::string tag_slug);

 private:
  SyncClient(SharedLocalStore store, ChangeSender local_tx, ChangeKeepalive local_keepalive,
             ChangeSender remote_tx, ChangeKeepalive remote_keepalive, SyncClientOptions options);

  // Submits under a new undo group.
  SyncResult<std::uint64_t> submit(op_schema::Op op);
  void announce_document_tags(std::string document_id);
  enum class SuccessBody : std::uint8_t { Drop, Read };
  // The account REST call to base URL + `path`: the body of a 2xx answer when asked to
  // read it, else empty.
  // `unsent_prefix`, when given, names a request that got no answer in full:
  // "{prefix} {url} failed: {the client's full description}".
  runtime::Task<SyncResult<std::string>> account_call(std::string method, std::string path,
                                                      std::optional<std::string> json_body, SuccessBody success_body,
                                                      std::string_view unsent_prefix = {});
  runtime::Task<SyncResult<void>> account_write(std::string method, std::string path,
                                                std::optional<std::string> json_body);
  runtime::Task<SyncResult<DatasourceSnapshot>> download_snapshot(std::string url, std::int64_t cursor);

  SharedLocalStore local_store_;
  ChangeSender local_change_tx_;
  ChangeKeepalive local_change_keepalive_;
  ChangeSender remote_change_tx_;
  ChangeKeepalive remote_change_keepalive_;
  std::shared_ptr<SyncEngine> engine_;
  CollaborationPool collab_pool_;
  runtime::RwLock<std::string> api_base_url_;
  http::Client http_client_;
  std::function<runtime::Task<void>(std::chrono::milliseconds)> log_poll_sleep_;
};

using SharedSyncClient = std::shared_ptr<SyncClient>;

}  // namespace sync_lib
