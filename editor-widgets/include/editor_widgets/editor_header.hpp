// The document header the editor view draws above the body: the "Untitled" stand-in for an empty title, the meta
// row (author, last editor, age of the last edit, collection, share and history buttons) and the tag row (chips,
// the tag field or the button that opens it), with the texts and colours they are made of. The header draws in
// the colours of the system appearance (the process-wide dark flag, read on every build), not in the editor's
// own palette. Elements are built afresh by each view; main thread only, like the widgets. The text helpers
// (ages, initials, colours) are pure and safe anywhere.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <base/clock.hpp>

#include "toolkit/geometry.hpp"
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

// The avatar disc colours of a person without a picture, by appearance.
struct AvatarColors {
  std::array<toolkit::Color, 10> light;
  std::array<toolkit::Color, 10> dark;
  const std::array<toolkit::Color, 10>& of(bool dark_mode) const { return dark_mode ? dark : light; }
};

inline constexpr AvatarColors AVATAR_COLORS{
    .light = {{{0.698f, 0.565f, 0.859f, 1.0f},
               {0.529f, 0.749f, 0.859f, 1.0f},
               {0.529f, 0.859f, 0.686f, 1.0f},
               {0.859f, 0.749f, 0.529f, 1.0f},
               {0.859f, 0.529f, 0.529f, 1.0f},
               {0.859f, 0.529f, 0.749f, 1.0f},
               {0.529f, 0.859f, 0.859f, 1.0f},
               {0.749f, 0.859f, 0.529f, 1.0f},
               {0.859f, 0.859f, 0.529f, 1.0f},
               {0.639f, 0.639f, 0.859f, 1.0f}}},
    .dark = {{{0.478f, 0.345f, 0.639f, 1.0f},
              {0.310f, 0.529f, 0.639f, 1.0f},
              {0.310f, 0.639f, 0.467f, 1.0f},
              {0.639f, 0.529f, 0.310f, 1.0f},
              {0.639f, 0.310f, 0.310f, 1.0f},
              {0.639f, 0.310f, 0.529f, 1.0f},
              {0.310f, 0.639f, 0.639f, 1.0f},
              {0.529f, 0.639f, 0.310f, 1.0f},
              {0.639f, 0.639f, 0.310f, 1.0f},
              {0.420f, 0.420f, 0.639f, 1.0f}}},
};

// "just now", "5m ago", "3h ago", "2d ago" or "1w ago": whole seconds since `updated` by the clock's wall time,
// a time in the future counting as just now.
std::string relative_time(std::chrono::system_clock::time_point updated, const base::Clock& clock);

// The first character of each of the first two whitespace-separated words, upper-cased with the full mapping
// ("ß" gives "SS"): "ada lovelace" gives "AL", a single word one letter, a blank name nothing.
std::string avatar_initials(std::string_view name);

// Which of the ten avatar colours a name gets: a fold of its bytes (h × 31 + byte, wrapping at 32 bits), so a
// person keeps their colour everywhere; an empty name takes the first.
std::size_t avatar_color_index(std::string_view name);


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

// How the document's tags are shown: with a list, one chip per entry under the entry's own scope (an empty list
// shows none); without, one chip per tag name, all under `scope`.
struct TagScope {
  std::optional<std::string> scope;
  std::optional<std::vector<ScopedTag>> scoped_tags;
};

// A header length for the editor's text size: round(font size / 16 × n), so the header grows with the text.
float scaled(double font_size, float n);

// The chips of the tag row, in the order they are shown: by name, byte by byte (a shorter name first when one is
// the start of the other), entries of equal name in the order given.
std::vector<ScopedTag> tag_chips(std::span<const std::string> tags, const TagScope& tag_scope);

// A tag as a rounded chip: "#", the label ("scope/name", or the name), and a cross that publishes `RemoveTag`
// with the name alone.
toolkit::Element tag_chip(std::string_view name, const std::optional<std::string>& scope, double font_size);

// A person as a disc `size` across: their picture cut to a circle on the header's avatar ground, or without one
// their initials in white on their avatar colour.
toolkit::Element avatar(std::string_view name, const std::optional<toolkit::ImageHandle>& picture, float size);

// The overlay that shows a picture as a disc: a square of the avatar ground (the appearance's palette entry 3)
// with a disc of radius size / 2 cut out through a mask. Kept as text for renderers that draw masks; the toolkit's
// SVG renderer does not, so `avatar` draws the same shape as a square ground under a picture clipped to the disc.
std::string avatar_mask_svg(int size, bool dark_mode);

// The thin upright divider between the parts of the meta row.
toolkit::Element meta_separator();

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
