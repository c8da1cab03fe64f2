// Each document tool called through its entry on a cached session of a 1 MB page with a
// 2,000-row table, the collaboration plugin active (every edit is encoded as a Yjs update
// for the server), beside the same kind of edit as one bare transaction on a plugin-less
// state of the same page. Tools that grow the page (rows, inserted paragraphs) run a fixed
// number of calls; the toggles and swaps alternate so the page stays the same size.
#include <agent_tools/document_manager.hpp>
#include <agent_tools/tools/edit.hpp>
#include <agent_tools/tools/edit_tools.hpp>
#include <agent_tools/tools/read.hpp>
#include <agent_tools/tools/table_tools.hpp>

#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/step.hpp>
#include <editor_core/model/transaction.hpp>
#include <editor_core/yjs/plugin.hpp>

#include <runtime/runtime.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "large_document.hpp"

#include <fake_pool.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using agent_tools::DocumentManager;
using agent_tools::ToolError;
using nlohmann::json;

constexpr const char* kPage = "a1b2c3d4-e5f6-7890-abcd-ef1234567890";
// The rows are labelled "Row 0" to "Row 1999", and the table benchmarks below anchor on labels
// near the top of that range. A smaller count would leave those anchors without a match.
constexpr int kRows = 2'000;

// Built once and used by both sides, so the bare transaction and the tools start from the same
// content.
const editor_core::model::Node& page_document() {
  static const editor_core::model::Node document = agent_tools_bench::build_large_document(kRows);
  return document;
}

using Tool = runtime::Task<std::expected<std::string, ToolError>> (*)(DocumentManager&, std::string);

class ToolPage {
 public:
  ToolPage() {
    // This plugin only turns the page into Yjs state and ends with the constructor.
    editor_core::yjs::CollaborationPlugin plugin(editor_core::test::schema());
    if (!plugin.populate_from_doc(page_document())) std::abort();
    // The fake server must hold the page before the first call below opens it.
    pool_->server_page = plugin.get_yjs_state();
    auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>());
    if (!store) std::abort();
    manager_ = std::make_unique<DocumentManager>(
        agent_tools::DocumentSessionInputs{.pool = pool_, .local_store = std::move(*store)});
    // A title call without new_title, made to open the page so that later calls find the session
    // cached.
    if (!call(&agent_tools::tools::edit::document_title, json::object())) std::abort();
  }

  // The arguments come by value, so adding the document id leaves the caller's JSON alone.
  std::expected<std::string, ToolError> call(Tool tool, json arguments) {
    arguments["document_id"] = kPage;
    return rt_.block_on(tool(*manager_, arguments.dump()));
  }
  // What the plugin sent: read away between calls, as the pool's writer would.
  void drain() {
    // Checks that a channel exists, then reads until try_recv has nothing left. Without this the
    // updates of every edit would pile up over the run.
    while (pool_->updates && pool_->updates->try_recv()) {
    }
  }

 private:
  runtime::Runtime rt_{{.worker_threads = 0, .start_paused = true}};
  std::shared_ptr<editor_headless::test::FakePool> pool_ = std::make_shared<editor_headless::test::FakePool>();
  // Declared last, so the manager goes away while the runtime and the pool still exist.
  std::unique_ptr<DocumentManager> manager_;
};

// One page serves every tool benchmark, so edits left by one are there for the next. Search texts
// and anchors must still match after any of the others has run.
ToolPage& page() {
  static ToolPage opened;
  return opened;
}

// Runs `tool` with the arguments of its call number `calls` (counted over every run of the
// benchmark, so that alternating edits stay in step with the page); every call must succeed.
template <class Arguments>
void run_tool(benchmark::State& state, std::size_t& calls, Tool tool, Arguments arguments) {
  page();  // opened before the clock runs
  for (auto _ : state) {
    auto answer = page().call(tool, arguments(calls++));
    if (!answer) {
      state.SkipWithError(answer.error().render().c_str());
      return;
    }
    // Emptying the channel is the fake server's work, not the tool's, so the clock stops for it.
    state.PauseTiming();
    page().drain();
    state.ResumeTiming();
  }
}

void BM_BaselineBareTransaction(benchmark::State& state) {
  auto editor = editor_core::model::EditorState::create(page_document(), editor_core::test::schema());
  const auto text_type = editor.schema().find_node_type("text");
  // A plain local is enough here, unlike the static counters below: each run creates a new editor
  // state that holds "needle" again.
  bool swapped = false;
  for (auto _ : state) {
    const std::string_view from = swapped ? "pin" : "needle";
    // Neither word occurs elsewhere in the page, so the search passes the whole text before it
    // matches in the closing paragraph. That lookup is part of the measured time.
    const auto range = agent_tools::tools::edit::find_text_range(editor.doc(), 0, from);
    if (!range) std::abort();
    editor_core::model::Transaction tr = editor.tr();
    const std::string to = swapped ? "needle" : "pin";
    if (!tr.step(editor_core::model::ReplaceStep{range->from, range->to,
                                                 editor_core::model::Fragment({editor_core::model::Node::text(text_type, to)})})) {
      std::abort();
    }
    editor.apply_in_place(tr);
    swapped = !swapped;
  }
}

void BM_SearchDocument(benchmark::State& state) {
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::read::search_document, [](std::size_t) { return json{{"query", "The closing paragraph"}}; });
}
void BM_SearchDocumentFallback(benchmark::State& state) {
  static std::size_t calls = 0;
  // The page has no such phrase, only its first three words, so an exact match cannot answer the
  // query.
  run_tool(state, calls, &agent_tools::tools::read::search_document,
           [](std::size_t) { return json{{"query", "the closing paragraph of nothing"}}; });
}
void BM_ReplaceContentSwap(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count. If the first run makes one call, the page reads "at the end", and the next run must go
  // on with call 1, which searches for that.
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::edit::replace_content, [](std::size_t i) {
    return i % 2 == 0 ? json{{"search", "near the end"}, {"replacement", "at the end"}}
                      : json{{"search", "at the end"}, {"replacement", "near the end"}};
  });
}
void BM_ReplaceContentBlocks(benchmark::State& state) {
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::edit::replace_content, [](std::size_t i) {
    // The search text stops before the words that the swap benchmark changes, so it matches
    // whichever ending that one left.
    return i % 2 == 0 ? json{{"search", "holds **the needle**"}, {"replacement", "The closing paragraph holds **a pin**."}}
                      : json{{"search", "holds **a pin**"},
                             {"replacement", "The closing paragraph holds **the needle** near the end."}};
  });
}
void BM_InsertContentAfter(benchmark::State& state) {
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::edit::insert_content, [](std::size_t) {
    // Task lists stand at block numbers with i % 5 == 2, and 4997 is the last of these, so the
    // anchor lies near the end of the page. Its list's first item has other words after the
    // number, so only the second matches.
    return json{{"content", "An added *line*."}, {"position", "after"}, {"anchor", "Task 4997: send the summary"}};
  });
}
void BM_ToggleTask(benchmark::State& state) {
  static std::size_t calls = 0;
  // The same arguments each time: a toggle undoes itself on the next call, so the page keeps its
  // size.
  run_tool(state, calls, &agent_tools::tools::edit::toggle_task,
           [](std::size_t) { return json{{"task_text", "Task 4997: send the summary"}}; });
}
void BM_ToggleMark(benchmark::State& state) {
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::edit::toggle_mark, [](std::size_t i) {
    // Even calls set the mark and odd calls clear it, so no call asks for the state the text
    // already has.
    return json{{"text", "The closing paragraph"}, {"mark", "italic"}, {"enable", i % 2 == 0}};
  });
}
void BM_DocumentTitle(benchmark::State& state) {
  static std::size_t calls = 0;
  // The page starts as "Quarterly notes", so call 0 already changes the title, and so does each
  // call after it.
  run_tool(state, calls, &agent_tools::tools::edit::document_title,
           [](std::size_t i) { return json{{"new_title", i % 2 == 0 ? "Quarterly notes 2" : "Quarterly notes"}}; });
}
void BM_ModifyTableAddRow(benchmark::State& state) {
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::table::modify_table, [](std::size_t) {
    // The last row of the generated table, so new rows go in behind all the original ones.
    return json{{"operation", "add_row"}, {"anchor_text", "Row 1999"}, {"position", "after"}};
  });
}
void BM_ModifyTableAddRowWithValues(benchmark::State& state) {
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::table::modify_table, [](std::size_t) {
    // An anchor in the middle of the table, with one value for each of the three columns.
    return json{{"operation", "add_row"}, {"anchor_text", "Row 1000"}, {"position", "after"}, {"values", {"a", "b", "c"}}};
  });
}
void BM_UpdateTableCell(benchmark::State& state) {
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::table::update_table_cell, [](std::size_t i) {
    // The third cell starts as "open", so even calls find "open" and odd calls find the "closed"
    // written just before.
    return i % 2 == 0 ? json{{"row_anchor", "Row 1998"}, {"search", "open"}, {"new_value", "closed"}}
                      : json{{"row_anchor", "Row 1998"}, {"search", "closed"}, {"new_value", "open"}};
  });
}
void BM_AddTableEntry(benchmark::State& state) {
  static std::size_t calls = 0;
  run_tool(state, calls, &agent_tools::tools::table::add_table_entry,
           [](std::size_t) { return json{{"values", {"Row new", "Zürich 0", "open"}}}; });
}

}  // namespace

BENCHMARK(BM_BaselineBareTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchDocumentFallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceContentSwap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceContentBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertContentAfter)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ToggleTask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToggleMark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentTitle)->Unit(benchmark::kMillisecond);
// Each call adds a row that stays, so the count is fixed to bound the growth. In a full run
// without repetitions the table goes from 2,000 to 2,030 rows here, to 2,060 in the next benchmark
// and to 2,090 in the last.
BENCHMARK(BM_ModifyTableAddRow)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ModifyTableAddRowWithValues)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_UpdateTableCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddTableEntry)->Unit(benchmark::kMillisecond)->Iterations(30);
