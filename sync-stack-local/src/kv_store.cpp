#include "sync_stack_local/kv_store.hpp"

namespace sync_stack_local {

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace sync_stack_local
