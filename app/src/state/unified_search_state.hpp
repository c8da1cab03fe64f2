// The find bar: one search over the open content, stepping through one list of matches that holds the open
// document's matches first (in its search's order) and then, while a table is open, the table's cell matches (in
// theirs). The dispatch owns two bars, the main document's (with the open table) and the row document's beside the
// table; each is a UnifiedSearchState.
//
// Typing waits for a pause before it searches: every change of the query bumps `generation`, and the debounce
// message that comes back acts only when it still carries the latest one. Closing bumps it too, so a pause that
// ends after the bar closed searches nothing.
//
// Thread-safety: main thread only; only the debounce wait runs as a task, on the application runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_widgets/editor.hpp"
#include "state/in_document_search_message.hpp"
#include "state/database_state.hpp"
#include "toolkit/task.hpp"
#include "toolkit/widget.hpp"

namespace app::state {

enum class SearchMatchKind : std::uint8_t { Editor = 0, DatabaseCell = 1 };

// One entry of the bar's list: the match's number in its source's own list (the editor search's matches, or the
// table's cell matches).
struct SearchMatchRef {
  SearchMatchKind kind = SearchMatchKind::Editor;
  std::size_t index = 0;
  friend bool operator==(const SearchMatchRef&, const SearchMatchRef&) = default;
};

struct UnifiedSearchState {
  bool has_current = false;
  // Position in `matches`; meaningful while `has_current`.
  std::size_t current = 0;
  std::string query;
  // Bumped by every query change and every close.
  std::uint64_t generation = 0;
  std::vector<SearchMatchRef> matches;
  bool open = false;
};

namespace unified_search_state {

inline constexpr const char* kSearchBarInput = "search-bar-input";
inline constexpr const char* kCurrentMatchBlock = "current-search-match-block";
// How far above the top of the scrollable the current match's row or block stays in view.
inline constexpr float kRowScrollMargin = 48;
inline constexpr float kEditorScrollMargin = 84;

// Applies one message with the bar's collaborators (either may be absent); `scrollable` holds the content. The task
// focuses the input (opening), waits for the pause (a query change) or scrolls the current match into view.
toolkit::Task update(UnifiedSearchState& state, InDocumentSearchMessage message, editor_widgets::Editor* editor,
                     DatabaseState* database, const toolkit::Id& scrollable);

// What closing does, without a task: the bar closes, its query and matches go, the pending pause goes stale, and the
// editor's and the table's highlights are cleared.
void reset(UnifiedSearchState& state, editor_widgets::Editor* editor, DatabaseState* database);

// Rebuilds `matches` from the sources' counts (`editor_matches` none without an editor or its search). The current
// entry stays when it still exists, goes to the last one when it falls past the end, to the first when there was
// none, and away when nothing matches.
void rebuild_matches(UnifiedSearchState& state, std::optional<std::size_t> editor_matches, std::size_t cell_matches);

// The number of matches of the editor's search; none without a search plugin.
std::optional<std::size_t> editor_match_count(const editor_widgets::Editor& editor);

// Makes match `index` the editor search's current one and, when it exists, selects its text.
void set_search_current_index(editor_widgets::Editor& editor, std::size_t index);
// The editor search keeps its matches but has no current one.
void clear_search_current_index(editor_widgets::Editor& editor);

// Scrolls the scrollable `scrollable` vertically so that the widget `widget` inside it starts `margin` below the
// visible top (never to a negative offset); the sideways offset stays. Nothing when either is not found.
std::shared_ptr<toolkit::Operation> scroll_to_widget(toolkit::Id widget, toolkit::Id scrollable, float margin);

}  // namespace unified_search_state
}  // namespace app::state
