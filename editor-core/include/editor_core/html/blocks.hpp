// The HTML writers that the paragraph, title, heading and table extensions register
// (Extension::html_writer), which the clipboard uses for the HTML flavour it offers
// other applications. Marks come out as the inline writer tags them; nested content of
// table cells is left out. Stateless; safe from any thread.
#pragma once

#include <editor_core/model/node.hpp>

#include <string>

namespace editor_core::html {

namespace paragraph {
// "<p>" around the inline HTML of the children.
std::string write(const model::Node& paragraph);
}  // namespace paragraph

namespace title {
// "<h1>" around the children's inline HTML, with the double quote left unescaped.
std::string write(const model::Node& title);
}  // namespace title

namespace heading {
// "<h{level}>" around the inline HTML of the children: the level is "level" when it is
// a non-negative integer (written as it is, even above 6), else 1.
std::string write(const model::Node& heading);
}  // namespace heading

namespace table {
// "<table>" of "<tr>" rows of "<td>" cells; a cell holds the escaped text of the text
// children of its blocks, run together, without marks.
std::string write(const model::Node& table);
}  // namespace table

}  // namespace editor_core::html
