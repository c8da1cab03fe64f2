// The sync WebSocket's logic without the socket: who is connected, what each connection
// has been acknowledged and which organisations it follows, and what a resume or a push
// does to the log and to every connection's outgoing queue.
//
// One writer lock covers the state file, the heads of the logs and every connection's
// subscriptions. Appending an operation and queueing its acknowledgement and broadcasts
// happen under that lock, and each connection has one first-in first-out queue, so a
// connection sees every organisation's messages in cursor order, replayed ones included.
// SQLite admits one writing transaction at a time, so one lock for all organisations
// costs nothing that per-organisation writers would win back.
//
// Thread-safety: every member function may be called from any thread.
#pragma once

#include "access.hpp"
#include "datasource_files.hpp"
#include "rest_answer.hpp"
#include "state.hpp"

#include <op_schema/records.hpp>
#include <runtime/mpsc.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace devserver {

// One encoded ServerMessage, shared by every connection it goes to.
using Frame = std::shared_ptr<const std::vector<std::uint8_t>>;

// One live connection as the hub sees it. Created by SyncHub::attach; the members past
// the constructor's belong to the hub's writer lock.
class Peer {
 public:
  Peer(std::string user_id, runtime::mpsc::Sender<Frame> outbox)
      : user_id_(std::move(user_id)), outbox_(std::move(outbox)) {}
  const std::string& user_id() const { return user_id_; }

 private:
  friend class SyncHub;
  const std::string user_id_;
  runtime::mpsc::Sender<Frame> outbox_;
  // Operation ids this connection has been acknowledged, so that the client's re-sends
  // of pending operations do not each earn another acknowledgement.
  std::unordered_set<std::string> acked_;
  // Operation ids refused on this connection, with the refusal, refused again when re-sent:
  // the client drops a refused operation when the refusal reaches it, so a re-send that
  // crossed the refusal must not be taken by a server that has changed meanwhile.
  std::unordered_map<std::string, Frame> rejected_;
  std::unordered_set<std::string> orgs_;
  bool is_resumed_ = false;
};

// An organisation's members data as one of its members asks for it.
struct MembersView {
  OrgDirectory directory;
  std::string caller_role_slug;
};

class SyncHub {
 public:
  explicit SyncHub(State state);

  bool has_user(std::string_view user_id);
  // See State::set_picture_origin.
  void set_picture_origin(std::string origin);
  // Whether the user holds any role in the organisation.
  bool is_member(const std::string& org_id, const std::string& user_id);
  // None when the user is not a member. An error is a failure of the state file.
  std::expected<std::optional<MembersView>, std::string> members_data(const std::string& org_id,
                                                                      const std::string& user_id);
  // The whole Snapshot the user would get at a fresh resume, built again only when the state has changed since it
  // was last built for them. An error is a failure of the state file.
  std::expected<std::shared_ptr<const op_schema::Snapshot>, std::string> snapshot_for(const std::string& user_id);

  // Whether the user may read a datasource: it takes the role of its database (README.md).
  enum class DatasourceAccess {
    Unknown,   // no log has created it
    Gone,      // deleted, or its database is
    Denied,    // the user holds no role on its database
    Readable,
  };
  struct DatasourceHome {
    DatasourceAccess access = DatasourceAccess::Unknown;
    std::string org_id;
  };
  // An error is a failure of the state file.
  std::expected<DatasourceHome, std::string> datasource_access(const std::string& datasource_id,
                                                               const std::string& user_id);
  // What the user may do with a page on the collaboration server (README.md, "Pages on the
  // collaboration server").
  enum class PageAccess {
    Unlogged,   // no log has created it yet: open to any signed-in user
    Gone,       // deleted
    Denied,     // outside its workspace, or no role on it
    ReadOnly,   // a viewer or commenter
    ReadWrite,  // an editor or owner
  };
  // Answers for the same user and page are kept for kPageAccessLifetime by `now` (the
  // server's steady clock); every committed push, access change and account change forgets
  // them all. An error is a failure of the state file.
  static constexpr std::chrono::seconds kPageAccessLifetime{5};
  std::expected<PageAccess, std::string> page_access(const std::string& document_id, const std::string& user_id,
                                                     std::chrono::steady_clock::time_point now);

  // The datasource's entries of the organisation's log after `after` (datasource_files.hpp).
  std::expected<datasource_files::LogSlice, std::string> datasource_log(const std::string& org_id,
                                                                        const std::string& datasource_id,
                                                                        std::uint64_t after);

  // Runs an account request of the REST API on the state, under the writer lock and in
  // one transaction, which commits when `work` succeeds (`is_done`) and is rolled back
  // otherwise. Memberships may change, so the cached roles and page access are
  // forgotten; a follower of `org_id` (empty: none) whose workspace role changed gets a
  // whole Snapshot, and one who left stops following it.
  template <class Work, class IsDone>
  auto with_accounts(const std::string& org_id, Work work, IsDone is_done)
      -> std::expected<decltype(work(std::declval<State&>())), std::string> {
    std::lock_guard lock(writer_);
    roles_.clear();
    auto before = follower_roles(org_id);
    if (!before) return std::unexpected(before.error());
    if (auto begun = state_.begin(); !begun) return std::unexpected("state file: " + begun.error().message);
    auto result = work(state_);
    if (!is_done(result)) {
      state_.rollback();
      return result;
    }
    if (auto committed = state_.commit(); !committed) {
      state_.rollback();
      return std::unexpected("state file: " + committed.error().message);
    }
    roles_.clear();
    page_access_.clear();
    after_membership_change(org_id, *before);
    return result;
  }

  // Runs a request of the access API under the writer lock and in one transaction, which
  // commits when the answer is a success: the operations it asks for are then appended as
  // server entries stamped `stamp` (a hybrid logical clock value) for `caller_id`, broadcast
  // to the organisation with the changed member counts, and each user whose roles changed
  // gets a whole Snapshot.
  std::expected<rest::Answer, std::string> change_access(
      const std::string& caller_id, std::uint64_t stamp,
      const std::function<rest::Answer(State&, access::Changes&)>& work);

  std::shared_ptr<Peer> attach(std::string user_id, runtime::mpsc::Sender<Frame> outbox);
  // Stops every delivery to the peer.
  void detach(Peer& peer);

  // Queues what the connection has missed (a snapshot first when it lacks a cursor) and
  // subscribes it to its organisations. An error is a failure of the state file.
  std::expected<void, std::string> resume(Peer& peer, const op_schema::ResumeFrom& resume);
  // Handles the entries in order and queues an Ack or Reject for each (none for a re-sent
  // entry this connection was already acknowledged), and the broadcasts. The entries are
  // durable before any answer is queued; on an error none is queued.
  std::expected<void, std::string> push(Peer& peer, const op_schema::PushOps& push);

 private:
  struct Batch;
  std::expected<void, std::string> push_entry(Peer& peer, const op_schema::LogEntry& entry, Batch& batch);
  // Appends the entry at the organisation's next cursor and applies it; queues its
  // broadcast in the batch.
  sqlite::Result<std::uint64_t> append_entry(const std::string& org_id, const op_schema::LogEntry& entry,
                                             const std::string& author_id, bool is_personal, Batch& batch);
  // After a commit: the batch's heads, then its answers (to `pusher`, when there is one)
  // and broadcasts in order.
  void deliver_batch(Peer* pusher, Batch& batch);
  // The workspace role of each user following the organisation (none for an empty id).
  std::expected<std::unordered_map<std::string, std::optional<std::string>>, std::string> follower_roles(
      const std::string& org_id);
  void after_membership_change(const std::string& org_id,
                               const std::unordered_map<std::string, std::optional<std::string>>& before);
  // A whole Snapshot to every connection following the organisation whose user `is_due`.
  void send_snapshots(const std::string& org_id, const std::function<bool(const std::string& user_id)>& is_due);
  sqlite::Result<std::optional<std::string>> resolve(const op_schema::op::Variant& op);
  sqlite::Result<std::uint64_t> head(const std::string& org_id, const Batch& batch);
  sqlite::Result<bool> has_org(const std::string& org_id);
  sqlite::Result<std::optional<std::string>> role_of(const std::string& org_id, const std::string& user_id);
  void subscribe(Peer& peer, const std::string& org_id);
  void deliver(Peer& peer, const Frame& frame);

  std::mutex writer_;
  State state_;
  std::unordered_map<std::string, std::uint64_t> heads_;
  // Memberships change only by a CreateOrg while the server runs, so every push need not
  // ask the state file again. Keyed by organisation id, a newline, user id.
  std::unordered_map<std::string, std::optional<std::string>> roles_;
  std::unordered_set<std::string> known_orgs_;
  // page_access answers, keyed by user id, a newline, document id.
  struct CachedPageAccess {
    PageAccess access;
    std::chrono::steady_clock::time_point at;
  };
  std::unordered_map<std::string, CachedPageAccess> page_access_;
  std::unordered_map<std::string, std::vector<Peer*>> subscribers_;
  std::unordered_map<std::string, std::vector<Peer*>> peers_by_user_;
  // The last Snapshot built for each user, with the state's change count then.
  struct BuiltSnapshot {
    std::int64_t changes = -1;
    std::shared_ptr<const op_schema::Snapshot> snapshot;
  };
  std::unordered_map<std::string, BuiltSnapshot> snapshots_;
};

}  // namespace devserver
