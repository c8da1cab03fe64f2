// The difference between two editor documents as replace steps: what a remote change did,
// so that positions held by the editor (the selection, search highlights) can follow it.
// Children are compared by a longest common subsequence after trimming their equal prefix
// and suffix, texts by their shared prefix and suffix. Attributes are compared but not
// diffed: a node whose attributes alone changed gives no step. Pure functions, safe to
// call from any thread.
#pragma once

#include <editor_core/model/node.hpp>
#include <editor_core/model/step.hpp>

#include <cstddef>
#include <vector>

namespace editor_core::yjs::diff {

// Deep equality of type name, attributes, marks (in any order), text and children. A
// node shared by both trees is equal at once.
bool nodes_equal(const model::Node& a, const model::Node& b);

// Appends to `steps` the replace steps that turn `old_node`, which starts at `position`,
// into `new_node`. Each step's positions hold in the old document after the steps before
// it in the list have been applied, because every list is emitted from its end towards
// its start.
void diff_documents(const model::Node& old_node, const model::Node& new_node, std::size_t position,
                    std::vector<model::Step>& steps);

}  // namespace editor_core::yjs::diff
