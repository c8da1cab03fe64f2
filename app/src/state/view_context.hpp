// Where the user is, as the key that pinned tags are stored under: "my_documents", "shared_with_me",
// "collection:{id}", or "unknown" for every view that cannot carry pins. A tag view keeps its parent's key, so pins
// made inside a collection's tag view belong to the collection. Pure functions and value types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/selected_view.hpp"

namespace app::state {

// One pinned tag: the slug pinned in one view of one workspace.
struct PinnedTagState {
  std::string view_context;
  std::string tag_slug;
  std::string org_id;
  friend bool operator==(const PinnedTagState&, const PinnedTagState&) = default;
};

namespace app_state {

inline constexpr std::string_view unknown_view_context = "unknown";

// The key of a selected view (none: no view).
std::string view_context_key(const std::optional<SelectedView>& view);

// Whether pins may be stored under `key`: the two fixed lists, or "collection:" followed by a UUID.
bool is_valid_view_context(std::string_view key);

}  // namespace app_state

}  // namespace app::state
