/*
 * Turns editing requests into recorded document changes. Deletions, insertions and slice
 * replacements are each built as one ReplaceStep and passed to step(), which applies it, mends
 * lists that a deletion cut through, validates the result and rolls back on failure. The document,
 * the step list and the map list must change together, since entry i of the maps describes entry i
 * of the steps. replace_document() updates all three itself, without going through step().
 */
#include <editor_core/model/transaction.hpp>

#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/repair.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include <base/log.hpp>

#include <algorithm>
#include <cstdint>

namespace editor_core::model {

namespace {

constexpr base::Logger kTransactionLog{"editor_core::model::transaction"};

}  // namespace

Transaction::Transaction(Schema schema, Node doc, std::optional<MarkList> stored_marks)
    : schema_(std::move(schema)), doc_(std::move(doc)), stored_marks_(std::move(stored_marks)) {}

Transaction& Transaction::set_selection(Selection selection) {
  selection_ = selection;
  return *this;
}

Transaction& Transaction::set_stored_marks(std::optional<MarkList> marks) {
  stored_marks_ = std::move(marks);
  return *this;
}

Transaction& Transaction::set_meta(std::string key, std::string value) {
  meta_.insert_or_assign(std::move(key), std::move(value));
  return *this;
}

// Null means the key is missing. Otherwise the pointer refers to the value held inside the
// transaction, so it must not outlive it.
const std::string* Transaction::get_meta(std::string_view key) const {
  if (meta_.empty()) return nullptr;
  auto it = meta_.find(std::string(key));
  return it == meta_.end() ? nullptr : &it->second;
}

// The document's own boundaries count as positions: with a node_size of 12 the whole body runs
// from 1 to 11. Only that exact range gets replacement blocks; other ranges are replaced with
// empty content, which is also the condition for step() to consider a list repair.
std::expected<void, ModelError> Transaction::delete_range(std::size_t from, std::size_t to) {
  if (from != 1 || to + 1 != doc_.node_size()) return step(ReplaceStep{from, to, Fragment()});
  auto paragraph_type = schema_.find_node_type("paragraph");
  if (!paragraph_type) return std::unexpected(ModelError::node_type_not_found("paragraph"));
  auto text_type = schema_.find_node_type("text");
  if (!text_type) return std::unexpected(ModelError::node_type_not_found("text"));
  std::vector<Node> body;
  // The whole body includes the title, and the root needs one: an emptied document keeps
  // an empty title before its empty paragraph.
  if (auto title_type = schema_.find_node_type("title")) {
    body.push_back(NodeType::create(title_type, {}, {Node::text(text_type, "")}));
  }
  body.push_back(NodeType::create(paragraph_type, {}, {Node::text(text_type, "")}));
  return step(ReplaceStep{from, to, Fragment(std::move(body))});
}

std::expected<void, ModelError> Transaction::insert_text(std::size_t pos, std::string_view text) {
  auto text_type = schema_.find_node_type("text");
  if (!text_type) return std::unexpected(ModelError::node_type_not_found("text"));
  MarkList marks;
  // Stored marks serve one insertion: they are moved out and cleared here, whatever step() then
  // returns. A list that is set but empty still wins and gives unmarked text; only an unset one
  // falls back to the marks inherited at the position.
  if (stored_marks_) {
    marks = std::move(*stored_marks_);
    stored_marks_.reset();
  } else {
    marks = base_commands::inherited_marks(*this, pos);
  }
  return step(ReplaceStep{pos, pos, Fragment({Node::text(text_type, std::string(text), std::move(marks))})});
}

std::expected<void, ModelError> Transaction::insert_node(std::size_t pos, Node node) {
  return step(ReplaceStep{pos, pos, Fragment({std::move(node)})});
}

void Transaction::replace_document(Node doc) {
  std::size_t old_size = doc_.node_size();
  std::size_t new_size = doc.node_size();
  // The content must be read before doc is moved into place below.
  steps_.push_back(ReplaceStep{0, old_size, doc.content()});
  maps_.push_back(StepMap{{{0, old_size, new_size}}});
  doc_ = std::move(doc);
  has_replaced_document_ = true;
}

std::expected<void, ModelError> Transaction::replace_selection_with_slice(std::size_t from, std::size_t to,
                                                                          const Slice& slice) {
  if (slice.open_start == 0 && slice.open_end == 0) return step(ReplaceStep{from, to, slice.content});
  std::vector<Node> nodes(slice.content.begin(), slice.content.end());
  // Each open level strips one wrapper from the edge node. With open_start and open_end of 1, the
  // paragraphs [p(a), p(b)] become [a, p(b)] here and [a, b] after the second loop. A node without
  // children ends the loop early, so a depth larger than the real nesting does no harm.
  for (std::size_t i = 0; i < slice.open_start && !nodes.empty() && nodes.front().child_count() > 0; ++i) {
    // This copy keeps the children reachable once erase has removed the node from the vector.
    Node first = nodes.front();
    nodes.erase(nodes.begin());
    nodes.insert(nodes.begin(), first.content().begin(), first.content().end());
  }
  for (std::size_t i = 0; i < slice.open_end && !nodes.empty() && nodes.back().child_count() > 0; ++i) {
    Node last = nodes.back();
    nodes.pop_back();
    nodes.insert(nodes.end(), last.content().begin(), last.content().end());
  }
  return step(ReplaceStep{from, to, Fragment(std::move(nodes))});
}

// Adds exactly one step and one map per call, which lets step() cut both lists back to the same
// length.
void Transaction::record(Step step, StepMap map, Node doc) {
  doc_ = std::move(doc);
  maps_.push_back(std::move(map));
  steps_.push_back(std::move(step));
}

// Equal documents record nothing. The map is computed before the change is moved from.
void Transaction::record_difference(Node after) {
  if (auto change = replace_between(doc_, after)) {
    StepMap map = StepMap::of(*change);
    record(std::move(*change), std::move(map), std::move(after));
  }
}

Seam Transaction::step_unchecked(ReplaceStep step) {
  Node next = apply_replace(doc_, step.from, step.to, step.content).node;
  // Everything after `to` moved by the same amount, so the old `to` sits at this position
  // of the new document; between `from` and it lie the new content and the cut-open
  // boundaries.
  auto shift = static_cast<std::int64_t>(next.node_size()) - static_cast<std::int64_t>(doc_.node_size());
  // Deleting 5 to 9 from a document of size 20 that ends up at size 18 gives a shift of -2 and a
  // seam from 5 to 7. The lower bound keeps the seam from ending before it starts when the
  // document shrinks by more than the deleted range.
  auto seam_to = std::max<std::int64_t>(static_cast<std::int64_t>(step.to) + shift, static_cast<std::int64_t>(step.from));
  Seam seam{step.from, static_cast<std::size_t>(seam_to)};
  StepMap map = StepMap::of(step);
  // A deletion inserts nothing, yet the boundaries it cut open can remain. Using the seam's length
  // makes the map agree with the real size change: in the example above, 4 positions become 2, not
  // 0.
  if (step.content.empty()) map.ranges.front().new_size = seam.to - seam.from;
  record(std::move(step), std::move(map), std::move(next));
  return seam;
}

void Transaction::repair_lists_at(Seam seam, EmptyItems empty_items) {
  Node repaired = doc_;
  model::repair_lists(repaired, seam, empty_items);
  record_difference(std::move(repaired));
}

// Repairs only an invalid document, and on a copy, so doc_ is unchanged when the repair fails. A
// successful repair is recorded as a further step.
std::expected<void, ModelError> Transaction::check() {
  if (doc_.validate_tree()) return {};
  Node repaired = doc_;
  remove_empty_lists(repaired);
  if (auto checked = repaired.validate_tree(); !checked) {
    kTransactionLog.warn("[TRANSFORM] Validation failed after repair attempt: {}", checked.error().message());
    return std::unexpected(checked.error());
  }
  record_difference(std::move(repaired));
  return {};
}

std::expected<void, ModelError> Transaction::step(Step step) {
  Node before = doc_;
  std::size_t recorded = steps_.size();
  if (auto* replace = std::get_if<ReplaceStep>(&step)) {
    // Must be decided before the step is applied: from and to refer to the old document, and the
    // step is moved away on the next line.
    bool repairs = replace->content.empty() && needs_list_repair(doc_, replace->from, replace->to);
    Seam seam = step_unchecked(std::move(*replace));
    if (repairs) repair_lists_at(seam, EmptyItems::KeepWhenAllEmpty);
  } else {
    Node next = std::visit(
        [&](const auto& change) -> Node {
          using Kind = std::decay_t<decltype(change)>;
          if constexpr (std::is_same_v<Kind, AddMarkStep>) {
            return apply_add_mark(doc_, change.from, change.to, change.mark_name,
                                  change.attrs ? &*change.attrs : nullptr, schema_.mark_types());
          } else if constexpr (std::is_same_v<Kind, RemoveMarkStep>) {
            return apply_remove_mark(doc_, change.from, change.to, change.mark_name);
          } else {
            // The remaining step kinds leave the document as it is but are still recorded with
            // their map.
            return doc_;
          }
        },
        step);
    StepMap map = StepMap::of(step);
    record(std::move(step), std::move(map), std::move(next));
  }
  if (auto checked = check(); !checked) {
    // One step may have recorded a list repair as well, so everything added since entry is dropped
    // rather than just the last element.
    doc_ = std::move(before);
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(recorded), steps_.end());
    maps_.erase(maps_.begin() + static_cast<std::ptrdiff_t>(recorded), maps_.end());
    return checked;
  }
  return {};
}

// Closes a slice whose first node is a block when the target's parent takes inline content, so
// that replace_selection_with_slice() inserts the blocks whole instead of unwrapping their edges.
// Only the first node is examined.
Slice Slice::fit_at(const Slice& slice, const Node& doc, std::size_t pos) {
  ResolvedPos resolved = doc.resolve(pos);
  if (resolved.depth == 0 || slice.content.empty()) return slice;
  const auto& expression = resolved.parent().type().content;
  const NodeType& first_type = slice.content.child(0).type();
  if (expression && expression->find("inline") != std::string::npos && !first_type.is_inline && !first_type.is_text) {
    return Slice{slice.content, 0, 0};
  }
  return slice;
}

}  // namespace editor_core::model
