// Closing a database row's page on a real sync client, controller and local store: the row's content mark, the
// SetDocHasContent operation read back from the operation log and its announcement, judged on page states that npm
// yjs wrote; and the people cache with its search.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "native_app/row_pages.hpp"
#include "state/app_state.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::native_app {
namespace {

using state::PersonEntry;
using ::testing::ElementsAre;

// Page states as npm yjs encodes them: a paragraph with a word, and a title alone.
struct PageStates {
  std::vector<std::uint8_t> with_content;
  std::vector<std::uint8_t> title_only;
};
// The static's initialiser runs the node script once per test process, and later calls from any
// test return the same bytes. The script prints a JSON object whose cases hold their update as hex
// text; at() throws if a case is missing.
const PageStates& page_states() {
  static const PageStates states = [] {
    const auto cases = nlohmann::json::parse(test_peers::run_node(test_peers::peer_script("yjs_bodies.mjs")));
    return PageStates{test_peers::unhex(cases.at("one word").at("update").get<std::string>()),
                      test_peers::unhex(cases.at("title only").at("update").get<std::string>())};
  }();
  return states;
}

class RowPagesTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, and memory stands between folder and client, so the
  // store exists when the client opens over it. The process id and the running count keep the
  // folders apart, both between test processes and between the tests of one process.
  RowPagesTest()
      : folder(std::filesystem::temp_directory_path() / fmt::format("row-pages-test-{}-{}", ::getpid(), ++count)),
        client(sync_lib::SyncClient::open(memory).value()) {
    app.sync_manager = std::make_shared<state::SyncManager>(client);
    database.controller.emplace(folder, client->local_store());
    const auto database_id = client->local_store()->create_database("col-1", "Projects", "org-1").value();
    EXPECT_TRUE(database.load_datasource(database_id));
    EXPECT_TRUE(database.controller->create_row());
    // The new row is in the controller only; the refresh brings it into database.rows, from which
    // the tests take their copy.
    database.refresh_rows();
    if (!database.rows.empty()) row = database.rows.front();
  }
  // The controller was built on the folder, so it is destroyed before the folder is deleted.
  ~RowPagesTest() override {
    database.controller.reset();
    std::filesystem::remove_all(folder);
  }

  // Writes the record straight into the local store, which adds no SetDocHasContent operation to
  // the log. The tests rely on that when they count operations or expect an empty log.
  void store_document(std::string id, bool has_content) {
    op_schema::Document document;
    document.id = std::move(id);
    document.title = "Row";
    document.has_body_content = has_content;
    ASSERT_TRUE(client->local_store()->put_document(document));
  }
  // The SetDocHasContent operations of the log, as "id flag".
  std::vector<std::string> logged_flags() const {
    std::vector<std::string> flags;
    const auto log = sync_lib::local_store::load_op_log(*client->local_store()).value();
    for (const auto& entry : log) {
      const auto& op = entry.entry.op;
      if (!op || !op->op) continue;
      if (const auto* set = std::get_if<op_schema::SetDocHasContent>(&*op->op)) {
        EXPECT_TRUE(base::is_uuid_text(entry.entry.undo_group_id));
        // A bool formats as true or false, so an entry reads like "doc-elsewhere true".
        flags.push_back(fmt::format("{} {}", set->id, set->has_content));
      }
    }
    return flags;
  }
  // Sets just the two ids that mark a page as open and loads nothing. The row id is that of the
  // fixture's row even when the document is a different one.
  void open_page(const std::string& document_id) {
    database.open_row_page_row_id = row.id;
    database.open_row_page_document_id = document_id;
  }

  static inline int count = 0;
  std::filesystem::path folder;
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  sync_lib::SharedSyncClient client;
  state::AppState app;
  // A reference into app, so what close_row_page changes through app can be read here directly.
  state::DatabaseState& database = app.database_state;
  sync_lib::DatasourceRow row;
};

TEST_F(RowPagesTest, ClosingAPageStoresItsContentFlagOnlyWhenItDiffers) {
  const auto& states = page_states();
  struct Case {
    std::string name;
    // The document's stored flag; none when it is not stored.
    std::optional<bool> stored;
    bool is_loaded_row;
    bool page_has_content;
    bool submits;
  };
  const std::vector<Case> cases = {
      {"content on a row without a stored document", std::nullopt, true, true, true},
      {"content where the stored flag is off", false, true, true, true},
      {"content where the stored flag is on", true, true, true, false},
      {"title only where the flag is on", true, true, false, true},
      {"title only where the flag is off", false, true, false, false},
      {"a document that is no loaded row", false, false, true, true},
  };
  // The cases share one store and one log, so their order counts: the first needs the row's
  // document to be unstored, and the second already stores it.
  for (const auto& [name, stored, is_loaded_row, page_has_content, submits] : cases) {
    SCOPED_TRACE(name);
    const std::string document_id = is_loaded_row ? row.document_id : "doc-elsewhere";
    if (stored) store_document(document_id, *stored);
    // For a loaded row the mark starts opposite to what the close should leave: absent before a
    // page with content, present before a title alone. Otherwise a close that did nothing would
    // pass.
    database.row_documents_with_content.clear();
    if (is_loaded_row && !page_has_content) database.row_documents_with_content.insert(document_id);
    // Subscribing after store_document and just before the close limits the receiver to what this
    // case's close announces.
    auto announcements = client->local_change_keepalive().activate_cloned();
    const auto flags_before = logged_flags().size();

    open_page(document_id);
    close_row_page(app, page_has_content ? states.with_content : states.title_only);

    EXPECT_FALSE(database.open_row_page_row_id);
    EXPECT_FALSE(database.open_row_page_document_id);
    // The last case has content and submits an operation, yet gets no mark, because marks are kept
    // for documents of loaded rows.
    EXPECT_EQ(database.row_documents_with_content.contains(document_id), is_loaded_row && page_has_content);
    const auto flags = logged_flags();
    ASSERT_EQ(flags.size(), flags_before + (submits ? 1 : 0));
    if (submits) {
      EXPECT_EQ(flags.back(), fmt::format("{} {}", document_id, page_has_content));
    }
    // try_recv does not wait, so the announcement must already be there when close_row_page
    // returns.
    const auto announced = announcements.try_recv();
    // A document that is not stored is not announced.
    ASSERT_EQ(announced.has_value(), submits && stored.has_value());
    if (announced) {
      const auto* updated = std::get_if<sync_lib::sync_event::DocumentUpdated>(&announced->payload);
      ASSERT_NE(updated, nullptr);
      EXPECT_EQ(updated->document.id, document_id);
      EXPECT_EQ(updated->document.has_body_content, page_has_content);
    }
    // The flag as the store keeps it now.
    if (stored) {
      // This holds for the cases that submit nothing too: there the stored flag already equalled
      // the page's.
      EXPECT_EQ(sync_lib::local_store::get_document(*client->local_store(), document_id).value()->has_body_content,
                page_has_content);
    }
  }
}

TEST_F(RowPagesTest, WithoutAPageStateOrASyncManagerOnlyThePageCloses) {
  store_document(row.document_id, false);
  open_page(row.document_id);
  close_row_page(app, std::nullopt);
  EXPECT_FALSE(database.open_row_page_document_id);
  EXPECT_TRUE(logged_flags().empty());
  EXPECT_EQ(row_page_yjs_state(nullptr), std::nullopt);

  // The mark follows the page without a sync manager; nothing is stored.
  app.sync_manager.reset();
  open_page(row.document_id);
  // The stored flag is off and the page has content, which submits an operation in the second case
  // of the test above. Here the missing manager is what holds it back.
  close_row_page(app, page_states().with_content);
  EXPECT_TRUE(database.row_documents_with_content.contains(row.document_id));
  // The log is read through the fixture's own client, which stays alive after the app's sync
  // manager is gone.
  EXPECT_TRUE(logged_flags().empty());
}

TEST(PeopleCache, MergesInOrderAndMatchesLowerCasedNames) {
  state::DatabaseState database;
  database.merge_people(std::vector<PersonEntry>{{"u1", "Blue Heron", "https://img.example/1.png"},
                                                 {"u2", "Ada", std::nullopt}});
  // Known people are renamed in place and keep an avatar the incoming entry lacks; new ones are appended.
  database.merge_people(std::vector<PersonEntry>{{"u2", "Ada Lovelace", "https://img.example/2.png"},
                                                 {"u3", "Heronimo", std::nullopt},
                                                 {"u1", "Blue Heron II", std::nullopt}});
  const auto names = [](const std::vector<PersonEntry>& people) {
    std::vector<std::string> out;
    for (const auto& person : people) out.push_back(person.user_id + ":" + person.name);
    return out;
  };
  EXPECT_THAT(names(database.people_cache), ElementsAre("u1:Blue Heron II", "u2:Ada Lovelace", "u3:Heronimo"));
  EXPECT_EQ(std::get<std::string>(*database.people_cache[0].avatar), "https://img.example/1.png");
  EXPECT_EQ(std::get<std::string>(*database.people_cache[1].avatar), "https://img.example/2.png");

  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // Names are lower-cased for the comparison but the query is taken as given, so a caller has to
  // lower it first: "HER" finds nothing, while "her" is found inside "blue heron ii" and
  // "heronimo". An empty query matches every person, in cache order.
  const std::vector<Case> cases = {
      {"her", {"u1:Blue Heron II", "u3:Heronimo"}},
      {"heron ii", {"u1:Blue Heron II"}},
      {"", {"u1:Blue Heron II", "u2:Ada Lovelace", "u3:Heronimo"}},
      {"HER", {}},
      {"zed", {}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(names(state::database_state::people_matching(database.people_cache, query)), expected);
  }
}

}  // namespace
}  // namespace app::native_app
