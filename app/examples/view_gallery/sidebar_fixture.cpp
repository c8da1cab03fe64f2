// The sidebar fixture: a workspace of two spaces and three collections with pinned tags and counts, whose messages
// print as their variant's name and payload ("SelectMySpace", "ToggleSpace s2") and change the scene as the
// application's dispatch would, so hover, menus and expansion can be tried by hand.
#include <array>
#include <fmt/format.h>

#include "fixtures.hpp"
#include "op_schema/records.hpp"
#include "ui/sidebar.hpp"

namespace view_gallery {

namespace {

using app::ui::sidebar::SidebarMessage;
using M = SidebarMessage;
namespace selection = app::state::view;

// In the order of the variants (the tags, skipping the retired 26).
constexpr std::array<std::string_view, std::variant_size_v<M::Value>> variant_names{
    "ToggleSpace",         "SelectCollection",   "ApplyTagFilter",     "NewDocumentFromSidebar",
    "SelectTrash",         "SelectMySpace",      "SelectSharedWithMe", "OpenSearchFromSidebar",
    "SelectPinnedTag",     "ToggleWorkspaceMenu", "CloseWorkspaceMenu", "WorkspaceMenuAction",
    "OpenSpaceMenu",       "CloseSpaceMenu",     "ManageSpaceMembers", "OpenCollectionMenu",
    "CloseCollectionMenu", "ManageCollectionMembers", "HoverSpace",    "UnhoverSpace",
    "HoverCollection",     "UnhoverCollection",  "ToggleAccountMenu",  "CloseAccountMenu",
    "SetFontSize",         "InstallUpdate",      "ForceResync",        "SignOut",
    "OpenAssistant"};

// Writes a pinned tag's scope in the same form as the first field of the pinned list below, so
// collection c1 gives "collection:c1". The last line takes the scope for a Collection without
// testing it: std::get throws std::bad_variant_access for another alternative, so a new kind of
// scope needs its own branch above.
std::string scope_text(const app::state::ParentView& scope) {
  if (std::holds_alternative<selection::MyDocuments>(scope)) return "my_documents";
  if (std::holds_alternative<selection::SharedWithMe>(scope)) return "shared_with_me";
  return "collection:" + std::get<selection::Collection>(scope).collection_id;
}

std::string line_of(const M& message) {
  // The variant's index picks the name, so variant_names has to follow the order of the
  // alternatives. The array's size comes from the variant: a surplus name does not compile, but a
  // missing one leaves an empty string at the end and prints as nothing.
  std::string line{variant_names[message.value.index()]};
  std::visit(
      [&line](const auto& variant) {
        // The branches ask which field a variant has, not which type it is, so a new message with
        // one of these fields prints its payload without a change here. The first match wins: a
        // variant with both space_id and collection_id would print only the space.
        if constexpr (requires { variant.space_id; }) {
          line += " " + variant.space_id;
        } else if constexpr (requires { variant.collection_id; }) {
          line += " " + variant.collection_id;
        } else if constexpr (requires { variant.tag_slug; }) {
          // A tag is printed with its scope after it, as in "SelectPinnedTag q3 collection:c1",
          // since the same slug may be pinned in more than one place.
          line += " " + variant.tag_slug + " " + scope_text(variant.scope);
        } else if constexpr (requires { variant.action; }) {
          line += fmt::format(" {}", variant.action);
        } else if constexpr (requires { variant.size; }) {
          // The g format drops trailing zeros, so a size of 16 prints as "16" and 17.5 as "17.5".
          line += fmt::format(" {:g}", variant.size);
        } else if constexpr (requires { variant.group; }) {
          line += " " + variant.group + " " + variant.value;
        }
      },
      message.value);
  // A variant with none of the fields tested above adds nothing, and its line is the bare name.
  return line;
}

// The part of the application's dispatch the scene needs.
void dispatch(SidebarScene& scene, const M& message) {
  // Here the branches compare types, as messages with the same field act differently. There is no
  // final else: a message without a branch, such as InstallUpdate or OpenAssistant, leaves the
  // scene as it was and is only printed.
  std::visit(
      [&scene](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, M::ToggleSpace>) {
          // erase returns how many ids it removed. Zero means that the space was collapsed, so it
          // is inserted; otherwise the erase has already collapsed it.
          if (!scene.expanded_spaces.erase(v.space_id)) scene.expanded_spaces.insert(v.space_id);
        } else if constexpr (std::is_same_v<V, M::SelectCollection>) {
          scene.selected = selection::Collection{v.collection_id};
        } else if constexpr (std::is_same_v<V, M::SelectTrash>) {
          scene.selected = selection::Trash{};
        } else if constexpr (std::is_same_v<V, M::SelectMySpace>) {
          scene.selected = selection::MyDocuments{};
        } else if constexpr (std::is_same_v<V, M::SelectSharedWithMe>) {
          scene.selected = selection::SharedWithMe{};
        } else if constexpr (std::is_same_v<V, M::SelectPinnedTag>) {
          scene.selected = selection::Tag{v.tag_slug, v.scope};
        } else if constexpr (std::is_same_v<V, M::ToggleWorkspaceMenu>) {
          scene.workspace_menu_open = !scene.workspace_menu_open;
        } else if constexpr (std::is_same_v<V, M::CloseWorkspaceMenu> || std::is_same_v<V, M::WorkspaceMenuAction>) {
          // Choosing an entry closes the menu just as dismissing it does; what the entry stands
          // for is only printed.
          scene.workspace_menu_open = false;
        } else if constexpr (std::is_same_v<V, M::OpenSpaceMenu>) {
          // Opening a space's menu closes a collection's and the other way round, so these two
          // messages never leave both open. Each holds one id, so a second space's menu replaces
          // the first.
          scene.space_menu_open = v.space_id;
          scene.collection_menu_open.reset();
        } else if constexpr (std::is_same_v<V, M::CloseSpaceMenu> || std::is_same_v<V, M::ManageSpaceMembers>) {
          scene.space_menu_open.reset();
        } else if constexpr (std::is_same_v<V, M::OpenCollectionMenu>) {
          scene.collection_menu_open = v.collection_id;
          scene.space_menu_open.reset();
        } else if constexpr (std::is_same_v<V, M::CloseCollectionMenu> ||
                             std::is_same_v<V, M::ManageCollectionMembers>) {
          scene.collection_menu_open.reset();
        } else if constexpr (std::is_same_v<V, M::HoverSpace>) {
          scene.hovered_space = v.space_id;
        } else if constexpr (std::is_same_v<V, M::UnhoverSpace>) {
          // Clears the hover without looking at which space was left, so it has to come before the
          // HoverSpace of the next row, or that row's highlight would be lost. The collections'
          // hover works the same way.
          scene.hovered_space.reset();
        } else if constexpr (std::is_same_v<V, M::HoverCollection>) {
          scene.hovered_collection = v.collection_id;
        } else if constexpr (std::is_same_v<V, M::UnhoverCollection>) {
          scene.hovered_collection.reset();
        } else if constexpr (std::is_same_v<V, M::ToggleAccountMenu>) {
          scene.account_menu_open = !scene.account_menu_open;
        } else if constexpr (std::is_same_v<V, M::CloseAccountMenu> || std::is_same_v<V, M::ForceResync>) {
          scene.account_menu_open = false;
        } else if constexpr (std::is_same_v<V, M::SetFontSize>) {
          // A new size closes the account menu too. The size goes back to the sidebar through
          // in.account.font_size when the fixture is next built.
          scene.account_menu_open = false;
          scene.font_size = v.size;
        }
      },
      message.value);
}

// The ids tie these tables together: collections name their space by id, and org_id equals the
// current_workspace_id given to the sidebar.
const std::vector<op_schema::Space> spaces{{.id = "s1", .org_id = "org-1", .name = "Design"},
                                           {.id = "s2", .org_id = "org-1", .name = "Research"}};
// c2 bears the very name that the fixture passes as personal_collection_name, so a rename has to
// be made in both places.
const std::vector<op_schema::Collection> collections{
    {.id = "c1", .org_id = "org-1", .space_id = "s1", .name = "Roadmap"},
    {.id = "c2", .org_id = "org-1", .space_id = "s1", .name = "Ada's"},
    {.id = "c3", .org_id = "org-1", .space_id = "s2", .name = "Papers"}};
// Each entry is a scope, a tag slug and a workspace id. The last one belongs to "org-2" while the
// fixture's current workspace is "org-1", which gives the sidebar a tag pinned in another
// workspace.
const std::vector<app::state::PinnedTagState> pinned{{"my_documents", "urgent", "org-1"},
                                                    {"shared_with_me", "review", "org-1"},
                                                    {"collection:c1", "q3", "org-1"},
                                                    {"collection:c3", "paper", "org-1"},
                                                    {"collection:c1", "foreign", "org-2"}};
// Collections are keyed by bare id here, "c1", not by the "collection:c1" form of the pinned tags.
// c2 has no entry, and 99 and 100 stand on either side of the step to three digits.
const std::map<std::string, std::uint64_t> counts{{"my_documents", 5}, {"shared_with_me", 100}, {"c1", 99}, {"c3", 7}};

}  // namespace

// Laid out at 280 × 640 like the sidebar's reference images: "My space" on the row from y 50 to 81.
toolkit::Element sidebar_fixture(const GalleryState& state) {
  const SidebarScene& scene = state.sidebar;
  app::ui::sidebar::SidebarInputs in;
  in.workspace_name = "Acme";
  in.workspace_menu_open = scene.workspace_menu_open;
  // The selection, the counts and the expanded spaces are handed over as pointers into the scene
  // and the constants above, so these must stay alive while the view is built from them.
  in.selected_view = &scene.selected;
  in.counts = &counts;
  in.pinned_tags = pinned;
  in.current_workspace_id = "org-1";
  in.spaces = spaces;
  in.expanded_spaces = &scene.expanded_spaces;
  // Fixed, so selecting a collection of s2 does not move the active space.
  in.active_space_id = "s1";
  in.collections = collections;
  in.space_menu_open = scene.space_menu_open;
  in.collection_menu_open = scene.collection_menu_open;
  in.hovered_space = scene.hovered_space;
  in.hovered_collection = scene.hovered_collection;
  in.personal_collection_name = "Ada's";
  in.update_version = "2.1.0";
  in.account.display_name = "Ada Lovelace";
  in.account.status = sync_lib::SyncStatus::Syncing;
  in.account.account_menu_open = scene.account_menu_open;
  in.account.font_size = scene.font_size;
  return app::ui::sidebar::view(in).map([](M message) {
    // The line is made at once, but the change is a function to be run later on a mutable state,
    // as the fixture itself sees only a const one. It therefore captures its own copy of the
    // message.
    return Said{line_of(message), [message](GalleryState& gallery) { dispatch(gallery.sidebar, message); }};
  });
}

}  // namespace view_gallery
