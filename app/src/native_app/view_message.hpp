// What the views publish: AppMessage::View carries one of these, and the dispatch routes it (mostly as a ready
// task to another message). Kinds are numbered by their position in each variant; the positions are fixed.
// Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "native_app/database_view_message.hpp"
#include "state/dialog_payloads.hpp"
#include "state/note_state.hpp"
#include "state/selected_view.hpp"
#include "state/state_message.hpp"

namespace app::native_app {

// The main view's controls (sidebar, menus, settings): 30 kinds.
namespace main_view_message {
struct ToggleSpaceExpanded { std::string space_id; };        // 0
struct SelectCollection { std::string collection_id; };      // 1
struct ToggleTagSelection { std::string tag_slug; };         // 2
struct NewDocument {};                                       // 3
struct SelectTrash {};                                       // 4
struct SelectMyDocuments {};                                 // 5
struct SelectSharedWithMe {};                                // 6
struct OpenSearchPopup {};                                   // 7
struct SelectTag { std::string tag_slug; state::ParentView parent; };  // 8
struct ToggleWorkspaceMenu {};                               // 9
struct CloseWorkspaceMenu {};                                // 10
struct WorkspaceMenuAction { state::WorkspaceMenuItem item; };  // 11
struct ToggleSpaceMenu { std::string space_id; };            // 12
struct CloseSpaceMenu {};                                    // 13
struct ShareSpace { std::string space_id; };                 // 14
struct ToggleCollectionMenu { std::string collection_id; };  // 15
struct CloseCollectionMenu {};                               // 16
struct ShareCollection { std::string collection_id; };       // 17
struct SetFirstSidebarText { std::string text; };            // 18
struct ClearFirstSidebarText {};                             // 19
struct SetSecondSidebarText { std::string text; };           // 20
struct ClearSecondSidebarText {};                            // 21
struct ToggleSettingsMenu {};                                // 22
struct CloseSettingsMenu {};                                 // 23
struct SetFontSize { double size; };                         // 24
struct InstallUpdate {};                                     // 25
struct Unused26 {};                                          // 26
struct ForceResync {};                                       // 27
struct SignOut {};                                           // 28
struct ToggleChatPanel {};                                   // 29
}  // namespace main_view_message
struct MainViewMessage {
  std::variant<main_view_message::ToggleSpaceExpanded, main_view_message::SelectCollection,
               main_view_message::ToggleTagSelection, main_view_message::NewDocument, main_view_message::SelectTrash,
               main_view_message::SelectMyDocuments, main_view_message::SelectSharedWithMe,
               main_view_message::OpenSearchPopup, main_view_message::SelectTag, main_view_message::ToggleWorkspaceMenu,
               main_view_message::CloseWorkspaceMenu, main_view_message::WorkspaceMenuAction,
               main_view_message::ToggleSpaceMenu, main_view_message::CloseSpaceMenu, main_view_message::ShareSpace,
               main_view_message::ToggleCollectionMenu, main_view_message::CloseCollectionMenu,
               main_view_message::ShareCollection, main_view_message::SetFirstSidebarText,
               main_view_message::ClearFirstSidebarText, main_view_message::SetSecondSidebarText,
               main_view_message::ClearSecondSidebarText, main_view_message::ToggleSettingsMenu,
               main_view_message::CloseSettingsMenu, main_view_message::SetFontSize, main_view_message::InstallUpdate,
               main_view_message::Unused26, main_view_message::ForceResync, main_view_message::SignOut,
               main_view_message::ToggleChatPanel>
      value;
};

// One document of the sidebar or of the list; the sidebar's also report the row under the pointer (4 and 5).
namespace document_item_message {
struct Open { std::string document_id; };                     // 0
struct Hover { std::string document_id; };                    // 1
struct HoverEnded {};                                         // 2
// 0 share, 1 trash, 2 restore, 3 subscribe, 4 unsubscribe, 5 mute, any other unmute.
struct MenuChoice { std::string document_id; std::uint8_t choice; };  // 3
struct SetHoveredRow { std::optional<std::string> row; };     // 4
struct ClearHoveredRow {};                                    // 5
}  // namespace document_item_message
struct DocumentItemMessage {
  std::variant<document_item_message::Open, document_item_message::Hover, document_item_message::HoverEnded,
               document_item_message::MenuChoice, document_item_message::SetHoveredRow,
               document_item_message::ClearHoveredRow>
      value;
};

// The document list's header: filter, tags, layout, read marks, sharing, new items. 16 kinds.
namespace list_header_message {
struct SetFilter { std::string text; };        // 0
struct ClearFilter {};                         // 1
struct ToggleTagFilter {};                     // 2
struct CloseTagFilter {};                      // 3
struct ToggleTag { std::string tag_slug; };    // 4
struct ToggleTagPath { std::string path; };    // 5
struct DeselectTag { std::string tag_slug; };  // 6
struct SetListLayout { bool value; };          // 7
struct TogglePinTag { std::string tag_slug; }; // 8
struct SelectTag { std::string tag_slug; };    // 9
struct MarkRead {};                            // 10
struct ShareCollection {};                     // 11
struct NewDocument {};                         // 12
struct NewDatabase {};                         // 13
struct Unused14 {};                            // 14
struct Unused15 {};                            // 15
}  // namespace list_header_message
struct ListHeaderMessage {
  std::variant<list_header_message::SetFilter, list_header_message::ClearFilter, list_header_message::ToggleTagFilter,
               list_header_message::CloseTagFilter, list_header_message::ToggleTag, list_header_message::ToggleTagPath,
               list_header_message::DeselectTag, list_header_message::SetListLayout, list_header_message::TogglePinTag,
               list_header_message::SelectTag, list_header_message::MarkRead, list_header_message::ShareCollection,
               list_header_message::NewDocument, list_header_message::NewDatabase, list_header_message::Unused14,
               list_header_message::Unused15>
      value;
};

// One node of the tag tree: 0 toggles its selection, 1 expands or folds it, any other kind pins or unpins it.
struct TagItemMessage {
  std::uint8_t kind = 0;
  std::string tag_slug;
  std::string path;
};

// The document list's own fields that the other kinds leave alone: the menu of a row or tile, the header's "New"
// menu, and where the list's body was scrolled to.
namespace list_pane_message {
struct OpenDocumentMenu { std::string document_id; };  // 0
struct CloseDocumentMenu {};                           // 1
struct ToggleNewMenu {};                               // 2
struct CloseNewMenu {};                                // 3
struct BodyScrolled {                                  // 4
  float offset = 0;
  float width = 0;
  float height = 0;
};
}  // namespace list_pane_message
struct ListPaneMessage {
  std::variant<list_pane_message::OpenDocumentMenu, list_pane_message::CloseDocumentMenu,
               list_pane_message::ToggleNewMenu, list_pane_message::CloseNewMenu, list_pane_message::BodyScrolled>
      value;
};

}  // namespace app::native_app
