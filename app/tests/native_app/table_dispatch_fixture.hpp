// The application with a database open in the main pane: a real database controller over an in-memory local store
// (its table files in a folder of the test's own), the main pane's editor built offline, a clipboard that records
// what is written and gives what the test puts, and a paused runtime whose clock the test moves. Messages go through
// native_app::update as the program's loop hands them over.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <any>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "editor_core/providers/clipboard.hpp"
#include "editor_core_test/builders.hpp"
#include "native_app/native_app.hpp"
#include "runtime/runtime.hpp"
#include "support/offline_editor.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::native_app::test {

class FakeClipboard final : public editor_core::providers::ClipboardProvider {
 public:
  template <class T>
  using Result = editor_core::providers::ClipboardResult<T>;
  using Error = editor_core::providers::ClipboardError;

  Result<std::string> read_text() override {
    if (!text) return std::unexpected(Error{Error::Kind::SystemError, "no text on the clipboard"});
    return *text;
  }
  Result<editor_core::providers::ClipboardHtml> read_html() override {
    return std::unexpected(Error{Error::Kind::UnsupportedFormat, "no html"});
  }
  Result<void> write_text(const std::string& written) override {
    if (fails_writes) return std::unexpected(Error{Error::Kind::AccessDenied, "clipboard is locked"});
    text = written;
    return {};
  }
  Result<void> write_html(const std::string&, const std::string& written) override { return write_text(written); }
  Result<std::optional<std::vector<std::uint8_t>>> read_image() override { return std::nullopt; }
  Result<std::optional<editor_core::providers::ClipboardImage>> read_image_data() override { return std::nullopt; }
  Result<void> write_image(const editor_core::providers::ClipboardImage&) override { return {}; }

  std::optional<std::string> text;
  bool fails_writes = false;
};

inline std::string text_cell(std::string_view text) { return fmt::format(R"({{"type":"Text","value":"{}"}})", text); }

class TableDispatchTest : public ::testing::Test {
 public:
  TableDispatchTest()
      : folder(std::filesystem::temp_directory_path() / fmt::format("table-dispatch-test-{}-{}", ::getpid(), ++count)) {
    store = sync_lib::LocalStore::open(memory).value();
    database().controller.emplace(folder, store);
    database_id = store->create_database("col-1", "Projects", "org-1").value();
    EXPECT_TRUE(database().load_datasource(database_id));
    app.app_state.open_database_id = database_id;
    app.clipboard = clipboard;
    primary_column = database().columns.front().id;
  }
  ~TableDispatchTest() override {
    app.note_state.editor.reset();
    database().controller.reset();
    std::filesystem::remove_all(folder);
  }

  state::DatabaseState& database() { return app.app_state.database_state; }

  // A row of the table with its title; its id.
  std::string add_row(std::string_view title) {
    auto created = database().controller->create_row();
    EXPECT_TRUE(created);
    EXPECT_TRUE(database().controller->update_cell(created->row.id, primary_column, text_cell(title)));
    database().refresh_rows();
    return created->row.id;
  }
  std::string cell_of(std::string_view row_id, std::string_view column_id) {
    database().refresh_rows();
    const auto row = std::ranges::find(database().rows, row_id, &sync_lib::DatasourceRow::id);
    if (row == database().rows.end()) return "no row";
    const auto cell = std::ranges::find(row->cells, column_id, &sync_lib::RowCell::column_id);
    return cell == row->cells.end() || !cell->value_json ? "" : *cell->value_json;
  }

  void open_main_editor() {
    using namespace editor_core::test;
    app.note_state.editor = app_test::offline_editor_over(doc(title(text("Page"))), editor_core::model::Selection::text(1, 1));
    ASSERT_NE(app.note_state.editor, nullptr);
  }

  toolkit::Task send(AppMessage message) { return update(app, std::move(message)); }

  // Starts every action of the tasks, moves the paused clock on by `pause`, and returns the messages they yielded in
  // the order they came (widget operations and ready messages included as they are, without waiting).
  std::vector<AppMessage> yielded(std::vector<toolkit::Task> tasks, std::chrono::milliseconds pause) {
    std::mutex mutex;
    std::vector<AppMessage> messages;
    std::size_t expected = 0;
    for (auto& task : tasks) {
      for (auto& action : task.actions()) {
        auto deliver = [&, mapper = action.mapper](std::any message) {
          if (mapper) message = mapper(std::move(message));
          std::lock_guard lock(mutex);
          messages.push_back(std::any_cast<AppMessage>(std::move(message)));
        };
        if (auto* perform = std::get_if<toolkit::Task::Perform>(&action.kind)) {
          ++expected;
          perform->start(deliver);
        } else if (auto* ready = std::get_if<toolkit::Task::Message>(&action.kind)) {
          ++expected;
          deliver(ready->value);
        }
      }
    }
    rt.handle().advance(pause);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      {
        std::lock_guard lock(mutex);
        if (messages.size() == expected) break;
      }
      // A timer the runtime had not started yet when the clock moved waits for another step.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      rt.handle().advance(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(messages.size(), expected) << "tasks still running after the pause";
    return messages;
  }
  toolkit::Task send(DatabaseViewMessage::Value message) {
    return send(AppMessage{app_message::View{ViewMessage{DatabaseViewMessage{std::move(message)}}}});
  }

  static inline int count = 0;
  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 1, .start_paused = true, .auto_advance = false}};
  runtime::EnterGuard entered = rt.handle().enter();
  std::filesystem::path folder;
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  sync_lib::SharedLocalStore store;
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  NativeApp app;
  std::string database_id;
  std::string primary_column;
};

}  // namespace app::native_app::test
