// One immutable snapshot of an editor: document, selection, schema, plugins with their
// values, and stored marks. Applying a transaction returns the next state and leaves this
// one usable. Used from one thread at a time.
#pragma once

#include <editor_core/extensions/input_rule.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/plugin.hpp>
#include <editor_core/model/selection.hpp>
#include <editor_core/model/transaction.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace editor_core::model {

// `doc` ending with an empty paragraph (itself when it does), so there is always a place
// to type after the last block; every state's document has passed through it.
Node with_trailing_paragraph(const Node& doc, const Schema& schema);

class EditorState {
 public:
  // A state with the cursor at (anchor, head), or (0, 0) without one, no stored marks,
  // and each plugin's first value. No trailing paragraph is added here.
  static EditorState create(Node doc, Schema schema, std::optional<std::pair<std::size_t, std::size_t>> selection = {},
                            std::vector<EditorPluginPtr> plugins = {});

  const Node& doc() const { return doc_; }
  const Selection& selection() const { return selection_; }
  const Schema& schema() const { return schema_; }
  const std::optional<MarkList>& stored_marks() const { return stored_marks_; }
  const std::vector<EditorPluginPtr>& plugins() const { return *plugins_; }
  // The value stored for plugin `index`; empty when it has none.
  const PluginValue& plugin_value(std::size_t index) const;

  // A transaction on this state's document, schema and stored marks.
  Transaction tr() const;
  // The next state: plugin values, mapped or given selection placed on a cursor
  // position, stored marks, the transaction's document ending in an empty paragraph.
  EditorState apply(const Transaction& tr) const;
  // Typed text: replaces the selection and, when it was a cursor outside a code block,
  // gives the first of `rules` whose handler applies to the typed-into textblock a second
  // transaction. The typed text is committed whether or not a rule applies; a failed
  // insertion changes nothing.
  void insert_text(std::string_view text, std::span<const extensions::InputRule> rules);
  // Becomes apply(tr).
  void apply_in_place(const Transaction& tr) { *this = apply(tr); }

  // The first plugin value of type T, or null.
  template <class T>
  const T* plugin_state_by_type() const {
    for (const PluginValue& value : *values_) {
      if (const T* found = value.get<T>()) return found;
    }
    return nullptr;
  }

 private:
  EditorState(Node doc, Schema schema) : schema_(std::move(schema)), doc_(std::move(doc)) {}

  Selection selection_;
  Schema schema_;
  std::shared_ptr<const std::vector<EditorPluginPtr>> plugins_;
  std::optional<MarkList> stored_marks_;
  Node doc_;
  std::shared_ptr<const std::vector<PluginValue>> values_;
};

// Called with a transaction, a command adds its steps, selection, stored marks and meta
// and answers whether it acted; called with null (a dry run) it only answers whether it
// would act.
using Command = std::function<bool(const EditorState&, Transaction*)>;

// A key chord with its modifiers in one order (Shift, Alt, Ctrl, Meta, Mod), so that
// "Mod-Shift-x" and "Shift-Mod-x" name one chord. The key itself is kept as written.
std::string canonical_chord(std::string_view chord);

// Key chords ("Mod-b", "Shift-Tab", "Enter") to commands; chords compare in their
// canonical form.
class Keymap {
 public:
  // Adds the binding; an existing chord is overwritten.
  Keymap& bind(std::string chord, Command command);
  const Command* find(std::string_view chord) const;
  const std::map<std::string, Command, std::less<>>& bindings() const { return bindings_; }

 private:
  std::map<std::string, Command, std::less<>> bindings_;
};

// Whether nodes of the type belong to the textblock list: block-group types whose content
// expression has the word "inline". Code blocks ("text*") do not.
bool is_listed_textblock(const NodeType& type);

// The start position and node of every node of a listed textblock type, in document
// order, nested ones included.
std::vector<std::pair<std::size_t, Node>> collect_textblocks(const Node& doc);

}  // namespace editor_core::model
