#include <editor_core/core/remote_transaction.hpp>

#include <base/log.hpp>

#include <variant>

namespace editor_core::core {

namespace {

constexpr base::Logger kLog{"editor_core::core"};

}  // namespace

model::Transaction remote_doc_transaction(const model::EditorState& state, const model::Node& remote,
                                          const DocumentDiff& diff) {
  model::Transaction tr = state.tr();
  std::vector<model::StepMap> applied_maps;
  auto steps = diff(state.doc(), remote, 0);
  if (steps) {
    for (model::Step& step : *steps) {
      if (!std::holds_alternative<model::ReplaceStep>(step)) continue;
      if (auto result = tr.step(std::move(step)); !result) {
        kLog.warn("remote_doc_transaction step FAILED: {}", result.error().message());
      }
    }
  } else {
    kLog.warn("remote_doc_transaction diff FAILED: {} \u2014 selection will NOT be mapped", steps.error());
  }

  const model::Selection& old = state.selection();
  model::Selection mapped = old;
  if (old.kind == model::SelectionKind::Node) {
    mapped.first = model::StepMap::map_through(tr.maps(), old.first);
  } else {
    mapped.first = model::StepMap::map_through(tr.maps(), old.first);
    mapped.second = model::StepMap::map_through(tr.maps(), old.second);
  }

  tr.replace_document(remote);
  tr.set_selection(mapped);
  tr.set_meta("collaboration-remote", "true");
  return tr;
}

}  // namespace editor_core::core
