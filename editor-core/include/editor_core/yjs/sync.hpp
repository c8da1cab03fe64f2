// The writer from an editor document to its page's XML fragment. After each local
// transaction it compares the editor's children with the fragment's, level by level, by
// content keys (structure, attributes and text; not marks), aligns their common prefix
// and suffix and changes only what differs, so that concurrent changes of other peers to
// the untouched parts survive. Everything happens inside the caller's write transaction.
//
// A SyncCache makes unchanged children cost O(1): it remembers, per XML element, which
// editor node was last written into it and the element's revision after that write; the
// same node against the same revision would write nothing, so it is skipped. Without a
// cache every child is compared and rewritten (formatting restated) on every call.
//
// Used from the thread that holds the document's lock; a cache belongs to one document
// (another document's elements never match its entries).
#pragma once

#include <editor_core/model/node.hpp>
#include <editor_core/yjs/error.hpp>

#include <crdt/doc.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace editor_core::yjs {

// One unit of an editor node's children as the writer sees them: a non-inline child
// (Element), or a maximal run of consecutive inline children (TextRun). Views into the
// node, valid while it lives.
struct PmChild {
  enum class Kind : std::uint8_t { Element, TextRun };
  Kind kind = Kind::Element;
  std::span<const model::Node> nodes;  // Element: exactly one

  const model::Node& node() const { return nodes.front(); }
};

// The node's children, with each run of inline children closed at the next non-inline one.
std::vector<PmChild> pm_children(const model::Node& node);

// The content key of an editor child: "e:type{name=text,…}(…)" for an element, with its
// inline runs as "t:text|" (non-empty ones only) and its non-inline children as their key
// and "|"; "t:text" for a non-empty run and "" for an empty one.
std::string content_key(const PmChild& child);

// Lists hold only list items and task items: the first list child that is neither, as
// "{list} contains invalid child '{child}' (expected list_item or task_item)".
std::expected<void, std::string> validate_structure(const model::Node& node);

class SyncCache {
 public:
  // Forgets every element (for instance after the editor document was replaced).
  void clear() {
    elements_.clear();
    levels_.clear();
  }
  std::size_t size() const { return elements_.size(); }

 private:
  friend class Writer;
  // What was last written into one element: the node and the element's revision after it.
  struct Element {
    std::uint64_t revision = 0;
    model::Node node;
    std::uint64_t generation = 0;
  };
  // What was last written into one parent's children: its revision after the write, and
  // per child the item and, for elements, the node written into it. While the revision
  // holds, nothing below the parent changed, so a child whose node is the same is
  // unchanged without looking at the Yjs side at all.
  struct Level {
    std::uint64_t revision = 0;
    std::vector<crdt::Shared> items;
    std::vector<std::optional<model::Node>> nodes;
    std::uint64_t generation = 0;
  };
  std::unordered_map<const crdt::Branch*, Element> elements_;
  std::unordered_map<const crdt::Branch*, Level> levels_;
  std::uint64_t generation_ = 0;
  std::size_t size_after_prune_ = 0;
};

// Brings the children of `parent` (the root fragment or an element) in line with the
// children of `node`. The whole subtree's structure is checked first: on failure the line
// "[YJS_SYNC] Validation failed before sync: …" is logged, nothing changes and the result
// is SchemaValidation "Invalid PM structure: …". Other errors stop the walk where they
// happen; what was written stays in the transaction.
std::expected<void, SchemaError> sync_fragment(crdt::Transaction& txn, crdt::XmlFragment parent, const model::Node& node,
                                               SyncCache* cache = nullptr);

// Writes the change from `base` to `node` (two versions of the node that `parent` stands
// for) into `parent`'s children, leaving alone every child whose counterpart the change
// did not touch, also when `parent` has moved on from `base` (changes received since):
// those changes stay. The new children are checked as sync_fragment checks them.
std::expected<void, SchemaError> sync_fragment_change(crdt::Transaction& txn, crdt::XmlFragment parent,
                                                      const model::Node& base, const model::Node& node,
                                                      SyncCache* cache = nullptr);

// Brings the live child at `index` of `parent` in line with `child`: a text run is
// written into an XML text, an element with the node's tag gets the node's attributes
// and its children synced; any other pairing is replaced by a new item (logging
// "sync_pm_to_yjs: unexpected type mismatch at idx {index}"). No child at `index`: nothing.
std::expected<void, SchemaError> sync_pm_to_yjs(crdt::Transaction& txn, crdt::XmlFragment parent, std::uint64_t index,
                                                const PmChild& child, SyncCache* cache = nullptr);

// Creates the item for `child` at `index` of `parent` and returns it.
std::expected<crdt::Shared, SchemaError> insert_child(crdt::Transaction& txn, crdt::XmlFragment parent,
                                                      std::uint64_t index, const PmChild& child,
                                                      SyncCache* cache = nullptr);

}  // namespace editor_core::yjs
