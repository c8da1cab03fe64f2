#pragma once

#include <string_view>

namespace editor_core::yjs::detail {

// The element names the list repair on both sides of the binding looks for.
inline bool is_list(std::string_view name) {
  return name == "bullet_list" || name == "ordered_list" || name == "task_list";
}

inline bool is_item(std::string_view name) { return name == "list_item" || name == "task_item"; }

}  // namespace editor_core::yjs::detail
