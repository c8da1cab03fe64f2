// The assistant's chat panel: a header with the assistant's name and a close button, the conversation as a
// scrolling list of items (the user's and the assistant's messages and notices in the chat's markdown subset, tool
// calls as progress lines, restore points as a button or their status), and the input box with the model's name
// and a send or stop button. Built afresh from the chat state on every frame; it keeps nothing of its own but the
// editor's cursor and the list's scroll offset, which the toolkit holds. Every control publishes a
// `state::StateMessage` carrying the chat panel's message. Main thread only.
#pragma once

#include <string_view>
#include <vector>

#include "llm_chat/chat_state.hpp"
#include "state/chat_panel.hpp"
#include "state/state_message.hpp"
#include "toolkit/widgets.hpp"

namespace app::ui::chat_panel {

// The panel's colours in one appearance.
struct ChatColors {
  toolkit::Color panel_background;
  toolkit::Color text;            // primary text
  toolkit::Color secondary_text;  // labels, the model's name, tool calls, restore statuses
  toolkit::Color accent;          // the user's label and the send button
  toolkit::Color divider;
  toolkit::Color input_border;
  toolkit::Color close_hover;  // the close button's background under the pointer
  toolkit::Color close_glyph;
  toolkit::Color input_background;
  toolkit::Color on_accent;  // the send and stop buttons' glyphs
  toolkit::Color stop_background;

  static const ChatColors& light();
  static const ChatColors& dark();
  static const ChatColors& of(bool dark) { return dark ? ChatColors::dark() : light(); }
  // The table of the appearance the process-wide flag holds now.
  static const ChatColors& current();
};

// The message every control of the panel publishes.
state::StateMessage chat_message(state::ChatPanelMessage::Value message);

// The whole panel, filling the room it is given. It shows the conversation that sending appends to
// (`panel.conversation_id`), or before that exists the first conversation of the map, or nothing.
toolkit::Element view(const llm_chat::ChatState& chat, const state::ChatPanelState& panel);

// A rule across the panel's width, 1 high, in the divider colour.
toolkit::Element divider(const ChatColors& colors);

// The conversation the panel shows: the one with `conversation_id`, else the map's first; null when the map is
// empty.
const std::vector<llm_chat::ChatItem>* shown_conversation(const llm_chat::ChatState& chat,
                                                          std::string_view conversation_id);

// The message list: one element per item in a column (spacing 10, padding 14); empty without items.
toolkit::Element message_list(const std::vector<llm_chat::ChatItem>* items, const ChatColors& colors);

// One item of the list.
toolkit::Element item_element(const llm_chat::ChatItem& item, const ChatColors& colors);

}  // namespace app::ui::chat_panel
