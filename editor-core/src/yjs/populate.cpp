#include <editor_core/yjs/populate.hpp>

#include <editor_core/yjs/layout.hpp>

namespace editor_core::yjs {

void append_node(const model::Node& node, crdt::XmlFragment parent, crdt::Transaction& txn) {
  if (node.is_text()) {
    if (node.text_view().empty()) return;
    crdt::XmlFragment innermost = parent;
    for (const model::Mark& mark : node.marks()) {
      // Names come from the schema; one the document could not store leaves the
      // text unwrapped rather than writing what no peer reads.
      auto wrapper = innermost.insert_element(innermost.length(), mark.name());
      if (!wrapper) continue;
      // The reader takes a mark element's attributes as the mark's: without them a link
      // would lose its address.
      for (const auto& [name, value] : mark.attrs) (void)wrapper->set_attribute(name, value);
      innermost = *wrapper;
    }
    innermost.insert_text(innermost.length()).insert(0, node.text_view());
    return;
  }
  auto element = parent.insert_element(parent.length(), node.type_name());
  if (!element) return;
  for (const auto& [name, value] : node.attrs()) (void)element->set_attribute(name, encode_attr_value(value));
  for (const model::Node& child : node.content()) append_node(child, *element, txn);
}

}  // namespace editor_core::yjs
