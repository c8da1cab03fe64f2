// A long document for the demonstration window and the frame benchmark: a title, then sections of a heading and
// 24 paragraphs, most of one line and every fifth of three, ending with the empty paragraph every editor's
// document ends with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <editor_core_test/builders.hpp>
#include <fmt/format.h>

namespace editor_widgets::examples {

// `body_blocks` blocks after the title, the final empty paragraph included.
inline editor_core::model::Node long_document(std::size_t body_blocks) {
  namespace t = editor_core::test;
  static constexpr const char* sentence = "The quick brown fox jumps over the lazy dog. ";
  std::vector<t::Child> children{t::title("A long document")};
  for (std::size_t i = 0; i + 1 < body_blocks; ++i) {
    if (i % 25 == 0) {
      children.emplace_back(t::h(2, fmt::format("Section {}", i / 25 + 1)));
      continue;
    }
    std::string text = fmt::format("Paragraph {}. ", i);
    for (std::size_t s = 0; s < (i % 5 == 0 ? 3 : 1); ++s) text += sentence;
    children.emplace_back(t::p(std::move(text)));
  }
  children.emplace_back(t::p());
  return t::node("doc", {}, std::move(children));
}

}  // namespace editor_widgets::examples
