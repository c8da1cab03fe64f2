// The layers over the main window's row of columns: the open row's page, the invite prompt and the dialog chain.
#include <algorithm>
#include <optional>
#include <string>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/content_wrapper.hpp"
#include "toolkit/rgb_hex.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/row_properties.hpp"
#include "ui/document_pane/document_pane.hpp"
#include "ui/icons.hpp"
#include "ui/invite_dialog.hpp"
#include "ui/main_view/content.hpp"
#include "ui/main_view/content_messages.hpp"
#include "ui/main_view/pane_slot.hpp"
#include "ui/main_view/workspace_creation.hpp"
#include "ui/main_view/workspace_switcher.hpp"
#include "ui/management_panel_modal.hpp"
#include "ui/members_modal.hpp"
#include "ui/modal_overlay.hpp"
#include "ui/preferences_modal.hpp"
#include "ui/share_dialog.hpp"
#include "ui/view_colors.hpp"
#include "ui_extensions/anchored_popups.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::main_view {

using namespace toolkit;
using native_app::AppMessage;
using native_app::NativeApp;
namespace sm = state::state_message;

namespace overlays_detail {

// Takes every press and wheel turn over it that its content left: what lies beneath never sees them. Publishes
// nothing; the pointer over it counts as taken, so nothing beneath shows hover either.
class PressShield final : public ContentWrapper {
 public:
  using ContentWrapper::ContentWrapper;

  // The content sees the event first, so its own buttons, fields and scroll areas work as usual.
  // The shield then acts on what is left, which is why the forwarding call has to stay ahead of
  // the captured check.
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override {
    ContentWrapper::update(tree, event, layout, cursor, renderer, clipboard, shell, viewport);
    // An event already captured by the content, or one with the pointer outside these bounds,
    // passes through untouched. A shield around a small card therefore blocks presses on the card
    // alone, and what surrounds the card stays live.
    if (shell.is_event_captured() || !cursor.is_over(layout.bounds())) return;
    const auto* mouse_event = std::get_if<mouse::Event>(&event);
    if (mouse_event == nullptr) return;
    // Presses and wheel turns are the two kinds held back. Releases, pointer moves and keyboard
    // events go on to other widgets, so a drag begun elsewhere can still end with the pointer over
    // the shield.
    if (std::holds_alternative<mouse::ButtonPressed>(*mouse_event) ||
        std::holds_alternative<mouse::WheelScrolled>(*mouse_event)) {
      shell.capture_event();
    }
  }
  // Asks the content first and keeps any answer it gives, such as a hand over a button. `None`
  // over the shield becomes `Idle`, which marks the pointer as taken without asking for a special
  // cursor; outside the bounds `None` is returned as it is.
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override {
    const auto interaction = ContentWrapper::mouse_interaction(tree, layout, cursor, viewport, renderer);
    if (interaction != Interaction::None || !cursor.is_over(layout.bounds())) return interaction;
    return Interaction::Idle;
  }
};

// The row page's close button, shown in the pane's header.
Element row_page_close_button(bool dark) {
  // `colors` is a reference, so the three tints are copied out and the style closure captures
  // plain values that stay valid as long as the button does.
  const auto& colors = ViewColors::of(dark);
  const Color muted = colors.secondary_text;
  const Color hover_fill = colors.hover_fill;
  const Color hover_text = colors.text;
  // The icon keeps the muted tint; the button's text colour is what a hovered button changes.
  return button(Element{icon(Icon::XMark, 13, muted)})
      .padding(Padding{6})
      .style([=](const Theme&, Button::Status status) {
        const bool hovered = status == Button::Status::Hovered || status == Button::Status::Pressed;
        Button::Appearance look;
        if (hovered) look.background = Background{hover_fill};
        look.text_color = hovered ? hover_text : muted;
        look.border = Border::rounded(4);
        return look;
      })
      .on_press(close_row_page());
}

// A block of one colour over all the space its parent gives it. It handles no press itself;
// `row_page` wraps it in a mouse area to make its backdrop.
Element filled(Color color) {
  return container(space(Fill, Fill)).width(Fill).height(Fill).style([color](const Theme&) {
    BoxStyle style;
    style.background = Background{color};
    return style;
  });
}

// The card of the invite prompt: 220 wide button with padding 4 around it.
constexpr float kInviteCardWidth = 220 + 2 * 4;

// One button on a bordered card. Its message is built here, with the prompt's kind, name and id,
// so a later press does not depend on the prompt that was passed in.
Element invite_card(const state::AppState::InvitePrompt& prompt) {
  auto label = row()
                   .align_items(Alignment::Center)
                   .push(Element{icon(Icon::UserPlus, 14, rgb_hex(0x666666))})
                   .push(space(fixed(8), Shrink))
                   .push(text("Invite to " + prompt.name).size(14).line_height(LineHeight::relative(1.3f)));
  auto accept = button(Element{std::move(label)})
                    .width(fixed(220))
                    .padding(Padding{6, 12})
                    .style([](const Theme&, Button::Status status) {
                      const bool hovered = status == Button::Status::Hovered || status == Button::Status::Pressed;
                      Button::Appearance look;
                      // The background is set only while the button is hovered or pressed;
                      // otherwise the card's white shows through.
                      if (hovered) look.background = Background{rgb_hex(0xF2F2F2)};
                      look.text_color = rgb_hex(0x333333);
                      look.border = Border::rounded(4);
                      return look;
                    })
                    .on_press(from_state(sm::ManageAccessFor{prompt.kind, prompt.name, prompt.id}));
  return container(Element{std::move(accept)}).padding(Padding{4}).style([](const Theme&) {
    BoxStyle style;
    style.background = Background{rgb_hex(0xFFFFFF)};
    style.border = Border{rgb_hex(0xD9D9D9), 1, {6, 6, 6, 6}};
    style.shadow = Shadow{Color{0, 0, 0, 0.1f}, Vector{0, 2}, 8};
    return style;
  });
}

// A state message that stands for "do nothing". `on_overlay` hands it to `modal_overlay` beside
// the dismiss message, so the two kinds of press stay distinct.
AppMessage ignored_press() { return from_state(sm::NoOp{}); }

// The shared frame of the dialogs `modal` shows. Each caller maps its dialog to `AppMessage`
// before the call and passes its own close message as `dismiss`.
Element on_overlay(Element dialog, AppMessage dismiss) {
  return modal_overlay(std::move(dialog), std::move(dismiss), ignored_press());
}

// A listed person as the card shows them, named by the key its messages carry.
share_dialog::ShareEntry share_entry(const state::AccessMemberEntry& person) {
  // The fields are filled by position: key, e-mail, name, role text. A person without a name gets
  // an empty string there, while the e-mail is passed on in either case.
  return {state::share_dialog::person_key(person), person.email, person.name.value_or(""),
          std::string(state::access_role::to_text(person.role))};
}

// Needs `state.share_dialog` to be set, since it is dereferenced at once; `modal` checks that
// before calling. The result is empty when the shared document has no entry in the state, and then
// no overlay is drawn although the share state itself remains.
std::optional<Element> share_dialog_modal(const state::AppState& state) {
  const auto& share = *state.share_dialog;
  const auto* document = state.find_document_entry(share.document_id);
  if (document == nullptr) return std::nullopt;
  // A role not known yet is the least right, never the most.
  const std::string role(state::access_role::to_text(state::share_dialog::caller_role(state, share)));
  std::optional<std::string> collection_name;
  if (!document->collection_id.empty()) {
    // The name stays unset in two cases: the document belongs to no collection, or its collection
    // id is not among those in the state. The card gets the same empty optional for both.
    const auto found = std::ranges::find_if(state.collections,
                                            [&](const auto& collection) { return collection.id == document->collection_id; });
    if (found != state.collections.end()) collection_name = found->name;
  }
  // Everyone else on the document's list: the card says who else has access.
  std::vector<share_dialog::ShareEntry> entries;
  for (const auto& person : share.people) {
    if (!person.is_current_user) entries.push_back(share_entry(person));
  }
  // The role picked for a new person goes to the card as an index, found from the role's text. It
  // is separate from `role`, which is the caller's own right on this document.
  const auto new_role = share_dialog::role_index(state::access_role::to_text(share.new_role));
  auto dialog = share_dialog::view(entries, share.email, new_role, role, collection_name,
                                   {share.loading, share.errors})
                    .map([](share_dialog::ShareDialogMessage message) {
                      return from_state(sm::ShareDialogMessage{std::move(message)});
                    });
  return on_overlay(std::move(dialog), from_state(sm::CloseShareDialog{}));
}

}  // namespace overlays_detail

using namespace overlays_detail;

// Makes the shield available outside this file as an ordinary element, so callers need not know
// the widget's type.
Element press_shield(Element content) { return Element{PressShield{std::move(content)}}; }

// Layers the open row's page over the main window, from the bottom up: dim backdrop, then a sheet
// with an empty strip on the left and the panel on the right, the whole inside a shield.
Element row_page(const NativeApp& app) {
  const auto& state = app.app_state;
  const bool dark = ui_extensions::is_dark_mode();
  const AppMessage close = close_row_page();

  // The slot holds pointers into this object and to the note's editor, so it must stay a named
  // local until `document_pane::view` has returned. Passing a temporary's `slot` along from an
  // earlier statement would leave those pointers dangling.
  const PaneSlot slot{app.slide_out_note_state};
  // The `true` given to `from_pane` marks note messages as the row's, so edits here go to the
  // slide-out note and not to the main document. `app.clock` is dereferenced unchecked and must be
  // set before this runs.
  auto pane = document_pane::view(state, slot.slot, open_toolbar_menu(app), document_pane::editor_scroll_id(document_pane::PaneMode::Row),
                                  app.version_history, document_pane::PaneMode::Row, row_page_close_button(dark),
                                  true, kRowPageStrip * app.layout.window_width,
                                  database_view::row_properties(state.database_state), *app.clock)
                  .map([](document_pane::Message message) { return from_pane(std::move(message), true); });
  const bool shows_bar = app.slide_out_find_bar.open;
  // The stack has two layers whether or not the find bar is open; a closed bar is replaced by an
  // empty space. The bar comes second, so it is drawn over the pane.
  auto pane_with_bar =
      stack(std::move(pane), shows_bar ? find_bar(app.slide_out_find_bar).map([](state::InDocumentSearchMessage m) {
        return from_find_bar(std::move(m));
      })
                                       : Element{space(Shrink, Shrink)})
          .width(Fill)
          .height(Fill);

  const Color panel_background = ui_extensions::AppPalette::of(dark).base;
  const Color panel_border = ViewColors::of(dark).border;
  auto panel = container(Element{std::move(pane_with_bar)}).width(Fill).height(Fill).style([=](const Theme&) {
    BoxStyle style;
    style.background = Background{panel_background};
    style.border = Border{panel_border, 1, {0, 0, 0, 0}};
    return style;
  });
  // A press on the panel never reaches the backdrop below it: only the strip left of it closes the page.
  auto sheet = row()
                   .spacing(0)
                   .width(Fill)
                   .height(Fill)
                   .push(space(fill_portion(35), Fill))
                   .push(container(Element{PressShield{Element{std::move(panel)}}})
                             .width(fill_portion(65))
                             .height(Fill));
  // The backdrop fills the whole window, but the panel's shield takes the presses on its own part.
  // With portions 35 and 65, a window 1000 wide leaves 350 on the left where a press reaches the
  // backdrop and closes the page.
  auto backdrop = mouse_area(filled(Color{0, 0, 0, 0.3f})).on_press(close);
  // Nor does a wheel turned over the page scroll what lies beneath it.
  return PressShield{Element{stack(Element{std::move(backdrop)}, Element{std::move(sheet)}).width(Fill).height(Fill)}};
}

// The pop-up layer's own content is an empty, filling space, so only the card is visible. For an
// anchor at (120, 80) the rectangle is 120, 80, 0, 0, and the card starts at that point if it
// fits.
Element invite_prompt(const state::AppState::InvitePrompt& prompt, Point anchor) {
  using ui_extensions::anchored_popups::AnchoredPopup;
  // Covering a zero-size anchor puts the card's top-left corner on the point; the pop-up layer keeps it inside the
  // window, and a press anywhere outside the card dismisses the prompt.
  return ui_extensions::anchored_popups::anchored_popups(Element{space(Fill, Fill)})
      .push(AnchoredPopup{invite_card(prompt), Rectangle{anchor.x, anchor.y, 0, 0}, true, std::nullopt})
      .on_dismiss(from_state(sm::CloseInvitePrompt{}));
}

// Gives one dialog at most: the checks run in order and the first one set wins. With both the
// preferences and the share dialog set, the preferences are shown, and the share dialog appears
// once they close. Moving a check changes which dialog covers which.
std::optional<Element> modal(const NativeApp& app) {
  const auto& state = app.app_state;
  if (state.invite_dialog) {
    return on_overlay(invite_dialog::view(*state.invite_dialog).map([](state::InviteDialogMessage message) {
      return from_state(sm::InviteDialogMessage{std::move(message)});
    }),
                      from_state(sm::CloseInviteDialog{}));
  }
  if (state.members_dialog) {
    return on_overlay(members_modal::view(*state.members_dialog).map([](state::MembersDialogMessage message) {
      return from_state(sm::MembersDialogMessage{std::move(message)});
    }),
                      from_state(sm::CloseMembersDialog{}));
  }
  if (state.preferences_dialog) {
    const auto& preferences = *state.preferences_dialog;
    // The role editor takes the place of the preferences view inside the same overlay. Both
    // publish the same message type, and a dismiss closes the preferences dialog as a whole,
    // whichever of them is showing.
    auto dialog = preferences.role_editor ? preferences_modal::role_editor(preferences) : preferences_modal::view(preferences);
    return on_overlay(std::move(dialog).map([](state::PreferencesDialogMessage message) {
      return from_state(sm::PreferencesDialogMessage{std::move(message)});
    }),
                      from_state(sm::ClosePreferencesDialog{}));
  }
  if (state.workspace_switcher) {
    // The switcher and the creation dialog below publish state messages directly, so they are
    // passed on as they are. The other dialogs have message types of their own, each wrapped in
    // its matching state message.
    return on_overlay(workspace_switcher(*state.workspace_switcher).map([](state::StateMessage message) {
      return from_state(std::move(message));
    }),
                      from_state(sm::CloseWorkspaceSwitcher{}));
  }
  // Openness is a separate flag here, not an optional as with the other dialogs, so
  // `workspace_creation` can be read whatever the flag says.
  if (state.workspace_creation_open) {
    return on_overlay(workspace_creation(state.workspace_creation).map([](state::StateMessage message) {
      return from_state(std::move(message));
    }),
                      from_state(sm::CloseWorkspaceCreation{}));
  }
  if (state.management_panel) {
    return on_overlay(management_panel_modal::view(*state.management_panel).map([](state::ManagementPanelMessage message) {
      return from_state(sm::ManagementPanelMessage{std::move(message)});
    }),
                      from_state(sm::CloseManagementPanel{}));
  }
  if (state.share_dialog) return share_dialog_modal(state);
  return std::nullopt;
}

}  // namespace app::ui::main_view
