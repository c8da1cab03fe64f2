// A search hit's excerpt as the result list shows it: the markdown marks taken out (headings, emphasis, code ticks,
// links, rules, a list marker), and a long passage cut to a window of words around the first word that holds the
// query. Pure functions of their inputs; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app::ui::search_popup {

// How many words an excerpt shows at most.
inline constexpr std::size_t kExcerptWords = 40;

// `text` trimmed, then without a leading "- " or "* " bullet, or, for a numbered line ("3. Step": longer than two
// bytes, a digit first and a ". " somewhere), with everything up to and including its first ". " dropped.
std::string_view strip_list_marker(std::string_view text);

// The excerpt without its markdown, its words joined by single spaces. More than 40 words are cut to 40 around the
// first word that contains `query` lower-cased (the first 40 when none does), with "..." where words were left out.
std::string clean_excerpt(std::string_view excerpt, std::string_view query);

}  // namespace app::ui::search_popup
