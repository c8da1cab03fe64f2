// The editor's update: one message at a time, in the order settling → read-only gate → the message's own handling
// → the common tail (caret bias, bubble menu, the input method's caret rectangle). Pointer moves and hovers only
// set fields; a drag changes the document once, when it ends.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <tuple>
#include <type_traits>
#include <variant>

#include <editor_core/model/repair.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core/model/step.hpp>
#include <editor_core/model/table.hpp>

#include "editor_widgets/bubble_menu.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/renderers/table.hpp"

namespace editor_widgets {

using editor_core::model::Attrs;
using editor_core::model::Fragment;
using editor_core::model::JsonValue;
using editor_core::model::Node;
using editor_core::model::ReplaceStep;
using editor_core::model::Selection;
using editor_core::model::SelectionKind;
using M = EditorMessage;
using namespace std::chrono_literals;

namespace {

// An empty tag whose template arguments name message types, so a set of kinds can be passed as an
// ordinary value.
template <class... Kinds>
struct KindList {};

// The fold asks the variant about each kind in turn and stops at the first match. Only the active
// alternative is looked at, so it still answers correctly after a handler has moved the message's
// contents out.
template <class... Kinds>
bool is_one_of(const decltype(EditorMessage::value)& value, KindList<Kinds...>) {
  return (std::holds_alternative<Kinds>(value) || ...);
}

// What a viewer may not do: everything that edits the document, starts an edit gesture, or types.
using EditingKinds =
    KindList<M::KeyPressed, M::TextInput, M::ToggleTaskItem, M::ImageResizeStarted, M::ImageResizeDragged,
             M::ImageResizeEnded, M::TableCommand, M::ColumnResizeStarted, M::Ignored, M::ColumnResizeEnded,
             M::ImeOpened, M::ImeClosed, M::ImePreeditChanged, M::ImeCommitted, M::Undo, M::Redo, M::ShowTagInput,
             M::TagInputChanged, M::TagInputSubmitted, M::RemoveTag, M::PasteImage, M::LinkHrefChanged,
             M::LinkTitleChanged, M::LinkTextChanged, M::RemoveLink, M::LinkUndo, M::LinkRedo>;

// After these the caret leans forward again.
using ForwardBiasKinds = KindList<M::ToggleTaskItem, M::TableCommand, M::Undo, M::Redo, M::PasteImage,
                                  M::LinkHrefChanged, M::LinkTitleChanged, M::LinkTextChanged, M::RemoveLink,
                                  M::LinkUndo, M::LinkRedo>;

// The link editor's own edits keep the menu as it is: a refresh would start a new link state and lose its history.
using LinkEditorKinds =
    KindList<M::LinkHrefChanged, M::LinkTitleChanged, M::LinkTextChanged, M::LinkUndo, M::LinkRedo>;

// A pending viewport width is dropped by the first message that arrives at least this long after
// the last resize.
constexpr auto kSettleTime = 150ms;
// A press continues the click run when it comes sooner than this after the previous one and at
// most kDoubleClickDistance positions away from it.
constexpr auto kDoubleClickTime = 500ms;
constexpr std::size_t kDoubleClickDistance = 5;
// The caret starts blinking only after this much time without activity.
constexpr auto kBlinkTime = 530ms;
// Neither column next to the dragged divider becomes narrower than this.
constexpr float kMinColumnWidth = 60.0f;
constexpr float kMinImageSide = 50.0f;
constexpr float kMaxImageSide = 4000.0f;
// Estimated width of one byte of text as a fraction of the font size; used only for the input
// method's rectangle.
constexpr float kCaretGlyphWidth = 0.55f;

// Subtracts the smaller from the larger, since an unsigned difference below zero would wrap to a
// huge number.
std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// Type, content and marks are taken over, so the result can replace the node where it stands.
Node with_attrs(const Node& node, Attrs attrs) {
  return Node::make(node.type_ptr(), std::move(attrs), node.content(), node.marks());
}

// The image that starts at `position`, or that `position` lies in; then the same one position further.
std::optional<std::pair<std::size_t, Node>> image_near(const Node& doc, std::size_t position) {
  // With an image starting at 7, both 7 and 6 find it: 6 fails on the first pass and succeeds as 6
  // + 1 on the second.
  for (const std::size_t at : {position, position + 1}) {
    const auto resolved = doc.resolve(at);
    // A path of one entry holds only the document, which is no image and has no parent to start
    // in.
    if (resolved.path.size() > 1 && resolved.parent().type_name() == "image") {
      return std::pair{resolved.parent_start(), resolved.parent()};
    }
    // The start must equal `at`, so only a node that begins exactly here counts, not one that `at`
    // lies in the middle of.
    if (resolved.node_after && resolved.node_start == at && resolved.node_after->type_name() == "image") {
      return std::pair{at, *resolved.node_after};
    }
  }
  return std::nullopt;
}

// The bytes taken by the first `chars` characters of the node's text children run together.
std::size_t leading_text_bytes(const Node& node, std::size_t chars) {
  // Characters are counted as Unicode scalars, bytes as UTF-8. For children "é" and "ab" and two
  // characters, the first child gives 2 bytes and leaves one character, the second adds 1, and the
  // result is 3.
  std::size_t bytes = 0;
  for (const Node& child : node.content()) {
    if (chars == 0) break;
    const std::string_view text = child.text_view();
    const std::size_t count = editor_core::model::count_scalars(text);
    // This child holds the last wanted character, so only part of its bytes count. When the text
    // is shorter than `chars`, the loop runs out and the whole length is returned.
    if (count >= chars) return bytes + editor_core::model::byte_offset_of_scalar(text, chars);
    bytes += text.size();
    chars -= count;
  }
  return bytes;
}

using TableCommandFn = bool (*)(const editor_core::model::EditorState&, editor_core::model::Transaction&);

// An unknown name gives null, and the caller then leaves the document as it is.
TableCommandFn table_command(std::string_view name) {
  namespace table = editor_core::model::table;
  if (name == "deleteRow") return table::delete_row;
  if (name == "addRowAfter") return table::add_row_after;
  if (name == "addRowBefore") return table::add_row_before;
  if (name == "deleteColumn") return table::delete_column;
  if (name == "addColumnAfter") return table::add_column_after;
  if (name == "addColumnBefore") return table::add_column_before;
  return nullptr;
}

}  // namespace

namespace editor {

// Keeps the order of the remote cursors and takes over just name, colour and head position.
std::vector<CollaboratorCursor> collaborator_cursors_of(const std::vector<editor_core::yjs::RemoteCursor>& remote) {
  std::vector<CollaboratorCursor> cursors;
  cursors.reserve(remote.size());
  for (const auto& cursor : remote) {
    cursors.push_back({cursor.name, cursor.color, static_cast<std::size_t>(cursor.cursor)});
  }
  return cursors;
}

namespace {

// Walks down to the node starting at `position`, entering only nodes that contain it.
const Node* find_node(std::span<const Node> nodes, std::size_t start, std::size_t position) {
  // `start` is the position of the first node in the span. With nodes of size 4 and 6 from
  // position 1, looking for 7 skips the first (1 to 5) and enters the second, whose children start
  // at 6.
  for (const Node& node : nodes) {
    const std::size_t end = start + node.node_size();
    // Reached only for a position before the whole span, such as 0 at the top level; deeper calls
    // start no later than the position they look for.
    if (position < start) return nullptr;
    if (position == start) return &node;
    // The + 1 steps over the node's opening token. A position on the closing token matches no
    // child, so the deeper call ends with null.
    if (position < end) return find_node(node.content().nodes(), start + 1, position);
    start = end;
  }
  return nullptr;
}

}  // namespace

// The key an image is stored under: "src" when it is a non-empty string, otherwise "temp-src" by
// the same test. The span must be the document's top-level nodes, because the walk starts at
// position 1.
std::optional<std::string> image_key_at(std::span<const Node> nodes, std::size_t position) {
  const Node* node = find_node(nodes, 1, position);
  if (!node || node->type_name() != "image") return std::nullopt;
  for (const char* key : {"src", "temp-src"}) {
    const JsonValue* value = node->attr(key);
    if (value && value->is_string() && !value->get_ref<const std::string&>().empty()) return value->get<std::string>();
  }
  return std::nullopt;
}

// Returns a copy, because the pointer from find_node leads into the given nodes and should not be
// kept once the document is replaced.
std::optional<Node> node_at(std::span<const Node> nodes, std::size_t position) {
  const Node* node = find_node(nodes, 1, position);
  if (!node) return std::nullopt;
  return *node;
}

}  // namespace editor

// The visitor for one call of Editor::update: one overload per message kind, all working directly
// on the editor. A handler ends with tail() to let the common steps follow, or with finish() to
// skip them and hand back a task.
struct Editor::Updater {
  // Whether the common tail runs, and the task to return.
  struct Outcome {
    // The task is returned only when `tail` is false; after the tail, update returns an empty
    // task, so a handler with a task must use finish().
    bool tail = true;
    toolkit::Task task;
  };
  static Outcome tail() { return {}; }
  static Outcome finish(toolkit::Task task = toolkit::Task::none()) { return {false, std::move(task)}; }
  // Hands the follow-up message over as a task instead of calling its handler, so it passes
  // through update on its own, with the read-only gate and its own tail.
  template <class M2>
  static Outcome deliver(M2 message) {
    return finish(toolkit::Task::done(EditorMessage{std::move(message)}));
  }

  Editor& e;
  // The one time reading for the whole message, so click, blink and history times agree within it.
  Instant at;
  // For handlers whose message a viewer may send but which must leave out the part that edits.
  bool read_only;

  // ---- Small shared steps

  void apply_selection(Selection selection) {
    // The selection goes through a transaction like any other change; the document itself stays
    // the same.
    auto tr = e.state.tr();
    tr.set_selection(selection);
    e.state = e.state.apply(tr);
  }
  // Replaces the node at `start` with `replacement`; false (nothing changed) when the step fails.
  bool replace_node(std::size_t start, const Node& old, Node replacement, std::optional<Selection> selection) {
    auto tr = e.state.tr();
    // The transaction is dropped on failure and e.state is never assigned, so a failed step leaves
    // no partial change.
    if (!tr.step(ReplaceStep{start, start + old.node_size(), Fragment({std::move(replacement)})})) return false;
    // Set after the step, so its positions are those of the changed document.
    if (selection) tr.set_selection(*selection);
    e.state = e.state.apply(tr);
    return true;
  }
  void clear_image_hover() {
    // Both must be present for ImagePressed to see a corner hit, so clearing them keeps an old
    // hover from starting a resize.
    e.image_hover_point.reset();
    e.image_hover_size.reset();
  }
  // Activity holds the caret steady, and shows it only while the editor has the keyboard: keys still reach an
  // editor whose focus another field took (a modifier alone, Escape, a shortcut), and its caret stays hidden then.
  void show_activity() {
    e.last_activity_at = at;
    if (e.focused) e.caret_visible = true;
  }
  void close_table_menu() {
    // The anchor is the pointer position at opening and means nothing without the menu, so the two
    // go together.
    e.table_menu.reset();
    e.table_menu_anchor.reset();
  }
  // Handle 4 stands for no resize; ImageResizeEnded puts it back.
  bool image_resize_runs() const { return e.resize_handle != 4; }
  bool column_drag_runs() const { return e.column_resize.has_value(); }
  std::size_t press_position(std::size_t block, std::size_t offset) const {
    // The + 1 steps from the block's start to its first character: block 10 and offset 3 give 14.
    // An offset past the end of the document is cut to its content size.
    return std::min(e.state.doc().content().size(), block + offset + 1);
  }
  // The pointer form of any_cast gives null when the menu holds another kind of state or none, so
  // callers must check. The pointer leads into bubble_menu_state and ends with that state.
  LinkBubbleState* link_state() { return std::any_cast<LinkBubbleState>(&e.bubble_menu_state); }

  // Typed or committed text, through the session when there is one.
  void insert_text(const std::string& text) {
    if (!e.session) {
      e.state.insert_text(text, e.input_rules);
      return;
    }
    // The session's command works on the session's own state, so the editor's current one goes in
    // first; otherwise the result could overwrite changes made only here, such as a moved
    // selection.
    e.refresh_state_snapshot();
    auto result = e.session->run_editor_command({editor_headless::SessionCommand::InsertText{text}});
    e.state = std::move(result.state);
    // Taken from the same result as the state, so the remote cursors match the document the
    // command produced.
    e.collaborator_cursors = editor::collaborator_cursors_of(result.remote_cursors);
  }

  // ---- Keys and text

  Outcome operator()(M::KeyPressed& m) {
    show_activity();
    e.modifiers = m.modifiers;
    const auto* named = std::get_if<toolkit::keyboard::Named>(&m.key);
    // Handled ahead of handle_key, because a selected node is replaced as a whole instead of
    // having a character deleted.
    if (e.state.selection().kind == SelectionKind::Node && named &&
        (*named == toolkit::keyboard::Named::Backspace || *named == toolkit::keyboard::Named::Delete)) {
      delete_selected_node();
      clear_image_hover();
      return finish(e.load_document_images());
    }
    clear_image_hover();
    // Key handling that yields a task returns it in place of loading images. Either way the common
    // tail is skipped.
    if (auto task = e.handle_key(m.key, m.modifiers)) return finish(std::move(*task));
    return finish(e.load_document_images());
  }

  // Puts an empty paragraph in the node's place, so the caret has somewhere to go. A node
  // selection holds start and size: for (7, 3) the range 7 to 10 is replaced and the caret lands
  // at 8.
  void delete_selected_node() {
    const Selection selection = e.state.selection();
    const auto paragraph = e.state.schema().find_node_type("paragraph");
    // Without a paragraph type in the schema the node stays, though the key still counts as
    // handled.
    if (!paragraph) return;
    auto tr = e.state.tr();
    const std::size_t p = selection.first;
    if (!tr.step(ReplaceStep{p, p + selection.second, Fragment({Node::new_empty(paragraph)})})) return;
    tr.set_selection(Selection::cursor(p + 1));
    e.state = e.state.apply(tr);
  }

  Outcome operator()(M::TextInput& m) {
    show_activity();
    // Typing moves the caret sideways, so the column remembered for vertical movement no longer
    // applies.
    e.goal_x.reset();
    clear_image_hover();
    insert_text(m.text);
    return finish(e.load_document_images());
  }

  // ---- Presses, drags and hovers on text

  Outcome operator()(M::TextPressed& m) {
    e.focused = true;
    show_activity();
    e.bubble_input_focused = false;
    e.goal_x.reset();
    // A running resize keeps its hover values until it ends.
    if (!image_resize_runs()) clear_image_hover();
    const std::size_t p = press_position(m.block_position, m.offset);

    const bool repeated =
        e.last_click_pos && at - e.last_click_at < kDoubleClickTime && distance(*e.last_click_pos, p) <= kDoubleClickDistance;
    // The run stops at three, so a fourth quick press selects the whole block again. A press too
    // late or too far away starts again at one.
    e.click_count = repeated ? static_cast<std::uint8_t>(std::min(e.click_count + 1, 3)) : std::uint8_t{1};
    e.last_click_at = at;
    e.last_click_pos = p;

    const Selection current = e.state.selection();
    std::size_t anchor = p;
    std::size_t head = p;
    // Two presses take the word at `p`, three the block's content. Both lookups may find nothing,
    // and the press then just places the caret.
    const auto unit_range = e.click_count == 2   ? editor::word_range_at(e.state.doc(), p)
                            : e.click_count == 3 ? editor::block_content_range_at(e.state.doc(), p)
                                                 : std::nullopt;
    if (unit_range) {
      // The first range is kept for the drag, which grows the selection by whole words (unit 1) or
      // blocks (unit 2) and never cuts into this range.
      e.drag_anchor = p;
      e.drag_unit = e.click_count == 2 ? 1 : 2;
      e.drag_unit_range = unit_range;
      std::tie(anchor, head) = *unit_range;
    } else if (e.click_count == 1 && e.modifiers.shift) {
      // Shift keeps the old anchor and moves only the head, which extends the selection to the
      // press.
      anchor = current.first;
    } else {
      e.drag_anchor = p;
      e.drag_unit = 0;
      e.drag_unit_range.reset();
    }
    apply_selection(Selection::text(anchor, head));
    e.caret_bias_forward = e.click_caret_bias(p, m.y);
    return tail();
  }

  Outcome operator()(M::TextDragged& m) {
    // An image resize or column drag owns the pointer until it ends; text must not be selected
    // along the way.
    if (image_resize_runs() || column_drag_runs()) return finish();
    const std::size_t p = press_position(m.block_position, m.offset);
    // No press on text began this drag, or the button is already up.
    if (!e.drag_anchor) return tail();
    std::size_t anchor = 0;
    std::size_t head = p;
    if (e.drag_unit == 0) {
      // In a plain drag the press cleared the range, so the anchor is the one the selection
      // already has.
      anchor = e.drag_unit_range ? e.drag_unit_range->first : e.state.selection().first;
    } else {
      // Say the pressed word is 10 to 15. Dragging right into a word 18 to 22 selects from 10 to
      // 22; dragging left into 3 to 7 selects from 15 back to 3; inside the word the selection
      // stays 10 to 15.
      const auto [as, ae] = e.drag_unit_range.value_or(std::pair{p, p});
      const auto unit = e.drag_unit == 1 ? editor::word_range_at(e.state.doc(), p)
                                         : editor::block_content_range_at(e.state.doc(), p);
      if (!unit) {
        // With no word or block under the pointer the head follows it exactly, and the anchor is
        // the far side of the first range, so that range stays selected.
        anchor = p < ae ? ae : as;
      } else if (p >= ae) {
        anchor = as;
        head = unit->second;
      } else if (as < p) {
        anchor = as;
        head = ae;
      } else {
        anchor = ae;
        head = unit->first;
      }
    }
    apply_selection(Selection::text(anchor, head));
    e.caret_bias_forward = e.click_caret_bias(p, m.y);
    return tail();
  }

  Outcome operator()(M::TextHovered& m) {
    if (image_resize_runs() || column_drag_runs()) return finish();
    const std::size_t p = press_position(m.block_position, m.offset);
    e.hovering_link = false;
    const auto resolved = e.state.doc().resolve(p);
    std::size_t start = resolved.content_start();
    for (const Node& child : resolved.parent().content()) {
      const std::size_t length = editor_core::model::count_scalars(child.text_view());
      if (p >= start && p < start + length) {
        // A mark counts as a link when the first extension with the mark's name says it is
        // clickable; a mark without such an extension does not.
        e.hovering_link = std::ranges::any_of(child.marks(), [&](const auto& mark) {
          const auto extension = std::ranges::find_if(
              e.extensions, [&](const auto& candidate) { return candidate->name() == mark.name(); });
          return extension != e.extensions.end() && (*extension)->is_clickable_mark(mark);
        });
        break;
      }
      start += length;
    }
    return tail();
  }

  // ---- Pointer, clicks below the document, focus

  Outcome operator()(M::PointerMoved& m) {
    // Stored before anything else, because menus, resizes and the column drag all read the pointer
    // from here.
    e.pointer_position = m.position;
    if (image_resize_runs()) return deliver(M::ImageResizeDragged{m.position});
    // drag_column reads all three without checking, so this test is its precondition.
    if (e.column_widths_at_start && e.column_resize && e.resize_start_x) drag_column();
    return tail();
  }

  Outcome operator()(M::ClickBelowTitle&) {
    e.caret_visible = true;
    e.focused = true;
    clear_image_hover();
    // A viewer gets the focus and the caret, but no new paragraph.
    if (read_only) return tail();
    const Node& doc = e.state.doc();
    // The new paragraph goes right behind a leading title, otherwise to the front. A title of size
    // 6 gives 7, and the caret then goes to 8, inside the paragraph.
    const std::size_t q = doc.child_count() > 0 && doc.child(0).type_name() == "title" ? 1 + doc.child(0).node_size() : 1;
    const auto paragraph = e.state.schema().find_node_type("paragraph");
    if (!paragraph) return tail();
    auto tr = e.state.tr();
    if (tr.step(ReplaceStep{q, q, Fragment({Node::new_empty(paragraph)})})) {
      tr.set_selection(Selection::cursor(q + 1));
      e.state = e.state.apply(tr);
    }
    return tail();
  }

  Outcome operator()(M::ClickBelowContent&) {
    e.caret_visible = true;
    e.focused = true;
    clear_image_hover();
    const Node& doc = e.state.doc();
    const std::size_t count = doc.child_count();
    if (count == 0) return tail();
    const Node& last = doc.child(count - 1);
    // The start of the last block. A text node or leaf block gets the caret after its last
    // character; other nodes get it just before the closing token, so a block at 20 with size 7
    // gives 26.
    const std::size_t r = 1 + doc.content().offset_of(count - 1);
    const std::size_t p = last.is_text() || editor_core::model::is_leaf_block(last)
                              ? r + editor_core::model::count_scalars(last.text_view())
                              : r + last.node_size() - 1;
    apply_selection(Selection::cursor(p));
    return tail();
  }

  Outcome operator()(M::MouseDown&) {
    e.mouse_down = true;
    return tail();
  }

  Outcome operator()(M::MouseUp&) {
    e.mouse_down = false;
    // Ends the text drag, so later drag messages do nothing until the next press on text.
    e.drag_anchor.reset();
    e.drag_unit = 0;
    e.drag_unit_range.reset();
    // The running gesture is closed by its own message, which writes the result to the document.
    // An image resize goes first if both are set.
    if (image_resize_runs()) return deliver(M::ImageResizeEnded{});
    if (column_drag_runs()) return deliver(M::ColumnResizeEnded{});
    return tail();
  }

  Outcome operator()(M::BlinkTick&) {
    // Recent activity holds the caret steady, so it does not vanish while the user types.
    if (e.focused && at - e.last_activity_at > kBlinkTime) e.caret_visible = !e.caret_visible;
    return tail();
  }

  Outcome operator()(M::WindowFocused&) {
    e.focused = true;
    show_activity();
    // The first focus starts loading the document's images; later ones find the flag set and go to
    // the tail.
    if (e.images_requested) return tail();
    e.images_requested = true;
    return finish(e.load_document_images());
  }

  Outcome operator()(M::WindowUnfocused&) {
    // The tail then drops the caret rectangle, which exists only while the editor is focused.
    e.focused = false;
    return tail();
  }

  Outcome operator()(M::SetCollaboratorCursors& m) {
    e.collaborator_cursors = std::move(m.cursors);
    return tail();
  }

  // ---- Search

  Outcome operator()(M::SearchQueryChanged& m) {
    e.set_search_query(std::move(m.query));
    return tail();
  }
  Outcome operator()(M::SearchNext&) {
    e.next_match();
    return tail();
  }
  Outcome operator()(M::SearchPrevious&) {
    e.prev_match();
    return tail();
  }
  Outcome operator()(M::SearchCleared&) {
    e.clear_search();
    return tail();
  }

  // ---- Task items

  Outcome operator()(M::ToggleTaskItem& m) {
    show_activity();
    const auto resolved = e.state.doc().resolve(m.position);
    // Goes from the innermost node outwards and ends at depth 1, leaving out the document. In
    // nested lists the nearest task item is the one toggled.
    for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
      const Node& item = resolved.path[depth];
      if (item.type_name() != "task_item") continue;
      const JsonValue* checked = item.attr("checked");
      Attrs attrs = item.attrs();
      // A missing or non-boolean value counts as unchecked, so the first toggle checks the item.
      attrs["checked"] = checked && checked->is_boolean() ? !checked->get<bool>() : true;
      replace_node(resolved.starts[depth], item, with_attrs(item, std::move(attrs)), std::nullopt);
      break;
    }
    return tail();
  }

  // ---- Images

  Outcome operator()(M::ImageFetched& m) {
    return e.handle_image_fetched(std::move(m.src), std::move(m.bytes)) ? tail() : finish();
  }

  Outcome operator()(M::ImageFetchFailed& m) {
    // Must come before the insert, which moves the string away.
    e.loading_images.erase(m.src);
    e.failed_images.insert(std::move(m.src));
    return tail();
  }

  void start_image_resize(std::uint8_t handle, std::size_t position) {
    e.image_resize_pos = position;
    e.resize_handle = handle;
    e.image_resizing = true;
    // Drags are measured from this point, not from the previous move.
    e.image_resize_origin = e.pointer_position;
    // Without an image here no starting size is taken from it. The position is kept as given, and
    // the end of the resize searches from it again.
    if (auto image = image_near(e.state.doc(), position)) e.image_resize_start_size(image->second.attrs());
  }

  Outcome operator()(M::ImagePressed& m) {
    // The corner is the lower right quarter of the picture. At 200 by 100, the point (150, 60) is
    // in it and (150, 40) is not.
    const bool in_handle_corner = e.image_hover_point && e.image_hover_size &&
                                  e.image_hover_point->x > e.image_hover_size->width / 2 &&
                                  e.image_hover_point->y > e.image_hover_size->height / 2;
    // A viewer may select the picture but not resize it: the end of a resize would be dropped, and the gesture
    // would never finish.
    if (in_handle_corner && !read_only) {
      start_image_resize(3, m.position);
      return finish();
    }
    const auto resolved = e.state.doc().resolve(m.position);
    const auto claims = [&](const Node& node) { return Editor::extension_claims_node(e.extensions, node); };
    // A press inside a node that an extension claims selects the whole node; the test below does
    // the same for one that starts exactly at the position.
    if (resolved.path.size() > 1 && claims(resolved.parent())) {
      apply_selection(Selection::node(resolved.parent_start(), resolved.parent().node_size()));
      return finish();
    }
    if (resolved.node_after && resolved.node_start == m.position && claims(*resolved.node_after)) {
      apply_selection(Selection::node(m.position, resolved.node_after->node_size()));
      return finish();
    }
    return tail();
  }

  Outcome operator()(M::ImageResizeStarted& m) {
    start_image_resize(m.handle, m.position);
    return tail();
  }

  Outcome operator()(M::ImageResizeDragged& m) {
    if (!image_resize_runs() || !e.image_resizing || !e.image_resize_start) return tail();
    const auto [w0, h0] = *e.image_resize_start;
    const float dx = m.position.x - e.image_resize_origin.x;
    const float dy = m.position.y - e.image_resize_origin.y;
    const std::uint8_t handle = e.resize_handle;
    // Handles 1 and 3 move the right edge, 2 and 3 the bottom edge. The remaining edges move
    // against the pointer, so there the distance is subtracted.
    const bool right = handle == 1 || handle == 3;
    const bool bottom = handle == 2 || handle == 3;
    float w = 0;
    float h = 0;
    if (e.modifiers.shift) {
      const float m_ = std::max(std::abs(dx), std::abs(dy));
      w = right ? w0 + m_ : w0 - m_;
      // The height follows the starting ratio: 200 by 100 widened to 240 becomes 120 high. With a
      // zero side there is no ratio, and the height stays.
      h = w0 > 0 && h0 > 0 ? w / (w0 / h0) : h0;
    } else {
      w = right ? w0 + dx : w0 - dx;
      h = bottom ? h0 + dy : h0 - dy;
    }
    // Only the displayed size changes here; the document gets it once, in ImageResizeEnded. Each
    // side is limited separately.
    e.image_resize_size = std::pair{std::clamp(w, kMinImageSide, kMaxImageSide), std::clamp(h, kMinImageSide, kMaxImageSide)};
    return tail();
  }

  Outcome operator()(M::ImageResizeEnded&) {
    // A press released without a drag has no new size, and the document is left alone.
    if (image_resize_runs() && e.image_resize_size) {
      if (auto image = image_near(e.state.doc(), e.image_resize_pos)) {
        const auto& [start, node] = *image;
        Attrs attrs = node.attrs();
        attrs["width"] = static_cast<double>(e.image_resize_size->first);
        attrs["height"] = static_cast<double>(e.image_resize_size->second);
        Node resized = with_attrs(node, std::move(attrs));
        // Read before the node is moved into the call below, as the new selection needs it.
        const std::size_t size = resized.node_size();
        replace_node(start, node, std::move(resized), Selection::node(start, size));
      }
    }
    // Runs whether or not a size was written; with the handle left set, text drags and hovers
    // would stay blocked.
    e.resize_handle = 4;
    e.image_resize_start.reset();
    e.image_resizing = false;
    e.image_resize_size.reset();
    return tail();
  }

  Outcome operator()(M::ImageHovered& m) {
    e.image_hover_point = m.point;
    e.image_hover_size = m.size;
    return tail();
  }

  Outcome operator()(M::OpenImageMenu& m) {
    e.image_menu = m.position;
    e.image_menu_anchor = e.pointer_position;
    return finish();
  }

  Outcome operator()(M::CopyImage& m) {
    e.copy_image(m.position);
    return finish();
  }

  Outcome operator()(M::SaveImage& m) {
    auto task = e.save_image(m.position);
    // An empty result means there is nothing to run.
    return finish(task ? std::move(*task) : toolkit::Task::none());
  }

  Outcome operator()(M::CloseImageMenu&) {
    e.image_menu.reset();
    return finish();
  }

  Outcome operator()(M::SaveImageAs&) { return finish(); }

  // ---- Tables

  Outcome operator()(M::TableScrolled& m) {
    e.table_scroll_offsets[m.table_position] = {m.x, m.y};
    // The menu hangs at a fixed pointer position, which no longer fits once the table has
    // scrolled.
    close_table_menu();
    return tail();
  }

  Outcome operator()(M::TableHovered& m) {
    e.hovered_table = m.position;
    return tail();
  }

  Outcome operator()(M::TableUnhovered& m) {
    // Only the table that was left is cleared. If the next table reported its hover first, that
    // newer value stays.
    if (e.hovered_table == m.position) e.hovered_table.reset();
    return tail();
  }

  Outcome operator()(M::ToggleTableMenu& m) {
    // The same table's button closes the menu; another table's button moves it there.
    if (e.table_menu == m.position) {
      close_table_menu();
    } else {
      e.table_menu = m.position;
      e.table_menu_anchor = e.pointer_position;
    }
    return tail();
  }

  Outcome operator()(M::TableMenuButtonHovered& m) {
    e.hovered_table_menu_button = m.position;
    return tail();
  }

  Outcome operator()(M::TableMenuButtonUnhovered& m) {
    if (e.hovered_table_menu_button == m.position) e.hovered_table_menu_button.reset();
    // The menu stays open when the pointer has gone from the button into the menu. This relies on
    // TableMenuEntered arriving before this message.
    if (!e.pointer_in_table_menu && e.table_menu == m.position) close_table_menu();
    return tail();
  }

  Outcome operator()(M::TableMenuEntered&) {
    e.pointer_in_table_menu = true;
    return tail();
  }

  Outcome operator()(M::OpenUrl& m) {
    // The opener refuses what it may not open; there is nowhere to show that here.
    if (e.providers.url_opener) (void)e.providers.url_opener->open_url(m.url);
    return tail();
  }

  Outcome operator()(M::TableMenuExited&) {
    e.pointer_in_table_menu = false;
    // Going back from the menu to its own button keeps it open; anywhere else closes it.
    if (!(e.table_menu && e.hovered_table_menu_button == e.table_menu)) close_table_menu();
    return tail();
  }

  Outcome operator()(M::CloseTableMenu&) {
    close_table_menu();
    return tail();
  }

  Outcome operator()(M::TableCommand& m) {
    show_activity();
    close_table_menu();
    // The command receives only the state and a transaction, so the caret is what tells it which
    // cell is meant. The transaction must therefore be made after this line.
    apply_selection(Selection::cursor(m.position));
    if (const TableCommandFn command = table_command(m.command)) {
      auto tr = e.state.tr();
      // A command that returns false has its transaction dropped, but the caret stays where it was
      // put.
      if (command(e.state, tr)) e.state = e.state.apply(tr);
    }
    return tail();
  }

  Outcome operator()(M::ColumnResizeStarted& m) {
    // The position may no longer hold a node, and then no drag begins.
    const auto table = editor::node_at(e.state.doc().content().nodes(), m.table_position);
    if (!table) return tail();
    const std::size_t columns = editor_core::model::table::num_columns(*table);
    // The renderer puts a divider after every cell, also after cells past the column count; such a column has no
    // width to drag.
    if (m.column >= columns) return tail();
    // The widths the table shows now, so the drag starts from what the user sees.
    std::vector<float> widths = renderers::table::table_widths(*table, std::nullopt, &e.fonts.body_font,
                                                               static_cast<float>(e.style.font_size));
    e.column_resize = std::pair{m.table_position, m.column};
    e.resize_start_x = e.pointer_position.x;
    // Copied first, because the next line moves the vector. The starting widths stay fixed during
    // the drag while the live ones are rewritten on each move.
    e.column_widths_live = widths;
    e.column_widths_at_start = std::move(widths);
    e.resized_column_table = m.table_position;
    return tail();
  }

  void drag_column() {
    // Measured from the start of the drag, so moving the pointer back restores the starting
    // widths.
    const float dx = e.pointer_position.x - *e.resize_start_x;
    const std::vector<float>& start = *e.column_widths_at_start;
    const std::size_t c = e.column_resize->second;
    std::vector<float> widths = start;
    // With two columns of 100, a move of 30 gives 130 and 70. A move of 60 gives 160 and 60, since
    // the neighbour stops at the minimum, and the table grows by 20. The last column has no
    // neighbour and changes alone.
    widths[c] = std::max(start[c] + dx, kMinColumnWidth);
    if (c + 1 < widths.size()) widths[c + 1] = std::max(start[c + 1] - dx, kMinColumnWidth);
    e.column_widths_live = std::move(widths);
  }

  Outcome operator()(M::Ignored&) { return tail(); }

  Outcome operator()(M::ColumnResizeEnded&) {
    // A width that is infinite or not a number would be stored in the document, so then nothing is
    // written.
    if (e.column_resize && e.column_widths_live &&
        std::ranges::all_of(*e.column_widths_live, [](float w) { return std::isfinite(w); })) {
      const std::size_t start = e.column_resize->first;
      if (auto table = editor::node_at(e.state.doc().content().nodes(), start)) {
        Attrs attrs = table->attrs();
        attrs["col_widths"] = editor::column_widths_to_json(*e.column_widths_live);
        // Only an attribute changes, so the current selection's positions still hold and are set
        // again.
        replace_node(start, *table, with_attrs(*table, std::move(attrs)), e.state.selection());
      }
    }
    // Cleared even when nothing was written; otherwise column_drag_runs would go on blocking text
    // drags and hovers.
    e.column_resize.reset();
    e.resize_start_x.reset();
    e.column_widths_at_start.reset();
    e.column_widths_live.reset();
    return tail();
  }

  // ---- Input method

  Outcome operator()(M::ImeOpened&) {
    // An empty composition differs from none: it marks the input method as open before any text
    // has come.
    e.ime_preedit = ImePreedit{};
    return tail();
  }
  Outcome operator()(M::ImeClosed&) {
    e.ime_preedit.reset();
    return tail();
  }
  Outcome operator()(M::ImePreeditChanged& m) {
    e.ime_preedit = ImePreedit{std::move(m.text), m.cursor};
    return tail();
  }
  Outcome operator()(M::ImeCommitted& m) {
    // The composition ends before its final text goes into the document.
    e.ime_preedit.reset();
    insert_text(m.text);
    return finish(e.load_document_images());
  }

  // ---- Handled by the note state or the application before the editor

  Outcome operator()(M::Undo&) { return tail(); }
  // Undo, Redo and PasteImage change nothing here, but the tail still turns the caret bias forward
  // for them.
  Outcome operator()(M::Redo&) { return tail(); }
  Outcome operator()(M::ShowTagInput&) { return tail(); }
  Outcome operator()(M::TagInputChanged&) { return tail(); }
  Outcome operator()(M::TagInputSubmitted&) { return tail(); }
  Outcome operator()(M::RemoveTag&) { return tail(); }
  Outcome operator()(M::ShowHistory&) { return tail(); }
  Outcome operator()(M::ShowShare&) { return tail(); }
  Outcome operator()(M::PasteImage&) { return tail(); }

  // ---- The link editor

  void link_attr_changed(const std::string& value, std::string_view key, LinkEditKind kind) {
    e.bubble_input_focused = true;
    LinkBubbleState* link = link_state();
    if (!link) return;
    // Recorded while the link still holds its old value, ahead of the document change.
    link->record_edit(kind, at);
    e.set_link_attr(link->from, link->to, key, value);
    // The refresh the tail skips would have replaced the state; it is still the one held.
    (kind == LinkEditKind::Href ? link->href : link->title) = value;
  }

  Outcome operator()(M::LinkHrefChanged& m) {
    link_attr_changed(m.href, "href", LinkEditKind::Href);
    return tail();
  }

  Outcome operator()(M::LinkTitleChanged& m) {
    link_attr_changed(m.title, "title", LinkEditKind::Title);
    return tail();
  }

  Outcome operator()(M::LinkTextChanged& m) {
    e.bubble_input_focused = true;
    LinkBubbleState* link = link_state();
    if (!link) return tail();
    link->record_edit(LinkEditKind::Text, at);
    const std::size_t from = link->from;
    const std::size_t to = link->to;
    // Counted before the text is moved into the link state below.
    const std::size_t length = editor_core::model::count_scalars(m.text);
    replace_link_text(from, to, m.text);
    link->text = std::move(m.text);
    link->from = from;
    // Positions count characters, not bytes: a link from 5 with the text "hello" now ends at 10,
    // where the next edit expects it.
    link->to = from + length;
    return tail();
  }

  // The span's nodes become one text node holding `text`, with the marks of the span's first node (its link
  // among them); the nodes before and after the span stay.
  void replace_link_text(std::size_t from, std::size_t to, const std::string& text) {
    const auto resolved = e.state.doc().resolve(from);
    // Only the direct children of a text block are rebuilt; anywhere else the call does nothing.
    if (resolved.path.size() < 2 || !resolved.parent().type().is_textblock()) return;
    const Node& parent = resolved.parent();
    std::vector<Node> children;
    std::optional<Node> first_in_span;
    std::size_t start = resolved.content_start();
    bool placed = false;
    for (const Node& child : parent.content()) {
      const std::size_t end = start + child.node_size();
      // Only nodes lying wholly within the span are replaced; one that reaches beyond it is kept
      // whole.
      const bool inside = start >= from && end <= to;
      if (inside && !first_in_span) first_in_span = child;
      if (!inside) {
        // The new text goes in front of the first node at or after the span's end. With "ab" at
        // 11, a link "cd" from 13 to 15 and "e" at 15, it is placed just before "e". An empty text
        // removes the span.
        if (start >= to && !placed && first_in_span) {
          if (!text.empty()) children.push_back(Node::text(first_in_span->type_ptr(), text, first_in_span->marks()));
          placed = true;
        }
        children.push_back(child);
      }
      start = end;
    }
    if (!first_in_span) return;
    // The span reached the end of the block, so no later node triggered the insertion.
    if (!placed && !text.empty()) children.push_back(Node::text(first_in_span->type_ptr(), text, first_in_span->marks()));
    // The rebuilt list may have text nodes side by side that belong together, so they are joined
    // before the step.
    editor_core::model::merge_adjacent_text(children);
    auto tr = e.state.tr();
    const std::size_t content_start = resolved.content_start();
    if (!tr.step(ReplaceStep{content_start, content_start + parent.content_size(), Fragment(std::move(children))})) {
      return;
    }
    tr.set_selection(Selection::cursor(from + editor_core::model::count_scalars(text)));
    e.state = e.state.apply(tr);
  }

  Outcome operator()(M::RemoveLink&) {
    if (const LinkBubbleState* link = link_state()) {
      e.remove_link(link->from, link->to);
      // `link` must not be used after this call, which may replace the state it points into.
      e.refresh_bubble_menu();
    }
    return tail();
  }

  Outcome operator()(M::CloseBubbleMenu&) {
    e.close_bubble_menu();
    return tail();
  }

  Outcome operator()(M::BubbleInputFocused&) {
    e.bubble_input_focused = true;
    return tail();
  }

  Outcome operator()(M::BubbleInputBlurred&) {
    e.bubble_input_focused = false;
    return tail();
  }

  template <class Step>
  void step_link_history(Step step) {
    e.bubble_input_focused = true;
    LinkBubbleState* link = link_state();
    if (!link) return;
    // The span as it stands in the document now. The step changes the link state first, and the
    // document still has to be changed over the old range.
    const std::size_t from = link->from;
    const std::size_t to = link->to;
    if (!step(*link)) return;
    e.apply_link_state(from, to);
    // The restored text may have another length, so the end is counted anew for the next edit.
    link->to = link->from + editor_core::model::count_scalars(link->text);
  }

  Outcome operator()(M::LinkUndo&) {
    step_link_history([](LinkBubbleState& link) { return link.undo(); });
    return tail();
  }

  Outcome operator()(M::LinkRedo&) {
    step_link_history([](LinkBubbleState& link) { return link.redo(); });
    return tail();
  }

  // ---- Scrolling and timers

  Outcome operator()(M::ScrollChanged& m) {
    e.scroll_viewport = {m.offset, m.height};
    // The image menu is anchored to a pointer position, which scrolling separates from its
    // picture.
    e.image_menu.reset();
    return tail();
  }

  Outcome operator()(M::AnimationTick&) {
    e.advance_animations();
    return tail();
  }

  // Nothing to do here: update drops a settled width before any handler runs, and this tick gives
  // that check a message to run on.
  Outcome operator()(M::ResizeSettleTick&) { return tail(); }

  // ---- The common tail's caret rectangle: where the input method puts its window. Estimated, not laid out.

  void update_caret_rect() {
    if (!e.focused) {
      e.caret_rect.reset();
      e.caret_anchor_pos = 0;
      return;
    }
    const std::size_t from = e.state.selection().range().first;
    // The caret has not moved since the last estimate, so the rectangle is kept and the block
    // estimates are not asked for.
    if (from == e.caret_anchor_pos && e.caret_rect) return;
    e.caret_anchor_pos = from;

    const Fragment& blocks = e.state.doc().content();
    // The blocks take up the positions from 1 up to 1 plus their total size; outside them there is
    // no block to measure.
    if (from < 1 || from >= 1 + blocks.size()) {
      e.caret_rect.reset();
      return;
    }
    // The block holding `from`, found by its end; the estimates above it add up to its top.
    const std::size_t index = blocks.index_after(from - 1);
    const std::vector<float>& estimates = e.block_estimates().estimates;
    // Only the blocks above count: with top padding 10 and estimates 20 and 30, the third block
    // starts at 60.
    const float y = std::accumulate(estimates.begin(), estimates.begin() + static_cast<std::ptrdiff_t>(index),
                                    static_cast<float>(e.style.padding.top));
    const Node& node = blocks.child(index);
    const std::size_t r = 1 + blocks.offset_of(index);
    const double scale = e.renderers.text_style(node).scale;
    // The first character sits one past the block's start. With the block at 7 and the caret at
    // 12, four characters precede it; on the opening token there are none.
    const std::size_t chars = from > r + 1 ? from - (r + 1) : 0;
    const auto bytes = static_cast<float>(leading_text_bytes(node, chars));
    const auto font = static_cast<float>(e.style.font_size * scale);
    const float left = static_cast<float>(e.style.padding.left);
    const float line_width = e.viewport_width - left - static_cast<float>(e.style.padding.right);
    // At font size 16, ten bytes come to 88. Characters of several bytes count as wider.
    const float advance = font * kCaretGlyphWidth * bytes;
    // The remainder stands in for line wrapping: 88 on a line of 60 leaves 28. The top is still
    // that of the block, whichever line the caret is on. The guard keeps fmod from dividing by
    // zero when the padding uses up the width.
    const float x = (line_width > 0.0f ? std::fmod(advance, line_width) : 0.0f) + left;
    e.caret_rect = toolkit::Rectangle{x, y, 2.0f, static_cast<float>(e.style.font_size * scale * e.style.line_height)};
  }
};

toolkit::Task Editor::update(EditorMessage message) {
  const Instant at = now();
  // Runs before the gate, so even a message refused to a viewer can settle the width.
  if (pending_viewport_width && std::chrono::duration_cast<std::chrono::milliseconds>(at - last_resize_at) >= kSettleTime) {
    pending_viewport_width.reset();
  }
  const bool read_only = session && session->is_read_only();
  // Dropped before any handler sees it, so a refused message does not even touch the focus or the
  // caret.
  if (read_only && is_one_of(message.value, EditingKinds{})) return toolkit::Task::none();

  Updater updater{*this, at, read_only};
  // The handlers receive the message by reference and may move its contents out; afterwards only
  // its kind is used.
  Updater::Outcome outcome = std::visit(updater, message.value);
  if (!outcome.tail) return std::move(outcome.task);

  if (is_one_of(message.value, ForwardBiasKinds{})) caret_bias_forward = true;
  // Comes after the handler, so the menu is built from the new selection and document.
  if (!is_one_of(message.value, LinkEditorKinds{})) refresh_bubble_menu();
  updater.update_caret_rect();
  return toolkit::Task::none();
}

// Hands the editor's state to the session, to be called before a session command that builds on
// it. Without a session it does nothing.
void Editor::refresh_state_snapshot() {
  if (session) session->core().state() = state;
}

}  // namespace editor_widgets
