/*
 * Draws the card for creating a workspace from an optional form: a plain loading card without one,
 * otherwise a header, a body, an error line and a footer. The form's step decides which controls
 * appear and is passed to header, body and footer alike, so a new step has to be handled in all
 * three. Nothing here changes the form. Typing and presses go out through `creation_message` as
 * state messages, and the fields show whatever the form passed in holds.
 */
#include "ui/main_view/workspace_creation.hpp"

#include <string>
#include <utility>

#include "state/state_message.hpp"
#include "toolkit/widgets.hpp"
#include "ui/dialog_style.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::main_view {

namespace {

using namespace toolkit;
using state::WorkspaceCreationForm;
namespace wcm = state::creation_message;

// Used by the loading card and the form card alike, so the width stays the same when the form
// arrives.
constexpr float kCreationWidth = 500;
constexpr Color kCreationErrorText = Color::from_rgb8(0xE5, 0x33, 0x33);
constexpr Color kRemoveGlyph = Color::from_rgb8(0xB2, 0x33, 0x33);
constexpr Color kWaitLine = Color::from_rgb8(0x80, 0x80, 0x80);
constexpr Color kCreateButton = Color::from_rgb8(0x40, 0x80, 0xE5);
constexpr Color kCreateButtonHovered = Color::from_rgb8(0x33, 0x73, 0xD9);

// Wraps a single creation step's message in the two layers the general state message needs.
// Callers pass one alternative, such as `wcm::Back{}`, and every control on the card goes through
// here.
state::StateMessage creation_message(state::WorkspaceCreationMessage::Value message) {
  return state::StateMessage{
      state::state_message::WorkspaceCreationMessage{state::WorkspaceCreationMessage{std::move(message)}}};
}

// The card's colours: the window's background as the card's, the rest as the dialogs draw them.
struct CreationColors {
  Color card;
  // A reference, so this struct is meant for use while the card is being built; style callbacks
  // that run later should take values from it, not the struct itself.
  const DialogColors& dialog;
};

// Stands in for a part that a step leaves out, so the card's column has the same five children in
// the same order at every step.
Element nothing() { return Element{space(fixed(0), fixed(0))}; }

// The form card asks for the shadow, the loading card does not. The shadow is black at a quarter
// strength, moved 4 down.
BoxStyle creation_card_style(Color card, bool has_shadow) {
  BoxStyle style;
  style.background = Background{card};
  style.border = Border::rounded(12);
  if (has_shadow) style.shadow = Shadow{Color::black().with_alpha(0.25f), Vector{0, 4}, 20};
  return style;
}

Element creation_header(std::uint8_t step, const CreationColors& colors) {
  // Hides the toolkit's `text` function within this scope, which is why the texts here are made
  // with `label`.
  const Color text = colors.dialog.text;
  Element back = nothing();
  // Only the members step has somewhere to go back to; the close button below is there at every
  // step.
  if (step == WorkspaceCreationForm::kMembersStep) {
    back = Element{button(label("← Back", 13, text))
                       .padding(Padding{4, 8})
                       .style(ghost_button_style(colors.dialog.hover, 4))
                       .on_press(creation_message(wcm::Back{}))};
  }
  // Any step other than the two named ones reads as confirming. `creation_body` falls through in
  // the same way, so title and body agree.
  const char* title = step == WorkspaceCreationForm::kNameStep      ? "Create workspace"
                      : step == WorkspaceCreationForm::kMembersStep ? "Add members"
                                                                    : "Confirming...";
  auto close = button(label("✕", 16, text))
                   .padding(Padding{2, 6})
                   .style(ghost_button_style(colors.dialog.hover, 4))
                   .on_press(creation_message(wcm::Close{}));
  return Element{row(std::move(back), label(title, 18, text), horizontal_space(), std::move(close))
                     .spacing(8)
                     .width(Fill)
                     .align_items(Alignment::Center)};
}

// The look shared by the name and e-mail fields. It attaches no messages: each caller adds its own
// `on_input`, and only the e-mail field adds `on_submit`.
ui_extensions::clipped_text_input::ClippedTextInput creation_input(std::string placeholder, std::string_view value,
                                                                   const CreationColors& colors) {
  return ui_extensions::clipped_text_input::clipped_text_input(std::move(placeholder), value)
      .width(Fill)
      .padding(10)
      .line_height(LineHeight::relative(1.3f))
      .style([style = dialog_text_input_style(colors.dialog)](const Theme&, InputStatus) { return style; });
}

// One row for each invited address, in the form's order; with no invites the scrollable holds an
// empty column.
Element member_list(const WorkspaceCreationForm& form, const CreationColors& colors) {
  auto rows = column().spacing(4).width(Fill);
  for (const auto& address : form.invites) {
    auto remove = button(label("✕", 12, kRemoveGlyph))
                      .padding(Padding{2, 6})
                      .style(ghost_button_style(colors.dialog.hover, 4))
                      .on_press(creation_message(wcm::RemoveInvite{address}));
    rows.push(row(label(address, 13, colors.dialog.text), horizontal_space(), std::move(remove))
                  .spacing(4)
                  .width(Fill)
                  .align_items(Alignment::Center));
  }
  // The toolkit's own scrollbar and look, not the shared thin one.
  return Element{scrollable(Element{std::move(rows)}).width(Fill)};
}

Element creation_body(const WorkspaceCreationForm& form, const CreationColors& colors) {
  const Color text = colors.dialog.text;
  if (form.step == WorkspaceCreationForm::kNameStep) {
    // Enter in the name sends nothing: "Create" is the one way on.
    auto name = creation_input("Team Varlo", form.name_input, colors).on_input([](std::string typed) {
      return creation_message(wcm::SetName{std::move(typed)});
    });
    return Element{column(label("Workspace name", 13, text), std::move(name)).spacing(8).width(Fill)};
  }
  if (form.step == WorkspaceCreationForm::kMembersStep) {
    auto email = creation_input("name@example.com", form.email_input, colors)
                     .on_input([](std::string typed) { return creation_message(wcm::SetInviteEmail{std::move(typed)}); })
                     .on_submit(creation_message(wcm::AddInvite{form.email_input}));
    return Element{column(label("Add members by email", 13, text), std::move(email), space(Shrink, fixed(8)),
                          member_list(form, colors))
                       .spacing(8)
                       .width(Fill)};
  }
  // The remaining case, waiting: the body has no controls and the footer is empty, which leaves
  // the header's close button as the only thing to press.
  auto waiting = column(label("Creating workspace...", 14, text), space(Shrink, fixed(8)),
                        label("Please wait while we set things up.", 12, kWaitLine))
                     .spacing(8)
                     .align_items(Alignment::Center);
  return Element{container(std::move(waiting)).width(Fill).padding(Padding{40, 20}).align_x(Alignment::Center)};
}

Element error_line(const WorkspaceCreationForm& form) {
  // Shown at whatever step the form is in. Only an absent error leaves the line out; the text is
  // not looked at.
  if (!form.error) return nothing();
  return Element{container(label(*form.error, 13, kCreationErrorText)).padding(Padding{4, 0})};
}

Element creation_footer(std::uint8_t step) {
  // The members step has no button down here: its actions are the field, the remove buttons and
  // the header.
  if (step != WorkspaceCreationForm::kNameStep) return nothing();
  auto create = button(label("Create", 13, Color::white()))
                    .padding(Padding{8, 18})
                    .style([](const Theme&, Button::Status status) {
                      Button::Appearance look;
                      // A press keeps the darker hover colour, so the button does not flash back
                      // to its plain blue while held down.
                      const bool is_lit = status == Button::Status::Hovered || status == Button::Status::Pressed;
                      look.background = Background{is_lit ? kCreateButtonHovered : kCreateButton};
                      look.text_color = Color::white();
                      look.border = Border::rounded(6);
                      return look;
                    })
                    .on_press(creation_message(wcm::Submit{}));
  return Element{row(horizontal_space(), std::move(create)).width(Fill).align_items(Alignment::Center)};
}

}  // namespace

// Without a form there is no step to read, so the loading card returns early; everything after it
// may dereference `form`. That card has no controls, not even the close button.
Element workspace_creation(const std::optional<WorkspaceCreationForm>& form) {
  const CreationColors colors{ViewColors::current().window_background, DialogColors::current()};
  if (!form) {
    return Element{container(text("Loading...").line_height(LineHeight::relative(1.3f)).color(colors.dialog.text))
                       .width(fixed(kCreationWidth))
                       .padding(40)
                       .style(box(creation_card_style(colors.card, false)))};
  }
  auto content = column(creation_header(form->step, colors), creation_body(*form, colors), error_line(*form),
                        space(Shrink, fixed(12)), creation_footer(form->step))
                     .spacing(16)
                     .width(Fill);
  return Element{container(std::move(content))
                     .width(fixed(kCreationWidth))
                     .padding(Padding{24, 28})
                     .style(box(creation_card_style(colors.card, true)))};
}

}  // namespace app::ui::main_view
