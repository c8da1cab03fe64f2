// The arms of native_app::update that mostly route: menu actions and layout messages. A "direct" route calls the
// dispatch again at once and returns its task; a ready task delivers the message at a later turn instead.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "menu/menu_action.hpp"
#include "native_app/app_actions.hpp"
#include "native_app/message_handlers.hpp"
#include "native_app/native_app.hpp"
#include "base/overloaded.hpp"
#include "native_app/routing.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kRoutingLog{"app::native_app"};

using menu::MenuAction;
using editor_widgets::EditorMessage;

// Goes by the row id, not by the editor as focus_is_slide_out does, so a page that is open without
// an editor still counts as open. find_in_document chooses its find bar by this test.
bool slide_out_is_open(const NativeApp& app) { return app.app_state.database_state.open_row_page_row_id.has_value(); }

// The focused editor: the row document's beside the table when that pane holds one, else the main one.
bool focus_is_slide_out(const NativeApp& app) { return app.slide_out_note_state.editor != nullptr; }

toolkit::Task to_focused_editor(NativeApp& app, EditorMessage message) {
  return handle_editor_message(app, std::move(message), focus_is_slide_out(app));
}

// The key press the keyboard shortcut would have made: the editor treats both alike, clipboard included.
toolkit::Task command_key(NativeApp& app, const char* character) {
  // The logo modifier is the only one set, so the letter reaches the editor as a shortcut and not
  // as typed text.
  toolkit::keyboard::Modifiers modifiers;
  modifiers.logo = true;
  return to_focused_editor(app, EditorMessage{EditorMessage::KeyPressed{std::string{character}, modifiers}});
}

toolkit::Task find_in_document(NativeApp& app) {
  const bool open = slide_out_is_open(app) ? app.slide_out_find_bar.open : app.find_bar.open;
  // An open bar only gets the focus back, because Toggle is for opening it from here; the choice
  // above looks at the bar of the pane in front.
  if (open) return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{kSearchBarInput}));
  return update(app, app_message::InDocumentSearch{InDocumentSearchMessage{in_document_search_message::Toggle{}}});
}

toolkit::Task copy_selection(NativeApp& app) {
  const auto& database = app.app_state.database_state;
  // A selection in the open table wins over the editor's. When it yields no text, the next return
  // leaves the clipboard as it is instead of falling through to the editor's copy.
  if (app.app_state.open_database_id && database.selection) {
    if (auto text = database.copy_selection_tsv()) return toolkit::Task::clipboard_write(std::move(*text));
    return toolkit::Task::none();
  }
  return command_key(app, "c");
}

}  // namespace

// 120 becomes 150 and 620 becomes 500. A collapsed sidebar has width 0, which is below this range,
// so the toggle writes its width directly.
float clamp_sidebar_width(float width) { return std::clamp(width, kMinSidebarWidth, kMaxSidebarWidth); }

// A window 1200 wide with a sidebar of 250 leaves 945 for the editor.
float main_viewport_width(float window_width, float sidebar_width) { return window_width - sidebar_width - 5; }

bool viewport_width_changed(float current, float next) {
  // The epsilon is absolute, about 0.00000012. Neighbouring floats near 945 lie further apart than
  // that, so at such widths two unequal values count as a change.
  return std::fabs(next - current) > std::numeric_limits<float>::epsilon();
}

toolkit::Task handle_menu_action(NativeApp& app, std::uint8_t number) {
  // A number without a case of its own leaves the switch and ends in the empty task below.
  switch (static_cast<MenuAction>(number)) {
    case MenuAction::About: show_about_dialog(app); return toolkit::Task::none();
    case MenuAction::Hide: return hide_application(app);
    // Quitting may yield no task at all, which becomes the empty one here.
    case MenuAction::Quit: return quit_application(app).value_or(toolkit::Task::none());
    case MenuAction::Undo: return to_focused_editor(app, EditorMessage{EditorMessage::Undo{}});
    case MenuAction::Redo: return to_focused_editor(app, EditorMessage{EditorMessage::Redo{}});
    case MenuAction::Cut: return command_key(app, "x");
    case MenuAction::Copy: return copy_selection(app);
    case MenuAction::Paste: return command_key(app, "v");
    case MenuAction::SelectAll: return command_key(app, "a");
    // Goes through the dispatch and so ends in handle_layout_message, which keeps the saved width
    // and the collapsed flag in step.
    case MenuAction::ToggleSidebar: return update(app, app_message::Layout{LayoutMessage{layout_message::ToggleSidebar{}}});
    case MenuAction::Find: return find_in_document(app);
    case MenuAction::FindInWorkspace:
      return update(app, app_message::SearchPopup{SearchPopupMessage{search_popup_message::OpenSearchPopup{}}});
    case MenuAction::Minimize: return window_action(app, toolkit::window::ActionKind::Minimize);
    case MenuAction::Zoom: return zoom_key_window(app);
    case MenuAction::ChannelClosed:
      kRoutingLog.error("Menu action channel disconnected — disabling all menu items");
      // A default MenuFlags is the state that turns the items off. There may be no backend, hence
      // the test.
      if (app.menu_backend) app.menu_backend->set_item_states(MenuFlags{});
      return toolkit::Task::none();
  }
  return toolkit::Task::none();
}

// Works in three steps: the pending-text and unused kinds return early, the visit changes the
// layout, and the editors then get widths that fit it. An early return therefore leaves both
// editors alone.
toolkit::Task handle_layout_message(NativeApp& app, LayoutMessage message) {
  auto& layout = app.layout;
  using namespace layout_message;
  // Handled before the layout handler, which never sees them.
  if (auto* pending = std::get_if<SetPendingText>(&message.value)) {
    // Replaces a text that is still waiting; there is one slot, not a queue.
    layout.pending_text.emplace(std::move(pending->text), pending->number);
    return toolkit::Task::none();
  }
  if (std::holds_alternative<ClearPendingText>(message.value)) {
    layout.pending_text.reset();
    return toolkit::Task::none();
  }
  if (std::holds_alternative<TakePendingText>(message.value)) {
    if (!layout.pending_text) return toolkit::Task::none();
    // The text is moved out and the slot emptied before the dispatch is called again, so a message
    // handled inside that call finds no pending text and the same text is not delivered twice.
    std::string text = std::move(layout.pending_text->first);
    layout.pending_text.reset();
    return update(app, app_message::Note{pending_text_message(std::move(text))});
  }
  if (std::holds_alternative<Unused6>(message.value) || std::holds_alternative<Unused7>(message.value)) {
    return toolkit::Task::none();
  }

  // Dragging and resizing drop the highlight; the collapse toggle and SetSidebarWidth keep it.
  if (std::holds_alternative<SidebarDragged>(message.value) || std::holds_alternative<WindowResized>(message.value)) {
    app.app_state.highlighted_document_id.reset();
  }
  // The widths the handler works with: the new window width and the dragged width (clamped), else the stored ones.
  const auto* resized = std::get_if<WindowResized>(&message.value);
  const float window_width = resized != nullptr ? resized->width : layout.window_width;
  // Read before the visit below overwrites the layout. A drag to 600 gives 500 here, so a window
  // 1200 wide leaves the main editor 1200 - 500 - 5 = 695.
  const float sidebar_given = std::holds_alternative<SidebarDragged>(message.value)
                                  ? clamp_sidebar_width(std::get<SidebarDragged>(message.value).width)
                                  : layout.sidebar_width;
  // Shared by the drag and by SetSidebarWidth. Both also discard the pending text, which the
  // collapse toggle does not.
  auto set_sidebar = [&](float width) {
    layout.sidebar_width = clamp_sidebar_width(width);
    layout.pending_text.reset();
  };
  bool recompute = false;
  std::visit(base::Overloaded{
                 [&](SidebarDragged& dragged) {
                   set_sidebar(dragged.width);
                   recompute = true;
                 },
                 [&](WindowResized& window) {
                   layout.window_id = window.id;
                   layout.window_width = window.width;
                   layout.window_height = window.height;
                   layout.pending_text.reset();
                   recompute = true;
                 },
                 [&](ToggleSidebar&) {
                   // Collapsing at 250 saves 250 and sets the width to 0; expanding puts the 250
                   // back. The flag is flipped after the branch because the branch reads it.
                   if (layout.sidebar_collapsed) {
                     layout.sidebar_width = layout.saved_sidebar_width;
                   } else {
                     layout.saved_sidebar_width = layout.sidebar_width;
                     layout.sidebar_width = 0;
                   }
                   layout.sidebar_collapsed = !layout.sidebar_collapsed;
                   recompute = true;
                 },
                 [&](SetLinkText& link) { layout.link_text = std::move(link.text); },
                 [&](TogglePopup1&) { toggle_toolbar_popup(layout, 0); },
                 [&](TogglePopup2&) { toggle_toolbar_popup(layout, 1); },
                 [&](TogglePopup3&) { toggle_toolbar_popup(layout, 2); },
                 [&](ClosePopups&) { layout.toolbar_popups = {}; },
                 [&](SetSidebarWidth& width) {
                   set_sidebar(width.width);
                   recompute = true;
                 },
                 [](auto&) {},
             },
             message.value);
  // After a collapse toggle the width given (the one before the toggle) is used, as for every other kind.
  if (recompute && app.note_state.editor) {
    const float width = main_viewport_width(window_width, sidebar_given);
    // The width is set when the editor has none yet or a different one, so a resize that changes
    // only the window's height does not touch the editor.
    if (auto current = note_viewport_width(app.note_state); !current || viewport_width_changed(*current, width)) {
      set_note_viewport_width(app.note_state, width);
    }
  }
  if (app.slide_out_note_state.editor) {
    // Runs for every message that gets this far, without a test for change. It reads the layout
    // after the visit, so a resize to 1200 already gives 0.65 * 1200 = 780.
    set_note_viewport_width(app.slide_out_note_state, kSlideOutShare * layout.window_width);
  }
  return toolkit::Task::none();
}

void toggle_toolbar_popup(LayoutState& layout, std::size_t which) {
  // Read before all three are cleared. With pop-up 1 open, choosing 1 leaves none open and
  // choosing 2 leaves only 2 open.
  const bool was_open = layout.toolbar_popups[which];
  layout.toolbar_popups = {};
  layout.toolbar_popups[which] = !was_open;
}

}  // namespace app::native_app
