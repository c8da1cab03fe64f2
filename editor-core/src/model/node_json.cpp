/*
 * Converts node trees to JSON and back. Reading recurses down from `from_json`, looks type names
 * up in the schema and stops at the first node it cannot read, while unreadable marks are dropped
 * from their text. Writing has two routes with the same members: `to_json` builds a value tree and
 * `append_json` writes straight into a string, so a format change has to be made in both. Reading
 * does not check content or mark rules; `Node::check_marks` does.
 */
#include <editor_core/model/node.hpp>
#include <editor_core/model/node_type.hpp>

#include <base/json_writer.hpp>

#include <utility>
#include <vector>

namespace editor_core::model {

namespace {

// Null when the member is absent; otherwise the pointer leads into `object` and must not outlive
// it.
const JsonValue* member(const JsonValue& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// `attrs` is written here even when it is empty, whereas a node leaves its own empty attributes
// out.
JsonValue mark_to_json(const Mark& mark) {
  JsonValue attrs = JsonValue::object();
  for (const auto& [name, value] : mark.attrs) attrs[name] = value;
  return JsonValue{{"attrs", std::move(attrs)}, {"type", mark.name()}};
}

// A JSON string as nlohmann's compact dump writes it; text that is not UTF-8 gets its
// replacement characters, as the dump's replacing mode gives them.
void append_json_string(std::string& out, std::string_view text) {
  if (!base::json::append_string(out, text)) {
    out.append(JsonValue(std::string(text)).dump(-1, ' ', false, JsonValue::error_handler_t::replace));
  }
}

// `depth` is 1 for the root and grows by one per level of `content`, so the limit bounds the
// recursion. A value that is not an object is reported the same way as one with no type.
std::expected<Node, NodeJsonError> read_json_node(const JsonValue& value, const Schema& schema, std::size_t depth) {
  if (depth > Node::kMaxJsonDepth) return std::unexpected(NodeJsonError::too_deep());
  if (!value.is_object()) return std::unexpected(NodeJsonError::missing_type());
  const JsonValue* type_name = member(value, "type");
  if (type_name == nullptr || !type_name->is_string()) return std::unexpected(NodeJsonError::missing_type());
  const auto& name = type_name->get_ref<const std::string&>();
  NodeTypePtr type = schema.find_node_type(name);
  if (!type) return std::unexpected(NodeJsonError::unknown_node_type(name));

  if (type->is_text) {
    // A `text` that is absent or not a string reads as an empty string, and a mark that fails to
    // read is left out without failing the node.
    const JsonValue* text = member(value, "text");
    MarkList marks;
    if (const JsonValue* read_marks = member(value, "marks"); read_marks != nullptr && read_marks->is_array()) {
      for (const JsonValue& element : *read_marks) {
        if (auto mark = Mark::from_json(element, schema)) marks.push_back(std::move(*mark));
      }
    }
    return Node::text(std::move(type), text != nullptr && text->is_string() ? text->get<std::string>() : std::string(),
                      std::move(marks));
  }

  std::vector<Node> children;
  if (const JsonValue* content = member(value, "content"); content != nullptr && content->is_array()) {
    children.reserve(content->size());
    for (const JsonValue& element : *content) {
      auto child = read_json_node(element, schema, depth + 1);
      // One unreadable child fails the whole read: the error passes up unchanged and the siblings
      // already read are discarded.
      if (!child) return std::unexpected(std::move(child.error()));
      children.push_back(std::move(*child));
    }
  }
  Attrs attrs;
  if (const JsonValue* read_attrs = member(value, "attrs"); read_attrs != nullptr && read_attrs->is_object()) {
    for (const auto& [key, attr] : read_attrs->items()) attrs.insert_or_assign(key, attr);
  }
  // `create` lays these attributes over the type's defaults, so a key missing from the JSON gets
  // its default value.
  return NodeType::create(type, attrs, std::move(children));
}

}  // namespace

std::optional<Mark> Mark::from_json(const JsonValue& value, const Schema& schema) {
  if (!value.is_object()) return std::nullopt;
  const JsonValue* type_name = member(value, "type");
  if (type_name == nullptr || !type_name->is_string()) return std::nullopt;
  MarkTypePtr type = schema.find_mark_type(type_name->get_ref<const std::string&>());
  if (!type) return std::nullopt;
  Mark mark = Mark::make(std::move(type));
  if (const JsonValue* attrs = member(value, "attrs"); attrs != nullptr && attrs->is_object()) {
    for (const auto& [key, attr] : attrs->items()) {
      // Mark attributes are held as strings: a JSON number such as 3 is stored under its key as an
      // empty string, not as "3".
      mark.attrs.insert_or_assign(key, attr.is_string() ? attr.get<std::string>() : std::string());
    }
  }
  return mark;
}

// Empty content, attributes and marks are left out, but a text node writes `text` even when it is
// empty.
JsonValue Node::to_json() const {
  JsonValue out = JsonValue::object();
  out["type"] = type_name();
  if (is_text()) out["text"] = text_view();
  if (child_count() > 0) {
    JsonValue content = JsonValue::array();
    content.get_ref<JsonValue::array_t&>().reserve(child_count());
    for (const Node& child : this->content()) content.push_back(child.to_json());
    out["content"] = std::move(content);
  }
  if (!attrs().empty()) {
    JsonValue attrs_out = JsonValue::object();
    for (const auto& [name, value] : attrs()) attrs_out[name] = value;
    out["attrs"] = std::move(attrs_out);
  }
  if (!marks().empty()) {
    JsonValue marks_out = JsonValue::array();
    for (const Mark& mark : marks()) marks_out.push_back(mark_to_json(mark));
    out["marks"] = std::move(marks_out);
  }
  return out;
}

// Appends to `out` without clearing it, which lets the children write into the same string with no
// value tree in between.
void Node::append_json(std::string& out) const {
  // Members in byte order of their names: attrs, content, marks, text, type.
  out.push_back('{');
  bool is_first = true;
  auto open_member = [&](std::string_view name) {
    if (!is_first) out.push_back(',');
    is_first = false;
    out.push_back('"');
    out.append(name);
    out.append("\":");
  };
  if (!attrs().empty()) {
    open_member("attrs");
    out.push_back('{');
    bool is_first_attr = true;
    for (const auto& [name, value] : attrs()) {
      if (!is_first_attr) out.push_back(',');
      is_first_attr = false;
      append_json_string(out, name);
      out.push_back(':');
      if (value.is_string()) {
        append_json_string(out, value.get_ref<const std::string&>());
      } else {
        // The replace handler matters here: in its default mode nlohmann's `dump` throws on a
        // string that is not UTF-8, and a nested value can hold one.
        out.append(value.dump(-1, ' ', false, JsonValue::error_handler_t::replace));
      }
    }
    out.push_back('}');
  }
  if (child_count() > 0) {
    open_member("content");
    out.push_back('[');
    for (std::size_t i = 0; i < child_count(); ++i) {
      if (i > 0) out.push_back(',');
      child(i).append_json(out);
    }
    out.push_back(']');
  }
  if (!marks().empty()) {
    open_member("marks");
    out.push_back('[');
    bool is_first_mark = true;
    for (const Mark& mark : marks()) {
      if (!is_first_mark) out.push_back(',');
      is_first_mark = false;
      out.append("{\"attrs\":{");
      bool is_first_attr = true;
      for (const auto& [name, value] : mark.attrs) {
        if (!is_first_attr) out.push_back(',');
        is_first_attr = false;
        append_json_string(out, name);
        out.push_back(':');
        append_json_string(out, value);
      }
      out.append("},\"type\":");
      append_json_string(out, mark.name());
      out.push_back('}');
    }
    out.push_back(']');
  }
  if (is_text()) {
    open_member("text");
    append_json_string(out, text_view());
  }
  open_member("type");
  append_json_string(out, type_name());
  out.push_back('}');
}

std::expected<Node, NodeJsonError> Node::from_json(const JsonValue& value, const Schema& schema) {
  return read_json_node(value, schema, 1);
}

}  // namespace editor_core::model
