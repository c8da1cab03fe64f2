#include <editor_core/model/node.hpp>
#include <editor_core/model/node_type.hpp>

#include <utility>
#include <vector>

namespace editor_core::model {

namespace {

const JsonValue* member(const JsonValue& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

JsonValue mark_to_json(const Mark& mark) {
  JsonValue attrs = JsonValue::object();
  for (const auto& [name, value] : mark.attrs) attrs[name] = value;
  return JsonValue{{"attrs", std::move(attrs)}, {"type", mark.name()}};
}

std::expected<Node, NodeJsonError> read_json_node(const JsonValue& value, const Schema& schema, std::size_t depth) {
  if (depth > Node::kMaxJsonDepth) return std::unexpected(NodeJsonError::too_deep());
  if (!value.is_object()) return std::unexpected(NodeJsonError::missing_type());
  const JsonValue* type_name = member(value, "type");
  if (type_name == nullptr || !type_name->is_string()) return std::unexpected(NodeJsonError::missing_type());
  const auto& name = type_name->get_ref<const std::string&>();
  NodeTypePtr type = schema.find_node_type(name);
  if (!type) return std::unexpected(NodeJsonError::unknown_node_type(name));

  if (type->is_text) {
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
      if (!child) return std::unexpected(std::move(child.error()));
      children.push_back(std::move(*child));
    }
  }
  Attrs attrs;
  if (const JsonValue* read_attrs = member(value, "attrs"); read_attrs != nullptr && read_attrs->is_object()) {
    for (const auto& [key, attr] : read_attrs->items()) attrs.insert_or_assign(key, attr);
  }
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
      mark.attrs.insert_or_assign(key, attr.is_string() ? attr.get<std::string>() : std::string());
    }
  }
  return mark;
}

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

std::expected<Node, NodeJsonError> Node::from_json(const JsonValue& value, const Schema& schema) {
  return read_json_node(value, schema, 1);
}

}  // namespace editor_core::model
