/*
 * Turns a piece of marked-up text into one plain line short enough for a search result.
 * `clean_excerpt` joins the lines, strips the marks, splits the rest into words and, when there
 * are too many, cuts a window of `kExcerptWords` around the first word containing the query. The
 * order matters: heading marks can only be told while lines are apart, and the words are views
 * into the cleaned text, which must not change once they are taken.
 */
#include "ui/search_popup/excerpt.hpp"

#include <algorithm>
#include <vector>

#include "base/unicode.hpp"

namespace app::ui::search_popup {

namespace {

// Every occurrence of `what`, left to right and without overlaps, replaced by `with`, in one pass.
void replace_all(std::string& text, std::string_view what, std::string_view with = {}) {
  std::size_t found = text.find(what);
  // Text without a match is left as it is, with no copy made.
  if (found == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (; found != std::string::npos; found = text.find(what, from)) {
    out.append(text, from, found - from);
    out.append(with);
    from = found + what.size();
  }
  out.append(text, from);
  text = std::move(out);
}

void erase_char(std::string& text, char c) { std::erase(text, c); }

// The length of the white-space character at `text[at]`, or 0 when the character there is none (bytes that are no
// UTF-8 never are).
std::size_t excerpt_space_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return (lead == ' ' || (lead >= '\t' && lead <= '\r')) ? 1 : 0;
  // A continuation byte (0x80 to 0xBF) gets length 0 and so counts as no space, as does a sequence
  // cut off by the end of the text.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The shift leaves just the lead byte's payload bits: for length 3 the mask is 0x0F. The bytes
  // E2 80 83 give 0x2, then 0x80, then 0x2003, an em space.
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return base::unicode::is_white_space(code_point) ? length : 0;
}

// The words point into `text`, which has to outlive them. Runs of white space yield no empty
// words.
std::vector<std::string_view> excerpt_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t word_start = std::string_view::npos;
  while (at < text.size()) {
    const std::size_t space = excerpt_space_at(text, at);
    if (space == 0) {
      if (word_start == std::string_view::npos) word_start = at;
      // One byte at a time is enough inside a word, since the later bytes of a character are never
      // taken for a space.
      ++at;
      continue;
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
    word_start = std::string_view::npos;
    at += space;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// Headings' marks go line by line, then the lines become one.
std::string join_lines(std::string_view excerpt) {
  std::string joined;
  joined.reserve(excerpt.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = excerpt.find('\n', from);
    std::string_view line = excerpt.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::unicode::trim_white_space(line);
    // A line of nothing but '#' has no other character to find; the minimum then removes the whole
    // line.
    line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
    line = base::unicode::trim_white_space(line);
    // An empty line adds its space too, so "# A", an empty line and "B" become "A  B" with two
    // spaces; splitting into words evens that out later.
    if (from != 0) joined.push_back(' ');
    joined.append(line);
    if (end == std::string_view::npos) return joined;
    from = end + 1;
  }
}

// "[text](target)" keeps its text. The text before the first '[' holds none, so each round looks on from where the
// last link began.
void unwrap_links(std::string& text) {
  std::size_t open = text.find('[');
  while (open != std::string::npos) {
    const std::size_t middle = text.find("](", open + 1);
    if (middle == std::string::npos) return;
    const std::size_t close = text.find(')', middle + 2);
    if (close == std::string::npos) return;
    // "see [a](b) c" becomes "see a c". Each round removes at least four characters, so the loop
    // ends.
    text.replace(open, close + 1 - open, text.substr(open + 1, middle - open - 1));
    open = text.find('[', open);
  }
}

std::string joined_words(const std::vector<std::string_view>& words, std::size_t start, std::size_t end) {
  std::string out;
  for (std::size_t i = start; i < end; ++i) {
    if (i != start) out.push_back(' ');
    out.append(words[i]);
  }
  return out;
}

}  // namespace

// Takes off one marker at most: "- milk" and "2. milk" both give "milk". The result is a view into
// the argument.
std::string_view strip_list_marker(std::string_view text) {
  text = base::unicode::trim_white_space(text);
  if (text.starts_with("- ") || text.starts_with("* ")) return text.substr(2);
  if (text.size() > 2 && text.front() >= '0' && text.front() <= '9') {
    if (const std::size_t dot = text.find(". "); dot != std::string_view::npos) return text.substr(dot + 2);
  }
  return text;
}

std::string clean_excerpt(std::string_view excerpt, std::string_view query) {
  std::string text = join_lines(excerpt);
  replace_all(text, "**");
  // Pairs go before the single '_' turns into a space, so "__init__" gives "init" while "max_size"
  // gives "max size".
  replace_all(text, "__");
  erase_char(text, '*');
  std::ranges::replace(text, '_', ' ');
  erase_char(text, '`');
  unwrap_links(text);
  replace_all(text, "![", "[");
  replace_all(text, "---");

  const auto words = excerpt_words(strip_list_marker(text));
  const std::size_t count = words.size();
  if (count <= kExcerptWords) return joined_words(words, 0, count);

  // Without a query, or when no word contains it, the window starts at the first word.
  std::size_t hit = 0;
  if (!query.empty()) {
    const std::string lowered_query = base::unicode::to_lower(query);
    for (std::size_t i = 0; i < count; ++i) {
      if (base::unicode::to_lower(words[i]).find(lowered_query) != std::string::npos) {
        hit = i;
        break;
      }
    }
  }
  // The comparison keeps the unsigned subtraction from wrapping. If `kExcerptWords` were 20, a hit
  // at 30 of 100 words would give 20 to 40.
  std::size_t start = hit < kExcerptWords / 2 ? 0 : hit - kExcerptWords / 2;
  std::size_t end = start + kExcerptWords;
  // Near the end the window slides back to stay full: with the same numbers a hit at 95 gives 80
  // to 100. More words than `kExcerptWords` are certain here, so `start` cannot wrap.
  if (end >= count) {
    end = count;
    start = count - kExcerptWords;
  }
  std::string out;
  // Dots mark only a side where words were left out.
  if (start > 0) out = "...";
  out += joined_words(words, start, end);
  if (end < count) out += "...";
  return out;
}

}  // namespace app::ui::search_popup
