/*
 * Lays out the chat panel from top to bottom: header, message list and input area, with a divider
 * between them. Everything is rebuilt from the chat state and the panel state, both read-only
 * here, so typing, sending, stopping and closing go out as messages through chat_message. The
 * colours come from one of two fixed palettes, chosen by the current dark mode setting. The
 * conversation shown may differ from the one asked for, as shown_conversation falls back to
 * another when the id is unknown.
 */
#include "ui/chat_panel/chat_panel.hpp"

#include <optional>
#include <utility>

#include "base/unicode.hpp"
#include "toolkit/text_editor.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::chat_panel {

namespace {

using namespace toolkit;
namespace cpm = state::chat_panel_message;

constexpr float kInputTextSize = 13;
constexpr float kModelLabelSize = 11;
constexpr float kSendGlyphSize = 14;
constexpr float kStopGlyphSize = 11;
// Shared by the stop, send and invisible buttons, so switching between them changes the input row
// as little as possible.
constexpr Padding kActionButtonPadding{6, 9};

Button::StyleFn close_button_style(const ChatColors& colors) {
  // The colours are captured by value because the style function runs after this call has
  // returned.
  return [hover = colors.close_hover, glyph = colors.close_glyph](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    if (status == Button::Status::Hovered) appearance.background = Background{hover};
    appearance.text_color = glyph;
    appearance.border = Border::rounded(6);
    return appearance;
  };
}

Element header(const ChatColors& colors) {
  auto close = button(label("✕", 13, colors.close_glyph))
                   .padding(6)
                   .style(close_button_style(colors))
                   .on_press(chat_message(cpm::ClosePanel{}));
  return Element{container(row(label("Tavo AI", 14, colors.text, figtree(700)), horizontal_space(), std::move(close))
                               .spacing(6)
                               .padding(Padding{10, 12})
                               .width(Fill)
                               .align_items(Alignment::Center))
                     .width(Fill)};
}

// The send and stop buttons: a filled rounded box whose colour fades a little under the pointer.
Button::StyleFn action_button_style(Color background, float hovered_alpha, Color glyph) {
  // Captured by value for the same reason as in close_button_style. Only the hovered state
  // differs; a pressed button has the full background colour.
  return [background, hovered_alpha, glyph](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    appearance.background = Background{status == Button::Status::Hovered ? background.with_alpha(hovered_alpha)
                                                                         : background};
    appearance.text_color = glyph;
    appearance.border = Border::rounded(8);
    return appearance;
  };
}

// Sets no background or border, and makes the text transparent whatever the button's status.
Button::Appearance blank_button_style(const Theme&, Button::Status) {
  Button::Appearance appearance;
  appearance.text_color = Color::transparent();
  return appearance;
}

// Stop while an answer is being written; send while the input holds more than white space; otherwise an
// invisible button that keeps the send button's place and does nothing.
Element action_button(const llm_chat::ChatState& chat, const state::ChatPanelState& panel, const ChatColors& colors) {
  // Tested first, so Stop is offered even when the next question is already typed.
  if (chat.streaming) {
    return Element{button(label("■", kStopGlyphSize, colors.on_accent))
                       .padding(kActionButtonPadding)
                       .style(action_button_style(colors.stop_background, 0.88f, colors.on_accent))
                       .on_press(chat_message(cpm::Stop{}))};
  }
  // Trimmed before the test: an input of only spaces or line breaks counts as empty.
  if (!base::unicode::trim_white_space(panel.input.text()).empty()) {
    return Element{button(label("↑", kSendGlyphSize, colors.on_accent))
                       .padding(kActionButtonPadding)
                       .style(action_button_style(colors.accent, 0.85f, colors.on_accent))
                       .on_press(chat_message(cpm::Send{}))};
  }
  // Uses the same glyph, size and padding as the send button, so the row does not jump when the
  // first character is typed. Without on_press it publishes nothing.
  return Element{
      button(label("↑", kSendGlyphSize, Color::transparent())).padding(kActionButtonPadding).style(blank_button_style)};
}

// The editor draws no box of its own: the input box around it does.
TextInputStyle editor_style(const Theme& theme, InputStatus status) {
  // Starts from the default style so that whatever is not overridden, such as how the status
  // changes the look, still follows the theme.
  TextInputStyle style = default_text_input_style(theme, status);
  style.background = Color::transparent();
  style.border = Border{};
  return style;
}

// Enter sends; Shift+Enter, and every other key, does what it does in any editor.
std::optional<text_editing::Binding> input_key_binding(const keyboard::KeyPressed& press) {
  // Null for a key that is not a named one, such as a letter, hence the null test before the
  // dereference.
  const auto* named = std::get_if<keyboard::Named>(&press.key);
  if (named != nullptr && *named == keyboard::Named::Enter && !press.modifiers.shift) {
    // Only Shift is looked at, so Enter with another modifier sends too. Neither the input text
    // nor `streaming` is checked here, unlike in action_button, so Send can also arrive with a
    // blank input or during an answer.
    return text_editing::Binding::custom(chat_message(cpm::Send{}));
  }
  // Passing the rest on keeps typing, cursor movement and Shift+Enter working; returning nothing
  // here would leave those keys without a binding.
  return text_editing::Binding::from_key_press(press);
}

Element input_area(const llm_chat::ChatState& chat, const state::ChatPanelState& panel, const ChatColors& colors) {
  // The panel state is const, so the editor cannot apply an edit through it. Each action is
  // published as EditInput, and the text changes only once that message has been handled.
  auto editor = text_editor(panel.input)
                    .placeholder("@ to include context")
                    .size(kInputTextSize)
                    .padding(0)
                    .width(Fill)
                    .wrapping(Wrapping::Word)
                    .style(editor_style)
                    .on_action([](text_editing::Action action) { return chat_message(cpm::EditInput{std::move(action)}); })
                    .key_binding(input_key_binding);
  const std::string& model = panel.selected_model;
  // The flexible space keeps the model name at the left and the button at the right; aligning to
  // the end puts the small label level with the button's lower edge.
  auto bottom = row(label(model.empty() ? std::string{"No model"} : model, kModelLabelSize, colors.secondary_text),
                    horizontal_space(), action_button(chat, panel, colors))
                    .spacing(6)
                    .width(Fill)
                    .align_items(Alignment::End);
  BoxStyle box_style;
  box_style.background = Background{colors.input_background};
  box_style.border = Border{colors.input_border, 1, {10, 10, 10, 10}};
  auto input_box = container(column(std::move(editor), std::move(bottom)).spacing(4).width(Fill))
                       .padding(Padding{8, 10})
                       .width(Fill)
                       .style(box(box_style));
  return Element{container(std::move(input_box)).padding(Padding{10, 12}).width(Fill)};
}

}  // namespace

const ChatColors& ChatColors::light() {
  // A static constant, so the returned reference stays valid for the whole program. The designated
  // initializers must follow the order in which ChatColors declares its fields.
  static constexpr ChatColors colors{
      .panel_background = Color::from_rgb8(0xF8, 0xF8, 0xF8),
      .text = Color::from_rgb8(0x20, 0x20, 0x24),
      .secondary_text = Color::from_rgb8(0x88, 0x88, 0x8E),
      .accent = Color::from_rgb8(0x38, 0x74, 0x9C),
      .divider = Color::from_rgb8(0xE8, 0xE8, 0xE8),
      .input_border = Color::from_rgb8(0xD4, 0xD4, 0xD8),
      .close_hover = Color::from_rgb8(0xEC, 0xEC, 0xEE),
      .close_glyph = Color::from_rgb8(0x80, 0x80, 0x86),
      .input_background = Color::from_rgb8(0xFF, 0xFF, 0xFF),
      .on_accent = Color::from_rgb8(0xFF, 0xFF, 0xFF),
      .stop_background = Color::from_rgb8(0xCC, 0x6B, 0x6B),
  };
  return colors;
}

const ChatColors& ChatColors::dark() {
  // Has the same fields as light(). `on_accent` and `stop_background` have equal values in both,
  // so the stop button looks the same in either mode.
  static constexpr ChatColors colors{
      .panel_background = Color::from_rgb8(0x12, 0x1A, 0x24),
      .text = Color::from_rgb8(0xD2, 0xDA, 0xE2),
      .secondary_text = Color::from_rgb8(0x78, 0x8C, 0x9E),
      .accent = Color::from_rgb8(0x50, 0xA0, 0xE6),
      .divider = Color::from_rgb8(0x37, 0x37, 0x3C),
      .input_border = Color::from_rgb8(0x3E, 0x3E, 0x44),
      .close_hover = Color::from_rgb8(0x32, 0x32, 0x37),
      .close_glyph = Color::from_rgb8(0x82, 0x96, 0xA8),
      .input_background = Color::from_rgb8(0x30, 0x30, 0x34),
      .on_accent = Color::from_rgb8(0xFF, 0xFF, 0xFF),
      .stop_background = Color::from_rgb8(0xCC, 0x6B, 0x6B),
  };
  return colors;
}

// The mode is read on each call. Code that keeps the reference would stay with the old palette
// after a mode change.
const ChatColors& ChatColors::current() { return of(ui_extensions::is_dark_mode()); }

// Wraps twice: the inner state::ChatPanelMessage holds the variant, and the outer record of the
// same name in state_message makes it a StateMessage. Callers can pass a bare record such as
// cpm::Stop{}, which converts to Value.
state::StateMessage chat_message(state::ChatPanelMessage::Value message) {
  return state::StateMessage{state::state_message::ChatPanelMessage{state::ChatPanelMessage{std::move(message)}}};
}

// Gives the conversation with this id, else the container's first one, else null when there are
// none. The pointer leads into `chat`, so use it before the conversations change.
const std::vector<llm_chat::ChatItem>* shown_conversation(const llm_chat::ChatState& chat,
                                                          std::string_view conversation_id) {
  if (auto found = chat.conversations.find(conversation_id); found != chat.conversations.end()) return &found->second;
  if (chat.conversations.empty()) return nullptr;
  // First in the container's own order, which need not be the newest. The empty case has returned
  // above, so begin() can be dereferenced.
  return &chat.conversations.begin()->second;
}

// The box is what gets painted: the space inside only gives it a height of 1 and the full width.
Element divider(const ChatColors& colors) {
  BoxStyle style;
  style.background = Background{colors.divider};
  return Element{container(space(Fill, fixed(1))).width(Fill).style(box(style))};
}

// Builds the whole panel for the current state. The conversation pointer goes to message_list
// unchecked, so that function has to accept null for a chat without conversations.
Element view(const llm_chat::ChatState& chat, const state::ChatPanelState& panel) {
  const ChatColors& colors = ChatColors::current();
  // The list follows the newest message while the user has not scrolled back from it.
  auto messages = container(shared_scroll_area(message_list(shown_conversation(chat, panel.conversation_id), colors))
                                .follows_end(true)
                                .width(Fill)
                                .height(Fill))
                      .width(Fill)
                      .height(Fill);
  // Only the message area fills the height. It takes what the header, dividers and input area
  // leave, so a growing input shortens the list and the panel keeps its size.
  auto content =
      column(header(colors), divider(colors), std::move(messages), divider(colors), input_area(chat, panel, colors))
          .width(Fill)
          .height(Fill);
  BoxStyle background;
  background.background = Background{colors.panel_background};
  return Element{container(std::move(content)).width(Fill).height(Fill).style(box(background))};
}

}  // namespace app::ui::chat_panel
