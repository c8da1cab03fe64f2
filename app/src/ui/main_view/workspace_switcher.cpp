/*
 * Turns the switcher state into a card of a header, a gap and one body, built whole on each call.
 * The body is picked by precedence: a running switch hides a refresh, a refresh hides an error,
 * and an error hides the list. The palette is read once at the top and passed down by reference,
 * while the create button's style, which is called later, holds its colour by value. A press
 * changes nothing here: it leaves as a message through `switcher_message`, and its effect shows
 * when a changed state is passed in.
 */
#include "ui/main_view/workspace_switcher.hpp"

#include <string>
#include <utility>

#include "state/state_message.hpp"
#include "toolkit/widgets.hpp"
#include "ui/dialog_style.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/spinner.hpp"

namespace app::ui::main_view {

namespace {

using namespace toolkit;
namespace swm = state::switcher_message;

// The padding lies inside this width, so the content gets 480 - 2 * 28 = 424.
constexpr float kSwitcherWidth = 480;
constexpr float kSwitcherPadding = 28;
constexpr float kSwitcherListHeight = 260;
constexpr float kSwitcherBodySize = 14;

// Wraps the value twice, because two types share a name: `state::WorkspaceSwitcherMessage` holds
// the switcher's own message, and the one in `state_message` is the case of `StateMessage` that
// carries it.
state::StateMessage switcher_message(state::WorkspaceSwitcherMessage::Value message) {
  return state::StateMessage{
      state::state_message::WorkspaceSwitcherMessage{state::WorkspaceSwitcherMessage{std::move(message)}}};
}

// The card: corners rounded by 14, no border, a shadow 6 down blurred by 24.
BoxStyle switcher_card_style(const DialogColors& colors) {
  BoxStyle style;
  style.background = Background{colors.card};
  style.border = Border::rounded(14);
  style.shadow = Shadow{colors.shadow, Vector{0, 6}, 24};
  return style;
}

Element switcher_header(const state::WorkspaceSwitcherState& switcher, const DialogColors& colors) {
  auto header = row(label("Select or Create Workspace", 20, colors.text, figtree(700)), horizontal_space())
                    .width(Fill)
                    .align_items(Alignment::Center);
  // Pushed after the spacer, so the cross lands at the right edge. A required switcher gets no
  // cross and so has no control that sends `Close`.
  if (!switcher.required) header.push(dialog_close_button(colors).on_press(switcher_message(swm::Close{})));
  return Element{std::move(header)};
}

// The spinner centred in a box padded by 40, with the line under it when there is one.
Element switcher_waiting(const char* line, const DialogColors& colors) {
  auto content = column(ui_extensions::Spinner{}.size(28).bar_width(3)).align_items(Alignment::Center);
  // A null `line` leaves out the gap as well, so the spinner stands alone in its padding.
  if (line != nullptr) {
    content.push(space(Shrink, fixed(8)));
    content.push(label(line, kSwitcherBodySize, colors.muted));
  }
  return Element{container(std::move(content)).width(Fill).padding(40).align_x(Alignment::Center)};
}

// The accent, darkened to 85% of each channel under the pointer; white text, corners rounded by 8.
Button::StyleFn create_button_style(Color accent) {
  // The accent is captured by value because the toolkit calls this after the function has
  // returned. A pressed button keeps the hovered look, so the colour doesn't jump back while it is
  // held. A channel of 0.8 becomes 0.68; alpha is left as it is.
  return [accent](const Theme&, Button::Status status) {
    Button::Appearance look;
    const bool is_lit = status == Button::Status::Hovered || status == Button::Status::Pressed;
    look.background = Background{is_lit ? Color{accent.r * 0.85f, accent.g * 0.85f, accent.b * 0.85f, accent.a}
                                        : accent};
    look.text_color = Color::white();
    look.border = Border::rounded(8);
    return look;
  };
}

// "Create New Workspace" at the right edge.
Element create_row(const DialogColors& colors) {
  auto create = button(label("Create New Workspace", kSwitcherBodySize, Color::white()))
                    .padding(Padding{10, 20})
                    .style(create_button_style(colors.accent))
                    .on_press(switcher_message(swm::CreateNew{}));
  return Element{row(horizontal_space(), std::move(create)).width(Fill)};
}

Element workspace_row(const state::WorkspaceEntry& entry, bool is_current, const DialogColors& colors) {
  auto names = column(label(entry.name, kSwitcherBodySize, colors.text, figtree(700)),
                      label(entry.role, 12, colors.muted))
                   .spacing(2);
  // A placeholder without width, so the row below has the same three children with or without the
  // badge.
  Element badge = Element{space(fixed(0), Shrink)};
  if (is_current) {
    BoxStyle outline;
    outline.border = Border{colors.border, 1, {4, 4, 4, 4}};
    badge = Element{container(label("Current", 11, colors.muted)).padding(Padding{2, 6}).style(box(outline))};
  }
  auto line = row(std::move(names), horizontal_space(), std::move(badge))
                  .padding(Padding{12, 16})
                  .width(Fill)
                  .align_items(Alignment::Center);
  BoxStyle ground;
  // Rows that can be pressed stay transparent because this container lies on top of the button: an
  // opaque ground would cover the button's hover colour.
  ground.background = Background{is_current ? colors.row : Color::transparent()};
  ground.border = Border::rounded(8);
  auto framed = container(std::move(line)).width(Fill).style(box(ground));
  // The current workspace is where the user already is: nothing to press.
  if (is_current) return Element{std::move(framed)};
  // No padding of its own: the line inside already has it, and more here would put these rows out
  // of line with the current one, which has no button around it. The message carries the entry's
  // id, so it doesn't depend on the row's position.
  return Element{button(std::move(framed))
                     .padding(0)
                     .width(Fill)
                     .style(ghost_button_style(colors.hover, 8))
                     .on_press(switcher_message(swm::SwitchTo{entry.id}))};
}

Element workspace_list(const state::WorkspaceSwitcherState& switcher, const DialogColors& colors) {
  // The lambda picks the content alone, so the empty text and the list share the box built after
  // it.
  Element content = [&]() -> Element {
    if (switcher.entries.empty()) {
      return Element{container(label("No workspaces found.", kSwitcherBodySize, colors.muted))
                         .width(Fill)
                         .padding(Padding{40, 16})
                         .align_x(Alignment::Center)};
    }
    auto rows = column().spacing(2).width(Fill);
    for (const auto& entry : switcher.entries) {
      // If no entry has the current id, no row is marked and all of them can be pressed.
      rows.push(workspace_row(entry, switcher.current_org_id == entry.id, colors));
    }
    // The height is fixed, not a maximum: one entry takes the same 260 as twenty. The empty text
    // above has no scroll area, so its box is only as high as the text and padding.
    return Element{shared_scroll_area(Element{std::move(rows)}).width(Fill).height(fixed(kSwitcherListHeight))};
  }();
  BoxStyle list_box;
  list_box.background = Background{colors.row};
  list_box.border = Border{colors.border, 1, {8, 8, 8, 8}};
  return Element{container(std::move(content)).width(Fill).padding(Padding{8, 4}).style(box(list_box))};
}

Element switcher_error(const std::string& error, const DialogColors& colors) {
  // A `text` without a colour rather than a `label`, so the button's style decides the colour.
  auto retry = button(text("Retry").size(kSwitcherBodySize).line_height(LineHeight::relative(1.3f)))
                   .padding(Padding{6, 16})
                   .style(outlined_button_style(colors.card, colors.hover, colors.border, false, 6))
                   .on_press(switcher_message(swm::Retry{}));
  // The create button stays under the error: after a failed load Retry has no switch to repeat, and a required
  // switcher has no close button, so creating a workspace is the one way on.
  return Element{column(label(error, kSwitcherBodySize, colors.error), space(Shrink, fixed(8)), std::move(retry),
                        space(Shrink, fixed(16)), create_row(colors))
                     .width(Fill)};
}

// The order of the tests is the rule: an error still set while a switch runs stays hidden behind
// the spinner. Both waiting bodies also leave out the create button, so nothing in the body can be
// pressed until the flags clear.
Element switcher_body(const state::WorkspaceSwitcherState& switcher, const DialogColors& colors) {
  if (switcher.switching) return switcher_waiting("Switching workspace...", colors);
  if (switcher.refreshing) return switcher_waiting(nullptr, colors);
  if (switcher.error) return switcher_error(*switcher.error, colors);
  return Element{column(workspace_list(switcher, colors), space(Shrink, fixed(16)), create_row(colors)).width(Fill)};
}

}  // namespace

Element workspace_switcher(const state::WorkspaceSwitcherState& switcher) {
  const DialogColors& colors = DialogColors::current();
  auto content = column(switcher_header(switcher, colors), space(Shrink, fixed(20)), switcher_body(switcher, colors))
                     .width(fixed(kSwitcherWidth))
                     .padding(kSwitcherPadding);
  return Element{container(std::move(content)).style(box(switcher_card_style(colors)))};
}

}  // namespace app::ui::main_view
