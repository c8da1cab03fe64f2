// The reader from a page's XML fragment to an editor document under the editor's schema.
// Besides what the writer produces it accepts mark elements (a tag naming a mark type
// wraps marked content), formatting keys with a "--" suffix, embedded values (skipped)
// and lists holding other children than items, which it repairs, logging each repair as
// "[YJS_SANITIZE] …". Reads only; used from the thread that holds the document's lock.
#pragma once

#include <editor_core/model/node.hpp>
#include <editor_core/yjs/error.hpp>

#include <crdt/doc.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <vector>

namespace editor_core::yjs {

// Elements nested deeper than this fail the conversion (SchemaValidation): a peer decides
// how deep a tree is, and the editor walks its documents recursively.
inline constexpr int kMaxReadDepth = 256;

// The document: a node of the schema's "doc" type holding the fragment's converted
// children, which are not checked against the document's content expression. Unknown
// tags and a schema without "doc" or "text" fail with UnknownNodeType.
std::expected<model::Node, SchemaError> fragment_to_doc(const model::Schema& schema, const crdt::XmlFragment& fragment);

// An element read as a node; a mark element gives every node it holds, each carrying its
// mark (an empty text when it holds none).
std::expected<std::vector<model::Node>, SchemaError> element_to_node(const model::Schema& schema,
                                                                     const crdt::XmlElement& element);

// One text node per formatted chunk (neighbouring chunks are not merged); one empty text
// node when the text holds none.
std::expected<std::vector<model::Node>, SchemaError> text_to_nodes(const model::Schema& schema,
                                                                   const crdt::XmlText& text);

// fragment_to_doc that remembers what each top-level child was read as, with the child's
// revision then: a child unchanged since gives the same nodes again without reading it,
// so a remote change to one paragraph of a long page reads that paragraph alone, and the
// documents read before and after share every other child (equal at once for the diff).
// Belongs to one fragment and one schema; used under the lock of the fragment's document.
class FragmentReader {
 public:
  // While the fragment's revision holds, the document read last is answered again as it is.
  std::expected<model::Node, SchemaError> read(const model::Schema& schema, const crdt::XmlFragment& fragment);
  void clear() {
    children_.clear();
    last_.reset();
  }

 private:
  struct LastRead {
    std::uint64_t revision = 0;
    model::Node doc;
  };
  struct Entry {
    std::uint64_t revision = 0;
    std::vector<model::Node> nodes;
  };
  std::unordered_map<const crdt::Branch*, Entry> children_;
  std::optional<LastRead> last_;
};

}  // namespace editor_core::yjs
