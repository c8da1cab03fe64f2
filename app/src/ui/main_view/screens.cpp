/*
 * Builds elements that fill the window: the loading, sign-in and connection error screens, and the
 * confirmation laid over the window before a forced resync. Nothing is kept between builds; what a
 * screen shows comes from its arguments and the current colours. The three plain screens share one
 * centring frame on the window background, while the confirmation is a dim with a card on top.
 * Presses and typed text leave as application messages, either wrapped as sign-in messages,
 * wrapped as state messages, or as a request to open a provider.
 */
#include "ui/main_view/screens.hpp"

#include <string>
#include <utility>

#include "base/unicode.hpp"
#include "state/state_message.hpp"
#include "toolkit/rgb_hex.hpp"
#include "toolkit/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/main_view/content.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::main_view {

namespace {

using namespace toolkit;
using native_app::AppMessage;
namespace am = native_app::app_message;

// Shared by the provider buttons, the e-mail field, its submit button and the link row, so their
// edges line up in the centred column.
constexpr float kSignInControlWidth = 300;
constexpr Color kDividerRule = rgb_hex(0xA0A0A0);
constexpr Color kDividerText = rgb_hex(0x787878);
// The provider buttons keep these fixed colours in light and dark mode alike, unlike the text and
// fields around them, which take theirs from `ViewColors`.
constexpr Color kGoogleRest = rgb_hex(0xFFFFFF);
constexpr Color kGoogleHovered = rgb_hex(0xF5F5F5);
constexpr Color kGoogleText = rgb_hex(0x1F2937);
constexpr Color kGoogleBorder = rgb_hex(0xDCDCDC);
constexpr Color kAppleRest = rgb_hex(0x000000);
constexpr Color kAppleHovered = rgb_hex(0x1A1A1A);
constexpr Color kSubmitButton = rgb_hex(0x1F2937);
constexpr Color kSignInErrorText = rgb_hex(0xDC2626);
constexpr Color kResyncButton = rgb_hex(0xD93333);
constexpr Color kResyncButtonHovered = rgb_hex(0xBF2626);

// A pressed button counts as lit too, so its fill does not drop back to the resting colour while
// the mouse button is held down.
bool is_screen_button_lit(Button::Status status) { return status == Button::Status::Hovered || status == Button::Status::Pressed; }

// Takes height only: with a shrinking width, a gap cannot widen the column it stands in.
Element screen_gap(float height) { return Element{space(Shrink, fixed(height))}; }

// Sign-in messages and state messages travel in different application messages. This wraps the
// first kind and `top_level_message` the second, so a button picks its route by the helper it
// calls.
AppMessage auth_press(state::AuthMessage message) { return AppMessage{am::Auth{std::move(message)}}; }
AppMessage top_level_message(state::StateMessage message) { return AppMessage{am::State{std::move(message)}}; }

// A screen's column centred in the whole window on the window background.
Element centred_screen(Element content) {
  // Copied out by value, so the style closure carries the colour itself and does not refer back to
  // the colour table when the frame is drawn.
  const Color background = ViewColors::current().window_background;
  return Element{container(std::move(content)).width(Fill).height(Fill).center().style([background](const Theme&) {
    BoxStyle style;
    style.background = Background{background};
    return style;
  })};
}

Element screen_logo(const std::optional<ImageHandle>& logo) {
  // Without a logo, an empty square of the logo's width holds its place. For a square image, the
  // text below then stays where it is once the logo is there.
  if (!logo) return Element{space(fixed(kLogoWidth), fixed(kLogoWidth))};
  return Element{image(*logo).width(fixed(kLogoWidth))};
}

// A provider's button: its mark, then its label, on a 300-wide button.
Element provider_button(Svg mark, std::string caption, Color text_color, Button::StyleFn style, AppMessage press) {
  auto content = row(std::move(mark), space(fixed(10), Shrink), label(std::move(caption), 15, text_color))
                     .align_items(Alignment::Center);
  return Element{button(Element{std::move(content)})
                     .width(fixed(kSignInControlWidth))
                     .padding(Padding{12, 24})
                     .style(std::move(style))
                     .on_press(std::move(press))};
}

Element provider_buttons(std::string_view sign_in_url) {
  // The lambda captures only a view of the address, which is enough because it is called before
  // this function returns. Each message gets its own string copy, so a press long after the build
  // does not depend on the caller's text.
  const auto open = [sign_in_url](const char* provider) {
    return AppMessage{am::OpenSignInProvider{std::string(sign_in_url), provider}};
  };
  auto google = provider_button(untinted_icon(Icon::GoogleMark, 20), "Continue with Google", kGoogleText,
                                [](const Theme&, Button::Status status) {
                                  Button::Appearance look;
                                  look.background = Background{is_screen_button_lit(status) ? kGoogleHovered : kGoogleRest};
                                  look.text_color = kGoogleText;
                                  // The white fill gets a thin outline so that its edge shows on a
                                  // light background. The black button below does without one and
                                  // has the same corner radius of 12.
                                  look.border = Border{kGoogleBorder, 1, {12, 12, 12, 12}};
                                  return look;
                                },
                                open("google"));
  auto apple = provider_button(untinted_icon(Icon::AppleMark, 20), "Continue with Apple", Color::white(),
                               [](const Theme&, Button::Status status) {
                                 Button::Appearance look;
                                 look.background = Background{is_screen_button_lit(status) ? kAppleHovered : kAppleRest};
                                 look.text_color = Color::white();
                                 look.border = Border::rounded(12);
                                 return look;
                               },
                               open("apple"));
  return Element{column(std::move(google), screen_gap(10), std::move(apple))};
}

Element or_divider() {
  // A lambda, because each rule is moved into the row and two separate ones are needed. The two
  // rules and the two gaps take 100 + 12 + 12 + 100 = 224, which leaves 76 of the 300 control
  // width for the word.
  const auto rule = [] {
    return horizontal_rule(1).width(fixed(100)).style([](const Theme&) { return RuleStyle{kDividerRule, 0}; });
  };
  return Element{row(rule(), label("or", 13, kDividerText), rule()).spacing(12).align_items(Alignment::Center)};
}

// Stands in place of the e-mail form once the link is sent, so there is no field or button here to
// ask for a second one.
Element link_sent_note(const ViewColors& colors) {
  return Element{column(label("Check your inbox", 15, colors.text), screen_gap(4),
                        label("Complete sign-in in the browser window that just opened.", 13, colors.secondary_text))
                     .align_items(Alignment::Center)};
}

// The common look of the e-mail field and the link row. Selected text is marked with the accent at
// 0.3 opacity, so the characters under it stay readable.
TextInputStyle sign_in_field_style(const ViewColors& colors) {
  TextInputStyle style;
  style.background = Background{colors.input_background};
  style.border = Border{colors.border, 1, {8, 8, 8, 8}};
  style.icon_color = colors.secondary_text;
  style.placeholder_color = colors.secondary_text;
  style.value_color = colors.text;
  style.selection_color = colors.accent.with_alpha(0.3f);
  return style;
}

// A plain button outlined in the border colour, filled with the hover colour while lit.
auto outlined_screen_button(const ViewColors& colors) {
  // The two colours are copied into the closure, which outlives this call. No text colour is set,
  // so labels on these buttons have to bring their own, as "Cancel" and "Copy" do.
  return [hover = colors.hover_fill, border = colors.border](const Theme&, Button::Status status) {
    Button::Appearance look;
    if (is_screen_button_lit(status)) look.background = Background{hover};
    look.border = Border{border, 1, {6, 6, 6, 6}};
    return look;
  };
}

// The e-mail link to open in a browser elsewhere: a field that takes no edits but lets the link be selected and
// copied with the keys, and "Copy" beside it.
Element unopened_link_row(std::string_view link, bool copied, const ViewColors& colors) {
  auto field_style = sign_in_field_style(colors);
  // Replaces the shared radius of 8 with 6, to match the corners of the copy button beside it.
  field_style.border = Border{colors.border, 1, {6, 6, 6, 6}};
  // No input handler is attached, and that is what makes the field read-only; adding `on_input`
  // would let the link be edited. The style ignores the status, so the field looks the same with
  // or without focus.
  auto field = ui_extensions::clipped_text_input::clipped_text_input("", link)
                   .width(Fill)
                   .size(13)
                   .padding(Padding{8, 10})
                   .style([field_style](const Theme&, InputStatus) { return field_style; });
  // The caption comes from the form's state, not from the press itself. The button keeps its
  // message after "Copied" appears, so the link can be copied again.
  auto copy = button(label(copied ? "Copied" : "Copy", 13, colors.text))
                  .padding(Padding{8, 14})
                  .style(outlined_screen_button(colors))
                  .on_press(auth_press(state::AuthMessage{state::auth_message::CopyEmailLink{}}));
  // The row has the full control width and the field fills what the button leaves. With a button
  // 60 wide, the field gets 300 - 8 - 60 = 232.
  return Element{row(std::move(field), std::move(copy))
                     .spacing(8)
                     .width(fixed(kSignInControlWidth))
                     .align_items(Alignment::Center)};
}

Element email_form(const SignInForm& form, const ViewColors& colors) {
  const TextInputStyle field_style = sign_in_field_style(colors);
  auto field = ui_extensions::clipped_text_input::clipped_text_input(kEmailPlaceholder, form.email_input)
                   .width(fixed(kSignInControlWidth))
                   .size(15)
                   .padding(Padding{12, 16})
                   .style([field_style](const Theme&, InputStatus) { return field_style; })
                   .on_input([](std::string text) {
                     // The form holds no text of its own: each edit publishes the whole new text,
                     // and the next build shows whatever `email_input` has become. The state must
                     // store this message for typing to appear.
                     return auth_press(state::AuthMessage{state::auth_message::EmailChanged{std::move(text)}});
                   })
                   // Return always asks: the sign-in state itself ignores a blank address.
                   .on_submit(auth_press(state::AuthMessage{state::auth_message::SubmitEmail{}}));

  const bool is_enabled = can_submit_email(form.email_input, form.email_sending);
  auto submit = button(label(form.email_sending ? "Sending…" : "Continue", 15, Color::white()))
                    .width(fixed(kSignInControlWidth))
                    .padding(Padding{12, 24})
                    .style([](const Theme&, Button::Status status) {
                      Button::Appearance look;
                      // `Disabled` is the status of a button without a press message, which is how
                      // this form switches it off. The half opacity therefore follows from whether
                      // `on_press` is set further down, and needs no flag here.
                      const float alpha = status == Button::Status::Disabled ? 0.5f : 1.0f;
                      look.background = Background{kSubmitButton.with_alpha(alpha)};
                      look.text_color = Color::white();
                      look.border = Border::rounded(12);
                      return look;
                    });
  // The message is attached only when sending is allowed. With a blank address or a request under
  // way the button stays without one, and so cannot be pressed.
  if (is_enabled) submit = std::move(submit).on_press(auth_press(state::AuthMessage{state::auth_message::SubmitEmail{}}));

  auto part = column(std::move(field), screen_gap(8), std::move(submit)).align_items(Alignment::Center);
  // The error and the unopened link are independent and may both show, the error first. Each
  // brings its own gap of 8, so an absent part leaves no blank space behind.
  if (form.sign_in_error) {
    part.push(screen_gap(8));
    part.push(label(std::string(*form.sign_in_error), 13, kSignInErrorText));
  }
  if (form.unopened_link) {
    part.push(screen_gap(8));
    part.push(unopened_link_row(*form.unopened_link, form.link_copied, colors));
  }
  return Element{std::move(part)};
}

// The card alone, without dim or centring, which `force_resync_confirmation` adds. `dark` comes in
// separately because the shadow's strength depends on it and `colors` serves only for the tints.
Element resync_card(const ViewColors& colors, bool dark) {
  auto cancel = button(label("Cancel", 13, colors.text, figtree()))
                    .padding(Padding{8, 16})
                    .style(outlined_screen_button(colors))
                    .on_press(top_level_message(state::state_message::CancelForceResync{}));
  auto confirm_label = row(icon(Icon::Refresh, 14, Color::white()), space(fixed(6), Shrink),
                           label("Reset & Resync", 13, Color::white(), figtree()))
                           .align_items(Alignment::Center);
  auto confirm = button(Element{std::move(confirm_label)})
                     .padding(Padding{8, 16})
                     .style([](const Theme&, Button::Status status) {
                       Button::Appearance look;
                       look.background = Background{is_screen_button_lit(status) ? kResyncButtonHovered : kResyncButton};
                       look.text_color = Color::white();
                       look.border = Border::rounded(6);
                       return look;
                     })
                     .on_press(top_level_message(state::state_message::ConfirmForceResync{}));
  // The leading space takes all the free width, which pushes both buttons to the right edge, with
  // the confirming one last.
  auto buttons = row(horizontal_space(), std::move(cancel), space(fixed(8), Shrink), std::move(confirm))
                     .width(Fill)
                     .align_items(Alignment::Center);
  auto body = column(label("Force Resync?", 16, colors.text, figtree(700)), screen_gap(10),
                     label("This clears the local cache and re-downloads everything from the server. Any changes that "
                           "haven't synced yet will be lost. This can help clear out sync glitches.",
                           13, colors.secondary_text, figtree()),
                     screen_gap(20), std::move(buttons))
                  .width(Fill);
  BoxStyle card;
  card.background = Background{colors.panel};
  card.border = Border{colors.border, 1, {12, 12, 12, 12}};
  // A black shadow at 0.07 is enough on a light window but would be lost on a dark one, so dark
  // mode uses 0.4.
  card.shadow = Shadow{Color::black().with_alpha(dark ? 0.4f : 0.07f), Vector{0, 4}, 24};
  return Element{container(Element{std::move(body)}).width(fixed(400)).padding(Padding{20}).style(box(card))};
}

}  // namespace

// Tells whether the submit button may be pressed, not whether the address is well formed: "   "
// trims to nothing and fails, while "x" passes. While a request is being sent the answer is false
// for any text, which prevents a second one from the button.
bool can_submit_email(std::string_view email_input, bool email_sending) {
  return !email_sending && !base::unicode::trim_white_space(email_input).empty();
}

// Publishes no messages: there is nothing to press until another screen replaces it.
Element loading_screen() {
  return centred_screen(Element{
      column(label("Loading…", 18, ViewColors::current().secondary_text)).padding(Padding{20}).align_items(Alignment::Center)});
}

Element sign_in_screen(const SignInForm& form, const std::optional<ImageHandle>& logo) {
  const auto& colors = ViewColors::current();
  // This part is the same before and after the e-mail link is sent. It ends with a gap, so
  // whichever part is pushed next is already set apart from the divider.
  auto content = column(screen_logo(logo), screen_gap(12), label("Welcome to Varlo", 22, colors.text),
                        label("Sign in to continue.", 14, colors.secondary_text), screen_gap(28),
                        provider_buttons(form.sign_in_url), screen_gap(20), or_divider(), screen_gap(20))
                     .padding(Padding{40})
                     .align_items(Alignment::Center);
  // A sent link hides the whole form, and with it any sign-in error or unopened link the form
  // still carries. The provider buttons above stay usable in both cases.
  if (form.email_link_sent) {
    content.push(link_sent_note(colors));
  } else {
    content.push(email_form(form, colors));
    content.push(screen_gap(16));
    content.push(label("Waiting for authentication…", 13, colors.secondary_text));
  }
  return centred_screen(Element{std::move(content)});
}

// The message is copied into its label, so the caller's text need not outlive the call. "Try
// again" asks for the session to be restored, not for a new sign-in, and so does not involve the
// e-mail form.
Element connection_error_screen(std::string_view message, const std::optional<ImageHandle>& logo) {
  const auto& colors = ViewColors::current();
  auto retry = button(label("Try again", 14, Color::white()))
                   .padding(Padding{8, 24})
                   .style([accent = colors.accent](const Theme&, Button::Status) {
                     Button::Appearance look;
                     look.background = Background{accent};
                     look.text_color = Color::white();
                     look.border = Border::rounded(8);
                     return look;
                   })
                   .on_press(auth_press(state::AuthMessage{state::auth_message::RestoreSession{}}));
  return centred_screen(Element{column(screen_logo(logo), screen_gap(24), label("Unable to connect", 20, colors.text), screen_gap(8),
                               label(std::string(message), 14, colors.secondary_text), screen_gap(24), std::move(retry))
                            .padding(Padding{40})
                            .align_items(Alignment::Center)});
}

Element force_resync_confirmation() {
  const bool dark = ui_extensions::is_dark_mode();
  const auto& colors = ViewColors::of(dark);
  // The dim is itself a button over the whole area, and a press on it sends the same message as
  // "Cancel". Its style ignores the status, so the dim does not change under the pointer.
  auto backdrop = button(Element{space(Fill, Fill)})
                      .width(Fill)
                      .height(Fill)
                      .padding(Padding{0})
                      .style([](const Theme&, Button::Status) {
                        Button::Appearance look;
                        look.background = Background{Color{0, 0, 0, 0.4f}};
                        return look;
                      })
                      .on_press(top_level_message(state::state_message::CancelForceResync{}));
  // The card takes the presses its buttons leave, so a press on its text does not count as one on the dim.
  auto centred = container(press_shield(resync_card(colors, dark))).width(Fill).height(Fill).center();
  // The dim lies below and the centred card above it, so presses beside the card fall through to
  // the dim and cancel. The outer shield takes what both leave, such as wheel turns, which would
  // otherwise scroll the content beneath.
  return press_shield(Element{stack(Element{std::move(backdrop)}, Element{std::move(centred)}).width(Fill).height(Fill)});
}

}  // namespace app::ui::main_view
