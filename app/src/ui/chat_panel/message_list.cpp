// The conversation's items as the chat panel lists them.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "ui/chat_panel/chat_panel.hpp"
#include "ui/chat_panel/message_format.hpp"
#include "ui/view_text.hpp"

namespace app::ui::chat_panel {

namespace {

using namespace toolkit;
using llm_chat::ChatItem;
using llm_chat::ChatItemKind;
using llm_chat::RestoreState;

constexpr float kMessageTextSize = 13;
constexpr float kItemLabelSize = 11;
constexpr float kToolLineSize = 12;
constexpr float kRestoreTextSize = 11;

// A message in the markdown subset as one rich text, wrapping at the list's width.
Element formatted_message(const std::string& text, const ChatColors& colors) {
  // Spans without a size of their own take 13 from here, while heading spans bring 18, 16 or 14
  // from message_spans and keep it.
  return Element{rich_text(message_spans(text, colors.text))
                     .size(kMessageTextSize)
                     .line_height(LineHeight::relative(1.3f))
                     .wrapping(Wrapping::Word)};
}

// The label is an element of its own above the message, so it never passes through the markdown
// reader. Only its colour varies between speakers; the body is in the primary text colour for
// both.
Element labelled_message(std::string label_text, Color label_color, const std::string& text,
                         const ChatColors& colors) {
  return Element{column(label(std::move(label_text), kItemLabelSize, label_color, figtree(700)),
                        formatted_message(text, colors))
                     .spacing(2)};
}

// The restore point's button while it can be restored; its status while a restore runs or after one ended. A
// status byte outside the known ones reads as restorable.
Element restore_point(const ChatItemKind::RestorePoint& point, const ChatColors& colors) {
  // Null means "restorable": this pointer alone decides below between the plain status label and
  // the button.
  const char* status_text = nullptr;
  switch (point.state) {
    case RestoreState::Restoring:
      status_text = "⟲ Restoring…";
      break;
    case RestoreState::Failed:
      status_text = "⟲ Restore failed";
      break;
    case RestoreState::Reverted:
      status_text = "⟲ Reverted";
      break;
    // Shares its branch with unknown values, so the pointer stays null and the button is shown.
    case RestoreState::Available:
    default:
      break;
  }
  // The button exists only in the restorable case, so this item cannot publish a second Restore
  // while one is running. The message carries both the conversation's id and the restore key,
  // taken from the point and not from the panel's state.
  Element content =
      status_text != nullptr
          ? Element{label(status_text, kRestoreTextSize, colors.secondary_text)}
          : Element{button(text("⟲ Restore").size(kRestoreTextSize).line_height(LineHeight::relative(1.3f)))
                        .padding(Padding{2, 8})
                        .on_press(chat_message(state::chat_panel_message::Restore{point.conversation_id,
                                                                                  point.restore_key}))};
  return Element{container(std::move(content)).padding(Padding{4, 0})};
}

}  // namespace

Element item_element(const ChatItem& item, const ChatColors& colors) {
  // Each branch is chosen at compile time by the alternative's type, so the fields a branch reads
  // from `kind` need to exist only in that alternative. The message branches read the text from
  // the item itself instead.
  return std::visit(
      [&](const auto& kind) -> Element {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, ChatItemKind::User>) {
          return labelled_message("You", colors.accent, item.text, colors);
        } else if constexpr (std::is_same_v<Kind, ChatItemKind::Assistant>) {
          return labelled_message("Tavo", colors.secondary_text, item.text, colors);
        } else if constexpr (std::is_same_v<Kind, ChatItemKind::Notice>) {
          // A notice gets the same markdown treatment as a message but no speaker's label.
          return Element{column(formatted_message(item.text, colors)).spacing(2)};
        } else if constexpr (std::is_same_v<Kind, ChatItemKind::ToolRunning>) {
          // The item's own text ("Calling …") is for the log; the list names the tool alone.
          return Element{label("⚡ " + kind.tool_name, kToolLineSize, colors.secondary_text)};
        } else if constexpr (std::is_same_v<Kind, ChatItemKind::ToolDone>) {
          // Success and failure share size and colour; the sign in front is all that tells them
          // apart.
          if (!kind.success) return Element{label("✗ " + kind.tool_name, kToolLineSize, colors.secondary_text)};
          return Element{label("✓ " + kind.tool_name, kToolLineSize, colors.secondary_text)};
        } else {
          // An alternative added to the variant without a branch above would land here and stop
          // the build, rather than be drawn as a restore point.
          static_assert(std::is_same_v<Kind, ChatItemKind::RestorePoint>);
          return restore_point(kind, colors);
        }
      },
      item.kind.value);
}

Element message_list(const std::vector<ChatItem>* items, const ChatColors& colors) {
  // Null and an empty vector give the same result: a column with its padding and full width but no
  // children.
  auto list = column().spacing(10).padding(14).width(Fill);
  if (items != nullptr) {
    for (const auto& item : *items) list.push(item_element(item, colors));
  }
  return Element{std::move(list)};
}

}  // namespace app::ui::chat_panel
