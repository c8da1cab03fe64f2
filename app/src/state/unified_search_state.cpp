/*
 * Applies a find bar message to the bar's state and to the highlights of the editor and the table,
 * then returns a task that focuses, waits or scrolls. A query long enough to search starts a wait;
 * the message that ends the wait runs the search in both sources and joins their results into one
 * list. Stepping moves a position through that list, and the source that owns the match there is
 * told to show it before the scroll is built. The scroll is an operation that walks the widgets to
 * find its target.
 */
#include "state/unified_search_state.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include <editor_core/model/search.hpp>

#include "base/unicode.hpp"
#include "native_app/search_subscription.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::state::unified_search_state {

namespace {

namespace message = in_document_search_message;
using editor_core::model::Selection;
using editor_core::model::search::SearchState;
using editor_widgets::Editor;

// Null when the editor runs no search plugin. The pointer comes from the current editor state, so
// look it up again after editor.state is replaced.
const SearchState* search_of(const Editor& editor) { return editor.state.plugin_state_by_type<SearchState>(); }

// One transaction without steps carrying the meta entry, then the editor shows it.
void send_meta(Editor& editor, std::string key, std::string value) {
  auto tr = editor.state.tr();
  tr.set_meta(std::move(key), std::move(value));
  editor.state = editor.state.apply(tr);
  editor.refresh_state_snapshot();
}

// The table's query, matches and current index go together, because the index is a position in
// those matches.
void clear_highlights(Editor* editor, DatabaseState* database) {
  if (editor != nullptr) editor->clear_search();
  if (database != nullptr) {
    database->search_query.clear();
    database->search_matches.clear();
    database->current_match_index.reset();
  }
}

// Leaves `current` as it was: it means nothing while has_current is false, and rebuild_matches
// sets it to 0 when it next picks a first match.
void forget_matches(UnifiedSearchState& state) {
  state.matches.clear();
  state.has_current = false;
}

bool has_valid_current(const UnifiedSearchState& state) {
  return state.has_current && state.current < state.matches.size();
}

// Shows the current match in its source and clears the other source's current one; the row id of a cell match whose
// row is loaded.
std::optional<std::string> apply_current(const UnifiedSearchState& state, Editor* editor, DatabaseState* database) {
  // Past this check state.current is a valid position in the list, so the access below stays in
  // bounds.
  if (!has_valid_current(state)) return std::nullopt;
  const SearchMatchRef match = state.matches[state.current];
  if (match.kind == SearchMatchKind::Editor) {
    if (editor != nullptr) set_search_current_index(*editor, match.index);
    if (database != nullptr) database->current_match_index.reset();
    return std::nullopt;
  }
  if (database != nullptr) database->current_match_index = match.index;
  if (editor != nullptr) clear_search_current_index(*editor);
  // The highlight is already set at this point; only the row id is given up when the match number
  // or its row position lies past what the table holds now.
  if (database == nullptr || match.index >= database->search_matches.size()) return std::nullopt;
  const std::size_t position = database->search_matches[match.index].row_position;
  if (position >= database->rows.size()) return std::nullopt;
  return database->rows[position].id;
}

toolkit::Task scroll_task(const UnifiedSearchState& state, const std::optional<std::string>& row_id,
                          const toolkit::Id& scrollable) {
  if (!has_valid_current(state)) return toolkit::Task::none();
  if (state.matches[state.current].kind == SearchMatchKind::DatabaseCell) {
    // A cell match without a row id has no row widget to aim at, so the view stays where it is.
    if (!row_id) return toolkit::Task::none();
    return toolkit::Task::operate(scroll_to_widget(toolkit::Id{"db-row::" + *row_id}, scrollable, kRowScrollMargin));
  }
  return toolkit::Task::operate(scroll_to_widget(toolkit::Id{kCurrentMatchBlock}, scrollable, kEditorScrollMargin));
}

toolkit::Task show_current(UnifiedSearchState& state, Editor* editor, DatabaseState* database,
                           const toolkit::Id& scrollable) {
  // Must come before the scroll task, which needs the row id found here to name the widget of a
  // cell match.
  const auto row_id = apply_current(state, editor, database);
  return scroll_task(state, row_id, scrollable);
}

// The generation travels through the wait and comes back in the Debounced message, where update
// compares it with the bar's latest one.
toolkit::Task debounce_task(std::uint64_t generation) {
  return toolkit::perform(platform::rt::current_handle("the find bar's pause"), search_subscription::debounce(generation, search_subscription::kFindBarDebounce),
                          [](std::uint64_t waited) {
                            return InDocumentSearchMessage{message::Debounced{waited}};
                          });
}

toolkit::Task query_changed(UnifiedSearchState& state, std::string text, Editor* editor, DatabaseState* database) {
  state.query = std::move(text);
  // Bumped before the length check, so a query cut down to one letter also makes the wait of the
  // longer one stale. Otherwise that wait would end in a search for the short text.
  ++state.generation;
  // A single byte would match nearly everywhere; a character of several bytes is worth a search.
  if (base::unicode::trim_white_space(state.query).size() <= 1) {
    // The size counts UTF-8 bytes after trimming: "a" (1) clears the results, "ab" and "é" (2
    // each) go on to the wait. The query itself is kept untrimmed.
    clear_highlights(editor, database);
    forget_matches(state);
    return toolkit::Task::none();
  }
  return debounce_task(state.generation);
}

toolkit::Task search(UnifiedSearchState& state, Editor* editor, DatabaseState* database,
                     const toolkit::Id& scrollable) {
  // Both sources must finish searching before rebuild_matches, which takes only their match
  // counts.
  if (editor != nullptr) editor->set_search_query(state.query);
  if (database != nullptr) {
    database->search_query = state.query;
    database->recompute_search_matches();
  }
  // Makes rebuild_matches start at the first match; otherwise a new query would inherit the old
  // one's position.
  state.has_current = false;
  rebuild_matches(state, editor != nullptr ? editor_match_count(*editor) : std::nullopt,
                  database != nullptr ? database->search_matches.size() : 0);
  return show_current(state, editor, database, scrollable);
}

toolkit::Task step(UnifiedSearchState& state, bool forward, Editor* editor, DatabaseState* database,
                   const toolkit::Id& scrollable) {
  if (state.matches.empty()) return toolkit::Task::none();
  const std::size_t count = state.matches.size();
  if (!state.has_current) {
    state.current = 0;
  } else if (forward) {
    // Wraps at both ends: with 5 matches, forward from 4 gives (4 + 1) % 5 = 0, and backward from
    // 0 gives 4. The backward case tests for 0 first because the position is unsigned and cannot
    // go below it.
    state.current = (state.current + 1) % count;
  } else {
    state.current = state.current == 0 ? count - 1 : state.current - 1;
  }
  state.has_current = true;
  return show_current(state, editor, database, scrollable);
}

// Scrolls the named scrollable once the walk meets the target inside its content.
class ScrollToWidgetOperation final : public toolkit::Operation {
 public:
  ScrollToWidgetOperation(toolkit::Id target, toolkit::Id scrollable, float margin)
      : target_(std::move(target)), scrollable_(std::move(scrollable)), margin_(margin) {}

  void container(const toolkit::Id* id, const toolkit::Rectangle& bounds,
                 const std::function<void(Operation&)>& children) override {
    // Tested against the enclosing frame, before this container can open one itself.
    check(id, bounds);
    if (done_) return;
    // A scrollable offers itself and then its content as a container of the same id.
    if (entering_ && id != nullptr && *id == scrollable_) {
      // The frame holds only while the content's children are walked. Restoring the outer one
      // afterwards keeps a widget of the same id elsewhere in the tree from being taken for the
      // target.
      Frame outer = std::exchange(frame_, std::exchange(entering_, std::nullopt));
      children(*this);
      frame_ = outer;
      return;
    }
    children(*this);
  }
  void focusable(const toolkit::Id* id, const toolkit::Rectangle& bounds, toolkit::Focusable&) override {
    check(id, bounds);
  }
  void scrollable(const toolkit::Id* id, const toolkit::Rectangle& bounds, const toolkit::Rectangle& content_bounds,
                  toolkit::Vector translation, toolkit::Scrollable& state) override {
    check(id, bounds);
    // Only remembers the scrollable; its content container turns this into the active frame. The
    // horizontal translation is negated to get the offset that scroll_to is given back later,
    // which keeps the sideways position.
    if (id != nullptr && *id == scrollable_) entering_ = Entered{&state, content_bounds.position(), -translation.x};
  }
  void text_input(const toolkit::Id* id, const toolkit::Rectangle& bounds, toolkit::TextInput&) override {
    check(id, bounds);
  }
  void text(const toolkit::Id* id, const toolkit::Rectangle& bounds, const std::string&) override {
    check(id, bounds);
  }
  void custom(const toolkit::Id* id, const toolkit::Rectangle& bounds, std::any&) override { check(id, bounds); }

 private:
  struct Entered {
    toolkit::Scrollable* state = nullptr;
    toolkit::Point content_origin;
    float sideways_offset = 0;
  };
  using Frame = std::optional<Entered>;

  void check(const toolkit::Id* id, const toolkit::Rectangle& bounds) {
    // The first match wins and done_ is never reset, so one operation object scrolls at most once.
    if (done_ || !frame_ || id == nullptr || !(*id == target_)) return;
    done_ = true;
    // Bounds are laid out before any scrolling, so the widget's top in the content does not depend on the offset.
    const float top = bounds.y - frame_->content_origin.y;
    // With the content starting at y 100, a widget at y 500 and a margin of 48, top is 400 and the
    // offset 352. A widget at y 120 would give 20 - 48 = -28, which becomes 0.
    frame_->state->scroll_to(toolkit::Vector{frame_->sideways_offset, std::max(top - margin_, 0.0f)});
  }

  toolkit::Id target_;
  toolkit::Id scrollable_;
  float margin_;
  Frame frame_;     // the named scrollable while the walk is inside its content
  Frame entering_;  // between the scrollable's offer and its content's
  bool done_ = false;
};

}  // namespace

std::optional<std::size_t> editor_match_count(const Editor& editor) {
  const auto* search = search_of(editor);
  if (search == nullptr) return std::nullopt;
  return search->matches.size();
}

void set_search_current_index(Editor& editor, std::size_t index) {
  // Sent even for an index past the end; only the selection below depends on the match being
  // there.
  send_meta(editor, "setCurrentIndex", std::to_string(index));
  const auto* search = search_of(editor);
  if (search == nullptr || index >= search->matches.size()) return;
  // Copies the two positions, so they stay usable once the state they were read from is replaced.
  const auto [from, to] = search->matches[index];
  auto tr = editor.state.tr();
  tr.set_selection(Selection::text(from, to));
  editor.state = editor.state.apply(tr);
  editor.refresh_state_snapshot();
}

void clear_search_current_index(Editor& editor) { send_meta(editor, "clearCurrentIndex", ""); }

// Keeps the position in the joined list. With 2 document and 3 cell matches, position 3 is the
// table's match 1; if the list shrinks to 3 entries, position 3 becomes 2.
void rebuild_matches(UnifiedSearchState& state, std::optional<std::size_t> editor_matches, std::size_t cell_matches) {
  auto& matches = state.matches;
  matches.clear();
  matches.reserve(editor_matches.value_or(0) + cell_matches);
  for (std::size_t index = 0; index < editor_matches.value_or(0); ++index) {
    matches.push_back({SearchMatchKind::Editor, index});
  }
  for (std::size_t index = 0; index < cell_matches; ++index) matches.push_back({SearchMatchKind::DatabaseCell, index});

  if (matches.empty()) {
    state.has_current = false;
    state.current = 0;
  } else if (!state.has_current) {
    state.has_current = true;
    state.current = 0;
  } else if (state.current >= matches.size()) {
    state.current = matches.size() - 1;
  }
}

void reset(UnifiedSearchState& state, Editor* editor, DatabaseState* database) {
  state.open = false;
  state.query.clear();
  forget_matches(state);
  // Makes a wait that is still running stale, so its Debounced message finds another generation
  // and does nothing.
  ++state.generation;
  clear_highlights(editor, database);
}

toolkit::Task update(UnifiedSearchState& state, InDocumentSearchMessage message, Editor* editor,
                     DatabaseState* database, const toolkit::Id& scrollable) {
  // The message is owned here and visited by mutable reference, which lets a branch move its text
  // out.
  return std::visit(
      [&](auto& variant) -> toolkit::Task {
        using M = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<M, message::Toggle>) {
          if (state.open) {
            reset(state, editor, database);
            return toolkit::Task::none();
          }
          state.open = true;
          state.query.clear();
          forget_matches(state);
          return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{kSearchBarInput}));
        } else if constexpr (std::is_same_v<M, message::Close>) {
          reset(state, editor, database);
          return toolkit::Task::none();
        } else if constexpr (std::is_same_v<M, message::QueryChanged>) {
          return query_changed(state, std::move(variant.text), editor, database);
        } else if constexpr (std::is_same_v<M, message::Debounced>) {
          // A newer change is pending, or the bar closed since.
          if (variant.generation != state.generation) return toolkit::Task::none();
          return search(state, editor, database, scrollable);
        } else if constexpr (std::is_same_v<M, message::Next>) {
          return step(state, true, editor, database, scrollable);
        } else {
          // Takes whatever alternative is left over, so a new message kind needs its own branch
          // above or it would step backwards.
          return step(state, false, editor, database, scrollable);
        }
      },
      message.value);
}

std::shared_ptr<toolkit::Operation> scroll_to_widget(toolkit::Id widget, toolkit::Id scrollable, float margin) {
  return std::make_shared<ScrollToWidgetOperation>(std::move(widget), std::move(scrollable), margin);
}

}  // namespace app::state::unified_search_state
