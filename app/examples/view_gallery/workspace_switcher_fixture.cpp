// The workspace switcher fixture: the switcher over three workspaces (the second the current one), at (40, 40) on
// the window's ground. Its messages print as the message's name and payload ("SwitchTo w-1", "CreateNew",
// "SetName Acme", "Submit") and act on the scene as the application's dispatch would: a switch shows the spinner,
// "Create New Workspace" opens the creation form, whose edits, steps and member list follow its messages, and
// closing the form brings the switcher back.
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "fixtures.hpp"
#include "state/state_message.hpp"
#include "state/workspace_switcher_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/main_view/workspace_creation.hpp"
#include "ui/main_view/workspace_switcher.hpp"
#include "ui/view_colors.hpp"

namespace view_gallery {

namespace {

using namespace toolkit;
using app::state::WorkspaceCreationForm;
namespace swm = app::state::switcher_message;
namespace wcm = app::state::creation_message;

Said switcher_said(const app::state::WorkspaceSwitcherMessage& message) {
  return std::visit(
      [](const auto& kind) -> Said {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, swm::SwitchTo>) {
          return Said{"SwitchTo " + kind.org_id,
                      [id = kind.org_id](GalleryState& gallery) { gallery.workspaces.switching_to = id; }};
        } else if constexpr (std::is_same_v<Kind, swm::CreateNew>) {
          return Said{"CreateNew", [](GalleryState& gallery) {
                        gallery.workspaces.is_creating = true;
                        gallery.workspaces.form = WorkspaceCreationForm{};
                      }};
        } else if constexpr (std::is_same_v<Kind, swm::Close>) {
          return Said{"Close", nullptr};
        } else if constexpr (std::is_same_v<Kind, swm::Retry>) {
          return Said{"Retry", nullptr};
        } else {
          return Said{"other switcher message", nullptr};
        }
      },
      message.value);
}

// What the dispatch does with the form's messages, minus the request itself.
void submit(WorkspaceCreationForm& form) {
  if (form.step == WorkspaceCreationForm::kMembersStep) form.step = WorkspaceCreationForm::kConfirmStep;
  if (form.step != WorkspaceCreationForm::kNameStep) return;
  if (base::utf8::count_code_points(base::unicode::trim_white_space(form.name_input)) < 2) {
    form.error = "Workspace name must be at least 2 characters";
    return;
  }
  form.error.reset();
  form.step = WorkspaceCreationForm::kConfirmStep;
}

Said creation_said(const app::state::WorkspaceCreationMessage& message) {
  return std::visit(
      [](const auto& kind) -> Said {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, wcm::Close>) {
          return Said{"CloseCreation", [](GalleryState& gallery) { gallery.workspaces.is_creating = false; }};
        } else if constexpr (std::is_same_v<Kind, wcm::SetName>) {
          return Said{"SetName " + kind.text,
                      [text = kind.text](GalleryState& gallery) { gallery.workspaces.form.name_input = text; }};
        } else if constexpr (std::is_same_v<Kind, wcm::Submit>) {
          return Said{"Submit", [](GalleryState& gallery) { submit(gallery.workspaces.form); }};
        } else if constexpr (std::is_same_v<Kind, wcm::Back>) {
          return Said{"Back", [](GalleryState& gallery) {
                        auto& form = gallery.workspaces.form;
                        if (form.step > WorkspaceCreationForm::kNameStep) --form.step;
                        form.error.reset();
                      }};
        } else if constexpr (std::is_same_v<Kind, wcm::SetInviteEmail>) {
          return Said{"SetInviteEmail " + kind.text,
                      [text = kind.text](GalleryState& gallery) { gallery.workspaces.form.email_input = text; }};
        } else if constexpr (std::is_same_v<Kind, wcm::AddInvite>) {
          return Said{"AddInvite " + kind.text,
                      [text = kind.text](GalleryState& gallery) { gallery.workspaces.form.add_invite(text); }};
        } else if constexpr (std::is_same_v<Kind, wcm::RemoveInvite>) {
          return Said{"RemoveInvite " + kind.text,
                      [text = kind.text](GalleryState& gallery) { std::erase(gallery.workspaces.form.invites, text); }};
        } else {
          return Said{"other creation message", nullptr};
        }
      },
      message.value);
}

Said workspace_said(const app::state::StateMessage& message) {
  if (const auto* switcher = message.get_if<app::state::state_message::WorkspaceSwitcherMessage>()) {
    return switcher_said(switcher->message);
  }
  if (const auto* creation = message.get_if<app::state::state_message::WorkspaceCreationMessage>()) {
    return creation_said(creation->message);
  }
  return Said{"state message " + std::to_string(message.index()), nullptr};
}

}  // namespace

// Layout at 600 × 640: the switcher's card from (40, 40), 480 wide; its rows from (72, 122), 60 high and 62 apart:
// "Acme Labs", "Design Guild" (current), "Field Notes"; "Create New Workspace" ends at x 492, from y 408 to 446.
Element workspace_switcher_fixture(const GalleryState& gallery) {
  const WorkspaceScene& scene = gallery.workspaces;
  Element card = [&]() -> Element {
    if (scene.is_creating) return app::ui::main_view::workspace_creation(scene.form);
    app::state::WorkspaceSwitcherState switcher;
    switcher.entries = {{"w-1", "Acme Labs", "acme", "Editor"},
                        {"w-2", "Design Guild", "design", "Owner"},
                        {"w-3", "Field Notes", "field", "Viewer"}};
    switcher.current_org_id = "w-2";
    switcher.switching = scene.switching_to.has_value();
    return app::ui::main_view::workspace_switcher(switcher);
  }();
  BoxStyle ground;
  ground.background = Background{app::ui::ViewColors::current().window_background};
  return Element{container(std::move(card).map([](app::state::StateMessage message) { return workspace_said(message); }))
                     .padding(40)
                     .width(Fill)
                     .height(Fill)
                     .style([ground](const Theme&) { return ground; })};
}

}  // namespace view_gallery
