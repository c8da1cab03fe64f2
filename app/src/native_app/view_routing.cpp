// native_app::update's arm for view messages: most become a ready task with another message, so the view redraws
// before it is handled and it queues behind what is already waiting.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "native_app/database_view_routing.hpp"
#include "native_app/message_handlers.hpp"
#include "native_app/native_app.hpp"
#include "base/overloaded.hpp"
#include "native_app/routing.hpp"

namespace app::native_app {

namespace {

namespace sm = state::state_message;

toolkit::Task ready_task(AppMessage message) { return toolkit::Task::done(std::move(message)); }
toolkit::Task ready_state(state::StateMessage message) { return ready_task(app_message::State{std::move(message)}); }
toolkit::Task ready_layout(LayoutMessage message) { return ready_task(app_message::Layout{std::move(message)}); }

toolkit::Task batch_of_two(toolkit::Task first, toolkit::Task second) {
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(first));
  tasks.push_back(std::move(second));
  return toolkit::Task::batch(std::move(tasks));
}

void toggle_tag_path(std::set<std::string>& paths, const std::string& path) {
  if (!paths.erase(path)) paths.insert(path);
}

AppMessage as_note_message(state::NoteMessage message, bool slide_out) {
  if (slide_out) return app_message::SlideOutNote{std::move(message)};
  return app_message::Note{std::move(message)};
}

toolkit::Task note_for_editor(const NativeApp& app, state::NoteMessage message, bool slide_out) {
  const bool any_open = std::ranges::any_of(app.layout.toolbar_popups, [](bool open) { return open; });
  const auto route = toolbar_route(toolbar_command(message), any_open);
  switch (route.kind) {
    case ToolbarRoute::Kind::Forward: return ready_task(as_note_message(std::move(message), slide_out));
    case ToolbarRoute::Kind::Drop: return toolkit::Task::none();
    case ToolbarRoute::Kind::TogglePopup: {
      if (route.popup == 0) return ready_layout({layout_message::TogglePopup1{}});
      if (route.popup == 1) return ready_layout({layout_message::TogglePopup2{}});
      return ready_layout({layout_message::TogglePopup3{}});
    }
    case ToolbarRoute::Kind::CloseThenForward:
      return batch_of_two(ready_layout({layout_message::ClosePopups{}}), ready_task(as_note_message(std::move(message), slide_out)));
  }
  return toolkit::Task::none();
}

toolkit::Task document_item(NativeApp& app, DocumentItemMessage message) {
  namespace dm = document_item_message;
  auto& state = app.app_state;
  return std::visit(
      base::Overloaded{
          [](dm::Open& open) { return ready_state(sm::OpenDocument{std::move(open.document_id)}); },
          [](dm::Hover& hover) { return ready_state(sm::HighlightDocument{std::move(hover.document_id)}); },
          [](dm::HoverEnded&) { return ready_state(sm::ClearHighlightedDocument{}); },
          [&](dm::MenuChoice& choice) {
            state.document_menu_open.reset();
            auto& id = choice.document_id;
            state::StateMessage chosen = [&]() -> state::StateMessage {
              switch (choice.choice) {
                // A document of one's own is shared in its share dialog.
                case 0: return sm::OpenShareDialog{id};
                case 1: return sm::TrashDocument{id};
                case 2: return sm::RestoreDocument{id};
                case 3: return sm::SubscribeDocument{id};
                case 4: return sm::UnsubscribeDocument{id};
                case 5: return sm::MuteDocument{id};
                default: return sm::UnmuteDocument{id};
              }
            }();
            // The highlight ends before the chosen action, in one batch.
            return batch_of_two(ready_state(sm::ClearHighlightedDocument{}), ready_state(std::move(chosen)));
          },
          [&](dm::SetHoveredRow& row) {
            app.hovered_row = std::move(row.row);
            return toolkit::Task::none();
          },
          [&](dm::ClearHoveredRow&) {
            app.hovered_row.reset();
            return toolkit::Task::none();
          },
      },
      message.value);
}

toolkit::Task main_view(NativeApp& app, MainViewMessage message) {
  namespace mv = main_view_message;
  auto& state = app.app_state;
  auto none = [] { return toolkit::Task::none(); };
  return std::visit(
      base::Overloaded{
          [](mv::ToggleSpaceExpanded& m) { return ready_state(sm::ToggleSpaceExpanded{std::move(m.space_id)}); },
          [](mv::SelectCollection& m) { return ready_state(sm::SelectCollection{std::move(m.collection_id)}); },
          [](mv::ToggleTagSelection& m) { return ready_state(sm::ToggleTagSelection{std::move(m.tag_slug)}); },
          [](mv::NewDocument&) { return ready_state(sm::NewDocument{}); },
          [](mv::SelectTrash&) { return ready_state(sm::SelectTrash{}); },
          [](mv::SelectMyDocuments&) { return ready_state(sm::SelectMyDocuments{}); },
          [](mv::SelectSharedWithMe&) { return ready_state(sm::SelectSharedWithMe{}); },
          [](mv::OpenSearchPopup&) {
            return ready_task(app_message::SearchPopup{SearchPopupMessage{search_popup_message::OpenSearchPopup{}}});
          },
          [](mv::SelectTag& m) { return ready_state(sm::SelectTag{std::move(m.tag_slug), std::move(m.parent)}); },
          [](mv::ToggleWorkspaceMenu&) { return ready_state(sm::ToggleWorkspaceMenu{}); },
          [](mv::CloseWorkspaceMenu&) { return ready_state(sm::CloseWorkspaceMenu{}); },
          [](mv::WorkspaceMenuAction& m) { return ready_state(sm::WorkspaceMenuAction{m.item}); },
          [&](mv::ToggleSpaceMenu& m) {
            if (state.space_menu_id == m.space_id) {
              state.space_menu_id.reset();
            } else {
              state.space_menu_id = std::move(m.space_id);
            }
            state.collection_menu_id.reset();
            return none();
          },
          [&](mv::CloseSpaceMenu&) {
            state.space_menu_id.reset();
            return none();
          },
          [&](mv::ShareSpace& m) {
            state.space_menu_id.reset();
            return ready_state(sm::ShareSpace{std::move(m.space_id)});
          },
          [&](mv::ToggleCollectionMenu& m) {
            if (state.collection_menu_id == m.collection_id) {
              state.collection_menu_id.reset();
            } else {
              state.collection_menu_id = std::move(m.collection_id);
            }
            state.space_menu_id.reset();
            return none();
          },
          [&](mv::CloseCollectionMenu&) {
            state.collection_menu_id.reset();
            return none();
          },
          [&](mv::ShareCollection& m) {
            state.collection_menu_id.reset();
            return ready_state(sm::ShareCollection{std::move(m.collection_id)});
          },
          [&](mv::SetFirstSidebarText& m) {
            app.sidebar_texts[0] = std::move(m.text);
            return none();
          },
          [&](mv::ClearFirstSidebarText&) {
            app.sidebar_texts[0].reset();
            return none();
          },
          [&](mv::SetSecondSidebarText& m) {
            app.sidebar_texts[1] = std::move(m.text);
            return none();
          },
          [&](mv::ClearSecondSidebarText&) {
            app.sidebar_texts[1].reset();
            return none();
          },
          [&](mv::ToggleSettingsMenu&) {
            app.layout.settings_menu_open = !app.layout.settings_menu_open;
            return none();
          },
          [&](mv::CloseSettingsMenu&) {
            app.layout.settings_menu_open = false;
            return none();
          },
          [&](mv::SetFontSize& m) {
            app.layout.settings_menu_open = false;
            // A preference that cannot be stored still applies to the open editors.
            if (state.sync_manager) (void)(*state.sync_manager)->local_store()->set_font_size_preference(m.size);
            constexpr int kSetFontSize = 20;
            return batch_of_two(ready_task(app_message::Note{toolbar_command_message(kSetFontSize, m.size)}),
                         ready_task(app_message::SlideOutNote{toolbar_command_message(kSetFontSize, m.size)}));
          },
          [](mv::InstallUpdate&) { return ready_state(sm::InstallUpdate{}); },
          [&](mv::Unused26&) { return none(); },
          [](mv::ForceResync&) { return ready_state(sm::ShowForceResyncConfirm{}); },
          [](mv::SignOut&) { return ready_state(sm::SignOut{}); },
          [](mv::ToggleChatPanel&) {
            return ready_state(sm::ChatPanelMessage{state::ChatPanelMessage{state::chat_panel_message::TogglePanel{}}});
          },
      },
      message.value);
}

toolkit::Task list_header(NativeApp& app, ListHeaderMessage message) {
  namespace lh = list_header_message;
  auto& state = app.app_state;
  auto none = [] { return toolkit::Task::none(); };
  return std::visit(
      base::Overloaded{
          [](lh::SetFilter& m) { return ready_state(sm::SetDocumentFilter{std::move(m.text)}); },
          [](lh::ClearFilter&) { return ready_state(sm::ClearDocumentFilter{}); },
          [](lh::ToggleTagFilter&) { return ready_state(sm::ToggleTagFilter{}); },
          [](lh::CloseTagFilter&) { return ready_state(sm::CloseTagFilter{}); },
          [](lh::ToggleTag& m) { return ready_state(sm::ToggleTagSelection{std::move(m.tag_slug)}); },
          [&](lh::ToggleTagPath& m) {
            toggle_tag_path(state.expanded_tag_paths, m.path);
            return none();
          },
          [](lh::DeselectTag& m) { return ready_state(sm::DeselectTag{std::move(m.tag_slug)}); },
          [](lh::SetListLayout& m) { return ready_state(sm::SetListLayout{m.value}); },
          [](lh::TogglePinTag& m) { return ready_state(sm::TogglePinTag{std::move(m.tag_slug)}); },
          [](lh::SelectTag& m) { return ready_state(sm::ToggleTagSelection{std::move(m.tag_slug)}); },
          [&](lh::MarkRead&) {
            auto mark = mark_read_message(state);
            return mark ? ready_state(std::move(*mark)) : none();
          },
          [&](lh::ShareCollection&) {
            const auto* collection = state.selected_collection();
            if (collection == nullptr) return none();
            return ready_state(sm::OpenInviteDialog{state::AccessResource{"collection", collection->id, collection->name}});
          },
          [&](lh::NewDocument&) {
            app.collection_header_menu_open = false;
            state.new_menu_open = false;
            return ready_state(sm::NewDocument{});
          },
          [&](lh::NewDatabase&) {
            state.new_menu_open = false;
            return ready_state(sm::NewDatabase{});
          },
          [&](lh::Unused14&) { return none(); },
          [&](lh::Unused15&) { return none(); },
      },
      message.value);
}

toolkit::Task tag_item(NativeApp& app, TagItemMessage message) {
  if (message.kind == 0) return ready_state(sm::ToggleTagSelection{std::move(message.tag_slug)});
  if (message.kind == 1) {
    toggle_tag_path(app.app_state.expanded_tag_paths, message.path);
    return toolkit::Task::none();
  }
  return ready_state(sm::TogglePinTag{std::move(message.tag_slug)});
}

// The list's own fields change in place: nothing else follows from them.
toolkit::Task list_pane(state::AppState& state, ListPaneMessage message) {
  namespace lp = list_pane_message;
  std::visit(base::Overloaded{
                 [&](lp::OpenDocumentMenu& m) { state.document_menu_open = std::move(m.document_id); },
                 [&](lp::CloseDocumentMenu&) { state.document_menu_open.reset(); },
                 [&](lp::ToggleNewMenu&) { state.new_menu_open = !state.new_menu_open; },
                 [&](lp::CloseNewMenu&) { state.new_menu_open = false; },
                 [&](lp::BodyScrolled& m) { state.document_list_viewport = {m.offset, m.width, m.height}; },
             },
             message.value);
  return toolkit::Task::none();
}

}  // namespace

ToolbarRoute toolbar_route(std::optional<int> command, bool any_popup_open) {
  using Kind = ToolbarRoute::Kind;
  if (!command) return {Kind::Forward};
  if (*command >= 6 && *command <= 8) return {Kind::TogglePopup, static_cast<std::size_t>(*command - 6)};
  if (*command == 21) return {Kind::Drop};
  return {any_popup_open ? Kind::CloseThenForward : Kind::Forward};
}

std::optional<state::StateMessage> mark_read_message(const state::AppState& state) {
  const auto under = [&](auto view) {
    if (!state.selected_view) return false;
    if (std::holds_alternative<decltype(view)>(*state.selected_view)) return true;
    const auto* tag = std::get_if<state::view::Tag>(&*state.selected_view);
    return tag != nullptr && std::holds_alternative<decltype(view)>(tag->parent);
  };
  if (under(state::view::MyDocuments{})) return sm::MarkMyDocumentsRead{};
  if (under(state::view::SharedWithMe{})) return sm::MarkSharedDocumentsRead{};
  if (state.selected_collection() == nullptr) return std::nullopt;
  std::int64_t newest = 0;
  for (const auto& document : state.documents) newest = std::max(newest, document.modified_hlc);
  return sm::MarkCollectionAsRead{*state.selected_collection_id, static_cast<std::uint64_t>(newest)};
}

toolkit::Task handle_view_message(NativeApp& app, ViewMessage message) {
  switch (message.value.index()) {
    case 0: return ready_state(std::move(std::get<0>(message.value).message));
    case 1: return note_for_editor(app, std::move(std::get<1>(message.value).message), false);
    case 2: return note_for_editor(app, std::move(std::get<2>(message.value).message), true);
    case 3: return main_view(app, std::move(std::get<3>(message.value)));
    case 4: return document_item(app, std::move(std::get<4>(message.value)));
    case 5: return list_header(app, std::move(std::get<5>(message.value)));
    case 6: {
      auto& item = std::get<6>(message.value);
      // The list's items have no hovered row of their own.
      if (item.value.index() >= 4) return toolkit::Task::none();
      return document_item(app, std::move(item));
    }
    case 7: return tag_item(app, std::move(std::get<7>(message.value)));
    case 8: return ready_layout({layout_message::SidebarDragged{std::get<8>(message.value).width}});
    case 9: return ready_layout(std::move(std::get<9>(message.value)));
    case 10: return ready_task(app_message::VersionHistory{std::move(std::get<10>(message.value))});
    case 11: return handle_database_view_message(app, std::move(std::get<11>(message.value)));
    case 12: return ready_task(app_message::InDocumentSearch{std::move(std::get<12>(message.value))});
    case 13: return list_pane(app.app_state, std::move(std::get<13>(message.value)));
  }
  return toolkit::Task::none();
}

}  // namespace app::native_app
