// The small markdown subset of the assistant's conversation turned into rich-text spans: headings ("#" to
// "######"), list items shown with a bullet, inline code between backticks, "**bold**" and "*italic*", and links
// of which only the label shows. Nothing fails: a marker that does not close is text like any other. Pure
// functions; safe on any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/widgets.hpp"

namespace app::ui::chat_panel {

// Appends the spans of one line (no line feed in it) to `spans`. Each span has `color`, `size` (none: the rich
// text's own), and a sans-serif or monospace face whose weight and style follow the bold, italic and code switches
// at its place in the line; bold starts as `is_bold` says, the others off. A link's label is formatted by a call of
// its own that starts from the bold switch at the link, so a label between single asterisks is not italic.
void push_inline_spans(std::vector<toolkit::Span>& spans, std::string_view line, toolkit::Color color,
                       std::optional<float> size, bool is_bold);

// The spans of a whole message: its lines (split at every line feed; carriage returns are text) one after the
// other with a bare line-feed span between two lines. A heading is bold at 18, 16 or 14 (one, two, three or more
// "#"); a list item ("- ", "* ", "+ " or digits and ". ") starts with "• " instead of its marker; any other line
// keeps its leading white space. Every formatted span is in `color`.
std::vector<toolkit::Span> message_spans(std::string_view text, toolkit::Color color);

}  // namespace app::ui::chat_panel
