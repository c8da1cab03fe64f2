/*
 * Builds editor states and derives the next one from a transaction, leaving the state it starts
 * from as it is. `create` runs each plugin's `init` in order; `tr` opens a transaction on the
 * document, and `apply` turns it into a new state with its own plugin values, selection, stored
 * marks and document. The rest stores and finds key bindings under one canonical spelling of the
 * chord, and lists textblocks with their positions.
 */
#include <editor_core/model/editor_state.hpp>

#include <array>
#include <cstdlib>
#include <string_view>

namespace editor_core::model {

namespace {

const PluginValue& no_value() {
  static const PluginValue empty;
  return empty;
}

Selection map_selection(const Selection& selection, const Transaction& tr) {
  if (selection.kind == SelectionKind::Node) {
    // Only the position of a node selection goes through the maps; its second value is carried
    // over as it is.
    return Selection::node(tr.map_position(selection.first), selection.second);
  }
  return Selection::text(tr.map_position(selection.first), tr.map_position(selection.second));
}

// (first, end): the anchor or node position, and the head or node end.
std::pair<std::size_t, std::size_t> first_and_end(const Selection& selection) {
  return {selection.first, selection.head()};
}

bool is_empty_paragraph(const Node& node) {
  if (node.type_name() != "paragraph") return false;
  for (const Node& child : node.content()) {
    if (!child.is_text() || !child.text_view().empty()) return false;
  }
  return true;
}

}  // namespace

Node with_trailing_paragraph(const Node& doc, const Schema& schema) {
  // A document that already ends in an empty paragraph comes back as it is, so repeated `apply`
  // calls don't pile paragraphs up.
  if (doc.child_count() > 0 && is_empty_paragraph(doc.child(doc.child_count() - 1))) return doc;
  auto paragraph_type = schema.find_node_type("paragraph");
  auto text_type = schema.find_node_type("text");
  if (!paragraph_type || !text_type) return doc;
  Node paragraph = NodeType::create(paragraph_type, {}, {Node::text(text_type, "")});
  std::size_t count = doc.child_count();
  return Node::make(doc.type_ptr(), doc.type().default_attrs,
                    Fragment::splice(doc.content(), count, count, {std::move(paragraph)}));
}

EditorState EditorState::create(Node doc, Schema schema, std::optional<std::pair<std::size_t, std::size_t>> selection,
                                std::vector<EditorPluginPtr> plugins) {
  EditorState state(std::move(doc), std::move(schema));
  if (selection) state.selection_ = Selection::text(selection->first, selection->second);
  state.plugins_ = std::make_shared<const std::vector<EditorPluginPtr>>(std::move(plugins));
  state.values_ = std::make_shared<const std::vector<PluginValue>>();
  std::vector<PluginValue> values(state.plugins_->size());
  for (std::size_t i = 0; i < state.plugins_->size(); ++i) {
    values[i] = (*state.plugins_)[i]->init(state);
    // Published after each `init`, so a plugin can read the values of those before it: with three
    // plugins, the second sees the first's value and finds its own and the third's still empty.
    state.values_ = std::make_shared<const std::vector<PluginValue>>(values);
  }
  return state;
}

const PluginValue& EditorState::plugin_value(std::size_t index) const {
  return index < values_->size() ? (*values_)[index] : no_value();
}

Transaction EditorState::tr() const { return Transaction(schema_, doc_, stored_marks_); }

EditorState EditorState::apply(const Transaction& tr) const {
  EditorState next(tr.doc(), schema_);
  next.plugins_ = plugins_;

  std::vector<PluginValue> values(values_->size());
  for (std::size_t i = 0; i < values_->size() && i < plugins_->size(); ++i) {
    // A plugin without a value is skipped and stays without one in the next state.
    if ((*values_)[i].has_value()) values[i] = (*plugins_)[i]->apply(tr, *this, *this, (*values_)[i]);
  }
  next.values_ = std::make_shared<const std::vector<PluginValue>>(std::move(values));

  Selection selection = tr.selection() ? *tr.selection() : map_selection(selection_, tr);
  if (selection.is_cursor()) {
    std::size_t old_head = tr.map_position(selection_.head());
    // The direction the cursor moved in: from a mapped head of 5 to 8 gives 1, while a move back
    // or no move gives -1.
    int direction = old_head < selection.first ? 1 : -1;
    selection = Selection::cursor(Selection::nearest_cursor_position(tr.doc(), selection.first, direction));
  }
  next.selection_ = selection;

  // Moving the selection without any step drops the stored marks; setting the selection it already
  // had keeps the transaction's.
  bool is_selection_only = tr.selection() && first_and_end(*tr.selection()) != first_and_end(selection_) &&
                           tr.steps().empty();
  if (!is_selection_only) next.stored_marks_ = tr.stored_marks();

  // The selection above was settled on the transaction's own document; the paragraph goes in at
  // the very end, so the positions before it don't shift.
  next.doc_ = with_trailing_paragraph(tr.doc(), schema_);
  return next;
}

// Modifiers come out once each and in table order, so "Ctrl-Shift-Ctrl-b" becomes "Shift-Ctrl-b";
// the key keeps its case.
std::string canonical_chord(std::string_view chord) {
  static constexpr std::array<std::string_view, 5> kModifiers{"Shift", "Alt", "Ctrl", "Meta", "Mod"};
  std::array<bool, kModifiers.size()> present{};
  std::string_view key = chord;
  // A prefix names a modifier only when a key follows it ("Mod--" is Mod with the key "-").
  for (bool found = true; found;) {
    // One pass strips modifiers only in table order: "Meta-Shift-x" loses Meta in the first pass
    // and Shift in the second.
    found = false;
    for (std::size_t i = 0; i < kModifiers.size(); ++i) {
      std::string_view modifier = kModifiers[i];
      if (key.size() > modifier.size() + 1 && key.starts_with(modifier) && key[modifier.size()] == '-') {
        present[i] = true;
        key.remove_prefix(modifier.size() + 1);
        found = true;
      }
    }
  }
  std::string canonical;
  canonical.reserve(chord.size());
  for (std::size_t i = 0; i < kModifiers.size(); ++i) {
    if (!present[i]) continue;
    canonical += kModifiers[i];
    canonical += '-';
  }
  canonical += key;
  return canonical;
}

Keymap& Keymap::bind(std::string chord, Command command) {
  // Binding a chord again, even with its modifiers in another order, replaces the earlier command.
  bindings_.insert_or_assign(canonical_chord(chord), std::move(command));
  return *this;
}

const Command* Keymap::find(std::string_view chord) const {
  auto it = bindings_.find(canonical_chord(chord));
  return it == bindings_.end() ? nullptr : &it->second;
}

bool is_listed_textblock(const NodeType& type) {
  // Only the word "inline" counts: a code block ("text*") is no place for the caret
  // commands' line moves.
  return type.is_block() && type.is_textblock() && type.content->find("inline") != std::string::npos;
}

namespace {

// `pos` runs along with the walk: a text adds its size, another node one for its opening and one
// for its closing. In a document holding one paragraph "ab", the document opens at 0, the
// paragraph is recorded at 1 and its text spans 2 to 4.
void collect(const Node& node, std::size_t& pos, std::vector<std::pair<std::size_t, Node>>& out) {
  if (node.is_text()) {
    pos += node.node_size();
    return;
  }
  if (is_listed_textblock(node.type())) out.emplace_back(pos, node);
  ++pos;
  for (const Node& child : node.content()) collect(child, pos, out);
  ++pos;
}

}  // namespace

std::vector<std::pair<std::size_t, Node>> collect_textblocks(const Node& doc) {
  std::vector<std::pair<std::size_t, Node>> out;
  std::size_t pos = 0;
  collect(doc, pos, out);
  return out;
}

}  // namespace editor_core::model
