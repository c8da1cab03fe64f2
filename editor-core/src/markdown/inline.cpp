#include <editor_core/markdown/inline.hpp>

#include <base/unicode.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace editor_core::markdown {

using model::Mark;
using model::MarkList;
using model::MarkTypePtr;
using model::Node;
using model::NodeTypePtr;
using model::Schema;

std::string_view message(MarkdownError error) {
  switch (error) {
    case MarkdownError::DocTypeNotFound:
      return "doc type not found";
    case MarkdownError::DefaultTextBlockNotFound:
      return "default text block not found";
    case MarkdownError::TextTypeNotFound:
      return "text type not found";
  }
  return "";
}

std::optional<std::size_t> find_chars(std::u32string_view chars, std::size_t start, std::u32string_view sequence) {
  if (start > chars.size()) return std::nullopt;
  const auto found = chars.find(sequence, start);
  if (found == std::u32string_view::npos) return std::nullopt;
  return found;
}

namespace {

// Every delimiter is ASCII, and an ASCII byte never occurs inside the UTF-8 form of
// another character, so the walk runs over bytes: an index found in bytes is the same
// place as the character index it stands for.

// The first scalar value of `bytes`; malformed UTF-8 reads as U+FFFD, which belongs to
// no word.
char32_t decode_first(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07;
  } else {
    return U'\uFFFD';
  }
  if (bytes.size() < length) return U'\uFFFD';
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80) return U'\uFFFD';
    value = (value << 6) | (next & 0x3F);
  }
  return value;
}

// The scalar value that ends just before byte `end`, or none at the text's start.
std::optional<char32_t> code_point_before(std::string_view text, std::size_t end) {
  if (end == 0) return std::nullopt;
  std::size_t begin = end - 1;
  while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  return decode_first(text.substr(begin, end - begin));
}

std::optional<char32_t> code_point_at(std::string_view text, std::size_t begin) {
  if (begin >= text.size()) return std::nullopt;
  return decode_first(text.substr(begin, 4));
}

bool word_character(std::optional<char32_t> code_point) {
  return code_point && base::unicode::is_word_character(*code_point);
}

// The span kinds, in the order they are tried at each character.
enum Kind : std::uint8_t { Strike, Highlight, Bold, ItalicStar, ItalicUnderscore, Code, Underline, Link, KindCount };

constexpr std::array<std::string_view, KindCount> kMarkNames = {"strikethrough", "highlight", "bold",      "italic",
                                                                  "italic",        "code",      "underline", "link"};

// Searches for closers never look back, and an absent closer stays absent further on:
// remembering the last answer per needle keeps a line of a thousand unmatched "[" linear
// instead of quadratic.
class Finder {
 public:
  explicit Finder(std::string_view text) : text_(text) {}

  std::size_t find(std::string_view needle, std::size_t from, std::size_t slot) {
    return find_if(needle, from, slot, [](std::size_t) { return true; });
  }

  // The first occurrence at or after `from` that `accept` takes.
  template <class Accept>
  std::size_t find_if(std::string_view needle, std::size_t from, std::size_t slot, const Accept& accept) {
    Memo& memo = memo_[slot];
    if (memo.valid && from >= memo.from && from <= memo.found) return memo.found;
    std::size_t found = text_.find(needle, from);
    while (found != std::string_view::npos && !accept(found)) found = text_.find(needle, found + 1);
    memo = Memo{true, from, found};
    return found;
  }

 private:
  struct Memo {
    bool valid = false;
    std::size_t from = 0;
    std::size_t found = std::string_view::npos;
  };
  std::string_view text_;
  std::array<Memo, 9> memo_{};
};

enum Slot : std::size_t { STilde, SEquals, SStars, SStar, SUnderscore, SBacktick, SCloseU, SBracket, SParen };

class SpanReader {
 public:
  SpanReader(const Schema& schema, const NodeTypePtr& text_type) : text_type_(text_type) {
    for (std::size_t kind = 0; kind < KindCount; ++kind) mark_types_[kind] = schema.find_mark_type(kMarkNames[kind]);
  }

  // `in_force` counts the kinds being read around this text, whether or not the schema
  // has their mark: a kind is never read inside itself, which also bounds the nesting at
  // one level per kind.
  void read(std::string_view text, const MarkList& marks, std::array<bool, KindCount> in_force, std::vector<Node>& out) {
    for (std::size_t kind = 0; kind < KindCount; ++kind) {
      for (const Mark& mark : marks) {
        if (mark.name() == kMarkNames[kind]) in_force[kind] = true;
      }
    }
    // Both italic forms carry the same mark.
    const bool italic = in_force[ItalicStar] || in_force[ItalicUnderscore];
    in_force[ItalicStar] = in_force[ItalicUnderscore] = italic;

    Finder finder(text);
    std::size_t i = 0;
    while (i < text.size()) {
      if (read_span(text, i, marks, in_force, finder, out)) continue;
      std::size_t end = i + 1;
      if (!is_delimiter(text[i])) {
        while (end < text.size() && !is_delimiter(text[end])) ++end;
      }
      out.push_back(Node::text(text_type_, std::string(text.substr(i, end - i)), marks));
      i = end;
    }
  }

 private:
  static bool is_delimiter(char c) {
    return c == '*' || c == '_' || c == '=' || c == '~' || c == '<' || c == '[' || c == '`';
  }

  MarkList with(const MarkList& marks, Kind kind, const std::string* href = nullptr) const {
    MarkList result = marks;
    if (const MarkTypePtr& type = mark_types_[kind]) {
      Mark mark = Mark::make(type);
      if (href != nullptr) mark.attrs.emplace("href", *href);
      result.push_back(std::move(mark));
    }
    return result;
  }

  void nest(std::string_view inner, const MarkList& marks, Kind kind, std::array<bool, KindCount> in_force,
            std::vector<Node>& out, const std::string* href = nullptr) {
    in_force[kind] = true;
    read(inner, with(marks, kind, href), in_force, out);
  }

  // Reads the span that opens at `i`, if any, and moves `i` past it.
  bool read_span(std::string_view text, std::size_t& i, const MarkList& marks, const std::array<bool, KindCount>& in_force,
                 Finder& finder, std::vector<Node>& out) {
    const char c = text[i];
    const auto pair = [&](Kind kind, std::string_view delimiter, Slot slot) {
      if (in_force[kind] || text.substr(i, 2) != delimiter) return false;
      const std::size_t close = finder.find(delimiter, i + 2, slot);
      if (close == std::string_view::npos) return false;
      nest(text.substr(i + 2, close - i - 2), marks, kind, in_force, out);
      i = close + 2;
      return true;
    };
    switch (c) {
      case '~':
        return pair(Strike, "~~", STilde);
      case '=':
        return pair(Highlight, "==", SEquals);
      case '*': {
        if (pair(Bold, "**", SStars)) return true;
        if (in_force[ItalicStar]) return false;
        if (i + 1 < text.size() && text[i + 1] == '*') return false;
        if (i > 0 && text[i - 1] == '*') return false;
        const std::size_t close = finder.find("*", i + 1, SStar);
        if (close == std::string_view::npos) return false;
        nest(text.substr(i + 1, close - i - 1), marks, ItalicStar, in_force, out);
        i = close + 1;
        return true;
      }
      case '_': {
        // An underscore inside a word is part of it (snake_case_name): it opens only
        // after a non-word character and closes only before one.
        if (in_force[ItalicUnderscore] || word_character(code_point_before(text, i))) return false;
        const std::size_t close = finder.find_if("_", i + 1, SUnderscore, [&](std::size_t found) {
          return !word_character(code_point_at(text, found + 1));
        });
        if (close == std::string_view::npos) return false;
        nest(text.substr(i + 1, close - i - 1), marks, ItalicUnderscore, in_force, out);
        i = close + 1;
        return true;
      }
      case '`': {
        if (in_force[Code]) return false;
        const std::size_t close = finder.find("`", i + 1, SBacktick);
        if (close == std::string_view::npos) return false;
        out.push_back(Node::text(text_type_, std::string(text.substr(i + 1, close - i - 1)), with(marks, Code)));
        i = close + 1;
        return true;
      }
      case '<': {
        if (in_force[Underline] || text.substr(i, 3) != "<u>") return false;
        const std::size_t close = finder.find("</u>", i + 3, SCloseU);
        if (close == std::string_view::npos) return false;
        nest(text.substr(i + 3, close - i - 3), marks, Underline, in_force, out);
        i = close + 4;
        return true;
      }
      case '[': {
        if (in_force[Link]) return false;
        const std::size_t bracket = finder.find("]", i + 1, SBracket);
        if (bracket == std::string_view::npos || bracket + 1 >= text.size() || text[bracket + 1] != '(') return false;
        const std::size_t paren = finder.find(")", bracket + 2, SParen);
        if (paren == std::string_view::npos) return false;
        const std::string href(text.substr(bracket + 2, paren - bracket - 2));
        nest(text.substr(i + 1, bracket - i - 1), marks, Link, in_force, out, &href);
        i = paren + 1;
        return true;
      }
      default:
        return false;
    }
  }

  NodeTypePtr text_type_;
  std::array<MarkTypePtr, KindCount> mark_types_{};
};

}  // namespace

std::expected<std::vector<Node>, MarkdownError> parse_spans(std::string_view text, const Schema& schema,
                                                            const NodeTypePtr& text_type, const MarkList& marks_in_force) {
  if (!text_type) return std::unexpected(MarkdownError::TextTypeNotFound);
  std::vector<Node> out;
  SpanReader(schema, text_type).read(text, marks_in_force, {}, out);
  return out;
}

std::expected<std::vector<Node>, MarkdownError> parse_inline(std::string_view line, const Schema& schema) {
  const NodeTypePtr text_type = schema.text_type();
  if (!text_type) return std::unexpected(MarkdownError::TextTypeNotFound);
  return parse_spans(line, schema, text_type, {});
}

namespace {

struct Template {
  std::string_view open;
  std::string_view close;
};

// Marks of other names (comments, for one) have no markdown and are left out.
Template template_of(std::string_view name) {
  if (name == "bold") return {"**", "**"};
  if (name == "italic") return {"*", "*"};
  if (name == "strikethrough") return {"~~", "~~"};
  if (name == "highlight") return {"==", "=="};
  if (name == "underline") return {"<u>", "</u>"};
  if (name == "code") return {"`", "`"};
  return {};
}

}  // namespace

void write_inline(std::span<const Node> nodes, std::string& out) {
  for (const Node& node : nodes) {
    const std::string* text = node.text();
    if (text == nullptr) continue;
    const MarkList& marks = node.marks();
    const std::string* href = nullptr;
    const auto link = std::ranges::find_if(marks, [](const Mark& mark) { return mark.name() == "link"; });
    if (link != marks.end()) {
      if (const auto found = link->attrs.find("href"); found != link->attrs.end()) href = &found->second;
    }
    // The first mark is innermost, so the openings are written last to first and the
    // closings first to last.
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) out += template_of(mark->name()).open;
    if (href != nullptr) {
      out += '[';
      out += *text;
      out += "](";
      out += *href;
      out += ')';
    } else {
      out += *text;
    }
    for (const Mark& mark : marks) out += template_of(mark.name()).close;
  }
}

}  // namespace editor_core::markdown
