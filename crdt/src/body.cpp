/*
 * Tells whether a stored document holds anything beyond its title, and flattens the text of an
 * element into a string. has_body_content loads the bytes into a temporary Doc, takes the body
 * fragment and passes its top-level elements to element_has_content, which stops at the first sign
 * of content. xml_element_text is separate and works on an element the caller already has.
 */
#include "crdt/body.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "utf8_walk.hpp"

namespace crdt {
namespace {

constexpr std::string_view kBodyFragment = "prosemirror";

bool is_blank(std::string_view text) {
  // Stepping by the width of the lead byte keeps `i` on the start of a character, which
  // code_point_at needs. Empty text counts as blank.
  for (std::size_t i = 0; i < text.size(); i += utf8_width(static_cast<unsigned char>(text[i]))) {
    if (!base::unicode::is_white_space(code_point_at(text, i))) return false;
  }
  return true;
}

bool text_counts(const Shared& child) { return !is_blank(Text(child.branch()).to_string()); }

}  // namespace

XmlFragment document_fragment(Doc& doc) {
  XmlFragment fragment;
  doc.transact([&](Transaction&) { fragment = doc.get_xml_fragment(kBodyFragment); });
  return fragment;
}

bool element_has_content(const XmlElement& element) {
  // Depth first with a stack of our own: a peer decides how deep bodies nest.
  std::vector<XmlElement> pending{element};
  while (!pending.empty()) {
    const XmlElement current = pending.back();
    pending.pop_back();
    const std::string& name = current.node_name();
    // Rules and images count as content although they hold no text.
    if (name == "horizontal_rule" || name == "horizontalRule" || name == "image") return true;
    const auto children = current.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (it->kind() == TypeKind::XmlText && text_counts(*it)) return true;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (it->kind() == TypeKind::XmlElement) pending.emplace_back(it->branch());
    }
  }
  return false;
}

bool has_body_content(std::span<const std::uint8_t> stored) {
  Doc doc;
  // An update that cannot be read counts as having no body.
  if (!doc.apply_update(stored)) return false;
  const XmlFragment fragment = document_fragment(doc);
  for (const Shared& child : fragment.children()) {
    if (child.kind() == TypeKind::XmlElement) {
      const XmlElement element(child.branch());
      // The title is skipped at the top level alone; an element of that name deeper down is judged
      // like the others.
      if (element.node_name() == "title") continue;
      if (element_has_content(element)) return true;
    } else if (child.kind() == TypeKind::XmlText && text_counts(child)) {
      return true;
    }
  }
  return false;
}

void xml_element_text(const XmlElement& element, std::string& out) {
  std::vector<Shared> pending;
  const auto push_children = [&](const XmlElement& parent) {
    const auto children = parent.children();
    // Pushed in reverse, so that popping from the back yields document order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  };
  push_children(element);
  while (!pending.empty()) {
    const Shared child = pending.back();
    pending.pop_back();
    if (child.kind() == TypeKind::XmlElement) {
      push_children(XmlElement(child.branch()));
    } else if (child.kind() == TypeKind::XmlText) {
      const std::string text = XmlText(child.branch()).to_string();
      // Texts "a" and "b" append "a b ", with the trailing space kept; `out` is not cleared first.
      if (!text.empty()) out += text + " ";
    }
  }
}

}  // namespace crdt
