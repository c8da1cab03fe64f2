#include <editor_core/model/list_commands.hpp>
#include <editor_core/model/repair.hpp>

namespace editor_core::model::list_commands {

bool is_list_item_type(const Fragment& nodes) {
  return !nodes.empty() && is_item_type_name(nodes.child(0).type_name());
}

std::pair<Node, std::size_t> deepest_last_item(const Node& item, std::size_t pos) {
  Node current = item;
  std::size_t current_pos = pos;
  while (true) {
    const Fragment& children = current.content();
    std::size_t list_index = 0;
    for (std::size_t i = 1; i < children.child_count(); ++i) {
      const Node& child = children.child(i);
      if (is_list_type_name(child.type_name()) && child.child_count() > 0) {
        list_index = i;
        break;
      }
    }
    if (list_index == 0) return {current, current_pos};
    const Node& list = children.child(list_index);
    std::size_t list_pos = current_pos + 1 + children.offset_of(list_index);
    std::size_t last = list.child_count() - 1;
    current_pos = list_pos + 1 + list.content().offset_of(last);
    current = list.child(last);
  }
}

}  // namespace editor_core::model::list_commands
