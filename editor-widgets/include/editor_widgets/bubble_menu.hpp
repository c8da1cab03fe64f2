// The link bubble menu: the small panel the editor floats under the caret while the selection sits in a link, in
// which the link's address and text are edited in place. `LinkBubbleState` is what the open menu holds (the fields
// as currently edited, the link's range and a private undo history that lives as long as the menu stays on this
// link); `editor::link_editor` is the panel the view shows. The state is a plain value; the panel is built afresh
// by each view. Main thread only, like the editor.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/widget.hpp"
#include "ui_extensions/appearance.hpp"

namespace editor_widgets {

struct EditorPalette;

// The field a recorded edit changed; `None` after the state is made and after an undo or redo, so that the next
// edit always starts a new undo step.
enum class LinkEditKind : std::uint8_t { Href = 0, Title = 1, Text = 2, None = 3 };

// The link's editable fields and range at one moment of the menu's history.
struct LinkEditSnapshot {
  std::string href;
  std::string title;
  std::string text;
  std::uint64_t from = 0;
  std::uint64_t to = 0;

  friend bool operator==(const LinkEditSnapshot&, const LinkEditSnapshot&) = default;
};

struct LinkBubbleState {
  using Instant = std::chrono::steady_clock::time_point;

  // The most undo steps kept; recording one more drops the oldest.
  static constexpr std::size_t max_undo_steps = 100;
  // Edits of one field closer together than this form one undo step.
  static constexpr std::chrono::milliseconds coalesce_window{400};

  std::string href;
  std::string title;
  std::string text;
  std::vector<LinkEditSnapshot> undo_stack;  // oldest first
  std::vector<LinkEditSnapshot> redo_stack;  // oldest first
  std::optional<Instant> last_edit_at;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  LinkEditKind last_edit_kind = LinkEditKind::None;

  // A fresh state for a link found under the caret: no history yet.
  static LinkBubbleState for_link(std::string href, std::string title, std::string text, std::uint64_t from,
                                  std::uint64_t to);

  // Called before an edit of the field `kind` is stored: keeps the fields as they are now as an undo step, unless
  // the edit continues a run of edits of the same field each less than 400 ms after the previous one. Every edit
  // empties the redo history. `now` is a monotonic time; a `now` earlier than the last edit continues the run.
  void record_edit(LinkEditKind kind, Instant now);
  // Go back to the newest undo step (the current fields become a redo step) or forward to the newest redo step.
  // False, with nothing changed, when there is none; after either the next edit starts a new step.
  bool undo();
  bool redo();

  LinkEditSnapshot snapshot() const;

  friend bool operator==(const LinkBubbleState&, const LinkBubbleState&) = default;

 private:
  // Takes the newest step off `source` for the fields, and keeps the fields as they were on `target`.
  bool step(std::vector<LinkEditSnapshot>& source, std::vector<LinkEditSnapshot>& target);
};

}  // namespace editor_widgets

namespace editor_widgets::editor {

// The link editor: the address and the link's text in two fields, and "Remove link", on a raised card. Edits
// publish `LinkHrefChanged` and `LinkTextChanged` with the field's whole text; Mod+Z in either field publishes
// `LinkUndo`, Mod+Shift+Z and Mod+Y `LinkRedo`, and the field itself never sees them. Focusing and leaving a
// field publish `BubbleInputFocused` and `BubbleInputBlurred`. Drawn in the editor's palette; the address field
// is "bubble-menu-href-input", so the editor can focus it.
toolkit::Element link_editor(const std::string& href, const std::string& text, const EditorPalette& palette);

// The colours of the link editor's styles, taken from the editor's palette. The fields sit on the page colour in
// a light appearance and on the panel colour in a dark one (the system appearance decides).
ui_extensions::AppPalette link_editor_colors(const EditorPalette& palette);

}  // namespace editor_widgets::editor
