// The document header as the editor view needs it: its data types and the builders the view calls (the meta and
// tag rows, the height reserved for them, and the "Untitled" stand-in for an empty title). A bare stand-in with
// the same declarations as the styled header in editor_header.hpp, which replaces this file when it lands.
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

namespace editor_core::model {
class Node;
struct Selection;
}  // namespace editor_core::model

namespace editor_widgets {
class Editor;
struct EditorStyle;
}  // namespace editor_widgets

namespace editor_widgets::editor {

// What the meta row shows of the open document; the note state owns it.
struct HeaderMeta {
  std::optional<toolkit::ImageHandle> author_picture;
  std::optional<toolkit::ImageHandle> last_editor_picture;
  std::string author_name;
  std::string last_editor_name;
  std::optional<std::string> collection_name;  // none: "No collection"
  std::chrono::system_clock::time_point last_update;
};

// The tag field below the title: what has been typed, and whether it is open.
struct TagInputState {
  std::string text;
  bool visible = false;
};

// One of the document's tags with the scope it is shown under ("team" for "team/x").
struct ScopedTag {
  std::string name;
  std::optional<std::string> scope;
  friend bool operator==(const ScopedTag&, const ScopedTag&) = default;
};

// How the document's tags are shown: with a list, one chip per entry under the entry's own scope; without, one chip
// per tag name, all under `scope`.
struct TagScope {
  std::optional<std::string> scope;
  std::optional<std::vector<ScopedTag>> scoped_tags;
};

// The meta row (when `meta` is given) above the tag row. `header_only` leaves out the history button.
toolkit::Element header_view(const Editor& editor, const HeaderMeta* meta, std::span<const std::string> tags,
                             const TagInputState& tag_input, const TagScope& tag_scope, bool header_only);

// The height the view reserves for `header_view` before it has been laid out.
float header_height(const EditorStyle& style, bool has_meta);

// Whether the view shows "Untitled" in place of the title block: the title holds no text and the selection
// starts outside it (with the caret inside, the empty title is drawn as a block, caret and all).
bool shows_untitled_placeholder(const editor_core::model::Node& title, const editor_core::model::Selection& selection);

// "Untitled" in the title's place; a press publishes `TextPressed` at the title's start, which puts the caret in it.
toolkit::Element untitled_placeholder(const Editor& editor);

}  // namespace editor_widgets::editor
