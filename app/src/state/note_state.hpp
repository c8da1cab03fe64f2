// What the shell and the dispatch use of the note editing state and of the editor widget it holds: the records
// and messages, so far without behaviour. The note state fills them in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app::state {

// The editor widget of one open document.
class Editor;

// The settings every editor of a note state is built with: the extension list, three font families and nine
// numbers (sizes, line height and paddings), in the editor's order.
struct EditorSettings {
  std::vector<std::string> font_families;
  std::vector<double> numbers;
};

// A note state's message; the note state declares its kinds.
struct NoteMessage {
  friend bool operator==(const NoteMessage&, const NoteMessage&) = default;
};

// The editing state of one document pane: the main one, or the database row's document beside the table.
struct NoteStateSimple {
  std::shared_ptr<Editor> editor;                // empty when no document is open here
  std::optional<std::string> open_document_id;   // set and cleared together with `editor`
  std::optional<std::string> user_id;            // the main pane's signed-in user
  EditorSettings editor_settings;
  double font_size = 16;
};

}  // namespace app::state
