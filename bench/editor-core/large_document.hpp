// The 10,000-paragraph document that the editor benchmarks edit, built once per process.
#pragma once

#include <editor_core/model/node.hpp>
#include <editor_core_test/builders.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace editor_bench {

inline constexpr int kParagraphs = 10'000;

inline const editor_core::model::Node& large_document() {
  namespace t = editor_core::test;
  static const editor_core::model::Node document = [] {
    std::vector<t::Child> children;
    children.emplace_back(t::title("A long document"));
    for (int i = 0; i < kParagraphs; ++i) {
      children.emplace_back(t::p("Paragraph " + std::to_string(i) + " holds a sentence of ordinary length, caf\xC3\xA9."));
    }
    editor_core::model::Node built = t::node("doc", {}, std::move(children));
    // An editor's document has passed validation before the next keystroke.
    if (!built.validate_tree()) std::abort();
    return built;
  }();
  return document;
}

inline constexpr int kListItems = 1'000;

// The same paragraphs with a bullet list of 1,000 items in the middle (root child
// kParagraphs / 2 + 1).
inline const editor_core::model::Node& document_with_list() {
  namespace t = editor_core::test;
  static const editor_core::model::Node document = [] {
    const auto& plain = large_document();
    std::vector<t::Child> items;
    for (int i = 0; i < kListItems; ++i) items.emplace_back(t::li(t::p("Item " + std::to_string(i) + " of the list")));
    std::vector<editor_core::model::Node> children(plain.content().begin(), plain.content().end());
    children.insert(children.begin() + kParagraphs / 2 + 1, t::node("bullet_list", {}, std::move(items)));
    editor_core::model::Node built = plain.with_content(editor_core::model::Fragment(std::move(children)));
    if (!built.validate_tree()) std::abort();
    return built;
  }();
  return document;
}

inline constexpr int kSmallListItems = 5;

// The paragraphs with two bullet lists of 5 items, before root children
// kParagraphs / 2 - 50 and kParagraphs / 2 + 50.
inline const editor_core::model::Node& document_with_two_lists() {
  namespace t = editor_core::test;
  static const editor_core::model::Node document = [] {
    const auto& plain = large_document();
    auto list = [] {
      std::vector<t::Child> items;
      for (int i = 0; i < kSmallListItems; ++i) items.emplace_back(t::li(t::p("Item " + std::to_string(i))));
      return t::node("bullet_list", {}, std::move(items));
    };
    std::vector<editor_core::model::Node> children(plain.content().begin(), plain.content().end());
    children.insert(children.begin() + kParagraphs / 2 + 50, list());
    children.insert(children.begin() + kParagraphs / 2 - 50, list());
    editor_core::model::Node built = plain.with_content(editor_core::model::Fragment(std::move(children)));
    if (!built.validate_tree()) std::abort();
    return built;
  }();
  return document;
}

// Paragraph `i` of the formatted document: bold, italic and a link in every paragraph, at
// the ranges that tests/peers/yjs_rich_bench.mjs formats (UTF-16 units, all before the
// accent).
inline editor_core::model::Node rich_paragraph(int i) {
  namespace t = editor_core::test;
  const std::string text = fmt::format("Paragraph {} has some bold words, some italic ones and a link to \xC3\xA9lsewhere.", i);
  auto piece = [&](std::size_t from, std::size_t to) { return text.substr(from, to - from); };
  return t::p(piece(0, 19), t::bold(piece(19, 29)), piece(29, 36), t::italic(piece(36, 42)), piece(42, 57),
              t::link(fmt::format("https://example.org/{}", i), piece(57, 61)), text.substr(61));
}

// A title and `paragraphs` formatted paragraphs, the document yjs_rich_bench.mjs builds with
// "title".
inline editor_core::model::Node rich_document(int paragraphs) {
  namespace t = editor_core::test;
  std::vector<t::Child> children;
  children.emplace_back(t::title("A long document"));
  for (int i = 0; i < paragraphs; ++i) children.emplace_back(rich_paragraph(i));
  return t::node("doc", {}, std::move(children));
}

inline constexpr int kMixedBlocks = 10'000;

// A title and 10,000 blocks of every common kind: headings, paragraphs with marks and
// links, nested bullet lists, task lists, code blocks and quotes.
inline const editor_core::model::Node& mixed_document() {
  namespace t = editor_core::test;
  static const editor_core::model::Node document = [] {
    std::vector<t::Child> blocks;
    blocks.emplace_back(t::title("Ten thousand blocks"));
    for (int i = 0; static_cast<int>(blocks.size()) <= kMixedBlocks; ++i) {
      const std::string n = std::to_string(i);
      switch (i % 8) {
        case 0:
          blocks.emplace_back(t::h(2, "Heading ", t::bold(n)));
          break;
        case 1:
        case 2:
        case 3:
          blocks.emplace_back(t::p("Paragraph " + n + " with ", t::bold("bold"), ", ", t::italic("italic"), " and ",
                                   t::link("https://example.org/" + n, "a link"), " in a sentence."));
          break;
        case 4:
          blocks.emplace_back(t::bullet_list(t::li(t::p("item ", t::code(n)), t::bullet_list(t::li(t::p("nested")))),
                                             t::li(t::p("second"))));
          break;
        case 5:
          blocks.emplace_back(t::task_list(t::task_item(true, t::p("done " + n)), t::task_item(false, t::p("open"))));
          break;
        case 6:
          blocks.emplace_back(t::code_block("let x = " + n + ";\nreturn *x;"));
          break;
        default:
          blocks.emplace_back(t::blockquote(t::p("quoted " + n)));
          break;
      }
    }
    return t::node("doc", {}, std::move(blocks));
  }();
  return document;
}

// The start of root child `index`'s text (child 0 is the title).
inline std::size_t text_start_of(const editor_core::model::Node& document, std::size_t index) {
  return 1 + document.content().offset_of(index) + 1;
}

}  // namespace editor_bench
