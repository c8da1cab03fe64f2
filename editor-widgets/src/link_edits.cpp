// The document edits behind the link menu and the resize gestures: keeping the link menu in step with the caret,
// writing the link editor's fields into the document, the size an image resize starts from, and a table's
// "col_widths" attribute. Each edit is one transaction; one that fails changes nothing.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <base/log.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core/model/step.hpp>

#include "editor_widgets/bubble_menu.hpp"
#include "editor_widgets/editor.hpp"

namespace editor_widgets {

using editor_core::model::Fragment;
using editor_core::model::JsonValue;
using editor_core::model::Mark;
using editor_core::model::MarkList;
using editor_core::model::Node;
using editor_core::model::ReplaceStep;
using editor_core::model::Selection;
using editor::Textblock;
using editor::textblock_at;

namespace {

constexpr base::Logger kLog{"editor_widgets::editor"};

// Yields the first link mark, or null without one. The pointer leads into the node's own mark
// list, so it must not outlive the node.
const Mark* link_mark(const Node& node) {
  const auto& marks = node.marks();
  const auto found = std::ranges::find_if(marks, [](const Mark& mark) { return mark.name() == "link"; });
  return found == marks.end() ? nullptr : &*found;
}

// A missing attribute stays distinct from an empty one. `refresh_bubble_menu` compares these
// optionals, so two links that both lack an address count as the same.
std::optional<std::string> mark_attr(const Mark& mark, std::string_view key) {
  const auto found = mark.attrs.find(key);
  if (found == mark.attrs.end()) return std::nullopt;
  return found->second;
}

// Replaces the textblock with one of its type and attributes holding `children`.
bool replace_textblock(editor_core::model::Transaction& tr, const Textblock& block, std::vector<Node> children) {
  // An edit can leave neighbouring texts with equal marks, for example when a link between two
  // plain texts is removed, so they are joined before the node is built.
  editor_core::model::merge_adjacent_text(children);
  Node rebuilt = Node::make(block.node.type_ptr(), block.node.attrs(), Fragment(std::move(children)), block.node.marks());
  // The step swaps the whole node, boundaries included. On false the callers drop the transaction,
  // and the editor's state stays as it was.
  return tr.step(ReplaceStep{block.start, block.start + block.node.node_size(), Fragment({std::move(rebuilt)})}).has_value();
}

// Gives every text node lying wholly inside [from, to) of the textblock at `from` the marks `change` makes of its
// own; the selection stays where it is.
template <class Change>
void change_link_marks(Editor& editor, std::size_t from, std::size_t to, Change change) {
  const auto block = textblock_at(editor.state.doc(), from);
  if (!block) return;
  std::vector<Node> children;
  std::size_t start = block->content_start();
  for (const Node& child : block->node.content()) {
    const std::size_t end = start + child.node_size();
    // A child that either end of the range cuts through is kept as it is: for the range 5..9, a
    // child at 3..7 stays unchanged while one at 5..9 gets the new marks.
    children.push_back(start < from || end > to ? child : child.with_marks(change(child.marks())));
    start = end;
  }
  auto tr = editor.state.tr();
  if (!replace_textblock(tr, *block, std::move(children))) return;
  // Marks take up no positions, so the old selection fits the rebuilt block without adjustment.
  tr.set_selection(editor.state.selection());
  editor.state = editor.state.apply(tr);
}

// The marks with every link given `attrs` over its own.
MarkList with_link_attrs(const MarkList& marks, std::initializer_list<std::pair<std::string_view, std::string_view>> attrs) {
  MarkList changed = marks;
  for (Mark& mark : changed) {
    if (mark.name() != "link") continue;
    // Adds a missing attribute and overwrites an existing one; attributes not named in `attrs`
    // survive.
    for (const auto& [key, value] : attrs) mark.attrs.insert_or_assign(std::string(key), std::string(value));
  }
  return changed;
}

}  // namespace

void Editor::close_bubble_menu() {
  bubble_menu_key.reset();
  bubble_menu_extra = 0;
  bubble_menu_state.reset();
  bubble_input_focused = false;
}

void Editor::refresh_bubble_menu() {
  const editor_core::extensions::BubbleMenuPlugin* chosen = nullptr;
  // The comparison is strict, so among equal priorities the earliest plugin wins: with 10, 20, 20
  // the second is chosen.
  for (const auto& plugin : bubble_menus.plugins()) {
    if (plugin->should_show(state) && (!chosen || plugin->priority() > chosen->priority())) chosen = plugin.get();
  }
  if (!chosen) {
    if (bubble_menu_key) close_bubble_menu();
    return;
  }
  // When another menu wins, the bubble fields are left untouched.
  if (chosen->key() != "link") return;

  const std::size_t h = state.selection().head();
  const auto block = h == 0 ? std::nullopt : textblock_at(state.doc(), h);
  if (!block) return close_bubble_menu();
  const Fragment& children = block->node.content();
  const std::size_t content_start = block->content_start();
  // Offsets within the block become document positions here, so that they can be compared with the
  // caret `h`.
  const auto child_start = [&](std::size_t i) { return content_start + children.offset_of(i); };
  const auto child_end = [&](std::size_t i) { return child_start(i) + children.child(i).node_size(); };

  // The link at the caret: one ending at or running over it, else one starting at it.
  const Mark* found = nullptr;
  // With plain text at 1..4, a link at 4..7 and the caret at 4, this pass meets only the plain
  // text and finds nothing; the second pass then takes the link. Were the first node a link too,
  // it would win.
  for (std::size_t i = 0; i < children.child_count() && !found; ++i) {
    if (child_start(i) < h && h <= child_end(i)) found = link_mark(children.child(i));
  }
  for (std::size_t i = 0; i < children.child_count() && !found; ++i) {
    if (child_start(i) == h) found = link_mark(children.child(i));
  }
  if (!found) return close_bubble_menu();
  const std::optional<std::string> found_href = mark_attr(*found, "href");
  std::string href = found_href.value_or("");
  std::string title = mark_attr(*found, "title").value_or("");

  // The run of nodes linked to the same address that holds the caret.
  std::optional<std::pair<std::size_t, std::size_t>> span;
  std::optional<std::pair<std::size_t, std::size_t>> run;
  bool run_holds_caret = false;
  // The loop takes one turn past the last child. That turn has no mark, so it closes a run
  // reaching the end of the block, which would otherwise never become the span.
  for (std::size_t i = 0; i <= children.child_count() && !span; ++i) {
    const Mark* mark = i < children.child_count() ? link_mark(children.child(i)) : nullptr;
    // Only the address is compared, so nodes whose titles or other marks differ still join one
    // run.
    if (mark && mark_attr(*mark, "href") == found_href) {
      if (!run) run = std::pair{child_start(i), child_end(i)};
      run->second = child_end(i);
      run_holds_caret = run_holds_caret || (child_start(i) <= h && h <= child_end(i));
      continue;
    }
    // A run without the caret is dropped even if its address matches. With links to one address at
    // 1..3 and 4..6, plain text between them and the caret at 5, the span is 4..6.
    if (run && run_holds_caret) span = run;
    run.reset();
    run_holds_caret = false;
  }
  if (!span) return close_bubble_menu();

  std::string text;
  for (std::size_t i = 0; i < children.child_count(); ++i) {
    if (child_start(i) >= span->first && child_end(i) <= span->second) text += children.child(i).text_view();
  }
  // The state is built anew from the document on each refresh that finds a link, so it replaces
  // whatever the fields held before.
  bubble_menu_key = "link";
  bubble_menu_extra = 0;
  bubble_input_focused = false;
  bubble_menu_state = LinkBubbleState::for_link(std::move(href), std::move(title), std::move(text), span->first,
                                                span->second);
}

// Changes links that already exist in the range; text without a link mark does not become one.
void Editor::set_link_attr(Position from, Position to, std::string_view key, const std::string& value) {
  change_link_marks(*this, from, to, [&](const MarkList& marks) { return with_link_attrs(marks, {{key, value}}); });
}

void Editor::remove_link(Position from, Position to) {
  change_link_marks(*this, from, to, [](const MarkList& marks) {
    MarkList kept;
    std::ranges::copy_if(marks, std::back_inserter(kept), [](const Mark& mark) { return mark.name() != "link"; });
    return kept;
  });
}

void Editor::apply_link_state(Position from, Position to) {
  // The pointer form of any_cast yields null when the menu state is empty or of another type;
  // nothing is written then.
  const auto* link = std::any_cast<LinkBubbleState>(&bubble_menu_state);
  if (!link) return;
  const auto block = textblock_at(state.doc(), from);
  if (!block) return;
  std::vector<Node> children;
  bool written = false;
  std::size_t start = block->content_start();
  for (const Node& child : block->node.content()) {
    const std::size_t end = start + child.node_size();
    if (start < from || end > to) {
      children.push_back(child);
    } else if (!written) {
      written = true;
      // No empty text node: with an empty text the span simply goes.
      if (!link->text.empty()) {
        // A child that is not text has no text type to pass on, so the schema supplies it; the
        // child's marks are kept either way.
        const auto& text_type = child.is_text() ? child.type_ptr() : state.schema().find_node_type("text");
        children.push_back(Node::text(text_type, link->text,
                                      with_link_attrs(child.marks(), {{"href", link->href}, {"title", link->title}})));
      }
    } else {
      kLog.warn(
          "apply_bubble_menu_state_to_doc_at: dropping additional node in link span (child_start={}, child_end={}, "
          "range={}..{}). Multi-node link spans are not fully supported.",
          start, end, from, to);
    }
    start = end;
  }
  auto tr = state.tr();
  if (!replace_textblock(tr, *block, std::move(children))) return;
  // The caret lands behind the new text, counted in Unicode scalars and not bytes: from 4, "café"
  // leads to 8 although it takes five bytes in UTF-8. With an empty text it stays at `from`.
  tr.set_selection(Selection::cursor(from + editor_core::model::count_scalars(link->text)));
  state = state.apply(tr);
}

// A missing or non-numeric side falls back to 400 or 300 on its own, without regard to the other
// side.
void Editor::image_resize_start_size(const editor_core::model::Attrs& image_attrs) {
  const auto number = [&](std::string_view key, float fallback) {
    const auto found = image_attrs.find(key);
    return found != image_attrs.end() && found->second.is_number() ? found->second.get<float>() : fallback;
  };
  float width = number("width", 400.0f);
  float height = number("height", 300.0f);
  const float available =
      (viewport_width - static_cast<float>(style.padding.left)) - static_cast<float>(style.padding.right);
  // An image wider than the view shrinks in proportion: with 300 available, 400×300 becomes
  // 300×225. The height must be scaled before the width is overwritten. Without positive room, the
  // size is left alone.
  if (width > available && available > 0.0f) {
    height *= available / width;
    width = available;
  }
  image_resize_start = std::pair{width, height};
}

namespace editor {

std::optional<Textblock> textblock_at(const Node& doc, std::size_t position) {
  // A path of one level means the position lies directly in the document, with no block around it;
  // the length is tested before the parent's type.
  const auto resolved = doc.resolve(position);
  if (resolved.path.size() < 2 || !resolved.parent().type().is_textblock()) return std::nullopt;
  return Textblock{resolved.parent(), resolved.parent_start()};
}

std::vector<float> column_widths_from_json(const JsonValue& value) {
  std::vector<float> widths;
  if (!value.is_array()) return widths;
  for (const JsonValue& element : value) {
    // Entries that are not numbers are skipped without leaving a gap: [100, null, 80] gives 100
    // and 80.
    if (element.is_number()) widths.push_back(element.get<float>());
  }
  return widths;
}

JsonValue column_widths_to_json(std::span<const float> widths) {
  JsonValue array = JsonValue::array();
  // Every float is exact as a double, so `column_widths_from_json` gets the same width back.
  for (const float width : widths) array.push_back(static_cast<double>(width));
  return array;
}

}  // namespace editor

}  // namespace editor_widgets
