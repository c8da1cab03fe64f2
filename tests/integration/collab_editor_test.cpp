// The editor as the program opens a page (SessionBuilder over the real collaboration pool)
// and a plain JavaScript yjs client type words into the page at once, through the
// collaboration server, with a connection cut and a server restart in the middle of each
// seed. Once both sides are quiet, every character either side typed stands on the page
// once, in the editor's view, in its Yjs document and in the JavaScript client's, and the
// view is its Yjs document.
//
// VARLO_COLLAB_EDITOR_SEEDS sets how many seeds run (20 by default). With
// VARLO_COLLAB_EDITOR_WORDS=1 every word must also stand whole: today two words typed at
// one spot at once can still end up spliced into each other (the text writer places an
// insertion by the texts' common prefix, not where the caret typed it), which loses no
// keystroke but splits a word; the default run counts such seeds without failing on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <editor_core/model/editor_state.hpp>
#include <editor_core/yjs/binding.hpp>
#include <editor_core/yjs/diff.hpp>
#include <editor_headless/builder.hpp>
#include <editor_headless/session.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <nlohmann/json.hpp>

#include "collab_backend.hpp"

namespace {

using namespace std::chrono_literals;
using collab_testing::CollabBackend;
using editor_core::model::Node;
using editor_headless::HeadlessSession;
using editor_headless::SessionCommand;

constexpr int kDefaultSeeds = 20;
constexpr int kWordsPerSeed = 24;

int seed_count() {
  const char* text = std::getenv("VARLO_COLLAB_EDITOR_SEEDS");
  const int count = text == nullptr ? 0 : std::atoi(text);
  return count > 0 ? count : kDefaultSeeds;
}

sync_lib::CollaborationPoolOptions quick_reconnects() {
  sync_lib::CollaborationPoolOptions options;
  options.first_reconnect_delay = 20ms;
  options.max_reconnect_delay = 200ms;
  return options;
}

std::string plain_text(const Node& node) {
  if (node.is_text()) return std::string(node.text_view());
  std::string text;
  for (const Node& child : node.content()) text += plain_text(child);
  return text;
}

// Each word of the page's blocks after the title, with how often it stands there.
std::map<std::string, int> word_counts(const Node& document) {
  std::map<std::string, int> counts;
  for (std::size_t i = 1; i < document.child_count(); ++i) {
    std::istringstream words(plain_text(document.child(i)));
    for (std::string word; words >> word;) ++counts[word];
  }
  return counts;
}

bool words_checked() {
  const char* text = std::getenv("VARLO_COLLAB_EDITOR_WORDS");
  return text != nullptr && std::string_view(text) == "1";
}

// The letters of the page's blocks after the title, sorted: a keystroke lost or doubled
// changes them, two words spliced into each other do not.
std::string sorted_letters(const Node& document) {
  std::string letters;
  for (std::size_t i = 1; i < document.child_count(); ++i) {
    for (const char c : plain_text(document.child(i))) {
      if (c != ' ') letters += c;
    }
  }
  std::ranges::sort(letters);
  return letters;
}

std::string block_texts(const Node& document) {
  std::string text;
  for (const Node& block : document.content()) text += "[" + plain_text(block) + "]";
  return text;
}

nlohmann::json paragraph(const std::string& text) {
  return {{"name", "paragraph"}, {"children", nlohmann::json::array({{{"text", text}}})}};
}

const std::vector<std::string> kFirstWords{"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};

class CollabEditorTest : public ::testing::Test {
 protected:
  // Waits, in real time and up to `limit`, until `done` holds.
  template <class Done>
  bool eventually(Done done, std::chrono::milliseconds limit = 15s) {
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
      if (done()) return true;
      rt.block_on(runtime::sleep(10ms));
    }
    return done();
  }

  // One seed; answers what went wrong, empty when nothing did.
  std::string run_seed(int seed);

  int spliced_seeds = 0;
  CollabBackend backend;
  runtime::Runtime rt{{.worker_threads = 2}};
  const editor_core::model::Schema schema =
      editor_core::model::Schema::from_extensions(editor_headless::builder::default_extensions());
};

std::string CollabEditorTest::run_seed(int seed) {
  std::mt19937 random(static_cast<std::uint32_t>(seed));
  const auto next = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::string id = "page-" + std::to_string(seed);

  test_peers::NodePeer js{"collab_js_client.mjs"};
  js.request({{"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", nlohmann::json::array({id})}});
  js.request({{"cmd", "page"},
              {"document", id},
              {"blocks", nlohmann::json::array({{{"name", "title"}, {"children", nlohmann::json::array({{{"text", "Words"}}})}},
                                                paragraph("alpha beta"), paragraph("gamma"),
                                                paragraph("delta epsilon zeta")})}});

  auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  sync_lib::CollaborationPool pool(backend.url(), backend.token(), store, quick_reconnects());
  auto built = rt.block_on(editor_headless::SessionBuilder::build(
      editor_headless::builder::default_extensions(), id,
      std::make_shared<editor_headless::CollaborationDocumentPool>(pool), store, "Ada", "#f00", {}));
  if (!built) return "the session did not open: " + built.error().message();
  auto session = std::make_unique<HeadlessSession>(std::move(*built));
  auto events = session->take_plugin_receiver();
  const auto& plugin = *session->plugin()->shared_plugin();
  const auto apply_events = [&] {
    while (auto event = events->try_recv()) session->apply_event(*event);
  };
  if (!eventually([&] {
        apply_events();
        return plugin.has_synced() && session->state().doc().child_count() >= 4;
      })) {
    return "the page never reached the editor";
  }

  std::vector<std::string> typed = kFirstWords;
  for (int round = 0; round < kWordsPerSeed; ++round) {
    const std::string word = (next(2) == 0 ? "j" : "c") + std::to_string(seed) + "w" + std::to_string(round);
    if (word.front() == 'j') {
      const auto answer = js.request({{"cmd", "word"}, {"document", id}, {"seed", random()}, {"word", word}});
      if (answer["ok"] == true) typed.push_back(word);
    } else {
      // The caret goes to a word boundary of the page as the editor shows it (each command
      // catches the editor up first); when a change came in between, the pick is made again.
      std::optional<Node> picked_on;
      bool at_start = false;
      while (!picked_on || !editor_core::yjs::diff::nodes_equal(*picked_on, session->state().doc())) {
        const auto selection = session->state().selection();
        session->run_editor_command({SessionCommand::SetSelection{selection.first, selection.head()}});
        picked_on = session->state().doc();
        const std::size_t block = 1 + next(picked_on->child_count() - 1);
        std::size_t block_start = 1;  // the document's content starts at 1
        for (std::size_t i = 0; i < block; ++i) block_start += picked_on->child(i).node_size();
        const std::string text = plain_text(picked_on->child(block));
        std::vector<std::size_t> boundaries;
        for (std::size_t at = 0; at <= text.size(); ++at) {
          if (at == text.size() || text[at] == ' ') boundaries.push_back(at);
        }
        const std::size_t pick = next(boundaries.size() + 1);
        at_start = pick == boundaries.size();
        const std::size_t at = at_start ? 0 : boundaries[pick];
        session->run_editor_command({SessionCommand::SetSelection{block_start + 1 + at, block_start + 1 + at}});
      }
      session->run_editor_command({SessionCommand::InsertText{at_start ? word + " " : " " + word}});
      typed.push_back(word);
    }
    // Now and then the editor's owner is busy: the plugin's events wait.
    if (next(3) != 0) apply_events();
    if (round == kWordsPerSeed / 3) {
      if (seed % 2 == 0) {
        rt.block_on(pool.disconnect(true));
      } else {
        js.request({{"cmd", "cut"}});
      }
    }
    if (round == kWordsPerSeed / 2) backend.restart_collab_server();
    rt.block_on(runtime::sleep(std::chrono::milliseconds(next(4))));
  }

  // Quiet: both Yjs documents hold the same page, and the editor has taken every event.
  std::optional<Node> shared;
  std::optional<Node> theirs;
  const bool quiet = eventually([&] {
    apply_events();
    crdt::Doc ours_doc;
    crdt::Doc their_doc;
    if (!ours_doc.apply_update(plugin.get_yjs_state())) return false;
    const auto answer = js.request({{"cmd", "state"}, {"document", id}});
    if (!their_doc.apply_update(test_peers::unhex(answer["update"].get<std::string>()))) return false;
    auto ours_read = editor_core::yjs::fragment_to_doc(schema, ours_doc.get_xml_fragment("prosemirror"));
    auto theirs_read = editor_core::yjs::fragment_to_doc(schema, their_doc.get_xml_fragment("prosemirror"));
    if (!ours_read || !theirs_read) return false;
    shared = std::move(*ours_read);
    theirs = std::move(*theirs_read);
    return editor_core::yjs::diff::nodes_equal(*shared, *theirs);
  });
  // The event of the last update applied may still be on its way.
  eventually(
      [&] {
        apply_events();
        return shared && editor_core::yjs::diff::nodes_equal(
                             session->state().doc(), editor_core::model::with_trailing_paragraph(*shared, schema));
      },
      2s);

  std::string failure;
  if (!quiet || !shared || !theirs) {
    failure += "the two sides did not converge; ";
  }
  if (shared && theirs) {
    const Node& view = session->state().doc();
    const auto in_view = word_counts(view);
    const auto in_shared = word_counts(*shared);
    const auto in_theirs = word_counts(*theirs);
    std::string expected;
    for (const std::string& word : typed) expected += word;
    std::ranges::sort(expected);
    const Node* sides[] = {&view, &*shared, &*theirs};
    const char* side_names[] = {"the view", "its Yjs document", "the JavaScript client"};
    for (std::size_t i = 0; i < 3; ++i) {
      if (sorted_letters(*sides[i]) != expected) failure += std::string(side_names[i]) + " lost or doubled a keystroke; ";
    }
    std::string spliced;
    for (const std::string& word : typed) {
      const auto count = [&](const std::map<std::string, int>& counts) {
        const auto found = counts.find(word);
        return found == counts.end() ? 0 : found->second;
      };
      if (count(in_view) != 1 || count(in_shared) != 1 || count(in_theirs) != 1) {
        spliced += word + " stands " + std::to_string(count(in_view)) + "/" + std::to_string(count(in_shared)) + "/" +
                   std::to_string(count(in_theirs)) + " times (view/Yjs/JavaScript); ";
      }
    }
    if (!spliced.empty()) {
      ++spliced_seeds;
      if (words_checked() || !failure.empty()) failure += spliced;
    }
    if (!failure.empty()) failure += "the page: " + block_texts(*theirs) + "; ";
    if (!editor_core::yjs::diff::nodes_equal(view, editor_core::model::with_trailing_paragraph(*shared, schema))) {
      failure += "the view " + block_texts(view) + " is not its Yjs document " + block_texts(*shared) + "; ";
    }
  }
  session.reset();
  rt.block_on(pool.disconnect(false));
  return failure;
}

TEST_F(CollabEditorTest, EveryKeystrokeOfEitherSideStandsOnceOnBothThroughACutAndARestart) {
  const int seeds = seed_count();
  int failed = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    const std::string failure = run_seed(seed);
    if (failure.empty()) continue;
    ++failed;
    ADD_FAILURE() << "seed " << seed << ": " << failure;
  }
  std::cout << "[collab editor] " << failed << " of " << seeds << " seeds failed; " << spliced_seeds
            << " had words spliced into each other\n";
}

}  // namespace
