// The editor widget's messages: what its view and pop-ups publish and its update consumes. Value types.
#pragma once

#include <string>
#include <variant>

namespace editor_widgets {

struct EditorMessage {
  // The whole text of the link editor's address field after an edit or a paste; the update applies it to the
  // link at once, so the document follows the field while the user types.
  struct LinkHrefChanged {
    std::string href;
    friend bool operator==(const LinkHrefChanged&, const LinkHrefChanged&) = default;
  };

  std::variant<LinkHrefChanged> value;
  friend bool operator==(const EditorMessage&, const EditorMessage&) = default;
};

}  // namespace editor_widgets
