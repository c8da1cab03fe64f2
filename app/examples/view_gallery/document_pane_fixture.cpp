// The document pane's fixtures: a short page in the pane with its toolbar (presses print "toolbar N" or "toolbar 9
// L"; the menu triggers open their menu, the backdrop prints "DismissMenu" and closes it), and the version history
// panel over the pane with its list and a comparison ("SelectVersion N", "CompareWithCurrent", "ClearSelection",
// "Close"). The editor's own messages print nothing.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor_core/core/editor_core.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/editor_state.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/editor.hpp"
#include "fixtures.hpp"
#include "state/app_state.hpp"
#include "toolkit/painter_renderer.hpp"
#include "ui/document_pane/document_pane.hpp"

namespace view_gallery {

namespace {

namespace pane = app::ui::document_pane;
namespace vh = app::state::version_history_message;
using app::state::NoteMessage;

// A heading, a paragraph with a bold word (the caret in it), a list and a quote.
const app::state::Editor& gallery_editor() {
  // The lambda runs on the first call only. Every later frame, and both fixtures that show the
  // pane, get the same editor, so the address put in the slot stays valid until the program ends.
  static const std::unique_ptr<app::state::Editor> editor = [] {
    using namespace editor_core::test;
    toolkit::ensure_gui_application();
    const auto page = doc(title(text("Quarterly plan")), h(2, text("Goals")),
                          p(text("Ship the "), bold(text("new editor")), text(" before the review.")),
                          bullet_list(li(p(text("Toolbar and menus"))), li(p(text("Version history")))),
                          blockquote(p(text("Keep it simple."))));
    auto state = editor_core::model::EditorState::create(page, schema());
    auto tr = state.tr();
    // The position lies two past the one found for "new editor", which puts the caret inside the
    // bold run instead of at its edge. Passing it as both ends makes the selection an empty one.
    const std::size_t caret = position_of(page, "new editor") + 2;
    tr.set_selection(editor_core::model::Selection::text(caret, caret));
    state = state.apply(tr);
    // The core is a local whose only use here is to supply the keymap. It gets state without a
    // move because the create call below still needs it and takes it over.
    editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), state, {});
    auto built = std::make_unique<app::state::Editor>(app::state::Editor::create(
        std::move(state), core.keymap(), editor_widgets::EditorStyle{}, editor_core::extensions::default_extensions()));
    // The width has to be set here, as gallery_editor hands the editor out as a const reference.
    built->set_viewport_width(900);
    return built;
  }();
  return *editor;
}

// The values match what said_toolbar stores, the command less 5. A missing, empty or unknown value
// means that no menu is open.
pane::ToolbarMenu open_menu(const GalleryState& state) {
  const auto value = state.text("pane_menu");
  if (value == "1") return pane::ToolbarMenu::Heading;
  if (value == "2") return pane::ToolbarMenu::ListsAndBlocks;
  if (value == "3") return pane::ToolbarMenu::MoreFormatting;
  return pane::ToolbarMenu::None;
}

// As the application routes them: 6 to 8 toggle their menu, 21 changes nothing, any other command closes an open
// menu.
Said said_toolbar(const NoteMessage::Toolbar& toolbar) {
  std::string line = "toolbar " + std::to_string(toolbar.command);
  if (toolbar.command == 9) line += " " + std::to_string(toolbar.heading_level);
  // The effect runs after the message has been destroyed, so it captures a copy of the command and
  // not the toolbar reference.
  const std::uint8_t command = toolbar.command;
  return Said{std::move(line), [command](GalleryState& state) {
                if (command >= 6 && command <= 8) {
                  // Command 7 gives "2", for example. If "2" is already stored the menu closes,
                  // and if "1" is stored the second menu replaces the first, so at most one is
                  // open.
                  const std::string menu = std::to_string(command - 5);
                  state.texts["pane_menu"] = state.text("pane_menu") == menu ? "" : menu;
                } else if (command != 21) {
                  state.texts["pane_menu"] = "";
                }
              }};
}

// The choice is kept in the text "version", which history_of reads on the next frame: empty for
// the bare list, "latest" for the comparison with the current text, or a decimal version number.
Said said_history(const app::state::VersionHistoryMessage& message) {
  if (const auto* select = std::get_if<vh::SelectVersion>(&message.value)) {
    const std::int32_t number = select->version_number;
    return Said{"SelectVersion " + std::to_string(number),
                [number](GalleryState& state) { state.texts["version"] = std::to_string(number); }};
  }
  if (std::holds_alternative<vh::CompareWithCurrent>(message.value)) {
    return Said{"CompareWithCurrent", [](GalleryState& state) { state.texts["version"] = "latest"; }};
  }
  if (std::holds_alternative<vh::ClearSelection>(message.value)) {
    return Said{"ClearSelection", [](GalleryState& state) { state.texts["version"] = ""; }};
  }
  // Any alternative not matched above ends here. It has no effect on the state, and history_of
  // sets panel_open each time, so the panel stays on screen after "Close" is printed.
  return Said{"Close", nullptr};
}

// Sorts the pane's messages by kind: the backdrop is handled here, while history and toolbar
// messages go to their own functions.
Said said(pane::Message message) {
  if (std::holds_alternative<pane::DismissMenu>(message.value)) {
    return Said{"DismissMenu", [](GalleryState& state) { state.texts["pane_menu"] = ""; }};
  }
  if (const auto* history = std::get_if<app::state::VersionHistoryMessage>(&message.value)) {
    return said_history(*history);
  }
  // std::get throws if the message holds something else, so a new alternative of pane::Message
  // needs its own branch above this line.
  const auto& note = std::get<NoteMessage>(message.value);
  if (const auto* toolbar = std::get_if<NoteMessage::Toolbar>(&note.value)) return said_toolbar(*toolbar);
  // The empty line makes the gallery print nothing, and GalleryState::apply finds no prefix in it
  // to act on.
  return Said{"", nullptr};
}

// The state is static so that the returned reference outlives the call. It is default-constructed
// and const, so what varies between frames comes from GalleryState instead.
const app::state::AppState& app_state() {
  static const app::state::AppState state;
  return state;
}

// Builds the whole history anew from the one text "version", so nothing has to be kept in step
// between frames.
app::state::VersionHistoryState history_of(const GalleryState& state) {
  using app::state::DiffLine;
  using app::state::DiffLineKind;
  app::state::VersionHistoryState history;
  history.panel_open = true;
  history.versions_status = app::state::LoadStatus::loaded();
  history.differs_from_current = true;
  // Fixed texts, so that the screenshot does not follow the clock.
  history.versions = {{3, "earlier today", 1480}, {2, "last week", 960}, {1, "in the spring", 0}};
  const auto chosen = state.text("version");
  if (chosen.empty()) return history;
  // "3" selects version 3, while "latest" leaves selected_version as it was constructed. std::stoi
  // throws on text that does not start with a number, so whatever else writes "version" must keep
  // to these forms.
  if (chosen != "latest") history.selected_version = std::stoi(std::string{chosen});
  history.diff_status = app::state::LoadStatus::loaded();
  // The same lines appear whichever version is chosen; only the selection differs.
  history.diff_lines = {{DiffLineKind::Unchanged, "Quarterly plan\n"},
                        {DiffLineKind::Removed, "Ship the editor before the review.\n"},
                        {DiffLineKind::Added, "Ship the new editor before the review.\n"},
                        {DiffLineKind::Unchanged, "- Toolbar and menus\n"},
                        {DiffLineKind::Added, "- Version history\n"}};
  return history;
}

}  // namespace

toolkit::Element document_pane_fixture(const GalleryState& state, bool with_history) {
  pane::EditorSlot slot;
  slot.editor = &gallery_editor();
  // Without the history a default state is passed and the text "version" is not read.
  const auto history = with_history ? history_of(state) : app::state::VersionHistoryState{};
  return pane::view(app_state(), slot, open_menu(state), pane::editor_scroll_id(pane::PaneMode::Document), history,
                    pane::PaneMode::Document, std::nullopt, false, 0, std::nullopt)
      .map([](pane::Message message) { return said(std::move(message)); });
}

}  // namespace view_gallery
