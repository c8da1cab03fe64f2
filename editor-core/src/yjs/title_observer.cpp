#include <editor_core/yjs/title_observer.hpp>

#include <base/unicode.hpp>

#include <string_view>

namespace editor_core::yjs {

namespace {

constexpr std::string_view kUntitled = "Untitled Note";

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The scalar value of the character that starts at `at` (the text is valid UTF-8, as
// every node's text is).
char32_t scalar_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return lead;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  return value;
}

std::size_t character_length(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && is_continuation(text[end])) ++end;
  return end - at;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && base::unicode::is_white_space(scalar_at(text, start))) {
    start += character_length(text, start);
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t last = end - 1;
    while (last > start && is_continuation(text[last])) --last;
    if (!base::unicode::is_white_space(scalar_at(text, last))) break;
    end = last;
  }
  return text.substr(start, end - start);
}

void append_plain_text(const model::Node& node, std::string& out) {
  if (node.is_text()) {
    out += node.text_view();
    return;
  }
  for (const model::Node& child : node.content()) append_plain_text(child, out);
}

}  // namespace

std::string node_plain_text(const model::Node& node) {
  std::string out;
  append_plain_text(node, out);
  return out;
}

TitleObserver::TitleObserver(std::string document_id, std::string initial_title, const base::Clock& clock)
    : clock_(&clock),
      last_title_(std::move(initial_title)),
      document_id_(std::move(document_id)),
      last_report_time_(clock.steady_now()) {}

std::optional<std::string> TitleObserver::check_title(std::span<const model::Node> children) {
  auto now = clock_->steady_now();
  auto elapsed = now > last_report_time_ ? now - last_report_time_ : std::chrono::steady_clock::duration::zero();
  if (elapsed < kMinimumInterval) return std::nullopt;
  if (children.empty()) return std::nullopt;

  std::string title;
  if (children.front().type_name() == "title") {
    std::string text = node_plain_text(children.front());
    std::string_view trimmed = trim_white_space(text);
    title = trimmed.substr(0, model::byte_offset_of_scalar(trimmed, kMaxTitleScalars));
  }
  if (title.empty()) title = kUntitled;
  if (title == last_title_) return std::nullopt;

  last_title_ = title;
  last_report_time_ = now;
  return title;
}

}  // namespace editor_core::yjs
