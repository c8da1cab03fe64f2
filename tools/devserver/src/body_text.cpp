/*
 * Turns the stored state of a collaborative body into plain text by applying the bytes to an empty
 * CRDT document, converting its fragment to an editor node under the default schema, and taking
 * that node's text.
 */
#include "body_text.hpp"

#include <crdt/body.hpp>
#include <crdt/doc.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/node_type.hpp>
#include <editor_core/yjs/binding.hpp>

namespace devserver::body_text {

std::expected<std::string, std::string> page_text(std::span<const std::uint8_t> state) {
  // Built once: the schema is immutable and only read.
  static const editor_core::model::Schema schema =
      editor_core::model::Schema::from_extensions(editor_core::extensions::default_extensions());
  // A new document for each call keeps one page's content out of the next.
  crdt::Doc doc;
  if (auto applied = doc.apply_update(state); !applied) return std::unexpected("undecodable state: " + applied.error().message);
  const crdt::XmlFragment fragment = crdt::document_fragment(doc);
  auto node = editor_core::yjs::fragment_to_doc(schema, fragment);
  if (!node) return std::unexpected("unreadable body: " + node.error().message());
  return node->text_content();
}

}  // namespace devserver::body_text
