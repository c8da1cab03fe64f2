#include <editor_core/model/transaction.hpp>

#include <editor_core/model/repair.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include <base/log.hpp>

#include <algorithm>

namespace editor_core::model {

namespace {

constexpr base::Logger kLog{"editor_core::model::transaction"};

// Whether a deletion of [from, to) stays inside one textblock of `doc`, where no list
// structure can break.
bool stays_in_one_textblock(const Node& doc, std::size_t from, std::size_t to) {
  ResolvedPos start = doc.resolve(from);
  ResolvedPos end = doc.resolve(to);
  if (start.depth == 0 || end.depth == 0) return false;
  return start.parent().type().is_textblock() && end.parent().type().is_textblock() &&
         start.parent_start() == end.parent_start();
}

}  // namespace

Transaction::Transaction(Schema schema, Node doc) : schema_(std::move(schema)), doc_(std::move(doc)) {}

std::expected<void, ModelError> Transaction::step(Step step) {
  Node next = std::visit(
      [&](const auto& change) -> Node {
        using Kind = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<Kind, ReplaceStep>) {
          return apply_replace(doc_, change.from, change.to, change.content).node;
        } else if constexpr (std::is_same_v<Kind, AddMarkStep>) {
          return apply_add_mark(doc_, change.from, change.to, change.mark_name,
                                change.attrs ? &*change.attrs : nullptr, schema_.mark_types());
        } else {
          return apply_remove_mark(doc_, change.from, change.to, change.mark_name);
        }
      },
      step);

  if (const auto* replace = std::get_if<ReplaceStep>(&step);
      replace && replace->content.empty() && !stays_in_one_textblock(doc_, replace->from, replace->to)) {
    // Everything after `to` moved by the same amount, so the old `to` sits at this
    // position of the new document; between it and `from` lie the cut-open boundaries.
    auto shift = static_cast<std::int64_t>(next.node_size()) - static_cast<std::int64_t>(doc_.node_size());
    auto seam_to = std::max<std::int64_t>(static_cast<std::int64_t>(replace->to) + shift,
                                          static_cast<std::int64_t>(replace->from));
    repair_lists(next, Seam{replace->from, static_cast<std::size_t>(seam_to)});
  }

  if (!next.validate_tree()) {
    Node repaired = next;
    remove_empty_lists(repaired);
    if (auto checked = repaired.validate_tree(); !checked) {
      kLog.warn("[TRANSFORM] Validation failed after repair attempt: {}", checked.error().message());
      return std::unexpected(checked.error());
    }
    next = std::move(repaired);
  }

  doc_ = std::move(next);
  maps_.push_back(StepMap::of(step));
  steps_.push_back(std::move(step));
  return {};
}

}  // namespace editor_core::model
