// The vector icons the views draw, compiled into the program (icons/README.md says where each file comes from).
// Each is named after the shape it shows; the text is an SVG document whose outlines and fills use the current
// colour (the widget's tint), except the two sign-in marks, which carry their own colours. The data is constant:
// safe to read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace app::resources {

enum class Icon : std::uint8_t {
  // Outlines on a 24-unit view box, stroke 2 unless marked thin (stroke 1.5).
  XMark,            // two crossing lines
  Plus,             // a plus sign
  CornerDownRight,  // an arrow down then right
  Lock,             // a closed padlock, thin
  Unlock,           // an open padlock, thin
  ChevronDown,
  ChevronRight,
  ChevronLeft,
  UserPlus,      // head and shoulders with a plus sign to the right
  Trash,         // a trash can with two lines on it, thin
  Download,      // an arrow down into a tray
  FileText,      // a page with text lines
  FileTextThin,  // the same, thin
  FileUp,        // a page with an upward arrow, thin
  BulletList,
  Image,  // a picture frame with a mountain and the sun
  Link,   // two chain links
  Gear,
  Copy,  // two overlapping pages
  Pin,
  MarkerPen,
  Checklist,     // boxes beside lines, one ticked
  TableOutline,  // a table grid
  Bold,          // "B"
  Italic,        // a slanted "I"
  Pilcrow,       // the paragraph mark
  Heading1,      // "H" with its level digit
  Heading2,
  Heading3,
  Heading4,
  Heading5,
  Heading6,
  Underline,
  Strikethrough,
  CodeBox,     // angle brackets in a rounded square
  DashedLine,  // a horizontal separator drawn dashed
  FilterHash,  // a funnel with a hash sign
  AlignLeft,   // four lines flush left, two of them shorter
  Shield,      // a shield's outline
  User,        // head and shoulders
  Edit,        // a pen over an open square
  // Outlines on a 16-unit view box, stroke 1.5.
  ArrowUp,
  ArrowDown,
  // Filled, on a 24-unit view box.
  FourSquares,  // a grid of four rounded squares
  TableGrid,    // a table with a header row
  Refresh,      // a circular arrow
  ChatSpark,    // a round chat bubble with a spark at its upper right
  HistoryClock,  // a clock face with an arrow running counter-clockwise round it
  ArrowsUpDown,       // an arrow up beside an arrow down
  Calendar,           // a calendar sheet, outlined
  CheckboxFilled,     // a filled square with a check mark cut out
  ContractLeft,       // an arrow left against a bar
  ContractRight,      // an arrow right against a bar
  FileCopy,           // two pages, the front one outlined
  FocusRing,          // a ring with a dot in its centre
  FourSquaresOutline,  // a grid of four squares, outlined
  PanelRightFilled,   // a window with its right panel filled
  PanelRightOutline,  // the same, the panel outlined
  UnorderedList,      // dots beside lines
  SortAscending,      // bars growing downwards beside an arrow
  SortDescending,
  Swap,               // two arrows in opposite directions
  ChainLink,          // two chain links across a slash
  FolderOpen,         // an open folder, filled
  // Filled on a 15-unit view box (even-odd): "Aa".
  LetterCase,
  // Filled on a 16-unit view box: a padlock, its shackle closed.
  LockClosed,
  // Filled, on a 20-unit view box.
  PaperClip,
  // Filled, on the view boxes of their set: 512 × 512, or 448 × 512 for Font, Hashtag, TrashArrowUp and
  // QuoteMark, 640 × 512 for CodeBrackets.
  MagnifyingGlass,
  Font,          // the letter "A"
  Hashtag,       // "#"
  TrashArrowUp,  // a filled trash can with an upward arrow
  OrderedList,   // "1 2 3" beside lines
  QuoteMark,     // an opening quotation mark
  CodeBrackets,  // "</>"
  // Filled, on a 640 × 640 view box.
  EllipsisVertical,  // three dots one above the other
  CircleCheck,       // a check mark cut out of a filled circle
  ToggleOn,          // a filled switch, its knob on the right
  ToggleOff,         // an outlined switch, its knob on the left
  HashtagWide,       // "#", on the 640-unit box
  // Filled, on a 512 × 512 view box: a minus sign cut out of a filled circle, and two chain links (the link's
  // own default fill, which the tint replaces like the current colour).
  CircleMinus,
  LinkSolid,
  // A 1 × 1 document that draws nothing: what an unknown icon name shows.
  Blank,
  // Their own colours: Google's four-colour "G" (48 units) and the white Apple mark (24 units).
  GoogleMark,
  AppleMark,  // the last: icon_count follows it
};
inline constexpr std::size_t icon_count = static_cast<std::size_t>(Icon::AppleMark) + 1;

// The document as the views draw it: the committed file, with the thin stroke or the white fill applied where the
// icon asks for one.
std::string_view icon_svg(Icon icon);
// The committed file it comes from, below app/resources/icons/.
std::string_view icon_file(Icon icon);
// Every icon, in declaration order.
std::span<const Icon> all_icons();

}  // namespace app::resources
