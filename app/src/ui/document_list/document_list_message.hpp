// What the document list pane's header, filter bar and tag rows publish, and the small message of the tag rows in
// the "Filter by Tag" drop-down. The variants' order is their index, which the dispatch routes by. Value types.
#pragma once

#include <string>
#include <variant>

namespace app::ui::document_list {

struct DocumentListMessage {
  struct SetTitleFilter {
    std::string text;
    friend bool operator==(const SetTitleFilter&, const SetTitleFilter&) = default;
  };
  struct ClearTitleFilter {
    friend bool operator==(ClearTitleFilter, ClearTitleFilter) = default;
  };
  struct ToggleTagFilterMenu {
    friend bool operator==(ToggleTagFilterMenu, ToggleTagFilterMenu) = default;
  };
  struct CloseTagFilterMenu {
    friend bool operator==(CloseTagFilterMenu, CloseTagFilterMenu) = default;
  };
  struct ToggleFilterTag {
    std::string path;
    friend bool operator==(const ToggleFilterTag&, const ToggleFilterTag&) = default;
  };
  struct ToggleTagExpanded {
    std::string path;
    friend bool operator==(const ToggleTagExpanded&, const ToggleTagExpanded&) = default;
  };
  struct RemoveFilterTag {
    std::string tag;
    friend bool operator==(const RemoveFilterTag&, const RemoveFilterTag&) = default;
  };
  // true: list rows; false: grid tiles.
  struct SetListLayout {
    bool is_list = false;
    friend bool operator==(SetListLayout, SetListLayout) = default;
  };
  // Sent by no element of the pane; the dispatch still pins or unpins the tag for the selected view.
  struct TogglePinTag {
    std::string path;
    friend bool operator==(const TogglePinTag&, const TogglePinTag&) = default;
  };
  struct AddPinnedTagToFilter {
    std::string tag;
    friend bool operator==(const AddPinnedTagToFilter&, const AddPinnedTagToFilter&) = default;
  };
  struct MarkAllAsRead {
    friend bool operator==(MarkAllAsRead, MarkAllAsRead) = default;
  };
  struct InviteToCollection {
    friend bool operator==(InviteToCollection, InviteToCollection) = default;
  };
  struct NewDocument {
    friend bool operator==(NewDocument, NewDocument) = default;
  };
  struct NewDatabase {
    friend bool operator==(NewDatabase, NewDatabase) = default;
  };
  struct ToggleNewMenu {
    friend bool operator==(ToggleNewMenu, ToggleNewMenu) = default;
  };
  struct CloseNewMenu {
    friend bool operator==(CloseNewMenu, CloseNewMenu) = default;
  };

  using Value = std::variant<SetTitleFilter, ClearTitleFilter, ToggleTagFilterMenu, CloseTagFilterMenu,
                             ToggleFilterTag, ToggleTagExpanded, RemoveFilterTag, SetListLayout, TogglePinTag,
                             AddPinnedTagToFilter, MarkAllAsRead, InviteToCollection, NewDocument, NewDatabase,
                             ToggleNewMenu, CloseNewMenu>;
  Value value;
  friend bool operator==(const DocumentListMessage&, const DocumentListMessage&) = default;
};

// A tag row of the drop-down's tree: variant 0 toggles the tag in the filter, variant 1 folds or unfolds the node.
struct TagRowMessage {
  struct Toggle {
    std::string path;
    friend bool operator==(const Toggle&, const Toggle&) = default;
  };
  struct Expand {
    std::string path;
    friend bool operator==(const Expand&, const Expand&) = default;
  };
  using Value = std::variant<Toggle, Expand>;
  Value value;
  friend bool operator==(const TagRowMessage&, const TagRowMessage&) = default;
};

// The drop-down's tag row messages as the pane publishes them: 0 → ToggleFilterTag, 1 → ToggleTagExpanded.
inline DocumentListMessage to_list_message(TagRowMessage message) {
  if (auto* toggle = std::get_if<TagRowMessage::Toggle>(&message.value)) {
    return {DocumentListMessage::ToggleFilterTag{std::move(toggle->path)}};
  }
  return {DocumentListMessage::ToggleTagExpanded{std::move(std::get<TagRowMessage::Expand>(message.value).path)}};
}

}  // namespace app::ui::document_list
