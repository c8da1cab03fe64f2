#include "native_app/view.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/log.hpp"
#include "toolkit/widgets.hpp"
#include "ui/main_view/content.hpp"
#include "ui/main_view/screens.hpp"
#include "ui/main_view/title_bar.hpp"
#include "ui/main_view/workspace_creation.hpp"
#include "ui/main_view/workspace_switcher.hpp"
#include "ui/search_popup/search_popup.hpp"
#include "ui/view_colors.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::native_app {

namespace {

using namespace toolkit;
namespace main_view = ui::main_view;
namespace sm = state::state_message;

constexpr base::Logger kViewLog{"app::native_app"};

// A state message as the dispatch takes it from the window's own layers.
constexpr auto from_state = [](state::StateMessage message) {
  return AppMessage{app_message::State{std::move(message)}};
};

// The window background over the whole window, holding `content` centred (or nothing). Nothing beneath it can be
// pressed, scrolled or hovered: it hides the main window, so its controls must not answer either.
Element first_run_cover(std::optional<Element> content) {
  const Color background = ui::ViewColors::current().window_background;
  Element inside = content ? std::move(*content) : Element{space(Fill, Fill)};
  return main_view::press_shield(
      Element{container(std::move(inside)).width(Fill).height(Fill).center().style([background](const Theme&) {
        BoxStyle style;
        style.background = Background{background};
        return style;
      })});
}

// The first-run overlay: the switcher while it has a state, else the creation form while it is open, else the
// background alone. None when the main window shows as it is.
std::optional<Element> first_run_layer(const state::AppState& state) {
  if (state.show_ftue) {
    if (state.workspace_switcher) {
      return first_run_cover(main_view::workspace_switcher(*state.workspace_switcher).map(from_state));
    }
    if (state.workspace_creation_open) {
      return first_run_cover(main_view::workspace_creation(state.workspace_creation).map(from_state));
    }
    return first_run_cover(std::nullopt);
  }
  // Signed in without a workspace: nothing of a main window that has no workspace to show.
  if (!state.current_org_id) return first_run_cover(std::nullopt);
  return std::nullopt;
}

std::string org_id_debug_form(const std::optional<std::string>& id) {
  return id ? fmt::format("Some({:?})", *id) : std::string("None");
}

}  // namespace

TitleBarInputs title_bar_inputs(const NativeApp& app) {
  const auto& state = app.app_state;
  TitleBarInputs inputs;
  const auto history = state.navigation_histories.find(state.current_org_id.value_or(std::string{}));
  if (history != state.navigation_histories.end()) {
    if (!history->second.back.empty()) inputs.back = from_state(sm::NavigateBack{});
    if (!history->second.forward.empty()) inputs.forward = from_state(sm::NavigateForward{});
  }
  if (const auto* organization = state.current_organization()) inputs.workspace_name = organization->name;
  return inputs;
}

Element main_window(const NativeApp& app) {
  const auto& state = app.app_state;
  if (kViewLog.is_enabled(base::LogLevel::Debug)) {
    kViewLog.debug("[RELOGIN] view() — Authenticated, show_ftue={}, current_org_id={}, ws_switcher={}, org_count={}",
                   state.show_ftue, org_id_debug_form(state.current_org_id), state.workspace_switcher.has_value(),
                   state.organizations.size());
  }
  auto inputs = title_bar_inputs(app);
  auto framed = main_view::title_bar(
      main_view::content(app), AppMessage{app_message::SearchPopup{SearchPopupMessage{search_popup_message::OpenSearchPopup{}}}},
      std::move(inputs.back), std::move(inputs.forward), inputs.workspace_name, ui_extensions::is_dark_mode());

  Element popup_layer = Element{space(Shrink, Shrink)};
  if (app.search_popup.open) {
    popup_layer = ui::search_popup::view(app.search_popup, state.documents, state.view_tags, state.sync_status, *app.clock,
                                         app.profiles.users)
                      .map([](SearchPopupMessage message) { return AppMessage{app_message::SearchPopup{std::move(message)}}; });
  }
  auto layers = stack(std::move(framed), std::move(popup_layer)).width(Fill).height(Fill);
  if (app.layout.force_resync_confirm) layers.push(main_view::force_resync_confirmation());
  if (auto overlay = first_run_layer(state)) layers.push(std::move(*overlay));
  return Element{std::move(layers)};
}

Element view(const NativeApp& app) {
  return std::visit(
      [&](const auto& screen) -> Element {
        using S = std::decay_t<decltype(screen)>;
        if constexpr (std::is_same_v<S, state::auth_state::Idle>) {
          return main_view::loading_screen();
        } else if constexpr (std::is_same_v<S, state::auth_state::AwaitingUser>) {
          // The sign-in state has no flag for a request under way: its e-mail link opens the browser at once.
          main_view::SignInForm form;
          form.sign_in_url = screen.verification_link;
          form.email_input = app.auth.email;
          if (app.auth.email_error) form.sign_in_error = *app.auth.email_error;
          form.email_link_sent = app.auth.email_link_opened;
          if (app.auth.unopened_email_link) form.unopened_link = *app.auth.unopened_email_link;
          form.link_copied = app.auth.email_link_copied;
          return main_view::sign_in_screen(form, app.app_icon);
        } else if constexpr (std::is_same_v<S, state::auth_state::Authenticated>) {
          return main_window(app);
        } else {
          static_assert(std::is_same_v<S, state::auth_state::Error>);
          return main_view::connection_error_screen(screen.message, app.app_icon);
        }
      },
      app.auth.state);
}

}  // namespace app::native_app
