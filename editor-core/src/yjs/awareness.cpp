/*
 * Shares each user's cursor and selection with the other participants. Incoming updates are
 * decoded into a table of remote presences, stale ones are dropped, and the remaining cursors are
 * mapped through the pending step maps and sent on as a presence-only event. In the other
 * direction, a changed local selection is stored, encoded and handed to the connection. The
 * awareness state and the pending maps have separate mutexes, and the functions here that need
 * both release the first before locking the second.
 */
#include <editor_core/yjs/awareness.hpp>

#include <editor_core/model/editor_state.hpp>
#include <editor_core/yjs/plugin.hpp>

#include "plugin_cells.hpp"

#include <base/json_reader.hpp>

#include <crdt/any.hpp>
#include <crdt/encoding.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace editor_core::yjs {

// A missing cursor or selection is written as null rather than left out, for example
// "cursor":7,"selection":null. presence_from_json() reads null and an absent field alike.
std::string presence_to_json(const UserPresence& presence) {
  std::string out = "{\"name\":" + crdt::json_quote(presence.name) + ",\"color\":" + crdt::json_quote(presence.color);
  out += ",\"cursor\":" + (presence.cursor ? std::to_string(*presence.cursor) : std::string("null"));
  out += ",\"selection\":" + (presence.selection ? fmt::format("[{},{}]", presence.selection->first, presence.selection->second)
                                                 : std::string("null"));
  out += ",\"updated_at\":" + std::to_string(presence.updated_at) + "}";
  return out;
}

std::expected<UserPresence, std::string> presence_from_json(std::string_view text) {
  auto document = base::json::Document::parse(text);
  if (!document) return std::unexpected(document.error().message);
  using base::json::Field;
  using base::json::Presence;
  // The numeric indexes used below follow the order of this array, so the two must be changed
  // together.
  static constexpr std::array<Field, 5> kFields{Field{"name"}, Field{"color"}, Field{"cursor", Presence::Optional},
                                               Field{"selection", Presence::Optional}, Field{"updated_at"}};
  auto fields = base::json::read_record(document->root(), "struct UserPresence", kFields);
  if (!fields) return std::unexpected(fields.error().message);
  UserPresence presence;
  auto name = base::json::read_string(*(*fields)[0]);
  auto color = base::json::read_string(*(*fields)[1]);
  if (!name) return std::unexpected(name.error().message);
  if (!color) return std::unexpected(color.error().message);
  presence.name = *name;
  presence.color = *color;
  if (const auto& cursor = (*fields)[2]; cursor && !cursor->is_null()) {
    auto value = base::json::read_u64(*cursor);
    if (!value) return std::unexpected(value.error().message);
    presence.cursor = *value;
  }
  if (const auto& selection = (*fields)[3]; selection && !selection->is_null()) {
    // The size check also keeps the write through ends[i++] within its two elements.
    if (selection->kind() != base::json::Kind::Array || selection->size() != 2) {
      return std::unexpected(base::json::invalid_type(*selection, "a pair").message);
    }
    std::array<std::uint64_t, 2> ends{};
    std::size_t i = 0;
    for (base::json::Value end : selection->elements()) {
      auto value = base::json::read_u64(end);
      if (!value) return std::unexpected(value.error().message);
      ends[i++] = *value;
    }
    presence.selection = std::pair{ends[0], ends[1]};
  }
  auto updated_at = base::json::read_u64(*(*fields)[4]);
  if (!updated_at) return std::unexpected(updated_at.error().message);
  presence.updated_at = *updated_at;
  return presence;
}

void AwarenessState::prune_stale(std::uint64_t now_ms) {
  std::erase_if(remote, [&](const auto& entry) {
    // A timestamp ahead of the local clock counts as age 0; plain unsigned subtraction would wrap
    // to a huge age and drop a fresh entry. An age equal to the timeout is already stale.
    const std::uint64_t age = now_ms > entry.second.updated_at ? now_ms - entry.second.updated_at : 0;
    return age >= kPresenceTimeoutMs;
  });
}

std::vector<RemoteCursor> AwarenessState::remote_cursors() const {
  std::vector<RemoteCursor> cursors;
  for (const auto& [id, presence] : remote) {
    // The table may hold an entry under this client's own id, since apply_update() stores whatever
    // ids arrive.
    if (id == client_id || !presence.cursor) continue;
    cursors.push_back({id, presence.name, presence.color, *presence.cursor, presence.selection});
  }
  return cursors;
}

// Writes the layout apply_update() reads: an entry count, here 1, then the client id, a clock and
// the presence as JSON. The clock is the low 32 bits of the update time, while the JSON carries
// the full value.
std::vector<std::uint8_t> AwarenessState::encode_local_update() const {
  crdt::Encoder encoder;
  encoder.write_var_uint(1);
  encoder.write_var_uint(client_id);
  encoder.write_var_uint(local.updated_at & 0xFFFF'FFFFu);
  encoder.write_var_string(presence_to_json(local));
  return encoder.take();
}

// Entries are applied one by one, so those read before a decoding failure stay in the table even
// though an error is returned.
std::expected<void, YjsError> AwarenessState::apply_update(std::span<const std::uint8_t> update) {
  crdt::Decoder decoder(update);
  const std::uint64_t count = decoder.read_var_uint();
  // The count comes from the message; testing the decoder as well ends the loop when the data runs
  // out before the count does.
  for (std::uint64_t i = 0; i < count && !decoder.failed(); ++i) {
    const std::uint64_t client = decoder.read_var_uint();
    (void)decoder.read_var_uint();  // the clock: the newest presence wins whatever it says
    const std::string state = decoder.read_var_string();
    if (decoder.failed()) break;
    // An empty state removes the client. A state that does not parse is skipped, leaving that
    // client's previous presence in place and the rest of the update unaffected.
    if (state.empty()) {
      remote.erase(client);
    } else if (auto presence = presence_from_json(state)) {
      remote.insert_or_assign(client, std::move(*presence));
    }
  }
  if (decoder.failed()) return std::unexpected(YjsError::ydoc("Failed to process awareness"));
  return {};
}

// Moves each cursor and both selection ends through the maps, then caps them at max_position: with
// a limit of 40, a mapped position of 45 becomes 40. This keeps a cursor from pointing past the
// end of the local document.
std::vector<RemoteCursor> map_remote_cursors(std::vector<RemoteCursor> cursors, std::span<const model::StepMap> maps,
                                             std::uint64_t max_position) {
  auto map = [&](std::uint64_t position) {
    const std::uint64_t mapped = model::StepMap::map_after_insert(maps, static_cast<std::size_t>(position));
    return std::min(mapped, max_position);
  };
  for (RemoteCursor& cursor : cursors) {
    cursor.cursor = map(cursor.cursor);
    if (cursor.selection) cursor.selection = std::pair{map(cursor.selection->first), map(cursor.selection->second)};
  }
  return cursors;
}

// A null pointer switches presence off: messages are then ignored and nothing local is published.
void CollaborationPlugin::set_awareness(std::shared_ptr<SharedAwareness> awareness) { awareness_ = std::move(awareness); }

// Copies the cursors out under the awareness lock, then maps them under the pending maps lock. The
// event is sent after both locks are released, and not at all if the update fails to decode.
void handle_awareness_update(CollaborationPlugin::Cells& cells, SharedAwareness& awareness,
                             std::span<const std::uint8_t> payload) {
  std::vector<RemoteCursor> cursors;
  {
    std::lock_guard lock(awareness.mutex);
    if (auto applied = awareness.state.apply_update(payload); !applied) {
      kPluginLog.error("Failed to process awareness message: {}", applied.error().debug());
      return;
    }
    awareness.state.prune_stale(unix_millis(*cells.clock));
    cursors = awareness.state.remote_cursors();
  }
  {
    std::lock_guard lock(cells.pending_step_maps.mutex);
    cursors = map_remote_cursors(std::move(cursors), cells.pending_step_maps.value.maps, cells.doc_end.load());
  }
  (void)cells.event_sender->send(CollabEvent{.remote_cursors = std::move(cursors), .presence_only = true});
}

void CollaborationPlugin::handle_awareness_message(std::span<const std::uint8_t> payload) const {
  if (awareness_) handle_awareness_update(*cells_, *awareness_, payload);
}

// Waits for the awareness lock; try_send_local_presence() is the variant that does not block.
void CollaborationPlugin::send_local_presence(std::uint64_t anchor, std::uint64_t head) const {
  if (!awareness_) return;
  std::lock_guard lock(awareness_->mutex);
  publish_presence(anchor, head);
}

// False means only that the lock was busy and nothing was stored or sent, so the caller may try
// again. Without awareness there is nothing to retry, hence true. A failed send is logged and
// still counts as true.
bool CollaborationPlugin::try_send_local_presence(std::uint64_t anchor, std::uint64_t head) const {
  if (!awareness_) return true;
  std::unique_lock lock(awareness_->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  publish_presence(anchor, head);
  return true;
}

// The caller must hold the awareness mutex, because the shared local presence is read and written
// here.
void CollaborationPlugin::publish_presence(std::uint64_t anchor, std::uint64_t head) const {
  UserPresence& local = awareness_->state.local;
  const std::optional<std::pair<std::uint64_t, std::uint64_t>> selection =
      anchor == head ? std::nullopt : std::optional(std::pair{anchor, head});
  // An unchanged position returns before the timestamp is touched, so repeated calls with the same
  // selection cause no traffic.
  if (local.cursor == anchor && local.selection == selection) return;
  local.cursor = anchor;
  local.selection = selection;
  local.updated_at = unix_millis(*cells_->clock);
  // The local presence is already updated at this point, so it stays current without a connection.
  if (!connection_) return;
  if (auto sent = connection_->send_awareness(awareness_->state.encode_local_update()); !sent) {
    kPluginLog.error("Failed to send awareness update: {}", sent.error().message);
  }
}

namespace awareness {

// Ignores the result on purpose: if the lock is busy, this update is skipped instead of making the
// caller wait.
void update_local_cursor(const model::EditorState& state, const CollaborationPlugin& plugin) {
  const model::Selection& selection = state.selection();
  (void)plugin.try_send_local_presence(selection.first, selection.head());
}

std::vector<RemoteCursor> collect_remote_cursors(const model::EditorState& state, const CollaborationPlugin& plugin) {
  if (!plugin.awareness()) return {};
  std::vector<RemoteCursor> cursors;
  {
    std::lock_guard lock(plugin.awareness()->mutex);
    cursors = plugin.awareness()->state.remote_cursors();
  }
  std::lock_guard lock(plugin.cells().pending_step_maps.mutex);
  // The limit comes from the given state's document, with the last position inside it being
  // node_size - 1: a size of 12 caps cursors at 11.
  return map_remote_cursors(std::move(cursors), plugin.cells().pending_step_maps.value.maps, state.doc().node_size() - 1);
}

}  // namespace awareness

}  // namespace editor_core::yjs
