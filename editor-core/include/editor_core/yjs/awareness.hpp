// Presence: each user's name, colour, cursor and selection, exchanged as awareness updates
// of the Yjs awareness protocol beside the document's sync messages. Positions are editor
// positions as each editor sees them. Plain values and pure functions, except where noted.
#pragma once

#include <editor_core/model/step.hpp>
#include <editor_core/yjs/collab_event.hpp>
#include <editor_core/yjs/error.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::model {
class EditorState;
}

namespace editor_core::yjs {

class CollaborationPlugin;

struct UserPresence {
  std::string name;
  std::string color;
  std::optional<std::uint64_t> cursor;  // the selection's anchor
  std::optional<std::pair<std::uint64_t, std::uint64_t>> selection;  // (anchor, head) when not empty
  std::uint64_t updated_at = 0;  // wall-clock milliseconds since the Unix epoch

  friend bool operator==(const UserPresence&, const UserPresence&) = default;
};

// {"name":…,"color":…,"cursor":n|null,"selection":[a,h]|null,"updated_at":n}, in this order
// and without spaces.
std::string presence_to_json(const UserPresence& presence);
// The object in any order (unknown keys skipped, a key given twice refused, "cursor" and
// "selection" may be missing) or the array [name, color, cursor, selection, updated_at];
// integers non-negative within 64 bits.
std::expected<UserPresence, std::string> presence_from_json(std::string_view text);

// Presences older than this are dropped when the next update arrives.
inline constexpr std::uint64_t kPresenceTimeoutMs = 30'000;

// The presences of one document. Not synchronised: the plugin shares it behind a mutex.
struct AwarenessState {
  UserPresence local;
  std::map<std::uint64_t, UserPresence> remote;  // by the sender's client id
  std::uint64_t client_id = 0;

  // Drops remote presences whose updated_at is at least kPresenceTimeoutMs before
  // `now_ms` (one from the future counts as new).
  void prune_stale(std::uint64_t now_ms);
  // The other clients' cursors, for those that have one, in client id order.
  std::vector<RemoteCursor> remote_cursors() const;
  // One entry: the local client id, the low 32 bits of updated_at as clock, the JSON.
  std::vector<std::uint8_t> encode_local_update() const;
  // Applies a received awareness update: an empty state removes its client, a state that
  // is not a presence is skipped. An update that cannot be read fails with YDoc "Failed to
  // process awareness", keeping the entries read before.
  std::expected<void, YjsError> apply_update(std::span<const std::uint8_t> update);
};

// Each cursor and selection end mapped through `maps` in order (a position at either end of
// a replaced range goes after the inserted content, one inside to the range's start), then
// clamped to `max_position`: peers send whatever positions they like.
std::vector<RemoteCursor> map_remote_cursors(std::vector<RemoteCursor> cursors, std::span<const model::StepMap> maps,
                                             std::uint64_t max_position);

namespace awareness {

// Publishes the state's selection as the local cursor (a node selection as its position and
// end), unless the plugin is busy with another thread.
void update_local_cursor(const model::EditorState& state, const CollaborationPlugin& plugin);
// The other users' cursors, mapped through the local changes they have not seen and
// clamped to the state's document.
std::vector<RemoteCursor> collect_remote_cursors(const model::EditorState& state, const CollaborationPlugin& plugin);

}  // namespace awareness

}  // namespace editor_core::yjs
