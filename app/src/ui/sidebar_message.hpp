// The sidebar's messages: what its rows, menus and account panel publish and the application's dispatch consumes.
// Each variant has a fixed tag that other parts of the program use to name it; `tag` gives it. Value types.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "state/selected_view.hpp"

namespace app::ui::sidebar {

// A struct around one variant, so that the alternatives are named through it, as in
// `SidebarMessage::SelectTrash`, and share one `tag`. The ids are owned strings, so a message may
// outlive the view that made it. A new alternative needs both its own struct and a place in
// `Value`, and that place determines its tag.
struct SidebarMessage {
// Each use makes a distinct type, so messages without data still differ by their place in the
// variant. The macro ends at the closing brace, and the semicolon after each use completes the
// declaration.
#define VARLO_SIDEBAR_UNIT(Name) \
  struct Name {                  \
    friend bool operator==(Name, Name) = default; \
  }
// `field` becomes the member's name, so that code reading a message says `space_id` or
// `collection_id`.
#define VARLO_SIDEBAR_ID(Name, field) \
  struct Name {                       \
    std::string field;                \
    friend bool operator==(const Name&, const Name&) = default; \
  }
  VARLO_SIDEBAR_ID(ToggleSpace, space_id);            // 0
  VARLO_SIDEBAR_ID(SelectCollection, collection_id);  // 1
  // Sent by the list's tag filter, never by the sidebar's own rows.
  struct ApplyTagFilter {  // 2
    std::string group;
    std::string value;
    friend bool operator==(const ApplyTagFilter&, const ApplyTagFilter&) = default;
  };
  VARLO_SIDEBAR_UNIT(NewDocumentFromSidebar);  // 3
  VARLO_SIDEBAR_UNIT(SelectTrash);             // 4
  VARLO_SIDEBAR_UNIT(SelectMySpace);           // 5
  VARLO_SIDEBAR_UNIT(SelectSharedWithMe);      // 6
  VARLO_SIDEBAR_UNIT(OpenSearchFromSidebar);   // 7
  // The slug alone does not identify a row, since the same tag can be pinned under several lists;
  // the scope tells them apart.
  struct SelectPinnedTag {                     // 8
    std::string tag_slug;
    state::ParentView scope;
    friend bool operator==(const SelectPinnedTag&, const SelectPinnedTag&) = default;
  };
  VARLO_SIDEBAR_UNIT(ToggleWorkspaceMenu);  // 9
  VARLO_SIDEBAR_UNIT(CloseWorkspaceMenu);   // 10
  struct WorkspaceMenuAction {              // 11
    std::uint32_t action = 0;
    friend bool operator==(WorkspaceMenuAction, WorkspaceMenuAction) = default;
  };
  VARLO_SIDEBAR_ID(OpenSpaceMenu, space_id);                     // 12
  VARLO_SIDEBAR_UNIT(CloseSpaceMenu);                            // 13
  VARLO_SIDEBAR_ID(ManageSpaceMembers, space_id);                // 14
  VARLO_SIDEBAR_ID(OpenCollectionMenu, collection_id);           // 15
  VARLO_SIDEBAR_UNIT(CloseCollectionMenu);                       // 16
  VARLO_SIDEBAR_ID(ManageCollectionMembers, collection_id);      // 17
  VARLO_SIDEBAR_ID(HoverSpace, space_id);                        // 18
  VARLO_SIDEBAR_UNIT(UnhoverSpace);                              // 19
  VARLO_SIDEBAR_ID(HoverCollection, collection_id);              // 20
  VARLO_SIDEBAR_UNIT(UnhoverCollection);                         // 21
  VARLO_SIDEBAR_UNIT(ToggleAccountMenu);                         // 22
  VARLO_SIDEBAR_UNIT(CloseAccountMenu);                          // 23
  struct SetFontSize {                                           // 24
    float size = 0;
    friend bool operator==(SetFontSize, SetFontSize) = default;
  };
  VARLO_SIDEBAR_UNIT(InstallUpdate);  // 25
  // Tag 26 is retired and stays unused.
  VARLO_SIDEBAR_UNIT(ForceResync);    // 27
  VARLO_SIDEBAR_UNIT(SignOut);        // 28
  VARLO_SIDEBAR_UNIT(OpenAssistant);  // 29
#undef VARLO_SIDEBAR_UNIT
#undef VARLO_SIDEBAR_ID

  // In tag order, so that a variant's index is its tag up to the retired 26.
  using Value = std::variant<ToggleSpace, SelectCollection, ApplyTagFilter, NewDocumentFromSidebar, SelectTrash,
                             SelectMySpace, SelectSharedWithMe, OpenSearchFromSidebar, SelectPinnedTag,
                             ToggleWorkspaceMenu, CloseWorkspaceMenu, WorkspaceMenuAction, OpenSpaceMenu,
                             CloseSpaceMenu, ManageSpaceMembers, OpenCollectionMenu, CloseCollectionMenu,
                             ManageCollectionMembers, HoverSpace, UnhoverSpace, HoverCollection, UnhoverCollection,
                             ToggleAccountMenu, CloseAccountMenu, SetFontSize, InstallUpdate, ForceResync, SignOut,
                             OpenAssistant>;
  // As the single member it lets `SidebarMessage{SelectTrash{}}` convert the alternative straight
  // into the variant. A default-constructed message holds the first alternative, `ToggleSpace`
  // with an empty id.
  Value value;

  // Steps over the retired number: `InstallUpdate` has index 25 and tag 25, `ForceResync` index 26
  // and tag 27, `OpenAssistant` index 28 and tag 29. Inserting or reordering alternatives in
  // `Value` would shift the tags of those behind them.
  std::uint8_t tag() const {
    const auto index = static_cast<std::uint8_t>(value.index());
    return index < 26 ? index : static_cast<std::uint8_t>(index + 1);
  }
  friend bool operator==(const SidebarMessage&, const SidebarMessage&) = default;
};

}  // namespace app::ui::sidebar
