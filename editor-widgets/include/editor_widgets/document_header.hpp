// The document header the editor's view places under the title: the meta row (people, age of the last edit,
// collection, share and history buttons) and the tag row (chips, the tag input or the button that opens it), and
// the "Untitled" placeholder that stands in for an empty title. The data types are what the note state hands the
// view each frame.
//
// Main thread only, like the view that calls these builders.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "toolkit/image.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets {

class Editor;

// What the meta row shows of a document; owned by the note state.
struct HeaderMeta {
  std::optional<toolkit::ImageHandle> author_picture;
  std::optional<toolkit::ImageHandle> last_editor_picture;
  std::string author_name;
  std::string last_editor_name;
  std::optional<std::string> collection_name;
  std::chrono::system_clock::time_point last_updated;
};

struct TagInputState {
  std::string text;
  bool visible = false;
};

struct ScopedTag {
  std::string name;
  std::optional<std::string> scope;
};

// The scope the document's tags are shown in, and the tags listed for that scope when the caller has them.
struct TagScope {
  std::optional<std::string> scope;
  std::optional<std::vector<ScopedTag>> scoped_tags;
};

namespace editor {

// The header's rows, top to bottom: the meta row when `meta` is given, then the tag row. `header_only` leaves the
// history button out.
std::vector<toolkit::Element> header_rows(const Editor& editor, const HeaderMeta* meta,
                                          std::span<const std::string> tags, const TagInputState& tag_input,
                                          const TagScope& tag_scope, bool header_only);

// Shown in place of an empty title that does not hold the caret; a press puts the caret into the title.
toolkit::Element untitled_placeholder(const Editor& editor);

}  // namespace editor
}  // namespace editor_widgets
