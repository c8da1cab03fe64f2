// The application message: whatever reaches the program (user actions, timer ticks, stream items, finished tasks)
// is one AppMessage, handled by native_app::update. Kinds are numbered by their position in `Value` (0 to 24); the
// positions are fixed. Messages whose payload belongs to a later part of the application carry an empty record
// until that part gives it its kinds.
//
// Value types: tasks build them on any thread and the loop hands them to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "op_schema/records.hpp"
#include "state/auth_manager.hpp"
#include "state/in_document_search_message.hpp"
#include "state/user_manager.hpp"
#include "state/note_state.hpp"
#include "state/state_message.hpp"
#include "native_app/search_popup_message.hpp"
#include "state/version_history_message.hpp"
#include "native_app/view_message.hpp"
#include "toolkit/event.hpp"

namespace llm_chat {
struct ChatEvent;
}

namespace app::native_app {

namespace auth_message = state::auth_message;
using AuthMessage = state::AuthMessage;

// The window's layout: kinds numbered by their position (0 to 13).
namespace layout_message {
struct SidebarDragged {  // 0
  float width = 0;
};
struct WindowResized {  // 1
  toolkit::window::Id id = 0;
  float width = 0;
  float height = 0;
};
struct ToggleSidebar {};  // 2
struct SetPendingText {   // 3
  std::string text;
  double number = 0;
};
struct ClearPendingText {};  // 4
struct TakePendingText {};   // 5
struct Unused6 {};
struct Unused7 {};
struct SetLinkText {  // 8
  std::string text;
};
struct TogglePopup1 {};  // 9
struct TogglePopup2 {};  // 10
struct TogglePopup3 {};  // 11
struct ClosePopups {};   // 12
struct SetSidebarWidth {  // 13
  float width = 0;
};
}  // namespace layout_message
struct LayoutMessage {
  std::variant<layout_message::SidebarDragged, layout_message::WindowResized, layout_message::ToggleSidebar,
               layout_message::SetPendingText, layout_message::ClearPendingText, layout_message::TakePendingText,
               layout_message::Unused6, layout_message::Unused7, layout_message::SetLinkText,
               layout_message::TogglePopup1, layout_message::TogglePopup2, layout_message::TogglePopup3,
               layout_message::ClosePopups, layout_message::SetSidebarWidth>
      value;
};
namespace profiles_message = state::profiles_message;
using ProfilesMessage = state::ProfilesMessage;
namespace version_history_message = state::version_history_message;
using VersionHistoryMessage = state::VersionHistoryMessage;
namespace in_document_search_message = state::in_document_search_message;
using InDocumentSearchMessage = state::InDocumentSearchMessage;

// What the views publish, by kind (0 to 13): a state message, a note message for the main or the row document,
// the main view's, a sidebar document's, the list header's, a list document's, a tag node's, a sidebar width, a
// layout message, a version-history message, a database view message, a find-bar message, the list pane's own.
namespace view_message {
struct State { state::StateMessage message; };
struct Note { state::NoteMessage message; };
struct SlideOutNote { state::NoteMessage message; };
struct SidebarWidth { float width; };
}  // namespace view_message
struct ViewMessage {
  std::variant<view_message::State, view_message::Note, view_message::SlideOutNote, MainViewMessage,
               DocumentItemMessage, ListHeaderMessage, DocumentItemMessage, TagItemMessage, view_message::SidebarWidth,
               LayoutMessage, VersionHistoryMessage, DatabaseViewMessage, InDocumentSearchMessage, ListPaneMessage>
      value;
};

namespace app_message {
struct Note {
  state::NoteMessage message;
};
struct Auth {
  AuthMessage message;
};
struct Layout {
  LayoutMessage message;
};
struct Profiles {
  ProfilesMessage message;
};
struct State {
  state::StateMessage message;
};
struct View {
  ViewMessage message;
};
struct SearchPopup {
  SearchPopupMessage message;
};
struct VersionHistory {
  VersionHistoryMessage message;
};
// A change notification of the sync stream; handled, then delivered again as State.
struct DeferredState {
  state::StateMessage message;
};
struct SlideOutNote {
  state::NoteMessage message;
};
struct OpenUrl {
  std::string url;
};
struct OpenSignInProvider {
  std::string base_url;
  std::string provider;
};
struct ImageLoaded {
  std::string key;
  std::vector<std::uint8_t> bytes;
};
struct ImageFailed {
  std::string key;
};
struct PresenceIdentity {
  std::string name;
  std::string email;
  std::optional<std::string> picture;
};
struct Window {
  toolkit::window::Id id;
  toolkit::window::Event event;
};
struct Chat {
  std::shared_ptr<llm_chat::ChatEvent> event;
};
// A menu action number: 0 to 13 for the items, 14 when the menu's channel closed.
struct Menu {
  std::uint8_t action;
};
struct InDocumentSearch {
  InDocumentSearchMessage message;
};
struct CloseWindow {};
struct DragWindow {};
struct MinimizeWindow {};
struct ToggleMaximizeWindow {};
struct ShutdownAndCloseWindow {};
struct Noop {};
}  // namespace app_message

struct AppMessage {
  using Value = std::variant<app_message::Note,                    // 0
                             app_message::Auth,                    // 1
                             app_message::Layout,                  // 2
                             app_message::Profiles,                // 3
                             app_message::State,                   // 4
                             app_message::View,                    // 5
                             app_message::SearchPopup,             // 6
                             app_message::VersionHistory,          // 7
                             app_message::DeferredState,           // 8
                             app_message::SlideOutNote,            // 9
                             app_message::OpenUrl,                 // 10
                             app_message::OpenSignInProvider,      // 11
                             app_message::ImageLoaded,             // 12
                             app_message::ImageFailed,             // 13
                             app_message::PresenceIdentity,        // 14
                             app_message::Window,                  // 15
                             app_message::Chat,                    // 16
                             app_message::Menu,                    // 17
                             app_message::InDocumentSearch,        // 18
                             app_message::CloseWindow,             // 19
                             app_message::DragWindow,              // 20
                             app_message::MinimizeWindow,          // 21
                             app_message::ToggleMaximizeWindow,    // 22
                             app_message::ShutdownAndCloseWindow,  // 23
                             app_message::Noop>;                   // 24

  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  AppMessage(V&& kind) : value(std::forward<V>(kind)) {}  // NOLINT: each kind is a message

  // Out of line, as StateMessage's.
  AppMessage(const AppMessage&);
  AppMessage(AppMessage&&) noexcept;
  AppMessage& operator=(const AppMessage&);
  AppMessage& operator=(AppMessage&&) noexcept;
  ~AppMessage();

  std::size_t index() const { return value.index(); }
  template <class V>
  const V* get_if() const { return std::get_if<V>(&value); }
};

}  // namespace app::native_app
