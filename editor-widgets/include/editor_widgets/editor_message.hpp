// The editor widget's messages: everything that reaches an editor (keys and text from the window, pointer events,
// timer ticks, what its block renderers, view and pop-ups publish, finished image loads) and that only its update
// consumes. The variant's index is the message's tag, so the order of the alternatives is fixed. Plain values: a
// message owns its texts and bytes, and copying it copies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "editor_widgets/collaborator_cursor.hpp"
#include "toolkit/event.hpp"
#include "toolkit/geometry.hpp"

namespace editor_widgets {

// Positions are in the document's position space; a block is named by its start position.
struct EditorMessage {
  // First alternative of the variant, so a default-constructed EditorMessage holds a
  // value-initialised KeyPressed and has tag 0. It must stay default-constructible for that to
  // compile.
  struct KeyPressed {
    toolkit::keyboard::Key key;
    toolkit::keyboard::Modifiers modifiers;
    friend bool operator==(const KeyPressed&, const KeyPressed&) = default;
  };
  // Same payload as ImeCommitted but a type of its own, so the two have different tags and never
  // compare equal, even with the same text.
  struct TextInput {
    std::string text;
    friend bool operator==(const TextInput&, const TextInput&) = default;
  };
  // y is the press height inside the text; offset a character offset into the block's text.
  struct TextPressed {
    // The block and offset alone do not tell at what height the press landed, so y travels with
    // them. The defaulted comparison is exact on floats: a NaN here makes a message unequal to
    // itself.
    float y = 0;
    // Zero is also the default, so a position left unset cannot be told from a real 0. This holds
    // for every position field in these messages.
    std::size_t block_position = 0;
    std::size_t offset = 0;
    friend bool operator==(const TextPressed&, const TextPressed&) = default;
  };
  struct TextDragged {
    float y = 0;
    std::size_t block_position = 0;
    std::size_t offset = 0;
    friend bool operator==(const TextDragged&, const TextDragged&) = default;
  };
  // Unlike a press or a drag, a hover carries no height, so a handler cannot take y from it.
  struct TextHovered {
    std::size_t block_position = 0;
    std::size_t offset = 0;
    friend bool operator==(const TextHovered&, const TextHovered&) = default;
  };
  struct PointerMoved {
    toolkit::Point position;
    friend bool operator==(const PointerMoved&, const PointerMoved&) = default;
  };
  struct ClickBelowTitle { friend bool operator==(const ClickBelowTitle&, const ClickBelowTitle&) = default; };
  struct ClickBelowContent { friend bool operator==(const ClickBelowContent&, const ClickBelowContent&) = default; };
  // Neither MouseDown nor MouseUp carries a button or a position. Where a press landed has to come
  // from another message, such as TextPressed or PointerMoved.
  struct MouseDown { friend bool operator==(const MouseDown&, const MouseDown&) = default; };
  struct MouseUp { friend bool operator==(const MouseUp&, const MouseUp&) = default; };
  struct BlinkTick { friend bool operator==(const BlinkTick&, const BlinkTick&) = default; };
  struct WindowFocused { friend bool operator==(const WindowFocused&, const WindowFocused&) = default; };
  struct WindowUnfocused { friend bool operator==(const WindowUnfocused&, const WindowUnfocused&) = default; };
  struct SetCollaboratorCursors {
    // Compared element by element in order, so the same cursors listed in another order make an
    // unequal message.
    std::vector<CollaboratorCursor> cursors;
    friend bool operator==(const SetCollaboratorCursors&, const SetCollaboratorCursors&) = default;
  };
  struct SearchQueryChanged {
    std::string query;
    friend bool operator==(const SearchQueryChanged&, const SearchQueryChanged&) = default;
  };
  // Stepping through matches carries no query, so it depends on the text an earlier
  // SearchQueryChanged delivered.
  struct SearchNext { friend bool operator==(const SearchNext&, const SearchNext&) = default; };
  struct SearchPrevious { friend bool operator==(const SearchPrevious&, const SearchPrevious&) = default; };
  struct SearchCleared { friend bool operator==(const SearchCleared&, const SearchCleared&) = default; };
  struct ToggleTaskItem {
    std::size_t position = 0;
    friend bool operator==(const ToggleTaskItem&, const ToggleTaskItem&) = default;
  };
  // The picture is named by its source and not by a block position, so the result still fits when
  // edits moved the block during the load, or when several blocks show the same source.
  struct ImageFetched {
    std::string src;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const ImageFetched&, const ImageFetched&) = default;
  };
  // Carries no reason, so a receiver cannot tell a network failure from a decoding one.
  struct ImageFetchFailed {
    std::string src;
    friend bool operator==(const ImageFetchFailed&, const ImageFetchFailed&) = default;
  };
  struct ImagePressed {
    std::size_t position = 0;
    friend bool operator==(const ImagePressed&, const ImagePressed&) = default;
  };
  // handle: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  struct ImageResizeStarted {
    // Bit 0 selects the right side and bit 1 the bottom: 2 is binary 10, so bottom and left, and 3
    // is binary 11, so bottom and right. The type also admits 4 to 255, which name no corner and
    // are not refused here.
    std::uint8_t handle = 0;
    std::size_t position = 0;
    friend bool operator==(const ImageResizeStarted&, const ImageResizeStarted&) = default;
  };
  // Names neither the image nor the handle, so both have to be remembered from the
  // ImageResizeStarted that came before. A drag without a start has nothing to apply to.
  struct ImageResizeDragged {
    toolkit::Point position;
    friend bool operator==(const ImageResizeDragged&, const ImageResizeDragged&) = default;
  };
  // Carries no final size; the result of the resize has to come from the start and the drags
  // already handled.
  struct ImageResizeEnded { friend bool operator==(const ImageResizeEnded&, const ImageResizeEnded&) = default; };
  // The pointer inside the picture, and the picture's displayed size.
  struct ImageHovered {
    std::size_t position = 0;
    // Point and size share the displayed scale, so distances to the edges follow without a layout
    // lookup: point (390, 290) in a 400 × 300 picture is 10 from the right edge and 10 from the
    // bottom.
    toolkit::Point point;
    toolkit::Size size;
    friend bool operator==(const ImageHovered&, const ImageHovered&) = default;
  };
  struct OpenImageMenu {
    std::size_t position = 0;
    friend bool operator==(const OpenImageMenu&, const OpenImageMenu&) = default;
  };
  struct CopyImage {
    std::size_t position = 0;
    friend bool operator==(const CopyImage&, const CopyImage&) = default;
  };
  struct SaveImage {
    std::size_t position = 0;
    friend bool operator==(const SaveImage&, const SaveImage&) = default;
  };
  struct CloseImageMenu { friend bool operator==(const CloseImageMenu&, const CloseImageMenu&) = default; };
  // SaveImage names a block, whereas this message brings the file name and the bytes themselves,
  // so handling it needs no lookup in the document and an edit made in between cannot change what
  // is saved.
  struct SaveImageAs {
    std::string file_name;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const SaveImageAs&, const SaveImageAs&) = default;
  };
  struct TableScrolled {
    std::size_t table_position = 0;
    float x = 0;
    float y = 0;
    friend bool operator==(const TableScrolled&, const TableScrolled&) = default;
  };
  struct TableHovered {
    std::size_t position = 0;
    friend bool operator==(const TableHovered&, const TableHovered&) = default;
  };
  // Naming the table that was left lets a receiver tell a late exit from an exit of the current
  // table: if 42 is hovered by now, an unhover for 10 need not clear it.
  struct TableUnhovered {
    std::size_t position = 0;
    friend bool operator==(const TableUnhovered&, const TableUnhovered&) = default;
  };
  struct ToggleTableMenu {
    std::size_t position = 0;
    friend bool operator==(const ToggleTableMenu&, const ToggleTableMenu&) = default;
  };
  struct TableMenuButtonHovered {
    std::size_t position = 0;
    friend bool operator==(const TableMenuButtonHovered&, const TableMenuButtonHovered&) = default;
  };
  struct TableMenuButtonUnhovered {
    std::size_t position = 0;
    friend bool operator==(const TableMenuButtonUnhovered&, const TableMenuButtonUnhovered&) = default;
  };
  // Carries no position, unlike the hover messages of the menu button, so which table the menu
  // belongs to must already be known from state.
  struct TableMenuEntered { friend bool operator==(const TableMenuEntered&, const TableMenuEntered&) = default; };
  struct OpenUrl {
    // Carried as given, with no scheme check in the message; SystemUrlOpener tests the prefixes of
    // the addresses handed to it.
    std::string url;
    friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
  };
  struct TableMenuExited { friend bool operator==(const TableMenuExited&, const TableMenuExited&) = default; };
  struct CloseTableMenu { friend bool operator==(const CloseTableMenu&, const CloseTableMenu&) = default; };
  struct TableCommand {
    std::size_t position = 0;
    // Free text rather than an enumeration, so the compiler cannot catch a misspelt command;
    // builder and handler must agree on the exact string.
    std::string command;
    friend bool operator==(const TableCommand&, const TableCommand&) = default;
  };
  // Gives the table and column but no pointer coordinate, and the variant has no drag message for
  // columns. ColumnResizeEnded is empty too, so the column being resized has to be remembered from
  // here.
  struct ColumnResizeStarted {
    std::size_t table_position = 0;
    std::size_t column = 0;
    friend bool operator==(const ColumnResizeStarted&, const ColumnResizeStarted&) = default;
  };
  // For elements that must publish something on an event the editor does not care about.
  struct Ignored { friend bool operator==(const Ignored&, const Ignored&) = default; };
  struct ColumnResizeEnded { friend bool operator==(const ColumnResizeEnded&, const ColumnResizeEnded&) = default; };
  struct ImeOpened { friend bool operator==(const ImeOpened&, const ImeOpened&) = default; };
  struct ImeClosed { friend bool operator==(const ImeClosed&, const ImeClosed&) = default; };
  // cursor: a byte range inside the text.
  struct ImePreeditChanged {
    std::string text;
    // Counts bytes, while TextPressed::offset counts characters: in UTF-8 "éa" the place after the
    // é is byte 2 but character 1. An empty optional differs from the range (0, 0) and compares
    // unequal to it.
    std::optional<std::pair<std::size_t, std::size_t>> cursor;
    friend bool operator==(const ImePreeditChanged&, const ImePreeditChanged&) = default;
  };
  struct ImeCommitted {
    std::string text;
    friend bool operator==(const ImeCommitted&, const ImeCommitted&) = default;
  };
  struct Undo { friend bool operator==(const Undo&, const Undo&) = default; };
  struct Redo { friend bool operator==(const Redo&, const Redo&) = default; };
  struct ShowTagInput { friend bool operator==(const ShowTagInput&, const ShowTagInput&) = default; };
  struct TagInputChanged {
    std::string text;
    friend bool operator==(const TagInputChanged&, const TagInputChanged&) = default;
  };
  // Carries no text, so what is submitted is whatever the latest TagInputChanged left in the
  // state.
  struct TagInputSubmitted { friend bool operator==(const TagInputSubmitted&, const TagInputSubmitted&) = default; };
  // The tag is named by its text and not by an index, so a change in the order of tags cannot make
  // it hit the wrong one.
  struct RemoveTag {
    std::string tag;
    friend bool operator==(const RemoveTag&, const RemoveTag&) = default;
  };
  struct ShowHistory { friend bool operator==(const ShowHistory&, const ShowHistory&) = default; };
  struct ShowShare { friend bool operator==(const ShowShare&, const ShowShare&) = default; };
  // Straight-alpha RGBA rows, width × height × 4 bytes.
  struct PasteImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A 2 × 3 image needs 24 bytes; nothing here enforces the match. Compute the size in 64 bits:
    // 32768 × 32768 × 4 is 2^32, which wraps to 0 in the 32-bit type of width and height.
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const PasteImage&, const PasteImage&) = default;
  };
  // The whole text of the link editor's address field after an edit or a paste; the update applies it to the
  // link at once, so the document follows the field while the user types.
  struct LinkHrefChanged {
    std::string href;
    friend bool operator==(const LinkHrefChanged&, const LinkHrefChanged&) = default;
  };
  // Like the other link messages it carries no link position, so the link it applies to must come
  // from the editor's state when it is handled.
  struct LinkTitleChanged {
    std::string title;
    friend bool operator==(const LinkTitleChanged&, const LinkTitleChanged&) = default;
  };
  struct LinkTextChanged {
    std::string text;
    friend bool operator==(const LinkTextChanged&, const LinkTextChanged&) = default;
  };
  struct RemoveLink { friend bool operator==(const RemoveLink&, const RemoveLink&) = default; };
  struct CloseBubbleMenu { friend bool operator==(const CloseBubbleMenu&, const CloseBubbleMenu&) = default; };
  // Does not say which field gained focus, and BubbleInputBlurred does not say which lost it, so
  // the pair cannot tell the fields apart.
  struct BubbleInputFocused { friend bool operator==(const BubbleInputFocused&, const BubbleInputFocused&) = default; };
  struct BubbleInputBlurred { friend bool operator==(const BubbleInputBlurred&, const BubbleInputBlurred&) = default; };
  // Separate from Undo, with a tag of its own, so a handler can tell undo within the link editor
  // from undo in the document.
  struct LinkUndo { friend bool operator==(const LinkUndo&, const LinkUndo&) = default; };
  struct LinkRedo { friend bool operator==(const LinkRedo&, const LinkRedo&) = default; };
  // The document scroll area's vertical offset and visible height.
  struct ScrollChanged {
    // Together the two give the visible span: offset 200 with height 600 covers 200 to 800.
    float offset = 0;
    float height = 0;
    friend bool operator==(const ScrollChanged&, const ScrollChanged&) = default;
  };
  struct AnimationTick { friend bool operator==(const AnimationTick&, const AnimationTick&) = default; };
  struct ResizeSettleTick { friend bool operator==(const ResizeSettleTick&, const ResizeSettleTick&) = default; };

  // A type's place here is its tag, whatever the order of the structs above: KeyPressed is 0,
  // Ignored 43 and ResizeSettleTick 69. Inserting or removing an alternative renumbers all that
  // follow it, so a new one belongs at the end, where it takes 70.
  std::variant<KeyPressed, TextInput, TextPressed, TextDragged, TextHovered, PointerMoved, ClickBelowTitle,
               ClickBelowContent, MouseDown, MouseUp, BlinkTick, WindowFocused, WindowUnfocused,
               SetCollaboratorCursors, SearchQueryChanged, SearchNext, SearchPrevious, SearchCleared, ToggleTaskItem,
               ImageFetched, ImageFetchFailed, ImagePressed, ImageResizeStarted, ImageResizeDragged,
               ImageResizeEnded, ImageHovered, OpenImageMenu, CopyImage, SaveImage, CloseImageMenu, SaveImageAs,
               TableScrolled, TableHovered, TableUnhovered, ToggleTableMenu, TableMenuButtonHovered,
               TableMenuButtonUnhovered, TableMenuEntered, OpenUrl, TableMenuExited, CloseTableMenu, TableCommand,
               ColumnResizeStarted, Ignored, ColumnResizeEnded, ImeOpened, ImeClosed, ImePreeditChanged,
               ImeCommitted, Undo, Redo, ShowTagInput, TagInputChanged, TagInputSubmitted, RemoveTag, ShowHistory,
               ShowShare, PasteImage, LinkHrefChanged, LinkTitleChanged, LinkTextChanged, RemoveLink,
               CloseBubbleMenu, BubbleInputFocused, BubbleInputBlurred, LinkUndo, LinkRedo, ScrollChanged,
               AnimationTick, ResizeSettleTick> value;
  // Gives std::variant_npos rather than a listed index if an exception during an assignment left
  // the variant without a value.
  std::size_t tag() const { return value.index(); }
  // Compares the tags first and the payloads only when they match. Messages with pictures compare
  // their byte vectors, so equal ones cost time in proportion to their size.
  friend bool operator==(const EditorMessage&, const EditorMessage&) = default;
};

}  // namespace editor_widgets
