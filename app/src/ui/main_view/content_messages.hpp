// The main window content's views each publish a message type of their own; the application's dispatch takes them
// as its view messages. These are the translations, one per view, as the content maps each view's element. Pure.
#pragma once

#include <optional>
#include <string>

#include "native_app/app_message.hpp"
#include "state/in_document_search_message.hpp"
#include "state/state_message.hpp"
#include "ui/database_view/database_message.hpp"
#include "ui/document_list/document_list.hpp"
#include "ui/document_pane/document_pane.hpp"
#include "ui/sidebar_message.hpp"

namespace app::ui::main_view {

struct SidebarResized;

// A state message passed through.
native_app::AppMessage from_state(state::StateMessage message);
// The sidebar's message as the main view's kind of the same number.
native_app::AppMessage from_sidebar(sidebar::SidebarMessage message);
// The list's header, rows, tiles and body.
native_app::AppMessage from_document_list(document_list::DocumentListPaneMessage message);
// A pane's note message goes to the note state of the document it showed (`row_page`: the row's); its toolbar
// menus' backdrop closes the menus.
native_app::AppMessage from_pane(document_pane::Message message, bool row_page);
native_app::AppMessage from_find_bar(state::InDocumentSearchMessage message);
// The table view's message as the dispatch's kind of the same meaning; `editing_option` is the option the option
// editor shows (its rename names it). Kinds the dispatch has no counterpart for give `Noop`.
native_app::AppMessage from_database(database_view::DatabaseMessage message,
                                     const std::optional<std::string>& editing_option = std::nullopt);
native_app::AppMessage from_resize(SidebarResized resized);
// The row page's close button and backdrop.
native_app::AppMessage close_row_page();

}  // namespace app::ui::main_view
