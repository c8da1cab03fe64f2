// Bringing an open editor to a document that arrived from collaborators: one transaction
// that installs the remote document exactly, keeps the local selection with the text it
// sat in, and is marked "collaboration-remote" so that it is not sent back.
#pragma once

#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/step.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace editor_core::core {

// The document diff: the steps that turn the old document into the new one, from a start
// position, or the display text of its error ("NodeTypeMismatch").
using DocumentDiff = std::function<std::expected<std::vector<model::Step>, std::string>(
    const model::Node& old_doc, const model::Node& new_doc, std::size_t start)>;

// Never fails: diff and step failures are logged and only cost selection accuracy; the
// result's document is `remote` in every case.
model::Transaction remote_doc_transaction(const model::EditorState& state, const model::Node& remote,
                                          const DocumentDiff& diff);

}  // namespace editor_core::core
