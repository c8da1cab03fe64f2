/*
 * Turns the selected view into a text key and uses it to pick the pinned tags to show.
 * pinned_tag_entries holds the pins of every context and organisation, and pinned_tags is the
 * extract for the current one. That extract isn't updated by itself: refresh_pinned_tags has to
 * run after the view, the organisation or the entries change.
 */
#include "state/view_context.hpp"

#include <cassert>
#include <type_traits>
#include <variant>

#include "base/uuid.hpp"
#include "state/app_state.hpp"

namespace app::state {

namespace app_state {

namespace {

constexpr std::string_view my_documents_key = "my_documents";
constexpr std::string_view shared_with_me_key = "shared_with_me";
// Ends in the colon, so the collection's id follows directly and can be cut off again by the
// prefix length.
constexpr std::string_view collection_key_prefix = "collection:";

std::string parent_key(const ParentView& parent) {
  return std::visit(
      [](const auto& view) -> std::string {
        using View = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<View, view::MyDocuments>) {
          return std::string(my_documents_key);
        } else if constexpr (std::is_same_v<View, view::SharedWithMe>) {
          return std::string(shared_with_me_key);
        } else {
          // Reached by any alternative not named above, so a new kind of parent without a
          // collection_id fails to compile here.
          return std::string(collection_key_prefix) + view.collection_id;
        }
      },
      parent);
}

// The list whose pins a view shows: a tag view narrows its parent and shares its pins.
std::optional<ParentView> pin_owner(const SelectedView& selected) {
  return std::visit(
      [](const auto& view) -> std::optional<ParentView> {
        using View = std::decay_t<decltype(view)>;
        // Tag is tested first because it must yield its parent; any other view counts as a list
        // exactly when ParentView can be built from it.
        if constexpr (std::is_same_v<View, view::Tag>) {
          return view.parent;
        } else if constexpr (std::is_constructible_v<ParentView, View>) {
          return ParentView{view};
        } else {
          return std::nullopt;
        }
      },
      selected);
}

}  // namespace

std::string view_context_key(const std::optional<SelectedView>& selected) {
  const auto owner = selected ? pin_owner(*selected) : std::nullopt;
  return owner ? parent_key(*owner) : std::string(unknown_view_context);
}

bool is_valid_view_context(std::string_view key) {
  if (key == my_documents_key || key == shared_with_me_key) return true;
  // The prefix alone isn't enough: the rest of the key must read as a UUID.
  return key.starts_with(collection_key_prefix) && base::is_uuid_text(key.substr(collection_key_prefix.size()));
}

}  // namespace app_state

std::string AppState::view_context_key() const { return app_state::view_context_key(selected_view); }

std::vector<std::string> AppState::pinned_tags_for_context(std::string_view key) const {
  // With no current organisation the id is empty, so only entries whose org_id is also empty
  // match.
  const std::string_view org_id = current_org_id ? std::string_view(*current_org_id) : std::string_view{};
  std::vector<std::string> slugs;
  for (const auto& entry : pinned_tag_entries) {
    if (entry.view_context == key && entry.org_id == org_id) slugs.push_back(entry.tag_slug);
  }
  return slugs;
}

void AppState::refresh_pinned_tags() { pinned_tags = pinned_tags_for_context(view_context_key()); }

std::optional<std::size_t> AppState::find_pinned_entry(std::string_view view_context, std::string_view tag_slug,
                                                       std::string_view org_id) const {
  for (std::size_t position = 0; position < pinned_tag_entries.size(); ++position) {
    const auto& entry = pinned_tag_entries[position];
    // All three parts must match; the first such entry wins.
    if (entry.view_context == view_context && entry.tag_slug == tag_slug && entry.org_id == org_id) return position;
  }
  return std::nullopt;
}

void AppState::remove_pinned_entry(std::size_t position) {
  assert(position < pinned_tag_entries.size());
  // Later entries move down by one, so positions found earlier must be looked up again after a
  // removal.
  pinned_tag_entries.erase(pinned_tag_entries.begin() + static_cast<std::ptrdiff_t>(position));
}

// Appends without checking for an equal entry; find_pinned_entry can tell beforehand whether one
// exists.
void AppState::push_pinned_entry(PinnedTagState entry) { pinned_tag_entries.push_back(std::move(entry)); }

}  // namespace app::state
