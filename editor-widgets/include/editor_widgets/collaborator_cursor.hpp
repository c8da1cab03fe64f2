// What the editor keeps of other people's carets and of the input method's uncommitted text. Value types.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace editor_widgets {

// One collaborator's caret, as the note state or the session reports it.
struct CollaboratorCursor {
  std::string name;
  std::string color;       // "#" and six hexadecimal digits
  std::size_t position = 0;  // in the document's position space
  friend bool operator==(const CollaboratorCursor&, const CollaboratorCursor&) = default;
};

// Text the input method is composing and has not committed; the cursor range is a byte range inside it.
struct ImePreedit {
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  friend bool operator==(const ImePreedit&, const ImePreedit&) = default;
};

}  // namespace editor_widgets
