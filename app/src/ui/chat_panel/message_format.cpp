#include "ui/chat_panel/message_format.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/unicode.hpp"

namespace app::ui::chat_panel {

namespace {

using toolkit::Color;
using toolkit::Font;
using toolkit::Span;

constexpr std::uint16_t kRegularWeight = 400;
constexpr std::uint16_t kBoldWeight = 700;

// `text` from its first character that is not Unicode white space; a byte that is not UTF-8 ends the run, so a
// broken character is never taken for a space.
std::string_view without_leading_white_space(std::string_view text) {
  const std::string_view trimmed = base::unicode::trim_white_space(text);
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Reads one line with the code, bold and italic switches, collecting characters until a marker flushes them as
// one span.
class InlineReader {
 public:
  InlineReader(std::vector<Span>& spans, Color color, std::optional<float> size, bool is_bold)
      : spans_(spans), color_(color), size_(size), is_bold_(is_bold) {}

  void read(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
      if (is_code_) {
        const std::size_t tick = line.find('`', at);
        pending_ += line.substr(at, tick - at);
        if (tick == std::string_view::npos) break;
        flush();
        is_code_ = false;
        at = tick + 1;
        continue;
      }
      const std::size_t marker = line.find_first_of("[`*", at);
      pending_ += line.substr(at, marker - at);
      if (marker == std::string_view::npos) break;
      at = marker;
      switch (line[at]) {
        case '[':
          at = read_link(line, at);
          break;
        case '`':
          flush();
          is_code_ = true;
          ++at;
          break;
        default:  // '*'
          flush();
          if (at + 1 < line.size() && line[at + 1] == '*') {
            is_bold_ = !is_bold_;
            at += 2;
          } else {
            is_italic_ = !is_italic_;
            ++at;
          }
          break;
      }
    }
    flush();
  }

 private:
  // At a "[": a link when the first "]" after it is followed by a "(" that is not the line's last character, and a
  // ")" comes after that "(". Only the label shows; where reading goes on.
  std::size_t read_link(std::string_view line, std::size_t open) {
    const std::size_t close = line.find(']', open + 1);
    const bool has_target_start = close != std::string_view::npos && close + 2 < line.size() && line[close + 1] == '(';
    const std::size_t target_end = has_target_start ? line.find(')', close + 2) : std::string_view::npos;
    if (target_end == std::string_view::npos) {
      pending_ += '[';
      return open + 1;
    }
    flush();
    InlineReader label{spans_, color_, size_, is_bold_};
    label.read(line.substr(open + 1, close - open - 1));
    return target_end + 1;
  }

  void flush() {
    if (pending_.empty()) return;
    const std::uint16_t weight = is_bold_ ? kBoldWeight : kRegularWeight;
    const Font::Style style = is_italic_ ? Font::Style::Italic : Font::Style::Normal;
    Span span;
    span.text = std::exchange(pending_, {});
    span.font = is_code_ ? Font::monospace(weight, style) : Font::sans_serif(weight, style);
    span.size = size_;
    span.color = color_;
    spans_.push_back(std::move(span));
  }

  std::vector<Span>& spans_;
  Color color_;
  std::optional<float> size_;
  bool is_bold_;
  bool is_italic_ = false;
  bool is_code_ = false;
  std::string pending_;
};

// The heading's level (1 to 6) when `trimmed` starts with that many "#" and a space.
std::size_t heading_level(std::string_view trimmed) {
  const std::size_t hashes = trimmed.find_first_not_of('#');
  if (hashes == 0 || hashes > 6 || hashes == std::string_view::npos || trimmed[hashes] != ' ') return 0;
  return hashes;
}

// The length of a list item's marker ("- ", "* ", "+ ", or digits and ". ") at the start of `trimmed`, else 0.
std::size_t list_marker_length(std::string_view trimmed) {
  if (trimmed.size() < 2) return 0;
  if ((trimmed[0] == '-' || trimmed[0] == '*' || trimmed[0] == '+') && trimmed[1] == ' ') return 2;
  const std::size_t digits = trimmed.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos) return 0;
  return trimmed.substr(digits).starts_with(". ") ? digits + 2 : 0;
}

float heading_size(std::size_t level) {
  if (level == 1) return 18;
  if (level == 2) return 16;
  return 14;
}

void push_line_spans(std::vector<Span>& spans, std::string_view line, Color color) {
  const std::string_view trimmed = without_leading_white_space(line);
  if (trimmed.empty()) {
    push_inline_spans(spans, line, color, std::nullopt, false);
    return;
  }
  if (const std::size_t level = heading_level(trimmed); level != 0) {
    push_inline_spans(spans, without_leading_white_space(trimmed.substr(level + 1)), color, heading_size(level), true);
    return;
  }
  if (const std::size_t marker = list_marker_length(trimmed); marker != 0) {
    Span bullet;
    bullet.text = "• ";
    bullet.color = color;
    spans.push_back(std::move(bullet));
    push_inline_spans(spans, trimmed.substr(marker), color, std::nullopt, false);
    return;
  }
  push_inline_spans(spans, line, color, std::nullopt, false);
}

}  // namespace

void push_inline_spans(std::vector<Span>& spans, std::string_view line, Color color, std::optional<float> size,
                       bool is_bold) {
  InlineReader{spans, color, size, is_bold}.read(line);
}

std::vector<Span> message_spans(std::string_view text, Color color) {
  std::vector<Span> spans;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    push_line_spans(spans, text.substr(start, end - start), color);
    if (end == std::string_view::npos) break;
    Span line_feed;
    line_feed.text = "\n";
    spans.push_back(std::move(line_feed));
    start = end + 1;
  }
  return spans;
}

}  // namespace app::ui::chat_panel
