// Watches an open document's title: the text of the title node at its start, reported at
// most once every 500 ms and only when it changed. Used from the thread that owns the
// editor; not safe to share between threads.
#pragma once

#include <editor_core/model/node.hpp>

#include <base/clock.hpp>

#include <chrono>
#include <optional>
#include <span>
#include <string>

namespace editor_core::yjs {

// A node's text: its own for a text node, else its children's joined without separators.
std::string node_plain_text(const model::Node& node);

class TitleObserver {
 public:
  static constexpr std::chrono::milliseconds kMinimumInterval{500};
  static constexpr std::size_t kMaxTitleScalars = 200;

  // `clock` must outlive the observer; its monotonic time paces the reports.
  TitleObserver(std::string document_id, std::string initial_title, const base::Clock& clock = base::real_clock());

  // The document's title when it differs from the last one reported and the last report
  // is at least the minimum interval old; nothing otherwise. `children` is the content of
  // the document's root.
  std::optional<std::string> check_title(std::span<const model::Node> children);

  const std::string& last_title() const { return last_title_; }
  const std::string& document_id() const { return document_id_; }

 private:
  const base::Clock* clock_;
  std::string last_title_;
  std::string document_id_;
  std::chrono::steady_clock::time_point last_report_time_;
};

}  // namespace editor_core::yjs
