#include <editor_core/yjs/populate.hpp>

#include <editor_core/yjs/layout.hpp>

namespace editor_core::yjs {

void append_node(const model::Node& node, crdt::XmlFragment parent, crdt::Transaction& txn) {
  if (node.is_text()) {
    if (node.text_view().empty()) return;
    crdt::XmlFragment innermost = parent;
    for (const model::Mark& mark : node.marks()) {
      crdt::XmlElement wrapper = innermost.insert_element(innermost.length(), mark.name());
      // The reader takes a mark element's attributes as the mark's: without them a link
      // would lose its address.
      for (const auto& [name, value] : mark.attrs) wrapper.set_attribute(name, value);
      innermost = wrapper;
    }
    innermost.insert_text(innermost.length()).insert(0, node.text_view());
    return;
  }
  crdt::XmlElement element = parent.insert_element(parent.length(), node.type_name());
  for (const auto& [name, value] : node.attrs()) element.set_attribute(name, encode_attr_value(value));
  for (const model::Node& child : node.content()) append_node(child, element, txn);
}

}  // namespace editor_core::yjs
