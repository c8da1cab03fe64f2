// Random editing through the editor's own commands, mirrored after every transaction
// into one Yjs document, with now and then a peer's edit that the editor takes in as a
// remote change: the document must always read back as the editor's, and the cached
// writer must produce exactly the updates of the uncached one.
#include "yjs_mirror.hpp"

#include <editor_core/core/editor_core.hpp>
#include <editor_core/core/remote_transaction.hpp>
#include <editor_core/extensions/extension.hpp>

#include <base/log.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <random>
#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::as_stored;
using test::Mirror;

// The XML texts of a tree, depth first.
void collect_texts(const crdt::XmlFragment& parent, std::vector<crdt::XmlText>& out) {
  for (const crdt::Shared& child : parent.children()) {
    if (child.kind() == crdt::TypeKind::XmlText) out.emplace_back(child.branch());
    if (child.kind() == crdt::TypeKind::XmlElement) collect_texts(crdt::XmlElement(child.branch()), out);
  }
}

TEST(YjsMirroring, RandomEditsReadBackAfterEveryTransaction) {
  const std::vector<std::string> typed = {"a", "b", " ", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "xy",
                                          "- ", "1. ", "[ ] ", "> ", "## ", "```", "---", "**b** ", "[l](https://l.example/)"};
  const std::vector<std::string> chords = {"Enter", "Enter", "Backspace", "Backspace", "Mod-b", "Mod-i", "Mod-u",
                                           "Mod-Shift-x", "Mod-e", "Mod-Shift-h", "Tab", "Shift-Tab", "Mod-Alt-2"};
  test_peers::NodePeer peer;
  // Mismatch replacements and refused steps log warnings by design; keep them out of the output.
  base::LogCapture quiet("error");
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto extensions = extensions::default_extensions();
    core::EditorCore core(extensions, model::EditorState::create(doc(title("Title"), p("start")), schema(), std::pair{8, 8}), {});
    Mirror cached(true);
    Mirror uncached(false);
    for (int step = 0; step < 250; ++step) {
      const std::size_t action = pick(11);
      if (action == 10) {
        // A peer types into some text; the editor reads the document back.
        crdt::Doc peer_doc(crdt::DocOptions{2});
        ASSERT_TRUE(peer_doc.apply_update(cached.doc().encode_state_as_update()));
        std::vector<crdt::XmlText> texts;
        collect_texts(root_fragment(peer_doc), texts);
        if (texts.empty()) continue;
        crdt::XmlText& target = texts[pick(texts.size())];
        target.insert(pick(target.length() + 1), "R");
        const auto update = peer_doc.encode_state_as_update(cached.doc().encode_state_vector());
        ASSERT_TRUE(cached.doc().apply_update(update));
        ASSERT_TRUE(uncached.doc().apply_update(update));
        auto remote = cached.read();
        ASSERT_TRUE(remote);
        core.state().apply_in_place(core::remote_doc_transaction(core.state(), *remote));
      } else if (action < 4) {
        core.insert_text(typed[pick(typed.size())]);
      } else if (action < 8) {
        core.run_command(chords[pick(chords.size())]);
      } else {
        const model::Node& current = core.state().doc();
        const std::size_t size = current.content_size();
        const std::size_t anchor = model::Selection::nearest_cursor_position(current, pick(size + 1), 1);
        const std::size_t head = action == 8 ? anchor : model::Selection::nearest_cursor_position(current, pick(size + 1), -1);
        model::Transaction tr = core.state().tr();
        tr.set_selection(model::Selection::text(anchor, head));
        core.state().apply_in_place(tr);
      }
      const model::Node& document = core.state().doc();
      ASSERT_TRUE(cached.sync(document)) << debug_string(document);
      ASSERT_TRUE(uncached.sync(document));
      auto read = cached.read();
      ASSERT_TRUE(read);
      ASSERT_EQ(*read, as_stored(document)) << "step " << step;
      ASSERT_EQ(cached.doc().encode_state_as_update(), uncached.doc().encode_state_as_update()) << "step " << step;
    }
    // npm yjs reads the same tree from the mirrored bytes.
    peer.request({{"cmd", "new"}, {"client", 20 + seed}});
    peer.request({{"cmd", "apply"}, {"update", test_peers::hex(cached.doc().encode_state_as_update())}});
    EXPECT_EQ(peer.request({{"cmd", "tree"}, {"root", "prosemirror"}})["xml"].get<std::string>(), cached.xml());
  }
}

}  // namespace
}  // namespace editor_core::yjs
