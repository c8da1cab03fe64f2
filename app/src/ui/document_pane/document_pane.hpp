// The document pane: an open document's editor with its formatting toolbar and the toolbar's menus, the editor's
// table and image menus, and the version history panel over them; and the in-document find field the main content
// puts into its find bar. The pane keeps nothing: which toolbar menu is open, the version panel and the editor's
// menus are state it is handed, and every press becomes a message (`Message`). Main thread only, like the widgets;
// the formatting state and the rules below it are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.hpp"
#include "editor_core/model/node.hpp"
#include "editor_widgets/editor_header.hpp"
#include "state/app_state.hpp"
#include "state/note_state.hpp"
#include "state/version_history_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_pane/pane_controls.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::document_pane {

// A press on the backdrop under an open toolbar menu: close it.
struct DismissMenu {
  friend bool operator==(DismissMenu, DismissMenu) = default;
};

// What the pane publishes: a note message (the editor's and the toolbar's), a version panel message, or the
// backdrop's dismissal. The caller delivers the note message to the note state of the document it showed.
struct Message {
  std::variant<state::NoteMessage, state::VersionHistoryMessage, DismissMenu> value;
};

// Which document the pane shows: a database row's (beside its table) or one opened from the sidebar or the list.
enum class PaneMode : std::uint8_t { Row = 0, Document = 2 };

// Which toolbar menu is open.
enum class ToolbarMenu : std::uint8_t { None = 0, Heading = 1, ListsAndBlocks = 2, MoreFormatting = 3 };

// What the toolbar shows as on at the selection.
struct FormattingState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  bool highlight = false;
  bool code = false;
  bool bullet_list = false;
  bool task_list = false;
  bool ordered_list = false;
  bool blockquote = false;
  bool in_heading = false;
  bool in_list = false;
  friend bool operator==(const FormattingState&, const FormattingState&) = default;
};

// Whether the innermost heading around `head` (clamped to the document) counts as one: its "level" is missing, not
// an integer, negative, or an integer that is not a multiple of 256. False outside headings.
bool is_in_heading(const editor_core::model::Node& doc, std::size_t head);
// Whether any node around `head` (clamped to the document) is a list, a list item, a task list or a task item.
bool is_in_list(const editor_core::model::Node& doc, std::size_t head);
FormattingState formatting_state(const state::Editor& editor);

// Whether the pane shows a database's own document (no toolbar, no scroll area): only in document mode, and only
// when the open document is listed with a database id. A document not in the list is not one.
bool is_database_backed(const state::AppState& app_state, PaneMode mode);

// The scrolled position in pixels from a scroll report: a relative offset times the overflow (content less
// viewport), at least 0; an absolute offset kept between 0 and the overflow.
float scroll_offset_pixels(const toolkit::Viewport& viewport);

// The scroll id of the editor's scroll area: the main content's, or the row document's beside the table.
std::string_view editor_scroll_id(PaneMode mode);

// The editor slot and what its element shows above the blocks (the note state holds these): empty `editor` for no
// editor. The pointers must outlive the built element's construction only.
struct EditorSlot {
  const state::Editor* editor = nullptr;
  const editor_widgets::editor::HeaderMeta* meta = nullptr;
  std::span<const std::string> tags;
  const editor_widgets::editor::TagInputState* tag_input = nullptr;
  const editor_widgets::editor::TagScope* tag_scope = nullptr;
};

// Where the editor's table menu and image menu open, in the pane's coordinates, for menus reported at window
// position `anchor`: the table menu 160 to the left (at least 4 from the pane's edge), both 40 higher.
toolkit::Point table_menu_origin(toolkit::Point anchor, float pane_offset);
toolkit::Point image_menu_origin(toolkit::Point anchor, float pane_offset);
// The left edge of each toolbar menu inside the pane (none for `None`); all open 37 from the top.
std::optional<float> toolbar_menu_left(ToolbarMenu menu);

// The pane for one frame. `open_menu` is the open toolbar menu, `scroll_id` the id of the editor's scroll area,
// `pane_offset` the pane's left edge in the window. `extra_header` sits right of the toolbar (a row's document);
// with `row_layout` the editor shows `row_properties` above the blocks. `clock` dates the versions.
toolkit::Element view(const state::AppState& app_state, const EditorSlot& slot, ToolbarMenu open_menu,
                      std::string_view scroll_id, const state::VersionHistoryState& history, PaneMode mode,
                      std::optional<toolkit::Element> extra_header, bool row_layout, float pane_offset,
                      std::optional<toolkit::Element> row_properties, const base::Clock& clock = base::real_clock());

// The find bar's field: "Search…" over the query, padded by 5, in the find field's colours. The caller gives it
// its id, size and handlers.
ui_extensions::clipped_text_input::ClippedTextInput find_input(std::string_view query);

}  // namespace app::ui::document_pane
