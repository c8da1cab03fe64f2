/*
 * Keeps the sync connections and the stored state in step: a connection attaches, resumes from the
 * cursors it holds, pushes entries, and hears what others log. The public calls take `writer_`,
 * and helpers such as `head`, `role_of`, `subscribe` and `append_entry` count on it being held,
 * since they touch shared caches and subscriber lists without locking. A push or an access change
 * runs in one transaction and gathers its outcome in a `Batch`, which reaches the peers only after
 * the commit. The caches of roles, known organisations, heads, page access and Snapshots must
 * follow what is committed, so a changed write path has to keep them right too.
 */
#include "sync_hub.hpp"

#include "materialise.hpp"
#include "op_checks.hpp"
#include "op_routing.hpp"
#include "snapshot.hpp"

#include <base/expected.hpp>
#include <base/log.hpp>
#include <base/uuid.hpp>
#include <op_schema/codec.hpp>
#include <sync_lib/datasource_store.hpp>

#include <algorithm>
#include <deque>
#include <utility>
#include <variant>

namespace devserver {
namespace {

using namespace op_schema;

constexpr base::Logger kSyncHubLog{"devserver::sync"};
// The client id of the entries the server makes itself.
constexpr std::string_view kServerClientId = "devserver";

// Wraps one message case and encodes it into an immutable shared buffer, so the same bytes can be
// queued to many peers, or kept and sent again, without a copy.
template <class Case>
Frame frame_of(Case value) {
  ServerMessage message;
  message.message = std::move(value);
  return std::make_shared<const std::vector<std::uint8_t>>(encode(message));
}

Frame reject_frame(const std::string& op_id, std::string_view reason, std::string detail) {
  return frame_of(Reject{op_id, std::string(reason), std::move(detail)});
}

// Roles that may read an organisation but not change it.
bool is_read_only(std::string_view role) { return role == kViewerRole || role == "commenter"; }

std::string describe_state_error(const sqlite::Error& error) { return "state file: " + error.message; }

// "ds:" + datasource id + ":" + a 36-character UUID: the datasource's own organisation.
std::optional<std::string_view> datasource_of_group(std::string_view group) {
  // The colon is located from the end, so a datasource id may itself contain colons. For "ds:abc:"
  // plus 36 characters the size is 43, the colon is at 43 - 36 - 1 = 6, and the id is the 3
  // characters from position 3.
  constexpr std::size_t kUuidText = 36;
  if (!group.starts_with("ds:") || group.size() < 3 + 1 + kUuidText) return std::nullopt;
  const auto colon = group.size() - kUuidText - 1;
  // At the smallest size let through, 40, the computed colon is at 3, directly after "ds:", which
  // would make the id empty; `colon <= 3` refuses that. The UUID's own characters are not
  // examined.
  if (group[colon] != ':' || colon <= 3) return std::nullopt;
  return group.substr(3, colon - 3);
}

}  // namespace

// What one push produces, applied to memory and queued only once its transaction commits.
struct SyncHub::Batch {
  // Holds a pointer to the entry, not a copy, so whatever owns the entry must stay put until
  // `deliver_batch` has run.
  struct Broadcast {
    std::string org_id;
    std::uint64_t cursor = 0;
    bool is_personal = false;
    const LogEntry* entry = nullptr;  // in the push, in `logged`, or in the server's own entries
  };
  // In entry order: a frame for the pusher, or (when `frame` is null) the broadcast of
  // the same index in `broadcasts`.
  struct Item {
    Frame to_pusher;
    // An index and not a pointer, because `broadcasts` is a vector that may reallocate while later
    // entries are added.
    std::size_t broadcast = 0;
  };
  std::vector<Item> items;
  std::vector<Broadcast> broadcasts;
  // The pushed entries as logged (their user the signed-in one); a deque keeps them in place.
  std::deque<LogEntry> logged;
  // The newest cursor this batch has given out in each organisation. `head` looks here first, so
  // with a stored head of 7 two entries of one push get 8 and 9. `heads_` takes these over only
  // after the commit.
  std::unordered_map<std::string, std::uint64_t> heads;
  // Op ids acknowledged or refused in this batch. They stay apart from the peer's own sets until
  // the commit, so a push that is rolled back leaves no memory of answers that were never sent.
  std::unordered_set<std::string> acked;
  std::unordered_map<std::string, Frame> rejected;
  std::vector<std::string> created_orgs;
  // Organisations that gained a space, collection, document or database.
  std::unordered_set<std::string> orgs_with_new_records;
};

SyncHub::SyncHub(State state) : state_(std::move(state)) {}

void SyncHub::set_picture_origin(std::string origin) {
  std::lock_guard lock(writer_);
  state_.set_picture_origin(std::move(origin));
  // Pictures' addresses are in the Snapshots.
  snapshots_.clear();
}

// A failed read is logged and answered like an unknown user, so callers get false in both cases.
bool SyncHub::has_user(std::string_view user_id) {
  std::lock_guard lock(writer_);
  auto found = state_.has_user(user_id);
  if (!found) kSyncHubLog.error("cannot read users: {}", found.error().message);
  return found && *found;
}

bool SyncHub::is_member(const std::string& org_id, const std::string& user_id) {
  std::lock_guard lock(writer_);
  auto role = role_of(org_id, user_id);
  if (!role) kSyncHubLog.error("cannot read roles: {}", role.error().message);
  return role && role->has_value();
}

// Three outcomes: an error when the state cannot be read, an empty optional when the user is not a
// member, and otherwise the directory together with the caller's own role.
std::expected<std::optional<MembersView>, std::string> SyncHub::members_data(const std::string& org_id,
                                                                             const std::string& user_id) {
  std::lock_guard lock(writer_);
  auto role = role_of(org_id, user_id);
  if (!role) return std::unexpected("cannot read roles: " + role.error().message);
  if (!*role) return std::optional<MembersView>{};
  auto directory = state_.directory(org_id);
  if (!directory) return std::unexpected("cannot read the organisation: " + directory.error().message);
  return std::optional<MembersView>(MembersView{std::move(*directory), std::move(**role)});
}

// Returns the user's Snapshot from the cache as long as nothing at all was written to the state
// since it was built. A write in any organisation moves the count, so it outdates the Snapshots of
// all users, related or not.
std::expected<std::shared_ptr<const op_schema::Snapshot>, std::string> SyncHub::snapshot_for(const std::string& user_id) {
  std::lock_guard lock(writer_);
  auto& built = snapshots_[user_id];
  const std::int64_t changes = state_.change_count();
  // A user seen for the first time has a null `snapshot` here, so the count alone is not enough.
  // When a rebuild fails, the old pair stays with its old count, and the next call tries again.
  if (built.snapshot && built.changes == changes) return built.snapshot;
  auto snapshot = build_snapshot(state_, user_id);
  if (!snapshot) return std::unexpected(std::move(snapshot).error());
  built = {changes, std::make_shared<const op_schema::Snapshot>(std::move(*snapshot))};
  return built.snapshot;
}

// Narrows the answer step by step: no organisation gives the default home, a non-member gets
// Denied, a missing record or database gives Gone, and only then does the user's role on the
// database decide. The access of a datasource is that of the database it belongs to.
std::expected<SyncHub::DatasourceHome, std::string> SyncHub::datasource_access(const std::string& datasource_id,
                                                                              const std::string& user_id) {
  std::lock_guard lock(writer_);
  auto fail = [](const sqlite::Error& error) { return std::unexpected(describe_state_error(error)); };
  auto org = state_.entity_org(EntityKind::Datasource, datasource_id);
  if (!org) return fail(org.error());
  if (!*org) return DatasourceHome{};
  DatasourceHome home{DatasourceAccess::Denied, **org};
  // Outside the workspace nothing is told, not even whether the datasource is still there.
  auto member = role_of(home.org_id, user_id);
  if (!member) return fail(member.error());
  if (!*member) return home;
  // From here on the caller is known to be a member, so the early returns below may admit that
  // something has disappeared. The last step can still turn the answer back into Denied.
  home.access = DatasourceAccess::Gone;
  auto bytes = state_.get_record(home.org_id, EntityKind::Datasource, datasource_id);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return home;
  auto datasource = decode<DatasourceEntity>(**bytes);
  if (!datasource) return std::unexpected("stored DatasourceEntity " + datasource_id + " does not decode");
  auto database = access::find_database(state_, home.org_id, datasource->database_id);
  if (!database) return fail(database.error());
  if (!*database) return home;
  auto role = access::role_on(state_, **database, access::kDatabase, user_id);
  if (!role) return fail(role.error());
  home.access = *role ? DatasourceAccess::Readable : DatasourceAccess::Denied;
  return home;
}

// Decides what the user may do with a page and remembers it per user and document. Refusals are
// remembered like grants, but read errors are not. `push` and `change_access` empty the cache
// after their commit, since either may alter who sees a page; the lifetime limits the age of what
// is left.
std::expected<SyncHub::PageAccess, std::string> SyncHub::page_access(const std::string& document_id,
                                                                    const std::string& user_id,
                                                                    std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(writer_);
  auto key = user_id + '\n' + document_id;
  if (const auto cached = page_access_.find(key);
      cached != page_access_.end() && now - cached->second.at < kPageAccessLifetime) {
    return cached->second.access;
  }
  auto fail = [](const sqlite::Error& error) { return std::unexpected(describe_state_error(error)); };
  auto decide = [&]() -> sqlite::Result<PageAccess> {
    auto org = VARLO_TRY(state_.entity_org(EntityKind::Document, document_id));
    // No log has created this document, so there is no organisation whose membership could be
    // tested, and the answer is the same for every user.
    if (!org) return PageAccess::Unlogged;
    // Outside the workspace nothing is told, not even whether the page is still there.
    if (!VARLO_TRY(role_of(*org, user_id))) return PageAccess::Denied;
    auto document = VARLO_TRY(access::find_resource(state_, access::kDocument, document_id));
    if (!document) return PageAccess::Gone;
    auto role = VARLO_TRY(access::role_on(state_, *document, access::kDocument, user_id));
    if (!role) return PageAccess::Denied;
    // Any role other than these two gives read access only, including a role word this code does
    // not know.
    return *role == "owner" || *role == "editor" ? PageAccess::ReadWrite : PageAccess::ReadOnly;
  };
  auto access = decide();
  if (!access) return fail(access.error());
  page_access_.insert_or_assign(std::move(key), CachedPageAccess{*access, now});
  return *access;
}

// Collects the shared entries above `after` that name the datasource, for a reader that already
// holds everything up to that cursor. Personal entries are left out, whoever wrote them.
std::expected<datasource_files::LogSlice, std::string> SyncHub::datasource_log(const std::string& org_id,
                                                                              const std::string& datasource_id,
                                                                              std::uint64_t after) {
  std::lock_guard lock(writer_);
  auto fail = [](const sqlite::Error& error) { return std::unexpected(describe_state_error(error)); };
  datasource_files::LogSlice slice;
  auto head = state_.head(org_id);
  if (!head) return fail(head.error());
  // The head never falls below what the caller already has: with a stored head of 5 and `after` at
  // 8 the slice reports 8.
  slice.head = std::max(*head, after);
  // Read for the whole organisation and not just above `after`, because an entry the caller took
  // earlier may have been undone since.
  auto undone = state_.undone_cursors(org_id);
  if (!undone) return fail(undone.error());
  slice.undone = std::move(*undone);
  // The visitor returns nothing and so cannot stop the walk. The first entry that does not decode
  // is noted here, the remaining rows are skipped, and the whole slice is given up after the
  // visit.
  std::optional<std::string> broken;
  auto visited = state_.for_each_op(org_id, after, [&](const LogRow& row) {
    if (broken || row.is_personal) return;
    auto entry = LogEntry::decode(row.entry);
    if (!entry) {
      broken = "entry at cursor " + std::to_string(row.cursor) + " of " + org_id + " does not decode";
      return;
    }
    if (!entry->op) return;
    const auto named = sync_lib::datasource_store::datasource_of(*entry->op);
    if (named && *named == datasource_id) slice.entries.push_back({row.cursor, std::move(*entry)});
  });
  if (!visited) return fail(visited.error());
  if (broken) return std::unexpected(*broken);
  return slice;
}

// Registers the connection under its user but subscribes it to nothing; `resume` does that. The
// maps hold raw pointers, so `detach` must run before the last owner lets go of the peer.
std::shared_ptr<Peer> SyncHub::attach(std::string user_id, runtime::mpsc::Sender<Frame> outbox) {
  auto peer = std::make_shared<Peer>(std::move(user_id), std::move(outbox));
  std::lock_guard lock(writer_);
  peers_by_user_[peer->user_id()].push_back(peer.get());
  return peer;
}

// Takes the peer out of each list it was entered in, using its own `orgs_` to find them, and drops
// lists that become empty. `orgs_` is cleared last because the loop reads it.
void SyncHub::detach(Peer& peer) {
  std::lock_guard lock(writer_);
  auto erase_from = [&](auto& map, const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end()) return;
    std::erase(found->second, &peer);
    if (found->second.empty()) map.erase(found);
  };
  for (const auto& org_id : peer.orgs_) erase_from(subscribers_, org_id);
  erase_from(peers_by_user_, peer.user_id_);
  peer.orgs_.clear();
}

void SyncHub::subscribe(Peer& peer, const std::string& org_id) {
  // `orgs_` and `subscribers_` mirror each other. The insert test keeps a peer from entering the
  // list twice, which would send it each broadcast twice.
  if (peer.orgs_.insert(org_id).second) subscribers_[org_id].push_back(&peer);
}

void SyncHub::deliver(Peer& peer, const Frame& frame) {
  // Unbounded: a closed queue means the connection is on its way out.
  (void)peer.outbox_.try_send(frame);
}

// Looks for the newest cursor in the batch, then in the cache, then in the state. `append_entry`
// asks before it writes, and the batch answers from then on, so `heads_` never holds a cursor that
// a rollback takes back.
sqlite::Result<std::uint64_t> SyncHub::head(const std::string& org_id, const Batch& batch) {
  if (const auto pending = batch.heads.find(org_id); pending != batch.heads.end()) return pending->second;
  if (const auto cached = heads_.find(org_id); cached != heads_.end()) return cached->second;
  const auto stored = VARLO_TRY(state_.head(org_id));
  heads_.emplace(org_id, stored);
  return stored;
}

sqlite::Result<bool> SyncHub::has_org(const std::string& org_id) {
  if (known_orgs_.contains(org_id)) return true;
  const bool exists = VARLO_TRY(state_.has_org(org_id));
  // Only a hit is remembered. An organisation that is missing now may be created by the next
  // entry, so its absence is looked up afresh each time.
  if (exists) known_orgs_.insert(org_id);
  return exists;
}

// Unlike `has_org`, this also caches the answer "not a member". Code that gives a user a role must
// therefore overwrite the cached entry, not merely add one.
sqlite::Result<std::optional<std::string>> SyncHub::role_of(const std::string& org_id, const std::string& user_id) {
  auto key = org_id + '\n' + user_id;
  if (const auto cached = roles_.find(key); cached != roles_.end()) return cached->second;
  auto role = VARLO_TRY(state_.role_of(org_id, user_id));
  roles_.emplace(std::move(key), role);
  return role;
}

// Finds the organisation an operation belongs to; an empty optional means that none is known.
sqlite::Result<std::optional<std::string>> SyncHub::resolve(const op::Variant& op) {
  const Route route = route_of(op);
  switch (route.by) {
    case Route::By::Organization:
      // The key is returned without checking that the organisation exists, because a `CreateOrg`
      // names one that does not exist yet. `push_entry` makes that check.
      return std::optional<std::string>(route.key);
    case Route::By::Entity:
      return state_.entity_org(route.entity, route.key);
    case Route::By::UndoGroup: {
      auto org = VARLO_TRY(state_.undo_group_org(route.key));
      if (org) return org;
      // No logged operation carries this group, but a datasource's group id names the datasource
      // itself, which still leads to an organisation.
      if (const auto datasource = datasource_of_group(route.key)) {
        return state_.entity_org(EntityKind::Datasource, *datasource);
      }
      return std::optional<std::string>();
    }
    case Route::By::Unroutable:
      break;
  }
  return std::optional<std::string>();
}

// Brings a connection up to date and then subscribes it. Because the lock is held throughout, no
// entry can be logged between the replay and the subscription, so none is missed or sent twice.
std::expected<void, std::string> SyncHub::resume(Peer& peer, const ResumeFrom& resume) {
  std::lock_guard lock(writer_);
  auto fail = [](const sqlite::Error& error) { return std::unexpected(describe_state_error(error)); };
  peer.is_resumed_ = true;
  auto orgs = state_.orgs_of(peer.user_id_);
  if (!orgs) return fail(orgs.error());

  auto cursor_of = [&](const std::string& org_id) -> std::uint64_t {
    const auto found = resume.org_cursors.find(org_id);
    return found == resume.org_cursors.end() ? 0 : found->second;
  };
  // An organisation without a cursor counts as 0. For a member of A and B who sends only A at 12,
  // B lacks a cursor, so a Snapshot goes first, followed by A's entries above 12 and B's log from
  // its start. `has_any_cursor` covers a user without organisations, for whom `lacks_a_cursor` is
  // false over an empty list.
  const bool has_any_cursor = std::ranges::any_of(resume.org_cursors, [](const auto& pair) { return pair.second > 0; });
  const bool lacks_a_cursor = std::ranges::any_of(*orgs, [&](const OrgMembership& org) { return cursor_of(org.id) == 0; });

  std::size_t queued = 0;
  if (!has_any_cursor || lacks_a_cursor) {
    auto snapshot = build_snapshot(state_, peer.user_id_);
    if (!snapshot) return std::unexpected(snapshot.error());
    deliver(peer, frame_of(std::move(*snapshot)));
    ++queued;
  }

  for (const auto& org : *orgs) {
    std::optional<std::string> broken;
    auto replayed = state_.for_each_op(org.id, cursor_of(org.id), [&](const LogRow& row) {
      if (broken || (row.is_personal && row.author_id != peer.user_id_)) return;
      auto entry = LogEntry::decode(row.entry);
      if (!entry) {
        broken = "entry at cursor " + std::to_string(row.cursor) + " of " + org.id + " does not decode";
        return;
      }
      deliver(peer, frame_of(OpBroadcast{std::move(*entry), row.cursor, org.id}));
      ++queued;
    });
    if (!replayed) return fail(replayed.error());
    if (broken) return std::unexpected(*broken);
    subscribe(peer, org.id);
  }

  // The client waits for a first answer; with nothing due it gets the quietest one.
  if (queued == 0) deliver(peer, frame_of(EntityUpdate{}));
  return {};
}

// Handles all entries in one transaction. A refused entry is an answer and does not stop the
// others; only a failure of the state does, and then nothing of the push is kept or answered.
std::expected<void, std::string> SyncHub::push(Peer& peer, const PushOps& push) {
  std::lock_guard lock(writer_);
  if (auto begun = state_.begin(); !begun) return std::unexpected(describe_state_error(begun.error()));
  Batch batch;
  // `heads_` needs no clearing, since new cursors wait in the batch until the commit.
  auto abandon = [&] {
    state_.rollback();
    // The caches may hold what the transaction would have created.
    roles_.clear();
    known_orgs_.clear();
  };
  for (const auto& entry : push.ops) {
    if (auto handled = push_entry(peer, entry, batch); !handled) {
      abandon();
      return handled;
    }
  }
  if (auto committed = state_.commit(); !committed) {
    abandon();
    return std::unexpected(describe_state_error(committed.error()));
  }
  // A pushed entry may share, move or delete a page.
  page_access_.clear();

  // Only now that the commit has succeeded may the peer's memory take over the batch's answers.
  peer.acked_.merge(batch.acked);
  peer.rejected_.merge(batch.rejected);
  for (const auto& org_id : batch.created_orgs) {
    // The creator follows the new organisation at once, on every connection that has
    // resumed and on the pushing one.
    subscribe(peer, org_id);
    if (const auto same_user = peers_by_user_.find(peer.user_id_); same_user != peers_by_user_.end()) {
      for (Peer* other : same_user->second) {
        // A connection that has not resumed yet is skipped: its `resume` will find the new
        // organisation in the state and subscribe then.
        if (other->is_resumed_) subscribe(*other, org_id);
      }
    }
  }
  // The entries go out before the Snapshots below, which are built from the committed state and
  // already contain them.
  deliver_batch(&peer, batch);
  // The other members' clients leave the role of someone else's new record to the server.
  for (const auto& org_id : batch.orgs_with_new_records) {
    send_snapshots(org_id, [&](const std::string& user_id) { return user_id != peer.user_id_; });
  }
  return {};
}

// Publishes a committed batch in entry order, so a subscriber sees an organisation's cursors rise.
// `pusher` is null for entries the server made itself; then nobody is left out, and personal
// entries reach no one.
void SyncHub::deliver_batch(Peer* pusher, Batch& batch) {
  for (auto& [org_id, cursor] : batch.heads) heads_[org_id] = cursor;
  for (const auto& item : batch.items) {
    if (item.to_pusher) {
      if (pusher) deliver(*pusher, item.to_pusher);
      continue;
    }
    const auto& broadcast = batch.broadcasts[item.broadcast];
    const auto subscribers = subscribers_.find(broadcast.org_id);
    if (subscribers == subscribers_.end()) continue;
    // Encoded once for all, and only when someone is listening.
    Frame frame;
    for (Peer* other : subscribers->second) {
      // The pusher gets an acknowledgement instead of its own entry. A personal entry goes only to
      // the same user's other connections.
      if (other == pusher || (broadcast.is_personal && (!pusher || other->user_id_ != pusher->user_id_))) continue;
      if (!frame) frame = frame_of(OpBroadcast{*broadcast.entry, broadcast.cursor, broadcast.org_id});
      deliver(*other, frame);
    }
  }
}

void SyncHub::send_snapshots(const std::string& org_id, const std::function<bool(const std::string&)>& is_due) {
  const auto subscribers = subscribers_.find(org_id);
  if (subscribers == subscribers_.end()) return;
  // One Snapshot per user, shared by the user's connections.
  std::unordered_map<std::string, Frame> frames;
  for (Peer* peer : subscribers->second) {
    if (!is_due(peer->user_id_)) continue;
    // After a failed build this slot stays null, so another connection of the same user causes a
    // new attempt.
    auto& frame = frames[peer->user_id_];
    if (!frame) {
      auto snapshot = build_snapshot(state_, peer->user_id_);
      if (!snapshot) {
        // The change is committed either way; the user's next fresh resume repairs it.
        kSyncHubLog.error("no snapshot for {}: {}", peer->user_id_, snapshot.error());
        continue;
      }
      frame = frame_of(std::move(*snapshot));
    }
    deliver(*peer, frame);
  }
}

// The current role of each user with a connection following the organisation; an empty optional
// marks someone who is no longer a member. It reads the state directly, past the `roles_` cache,
// so that calls before and after a change can be compared.
std::expected<std::unordered_map<std::string, std::optional<std::string>>, std::string> SyncHub::follower_roles(
    const std::string& org_id) {
  std::unordered_map<std::string, std::optional<std::string>> roles;
  if (org_id.empty()) return roles;
  const auto subscribers = subscribers_.find(org_id);
  if (subscribers == subscribers_.end()) return roles;
  for (Peer* peer : subscribers->second) {
    if (roles.contains(peer->user_id_)) continue;
    auto role = state_.role_of(org_id, peer->user_id_);
    if (!role) return std::unexpected(describe_state_error(role.error()));
    roles.emplace(peer->user_id_, std::move(*role));
  }
  return roles;
}

// Compares the followers' roles with those `follower_roles` gave before the change. If ann went
// from editor to viewer and bob from member to none, both get a new Snapshot and then bob's
// connections stop following.
void SyncHub::after_membership_change(const std::string& org_id,
                                      const std::unordered_map<std::string, std::optional<std::string>>& before) {
  if (before.empty()) return;
  auto after = follower_roles(org_id);
  if (!after) {
    kSyncHubLog.error("cannot read the roles of {}: {}", org_id, after.error());
    return;
  }
  std::unordered_set<std::string> changed, gone;
  for (const auto& [user_id, role] : *after) {
    // `at` throws for a user missing from `before`, so no connection may start following between
    // the two readings: the lock has to be held across both.
    if (before.at(user_id) == role) continue;
    changed.insert(user_id);
    if (!role) gone.insert(user_id);
  }
  if (changed.empty()) return;
  // Must come before the removal below, because `send_snapshots` reaches subscribers only, and
  // those who left need the Snapshot that no longer shows the workspace.
  send_snapshots(org_id, [&](const std::string& user_id) { return changed.contains(user_id); });
  // Someone who left the workspace hears no more of it.
  if (gone.empty()) return;
  auto& followers = subscribers_[org_id];
  std::erase_if(followers, [&](Peer* peer) {
    if (!gone.contains(peer->user_id_)) return false;
    // Keeps the peer's own list in step with `subscribers_`; otherwise a later `subscribe` would
    // take the peer as already entered and do nothing.
    peer->orgs_.erase(org_id);
    return true;
  });
  if (followers.empty()) subscribers_.erase(org_id);
}

// Runs `work` in a transaction and logs the operations it reports as entries by the caller. An
// unsuccessful answer undoes the state changes but is still returned as a value; the error branch
// is for failures of the state file.
std::expected<rest::Answer, std::string> SyncHub::change_access(
    const std::string& caller_id, std::uint64_t stamp,
    const std::function<rest::Answer(State&, access::Changes&)>& work) {
  std::lock_guard lock(writer_);
  if (auto begun = state_.begin(); !begun) return std::unexpected(describe_state_error(begun.error()));
  access::Changes changes;
  auto answer = work(state_, changes);
  if (!answer.is_success()) {
    state_.rollback();
    return answer;
  }
  // All entries are built before the first is appended, because the batch keeps pointers into this
  // vector and growing it later would leave them dangling.
  std::vector<LogEntry> entries;
  entries.reserve(changes.ops.size());
  for (auto& op : changes.ops) {
    LogEntry& entry = entries.emplace_back();
    entry.schema_version = 1;
    entry.op_id = base::new_uuid_v4();
    entry.client_id = std::string(kServerClientId);
    entry.op = Op{std::move(op)};
    entry.timestamp_hlc = stamp;
    entry.user_id = caller_id;
  }
  Batch batch;
  for (const auto& entry : entries) {
    if (auto appended = append_entry(changes.org_id, entry, caller_id, false, batch); !appended) {
      state_.rollback();
      return std::unexpected(describe_state_error(appended.error()));
    }
  }
  if (auto committed = state_.commit(); !committed) {
    state_.rollback();
    return std::unexpected(describe_state_error(committed.error()));
  }
  page_access_.clear();
  // With no pusher, the caller's own connections receive these entries like everyone else's.
  deliver_batch(nullptr, batch);
  if (!changes.member_counts.empty()) {
    if (const auto subscribers = subscribers_.find(changes.org_id); subscribers != subscribers_.end()) {
      const auto frame = frame_of(EntityUpdate{std::move(changes.member_counts)});
      for (Peer* peer : subscribers->second) deliver(*peer, frame);
    }
  }
  if (!changes.users_with_new_roles.empty()) {
    send_snapshots(changes.org_id,
                   [&](const std::string& user_id) { return changes.users_with_new_roles.contains(user_id); });
  }
  return answer;
}

// Checks one entry and logs it, or queues a refusal. It returns an error only when the state
// fails, which makes `push` roll back everything. The order matters: earlier answers to the same
// op_id come first, then the entry's form, its organisation, the user's role, and the records it
// names.
std::expected<void, std::string> SyncHub::push_entry(Peer& peer, const LogEntry& entry, Batch& batch) {
  auto fail = [](const sqlite::Error& error) { return std::unexpected(describe_state_error(error)); };
  auto answer = [&](Frame frame) { batch.items.push_back({std::move(frame), 0}); };
  auto reject = [&](std::string_view reason, std::string detail) {
    kSyncHubLog.info("rejected {} from {}: {} ({})", entry.op_id, peer.user_id_, reason, detail);
    auto frame = reject_frame(entry.op_id, reason, std::move(detail));
    if (!entry.op_id.empty()) batch.rejected.emplace(entry.op_id, frame);
    answer(std::move(frame));
  };

  if (entry.op_id.empty()) {
    reject(op_checks::kInvalidOp, "the entry has no op_id");
    return {};
  }
  // An op_id refused once on this connection gets the same frame again without a new check, even
  // if the reason has since gone away. The batch's own refusals, tested next, cover a repeat
  // within one push.
  if (const auto refused = peer.rejected_.find(entry.op_id); refused != peer.rejected_.end()) {
    answer(refused->second);
    return {};
  }
  if (const auto refused = batch.rejected.find(entry.op_id); refused != batch.rejected.end()) {
    answer(refused->second);
    return {};
  }
  auto logged = state_.find_op(entry.op_id);
  if (!logged) return fail(logged.error());
  if (*logged) {
    // A re-send of the user's own entry is acknowledged again; an op_id that is taken by
    // another entry (another user's, another workspace's, other content) is refused, and
    // never answered with the other entry's workspace and cursor.
    auto stored = LogEntry::decode((*logged)->entry);
    // The stored entry may differ from the pushed one in the user it names, so it is compared both
    // as it came and as `as_logged` would have stored it.
    const bool is_resend = (*logged)->author_id == peer.user_id_ && stored &&
                           (*stored == entry || *stored == op_checks::as_logged(entry, peer.user_id_));
    if (!is_resend) {
      reject(op_checks::kConflict, "op_id " + entry.op_id + " is taken by another operation");
      return {};
    }
    // Each op_id is acknowledged once per connection, and a further re-send there is passed over
    // silently. A new connection starts with an empty set and is answered again.
    if (!peer.acked_.contains(entry.op_id) && batch.acked.insert(entry.op_id).second) {
      answer(frame_of(Ack{entry.op_id, (*logged)->cursor, (*logged)->org_id}));
    }
    return {};
  }
  // Has to precede the line that dereferences `entry.op` and its inner operation without a test.
  if (auto refused = op_checks::check_entry(entry, peer.user_id_)) {
    reject(refused->reason, std::move(refused->detail));
    return {};
  }
  const auto& op = *entry.op->op;

  auto resolved = resolve(op);
  if (!resolved) return fail(resolved.error());
  const auto* create_org = std::get_if<CreateOrg>(&op);
  if (!*resolved) {
    reject(op_checks::kInvalidOp, std::string("no organisation is known for this ") + std::string(kind_name(op)));
    return {};
  }
  const std::string org_id = std::move(**resolved);

  auto org_exists = has_org(org_id);
  if (!org_exists) return fail(org_exists.error());
  if (!*org_exists && create_org) {
    // A new workspace: whoever creates it owns it.
    if (auto created = state_.put_org(org_id, create_org->name, create_org->slug); !created) return fail(created.error());
    if (auto owned = state_.put_membership(org_id, peer.user_id_, kOwnerRole); !owned) return fail(owned.error());
    if (auto newcomers = state_.set_default_role(org_id, kMemberRole); !newcomers) return fail(newcomers.error());
    known_orgs_.insert(org_id);
    // Assigned and not emplaced, as an earlier question may have cached "not a member" for this
    // pair. The role check below reads this entry and lets the creator through.
    roles_[org_id + '\n' + peer.user_id_] = std::string(kOwnerRole);
    batch.created_orgs.push_back(org_id);
  } else if (!*org_exists) {
    reject(op_checks::kInvalidOp, "unknown organisation " + org_id);
    return {};
  }

  // The connection's signed-in user decides, whatever user the entry names.
  auto role = role_of(org_id, peer.user_id_);
  if (!role) return fail(role.error());
  const bool personal = is_personal(op);
  if (!*role) {
    reject(op_checks::kPermissionDenied, "not a member of organisation " + org_id);
    return {};
  }
  // Personal operations are exempt, so a viewer can still log those.
  if (!personal && is_read_only(**role)) {
    reject(op_checks::kPermissionDenied, "role " + **role + " cannot change organisation " + org_id);
    return {};
  }
  // The workspace itself: only its owner renames or deletes it, or creates it again.
  if (is_workspace_op(op) && **role != kOwnerRole) {
    reject(op_checks::kPermissionDenied,
           "role " + **role + " cannot " + std::string(kind_name(op)) + " organisation " + org_id);
    return {};
  }
  for (const auto& named : references_of(op)) {
    auto named_org = state_.entity_org(named.kind, named.id);
    if (!named_org) return fail(named_org.error());
    // An id that no log has created yields an empty optional, which is unequal to any
    // organisation, so unknown records are refused here as well.
    if (*named_org != org_id) {
      reject(op_checks::kInvalidOp, "the " + std::string(entity_word(named.kind)) + " " + named.id +
                                        " is not in organisation " + org_id);
      return {};
    }
  }
  // An id is one record in one workspace: a create that reuses another workspace's id
  // would join the two.
  for (const auto& created : created_entities(op)) {
    auto owner_org = state_.entity_org(created.kind, created.id);
    if (!owner_org) return fail(owner_org.error());
    // An id that is still free passes, and so does one already taken in this same organisation.
    if (*owner_org && **owner_org != org_id) {
      reject(op_checks::kConflict, "the " + std::string(entity_word(created.kind)) + " id " + created.id +
                                       " is taken in another organisation");
      return {};
    }
  }

  if (const auto* deletion = std::get_if<DeleteDoc>(&op)) {
    // A document is deleted from the trash only. A restore that reached the server first
    // wins: the device that deleted drops its delete and shows the document again.
    auto stored = state_.get_record(org_id, EntityKind::Document, deletion->id);
    if (!stored) return fail(stored.error());
    // With no stored record there is nothing a restore could have saved, so the delete goes on and
    // is logged.
    if (*stored) {
      auto document = decode<Document>(**stored);
      if (document && document->trashed_at == 0) {
        reject(op_checks::kConflict, "document " + deletion->id + " is not in the trash");
        return {};
      }
    }
  }

  // Most entries already name the signed-in user and are logged as they came.
  const LogEntry& to_log = entry.user_id == peer.user_id_
                               ? entry
                               : batch.logged.emplace_back(op_checks::as_logged(entry, peer.user_id_));
  // The batch keeps the address of `to_log`, which is either the pushed entry or its copy in
  // `batch.logged`; both outlive the delivery at the end of `push`.
  const auto cursor = append_entry(org_id, to_log, peer.user_id_, personal, batch);
  if (!cursor) return fail(cursor.error());
  answer(frame_of(Ack{entry.op_id, *cursor, org_id}));
  batch.acked.insert(entry.op_id);
  return {};
}

// Gives the entry the next cursor, logs it, indexes what it creates and applies it to the records.
// It must run inside an open transaction, because a failure halfway leaves the earlier writes for
// the caller to roll back.
sqlite::Result<std::uint64_t> SyncHub::append_entry(const std::string& org_id, const LogEntry& entry,
                                                    const std::string& author_id, bool is_personal, Batch& batch) {
  const auto& op = *entry.op->op;
  const std::uint64_t cursor = VARLO_TRY(head(org_id, batch)) + 1;
  VARLO_TRY(state_.append(org_id, cursor, entry, author_id, is_personal));
  for (const auto& created : created_entities(op)) {
    VARLO_TRY(state_.add_entity(created.kind, created.id, org_id));
    // A set, so a push that creates ten documents in one organisation causes a single round of
    // Snapshots.
    if (created.kind != EntityKind::Datasource) batch.orgs_with_new_records.insert(org_id);
  }
  if (const auto* rename = std::get_if<RenameOrg>(&op)) VARLO_TRY(state_.rename_org(org_id, rename->name, rename->slug));
  VARLO_TRY(apply_entry(state_, org_id, entry, author_id));
  // Set only once all writes have succeeded; the next entry of the batch counts on from here.
  batch.heads[org_id] = cursor;
  batch.broadcasts.push_back({org_id, cursor, is_personal, &entry});
  // The broadcast goes to other connections than an acknowledgement of the same entry,
  // so their order in the batch does not matter.
  batch.items.push_back({nullptr, batch.broadcasts.size() - 1});
  return cursor;
}

}  // namespace devserver
