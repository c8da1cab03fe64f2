// Bringing an open editor to a document that arrived from collaborators: one transaction
// that installs the remote document exactly, keeps the local selection with the text it
// sat in, and is marked "collaboration-remote" so that it is not sent back.
#pragma once

#include <editor_core/model/editor_state.hpp>

namespace editor_core::core {

// Never fails: steps of the document diff that do not apply are logged and only cost
// selection accuracy; the result's document equals `remote` in every case.
model::Transaction remote_doc_transaction(const model::EditorState& state, const model::Node& remote);

}  // namespace editor_core::core
