// The chat panel fixture: the assistant's panel over a conversation with every kind of item and the formatting the
// list knows. Its messages print as the panel message's name ("Send", "EditInput Insert h", "Restore c-1 0") and
// act on the scene as the application's dispatch would: edits change the input, a send with text appends it as the
// user's message and starts an answer (the stop button shows), a stop ends it.
#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/unicode.hpp"
#include "fixtures.hpp"
#include "llm_chat/chat_state.hpp"
#include "state/chat_panel.hpp"
#include "ui/chat_panel/chat_panel.hpp"

namespace view_gallery {

namespace {

namespace cpm = app::state::chat_panel_message;
namespace te = toolkit::text_editing;
using llm_chat::ChatItem;
using llm_chat::ChatItemKind;
using llm_chat::RestoreState;

// Turns a text action into the words printed after "EditInput". The action is a variant, so the
// visitor picks the branch by type at compile time, and just the matching branch is instantiated
// for each alternative.
std::string edit_line(const te::Action& action) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, te::action::Move>) return "Move";
        if constexpr (std::is_same_v<Kind, te::action::Select>) return "Select";
        if constexpr (std::is_same_v<Kind, te::action::SelectWord>) return "SelectWord";
        if constexpr (std::is_same_v<Kind, te::action::SelectLine>) return "SelectLine";
        if constexpr (std::is_same_v<Kind, te::action::SelectAll>) return "SelectAll";
        if constexpr (std::is_same_v<Kind, te::action::Click>) return "Click";
        if constexpr (std::is_same_v<Kind, te::action::Drag>) return "Drag";
        // An edit is itself a variant, so it takes a second visit to reach the concrete edit.
        // Insert and Paste add their text: typing h gives "Insert h", which said prints as
        // "EditInput Insert h".
        if constexpr (std::is_same_v<Kind, te::Edit>) {
          return std::visit(
              [](const auto& edit) -> std::string {
                using E = std::decay_t<decltype(edit)>;
                if constexpr (std::is_same_v<E, te::edit::Insert>) return "Insert " + edit.text;
                if constexpr (std::is_same_v<E, te::edit::Paste>) return "Paste " + edit.text;
                if constexpr (std::is_same_v<E, te::edit::Enter>) return "Enter";
                if constexpr (std::is_same_v<E, te::edit::Backspace>) return "Backspace";
                if constexpr (std::is_same_v<E, te::edit::Delete>) return "Delete";
              },
              kind);
        }
      },
      action);
}

// Pairs the line to print with the change to make on the scene; nullptr stands for a message that
// is printed and changes nothing. A state message of another kind than the chat panel's is
// reported by its variant index.
Said said(const app::state::StateMessage& message) {
  const auto* chat = message.get_if<app::state::state_message::ChatPanelMessage>();
  if (chat == nullptr) return Said{fmt::format("state message {}", message.index()), nullptr};
  return std::visit(
      [](const auto& kind) -> Said {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, cpm::EditInput>) {
          // The action is copied into the closure because the change runs later, when the visited
          // message may be gone. It edits the scene's own input, which the fixture copies into the
          // panel at its next build.
          return Said{"EditInput " + edit_line(kind.action),
                      [action = kind.action](GalleryState& gallery) { gallery.chat.input.perform(action); }};
        } else if constexpr (std::is_same_v<Kind, cpm::Send>) {
          return Said{"Send", [](GalleryState& gallery) {
                        ChatScene& scene = gallery.chat;
                        const std::string text = scene.input.text();
                        // An input that is empty or all white space leaves the scene as it was,
                        // though "Send" is still printed. Trimming serves this test alone: " hi "
                        // is sent with its spaces.
                        if (base::unicode::trim_white_space(text).empty()) return;
                        scene.sent.push_back(text);
                        scene.input = te::Content();
                        scene.is_streaming = true;
                      }};
        } else if constexpr (std::is_same_v<Kind, cpm::Stop>) {
          // Just the flag changes: messages already sent and any text in the input stay.
          return Said{"Stop", [](GalleryState& gallery) { gallery.chat.is_streaming = false; }};
        } else if constexpr (std::is_same_v<Kind, cpm::ClosePanel>) {
          return Said{"ClosePanel", nullptr};
        } else if constexpr (std::is_same_v<Kind, cpm::Restore>) {
          return Said{fmt::format("Restore {} {}", kind.conversation_id, kind.restore_key), nullptr};
        } else {
          // The remaining alternatives print as a number, found by wrapping the value in the
          // variant again and asking for its index. Reordering the variant's alternatives
          // therefore changes these lines.
          return Said{fmt::format("ChatPanel {}", app::state::ChatPanelMessage::Value{kind}.index()), nullptr};
        }
      },
      chat->message.value);
}

// The restore points carry keys 0 to 3, one for each restore state, and have no text of their own.
// The assistant's answer packs in headings, nested emphasis, three list markers, a link and stars
// inside a code span, so one message exercises them together.
std::vector<ChatItem> conversation() {
  auto item = [](std::string text, auto kind) { return ChatItem{std::move(text), ChatItemKind{std::move(kind)}}; };
  return {
      item("Summarise the **roadmap** and list `open` items", ChatItemKind::User{}),
      item("Calling search_documents...", ChatItemKind::ToolRunning{"search_documents"}),
      item("search_documents completed", ChatItemKind::ToolDone{"search_documents"}),
      item("", ChatItemKind::RestorePoint{"c-1", 0, RestoreState::Available}),
      item("# Roadmap\n## Q3 goals\nWe ship *three* things, one **very *soon***:\n- faster **sync**\n"
           "2. a [new editor](https://example.com/editor)\n+ `code *kept* as is`\n\nDone.",
           ChatItemKind::Assistant{}),
      item("Tool call limit reached.", ChatItemKind::Notice{}),
      item("", ChatItemKind::RestorePoint{"c-1", 1, RestoreState::Restoring}),
      item("", ChatItemKind::RestorePoint{"c-1", 2, RestoreState::Failed}),
      item("", ChatItemKind::RestorePoint{"c-1", 3, RestoreState::Reverted}),
  };
}

}  // namespace

// Laid out at 320 × 640: the input box's editor on the line at y 578, from x 23 to 297.
toolkit::Element chat_panel_fixture(const GalleryState& state) {
  // The chat and panel states are built anew on each call. What lasts between calls is in the
  // gallery's scene: the input, the sent texts and the streaming flag.
  llm_chat::ChatState chat;
  // The same id has to be used here, in the panel's conversation_id and in the restore points, or
  // the panel would point at a conversation that isn't filled.
  auto& items = chat.conversations["c-1"];
  items = conversation();
  // Sent texts follow the fixed items in the order they were sent. No answer is ever added for
  // them; the streaming flag alone shows that one has started.
  for (const auto& text : state.chat.sent) items.push_back(ChatItem{text, {ChatItemKind::User{}}});
  chat.streaming = state.chat.is_streaming;
  app::state::ChatPanelState panel;
  panel.conversation_id = "c-1";
  panel.input = state.chat.input;
  return app::ui::chat_panel::view(chat, panel).map([](app::state::StateMessage message) { return said(message); });
}

}  // namespace view_gallery
