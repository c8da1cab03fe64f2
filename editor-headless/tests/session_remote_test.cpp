// Remote changes meeting local commands in a session: whatever the order in which a
// collaborator's update, the session's own commands and the plugin's event about the update
// come, every word typed on either side stays once in the editor and in the shared
// document, and the editor shows the shared document.
#include <editor_headless/session.hpp>

#include "session_fixture.hpp"

#include <editor_core/model/editor_state.hpp>
#include <editor_core/yjs/diff.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace editor_headless {
namespace {

using namespace test;
using editor_core::model::Node;

// How often `word` stands as a whole word in `text`.
int word_count(const std::string& text, const std::string& word) {
  std::istringstream words(text);
  int count = 0;
  for (std::string token; words >> token;) count += token == word;
  return count;
}

std::string block_texts(const Node& document) {
  std::string text;
  for (const Node& block : document.content()) text += editor_core::yjs::test::plain_text(block) + "\n";
  return text;
}

// The end of the content of top-level block `index` (the document's content starts at 1).
std::size_t block_end(const Node& document, std::size_t index) {
  std::size_t position = 1;
  for (std::size_t i = 0; i < index; ++i) position += document.child(i).node_size();
  return position + 1 + document.child(index).content_size();
}

class SessionRemoteTest : public SessionFixture {
 public:
  struct Action {
    enum class Kind { Remote, Local, Events };
    Kind kind;
    std::size_t block = 0;
    std::string word;
  };

  void SetUp() override {
    SessionFixture::SetUp();
    peer.emplace(schema());
    session = open(doc(title("Plan"), p("one"), p("two")), false);
    events = session->take_plugin_receiver();
    ASSERT_TRUE(events);
    ASSERT_TRUE(peer->apply_cached_state(plugin().get_yjs_state()));
  }

  CollaborationPlugin& plugin() { return *session->plugin()->shared_plugin(); }

  // A collaborator appends " word" to block `index` of the page as it knows it (everything
  // the session sent so far) and the server passes the update on.
  void remote_types(std::size_t index, const std::string& word) {
    for (const auto& update : connection->take_updates()) ASSERT_TRUE(peer->apply_cached_state(update));
    const auto update = peer->edit_body([&](crdt::XmlFragment& body) {
      crdt::XmlElement block(body.get(index)->branch());
      crdt::XmlText text(block.get(0)->branch());
      text.insert(text.length(), " " + word);
    });
    connection->deliver(update_message(update));
  }

  // The user puts the caret at the end of block `index` as the editor shows it and types.
  void local_types(std::size_t index, const std::string& word) {
    const std::size_t end = block_end(session->state().doc(), index);
    session->run_editor_command({SessionCommand::SetSelection{end, end}});
    session->run_editor_command({SessionCommand::InsertText{" " + word}});
  }

  void apply_events() {
    while (auto event = events->try_recv()) session->apply_event(*event);
  }

  void run(const std::vector<Action>& script) {
    for (const Action& action : script) {
      switch (action.kind) {
        case Action::Kind::Remote:
          remote_types(action.block, action.word);
          break;
        case Action::Kind::Local:
          local_types(action.block, action.word);
          break;
        case Action::Kind::Events:
          apply_events();
          break;
      }
    }
    apply_events();
  }

  std::unique_ptr<HeadlessSession> session;
  std::optional<editor_core::yjs::CollabEventReceiver> events;
  std::optional<CollaborationPlugin> peer;
};

TEST_F(SessionRemoteTest, EveryWordStaysOnceInTheEditorAndTheSharedDocument) {
  using Kind = Action::Kind;
  struct Case {
    std::string name;
    std::vector<Action> script;
  };
  const std::vector<Case> cases = {
      {"the event of a remote change is applied after a later local command",
       {{Kind::Remote, 2, "r1"}, {Kind::Local, 1, "l1"}, {Kind::Events}}},
      {"a command on a view without the received change, then another",
       {{Kind::Remote, 2, "r1"}, {Kind::Local, 1, "l1"}, {Kind::Local, 1, "l2"}, {Kind::Events}}},
      {"both type into the same block, events late",
       {{Kind::Remote, 1, "r1"}, {Kind::Local, 1, "l1"}, {Kind::Remote, 1, "r2"}, {Kind::Local, 1, "l2"},
        {Kind::Events}, {Kind::Local, 1, "l3"}}},
      {"events in time",
       {{Kind::Remote, 2, "r1"}, {Kind::Events}, {Kind::Local, 1, "l1"}, {Kind::Remote, 1, "r2"}, {Kind::Events},
        {Kind::Local, 2, "l2"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    connection = std::make_shared<FakeConnection>("page-1");
    SetUp();
    run(test.script);

    auto shared = plugin().get_doc_from_ydoc();
    ASSERT_TRUE(shared) << shared.error().debug();
    const Node& view = session->state().doc();
    for (const Action& action : test.script) {
      if (action.kind == Kind::Events) continue;
      SCOPED_TRACE(action.word);
      EXPECT_EQ(word_count(block_texts(*shared), action.word), 1) << block_texts(*shared);
      EXPECT_EQ(word_count(block_texts(view), action.word), 1) << block_texts(view);
    }
    EXPECT_TRUE(editor_core::yjs::diff::nodes_equal(
        view, editor_core::model::with_trailing_paragraph(*shared, schema())))
        << block_texts(view) << "---\n" << block_texts(*shared);
  }
}

}  // namespace
}  // namespace editor_headless
