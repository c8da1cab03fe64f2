#include <editor_core/model/node.hpp>

#include <base/log.hpp>

#include <fmt/format.h>

namespace editor_core::model {

namespace {

constexpr base::Logger kValidationLog{"editor_core::model::validation"};

std::string child_type_names(const Node& node) {
  std::string names = "[";
  for (std::size_t i = 0; i < node.child_count(); ++i) {
    if (i > 0) names += ", ";
    names += fmt::format("\"{}\"", node.child(i).type_name());
  }
  names += "]";
  return names;
}

}  // namespace

std::expected<void, ModelError> Node::validate_tree() const {
  // A subtree that passed once passes again: nodes are immutable and the check looks
  // only at the subtree. This keeps validation after a step proportional to the nodes
  // the step rebuilt.
  if (data_->is_known_valid.load(std::memory_order_relaxed)) return {};
  if (auto checked = check_content(); !checked) {
    kValidationLog.warn("[VALIDATE_NODE] failed on node '{}' with children: {}", type_name(), child_type_names(*this));
    return checked;
  }
  if (const Fragment::Data* children = content().data_.get();
      children && !children->are_children_valid.load(std::memory_order_relaxed)) {
    // Children a change carried over from a validated fragment need no second look.
    for (std::size_t i = children->valid_prefix; i < children->valid_suffix; ++i) {
      if (auto checked = children->nodes[i].validate_tree(); !checked) return checked;
    }
    children->are_children_valid.store(true, std::memory_order_relaxed);
  }
  data_->is_known_valid.store(true, std::memory_order_relaxed);
  return {};
}

}  // namespace editor_core::model
