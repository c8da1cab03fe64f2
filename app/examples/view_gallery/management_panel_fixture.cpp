// The management panel and the share dialog fixtures, each in the modal overlay. In the panel, for the workspace's
// owner on the structure tab, a space's edit icon opens its rename row and typing sets the row's text, as the
// panel's update would. Every message prints its name and payload.
#include <string>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "state/management_panel_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/management_panel_modal.hpp"
#include "ui/modal_overlay.hpp"
#include "ui/share_dialog.hpp"

namespace view_gallery {

using namespace toolkit;
using app::state::ManagementPanelMessage;
using app::ui::share_dialog::ShareDialogMessage;
namespace panel = app::state::panel_message;
namespace share = app::ui::share_dialog::share_message;

namespace {

Said said_of(const ManagementPanelMessage& message) {
  if (const auto* tab = message.get_if<panel::SelectTab>()) return Said{fmt::format("SelectTab {}", tab->tab), nullptr};
  if (const auto* rename = message.get_if<panel::StartRenameSpace>()) {
    return Said{"StartRenameSpace " + rename->space_id, [](GalleryState& state) {
                  state.switches["renaming"] = true;
                  state.texts["rename"] = "Design";
                }};
  }
  if (const auto* changed = message.get_if<panel::RenameTextChanged>()) {
    return Said{"RenameTextChanged " + changed->text,
                [text = changed->text](GalleryState& state) { state.texts["rename"] = text; }};
  }
  if (message.get_if<panel::CommitRename>() != nullptr) return Said{"CommitRename", nullptr};
  if (const auto* ask = message.get_if<panel::AskDeleteSpace>()) return Said{"AskDeleteSpace " + ask->space_id, nullptr};
  if (message.get_if<panel::StructureScrolled>() != nullptr) return Said{"StructureScrolled", nullptr};
  return Said{"other panel message", nullptr};
}

}  // namespace

// Layout at 640 × 600 (used by xvfb_management_panel.sh): the 520-wide card from x 60; its "Members" tab at
// (226, 100); Design's edit icon at (500, 148), Ops's trash icon at (530, 274) before the rename; Design's rename
// input from (94, 147) to (480, 183).
Element management_panel_fixture(const GalleryState& gallery) {
  app::state::ManagementPanelState state;
  state.workspace_id = "w1";
  state.workspace_name = "Acme";
  state.caller_role = app::state::WorkspaceRole::Owner;
  state.connected = true;
  state.structure = {{"s1", "Design", {{"c1", "Specs", 3, 2, false}}, 3, 4, false}, {"s2", "Ops", {}, 0, 1, false}};
  state.members_tab = app::state::MembersModalState::open("w1", "Acme");
  state.roles_tab = app::state::PreferencesModalState::open("w1");
  if (gallery.is_on("renaming")) {
    state.form = app::state::panel_form::RenamingSpace{"s1"};
    state.name_buffer = std::string{gallery.text("rename")};
  }
  Element dialog = app::ui::management_panel_modal::view(state).map([](ManagementPanelMessage message) { return said_of(message); });
  return app::ui::main_view::modal_overlay(std::move(dialog), Said{"ClosePanel", nullptr}, Said{"Noop", nullptr});
}

// A document's share dialog for its owner, in the collection "Roadmap".
Element share_dialog_fixture(const GalleryState&) {
  const std::vector<app::ui::share_dialog::ShareEntry> people{{"u-olga", "olga@example.com", "Olga Owner", "owner"},
                                                              {"u-bob", "bob@example.com", "", "editor"}};
  Element dialog = app::ui::share_dialog::view(people, "", app::ui::share_dialog::kViewerRole, "owner", "Roadmap")
                       .map([](ShareDialogMessage message) {
                         if (message.get_if<share::ShareDone>() != nullptr) return Said{"ShareDone", nullptr};
                         return Said{"other share message", nullptr};
                       });
  return app::ui::main_view::modal_overlay(std::move(dialog), Said{"CloseShareDialog", nullptr}, Said{"Noop", nullptr});
}

}  // namespace view_gallery
