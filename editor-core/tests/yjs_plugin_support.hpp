// A collaboration connection that records what the plugin sends, and an editor whose state
// carries a collaboration plugin, as the plugin tests drive them.
#pragma once

#include <editor_core/model/editor_state.hpp>
#include <editor_core/yjs/connection.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>

#include <base/clock.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor_core::yjs::test {

// The characters of a node's text nodes, in order.
inline std::string plain_text(const model::Node& node) {
  if (node.is_text()) return std::string(node.text_view());
  std::string out;
  for (const model::Node& child : node.content()) out += plain_text(child);
  return out;
}

class FakeConnection final : public CollabConnection {
 public:
  explicit FakeConnection(std::string name = "doc-1") : name_(std::move(name)) {}

  std::string document_name() const override { return name_; }
  // As the pool's handle: messages that came while no handler was installed go to the
  // next one first, in order, during its installation.
  void set_message_handler(MessageHandler handler) override {
    std::lock_guard lock(handler_mutex_);
    for (const auto& message : std::exchange(buffered_, {})) handler(message);
    message_handler_ = std::move(handler);
  }
  void set_status_handler(StatusHandler handler) override {
    std::lock_guard lock(handler_mutex_);
    status_handler_ = std::move(handler);
  }
  // A message from the server: handled now, or kept for the next handler.
  void deliver(std::vector<std::uint8_t> message) {
    std::lock_guard lock(handler_mutex_);
    if (message_handler_) {
      message_handler_(message);
    } else {
      buffered_.push_back(std::move(message));
    }
  }
  void report_status(CollabConnectionStatus status) {
    std::lock_guard lock(handler_mutex_);
    if (status_handler_) status_handler_(status);
  }
  std::expected<void, SendError> send_update(std::vector<std::uint8_t> update) override {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(SendError{"Connection handle is closed"});
    updates_.push_back(std::move(update));
    return {};
  }
  std::expected<void, SendError> send_awareness(std::vector<std::uint8_t> update) override {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(SendError{"Connection handle is closed"});
    awareness_.push_back(std::move(update));
    return {};
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  std::vector<std::vector<std::uint8_t>> take_awareness() {
    std::lock_guard lock(mutex_);
    return std::exchange(awareness_, {});
  }
  // The updates sent so far, taken out.
  std::vector<std::vector<std::uint8_t>> take_updates() {
    std::lock_guard lock(mutex_);
    return std::exchange(updates_, {});
  }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  // Held while a handler runs, as the pool holds its slot: separate from the sends' lock,
  // which handlers take.
  std::mutex handler_mutex_;
  MessageHandler message_handler_;
  StatusHandler status_handler_;
  std::vector<std::vector<std::uint8_t>> buffered_;
  std::vector<std::vector<std::uint8_t>> updates_;
  std::vector<std::vector<std::uint8_t>> awareness_;
  bool closed_ = false;
};

// An editor on `document` whose plugin was seeded with it, with undo enabled and time
// moved by hand. The owner's side of undo and redo installs the rebuilt document with the
// "undo-redo" meta, as the editor's owner does.
struct CollabEditor {
  explicit CollabEditor(const model::Node& document, std::size_t cursor,
                        std::shared_ptr<FakeConnection> link = std::make_shared<FakeConnection>())
      : plugin(std::make_shared<CollaborationPlugin>(editor_core::test::schema(), clock)), connection(std::move(link)) {
    (void)plugin->populate_from_doc(document);
    plugin->enable_undo();
    plugin->attach_connection(connection, false);
    state.emplace(model::EditorState::create(document, editor_core::test::schema(), std::pair{cursor, cursor},
                                             {plugin}));
  }

  void type(std::string_view text, std::chrono::milliseconds after = std::chrono::milliseconds(100)) {
    clock.advance(after);
    state->insert_text(text, {});
  }
  void apply(const model::Transaction& tr) { state->apply_in_place(tr); }

  bool install(const std::optional<UndoResult>& result) {
    if (!result) return false;
    model::Transaction tr = state->tr();
    tr.replace_document(result->doc);
    tr.set_selection(model::Selection::text(result->anchor, result->head));
    tr.set_meta("undo-redo", "true");
    state->apply_in_place(tr);
    return true;
  }
  bool undo() { return install(plugin->undo()); }
  bool redo() { return install(plugin->redo()); }

  // The text of the body's first paragraph (after the title).
  std::string text() const { return plain_text(state->doc().child(1)); }
  std::pair<std::size_t, std::size_t> selection() const { return {state->selection().first, state->selection().second}; }

  base::ManualClock clock;
  std::shared_ptr<CollaborationPlugin> plugin;
  std::shared_ptr<FakeConnection> connection;
  std::optional<model::EditorState> state;
};

}  // namespace editor_core::yjs::test
