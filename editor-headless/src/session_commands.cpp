// The session's editing commands: typed text, keys, the assistant's selection, mark and
// task toggles. Each transaction goes through the editor state's plugins, so the
// collaboration plugin mirrors it.
#include <editor_headless/session.hpp>

#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core/model/step.hpp>
#include <editor_core/yjs/awareness.hpp>

#include <base/log.hpp>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace editor_headless {

namespace {

constexpr base::Logger kCommandLog{"editor_headless::session"};

using editor_core::model::EditorState;
using editor_core::model::Node;
using editor_core::model::Selection;

// The key strings the assistant's mark names stand for; names compare exactly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMarkKeys = {{
    {"bold", "Mod-b"},
    {"italic", "Mod-i"},
    {"code", "Mod-e"},
    {"underline", "Mod-u"},
    {"highlight", "Mod-Shift-h"},
    {"strikethrough", "Mod-Shift-x"},
}};

// The node that starts exactly at `position`.
std::optional<Node> node_at(const Node& document, std::size_t position) {
  // Walks down from the document, at each level entering the child whose range covers `position`.
  // Content starts at 1, after the document's own opening. With a title "Hi" of size 4 at 1, the
  // next block starts at 5: asking for 5 finds that block, while 4, the title's closing boundary,
  // finds nothing.
  const Node* parent = &document;
  std::size_t offset = 1;
  while (true) {
    const Node* containing = nullptr;
    for (const Node& child : parent->content()) {
      if (offset == position) return child;
      const std::size_t size = child.node_size();
      if (position < offset + size) {
        // A position inside a run of text starts no node, and text has no children to enter.
        if (child.is_text()) return std::nullopt;
        containing = &child;
        break;
      }
      offset += size;
    }
    if (containing == nullptr) return std::nullopt;
    parent = containing;
    // Steps over the opening boundary of the node just entered, to its first child.
    offset += 1;
  }
}

}  // namespace

std::size_t nearest_text_position(const Node& document, std::size_t position) {
  // Outside the document's content the position cannot be resolved: it stays.
  if (position < 1 || position > document.content_size() + 1) return position;
  // A block's opening boundary resolves into the block too: inside means in its content.
  const auto resolved = document.resolve(position);
  if (resolved.path.size() >= 2 && position >= resolved.starts[1] + 1) return position;
  // Reached for positions between blocks. With a title "Hi" at 1 and an empty paragraph at 5,
  // position 1 gives 2, the start of the title's content; 5 gives 6, inside the paragraph; and 7,
  // after the last block, gives 6 as well, the end of its content. A document without blocks
  // answers 1.
  std::size_t block_start = 1;
  std::size_t answer = 1;
  for (const Node& child : document.content()) {
    // Text directly in the document has no boundaries of its own, so it is passed by its size and
    // gives no answer.
    if (child.is_text()) {
      block_start += child.node_size();
      continue;
    }
    const std::size_t content = child.content_size();
    if (position <= block_start) return block_start + 1;
    answer = block_start + content + 1;
    // A block takes its content plus two boundaries: content 2 from start 1 puts the next block at
    // 5.
    block_start += content + 2;
    if (position < block_start) return answer;
  }
  return answer;
}

void HeadlessSession::normalise_selection() {
  const Selection& selection = core_.state().selection();
  const std::size_t from = selection.first;
  const std::size_t to = selection.head();
  const Node& document = core_.state().doc();
  const std::size_t moved_from = nearest_text_position(document, from);
  const std::size_t moved_to = nearest_text_position(document, to);
  // Nothing is applied when both ends are already in blocks, so ordinary typing makes no extra
  // selection transaction.
  if (moved_from == from && moved_to == to) return;
  editor_core::model::Transaction tr = core_.state().tr();
  tr.set_selection(Selection::text(moved_from, moved_to));
  core_.state().apply_in_place(tr);
}

void HeadlessSession::refresh_remote_cursors() {
  auto lock = plugin()->lock();
  remote_cursors_ = editor_core::yjs::awareness::collect_remote_cursors(core_.state(), plugin()->plugin(lock));
}

void HeadlessSession::publish_selection() {
  // Publication gives way to whoever holds the plugin: the next change publishes again.
  std::unique_lock lock = plugin()->try_lock();
  if (!lock.owns_lock()) return;
  editor_core::yjs::awareness::update_local_cursor(core_.state(), plugin()->plugin(lock));
}

bool HeadlessSession::refuses_edits() {
  if (read_only_) return true;
  const editor_core::yjs::CollaborationPlugin& collaboration = *plugin()->shared_plugin();
  std::string_view reason;
  // Tested before the sync state, so an unreadable document is refused whether or not the server
  // has answered.
  if (collaboration.is_unreadable()) {
    // Writing the editor's stand-in over the page would delete it for everyone.
    reason = "its document could not be read";
  } else if (awaits_first_sync_ && !collaboration.has_synced()) {
    reason = "it has not received the page yet";
  } else {
    return false;
  }
  // Only the last reason is kept: repeated refusals stay quiet until the reason changes. The view
  // may be stored because it points at string literals, which last as long as the program.
  if (logged_refusal_ != reason) {
    logged_refusal_ = reason;
    kCommandLog.warn("Refusing edits to {}: {}", core_.context().document_id, reason);
  }
  return true;
}

bool HeadlessSession::run_key(std::string_view key) {
  const auto& keymap = core_.keymap();
  // An extension's binding wins over the base keymap. The key is brought to canonical form for the
  // lookup, and once a binding is found the key counts as handled, whatever its command does.
  if (keymap.find(editor_core::model::canonical_chord(key)) != keymap.end()) {
    core_.run_command(key);
    return true;
  }
  const editor_core::model::Command* command = core_.base_keymap().find(key);
  if (command == nullptr) return false;
  editor_core::model::Transaction tr = core_.state().tr();
  // A base command that does not apply returns false; its transaction is dropped and the key is
  // reported as not handled.
  if (!(*command)(core_.state(), &tr)) return false;
  core_.state().apply_in_place(tr);
  return true;
}

SessionUpdate HeadlessSession::run_editor_command(const SessionCommand& command) {
  // Until the command's change is in the Yjs document no received update lands there: the
  // command runs on exactly what the page holds.
  const auto gate = plugin()->shared_plugin()->hold_received_updates();
  catch_up_with_page();
  // A selection move passes before refuses_edits is asked, so moving the caret in a viewer's or
  // unsynced page works and logs no refusal.
  if (!std::holds_alternative<SessionCommand::SetSelection>(command.value) && refuses_edits()) return snapshot(true);
  bool handled = true;
  std::visit(
      [&](const auto& action) {
        using Action = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<Action, SessionCommand::InsertText>) {
          // Typing and keys need both selection ends inside blocks. A newly opened page has its
          // caret after the last block, so this must come before the command runs.
          normalise_selection();
          core_.insert_text(action.text);
          refresh_remote_cursors();
          publish_selection();
        } else if constexpr (std::is_same_v<Action, SessionCommand::Key>) {
          normalise_selection();
          handled = run_key(action.key);
          refresh_remote_cursors();
          publish_selection();
        } else if constexpr (std::is_same_v<Action, SessionCommand::SetSelection>) {
          const Node& document = core_.state().doc();
          const std::size_t size = document.node_size();
          // Keeps both ends from 1 to the boundary after the last block before they are moved into
          // a block. In a document of size 8, a request for 100 becomes 7 and then 6 if the last
          // block is an empty paragraph at 5; a request for 0 becomes 1 and then 2. The size test
          // keeps the subtraction from wrapping round at zero.
          const std::size_t max = size == 0 ? 0 : size - 1;
          auto clamp = [&](std::size_t position) {
            return nearest_text_position(document, std::max<std::size_t>(std::min(position, max), 1));
          };
          editor_core::model::Transaction tr = core_.state().tr();
          tr.set_selection(Selection::text(clamp(action.from), clamp(action.to)));
          core_.state().apply_in_place(tr);
          publish_selection();
        } else if constexpr (std::is_same_v<Action, SessionCommand::ToggleMark>) {
          const auto entry = std::find_if(kMarkKeys.begin(), kMarkKeys.end(),
                                          [&](const auto& pair) { return pair.first == action.mark; });
          // An unknown mark name leaves only this visitor: the snapshot below is still taken, and
          // `handled` stays true.
          if (entry == kMarkKeys.end()) return;
          core_.run_command(entry->second);
          publish_selection();
        } else {
          const std::optional<Node> node = node_at(core_.state().doc(), action.position);
          if (!node) {
            refresh_remote_cursors();
            return;
          }
          // An attribute that is missing or not a boolean counts as unchecked, so the first toggle
          // sets it to true.
          const auto checked = node->attrs().find("checked");
          const bool was_checked = checked != node->attrs().end() && checked->second.is_boolean() &&
                                   checked->second.template get<bool>();
          editor_core::model::Attrs attrs = node->attrs();
          attrs.insert_or_assign("checked", !was_checked);
          // The node is built anew with the same type and children and the changed attributes. Its
          // marks are put back separately, since create is not given them.
          Node toggled = editor_core::model::NodeType::create(node->type_ptr(), attrs, std::vector<Node>(node->content().nodes().begin(), node->content().nodes().end()))
                             .with_marks(node->marks());
          editor_core::model::Transaction tr = core_.state().tr();
          // The range covers the whole node: an item of size 6 at 5 is replaced over 5 to 11. The
          // new node has the same size, so positions after it still hold. If the step is refused,
          // the transaction is dropped and the document stays as it was.
          if (tr.step(editor_core::model::ReplaceStep{action.position, action.position + node->node_size(),
                                                      editor_core::model::Fragment({std::move(toggled)})})) {
            core_.state().apply_in_place(tr);
          }
          refresh_remote_cursors();
          publish_selection();
        }
      },
      command.value);
  // Taken after the command, while received updates are still held back, so it shows the command's
  // own result.
  SessionUpdate update = snapshot(false);
  update.handled = handled;
  return update;
}

}  // namespace editor_headless
