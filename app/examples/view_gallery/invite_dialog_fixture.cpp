// The access dialog fixture: a collection's dialog for its owner, in the modal overlay, over three people with
// access and a role. Typing sets the query, as the dialog's update would; a non-empty query shows two people found.
// Picking one clears the query. Every message prints its name and payload.
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "state/invite_dialog_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/invite_dialog.hpp"
#include "ui/modal_overlay.hpp"

namespace view_gallery {

using namespace toolkit;
using app::state::AccessRole;
using Message = app::ui::invite_dialog::InviteDialogMessage;

namespace {

app::state::AccessMemberEntry person(std::string id, std::string name, std::string email, AccessRole role) {
  app::state::AccessMemberEntry entry;
  entry.user_id = std::move(id);
  entry.name = std::move(name);
  entry.email = std::move(email);
  entry.role = role;
  return entry;
}

Said said_of(const Message& message) {
  return std::visit(
      [](const auto& variant) -> Said {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, Message::QueryChanged>) {
          return Said{"QueryChanged " + variant.text,
                      [text = variant.text](GalleryState& state) { state.texts["query"] = text; }};
        } else if constexpr (std::is_same_v<V, Message::AddUser>) {
          return Said{"AddUser " + variant.user_id, [](GalleryState& state) { state.texts["query"].clear(); }};
        } else if constexpr (std::is_same_v<V, Message::ChangeRole>) {
          return Said{fmt::format("ChangeRole {} {}", variant.user_id, static_cast<int>(variant.role)), nullptr};
        } else if constexpr (std::is_same_v<V, Message::ClearResults>) {
          return Said{"ClearResults", nullptr};
        } else {
          return Said{"other access dialog message", nullptr};
        }
      },
      message.value);
}

}  // namespace

// Layout at 640 × 600: the 520 × 520 dialog from (60, 40); its add row from (84, 112), the search field up to x
// 338; the first person found 4 below the row's 38-high anchor; the people list from y 199, rows 52 apart, their
// role choosers from x 402 to 512.
Element invite_dialog_fixture(const GalleryState& gallery) {
  auto state = app::state::InviteDialogState::opened(
      app::state::ResourceTarget{app::state::resource_target::Collection{"c1", "Roadmap", "s1", "Design", "Acme"}},
      AccessRole::Owner, true);
  state.loading = false;
  state.members = {person("u-olga", "Olga Owner", "olga@example.com", AccessRole::Owner),
                   person("u-bob", "Bob Stone", "bob@example.com", AccessRole::Viewer),
                   person("u-cy", "Cy Young", "cy@example.com", AccessRole::Commenter)};
  state.role_overrides = {{"r1", "Reviewers", "reviewers", "editor", ""}};
  state.search_query = std::string{gallery.text("query")};
  if (!state.search_query.empty()) {
    state.search_results = {{std::nullopt, "u-ada", "Ada Lovelace", "ada@example.com", std::nullopt},
                            {std::nullopt, "u-adam", "Adam Smith", "adam@example.com", std::nullopt}};
    state.results_shown = true;
  }
  Element dialog = app::ui::invite_dialog::view(state).map([](Message message) { return said_of(message); });
  return app::ui::main_view::modal_overlay(std::move(dialog), Said{"CloseAccessDialog", nullptr}, Said{"Noop", nullptr});
}

}  // namespace view_gallery
