// The collaboration pool against the collaboration server as the application uses it:
// tokens checked by the devserver, documents kept across a restart, and convergence of
// two C++ clients and a JavaScript client (yjs over ws) while connections are cut.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <random>

#include <base/log.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "collab_backend.hpp"

namespace {

using namespace std::chrono_literals;
using collab_testing::CollabBackend;
using collab_testing::DocBinding;
using sync_lib::CollaborationPool;

// Documents are compared as hex strings, the form in which the JavaScript client reports its
// update and state vector.
std::string hex(const std::vector<std::uint8_t>& bytes) { return test_peers::hex(bytes); }

// Retries start 20 ms apart and are capped at 200 ms, so many of them fit into the seconds that
// `eventually` allows.
sync_lib::CollaborationPoolOptions quick_reconnects() {
  sync_lib::CollaborationPoolOptions options;
  options.first_reconnect_delay = 20ms;
  options.max_reconnect_delay = 200ms;
  return options;
}

class CollabServerTest : public ::testing::Test {
 protected:
  // Waits, in real time and up to `limit`, until `done` holds.
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // Only the sleeps count towards `limit`: at 10 s there are 1000 looks, and whatever time
    // `done` itself takes comes on top.
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
      if (done()) return true;
      rt.block_on(runtime::sleep(10ms));
    }
    // One more look, because the state may have changed during the last sleep.
    return done();
  }

  // Members are destroyed in reverse order, so the runtime goes before the backend. Keep `backend`
  // first.
  CollabBackend backend;
  runtime::Runtime rt{{.worker_threads = 2}};
};

// The pool subscribes with a token whose time ran out a second ago, then gets a good one. Nothing
// subscribes or sends a sync step again after that, so the test passes only if the existing
// subscription picks the document up by itself.
TEST_F(CollabServerTest, DocumentRefusedForAnExpiredTokenSyncsAfterANewToken) {
  test_peers::NodePeer writer{"collab_js_client.mjs"};
  writer.request({{"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", {"d"}}});
  writer.request({{"cmd", "edit"}, {"document", "d"}, {"seed", 7}, {"count", 20}});
  const auto written = writer.request({{"cmd", "state"}, {"document", "d"}});

  base::LogCapture log{"sync_lib::collab_pool=debug"};
  CollaborationPool pool(backend.url(), backend.token(std::time(nullptr) - 1), nullptr, quick_reconnects());
  auto handle = rt.block_on(pool.subscribe("d"));
  ASSERT_TRUE(handle.has_value()) << handle.error().to_string();
  DocBinding binding(*handle, 1);
  rt.block_on(pool.send_sync_step1("d"));
  // Without this wait the two checks below would also hold simply because no answer had arrived
  // yet.
  ASSERT_TRUE(eventually([&] { return log.contains("DEBUG sync_lib::collab_pool: Received auth response for d"); }));
  // The refusal is the server's last word on the document on this connection.
  EXPECT_FALSE(binding.has_synced());
  EXPECT_EQ(binding.with_doc([](crdt::Doc& doc) { return doc.get_text("t").to_string(); }), "");

  rt.block_on(pool.update_auth_token(backend.token()));
  ASSERT_TRUE(rt.block_on(pool.warm_up()).has_value());
  ASSERT_TRUE(eventually([&] { return binding.has_synced(); }));
  binding.with_doc([&](crdt::Doc& doc) {
    EXPECT_EQ(doc.get_text("t").to_string(), written["text"]);
    EXPECT_EQ(doc.get_xml_fragment("prosemirror").to_string(), written["xml"]);
  });
  rt.block_on(pool.disconnect(false));
}

// One C++ client: its own pool (its own socket) and a bound document per id.
struct CppClient {
  // Client ids count up from `first_id`: with three documents the first client takes 1000 to 1002
  // and the second 2000 to 2002. Yjs identifies an insertion by client id and clock, so two
  // writers of one document must not share an id. Failures throw because gtest's ASSERT macros
  // cannot be used in a constructor.
  CppClient(runtime::Runtime& rt, const CollabBackend& backend, const std::vector<std::string>& ids, crdt::ClientId first_id)
      : pool(backend.url(), backend.token(), nullptr, quick_reconnects()) {
    for (const auto& id : ids) {
      auto handle = rt.block_on(pool.subscribe(id));
      if (!handle) throw std::runtime_error(handle.error().to_string());
      // Bindings are added in the order of `ids`, and the test relies on `documents[i]` belonging
      // to `ids[i]`.
      documents.push_back(std::make_unique<DocBinding>(*handle, first_id++));
      rt.block_on(pool.send_sync_step1(id));
    }
  }

  // Declared before `documents`, so that the bindings are destroyed while their pool still exists.
  CollaborationPool pool;
  std::vector<std::unique_ptr<DocBinding>> documents;
};

// Random text and XML edits of the kinds the JavaScript client makes.
void edit(crdt::Doc& doc, std::mt19937& random, int count) {
  // Some words have more UTF-8 bytes than characters ("déf" 4 and 3, "中文" 6 and 2), so offsets
  // counted in different units would not agree.
  static const char* const words[] = {"a", "bc", "déf", "中文", "ghij", " ", "k\n"};
  // Draws from 0 to n - 1. `n` must not be 0, since n - 1 would wrap around to the largest value;
  // hence the checks for empty text and fragments below.
  const auto next = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random); };
  for (int i = 0; i < count; ++i) {
    doc.transact([&](crdt::Transaction&) {
      auto text = doc.get_text("t");
      auto fragment = doc.get_xml_fragment("prosemirror");
      const auto length = text.length();
      switch (next(6)) {
        // The + 1 allows appending, and lets an empty text take its first word at 0.
        case 0: text.insert(next(length + 1), words[next(std::size(words))]); break;
        case 1:
          if (length > 0) {
            const auto at = next(length);
            // The length is cut to what is left: with 5 in the text and `at` 4, a draw of 3
            // removes just 1.
            text.remove(at, std::min<std::uint64_t>(1 + next(3), length - at));
          }
          break;
        case 2:
          if (length > 0) {
            const auto at = next(length);
            // In Yjs a null attribute takes the formatting away, so half of these edits clear bold
            // instead of setting it.
            text.format(at, std::min<std::uint64_t>(1 + next(4), length - at),
                        {{"bold", next(2) == 0 ? crdt::Any::boolean(true) : crdt::Any::null()}});
          }
          break;
        case 3: {
          auto paragraph = fragment.insert_element(next(fragment.length() + 1), next(2) == 0 ? "paragraph" : "heading").value();
          // The new element gets its text node as child 0, which is where case 4 looks for one to
          // type into.
          paragraph.insert_text(0).insert(0, words[next(std::size(words))]);
          break;
        }
        case 4: {
          if (fragment.length() == 0) break;
          const auto child = fragment.get(next(fragment.length()));
          if (!child || child->kind() != crdt::TypeKind::XmlElement) break;
          crdt::XmlElement element(child->branch());
          const auto inner = element.get(0);
          if (inner && inner->kind() == crdt::TypeKind::XmlText) {
            crdt::XmlText text_node(inner->branch());
            crdt::Attributes attributes;
            if (next(2) == 0) attributes.emplace_back("italic", crdt::Any::boolean(true));
            text_node.insert(next(text_node.length() + 1), words[next(std::size(words))], attributes);
          } else {
            // Reached when the element's first child is absent or is not a text node.
            element.set_attribute("level", std::to_string(1 + next(3)));
          }
          break;
        }
        case 5:
          if (fragment.length() > 0) fragment.remove(next(fragment.length()), 1);
          break;
      }
    });
  }
}

// The state vector alone is not enough: Yjs deletions do not advance it, so a missed deletion
// shows only in the update. Text and XML make a mismatch readable.
struct DocState {
  std::string update;
  std::string state_vector;
  std::string text;
  std::string xml;
  bool operator==(const DocState&) const = default;
};

DocState state_of(crdt::Doc& doc) {
  return {hex(doc.encode_state_as_update()), hex(doc.encode_state_vector()), doc.get_text("t").to_string(),
          doc.get_xml_fragment("prosemirror").to_string()};
}

std::ostream& operator<<(std::ostream& out, const DocState& state) {
  // PrintToString escapes line breaks, which one of the inserted words contains.
  return out << "{text " << testing::PrintToString(state.text) << ", xml " << testing::PrintToString(state.xml)
             << ", state vector " << state.state_vector << ", update " << state.update << "}";
}

TEST_F(CollabServerTest, TwoCppClientsAndAJavaScriptClientConvergeThroughCutsAndARestart) {
  const std::vector<std::string> ids{"c0", "c1", "c2"};
  test_peers::NodePeer js{"collab_js_client.mjs"};
  js.request({{"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", ids}});
  CppClient a(rt, backend, ids, 1000);
  CppClient b(rt, backend, ids, 2000);
  ASSERT_TRUE(eventually([&] {
    for (auto* client : {&a, &b}) {
      for (const auto& document : client->documents)
        if (!document->has_synced()) return false;
    }
    return true;
  }));

  // The seed differs from run to run and is printed on failure. It does not fix the whole run:
  // `edit` draws from the same generator, and how often depends on what has been delivered by
  // then.
  const auto seed = static_cast<std::uint32_t>(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto next = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    const auto document = next(ids.size());
    const int count = 1 + static_cast<int>(next(4));
    // Two cases of three go to the C++ clients and a coin picks between them, so each of the three
    // clients makes about a third of the edits.
    switch (next(3)) {
      case 0:
      case 1: {
        auto& client = next(2) == 0 ? a : b;
        client.documents[document]->with_doc([&](crdt::Doc& doc) { edit(doc, random, count); });
        break;
      }
      case 2:
        js.request({{"cmd", "edit"}, {"document", ids[document]}, {"seed", random()}, {"count", count}});
        break;
    }
    // A cut now and then, of one client's connection; it reconnects by itself.
    if (next(6) == 0) {
      switch (next(3)) {
        case 0: rt.block_on(a.pool.disconnect(true)); break;
        case 1: rt.block_on(b.pool.disconnect(true)); break;
        case 2: js.request({{"cmd", "cut"}}); break;
      }
    }
    // Rounds 0 to 20 are edited before the restart and the other 19 after it, without waiting for
    // anyone to reconnect.
    if (round == kRounds / 2) backend.restart_collab_server();
    rt.block_on(runtime::sleep(std::chrono::milliseconds(next(15))));
  }

  // For each document, index 0 is the first C++ client, 1 the second and 2 the JavaScript client.
  // They are read one after another, so a difference may only mean an update is still under way.
  const auto all_states = [&] {
    std::vector<std::vector<DocState>> states(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (auto* client : {&a, &b}) states[i].push_back(client->documents[i]->with_doc(state_of));
      const auto answer = js.request({{"cmd", "state"}, {"document", ids[i]}});
      // The values must follow the field order of `DocState`; all four are strings, so a swap
      // would still compile.
      states[i].push_back({answer["update"], answer["state_vector"], answer["text"], answer["xml"]});
    }
    return states;
  };
  const auto converged = [&] {
    for (const auto& states : all_states()) {
      if (states[0] != states[1] || states[0] != states[2]) return false;
    }
    return true;
  };
  // The result is asserted only after the loop below, so that a failure first names the documents
  // and clients that differ.
  const bool has_converged = eventually(converged, 15s);
  const auto states = all_states();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(states[i][0], states[i][2]) << ids[i] << " (first C++ client, JavaScript client)";
    EXPECT_EQ(states[i][1], states[i][2]) << ids[i] << " (second C++ client, JavaScript client)";
  }
  ASSERT_TRUE(has_converged);

  // What the server keeps is the same document: a prefetch into a fresh store reads it.
  base::LogCapture log{"sync_lib::collab_pool=info"};
  // The store starts empty and `reader` has made no edits, so what it holds afterwards came from
  // the server.
  auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  CollaborationPool reader(backend.url(), backend.token(), store, quick_reconnects());
  rt.block_on(sync_lib::request_document_prefetch(reader, store, ids));
  ASSERT_TRUE(eventually([&] { return log.contains("INFO sync_lib::collab_pool: Prefetch completed for all documents"); }));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // `.value()` unwraps the read itself; the check after it is whether the document is there at
    // all.
    const auto stored = sync_lib::local_store::get_document_content(*store, ids[i]).value();
    ASSERT_TRUE(stored.has_value()) << ids[i];
    crdt::Doc doc;
    ASSERT_TRUE(doc.apply_update(*stored).has_value());
    EXPECT_EQ(doc.get_text("t").to_string(), states[i][2].text) << ids[i];
    EXPECT_EQ(doc.get_xml_fragment("prosemirror").to_string(), states[i][2].xml) << ids[i];
    // `doc` only applies the stored update and never edits, so its own client id adds nothing to
    // the state vector.
    EXPECT_EQ(hex(doc.encode_state_vector()), states[i][2].state_vector) << ids[i];
  }

  for (auto* client : {&a, &b}) rt.block_on(client->pool.disconnect(false));
  rt.block_on(reader.disconnect(false));
}

}  // namespace
