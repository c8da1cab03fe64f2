/*
 * Derives a page title from the document's first node and answers it only when it differs from the
 * last one. kMinimumInterval must also have passed since the last report or, before there is one,
 * since construction. A call that comes too early leaves last_title_ alone, so a later call still
 * reports the change.
 */
#include <editor_core/yjs/title_observer.hpp>

#include <string_view>

namespace editor_core::yjs {

namespace {

constexpr std::string_view kUntitled = "Untitled Note";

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
  // A clock reading earlier than the last report counts as zero elapsed, so the call reports
  // nothing.
  auto elapsed = now > last_report_time_ ? now - last_report_time_ : std::chrono::steady_clock::duration::zero();
  if (elapsed < kMinimumInterval) return std::nullopt;
  if (children.empty()) return std::nullopt;

  std::string title;
  if (children.front().type_name() == "title") {
    std::string text = node_plain_text(children.front());
    std::string_view trimmed = model::trim_white_space(text);
    title = trimmed.substr(0, model::byte_offset_of_scalar(trimmed, kMaxTitleScalars));
  }
  if (title.empty()) title = kUntitled;
  if (title == last_title_) return std::nullopt;

  last_title_ = title;
  last_report_time_ = now;
  return title;
}

}  // namespace editor_core::yjs
