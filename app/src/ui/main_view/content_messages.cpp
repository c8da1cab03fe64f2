/*
 * Turns what the views publish into `AppMessage`, without reading or changing the application's
 * state. The larger translators visit the incoming variant with one lambda per alternative, move
 * its strings out and wrap the result, mostly through `view_kind`, which selects the `ViewMessage`
 * alternative by number. Their lambda sets have no catch-all, so a new alternative in a view's
 * messages doesn't compile until it gets a translation here. Two facts come from outside the
 * message: `from_pane` is told which pane is speaking, and `from_database` which option is being
 * edited. A message that needs no reaction becomes `Noop`, since a translator must return
 * something.
 */
#include "ui/main_view/content_messages.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/overloaded.hpp"
#include "ui/main_view/content.hpp"

namespace app::ui::main_view {

namespace native = app::native_app;
using native::AppMessage;

namespace content_messages_detail {

// Builds the alternative at position `Kind` from `message`. The position is given explicitly, so
// the choice doesn't depend on which alternatives the message's type could convert to. A number
// whose alternative can't be built from `M` fails to compile, but one whose alternative happens to
// accept `M` would compile and send the message to the wrong place.
template <std::size_t Kind, class M>
AppMessage view_kind(M message) {
  using Value = decltype(native::ViewMessage::value);
  // Four layers from the inside out: the variant, the `ViewMessage` holding it, the `View`
  // alternative and the `AppMessage`. For example `view_kind<8>` with a `SidebarWidth` gives a
  // view message whose variant has index 8.
  return AppMessage{native::app_message::View{native::ViewMessage{Value{std::in_place_index<Kind>, std::move(message)}}}};
}

// The view message's kinds this content publishes (their positions in ViewMessage).
constexpr std::size_t kStateKind = 0;
// Adding, removing or moving an alternative ahead of one of these in `ViewMessage` shifts its
// number, and the constants have to follow. Kinds 1 and 2 both carry notes; `from_pane` chooses
// between them by the pane that spoke.
constexpr std::size_t kNoteKind = 1;
constexpr std::size_t kRowNoteKind = 2;
constexpr std::size_t kListItemKind = 6;
constexpr std::size_t kSidebarWidthKind = 8;
constexpr std::size_t kLayoutKind = 9;
constexpr std::size_t kVersionHistoryKind = 10;
constexpr std::size_t kDatabaseKind = 11;
constexpr std::size_t kFindKind = 12;

// The answer for view messages the application doesn't act on, and for a rename without an option
// to rename.
AppMessage no_message() { return AppMessage{native::app_message::Noop{}}; }

AppMessage list_item(native::DocumentItemMessage message) { return view_kind<kListItemKind>(std::move(message)); }

// Shared by the row menu and the tile menu, so both send the same choice. The action travels as
// its number in one byte, which means that the receiver has to use the numbering of
// `DocumentAction` and that its values must stay within 0 to 255.
AppMessage menu_choice(std::string id, document_list::DocumentAction action) {
  return list_item({native::document_item_message::MenuChoice{std::move(id), static_cast<std::uint8_t>(action)}});
}

// Carries the messages about the list as a whole: its menus being opened and closed, and its
// scrolling. Messages about one document go through `list_item` instead.
AppMessage list_pane(native::ListPaneMessage message) {
  constexpr std::size_t kListPaneKind = 13;
  return view_kind<kListPaneKind>(std::move(message));
}

AppMessage list_header(native::ListHeaderMessage message) {
  constexpr std::size_t kListHeaderKind = 5;
  return view_kind<kListHeaderKind>(std::move(message));
}

}  // namespace content_messages_detail

using namespace content_messages_detail;

// The state message is wrapped whole and not looked into. Besides the chat panel, the list's tile
// for creating a document uses this route.
AppMessage from_state(state::StateMessage message) {
  return view_kind<kStateKind>(native::view_message::State{std::move(message)});
}

AppMessage from_sidebar(sidebar::SidebarMessage message) {
  using S = sidebar::SidebarMessage;
  namespace mv = native::main_view_message;
  // `ViewMessage` is built here from the type `MainViewMessage` and not from a position, so this
  // kind needs no constant above. `kind` is taken by value and moved on through each layer.
  auto main_view = [](auto kind) { return AppMessage{native::app_message::View{native::ViewMessage{native::MainViewMessage{std::move(kind)}}}}; };
  // `message` is this function's own copy and is visited as an lvalue, so the lambdas can take
  // mutable references and move the ids out without copying. The hover messages for spaces go to
  // the first sidebar text and those for collections to the second, the order in which
  // `sidebar_inputs` reads them back. The requests to open a space's or collection's menu leave as
  // toggles, while closing has messages of its own.
  return std::visit(
      base::Overloaded{
          [&](S::ToggleSpace& m) { return main_view(mv::ToggleSpaceExpanded{std::move(m.space_id)}); },
          [&](S::SelectCollection& m) { return main_view(mv::SelectCollection{std::move(m.collection_id)}); },
          [&](S::ApplyTagFilter& m) { return main_view(mv::ToggleTagSelection{std::move(m.value)}); },
          [&](S::NewDocumentFromSidebar&) { return main_view(mv::NewDocument{}); },
          [&](S::SelectTrash&) { return main_view(mv::SelectTrash{}); },
          [&](S::SelectMySpace&) { return main_view(mv::SelectMyDocuments{}); },
          [&](S::SelectSharedWithMe&) { return main_view(mv::SelectSharedWithMe{}); },
          [&](S::OpenSearchFromSidebar&) { return main_view(mv::OpenSearchPopup{}); },
          [&](S::SelectPinnedTag& m) { return main_view(mv::SelectTag{std::move(m.tag_slug), std::move(m.scope)}); },
          [&](S::ToggleWorkspaceMenu&) { return main_view(mv::ToggleWorkspaceMenu{}); },
          [&](S::CloseWorkspaceMenu&) { return main_view(mv::CloseWorkspaceMenu{}); },
          [&](S::WorkspaceMenuAction& m) {
            // The cast goes by number and nothing checks it: the sidebar's action values must keep
            // the numbering of `WorkspaceMenuItem`, or a choice would run a different command.
            return main_view(mv::WorkspaceMenuAction{static_cast<state::WorkspaceMenuItem>(m.action)});
          },
          [&](S::OpenSpaceMenu& m) { return main_view(mv::ToggleSpaceMenu{std::move(m.space_id)}); },
          [&](S::CloseSpaceMenu&) { return main_view(mv::CloseSpaceMenu{}); },
          [&](S::ManageSpaceMembers& m) { return main_view(mv::ShareSpace{std::move(m.space_id)}); },
          [&](S::OpenCollectionMenu& m) { return main_view(mv::ToggleCollectionMenu{std::move(m.collection_id)}); },
          [&](S::CloseCollectionMenu&) { return main_view(mv::CloseCollectionMenu{}); },
          [&](S::ManageCollectionMembers& m) { return main_view(mv::ShareCollection{std::move(m.collection_id)}); },
          [&](S::HoverSpace& m) { return main_view(mv::SetFirstSidebarText{std::move(m.space_id)}); },
          [&](S::UnhoverSpace&) { return main_view(mv::ClearFirstSidebarText{}); },
          [&](S::HoverCollection& m) { return main_view(mv::SetSecondSidebarText{std::move(m.collection_id)}); },
          [&](S::UnhoverCollection&) { return main_view(mv::ClearSecondSidebarText{}); },
          [&](S::ToggleAccountMenu&) { return main_view(mv::ToggleSettingsMenu{}); },
          [&](S::CloseAccountMenu&) { return main_view(mv::CloseSettingsMenu{}); },
          [&](S::SetFontSize& m) { return main_view(mv::SetFontSize{m.size}); },
          [&](S::InstallUpdate&) { return main_view(mv::InstallUpdate{}); },
          [&](S::ForceResync&) { return main_view(mv::ForceResync{}); },
          [&](S::SignOut&) { return main_view(mv::SignOut{}); },
          [&](S::OpenAssistant&) { return main_view(mv::ToggleChatPanel{}); },
      },
      message.value);
}

AppMessage from_document_list(document_list::DocumentListPaneMessage message) {
  using L = document_list::DocumentListMessage;
  using R = document_list::DocumentRowMessage;
  using T = document_list::DocumentTileMessage;
  namespace lh = native::list_header_message;
  namespace item = native::document_item_message;
  namespace lp = native::list_pane_message;
  // Two steps: this visit finds which part of the list spoke (header, row, tile or scrolling
  // body), and for the first three an inner visit translates the message itself. `message` belongs
  // to this call, so the inner lambdas may empty it.
  return std::visit(
      base::Overloaded{
          [](L& header) {
            // Everything from the header goes to the header kind except the two messages of the
            // "new" menu, which go to the list pane's kind. Tags are changed in three ways that
            // must not be mixed up: one message toggles a tag, one only selects it and one only
            // deselects it.
            return std::visit(
                base::Overloaded{
                    [](L::SetTitleFilter& m) { return list_header({lh::SetFilter{std::move(m.text)}}); },
                    [](L::ClearTitleFilter&) { return list_header({lh::ClearFilter{}}); },
                    [](L::ToggleTagFilterMenu&) { return list_header({lh::ToggleTagFilter{}}); },
                    [](L::CloseTagFilterMenu&) { return list_header({lh::CloseTagFilter{}}); },
                    [](L::ToggleFilterTag& m) { return list_header({lh::ToggleTag{std::move(m.path)}}); },
                    [](L::ToggleTagExpanded& m) { return list_header({lh::ToggleTagPath{std::move(m.path)}}); },
                    [](L::RemoveFilterTag& m) { return list_header({lh::DeselectTag{std::move(m.tag)}}); },
                    [](L::SetListLayout& m) { return list_header({lh::SetListLayout{m.is_list}}); },
                    [](L::TogglePinTag& m) { return list_header({lh::TogglePinTag{std::move(m.path)}}); },
                    [](L::AddPinnedTagToFilter& m) { return list_header({lh::SelectTag{std::move(m.tag)}}); },
                    [](L::MarkAllAsRead&) { return list_header({lh::MarkRead{}}); },
                    [](L::InviteToCollection&) { return list_header({lh::ShareCollection{}}); },
                    [](L::NewDocument&) { return list_header({lh::NewDocument{}}); },
                    [](L::NewDatabase&) { return list_header({lh::NewDatabase{}}); },
                    [](L::ToggleNewMenu&) { return list_pane({lp::ToggleNewMenu{}}); },
                    [](L::CloseNewMenu&) { return list_pane({lp::CloseNewMenu{}}); },
                },
                header.value);
          },
          [](R& row) {
            // Opening a document and choosing from its menu are messages about the item, whereas
            // opening and closing the menu belong to the pane. Closing carries no id, so the
            // receiver has to know by itself which menu is open.
            return std::visit(base::Overloaded{
                                  [](R::OpenRowDocument& m) { return list_item({item::Open{std::move(m.id)}}); },
                                  [](R::OpenRowMenu& m) { return list_pane({lp::OpenDocumentMenu{std::move(m.id)}}); },
                                  [](R::CloseRowMenu&) { return list_pane({lp::CloseDocumentMenu{}}); },
                                  [](R::RowMenuAction& m) { return menu_choice(std::move(m.id), m.action); },
                              },
                              row.value);
          },
          [](T& tile) {
            // Opening, menus and choices end in the same messages as for a row, so both layouts
            // behave alike. Tiles add hovering, and their create button sends the state message
            // `NewDocument` instead of the header message of the same name.
            return std::visit(
                base::Overloaded{
                    [](T::OpenTileDocument& m) { return list_item({item::Open{std::move(m.id)}}); },
                    [](T::TileCreateDocument&) { return from_state(state::state_message::NewDocument{}); },
                    [](T::OpenTileMenu& m) { return list_pane({lp::OpenDocumentMenu{std::move(m.id)}}); },
                    [](T::CloseTileMenu&) { return list_pane({lp::CloseDocumentMenu{}}); },
                    [](T::HoverDocument& m) { return list_item({item::Hover{std::move(m.id)}}); },
                    [](T::UnhoverDocument&) { return list_item({item::HoverEnded{}}); },
                    [](T::TileMenuAction& m) { return menu_choice(std::move(m.id), m.action); },
                },
                tile.value);
          },
          [](document_list::BodyScrolled& m) { return list_pane({lp::BodyScrolled{m.offset, m.width, m.height}}); },
      },
      message.value);
}

AppMessage from_pane(document_pane::Message message, bool row_page) {
  // `row_page` matters for notes only. Version history and the closing of menus are sent the same
  // way from the main pane and from the row page.
  return std::visit(base::Overloaded{
                        [&](state::NoteMessage& note) {
                          // The same note message gets a different wrapper and a different kind
                          // for each pane. With the wrong flag, typing in the row page would reach
                          // the main document's note.
                          if (row_page) return view_kind<kRowNoteKind>(native::view_message::SlideOutNote{std::move(note)});
                          return view_kind<kNoteKind>(native::view_message::Note{std::move(note)});
                        },
                        [](state::VersionHistoryMessage& history) {
                          // This alternative holds the history message itself, so it is passed on
                          // without a wrapper, unlike the notes above.
                          return view_kind<kVersionHistoryKind>(std::move(history));
                        },
                        [](document_pane::DismissMenu&) {
                          // The pane doesn't say which menu is to be dismissed; what goes out is
                          // the layout's general request to close popups.
                          return view_kind<kLayoutKind>(native::LayoutMessage{native::layout_message::ClosePopups{}});
                        },
                    },
                    message.value);
}

// The find bar's messages are passed on unchanged, the query text included; only the kind is
// added.
AppMessage from_find_bar(state::InDocumentSearchMessage message) { return view_kind<kFindKind>(std::move(message)); }

// `editing_option` is read during the call and not kept. It is needed for `RenameOption` alone, so
// a caller with another message, such as `database_scrolled`, can leave it out.
AppMessage from_database(database_view::DatabaseMessage message, const std::optional<std::string>& editing_option) {
  using D = database_view::DatabaseMessage;
  namespace dv = native::database_view_message;
  // Two choices are made here: the type of `value` selects the alternative of
  // `DatabaseViewMessage`, and the constant then places that message in `ViewMessage`. The lambdas
  // below therefore only have to name the right type.
  const auto kind = [](auto value) {
    return view_kind<kDatabaseKind>(native::DatabaseViewMessage{std::move(value)});
  };
  // Several messages leave without the id of what they concern: deleting a row, inserting a column
  // or committing a link. Their receiver has to take the row, column or cell from the menu or
  // editor open at that time, so such a message makes sense only while that is still open. Where
  // an id does come along, it is moved out of `message`, which isn't used again.
  return std::visit(
      base::Overloaded{
          [&](D::ColumnResizing& m) { return kind(dv::ColumnWidthDragged{m.column, m.width}); },
          [&](D::ColumnResized& m) { return kind(dv::ColumnWidthReleased{m.column, m.width}); },
          [&](D::TableNameChanged& m) { return kind(dv::TableRenameChanged{std::move(m.text)}); },
          [&](D::TableScrolled& m) { return kind(dv::HorizontalScrolled{m.offset, m.viewport_width}); },
          [&](D::PersonSearchResults& m) {
            // The two person types are separate, so the entries are rebuilt field by field in
            // their original order. No match gives an empty list, which is still sent together
            // with its query.
            std::vector<dv::FoundPerson> people;
            people.reserve(m.people.size());
            for (auto& person : m.people) {
              // The fields are positional: id, name, picture. All three are moved, which leaves
              // the entries of `m.people` spent.
              people.push_back({std::move(person.id), std::move(person.name), std::move(person.picture)});
            }
            return kind(dv::PersonSearchResults{std::move(m.query), std::move(people)});
          },
          [&](D::OpenDatasource& m) { return kind(dv::OpenDatasource{std::move(m.fetched)}); },
          [&](D::OpenRowPage& m) { return kind(dv::OpenSlideOut{std::move(m.row_id)}); },
          [&](D::CellInput& m) { return kind(dv::CellInput{std::move(m.row_id), std::move(m.column_id), std::move(m.value)}); },
          [&](D::CommitCellEdit& m) { return kind(dv::CellLeft{std::move(m.row_id), std::move(m.column_id)}); },
          [&](D::FocusCell& m) { return kind(dv::BeginCellEdit{std::move(m.row_id), std::move(m.column_id)}); },
          [&](D::CellCursorMoved&) { return no_message(); },
          [&](D::SetCellValue& m) {
            return kind(dv::WriteCell{std::move(m.row_id), std::move(m.column_id), std::move(m.value)});
          },
          [&](D::OpenOptionPicker& m) { return kind(dv::OpenOptionEditor{std::move(m.row_id), std::move(m.column_id)}); },
          [&](D::OpenPersonPicker& m) { return kind(dv::OpenPersonPicker{std::move(m.row_id), std::move(m.column_id)}); },
          [&](D::OpenDateEditor& m) { return kind(dv::OpenDateEditor{std::move(m.row_id), std::move(m.column_id)}); },
          [&](D::OpenLinkEditor& m) { return kind(dv::OpenUrlEditor{std::move(m.row_id), std::move(m.column_id)}); },
          [&](D::Noop&) { return no_message(); },
          [&](D::DatabaseViewScrolled& m) {
            // This comes from the scroll area around document and table, by way of
            // `database_scrolled`. It carries height and width, while the table's and the groups'
            // own sideways scrolling reports only an offset and a width.
            return kind(dv::VerticalScrolled{m.offset, m.viewport_height, m.viewport_width});
          },
          [&](D::RowHovered& m) { return kind(dv::RowHovered{std::move(m.row_id)}); },
          [&](D::RowUnhovered& m) { return kind(dv::RowUnhovered{std::move(m.row_id)}); },
          [&](D::OpenColumnMenu& m) { return kind(dv::OpenColumnMenu{std::move(m.column_id)}); },
          [&](D::OpenGroupColumnMenu& m) {
            // Both ids are needed here, because a group's header offers the menu of a column that
            // appears once in each group.
            return kind(dv::OpenGroupColumnMenu{std::move(m.column_id), std::move(m.group_id)});
          },
          // Closing the menu keeps a rename typed without Return.
          [&](D::CloseColumnMenu&) { return kind(dv::RenameMenuColumn{}); },
          [&](D::OpenAddProperty&) { return kind(dv::OpenAddColumn{}); },
          [&](D::CloseAddProperty&) { return kind(dv::CloseAddColumn{}); },
          [&](D::OpenRowMenu& m) { return kind(dv::OpenRowMenu{std::move(m.row_id)}); },
          [&](D::CloseRowMenu&) { return kind(dv::CloseRowMenu{}); },
          [&](D::CloseOptionPicker&) { return kind(dv::CloseOptionEditor{}); },
          [&](D::ClosePersonPicker&) { return kind(dv::ClosePersonPicker{}); },
          [&](D::CloseLinkEditor&) { return kind(dv::CloseUrlEditor{}); },
          [&](D::CloseDateEditor&) { return kind(dv::CloseDateEditor{}); },
          [&](D::OptionSearchChanged& m) { return kind(dv::OptionInputChanged{std::move(m.text)}); },
          [&](D::SubmitOptionSearch&) { return kind(dv::CreateOption{}); },
          [&](D::PickOption& m) { return kind(dv::ChooseOption{std::move(m.option_id)}); },
          [&](D::EditOption& m) { return kind(dv::EditOption{std::move(m.option_id)}); },
          [&](D::OptionNameChanged& m) { return kind(dv::OptionLabelChanged{std::move(m.text)}); },
          [&](D::RenameOption&) {
            // The option is the one the editor shows; without one there is nothing to rename.
            if (!editing_option) return no_message();
            // Copied and not moved: the id belongs to the caller, whose closure has to translate
            // later messages with it as well.
            return kind(dv::RenameOption{*editing_option});
          },
          [&](D::SetOptionColor& m) { return kind(dv::SetOptionColor{std::move(m.option_id), std::move(m.color)}); },
          [&](D::DeleteOption& m) { return kind(dv::DeleteOption{std::move(m.option_id)}); },
          [&](D::PersonSearchChanged& m) { return kind(dv::PersonSearchChanged{std::move(m.text)}); },
          [&](D::TogglePerson& m) { return kind(dv::TogglePerson{std::move(m.person_id)}); },
          [&](D::LinkTextChanged& m) { return kind(dv::UrlTextChanged{std::move(m.text)}); },
          [&](D::CommitLink&) { return kind(dv::CommitUrl{}); },
          [&](D::OpenLink& m) { return kind(dv::OpenUrl{std::move(m.url)}); },
          [&](D::CopyLink& m) { return kind(dv::CopyUrl{std::move(m.url)}); },
          [&](D::ClearLink&) { return kind(dv::ClearUrl{}); },
          [&](D::DateTextChanged& m) { return kind(dv::DateDraftChanged{std::move(m.text)}); },
          [&](D::SubmitDateText&) { return kind(dv::CommitDateDraft{}); },
          [&](D::PickDate& m) { return kind(dv::PickDate{m.year, m.month, m.day}); },
          [&](D::PreviousMonth&) { return kind(dv::PreviousMonth{}); },
          [&](D::NextMonth&) { return kind(dv::NextMonth{}); },
          [&](D::ToggleDateFormatMenu&) { return kind(dv::ToggleIncludeTimeDraft{}); },
          [&](D::SetDateFormat& m) { return kind(dv::SetDateFormat{std::move(m.format)}); },
          [&](D::ToggleIncludeTime&) { return kind(dv::ToggleIncludeTime{}); },
          [&](D::TimeTextChanged& m) { return kind(dv::TimeTextChanged{std::move(m.text)}); },
          [&](D::ClearDate&) { return kind(dv::ClearDate{}); },
          [&](D::AddRowAbove&) { return kind(dv::AddRowAbove{}); },
          [&](D::AddRowBelow&) { return kind(dv::AddRowBelow{}); },
          [&](D::OpenRowAccess& m) { return kind(dv::CreateRowDocumentForShare{std::move(m.row_id)}); },
          [&](D::DeleteRow&) { return kind(dv::DeleteMenuRow{}); },
          [&](D::ColumnNameChanged& m) { return kind(dv::ColumnRenameChanged{std::move(m.text)}); },
          [&](D::RenameColumn&) { return kind(dv::SubmitColumnRename{}); },
          [&](D::ToggleTypeMenu&) { return kind(dv::ToggleTypeMenu{}); },
          [&](D::ToggleAccessMenu&) { return kind(dv::ToggleAccessMenu{}); },
          [&](D::ToggleSortMenu&) { return kind(dv::ToggleSortMenu{}); },
          [&](D::ChangeColumnType& m) { return kind(dv::ChangeColumnType{std::move(m.type_key)}); },
          [&](D::SetColumnAccess& m) { return kind(dv::SetColumnAccess{std::move(m.role_id), std::move(m.level)}); },
          [&](D::SortAscending&) { return kind(dv::SortAscending{}); },
          [&](D::SortDescending&) { return kind(dv::SortDescending{}); },
          [&](D::RemoveSort&) { return kind(dv::ClearSort{}); },
          [&](D::GroupByColumn& m) { return kind(dv::GroupBy{std::move(m.column_id)}); },
          [&](D::InsertColumnLeft&) { return kind(dv::InsertColumnLeft{}); },
          [&](D::InsertColumnRight&) { return kind(dv::InsertColumnRight{}); },
          [&](D::DuplicateColumn&) { return kind(dv::DuplicateColumn{}); },
          [&](D::DeleteColumn&) { return kind(dv::DeleteColumn{}); },
          [&](D::SwitchTable& m) { return kind(dv::SwitchTable{std::move(m.table_id)}); },
          [&](D::BeginTableRename& m) { return kind(dv::BeginTableRename{std::move(m.table_id)}); },
          [&](D::RenameTable&) { return kind(dv::CommitTableRename{}); },
          [&](D::CreateTable&) { return kind(dv::CreateTable{}); },
          [&](D::PropertyNameChanged& m) { return kind(dv::AddColumnNameChanged{std::move(m.text)}); },
          [&](D::AddProperty& m) { return kind(dv::AddColumn{std::move(m.type_key)}); },
          [&](D::AddRow&) { return kind(dv::AddRow{}); },
          [&](D::PasteTable&) { return kind(dv::Paste{}); },
          [&](D::ToggleGroupCollapsed& m) { return kind(dv::ToggleGroupCollapsed{std::move(m.group_id)}); },
          [&](D::SelectGroupRows& m) { return kind(dv::SelectGroupRows{std::move(m.group_id)}); },
          [&](D::AddRowInGroup& m) { return kind(dv::AddRowInGroup{std::move(m.group_id)}); },
          [&](D::CreateGroup&) { return kind(dv::CreateGroupOption{}); },
          [&](D::GroupScrolled& m) { return kind(dv::GroupScrolled{std::move(m.group_id), m.offset, m.viewport_width}); },
      },
      message.value);
}

AppMessage close_row_page() {
  // Has no view message behind it and takes no argument: the row page is closed by the same kind
  // of message that `OpenRowPage` opened it with, `CloseSlideOut` against `OpenSlideOut`.
  return view_kind<kDatabaseKind>(native::DatabaseViewMessage{native::database_view_message::CloseSlideOut{}});
}

AppMessage from_resize(SidebarResized resized) {
  // The pointer's x is passed on as the width without a further check. The handle has already held
  // back positions outside 150 to 500, so x = 240 arrives here as a width of 240 and x = 140
  // doesn't arrive at all.
  return view_kind<kSidebarWidthKind>(native::view_message::SidebarWidth{resized.x});
}

}  // namespace app::ui::main_view
