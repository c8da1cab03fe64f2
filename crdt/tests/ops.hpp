// Runs the JSON edits shared with the yjs peer scripts on a C++ document.
#pragma once

#include <stdexcept>

#include "crdt/doc.hpp"
#include "node_peer.hpp"

namespace crdt_test {

inline void run_op(crdt::Doc& doc, const nlohmann::ordered_json& op) {
  const std::string kind = op["op"];
  if (kind == "insertText") {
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
    crdt::Text(shared.branch()).insert(0, op["text"].get<std::string>());
  } else if (kind == "mapDelete") {
    doc.get_map(op["name"].get<std::string>()).remove(op["key"].get<std::string>());
  } else {
    throw std::runtime_error("unknown op " + kind);
  }
}

inline std::string content_json(crdt::Doc& doc) {
  return "{\"array\":" + doc.get_array("array").to_json() + ",\"map\":" + doc.get_map("map").to_json() +
         ",\"text\":" + crdt::json_quote(doc.get_text("text").to_string()) + "}";
}

}  // namespace crdt_test
