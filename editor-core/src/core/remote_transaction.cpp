#include <editor_core/core/remote_transaction.hpp>

#include <editor_core/yjs/diff.hpp>

#include <base/log.hpp>

#include <variant>
#include <vector>

namespace editor_core::core {

namespace {

constexpr base::Logger kRemoteTransactionLog{"editor_core::core"};

}  // namespace

model::Transaction remote_doc_transaction(const model::EditorState& state, const model::Node& remote) {
  model::Transaction tr = state.tr();
  std::vector<model::Step> steps;
  yjs::diff::diff_documents(state.doc(), remote, 0, steps);
  for (model::Step& step : steps) {
    if (!std::holds_alternative<model::ReplaceStep>(step)) continue;
    if (auto result = tr.step(std::move(step)); !result) {
      kRemoteTransactionLog.warn("remote_doc_transaction step FAILED: {}", result.error().message());
    }
  }

  const model::Selection& old = state.selection();
  model::Selection mapped = old;
  mapped.first = model::StepMap::map_through(tr.maps(), old.first);
  if (old.kind != model::SelectionKind::Node) mapped.second = model::StepMap::map_through(tr.maps(), old.second);

  // The diff leaves attributes alone and a skipped step leaves its change out, so the
  // remote document is installed whole unless the steps already produced it: a
  // whole-document replacement maps every position to the start of the document.
  if (!(tr.doc() == remote)) tr.replace_document(remote);
  tr.set_selection(mapped);
  tr.set_meta("collaboration-remote", "true");
  return tr;
}

}  // namespace editor_core::core
