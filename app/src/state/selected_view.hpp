// Which list the main window shows: the record the navigation history stores and the views read. Value types.
#pragma once

#include <string>
#include <variant>

namespace app::state {

namespace view {
struct Inbox {
  friend bool operator==(Inbox, Inbox) = default;
};
struct MyDocuments {
  friend bool operator==(MyDocuments, MyDocuments) = default;
};
struct SharedWithMe {
  friend bool operator==(SharedWithMe, SharedWithMe) = default;
};
struct Trash {
  friend bool operator==(Trash, Trash) = default;
};
struct Collection {
  std::string collection_id;
  friend bool operator==(const Collection&, const Collection&) = default;
};
}  // namespace view

// The list a tag view narrows.
using ParentView = std::variant<view::MyDocuments, view::SharedWithMe, view::Collection>;

namespace view {
struct Tag {
  std::string tag_slug;
  ParentView parent;
  friend bool operator==(const Tag&, const Tag&) = default;
};
}  // namespace view

using SelectedView =
    std::variant<view::Inbox, view::Collection, view::MyDocuments, view::SharedWithMe, view::Trash, view::Tag>;

}  // namespace app::state
