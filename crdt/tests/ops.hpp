// Runs the JSON edits shared with the yjs peer scripts on a C++ document.
#pragma once

#include <stdexcept>

#include "crdt/doc.hpp"
#include "node_peer.hpp"

namespace crdt_test {

inline crdt::Attributes to_attributes(const nlohmann::ordered_json& value) {
  crdt::Attributes out;
  for (const auto& [key, item] : value.items()) out.emplace_back(key, to_any(item));
  return out;
}

// The node an XML edit addresses: see yjs_ops.mjs.
inline crdt::Shared resolve(crdt::Doc& doc, const nlohmann::ordered_json& path) {
  crdt::Shared node = doc.get_xml_fragment("xml");
  for (const auto& step : path) {
    if (node.kind() == crdt::TypeKind::XmlText) break;
    crdt::XmlFragment list(node.branch());
    if (list.length() == 0) break;
    node = *list.get(step.get<std::uint64_t>() % list.length());
  }
  return node;
}

inline void run_xml_op(crdt::Doc& doc, const nlohmann::ordered_json& op) {
  const std::string kind = op["op"];
  const crdt::Shared node = op.contains("path") ? resolve(doc, op["path"]) : doc.get_text(op["name"].get<std::string>());
  const bool is_text = node.kind() == crdt::TypeKind::XmlText || node.kind() == crdt::TypeKind::Text;
  crdt::Text text(node.branch());
  crdt::XmlElement element(node.branch());
  const auto index = op.value("index", std::uint64_t{0});
  if (kind == "textInsert") {
    if (!is_text) return;
    if (op.contains("attributes")) {
      text.insert(index % (text.length() + 1), op["text"].get<std::string>(), to_attributes(op["attributes"]));
    } else {
      text.insert(index % (text.length() + 1), op["text"].get<std::string>());
    }
  } else if (kind == "textEmbed") {
    if (is_text) text.insert_embed(index % (text.length() + 1), to_any(op["embed"]), to_attributes(op.value("attributes", nlohmann::ordered_json::object())));
  } else if (kind == "textDelete" || kind == "textFormat") {
    if (!is_text || text.length() == 0) return;
    const auto at = index % text.length();
    const auto length = 1 + (op["length"].get<std::uint64_t>() - 1) % (text.length() - at);
    if (kind == "textDelete") {
      text.remove(at, length);
    } else {
      text.format(at, length, to_attributes(op["attributes"]));
    }
  } else if (kind == "textFormatAt") {
    if (is_text) text.format(index, op["length"].get<std::uint64_t>(), to_attributes(op["attributes"]));
  } else if (kind == "xmlInsertElement" || kind == "xmlInsertText") {
    if (is_text) return;
    const auto at = index % (element.length() + 1);
    if (kind == "xmlInsertText") {
      element.insert_text(at);
    } else {
      element.insert_element(at, op["nodeName"].get<std::string>());
    }
  } else if (kind == "xmlDelete") {
    if (is_text || element.length() == 0) return;
    const auto at = index % element.length();
    element.remove(at, 1 + (op["length"].get<std::uint64_t>() - 1) % (element.length() - at));
  } else if (kind == "xmlSetAttribute") {
    if (node.kind() == crdt::TypeKind::XmlElement) element.set_attribute(op["key"].get<std::string>(), op["value"].get<std::string>());
  } else if (kind == "xmlRemoveAttribute") {
    if (node.kind() == crdt::TypeKind::XmlElement) element.remove_attribute(op["key"].get<std::string>());
  }
}

inline nlohmann::ordered_json delta_json(const crdt::Text& text) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& chunk : text.to_delta()) {
    nlohmann::ordered_json entry;
    if (const auto* s = std::get_if<std::string>(&chunk.insert)) {
      entry["insert"] = *s;
    } else if (const auto* any = std::get_if<crdt::Any>(&chunk.insert)) {
      entry["insert"] = nlohmann::ordered_json::parse(any->to_json());
    } else {
      entry["insert"] = nlohmann::ordered_json::parse(std::get<crdt::Shared>(chunk.insert).to_json());
    }
    if (!chunk.attributes.empty()) {
      nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
      for (const auto& [key, value] : chunk.attributes) attributes[key] = nlohmann::ordered_json::parse(value.to_json());
      entry["attributes"] = attributes;
    }
    out.push_back(entry);
  }
  return out;
}

inline void run_op(crdt::Doc& doc, const nlohmann::ordered_json& op) {
  const std::string kind = op["op"];
  if (kind.starts_with("text") || kind.starts_with("xml")) {
    run_xml_op(doc, op);
  } else if (kind == "insertText") {
    doc.get_text(op["name"].get<std::string>()).insert(op["index"], op["text"].get<std::string>());
  } else if (kind == "deleteText") {
    doc.get_text(op["name"].get<std::string>()).remove(op["index"], op["length"]);
  } else if (kind == "arrayInsert") {
    std::vector<crdt::Any> values;
    for (const auto& value : op["values"]) values.push_back(to_any(value));
    doc.get_array(op["name"].get<std::string>()).insert(op["index"], std::move(values));
  } else if (kind == "arrayInsertMap") {
    doc.get_array(op["name"].get<std::string>()).insert_type(op["index"], crdt::TypeKind::Map);
  } else if (kind == "arrayDelete") {
    doc.get_array(op["name"].get<std::string>()).remove(op["index"], op["length"]);
  } else if (kind == "mapSet") {
    doc.get_map(op["name"].get<std::string>()).set(op["key"].get<std::string>(), to_any(op["value"]));
  } else if (kind == "mapSetText") {
    auto shared = doc.get_map(op["name"].get<std::string>()).set_type(op["key"].get<std::string>(), crdt::TypeKind::Text);
    crdt::Text(shared->branch()).insert(0, op["text"].get<std::string>());
  } else if (kind == "mapDelete") {
    doc.get_map(op["name"].get<std::string>()).remove(op["key"].get<std::string>());
  } else {
    throw std::runtime_error("unknown op " + kind);
  }
}

inline std::string content_json(crdt::Doc& doc) {
  return "{\"array\":" + doc.get_array("array").to_json() + ",\"map\":" + doc.get_map("map").to_json() +
         ",\"text\":" + crdt::json_quote(doc.get_text("text").to_string()) +
         ",\"delta\":" + delta_json(doc.get_text("text")).dump() +
         ",\"xml\":" + crdt::json_quote(doc.get_xml_fragment("xml").to_string()) + "}";
}

}  // namespace crdt_test
