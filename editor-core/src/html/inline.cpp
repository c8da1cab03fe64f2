/*
 * Turns text nodes into escaped HTML wrapped in the tags of their marks. append_text does the work
 * for one node and relies on append_escaped for the text; write_text and append_children are built
 * on it. Output is appended to the caller's string, so a block writer can collect its children in
 * one string.
 */
#include <editor_core/html/inline.hpp>

#include <string_view>

namespace editor_core::html {

namespace {

std::string_view inline_html_tag(std::string_view mark_name) {
  if (mark_name == "bold") return "strong";
  if (mark_name == "italic") return "em";
  if (mark_name == "code") return "code";
  // Other marks yield an empty tag, which append_text skips: their text is written without a
  // wrapper.
  return {};
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, Quotes quotes) {
  // Start of the run not yet copied. For a<b, a is copied at index 1, then the entity, and the run
  // restarts at 2, leaving b for the last append.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        if (quotes == Quotes::Escaped) entity = "&quot;";
        break;
      default:
        break;
    }
    if (entity.empty()) continue;
    out.append(text.substr(plain_from, i - plain_from));
    out.append(entity);
    plain_from = i + 1;
  }
  out.append(text.substr(plain_from));
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

void append_text(std::string& out, const model::Node& node, Quotes quotes) {
  // Nodes that hold no text add nothing.
  if (node.text() == nullptr) return;
  const model::MarkList& marks = node.marks();
  // The first mark is outermost: its tag opens first and closes last.
  for (const model::Mark& mark : marks) {
    if (auto tag = inline_html_tag(mark.name()); !tag.empty()) out.append("<").append(tag).append(">");
  }
  append_escaped(out, node.text_view(), quotes);
  for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
    if (auto tag = inline_html_tag(mark->name()); !tag.empty()) out.append("</").append(tag).append(">");
  }
}

std::string write_text(const model::Node& node) {
  std::string out;
  append_text(out, node);
  return out;
}

void append_children(std::string& out, const model::Node& block) {
  for (const model::Node& child : block.content()) append_text(out, child);
}

}  // namespace editor_core::html
