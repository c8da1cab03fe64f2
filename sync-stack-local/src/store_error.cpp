/*
 * Turns a StoreError into readable text: a prefix chosen by its kind, then the stored message,
 * with no prefix for kind Other.
 */
#include "sync_stack_local/store_error.hpp"

namespace sync_stack_local {

std::string StoreError::display() const {
  switch (kind_) {
    case Kind::Storage:
      return fmt::format("storage error: {}", message_);
    case Kind::Transaction:
      return fmt::format("transaction error: {}", message_);
    case Kind::TableNotFound:
      return fmt::format("table not found: {}", message_);
    case Kind::Unsupported:
      return fmt::format("unsupported: {}", message_);
    case Kind::Transport:
      return fmt::format("transport error: {}", message_);
    case Kind::Codec:
      return fmt::format("codec error: {}", message_);
    case Kind::Other:
      return message_;
  }
  // Reached only when kind_ holds a value that no case lists.
  return message_;
}

}  // namespace sync_stack_local
