/*
 * Converts the shared XML tree into editor nodes. A recursive reader turns elements into nodes or,
 * for tags that name a mark, into marks on their children, and turns text into marked text nodes;
 * the first error ends the whole read. The free functions convert a fragment, an element or a text
 * from scratch. FragmentReader instead keeps the nodes of each top-level child with its revision,
 * so a later read converts only the children that changed.
 */
#include <editor_core/yjs/binding.hpp>

#include <editor_core/model/repair.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/marks.hpp>

#include <base/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

namespace editor_core::yjs {

namespace {

constexpr base::Logger kBindingLog{"editor_core::yjs::binding"};

using Nodes = std::vector<model::Node>;
using Result = std::expected<void, SchemaError>;

// Recognises a list by searching its content expression, so "list_item+" matches, whatever the
// type itself is called.
bool is_list_container(const model::NodeType& type) {
  return type.content && (type.content->find("list_item") != std::string::npos ||
                          type.content->find("task_item") != std::string::npos);
}

using model::is_item_type_name;
using model::is_list_type_name;

class Reader {
 public:
  explicit Reader(const model::Schema& schema) : schema_(schema) {}

  // Appends to out in document order and passes over children that are neither elements nor text.
  // Top-level elements get depth 1 when the caller starts at 0.
  Result read_children(const crdt::XmlFragment& parent, int depth, Nodes& out) {
    for (const crdt::Shared& child : parent.children()) {
      if (child.kind() == crdt::TypeKind::XmlElement) {
        if (auto read = read_element(crdt::XmlElement(child.branch()), depth + 1, out); !read) return read;
      } else if (child.kind() == crdt::TypeKind::XmlText) {
        if (auto read = read_text(crdt::XmlText(child.branch()), out); !read) return read;
      }
    }
    return {};
  }

  Result read_element(const crdt::XmlElement& element, int depth, Nodes& out) {
    // Bounds the mutual recursion with read_children(), so deeply nested shared content gives an
    // error instead of exhausting the stack.
    if (depth > kMaxReadDepth) {
      return std::unexpected(
          SchemaError::schema_validation(fmt::format("Elements nest deeper than {} levels", kMaxReadDepth)));
    }
    const std::string& tag = element.node_name();
    model::MarkTypePtr mark_type = schema_.find_mark_type(tag);
    // A mark type takes precedence when the schema has both a mark and a node under the same tag.
    model::NodeTypePtr node_type = mark_type ? nullptr : schema_.find_node_type(tag);
    if (!mark_type && !node_type) return std::unexpected(SchemaError::unknown_node_type(tag));

    Nodes children;
    if (auto read = read_children(element, depth, children); !read) return read;

    if (mark_type) {
      // Every child keeps the wrapper's mark: dropping some would lose their text at the
      // next local edit, for everyone.
      model::Mark mark{mark_type, {}};
      for (auto& [name, value] : element.attributes()) mark.attrs.emplace(name, value);
      // An empty wrapper still yields one node, an empty text, which does not carry the mark.
      if (children.empty()) {
        auto text_type = schema_.find_node_type("text");
        if (!text_type) return std::unexpected(SchemaError::unknown_node_type("text"));
        out.push_back(model::Node::text(text_type, ""));
        return {};
      }
      for (model::Node& child : children) {
        // Children are read before their wrapper, so a mark already present came from further
        // inside. It wins with its own attributes, and the same mark is not added twice.
        if (child.has_mark(mark_type->name)) {
          out.push_back(std::move(child));
          continue;
        }
        model::MarkList marks = child.marks();
        marks.push_back(mark);
        out.push_back(child.with_marks(std::move(marks)));
      }
      return {};
    }

    model::Attrs attrs;
    for (auto& [name, value] : element.attributes()) attrs.emplace(name, decode_attr_value(value));

    // Must run before the node is created, so that the list is built from items only.
    if (is_list_container(*node_type)) children = sanitize_list(std::move(children), node_type->name);

    // A type with a content expression is created with its child list even when that list is
    // empty; the branches below serve leaf types.
    if (!children.empty() || node_type->content) {
      out.push_back(model::NodeType::create(node_type, attrs, std::move(children)));
    } else if (!attrs.empty()) {
      out.push_back(model::NodeType::create(node_type, attrs));
    } else {
      out.push_back(model::Node::new_empty(node_type));
    }
    return {};
  }

  // Each chunk of the delta becomes one text node with the marks from its attributes. An embedded
  // string is used as it is, another embedded value appears as its JSON text, and other kinds of
  // insert are skipped.
  Result read_text(const crdt::XmlText& text, Nodes& out) {
    auto text_type = schema_.find_node_type("text");
    if (!text_type) return std::unexpected(SchemaError::unknown_node_type("text"));
    const std::size_t first = out.size();
    for (const crdt::DeltaChunk& chunk : text.to_delta()) {
      std::string value;
      if (const auto* string = std::get_if<std::string>(&chunk.insert)) {
        value = *string;
      } else if (const auto* embed = std::get_if<crdt::Any>(&chunk.insert)) {
        value = embed->kind() == crdt::Any::Kind::String ? embed->as_string() : embed->to_json();
      } else {
        continue;
      }
      out.push_back(model::Node::text(text_type, std::move(value), marks_from_attributes(schema_, chunk.attributes)));
    }
    // Compares with the starting size because out may already hold earlier siblings. A text that
    // produced nothing still gets an empty text node.
    if (out.size() == first) out.push_back(model::Node::text(text_type, ""));
    return {};
  }

 private:
  // Keeps items, lifts the items of a directly nested list into its place and drops the rest with
  // a warning. For example, [item a, list(item b, item c), paragraph] becomes [item a, item b,
  // item c].
  static Nodes sanitize_list(Nodes children, const std::string& container) {
    Nodes kept;
    kept.reserve(children.size());
    for (model::Node& child : children) {
      if (is_item_type_name(child.type_name())) {
        kept.push_back(std::move(child));
      } else if (is_list_type_name(child.type_name())) {
        kBindingLog.warn("[YJS_SANITIZE] Found invalid nested {} in {}, extracting items", child.type_name(), container);
        for (const model::Node& item : child.content()) kept.push_back(item);
      } else {
        kBindingLog.warn("[YJS_SANITIZE] Skipping invalid child {} in {}", child.type_name(), container);
      }
    }
    return kept;
  }

  const model::Schema& schema_;
};

}  // namespace

std::expected<model::Node, SchemaError> fragment_to_doc(const model::Schema& schema, const crdt::XmlFragment& fragment) {
  Reader reader(schema);
  Nodes children;
  if (auto read = reader.read_children(fragment, 0, children); !read) return std::unexpected(read.error());
  auto doc_type = schema.find_node_type("doc");
  if (!doc_type) return std::unexpected(SchemaError::unknown_node_type("doc"));
  return model::NodeType::create(doc_type, {}, std::move(children));
}

// The result is a vector because an element that stands for a mark dissolves into its marked
// children. Depth starts at 1, as for a top-level element of a fragment.
std::expected<std::vector<model::Node>, SchemaError> element_to_node(const model::Schema& schema,
                                                                     const crdt::XmlElement& element) {
  Reader reader(schema);
  Nodes out;
  if (auto read = reader.read_element(element, 1, out); !read) return std::unexpected(read.error());
  return out;
}

std::expected<std::vector<model::Node>, SchemaError> text_to_nodes(const model::Schema& schema,
                                                                   const crdt::XmlText& text) {
  Reader reader(schema);
  Nodes out;
  if (auto read = reader.read_text(text, out); !read) return std::unexpected(read.error());
  return out;
}

// Entries are keyed by branch and checked by revision, but not by schema, so one FragmentReader
// must be used with the same schema throughout.
std::expected<model::Node, SchemaError> FragmentReader::read(const model::Schema& schema,
                                                             const crdt::XmlFragment& fragment) {
  auto doc_type = schema.find_node_type("doc");
  if (!doc_type) return std::unexpected(SchemaError::unknown_node_type("doc"));
  // The fragment's revision moves with every change below it: an unchanged one needs no walk.
  const std::uint64_t fragment_revision = fragment.revision();
  if (last_ && last_->revision == fragment_revision) return last_->doc;
  Reader reader(schema);
  // Entries move from children_ to seen as their children are visited. Whatever is left in
  // children_ at the end belongs to removed children, and on an error the two are merged so that
  // finished work is kept.
  std::unordered_map<const crdt::Branch*, Entry> seen;
  seen.reserve(children_.size());
  Nodes children;
  children.reserve(children_.size());
  for (const crdt::Shared& child : fragment.children()) {
    const bool is_element = child.kind() == crdt::TypeKind::XmlElement;
    if (!is_element && child.kind() != crdt::TypeKind::XmlText) continue;
    const std::uint64_t revision = child.revision();
    auto cached = children_.find(child.branch());
    // Editing one paragraph out of 500 makes only that child fail this test; the other 499 reuse
    // their nodes.
    if (cached == children_.end() || cached->second.revision != revision) {
      Nodes nodes;
      auto read = is_element ? reader.read_element(crdt::XmlElement(child.branch()), 1, nodes)
                             : reader.read_text(crdt::XmlText(child.branch()), nodes);
      if (!read) {
        // What was read before stays valid for the children that did not change.
        children_.merge(seen);
        return std::unexpected(read.error());
      }
      cached = children_.insert_or_assign(child.branch(), Entry{revision, std::move(nodes)}).first;
    }
    // The nodes are copied into the document before the entry is moved into seen, and the emptied
    // entry is erased last.
    children.insert(children.end(), cached->second.nodes.begin(), cached->second.nodes.end());
    seen.emplace(child.branch(), std::move(cached->second));
    children_.erase(cached);
  }
  // Children gone from the fragment are forgotten.
  children_ = std::move(seen);
  model::Node doc = model::NodeType::create(doc_type, {}, std::move(children));
  // Set only after a complete read. After an error the old revision remains, so the next call does
  // not mistake the failed state for an unchanged one.
  last_ = LastRead{fragment_revision, doc};
  return doc;
}

}  // namespace editor_core::yjs
