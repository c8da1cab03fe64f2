// What the fuzz targets do with a document after applying input: read every
// root in every form, save it and load it into a fresh document.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crdt/body.hpp"
#include "crdt/doc.hpp"

namespace crdt_fuzz {

inline void read_everything(crdt::Doc& doc) {
  (void)doc.get_array("a").to_json();
  (void)doc.get_map("m").to_json();
  auto text = doc.get_text("t");
  (void)text.to_delta();
  (void)text.to_json();
  (void)text.length(crdt::OffsetKind::Utf8);
  auto xml = doc.get_xml_fragment("x");
  (void)xml.to_string();
  for (const auto& child : xml.children()) {
    if (child.kind() == crdt::TypeKind::XmlElement) {
      std::string out;
      crdt::xml_element_text(crdt::XmlElement(child.branch()), out);
      (void)crdt::element_has_content(crdt::XmlElement(child.branch()));
    }
  }
  const auto saved = doc.encode_state_as_update();
  crdt::Doc copy;
  if (auto loaded = copy.apply_update(saved); !loaded) {
    std::fprintf(stderr, "a saved document does not load: %s\n", loaded.error().message.c_str());
    std::abort();
  }
  // Hostile structs (an origin under one key, a right origin under another)
  // make the outcome depend on the order of integration, for JavaScript
  // peers too; so the copy must load and read, not equal the original.
  (void)copy.get_array("a").to_json();
  (void)copy.get_map("m").to_json();
}

// Observers on every root, so that received changes also build events.
inline void observe_everything(crdt::Doc& doc) {
  auto ignore = [](const std::vector<crdt::Event>&, const crdt::Transaction&) {};
  doc.get_array("a").observe_deep(ignore);
  doc.get_map("m").observe_deep(ignore);
  doc.get_text("t").observe_deep(ignore);
  doc.get_xml_fragment("x").observe_deep(ignore);
}

}  // namespace crdt_fuzz
