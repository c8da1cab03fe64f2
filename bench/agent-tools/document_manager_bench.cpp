// The document manager's call on a cached session of a 1 MB page: with nothing buffered,
// and with remote changes buffered since the last call (each arrives as the whole page
// after the change, and each is applied in turn), beside the tool's own read of the page
// (document_text) as the baseline. The server is a fake pool; the remote changes come from
// a second Yjs copy of the page.
#include <agent_tools/document_manager.hpp>
#include <agent_tools/tools/edit.hpp>

#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/plugin.hpp>

#include <crdt/doc.hpp>
#include <runtime/runtime.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "large_document.hpp"

#include <fake_pool.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using agent_tools::DocumentAccess;
using agent_tools::ToolError;
using editor_headless::HeadlessSession;

constexpr const char* kPage = "a1b2c3d4-e5f6-7890-abcd-ef1234567890";

std::expected<std::size_t, ToolError> read_page(HeadlessSession& session) {
  return agent_tools::tools::edit::document_text(session.state().doc().content().nodes()).size();
}

class OpenPage {
 public:
  OpenPage() {
    editor_core::yjs::CollaborationPlugin plugin(editor_core::test::schema());
    if (!plugin.populate_from_doc(agent_tools_bench::large_document())) std::abort();
    const auto state = plugin.get_yjs_state();
    if (!remote_.apply_update(state)) std::abort();
    pool_->server_page = state;
    auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>());
    if (!store) std::abort();
    manager_ = std::make_unique<agent_tools::DocumentManager>(
        agent_tools::DocumentSessionInputs{.pool = pool_, .local_store = std::move(*store)});
    if (!open()) std::abort();
  }

  std::expected<std::size_t, ToolError> open() {
    return rt_.block_on(manager_->open_document(kPage, DocumentAccess::Read, read_page));
  }
  // Another collaborator adds `count` paragraphs at the end, one update each.
  void buffer_remote_changes(int count) {
    for (int i = 0; i < count; ++i) {
      const auto before = remote_.encode_state_vector();
      remote_.transact([&](crdt::Transaction&) {
        crdt::XmlFragment fragment = editor_core::yjs::root_fragment(remote_);
        fragment.insert_element(fragment.length(), "paragraph");
      });
      pool_->deliver_page(remote_.encode_state_as_update(before));
    }
  }

 private:
  runtime::Runtime rt_{{.worker_threads = 0, .start_paused = true}};
  std::shared_ptr<editor_headless::test::FakePool> pool_ = std::make_shared<editor_headless::test::FakePool>();
  crdt::Doc remote_;
  std::unique_ptr<agent_tools::DocumentManager> manager_;
};

OpenPage& page() {
  static OpenPage opened;
  return opened;
}

void BM_BaselineDocumentText(benchmark::State& state) {
  const auto& blocks = agent_tools_bench::large_document().content().nodes();
  for (auto _ : state) benchmark::DoNotOptimize(agent_tools::tools::edit::document_text(blocks));
  state.counters["bytes"] = static_cast<double>(agent_tools::tools::edit::document_text(blocks).size());
}

void BM_OpenCachedAndRead(benchmark::State& state) {
  page();  // opened before the clock runs
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto read = page().open();
    if (!read) std::abort();
    bytes = *read;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_OpenCachedAfterRemoteChanges(benchmark::State& state) {
  page();
  for (auto _ : state) {
    state.PauseTiming();
    page().buffer_remote_changes(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    auto read = page().open();
    if (!read) std::abort();
    benchmark::DoNotOptimize(read);
  }
}

BENCHMARK(BM_BaselineDocumentText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCachedAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCachedAfterRemoteChanges)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
