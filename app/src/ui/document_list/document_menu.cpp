/*
 * Turns five flags about a document into a panel of buttons. entries() decides which actions apply
 * and in what order, and view() makes one button of each, taking its icon and label from two
 * switches over the action. A press publishes the bare action, so the caller has to map it into a
 * message that names the document. Nothing here keeps state between calls.
 */
#include "ui/document_list/document_menu.hpp"

#include "toolkit/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/view_text.hpp"

namespace app::ui::document_menu {

using namespace toolkit;

namespace {

constexpr Color entry_text = Color::from_rgb8(0x33, 0x33, 0x33);
constexpr Color entry_hover = Color::from_rgb8(0xF2, 0xF2, 0xF2);
constexpr Color icon_grey = Color::from_rgb8(0x66, 0x66, 0x66);

Icon icon_of(DocumentAction action) {
  switch (action) {
    case DocumentAction::Share: return Icon::Unlock;
    case DocumentAction::MoveToTrash: return Icon::Trash;
    case DocumentAction::Restore: return Icon::TrashArrowUp;
    case DocumentAction::Subscribe: return Icon::ToggleOn;
    case DocumentAction::Unsubscribe: return Icon::ToggleOff;
    case DocumentAction::Mute: return Icon::Lock;
    case DocumentAction::Unmute: return Icon::Unlock;
  }
  // Reached only by a value outside the enumerators, since each of them returns above. With no
  // default case, a compiler that warns about unhandled enumerators can point out a newly added
  // action.
  return Icon::Unlock;
}

// Only the hovered status gets a fill; in the other statuses the background stays as Appearance's
// default left it.
Button::Appearance entry_appearance(const Theme&, Button::Status status) {
  Button::Appearance appearance;
  if (status == Button::Status::Hovered) appearance.background = Background{entry_hover};
  appearance.text_color = entry_text;
  appearance.border = Border::rounded(4);
  return appearance;
}

BoxStyle panel_style() {
  BoxStyle style;
  style.background = Background{Color::white()};
  style.border = Border{Color::from_rgb8(0xD9, 0xD9, 0xD9), 1, {6, 6, 6, 6}};
  style.shadow = Shadow{Color::black().with_alpha(0.1f), {0, 2}, 8};
  return style;
}

}  // namespace

std::string_view label(DocumentAction action) {
  switch (action) {
    case DocumentAction::Share: return "Share";
    case DocumentAction::MoveToTrash: return "Move to trash";
    case DocumentAction::Restore: return "Restore";
    case DocumentAction::Subscribe: return "Subscribe";
    case DocumentAction::Unsubscribe: return "Unsubscribe";
    case DocumentAction::Mute: return "Mute notifications";
    case DocumentAction::Unmute: return "Unmute notifications";
  }
  return {};
}

// The subscription and mute flags give the present state and the entry offers its opposite. For
// example, the flags false, true, false, true, false give Share, Unsubscribe, Mute; with in_trash
// true and is_owner false the list is empty and view() builds a panel with no buttons.
std::vector<DocumentAction> entries(bool in_trash, bool can_share, bool is_owner, bool is_subscribed, bool is_muted) {
  std::vector<DocumentAction> shown;
  if (in_trash) {
    if (is_owner) shown.push_back(DocumentAction::Restore);
    return shown;
  }
  if (can_share) shown.push_back(DocumentAction::Share);
  shown.push_back(is_subscribed ? DocumentAction::Unsubscribe : DocumentAction::Subscribe);
  shown.push_back(is_muted ? DocumentAction::Unmute : DocumentAction::Mute);
  if (is_owner) shown.push_back(DocumentAction::MoveToTrash);
  return shown;
}

Element view(bool in_trash, bool can_share, bool is_owner, bool is_subscribed, bool is_muted) {
  Flex column_ = column().padding(Padding{4});
  for (const DocumentAction action : entries(in_trash, can_share, is_owner, is_subscribed, is_muted)) {
    // The label names no colour, so it shows in the entry's text colour.
    auto content = row(icon(icon_of(action), 16, icon_grey).width(fixed(16)),
                       text(std::string{label(action)}).size(14).line_height(LineHeight::relative(1.3f)))
                       .spacing(8)
                       .align_items(Alignment::Center);
    column_.push(Element{button(std::move(content))
                             .width(fixed(180))
                             .padding(Padding{6, 12})
                             .style(entry_appearance)
                             .on_press(action)});
  }
  return Element{container(std::move(column_)).style(box(panel_style()))};
}

}  // namespace app::ui::document_menu
