// A session opened through the collaboration pool against @hocuspocus/server, with a
// JavaScript client (yjs, y-protocols, ws) on the same page: both see each other's edits
// and the client sees our presence; the session's end caches the page; a page holding an
// element this version does not know refuses edits and stays intact for the client.
#include <editor_headless/builder.hpp>

#include "session_fixture.hpp"

#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <chrono>

namespace editor_headless {
namespace {

using namespace test;
using namespace std::chrono_literals;
using editor_core::yjs::test::plain_text;

class SessionPeerTest : public SessionFixture {
 public:
  // Applies events until the session's document satisfies `done`; false when none did in
  // about ten seconds.
  template <class Done>
  bool apply_until(HeadlessSession& session, editor_core::yjs::CollabEventReceiver& receiver, Done done) {
    for (int i = 0; i < 100; ++i) {
      auto event = receiver.recv_for(100ms);
      if (!event) continue;
      session.apply_event(*event);
      if (done(session.state().doc())) return true;
    }
    return false;
  }
  // Asks the peer until `done` holds for its answer, up to about ten seconds.
  template <class Done>
  nlohmann::json wait_for(const nlohmann::json& request, Done done) {
    nlohmann::json answer;
    for (int i = 0; i < 200; ++i) {
      answer = server.request(request);
      if (done(answer)) break;
      rt.block_on(runtime::sleep(50ms));
    }
    return answer;
  }

  test_peers::NodePeer server{"hocuspocus_peer.mjs"};
  runtime::Runtime rt{{.worker_threads = 1}};
};

TEST_F(SessionPeerTest, EditsPresenceAndTheCacheGoBothWays) {
  const int port = server.read_json_line()["port"];
  sync_lib::CollaborationPool collab("ws://127.0.0.1:" + std::to_string(port), "tok", store);
  ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, "page-1", builder::seed_new_document("Plan")));

  auto built = rt.block_on(SessionBuilder::build(builder::default_extensions(), "page-1",
                                                 std::make_shared<CollaborationDocumentPool>(collab), store, "Ada",
                                                 "#f00", {}));
  ASSERT_TRUE(built) << built.error().message();
  auto session = std::make_unique<HeadlessSession>(std::move(*built));
  auto receiver = session->take_plugin_receiver();
  ASSERT_TRUE(receiver);

  // The cached page reaches the server after the first sync and the client from there.
  server.request({{"cmd", "client_open"}, {"document", "page-1"}});
  auto xml = wait_for({{"cmd", "client_xml"}, {"document", "page-1"}},
                      [](const auto& answer) { return answer["xml"].template get<std::string>().find("Plan") != std::string::npos; });
  ASSERT_NE(xml["xml"].get<std::string>().find("<title>Plan</title>"), std::string::npos) << xml.dump();

  server.request({{"cmd", "client_block_insert"}, {"document", "page-1"}, {"block", 1}, {"offset", 0}, {"text", "from js"}});
  ASSERT_TRUE(apply_until(*session, *receiver, [](const editor_core::model::Node& document) {
    return document.child_count() > 1 && plain_text(document.child(1)) == "from js";
  }));

  session->run_editor_command({SessionCommand::SetSelection{100, 100}});
  EXPECT_FALSE(session->run_editor_command({SessionCommand::InsertText{" and here"}}).presence_only);
  xml = wait_for({{"cmd", "client_xml"}, {"document", "page-1"}},
                 [](const auto& answer) { return answer["xml"].template get<std::string>().find("and here") != std::string::npos; });
  // Typed at the end of the page: into the empty paragraph that follows the last block.
  EXPECT_NE(xml["xml"].get<std::string>().find("<paragraph>from js</paragraph><paragraph> and here</paragraph>"),
            std::string::npos)
      << xml.dump();
  const auto presence = wait_for({{"cmd", "client_presence"}, {"document", "page-1"}},
                                 [](const auto& answer) { return !answer["states"].empty(); });
  EXPECT_NE(presence.dump().find("Ada"), std::string::npos) << presence.dump();

  // The end caches what the page holds and indexes it.
  const auto state = session->plugin()->shared_plugin()->get_yjs_state();
  session.reset();
  const auto cached = memory->get(KvTable::DocumentContent, key_of("page-1"));
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ(**cached, state);
  const auto record = stored(KvTable::DocumentSearchIndex);
  ASSERT_TRUE(record);
  EXPECT_NE(record->find(R"("title":"Plan")"), std::string::npos) << *record;

  // Opened again, an element this version does not know arrives: the page refuses edits
  // and the client's copy stays whole.
  auto reopened = rt.block_on(SessionBuilder::build(builder::default_extensions(), "page-1",
                                                    std::make_shared<CollaborationDocumentPool>(collab), store, "Ada",
                                                    "#f00", {}));
  ASSERT_TRUE(reopened) << reopened.error().message();
  session = std::make_unique<HeadlessSession>(std::move(*reopened));
  server.request({{"cmd", "client_element"}, {"document", "page-1"}, {"index", 2}, {"name", "mystery"}});
  for (int i = 0; i < 200 && !session->plugin()->shared_plugin()->is_unreadable(); ++i) rt.block_on(runtime::sleep(50ms));
  ASSERT_TRUE(session->plugin()->shared_plugin()->is_unreadable());
  EXPECT_TRUE(session->run_editor_command({SessionCommand::InsertText{"lost?"}}).presence_only);
  EXPECT_TRUE(session->run_editor_command({SessionCommand::Key{"Backspace"}}).presence_only);
  rt.block_on(runtime::sleep(200ms));
  xml = server.request({{"cmd", "client_xml"}, {"document", "page-1"}});
  EXPECT_NE(xml["xml"].get<std::string>().find("<title>Plan</title><paragraph>from js</paragraph><mystery></mystery>"
                                                "<paragraph> and here</paragraph>"),
            std::string::npos)
      << xml.dump();
  session.reset();
  rt.block_on(collab.disconnect(false));
}

}  // namespace
}  // namespace editor_headless
