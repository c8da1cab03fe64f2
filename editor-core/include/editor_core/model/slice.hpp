// The unit that the clipboard and paste work with: a run of nodes whose ends may be cut
// open. A slice is never a step's payload; the paste path unwraps its open ends first.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstddef>

namespace editor_core::model {

struct Slice {
  Fragment content;
  // How many wrapper levels are cut open at each end.
  std::size_t open_start = 0;
  std::size_t open_end = 0;

  // The slice to paste at `pos` of `doc`: blocks pasted into inline content are inserted
  // whole (both ends closed); anything else is returned unchanged.
  static Slice fit_at(const Slice& slice, const Node& doc, std::size_t pos);
};

}  // namespace editor_core::model
