// The screens the window shows instead of the main window while there is no session (loading, signing in, a
// connection that failed), and the Force Resync confirmation laid over the main window. Each is built from the
// few texts and flags it shows on every frame and keeps nothing; every control publishes a
// `native_app::AppMessage`. Colours follow the process-wide dark flag when the screen is built. Main thread only,
// like the widgets they build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "native_app/app_message.hpp"
#include "toolkit/image.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::main_view {

inline constexpr float kLogoWidth = 128;
inline constexpr const char* kEmailPlaceholder = "name@example.com";

// "Loading…" alone, centred on the window background.
toolkit::Element loading_screen();

// What the sign-in screen shows.
struct SignInForm {
  // The web sign-in page; the provider buttons open it with their provider chosen.
  std::string_view sign_in_url;
  std::string_view email_input;
  std::optional<std::string_view> sign_in_error;
  // The e-mail link was requested and the browser opened: the note replaces the form.
  bool email_link_sent = false;
  bool email_sending = false;
  // The e-mail link no browser could be opened on: shown under the error, selectable, with "Copy" beside it
  // ("Copied" once it went to the clipboard).
  std::optional<std::string_view> unopened_link;
  bool link_copied = false;
};

// Whether "Continue" takes a press: no request under way and an address that is not blank.
bool can_submit_email(std::string_view email_input, bool email_sending);

// The logo, the two provider buttons, the e-mail form (or the "Check your inbox" note) and the waiting line.
// "Copy" beside an unopened link sends CopyEmailLink.
// Without a logo its place stays empty, so the rest does not move.
toolkit::Element sign_in_screen(const SignInForm& form, const std::optional<toolkit::ImageHandle>& logo);

// The logo, "Unable to connect", `message` as it is, and "Try again", which asks for the stored session again.
toolkit::Element connection_error_screen(std::string_view message, const std::optional<toolkit::ImageHandle>& logo);

// The dimmed window with the "Force Resync?" card. A press on the dim sends CancelForceResync, as does "Cancel";
// "Reset & Resync" sends ConfirmForceResync. Presses and wheel turns never reach what lies beneath, the card's own
// body included.
toolkit::Element force_resync_confirmation();

}  // namespace app::ui::main_view
