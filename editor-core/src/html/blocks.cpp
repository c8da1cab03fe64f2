/*
 * Writes paragraph, title, heading and table nodes as HTML strings. Each writer opens its tag,
 * passes the text to the inline helpers, which escape it, and closes the tag. Paragraph and
 * heading share append_children, while title and table walk their children themselves because they
 * treat quotes or marks in their own way.
 */
#include <editor_core/html/blocks.hpp>
#include <editor_core/html/inline.hpp>

#include <fmt/format.h>

#include <cstdint>

namespace editor_core::html {

namespace paragraph {

std::string write(const model::Node& paragraph) {
  std::string out = "<p>";
  append_children(out, paragraph);
  out.append("</p>");
  return out;
}

}  // namespace paragraph

namespace title {

std::string write(const model::Node& title) {
  std::string out = "<h1>";
  // Kept leaves double quotes as they are in the title text.
  for (const model::Node& child : title.content()) append_text(out, child, Quotes::Kept);
  out.append("</h1>");
  return out;
}

}  // namespace title

namespace heading {

std::string write(const model::Node& heading) {
  std::uint64_t level = 1;
  if (const model::JsonValue* value = heading.attr("level")) {
    // A level that is missing, negative or no integer stays at 1.
    if (value->is_number_unsigned()) {
      level = value->get<std::uint64_t>();
    } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
      level = static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
  }
  std::string out = fmt::format("<h{}>", level);
  append_children(out, heading);
  fmt::format_to(std::back_inserter(out), "</h{}>", level);
  return out;
}

}  // namespace heading

namespace table {

std::string write(const model::Node& table) {
  std::string out = "<table>";
  for (const model::Node& row : table.content()) {
    out.append("<tr>");
    for (const model::Node& cell : row.content()) {
      out.append("<td>");
      for (const model::Node& block : cell.content()) {
        for (const model::Node& child : block.content()) {
          // The bare text is escaped without going through append_text, so marks in a cell produce
          // no tags.
          if (child.is_text()) append_escaped(out, child.text_view());
        }
      }
      out.append("</td>");
    }
    out.append("</tr>");
  }
  out.append("</table>");
  return out;
}

}  // namespace table

}  // namespace editor_core::html
