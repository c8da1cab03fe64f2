// The gallery's fixture views: each a named scene of the application's views or widgets, built from fixed data,
// whose interactions say what they are as a line of text. A new view adds its fixture to the table in
// fixtures.cpp. Main thread only, like every view.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/selected_view.hpp"
#include "state/workspace_creation_form.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/widget.hpp"

namespace view_gallery {

struct GalleryState;

// Every message of a fixture: the line the gallery prints for it, and what it changes in the gallery's state
// beyond what the line itself asks (GalleryState::apply).
struct Said {
  std::string line;
  std::function<void(GalleryState&)> effect;
};

// What the sidebar fixture's messages set, as the application's state would hold it.
struct SidebarScene {
  std::set<std::string> expanded_spaces{"s1"};
  app::state::SelectedView selected = app::state::view::MyDocuments{};
  std::optional<std::string> hovered_space;
  std::optional<std::string> hovered_collection;
  std::optional<std::string> space_menu_open;
  std::optional<std::string> collection_menu_open;
  bool workspace_menu_open = false;
  bool account_menu_open = false;
  float font_size = 16;
};

// What the document list fixtures' messages set.
struct DocumentsScene {
  std::optional<std::string> selected;
  std::optional<std::string> hovered;
  std::optional<std::string> menu_open;
};

// What the table rows fixture's resize messages set: the live width of each column.
struct TableScene {
  std::vector<float> widths{180, 150, 160};
};

// What the table grid fixture's messages set, as the database view state would hold it.
struct TableGridScene {
  double scroll_offset = 0;
  float viewport_height = 0;
  float viewport_width = 800;
  float horizontal_offset = 0;
  float table_viewport_width = 0;
  std::optional<std::string> hovered_row_id;
  std::vector<float> live_widths;
  // The open option picker's cell (row id, column id), its search text and the option being edited.
  std::optional<std::pair<std::string, std::string>> option_picker;
  std::string option_search;
  std::optional<std::string> editing_option;
  // The open date editor's cell, its format menu; the open link editor's cell and text; the row whose menu is open.
  std::optional<std::pair<std::string, std::string>> date_editor;
  bool date_format_menu = false;
  std::optional<std::pair<std::string, std::string>> link_editor;
  std::string link_text;
  std::optional<std::string> row_menu;
};

// What the table menus fixture's messages set: the open column menu, its sort submenu, the tab being renamed and
// the collapsed groups.
struct TableMenusScene {
  std::optional<std::string> menu_column;
  std::optional<std::string> menu_group;
  bool sort_menu_open = false;
  std::optional<std::string> renaming;
  std::string rename_text;
  std::set<std::string> collapsed;
};

// What the chat panel fixture's messages set: the message being written, whether an answer is being written,
// and the messages sent so far.
struct ChatScene {
  toolkit::text_editing::Content input;
  bool is_streaming = false;
  std::vector<std::string> sent;
};

// What the workspace switcher fixture's messages set: the workspace being switched to, and the creation form while
// it is open.
struct WorkspaceScene {
  std::optional<std::string> switching_to;
  bool is_creating = false;
  app::state::WorkspaceCreationForm form;
};

// What the fixtures may keep between frames, since views keep nothing themselves: switches by name, flipped by a
// message whose line is "toggle <name>".
struct GalleryState {
  std::map<std::string, bool, std::less<>> switches;
  std::map<std::string, std::string, std::less<>> texts;  // "input <name> <text>" sets them
  SidebarScene sidebar;
  DocumentsScene documents;
  TableScene table;
  TableGridScene grid;
  TableMenusScene menus;
  ChatScene chat;
  WorkspaceScene workspaces;

  bool is_on(std::string_view name) const;
  std::string_view text(std::string_view name) const;
  // Applies what a line asks of the state, if anything.
  void apply(std::string_view line);
};

struct Fixture {
  std::string_view name;
  std::string_view description;
  std::function<toolkit::Element(const GalleryState&)> view;
};

std::span<const Fixture> fixtures();
// sidebar_fixture.cpp
toolkit::Element sidebar_fixture(const GalleryState& state);
// document_fixtures.cpp
toolkit::Element document_rows_fixture(const GalleryState& state);
toolkit::Element document_tiles_fixture(const GalleryState& state);
toolkit::Element document_list_fixture(const GalleryState& state, bool wide);
// table_fixtures.cpp
toolkit::Element table_rows_fixture(const GalleryState& state);
toolkit::Element table_cells_fixture(const GalleryState& state);
toolkit::Element table_grid_fixture(const GalleryState& state);
// table_menus_fixture.cpp
toolkit::Element table_menus_fixture(const GalleryState& state);
// invite_dialog_fixture.cpp
toolkit::Element invite_dialog_fixture(const GalleryState& state);

// members_dialogs_fixture.cpp
toolkit::Element members_dialog_fixture(const GalleryState& state);
toolkit::Element preferences_fixture(const GalleryState& state);
// management_panel_fixture.cpp
toolkit::Element management_panel_fixture(const GalleryState& state);
toolkit::Element share_dialog_fixture(const GalleryState& state);
// document_pane_fixture.cpp
toolkit::Element document_pane_fixture(const GalleryState& state, bool with_history);
// search_popup_fixture.cpp
toolkit::Element search_popup_fixture(const GalleryState& state);
// chat_panel_fixture.cpp
toolkit::Element chat_panel_fixture(const GalleryState& state);
// main_content_fixture.cpp: `layer` "" (none), "row", "prompt" or "modal".
toolkit::Element main_content_fixture(const GalleryState& state, std::string_view layer);
// workspace_switcher_fixture.cpp
toolkit::Element workspace_switcher_fixture(const GalleryState& state);
const Fixture* find_fixture(std::string_view name);

}  // namespace view_gallery
