// The page the keystroke benchmarks type into: 10,000 formatted paragraphs (or as many as asked) under a title, the caret near the top,
// at 1280 × 800. The page as a document, as its cached Yjs state, opened as an editor alone or as the editor of a
// collaborative page without a connection, and the editor's frame alone (its element in a scroll area, reconciled,
// laid out and drawn off screen). Shared by the editor's keystroke benchmark and the application's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <base/clock.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_headless/builder.hpp>
#include <fmt/format.h>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "editor_widgets/editor.hpp"
#include "frame_target.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::bench {

constexpr toolkit::Size kPageWindow{1280, 800};
constexpr std::size_t kPageParagraphs = 10'000;

inline editor_core::model::Node formatted_document(std::size_t paragraphs = kPageParagraphs) {
  namespace t = editor_core::test;
  std::vector<t::Child> children{t::title("A formatted document")};
  for (std::size_t i = 0; i < paragraphs; ++i) {
    children.emplace_back(t::p(fmt::format("Paragraph {} starts plain, ", i), t::bold("goes bold"), ", then ",
                               t::italic("italic"), " and ", t::link("https://example.com", "links somewhere"),
                               " before it ends."));
  }
  children.emplace_back(t::p());
  return t::node("doc", {}, std::move(children));
}

// In the second paragraph, after "Paragraph 1".
inline std::size_t caret_position(const editor_core::model::Node& doc) {
  return 1 + doc.child(0).node_size() + doc.child(1).node_size() + 1 + 11;
}

// The page of that many paragraphs as its writer stores it, built once per process and length.
inline const std::vector<std::uint8_t>& formatted_page_state(std::size_t paragraphs = kPageParagraphs) {
  static std::map<std::size_t, std::vector<std::uint8_t>> states;
  auto found = states.find(paragraphs);
  if (found == states.end()) {
    editor_core::yjs::CollaborationPlugin writer(editor_core::test::schema());
    if (!writer.populate_from_doc(formatted_document(paragraphs))) std::abort();
    found = states.emplace(paragraphs, writer.get_yjs_state()).first;
  }
  return found->second;
}

inline Editor plain_editor(std::size_t paragraphs = kPageParagraphs, const base::Clock& clock = base::real_clock()) {
  const auto doc = formatted_document(paragraphs);
  const std::size_t caret = caret_position(doc);
  auto state = editor_core::model::EditorState::create(doc, editor_core::test::schema(), std::pair{caret, caret});
  return Editor::create(std::move(state), {}, EditorStyle{}, editor_core::extensions::default_extensions(), clock);
}

// The page's cached state opened as a collaborative editor without a connection, the caret where plain_editor has
// it.
inline Editor collaborative_editor(std::size_t paragraphs = kPageParagraphs,
                                   const base::Clock& clock = base::real_clock()) {
  auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>());
  if (!store || !sync_lib::local_store::put_document_content(**store, "page", formatted_page_state(paragraphs))) {
    std::abort();
  }
  auto session = editor_headless::builder::build_collaborative_editor(editor_headless::builder::default_extensions(),
                                                                      "page", *store);
  if (!session) std::abort();
  Editor editor = Editor::new_collaborative(std::move(*session), {}, EditorStyle{}, clock);
  auto tr = editor.state.tr();
  tr.set_selection(editor_core::model::Selection::cursor(caret_position(editor.state.doc())));
  editor.state = editor.state.apply(tr);
  return editor;
}

// The editor's frame alone: its element in a scroll area filling the window.
struct Page {
  Editor editor;
  varlo_bench::FrameTarget target{kPageWindow};

  explicit Page(Editor opened) : editor(std::move(opened)) { editor.set_viewport_width(kPageWindow.width); }
  // The view, reconciled and laid out.
  void build() {
    target.build(toolkit::scrollable(editor.view(nullptr, {}, editor::TagInputState{}, editor::TagScope{}, false, false))
                     .id(toolkit::Id{"page"})
                     .width(toolkit::Fill)
                     .height(toolkit::Fill));
  }
  void draw() { target.draw(); }
  void frame() {
    build();
    draw();
  }
};

}  // namespace editor_widgets::bench
