// Pieces that the editing commands share inside the library.
#pragma once

#include <editor_core/model/editor_state.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace editor_core::model::command_support {

// Runs `body` on a copy of the transaction (a scratch one from the state for a dry run)
// and hands the copy back only when the body succeeded: a command never leaves half of its
// steps behind, and its dry run answers exactly what the real run would.
template <class Body>
bool commit(const EditorState& state, Transaction* tr, Body&& body) {
  Transaction scratch = tr != nullptr ? *tr : state.tr();
  if (!body(scratch)) return false;
  if (tr != nullptr) *tr = std::move(scratch);
  return true;
}

// One Replace step of [from, to) with `nodes`; whether it was accepted.
inline bool replace(Transaction& tr, std::size_t from, std::size_t to, std::vector<Node> nodes) {
  return tr.step(ReplaceStep{from, to, Fragment(std::move(nodes))}).has_value();
}

}  // namespace editor_core::model::command_support
