/*
 * Inserts typed text into the editor state, then lets the first fitting input rule turn the
 * textblock around the cursor into marked or linked text, another block or a standalone node.
 * EditorState::insert_text drives this: it applies the typing, collects the block's text and gives
 * each matching rule a fresh transaction on the typed state. Patterns report byte offsets while
 * document positions count Unicode scalars, so rule functions convert between them. They share
 * `t`, the position where the textblock's content starts, which makes `t - 1` its opening. A rule
 * function returns false to let the next rule try.
 */
#include <editor_core/model/input_rules.hpp>

#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core/model/table.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace editor_core::model {

namespace {

// A node without children is refused, so an empty block counts as a textblock here only while it
// holds an empty text node.
bool is_textblock_node(const Node& node) {
  if (node.child_count() == 0) return false;
  return std::ranges::any_of(node.content(), [](const Node& child) { return child.is_text() || child.type().is_inline; });
}

void append_text_children(const Node& block, std::string& out) {
  for (const Node& child : block.content()) {
    if (child.is_text()) out.append(child.text_view());
  }
}

// The textblock whose range holds `pos`, found by entering at each level the child whose
// range holds it.
struct PlacedTextblock {
  std::size_t start = 0;
  const Node* node = nullptr;
};
std::optional<PlacedTextblock> textblock_holding(const Node& doc, std::size_t pos) {
  const Node* node = &doc;
  // The document's own opening takes position 0, so its first child opens at 1 and that child's
  // content starts at 2.
  std::size_t content_start = 1;
  while (node->child_count() > 0) {
    if (pos < content_start) return std::nullopt;
    const Fragment& children = node->content();
    std::size_t index = children.index_after(pos - content_start);
    if (index >= children.child_count()) return std::nullopt;
    std::size_t start = content_start + children.offset_of(index);
    node = &children.child(index);
    if (is_textblock_node(*node)) return PlacedTextblock{start, node};
    content_start = start + 1;
  }
  return std::nullopt;
}

// Turns a byte offset from a match into a count of document positions: in "é-" byte 2 is scalar 1.
std::size_t scalars_before(std::string_view text, std::size_t byte) { return count_scalars(text.substr(0, byte)); }

std::string_view group_text(std::string_view text, const extensions::ByteSpan& span) {
  return text.substr(span.begin, span.end - span.begin);
}

}  // namespace

std::optional<std::string> Node::textblock_text_at(std::size_t content_start) const {
  if (content_start < 2) return std::nullopt;
  std::optional<PlacedTextblock> found = textblock_holding(*this, content_start);
  if (!found || found->start + 1 != content_start) return std::nullopt;
  std::string text;
  append_text_children(*found->node, text);
  return text;
}

void Transaction::remove_stored_mark(std::string_view mark_name) {
  // Without stored marks the next text would inherit its marks from its surroundings, and erasing
  // from nothing would not stop that. The inherited marks are therefore written out first, so that
  // only `mark_name` is dropped and the others stay.
  if (!stored_marks_) {
    std::size_t head = selection_ ? selection_->head() : 0;
    stored_marks_ = base_commands::inherited_marks(*this, head);
  }
  std::erase_if(*stored_marks_, [&](const Mark& mark) { return mark.name() == mark_name; });
}

namespace inputrules {

// Finds the marks for text put at `pos`. A text node that ends at or holds `pos` wins over one
// that starts there, so between bold "ab" and plain "cd" the result is bold. With text on neither
// side it is empty.
MarkList marks_at(const Node& doc, std::size_t pos) {
  ResolvedPos resolved = doc.resolve(pos);
  const Node& parent = resolved.parent();
  std::size_t child_start = resolved.content_start();
  const Node* after = nullptr;
  const Node* before = nullptr;
  for (const Node& child : parent.content()) {
    std::size_t child_end = child_start + child.node_size();
    if (child_start < pos && pos <= child_end) before = &child;
    if (after == nullptr && child_start <= pos && pos < child_end) after = &child;
    child_start = child_end;
  }
  if (before != nullptr && before->is_text()) return before->marks();
  if (after != nullptr && after->is_text()) return after->marks();
  return {};
}

// Counts the openings to step over, going down through first children, to reach the content of a
// textblock, or gives 0 when that path has none. A list holding an item holding a paragraph gives
// 3.
std::size_t first_textblock_depth(const Node& node) {
  if (node.type().is_textblock()) return 1;
  if (node.child_count() == 0) return 0;
  std::size_t below = first_textblock_depth(node.child(0));
  return below == 0 ? 0 : below + 1;
}

namespace {

// Replaces [from, to) by `inner` carrying `marks`, puts the cursor after it and keeps
// `mark_name` from continuing into the next typed text.
bool replace_with_marked_text(Transaction& tr, std::size_t from, std::size_t to, std::string_view inner,
                              MarkList marks, std::string_view mark_name) {
  NodeTypePtr text_type = tr.schema().text_type();
  if (!text_type || inner.empty()) return false;
  if (!tr.step(ReplaceStep{from, to, Fragment({Node::text(text_type, std::string(inner), std::move(marks))})})) {
    return false;
  }
  // The step has to come first, since the cursor is a position in the changed document and
  // remove_stored_mark reads the marks inherited at that new head.
  tr.set_selection(Selection::cursor(from + count_scalars(inner)));
  tr.remove_stored_mark(mark_name);
  return true;
}

}  // namespace

// With three captures (prefix, marked text, suffix) only what lies between prefix and suffix is
// replaced; with fewer, group 1 replaces the whole match. For "a_b_" with prefix "a", marked text
// "b", an empty suffix at byte 4 and t = 2, positions 3 to 6 become "b" and the cursor lands at 4.
bool apply_mark_rule(Transaction& tr, const RulePattern& pattern, std::size_t t, std::string_view block_text,
                     std::string_view mark_name) {
  std::optional<extensions::RuleMatch> match = pattern.search(block_text);
  if (!match) return false;
  const extensions::ByteSpan whole = *match->group(0);
  std::size_t from_byte = whole.begin;
  std::size_t to_byte = whole.end;
  std::string_view inner;
  if (match->groups.size() >= 4) {
    const auto& prefix = match->group(1);
    const auto& marked = match->group(2);
    const auto& suffix = match->group(3);
    if (!prefix || !marked || !suffix) return false;
    from_byte = prefix->end;
    to_byte = suffix->begin;
    inner = group_text(block_text, *marked);
  } else {
    if (match->groups.size() < 2 || !match->group(1)) return false;
    inner = group_text(block_text, *match->group(1));
  }
  MarkTypePtr type = tr.schema().find_mark_type(mark_name);
  if (!type) return false;
  std::size_t from = t + scalars_before(block_text, from_byte);
  std::size_t to = t + scalars_before(block_text, to_byte);
  MarkList marks = marks_at(tr.doc(), from);
  if (std::ranges::none_of(marks, [&](const Mark& mark) { return mark.name() == mark_name; })) {
    marks.push_back(Mark{type, {}});
  }
  return replace_with_marked_text(tr, from, to, inner, std::move(marks), mark_name);
}

// Replaces the whole match by group 1, linked to group 2. With t = 2, a seven-character match at
// the start of the block and "hi" as group 1, positions 2 to 9 become "hi" and the cursor lands at
// 4.
bool apply_link_rule(Transaction& tr, const RulePattern& pattern, std::size_t t, std::string_view block_text) {
  std::optional<extensions::RuleMatch> match = pattern.search(block_text);
  if (!match || match->groups.size() < 3 || !match->group(1) || !match->group(2)) return false;
  const extensions::ByteSpan whole = *match->group(0);
  MarkTypePtr type = tr.schema().find_mark_type("link");
  if (!type) return false;
  std::size_t from = t + scalars_before(block_text, whole.begin);
  std::size_t to = t + scalars_before(block_text, whole.end);
  MarkList marks = marks_at(tr.doc(), from);
  std::erase_if(marks, [](const Mark& mark) { return mark.name() == "link"; });
  marks.push_back(Mark{type, {{"href", std::string(group_text(block_text, *match->group(2)))}}});
  return replace_with_marked_text(tr, from, to, group_text(block_text, *match->group(1)), std::move(marks), "link");
}

namespace {

struct BlockTypes {
  NodeTypePtr target;
  NodeTypePtr default_block;
  NodeTypePtr text;
};
std::optional<BlockTypes> find_block_types(const Schema& schema, std::string_view type_name) {
  BlockTypes types{schema.find_node_type(type_name), schema.default_block_type(), schema.text_type()};
  if (!types.target || !types.default_block || !types.text) return std::nullopt;
  return types;
}

// The textblock whose content starts at `t` and where it ends; whether it is one of the
// document's own children.
struct TextblockAt {
  Node node;
  std::size_t end = 0;
  bool top_level = false;
};
std::optional<TextblockAt> textblock_at(const Node& doc, std::size_t t) {
  if (t == 0) return std::nullopt;
  ResolvedPos resolved = doc.resolve(t);
  if (resolved.depth < 2 || resolved.content_start() != t) return std::nullopt;
  return TextblockAt{resolved.parent(), resolved.parent_start() + resolved.parent().node_size(), resolved.depth == 2};
}

// The textblock's children without their first `count` characters; a child other than
// text met before they are all gone goes too.
std::vector<Node> drop_leading_characters(const Node& block, std::size_t count) {
  std::vector<Node> kept;
  for (const Node& child : block.content()) {
    if (count == 0) {
      kept.push_back(child);
    } else if (!child.is_text()) {
      continue;
    } else if (child.node_size() <= count) {
      // `count` shrinks with each text node removed whole, and the node where it runs out is cut.
      // Dropping 2 from the texts "#" and " Hi" removes the first, leaves 1 to go and keeps "Hi"
      // of the second.
      count -= child.node_size();
    } else {
      std::string_view text = child.text_view();
      kept.push_back(child.with_text(std::string(text.substr(byte_offset_of_scalar(text, count)))));
      count = 0;
    }
  }
  return kept;
}

bool names(const NodeType& type, std::string_view word) {
  return type.content && type.content->find(word) != std::string::npos;
}

}  // namespace

// Turns the textblock into `type_name` without the matched marker at its start. The target's
// content expression decides the shape: inline content goes straight in, a list gets an item and a
// default block around it, any other container just a default block.
bool apply_block_rule(Transaction& tr, const RulePattern& pattern, std::size_t t, std::string_view block_text,
                      std::string_view type_name, const Attrs& attrs) {
  std::optional<extensions::RuleMatch> match = pattern.search(block_text);
  if (!match || match->group(0)->begin != 0) return false;
  std::size_t match_end = match->group(0)->end;
  // A marker directly followed by another "#" is left alone, so "##" matched at the start of "###"
  // changes nothing.
  if (match_end < block_text.size() && block_text[match_end] == '#') return false;
  std::optional<BlockTypes> types = find_block_types(tr.schema(), type_name);
  if (!types) return false;
  std::optional<TextblockAt> block = textblock_at(tr.doc(), t);
  if (!block) return false;

  std::string_view rest = block_text.substr(match_end);
  std::vector<Node> content;
  // A top-level block keeps its remaining child nodes, while a nested one is rebuilt from the
  // characters after the match as one unmarked text node.
  if (block->top_level) {
    content = drop_leading_characters(block->node, count_scalars(block_text.substr(0, match_end)));
  } else if (!rest.empty()) {
    content.push_back(Node::text(types->text, std::string(rest)));
  }

  const NodeType& target = *types->target;
  std::optional<Node> replacement;
  std::size_t depth_of_text = 0;
  if (names(target, "inline") || names(target, "text")) {
    replacement = NodeType::create(types->target, attrs, std::move(content));
  } else if (names(target, "list_item") || names(target, "task_item")) {
    NodeTypePtr item_type = tr.schema().find_node_type(names(target, "task_item") ? "task_item" : "list_item");
    if (!item_type) return false;
    Node paragraph = NodeType::create(types->default_block, {}, std::move(content));
    replacement = NodeType::create(types->target, {}, {NodeType::create(item_type, {}, {std::move(paragraph)})});
    depth_of_text = 2;
  } else {
    replacement =
        NodeType::create(types->target, {}, {NodeType::create(types->default_block, {}, std::move(content))});
    depth_of_text = 1;
  }
  if (!tr.step(ReplaceStep{t - 1, block->end, Fragment({std::move(*replacement)})})) return false;
  // `t` already counts the old block's opening, so only the added wrappers are counted: "- " at t
  // = 2 turned into a list puts the content at 4. Adding the rest's length moves the cursor behind
  // that text.
  std::size_t cursor = t + depth_of_text + count_scalars(rest);
  tr.set_selection(Selection::cursor(Selection::nearest_cursor_position(tr.doc(), cursor, 1)));
  return true;
}

namespace {

std::optional<double> parse_finite(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a finite number: "12px", an empty text, infinity and NaN all give
  // nullopt.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Group 1 is the `alt` text and group 2 the address with an optional size. "a.png =100x50" is cut
// at the last " =" into src "a.png", width 100 and height 50. Without an "x" only the width is
// set, and a part that is not a number leaves its attribute out.
Attrs image_attrs(std::string_view block_text, const extensions::RuleMatch& match) {
  Attrs attrs;
  if (match.groups.size() < 3 || !match.group(2)) return attrs;
  if (match.group(1)) attrs["alt"] = std::string(group_text(block_text, *match.group(1)));
  std::string_view address = group_text(block_text, *match.group(2));
  constexpr std::string_view kSizeSeparator = " =";
  std::size_t separator = address.rfind(kSizeSeparator);
  if (separator == std::string_view::npos) {
    attrs["src"] = std::string(address);
    return attrs;
  }
  attrs["src"] = std::string(address.substr(0, separator));
  std::string_view size = address.substr(separator + kSizeSeparator.size());
  std::size_t x = size.find('x');
  if (std::optional<double> width = parse_finite(size.substr(0, x))) attrs["width"] = *width;
  if (x != std::string_view::npos) {
    if (std::optional<double> height = parse_finite(size.substr(x + 1))) attrs["height"] = *height;
  }
  return attrs;
}

}  // namespace

// Replaces the textblock by up to three blocks: text kept before an image, the node itself, and an
// empty default block when no following textblock can take the cursor. Positions are worked out
// from node sizes before the step.
bool apply_node_rule(Transaction& tr, const RulePattern& pattern, std::size_t t, std::string_view block_text,
                     std::string_view type_name) {
  std::optional<extensions::RuleMatch> match = pattern.search(block_text);
  if (!match) return false;
  std::optional<BlockTypes> types = find_block_types(tr.schema(), type_name);
  if (!types) return false;
  std::optional<TextblockAt> block = textblock_at(tr.doc(), t);
  if (!block) return false;

  Attrs attrs = type_name == "image" ? image_attrs(block_text, *match) : Attrs{};
  std::optional<Node> built;
  if (type_name == "table") {
    // A table holds at least one row of one cell; an empty one is not a valid node.
    built = table::build_table(tr.schema(), 1, 1);
    if (!built) return false;
  } else {
    built = attrs.empty() ? Node::new_empty(types->target) : NodeType::create(types->target, attrs);
  }
  Node node = std::move(*built);

  std::vector<Node> replacement;
  // The user's text before the image syntax stays, as a block of its own before the image.
  std::size_t before = count_scalars(block_text.substr(0, match->group(0)->begin));
  if (type_name == "image" && before > 0) {
    std::vector<Node> kept = base_commands::cut_inline_content(block->node, before).first;
    replacement.push_back(NodeType::create(types->default_block, {}, std::move(kept)));
  }
  std::size_t node_start = t - 1 + (replacement.empty() ? 0 : replacement.front().node_size());
  std::size_t after_node = node_start + node.node_size();
  replacement.push_back(std::move(node));

  std::optional<std::size_t> next_depth;
  if (block->top_level) {
    const Fragment& top = tr.doc().content();
    std::size_t index = top.index_after(block->end - 1);
    // Child offsets count from 0 but the document's content starts at position 1, hence the + 1.
    // The test holds only when a sibling opens right where the block ends.
    if (index < top.child_count() && top.offset_of(index) + 1 == block->end) {
      std::size_t depth = first_textblock_depth(top.child(index));
      if (depth > 0) next_depth = depth;
    }
  }
  std::size_t cursor = 0;
  if (next_depth) {
    cursor = after_node + *next_depth;
  } else {
    replacement.push_back(NodeType::create(types->default_block, {}, {Node::text(types->text, "")}));
    cursor = after_node + 1;
  }
  // Typing goes on in the new table's first cell (its table, row, cell and paragraph openings).
  if (type_name == "table") cursor = node_start + 4;
  if (!tr.step(ReplaceStep{t - 1, block->end, Fragment(std::move(replacement))})) return false;
  tr.set_selection(Selection::cursor(cursor));
  return true;
}

}  // namespace inputrules

// Typing over a selection just replaces it, without running rules. At a cursor the typing is
// applied as a transaction of its own, and a rule as a second one on top of it. If the insertion
// is refused, the state stays as it was.
void EditorState::insert_text(std::string_view text, std::span<const extensions::InputRule> rules) {
  Transaction tr = this->tr();
  auto [from, to] = selection_.range();
  if (from != to) {
    if (!tr.delete_range(from, to) || !tr.insert_text(from, text)) return;
    tr.set_selection(Selection::cursor(tr.map_position(from)));
    apply_in_place(tr);
    return;
  }
  std::size_t p = from;
  if (!tr.insert_text(p, text)) return;
  tr.set_selection(Selection::cursor(tr.map_position(p)));
  EditorState typed = apply(tr);

  ResolvedPos before = doc_.resolve(p);
  bool in_code = std::ranges::any_of(before.path, [](const Node& node) { return node.type().code; });
  std::optional<PlacedTextblock> block = in_code ? std::nullopt : textblock_holding(typed.doc(), p);
  if (!block) {
    *this = std::move(typed);
    return;
  }
  std::size_t t = block->start + 1;
  std::string block_text;
  append_text_children(*block->node, block_text);

  for (const extensions::InputRule& rule : rules) {
    if (!rule.pattern.matches(block_text)) continue;
    // Each attempt starts again from the typed state, so the steps of a rule that gives up midway
    // vanish with its transaction.
    Transaction rule_tr = typed.tr();
    bool applied = false;
    switch (rule.kind) {
      case extensions::InputRule::Kind::Mark:
        applied = inputrules::apply_mark_rule(rule_tr, rule.pattern, t, block_text, rule.target);
        break;
      case extensions::InputRule::Kind::Link:
        applied = inputrules::apply_link_rule(rule_tr, rule.pattern, t, block_text);
        break;
      case extensions::InputRule::Kind::Block:
        applied = inputrules::apply_block_rule(rule_tr, rule.pattern, t, block_text, rule.target, rule.attrs);
        break;
      case extensions::InputRule::Kind::Node:
        applied = inputrules::apply_node_rule(rule_tr, rule.pattern, t, block_text, rule.target);
        break;
    }
    // The first rule that applies and changes the document ends the search, so the order of
    // `rules` is their priority.
    if (applied && !rule_tr.steps().empty()) {
      *this = typed.apply(rule_tr);
      return;
    }
  }
  *this = std::move(typed);
}

}  // namespace editor_core::model
