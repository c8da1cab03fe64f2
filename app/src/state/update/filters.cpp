// The document filter, the tag filter and pinned tags of the list pane.
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/log.hpp"
#include "state/app_state.hpp"
#include "state/update/handlers.hpp"

namespace app::state::update::filters {

namespace {

constexpr base::Logger kLog{"app::state::update::filters"};

// The tag of the tag view on screen: it stays selected while its view shows.
const std::string* protected_tag(const AppState& state) {
  if (!state.selected_view) return nullptr;
  const auto* tag_view = std::get_if<view::Tag>(&*state.selected_view);
  // The pointer leads into `state.selected_view`, so it is good only until that view is replaced.
  return tag_view == nullptr ? nullptr : &tag_view->tag_slug;
}

// ToggleTagSelection and DeselectTag both ask here before they erase a tag. Without a tag view on
// screen nothing is protected and every tag can go.
bool is_protected(const AppState& state, const std::string& tag) {
  const std::string* kept = protected_tag(state);
  return kept != nullptr && *kept == tag;
}

// Turns the stored parent of a tag view into the message that selects it. The last branch takes
// whatever is neither of the first two and reads its `collection_id`, so a new kind of parent
// without that field fails to compile here.
StateMessage select_parent(const ParentView& parent) {
  return std::visit(
      [](const auto& view) -> StateMessage {
        using View = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<View, view::MyDocuments>) {
          return state_message::SelectMyDocuments{};
        } else if constexpr (std::is_same_v<View, view::SharedWithMe>) {
          return state_message::SelectSharedWithMe{};
        } else {
          return state_message::SelectCollection{view.collection_id};
        }
      },
      parent);
}

// Looks up the pin, then adds or removes it in the local state first and passes the same change to
// the sync manager if there is one. The result of that submission is dropped on purpose.
toolkit::Task toggle_pin_tag(AppState& state, std::string tag) {
  std::string key = state.view_context_key();
  std::string org_id = state.current_org_id.value_or("");
  // An invalid view context changes nothing, neither the local pins nor the manager's.
  if (!app_state::is_valid_view_context(key)) {
    kLog.warn("TogglePinTag: invalid view_context '{}', skipping", key);
    return toolkit::Task::none();
  }
  // A pin is identified by view context, tag and organization together, so the same tag can be
  // pinned in one view and not in another.
  const auto found = state.find_pinned_entry(key, tag, org_id);
  if (!found) {
    // The three strings are copied, not moved, because `pin_tag` needs them again below.
    state.push_pinned_entry(PinnedTagState{key, tag, org_id});
    state.refresh_pinned_tags();
    // The local mirror is what the list shows; a submission that fails leaves it pinned here.
    if (state.sync_manager) (void)(*state.sync_manager)->pin_tag(key, tag, org_id);
    state.rebuild_tag_list();
    return toolkit::Task::none();
  }
  state.remove_pinned_entry(*found);
  state.refresh_pinned_tags();
  if (state.sync_manager) (void)(*state.sync_manager)->unpin_tag(key, tag, org_id);
  const auto* tag_view = state.selected_view ? std::get_if<view::Tag>(&*state.selected_view) : nullptr;
  // Unpinning the tag on screen also leaves its view. With tag "budget" shown under collection c1,
  // the answer is SelectCollection{c1}, built before the state is updated because `tag_view`
  // points into the view that the update may replace.
  if (tag_view != nullptr && tag_view->tag_slug == tag) {
    // The tag view loses its pin: the list goes back to the view it narrowed.
    StateMessage parent = select_parent(tag_view->parent);
    // Erased directly: DeselectTag would refuse, since the tag's own view is still selected at
    // this point.
    state.selected_tags.erase(tag);
    state.rebuild_tag_list();
    return state.update(std::move(parent));
  }
  state.rebuild_tag_list();
  return toolkit::Task::none();
}

// Replaces the list with the loaded records; a failure keeps the list and shows `failure` with the error.
template <class Loaded>
void take_documents(AppState& state, Loaded loaded, std::string_view failure) {
  // Cleared on success and on failure alike, so a failed load also ends the loading state.
  state.documents_loading = false;
  if (!loaded) {
    state.error_message = fmt::format("{}: {}", failure, loaded.error().to_string());
    return;
  }
  // A list that loaded shows no older failure above it.
  state.error_message.reset();
  // The prefetch has to come first, because the next line moves the records out of `loaded`.
  state.prefetch_documents(*loaded);
  state.documents = app_state::build_list_entries(std::move(*loaded), state.thumbnail_base);
}

void select_tag(AppState& state, std::string tag, ParentView parent) {
  // `tag` and `parent` are copied here and below, since both are still read further down.
  state.record_navigation(view::Tag{tag, parent});
  state.leave_document();

  state.selected_view = view::Tag{tag, parent};
  state.open_document_id.reset();
  state.document_filter.clear();
  // Any earlier selection is replaced by the view's own tag, which is the one `is_protected` then
  // keeps in the set.
  state.selected_tags = {tag};
  state.tag_filter_open = false;
  state.documents_loading = true;

  // Without a manager nothing is loaded: the list keeps loading until one exists.
  if (state.sync_manager) {
    // The first star opens the optional, the second the handle inside it.
    const SyncManager& manager = **state.sync_manager;
    const std::string org_id = state.current_org_id.value_or("");
    const std::string user_id = state.user_id.value_or("");
    std::visit(
        [&](const auto& view) {
          using View = std::decay_t<decltype(view)>;
          // The parent decides which documents are loaded. Only a collection brings tags of its
          // own, so the other two branches empty `view_tags` and the collection id.
          if constexpr (std::is_same_v<View, view::MyDocuments>) {
            state.selected_collection_id.reset();
            state.view_tags.clear();
            take_documents(state, manager.list_my_documents(org_id, user_id), "Failed to load my documents");
          } else if constexpr (std::is_same_v<View, view::SharedWithMe>) {
            state.selected_collection_id.reset();
            state.view_tags.clear();
            take_documents(state, app_state::list_shared_documents(*manager.local_store(), org_id, user_id),
                           "Failed to load shared documents");
          } else {
            state.selected_collection_id = view.collection_id;
            take_documents(state, manager.list_collection_documents(view.collection_id), "Failed to load documents");
            if (auto tags = manager.list_tags(view.collection_id); tags) {
              state.view_tags = std::move(*tags);
            } else {
              kLog.warn("Failed to load tags: {}", tags.error().to_string());
            }
          }
        },
        parent);
  }

  // These run after the load, and also when it failed or no manager exists.
  state.refresh_document_tags();
  state.refresh_pinned_tags();
  state.rebuild_tag_list();
}

}  // namespace

// The message is owned here and visited by mutable reference, so the branches can move its strings
// out.
toolkit::Task update(AppState& state, StateMessage message) {
  return std::visit(
      [&state](auto& variant) -> toolkit::Task {
        using Variant = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<Variant, state_message::SetDocumentFilter>) {
          state.document_filter = std::move(variant.filter);
        } else if constexpr (std::is_same_v<Variant, state_message::ClearDocumentFilter>) {
          state.document_filter.clear();
        } else if constexpr (std::is_same_v<Variant, state_message::ToggleTagFilter>) {
          state.tag_filter_open = !state.tag_filter_open;
        } else if constexpr (std::is_same_v<Variant, state_message::CloseTagFilter>) {
          state.tag_filter_open = false;
        } else if constexpr (std::is_same_v<Variant, state_message::ToggleTagSelection>) {
          // A tag not yet selected is added without any check; only taking one away asks whether
          // it is protected.
          if (!state.selected_tags.contains(variant.tag_slug)) {
            state.selected_tags.insert(std::move(variant.tag_slug));
          } else if (!is_protected(state, variant.tag_slug)) {
            state.selected_tags.erase(variant.tag_slug);
          }
        } else if constexpr (std::is_same_v<Variant, state_message::DeselectTag>) {
          if (!is_protected(state, variant.tag_slug)) state.selected_tags.erase(variant.tag_slug);
        } else if constexpr (std::is_same_v<Variant, state_message::TogglePinTag>) {
          return toggle_pin_tag(state, std::move(variant.tag_slug));
        } else if constexpr (std::is_same_v<Variant, state_message::SelectTag>) {
          select_tag(state, std::move(variant.tag_slug), std::move(variant.parent));
        }
        // Every branch but TogglePinTag ends here with no further work, and a variant of another
        // group falls through to here unchanged.
        return toolkit::Task::none();
      },
      message.value);
}

}  // namespace app::state::update::filters
