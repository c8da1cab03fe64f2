#include "ui/main_view/content_messages.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "ui/main_view/content.hpp"

namespace app::ui::main_view {

namespace native = app::native_app;
using native::AppMessage;

namespace content_messages_detail {

template <std::size_t Kind, class M>
AppMessage view_kind(M message) {
  using Value = decltype(native::ViewMessage::value);
  return AppMessage{native::app_message::View{native::ViewMessage{Value{std::in_place_index<Kind>, std::move(message)}}}};
}

// The view message's kinds this content publishes (their positions in ViewMessage).
constexpr std::size_t kStateKind = 0;
constexpr std::size_t kNoteKind = 1;
constexpr std::size_t kRowNoteKind = 2;
constexpr std::size_t kListItemKind = 6;
constexpr std::size_t kSidebarWidthKind = 8;
constexpr std::size_t kLayoutKind = 9;
constexpr std::size_t kVersionHistoryKind = 10;
constexpr std::size_t kFindKind = 12;

AppMessage no_message() { return AppMessage{native::app_message::Noop{}}; }

AppMessage list_item(native::DocumentItemMessage message) { return view_kind<kListItemKind>(std::move(message)); }

AppMessage menu_choice(std::string id, document_list::DocumentAction action) {
  return list_item({native::document_item_message::MenuChoice{std::move(id), static_cast<std::uint8_t>(action)}});
}

AppMessage list_header(native::ListHeaderMessage message) {
  constexpr std::size_t kListHeaderKind = 5;
  return view_kind<kListHeaderKind>(std::move(message));
}

}  // namespace content_messages_detail

using namespace content_messages_detail;

AppMessage from_state(state::StateMessage message) {
  return view_kind<kStateKind>(native::view_message::State{std::move(message)});
}

AppMessage from_sidebar(sidebar::SidebarMessage message) {
  using S = sidebar::SidebarMessage;
  namespace mv = native::main_view_message;
  auto main_view = [](auto kind) { return AppMessage{native::app_message::View{native::ViewMessage{native::MainViewMessage{std::move(kind)}}}}; };
  return std::visit(
      base::Overloaded{
          [&](S::ToggleSpace& m) { return main_view(mv::ToggleSpaceExpanded{std::move(m.space_id)}); },
          [&](S::SelectCollection& m) { return main_view(mv::SelectCollection{std::move(m.collection_id)}); },
          [&](S::ApplyTagFilter& m) { return main_view(mv::ToggleTagSelection{std::move(m.value)}); },
          [&](S::NewDocumentFromSidebar&) { return main_view(mv::NewDocument{}); },
          [&](S::SelectTrash&) { return main_view(mv::SelectTrash{}); },
          [&](S::SelectMySpace&) { return main_view(mv::SelectMyDocuments{}); },
          [&](S::SelectSharedWithMe&) { return main_view(mv::SelectSharedWithMe{}); },
          [&](S::OpenSearchFromSidebar&) { return main_view(mv::OpenSearchPopup{}); },
          [&](S::SelectPinnedTag& m) { return main_view(mv::SelectTag{std::move(m.tag_slug), std::move(m.scope)}); },
          [&](S::ToggleWorkspaceMenu&) { return main_view(mv::ToggleWorkspaceMenu{}); },
          [&](S::CloseWorkspaceMenu&) { return main_view(mv::CloseWorkspaceMenu{}); },
          [&](S::WorkspaceMenuAction& m) {
            return main_view(mv::WorkspaceMenuAction{static_cast<state::WorkspaceMenuItem>(m.action)});
          },
          [&](S::OpenSpaceMenu& m) { return main_view(mv::ToggleSpaceMenu{std::move(m.space_id)}); },
          [&](S::CloseSpaceMenu&) { return main_view(mv::CloseSpaceMenu{}); },
          [&](S::ManageSpaceMembers& m) { return main_view(mv::ShareSpace{std::move(m.space_id)}); },
          [&](S::OpenCollectionMenu& m) { return main_view(mv::ToggleCollectionMenu{std::move(m.collection_id)}); },
          [&](S::CloseCollectionMenu&) { return main_view(mv::CloseCollectionMenu{}); },
          [&](S::ManageCollectionMembers& m) { return main_view(mv::ShareCollection{std::move(m.collection_id)}); },
          [&](S::HoverSpace& m) { return main_view(mv::SetFirstSidebarText{std::move(m.space_id)}); },
          [&](S::UnhoverSpace&) { return main_view(mv::ClearFirstSidebarText{}); },
          [&](S::HoverCollection& m) { return main_view(mv::SetSecondSidebarText{std::move(m.collection_id)}); },
          [&](S::UnhoverCollection&) { return main_view(mv::ClearSecondSidebarText{}); },
          [&](S::ToggleAccountMenu&) { return main_view(mv::ToggleSettingsMenu{}); },
          [&](S::CloseAccountMenu&) { return main_view(mv::CloseSettingsMenu{}); },
          [&](S::SetFontSize& m) { return main_view(mv::SetFontSize{m.size}); },
          [&](S::InstallUpdate&) { return main_view(mv::InstallUpdate{}); },
          [&](S::ForceResync&) { return main_view(mv::ForceResync{}); },
          [&](S::SignOut&) { return main_view(mv::SignOut{}); },
          [&](S::OpenAssistant&) { return main_view(mv::ToggleChatPanel{}); },
      },
      message.value);
}

AppMessage from_document_list(document_list::DocumentListPaneMessage message) {
  using L = document_list::DocumentListMessage;
  using R = document_list::DocumentRowMessage;
  using T = document_list::DocumentTileMessage;
  namespace lh = native::list_header_message;
  namespace item = native::document_item_message;
  return std::visit(
      base::Overloaded{
          [](L& header) {
            return std::visit(
                base::Overloaded{
                    [](L::SetTitleFilter& m) { return list_header({lh::SetFilter{std::move(m.text)}}); },
                    [](L::ClearTitleFilter&) { return list_header({lh::ClearFilter{}}); },
                    [](L::ToggleTagFilterMenu&) { return list_header({lh::ToggleTagFilter{}}); },
                    [](L::CloseTagFilterMenu&) { return list_header({lh::CloseTagFilter{}}); },
                    [](L::ToggleFilterTag& m) { return list_header({lh::ToggleTag{std::move(m.path)}}); },
                    [](L::ToggleTagExpanded& m) { return list_header({lh::ToggleTagPath{std::move(m.path)}}); },
                    [](L::RemoveFilterTag& m) { return list_header({lh::DeselectTag{std::move(m.tag)}}); },
                    [](L::SetListLayout& m) { return list_header({lh::SetListLayout{m.is_list}}); },
                    [](L::TogglePinTag& m) { return list_header({lh::TogglePinTag{std::move(m.path)}}); },
                    [](L::AddPinnedTagToFilter& m) { return list_header({lh::SelectTag{std::move(m.tag)}}); },
                    [](L::MarkAllAsRead&) { return list_header({lh::MarkRead{}}); },
                    [](L::InviteToCollection&) { return list_header({lh::ShareCollection{}}); },
                    [](L::NewDocument&) { return list_header({lh::NewDocument{}}); },
                    [](L::NewDatabase&) { return list_header({lh::NewDatabase{}}); },
                    [](L::ToggleNewMenu&) { return no_message(); },
                    [](L::CloseNewMenu&) { return no_message(); },
                },
                header.value);
          },
          [](R& row) {
            return std::visit(base::Overloaded{
                                  [](R::OpenRowDocument& m) { return list_item({item::Open{std::move(m.id)}}); },
                                  [](R::OpenRowMenu&) { return no_message(); },
                                  [](R::CloseRowMenu&) { return no_message(); },
                                  [](R::RowMenuAction& m) { return menu_choice(std::move(m.id), m.action); },
                              },
                              row.value);
          },
          [](T& tile) {
            return std::visit(
                base::Overloaded{
                    [](T::OpenTileDocument& m) { return list_item({item::Open{std::move(m.id)}}); },
                    [](T::TileCreateDocument&) { return from_state(state::state_message::NewDocument{}); },
                    [](T::OpenTileMenu&) { return no_message(); },
                    [](T::CloseTileMenu&) { return no_message(); },
                    [](T::HoverDocument& m) { return list_item({item::Hover{std::move(m.id)}}); },
                    [](T::UnhoverDocument&) { return list_item({item::HoverEnded{}}); },
                    [](T::TileMenuAction& m) { return menu_choice(std::move(m.id), m.action); },
                },
                tile.value);
          },
          [](document_list::BodyScrolled&) { return no_message(); },
      },
      message.value);
}

AppMessage from_pane(document_pane::Message message, bool row_page) {
  return std::visit(base::Overloaded{
                        [&](state::NoteMessage& note) {
                          if (row_page) return view_kind<kRowNoteKind>(native::view_message::SlideOutNote{std::move(note)});
                          return view_kind<kNoteKind>(native::view_message::Note{std::move(note)});
                        },
                        [](state::VersionHistoryMessage& history) {
                          return view_kind<kVersionHistoryKind>(std::move(history));
                        },
                        [](document_pane::DismissMenu&) {
                          return view_kind<kLayoutKind>(native::LayoutMessage{native::layout_message::ClosePopups{}});
                        },
                    },
                    message.value);
}

AppMessage from_find_bar(state::InDocumentSearchMessage message) { return view_kind<kFindKind>(std::move(message)); }

AppMessage from_database(database_view::DatabaseMessage) { return no_message(); }

AppMessage close_row_page() { return no_message(); }

AppMessage from_resize(SidebarResized resized) {
  return view_kind<kSidebarWidthKind>(native::view_message::SidebarWidth{resized.x});
}

}  // namespace app::ui::main_view
