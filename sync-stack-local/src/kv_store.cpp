/*
 * Turns text into byte strings and orders byte strings by unsigned bytes, shorter first on a tie.
 */
#include "sync_stack_local/kv_store.hpp"

#include <algorithm>
#include <cstring>

namespace sync_stack_local {

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

bool BytewiseLess::operator()(BytesView left, BytesView right) const {
  const std::size_t common = std::min(left.size(), right.size());
  // An empty view may carry a null pointer, which memcmp must not receive.
  if (common != 0) {
    if (const int order = std::memcmp(left.data(), right.data(), common); order != 0) {
      return order < 0;
    }
  }
  return left.size() < right.size();
}

}  // namespace sync_stack_local
