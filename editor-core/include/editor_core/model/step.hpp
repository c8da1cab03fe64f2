// Steps: the three kinds of change a document undergoes, how each applies to a tree,
// and the step maps through which positions follow a change. Application builds new
// nodes and never changes its input; the functions are safe to call from any thread.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace editor_core::model {

// Replaces [from, to) with the nodes of `content`: a deletion when content is empty, an
// insertion when from = to. Open ends are unwrapped by whoever builds the content.
struct ReplaceStep {
  std::size_t from = 0;
  std::size_t to = 0;
  Fragment content;
};

// Gives every character of [from, to) the named mark.
struct AddMarkStep {
  std::string mark_name;
  std::size_t from = 0;
  std::size_t to = 0;
  std::optional<MarkAttrs> attrs;
};

// Takes the named mark away from every character of [from, to).
struct RemoveMarkStep {
  std::string mark_name;
  std::size_t from = 0;
  std::size_t to = 0;
};

using Step = std::variant<ReplaceStep, AddMarkStep, RemoveMarkStep>;

// One replaced range: it started at `start`, ended at `old_end` and now holds `new_size`
// positions.
struct StepRange {
  std::size_t start = 0;
  std::size_t old_end = 0;
  std::size_t new_size = 0;

  friend bool operator==(const StepRange&, const StepRange&) = default;
};

// The ranges one step replaced: one for a Replace, none for a mark step.
struct StepMap {
  std::vector<StepRange> ranges;

  static StepMap of(const Step& step);

  // Left-biased mapping through `maps` in order: a position at the start of an insertion
  // stays before the inserted content; inside a replaced range, or at its end, it moves
  // to the range's start.
  static std::size_t map_through(std::span<const StepMap> maps, std::size_t pos);
  // Mapping that places a position at either end of a replaced range just after the
  // inserted content; a position strictly inside moves to the range's start.
  static std::size_t map_after_insert(std::span<const StepMap> maps, std::size_t pos);

  friend bool operator==(const StepMap&, const StepMap&) = default;
};

struct ReplaceResult {
  Node node;
  // Whether the content found a place in the tree.
  bool placed = false;
};

// Every run of adjacent text nodes with equal marks becomes one text node. Empty text
// nodes are kept and merge like any other text.
void merge_adjacent_text(std::vector<Node>& nodes);

// The Replace that turns `before` into `after` when `after` was derived from it by
// rebuilding nodes along paths and sharing the rest (as list repair does): the descent
// follows the one changed child while containers keep their type, attributes and marks,
// and the step replaces the run of changed children there. None when both are the same.
std::optional<ReplaceStep> replace_between(const Node& before, const Node& after);

// Applies a Replace to `node`, which starts at `start` (0 for the root).
ReplaceResult apply_replace(const Node& node, std::size_t from, std::size_t to, const Fragment& content,
                            std::size_t start = 0);
// Applies an AddMark; the mark type is looked up by name in `mark_types` (none: nothing changes).
Node apply_add_mark(const Node& node, std::size_t from, std::size_t to, std::string_view mark_name,
                    const MarkAttrs* attrs, std::span<const MarkTypePtr> mark_types, std::size_t start = 0);
Node apply_remove_mark(const Node& node, std::size_t from, std::size_t to, std::string_view mark_name,
                       std::size_t start = 0);

}  // namespace editor_core::model
