// The editor of a collaborative page against the collaboration server (devserver tokens, @hocuspocus/server) and a
// JavaScript client (yjs over ws) on the same page: text typed into the editor and Ctrl+B over it, both run
// through the editor's session, reach the client.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <editor_headless/builder.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "collab_backend.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_manager.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"

namespace editor_widgets::session_peer_test {
namespace {

using namespace std::chrono_literals;
using M = EditorMessage;

constexpr const char* kPage = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";

TEST(EditorSessionPeerTest, TypingAndCtrlBReachTheJavaScriptClient) {
  toolkit::ensure_gui_application();
  collab_testing::CollabBackend backend;
  test_peers::NodePeer client{"collab_js_client.mjs"};
  client.request({{"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", {kPage}}});

  runtime::Runtime rt{{.worker_threads = 1}};
  auto opened = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>());
  ASSERT_TRUE(opened);
  std::shared_ptr<sync_lib::LocalStore> store = std::move(*opened);
  // The page as this device cached it: it goes to the server at the first sync.
  ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, kPage,
                                                          editor_headless::builder::seed_new_document("Notes")));
  sync_lib::CollaborationPool pool{backend.url(), backend.token(), store};
  auto session = rt.block_on(editor_headless::SessionBuilder::build(
      editor_headless::builder::default_extensions(), kPage,
      std::make_shared<editor_headless::CollaborationDocumentPool>(pool), store, "Ada", "#ff0000", {}));
  ASSERT_TRUE(session) << session.error().message();
  std::optional<Editor> editor;
  editor.emplace(Editor::new_collaborative(std::move(*session), editor_manager::create_providers(), EditorStyle{}));

  // The body's paragraph starts after the title "Notes" (1 to 8); its text from 9.
  auto tr = editor->state.tr();
  tr.set_selection(editor_core::model::Selection::cursor(9));
  editor->state = editor->state.apply(tr);
  editor->update(EditorMessage{M::TextInput{"h\xC3\xA9llo"}});
  editor->update(EditorMessage{M::TextInput{" world"}});
  // Shift+Home selects back to the paragraph's start, Ctrl+B makes it bold.
  editor->update(EditorMessage{M::KeyPressed{toolkit::keyboard::Named::Home, {.shift = true}}});
  editor->update(EditorMessage{M::KeyPressed{std::string("b"), {.logo = true}}});

  const auto client_xml = [&] {
    return client.request({{"cmd", "state"}, {"document", kPage}})["xml"].get<std::string>();
  };
  const std::string expected = "<paragraph><bold>h\xC3\xA9llo world</bold></paragraph>";
  std::string xml = client_xml();
  for (int i = 0; i < 500 && xml.find(expected) == std::string::npos; ++i) {
    rt.block_on(runtime::sleep(20ms));
    xml = client_xml();
  }
  EXPECT_NE(xml.find("<title>Notes</title>"), std::string::npos) << xml;
  EXPECT_NE(xml.find(expected), std::string::npos) << xml;

  editor.reset();
  rt.block_on(pool.disconnect(false));
}

}  // namespace
}  // namespace editor_widgets::session_peer_test
