// Sync initialisation and the sync event stream: the road from a built sync client to a running engine with the
// state loaded from the local store, and what every change notification may set in motion after it is applied.
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "native_app/title_sync.hpp"
#include "platform/rt.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "state/sync_handler.hpp"
#include "state/update/handlers.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/read_state.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::state::update::sync {

namespace {

constexpr base::Logger kLog{"app::state::update::sync"};

// Wraps a message in a finished task, so a follow-up step is returned to the caller instead of
// being run inside the current handler.
toolkit::Task deliver(StateMessage message) { return toolkit::Task::done(std::move(message)); }

toolkit::Task select_organization(std::string org_id) {
  return deliver(state_message::SelectOrganization{std::move(org_id)});
}

// The persisted workspace when it is still listed, else the only workspace; none when the user must choose.
std::optional<std::string> workspace_to_select(const AppState& state) {
  // The manager must already be set in the state; both initialisation handlers store it before
  // they call this.
  const auto& manager = **state.sync_manager;
  auto persisted = app_state::validate_persisted_org(manager.local_store()->current_org_id(), state.organizations);
  if (persisted) return persisted;
  // With workspaces A and B listed and a persisted C that is gone, nothing is chosen; with A alone
  // listed, A is.
  if (state.organizations.size() == 1) return state.organizations.front().id;
  return std::nullopt;
}

toolkit::Task minimal_sync_initialized(AppState& state, SharedSyncManager manager) {
  // The title is built before the next line moves the manager away.
  state.sync_row_title = app::native_app::row_title_sync(manager);
  state.sync_manager = std::move(manager);
  auto organizations = (*state.sync_manager)->list_organizations();
  if (!organizations) {
    kLog.warn("MinimalSyncInitialized: failed to load orgs: {}", organizations.error().to_string());
    return toolkit::Task::none();
  }
  // An empty store leaves the organisations in the state as they were, unlike sync_initialized,
  // which takes over an empty list too.
  if (organizations->empty()) {
    kLog.debug("[RELOGIN] MinimalSyncInitialized — no orgs in local store");
    return toolkit::Task::none();
  }
  state.organizations = std::move(*organizations);
  // A workspace that is already current is not selected again.
  if (state.current_org_id) return toolkit::Task::none();
  const auto& store = *(*state.sync_manager)->local_store();
  // This result feeds only the log line; workspace_to_select makes the check again for the
  // decision.
  const bool is_valid =
      app_state::validate_persisted_org(store.current_org_id(), state.organizations).has_value();
  kLog.debug("[RELOGIN] MinimalSyncInitialized — orgs={}, persisted={}, valid={}, show_ftue={}",
             state.organizations.size(), is_valid ? "yes" : "no", is_valid, state.show_ftue);
  auto selected = workspace_to_select(state);
  return selected ? select_organization(std::move(*selected)) : toolkit::Task::none();
}

// Starts the engine (it refuses a second start itself), then warms the collaboration connection up in the
// background so that the first document opens without waiting for the handshake.
runtime::Task<StateMessage> start_engine(SharedSyncManager manager) {
  manager->client()->start_engine();
  // The warm-up is spawned and not awaited, so the engine task finishes without it, and a failure
  // there is only logged. The manager goes in as a parameter, not a capture, because the coroutine
  // may outlive the lambda object.
  platform::rt::spawn([](SharedSyncManager manager) -> runtime::Task<void> {
    // Copies of the pool share it.
    auto pool = manager->client()->collab_pool();
    if (auto warmed = co_await pool.warm_up()) {
      kLog.info("Collaboration connection warmed up");
    } else {
      kLog.warn("Failed to warm up collaboration: {}", warmed.error().to_string());
    }
  }(manager));
  // The task has to yield some message; NoOp changes nothing in update.
  co_return state_message::NoOp{};
}

template <class Stamps>
std::map<std::string, std::uint64_t> as_read_map(Stamps stamps) {
  std::map<std::string, std::uint64_t> map;
  // Zero and negative stamps become 0, since casting -1 directly would give 18446744073709551615,
  // a time later than any real one. If an id occurs twice, emplace keeps the first.
  for (auto& [id, stamp] : stamps) map.emplace(id, stamp > 0 ? static_cast<std::uint64_t>(stamp) : 0);
  return map;
}

// Subscriptions, mutes and pins are what their entries in the log add and take away, in log order.
struct LoggedPreferences {
  std::set<std::string> subscribed;
  std::set<std::string> muted;
  // View context, tag slug and workspace id, in that order; the set sorts by them, which fixes the
  // order of the pinned entries built from it.
  std::set<std::tuple<std::string, std::string, std::string>> pinned;
};

// Rebuilds the current preferences by running the log from front to back, so the last entry about
// a document or tag wins. Subscribe d1, mute d1, unsubscribe d1 leaves d1 muted but not
// subscribed. Repeated additions, and removals of something absent, have no effect.
LoggedPreferences replay(const std::vector<op_schema::LocalLogEntry>& log) {
  LoggedPreferences replayed;
  for (const auto& logged : log) {
    // Entries without an operation, or with an empty one, are skipped because the visit below
    // dereferences both levels.
    if (!logged.entry.op || !logged.entry.op->op) continue;
    std::visit(
        [&](const auto& op) {
          using Op = std::decay_t<decltype(op)>;
          // Operation types without a branch here compile to nothing, so the rest of the log
          // passes through without effect.
          if constexpr (std::is_same_v<Op, op_schema::SubscribeDoc>) {
            replayed.subscribed.insert(op.document_id);
          } else if constexpr (std::is_same_v<Op, op_schema::UnsubscribeDoc>) {
            replayed.subscribed.erase(op.document_id);
          } else if constexpr (std::is_same_v<Op, op_schema::MuteDoc>) {
            replayed.muted.insert(op.document_id);
          } else if constexpr (std::is_same_v<Op, op_schema::UnmuteDoc>) {
            replayed.muted.erase(op.document_id);
          } else if constexpr (std::is_same_v<Op, op_schema::PinTag>) {
            replayed.pinned.emplace(op.view_context, op.tag_slug, op.org_id);
          } else if constexpr (std::is_same_v<Op, op_schema::UnpinTag>) {
            replayed.pinned.erase(std::tuple(op.view_context, op.tag_slug, op.org_id));
          }
        },
        *logged.entry.op->op);
  }
  return replayed;
}

// The two loads are independent: when one fails, its map keeps its previous content and the other
// is still replaced.
void load_read_state(AppState& state, const sync_lib::LocalStore& store) {
  if (auto stamps = sync_lib::local_store::load_document_read_states(store)) {
    state.read_states = as_read_map(std::move(*stamps));
  } else {
    kLog.warn("Failed to load read state from local op log: {}", stamps.error().to_string());
  }
  if (auto marks = sync_lib::local_store::load_collection_read_marks(store)) {
    state.collection_read_marks = as_read_map(std::move(*marks));
  } else {
    kLog.warn("Failed to load collection read marks from local op log: {}", marks.error().to_string());
  }
}

void load_logged_preferences(AppState& state, const sync_lib::LocalStore& store) {
  // One read of the log serves subscriptions, mutes and pins, so a single failure is reported
  // under both headings and leaves the three of them, and the tag lists, as they were.
  auto log = sync_lib::local_store::load_op_log(store);
  if (!log) {
    kLog.warn("Failed to load subscriptions from local op log: {}", log.error().to_string());
    kLog.warn("Failed to load pinned tags from local op log: {}", log.error().to_string());
    return;
  }
  auto replayed = replay(*log);
  state.subscribed_documents = std::move(replayed.subscribed);
  state.muted_documents = std::move(replayed.muted);
  state.pinned_tag_entries.clear();
  // Each tuple is copied out because elements of a set are const; the copy's strings can then be
  // moved into the entry.
  for (auto pinned : replayed.pinned) {
    auto& [view_context, tag_slug, org_id] = pinned;
    state.pinned_tag_entries.push_back(PinnedTagState{std::move(view_context), std::move(tag_slug), std::move(org_id)});
  }
  // Both calls come after pinned_tag_entries has been refilled, so they work from the complete new
  // list.
  state.refresh_pinned_tags();
  state.rebuild_tag_list();
}

toolkit::Task sync_initialized(AppState& state, SharedSyncManager manager) {
  kLog.debug("[RELOGIN] SyncInitialized — current_org_id={}, orgs={}, change_rx_was={}",
             state.current_org_id ? fmt::format("\"{}\"", *state.current_org_id) : std::string("none"),
             state.organizations.size(), state.change_rx.has_value());
  // The subscription is taken before the engine start below is created, so it is in place by the
  // time that start can run.
  auto changes = manager->client()->subscribe_changes();
  state.sync_manager = manager;
  state.sync_row_title = app::native_app::row_title_sync(manager);
  // The receiver of an earlier initialisation is released before the new one takes its place.
  state.change_rx.reset();
  state.change_rx = std::move(changes).deactivate();

  // From here on each return path hands back engine_start, alone or in a batch, so a failed
  // organisation load or an open choice of workspace does not keep the engine from starting.
  auto engine_start = toolkit::perform(platform::rt::current_handle("SyncInitialized"), start_engine(manager),
                                       [](StateMessage message) { return message; });

  // Read state and preferences are loaded from the local store before any workspace selection is
  // returned.
  const auto& store = *manager->local_store();
  load_read_state(state, store);
  load_logged_preferences(state, store);

  auto organizations = manager->list_organizations();
  if (!organizations) {
    kLog.warn("Failed to load organizations from local store: {}", organizations.error().to_string());
    return engine_start;
  }
  state.organizations = std::move(*organizations);
  // With no workspaces, or with one already current, there is nothing to select and the engine
  // start goes back alone.
  if (state.organizations.empty() || state.current_org_id) return engine_start;
  auto selected = workspace_to_select(state);
  if (!selected) return engine_start;
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(engine_start));
  tasks.push_back(select_organization(std::move(*selected)));
  return toolkit::Task::batch(std::move(tasks));
}

runtime::Task<StateMessage> load_member_roles(SharedSyncManager manager, std::string org_id) {
  auto data = co_await manager->get_members_data(std::move(org_id));
  // A failed request becomes NoOp, so the role context already shown stays.
  if (!data) co_return state_message::NoOp{};
  co_return state_message::MemberRolesLoaded{std::move(data->roles), std::move(data->caller_role_slug)};
}

// After the event is applied: member roles to reload, a workspace switch that can complete now, the switcher to
// offer, a workspace to load again from a refreshed store.
toolkit::Task after_sync_event(AppState& state, bool was_snapshot) {
  std::optional<toolkit::Task> member_roles;
  // The table view asks through its own flag when a permission change of the user's touched it.
  const bool refresh_roles = state.refresh_member_roles || state.database_state.permissions_changed;
  // Both flags are cleared even when there is no current workspace or manager to ask for; one
  // request answers both.
  if (refresh_roles) {
    state.refresh_member_roles = false;
    state.database_state.permissions_changed = false;
    if (state.current_org_id && state.sync_manager) {
      member_roles = toolkit::perform(platform::rt::current_handle("SyncEventReceived"),
                                      load_member_roles(*state.sync_manager, *state.current_org_id),
                                      [](StateMessage message) { return message; });
    }
  }

  std::optional<toolkit::Task> follow_up;
  if (state.pending_org_switch && state.sync_manager) {
    const auto& manager = **state.sync_manager;
    // A pending switch completes once the target's spaces can be read from the store and are not
    // empty. Until then it stays pending and the next event checks again.
    if (auto spaces = manager.list_spaces(*state.pending_org_switch); spaces && !spaces->empty()) {
      // The id is moved out before the reset destroys the optional's content, because it is still
      // needed for the collection lookup and the selection.
      std::string org_id = std::move(*state.pending_org_switch);
      state.pending_org_switch.reset();
      // The collection is chosen before the SelectOrganization message is built. If the list
      // cannot be read or no collection has documents, the earlier selection stays, and the switch
      // goes ahead regardless.
      if (auto collections = manager.list_collections()) {
        if (auto first = state::sync::first_collection_with_documents(std::move(*collections), org_id, manager)) {
          state.selected_collection_id = std::move(first->id);
        }
      }
      follow_up = select_organization(std::move(org_id));
    }
  } else if (!state.pending_org_switch) {
    // A request for the switcher is used up here, so it opens once per request. While a switch is
    // pending this branch is not reached and the request waits.
    const bool requested = state.switcher_request.has_value();
    state.switcher_request.reset();
    if (requested) {
      follow_up = deliver(state_message::OpenWorkspaceSwitcherRequired{});
    } else if (!state.current_org_id && !state.show_ftue && state.organizations.size() >= 2) {
      // Setting the flag makes the condition above false for later events, so the switcher is not
      // offered again with each one.
      state.show_ftue = true;
      follow_up = deliver(state_message::OpenWorkspaceSwitcherRequired{});
    }
    // A fresh snapshot reloads the current workspace only when no switcher is about to open: a
    // snapshot that arrives together with a switcher request yields just the switcher.
    if (was_snapshot && !follow_up && state.current_org_id) {
      // The flag is set in the state because the message itself carries nothing but the workspace
      // id.
      state.reselect_in_place = true;
      follow_up = select_organization(*state.current_org_id);
    }
  }

  std::vector<toolkit::Task> tasks;
  // The follow-up goes ahead of the role request. No task gives none, a single one is returned
  // unwrapped, and two become a batch.
  if (follow_up) tasks.push_back(std::move(*follow_up));
  if (member_roles) tasks.push_back(std::move(*member_roles));
  if (tasks.empty()) return toolkit::Task::none();
  if (tasks.size() == 1) return std::move(tasks.front());
  return toolkit::Task::batch(std::move(tasks));
}

toolkit::Task sync_event_received(AppState& state, sync_lib::SyncEvent event) {
  // The kind of event is read first, because the next line moves the event away.
  const bool was_snapshot = event.get_if<sync_lib::sync_event::SnapshotReceived>() != nullptr;
  // The event has to be applied before the follow-ups are worked out, since they read the flags,
  // workspaces and store that it may have changed.
  sync_handler::handle_sync_event(state, std::move(event));
  return after_sync_event(state, was_snapshot);
}

}  // namespace

toolkit::Task update(AppState& state, StateMessage message) {
  // The message is held by value and visited by reference, so the branches can move managers and
  // events out of it.
  return std::visit(
      [&](auto& payload) -> toolkit::Task {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, state_message::MinimalSyncInitialized>) {
          return minimal_sync_initialized(state, std::move(payload.manager));
        } else if constexpr (std::is_same_v<Payload, state_message::SyncInitialized>) {
          return sync_initialized(state, std::move(payload.manager));
        } else if constexpr (std::is_same_v<Payload, state_message::SyncEventReceived>) {
          return sync_event_received(state, std::move(payload.event));
        } else if constexpr (std::is_same_v<Payload, state_message::MemberRolesLoaded>) {
          state.database_state.set_role_context(std::move(payload.roles), std::move(payload.caller_role_slug));
          return toolkit::Task::none();
        } else {
          // NoOp, and the variants of the group that nothing sends.
          return toolkit::Task::none();
        }
      },
      message.value);
}

}  // namespace app::state::update::sync
