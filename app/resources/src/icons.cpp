/*
 * Maps each Icon value to an embedded SVG file and, for a few, to a small text edit made before
 * the SVG is handed out. The enum value is itself the index into the table, which a compile-time
 * check guards, so lookups need no search. The first call to icon_svg finds and adjusts all the
 * texts at once and keeps them in a static; later calls only index into it. The views returned
 * stay valid until the program's statics are destroyed.
 */
#include "app_resources/icons.hpp"

#include <array>
#include <cassert>
#include <memory>
#include <string>

#include "embedded.hpp"

namespace app::resources {

namespace {

// How a view's icon differs from its committed file. The sets ship their outlines at stroke 2; a few views draw
// them at 1.5, and the Apple mark is drawn white on a black button whatever the tint.
enum class Adjust : std::uint8_t { None, ThinStroke, WhiteFill };

// The file must equal the embedded name exactly, its folder included. Rows that give no adjustment
// get None and show the file as it is.
struct Entry {
  Icon icon;
  std::string_view file;
  Adjust adjust = Adjust::None;
};

// A row's position is its icon's numeric value, so a new icon goes in at the same place here as in
// the enum. Files may repeat: FileText and FileTextThin share one file and differ only in their
// stroke.
constexpr std::array entries{
    Entry{Icon::XMark, "feather/x.svg"},
    Entry{Icon::Plus, "feather/plus.svg"},
    Entry{Icon::CornerDownRight, "feather/corner-down-right.svg"},
    Entry{Icon::Lock, "feather/lock.svg", Adjust::ThinStroke},
    Entry{Icon::Unlock, "feather/unlock.svg", Adjust::ThinStroke},
    Entry{Icon::ChevronDown, "feather/chevron-down.svg"},
    Entry{Icon::ChevronRight, "feather/chevron-right.svg"},
    Entry{Icon::ChevronLeft, "feather/chevron-left.svg"},
    Entry{Icon::UserPlus, "feather/user-plus.svg"},
    Entry{Icon::Trash, "feather/trash-2.svg", Adjust::ThinStroke},
    Entry{Icon::Download, "feather/download.svg"},
    Entry{Icon::FileText, "feather/file-text.svg"},
    Entry{Icon::FileTextThin, "feather/file-text.svg", Adjust::ThinStroke},
    Entry{Icon::FileUp, "lucide/file-up.svg", Adjust::ThinStroke},
    Entry{Icon::BulletList, "feather/list.svg"},
    Entry{Icon::Image, "feather/image.svg"},
    Entry{Icon::Link, "feather/link.svg"},
    Entry{Icon::Gear, "feather/settings.svg"},
    Entry{Icon::Copy, "feather/copy.svg"},
    Entry{Icon::Pin, "lucide/pin.svg"},
    Entry{Icon::MarkerPen, "lucide/highlighter.svg"},
    Entry{Icon::Checklist, "lucide/list-todo.svg"},
    Entry{Icon::TableOutline, "lucide/table.svg"},
    Entry{Icon::Bold, "lucide/bold.svg"},
    Entry{Icon::Italic, "lucide/italic.svg"},
    Entry{Icon::Pilcrow, "lucide/pilcrow.svg"},
    Entry{Icon::Heading1, "lucide/heading-1.svg"},
    Entry{Icon::Heading2, "lucide/heading-2.svg"},
    Entry{Icon::Heading3, "lucide/heading-3.svg"},
    Entry{Icon::Heading4, "lucide/heading-4.svg"},
    Entry{Icon::Heading5, "lucide/heading-5.svg"},
    Entry{Icon::Heading6, "lucide/heading-6.svg"},
    Entry{Icon::Underline, "lucide/underline.svg"},
    Entry{Icon::Strikethrough, "lucide/strikethrough.svg"},
    Entry{Icon::CodeBox, "lucide/square-code.svg"},
    Entry{Icon::DashedLine, "tabler/line-dashed.svg"},
    Entry{Icon::FilterHash, "drawn/filter-hash.svg"},
    Entry{Icon::AlignLeft, "feather/align-left.svg"},
    Entry{Icon::Shield, "feather/shield.svg"},
    Entry{Icon::User, "feather/user.svg"},
    Entry{Icon::Edit, "feather/edit.svg"},
    Entry{Icon::ArrowUp, "drawn/arrow-up-thin.svg"},
    Entry{Icon::ArrowDown, "drawn/arrow-down-thin.svg"},
    Entry{Icon::FourSquares, "tabler/layout-grid-filled.svg"},
    Entry{Icon::TableGrid, "tabler/table-filled.svg"},
    Entry{Icon::Refresh, "drawn/refresh-filled.svg"},
    Entry{Icon::ChatSpark, "drawn/chat-spark-filled.svg"},
    Entry{Icon::HistoryClock, "drawn/history-clock.svg"},
    Entry{Icon::ArrowsUpDown, "remixicon/arrow-up-down-fill.svg"},
    Entry{Icon::Calendar, "remixicon/calendar-line.svg"},
    Entry{Icon::CheckboxFilled, "remixicon/checkbox-fill.svg"},
    Entry{Icon::ContractLeft, "remixicon/contract-left-line.svg"},
    Entry{Icon::ContractRight, "remixicon/contract-right-line.svg"},
    Entry{Icon::FileCopy, "remixicon/file-copy-line.svg"},
    Entry{Icon::FocusRing, "remixicon/focus-line.svg"},
    Entry{Icon::FourSquaresOutline, "remixicon/layout-grid-line.svg"},
    Entry{Icon::PanelRightFilled, "remixicon/layout-right-2-fill.svg"},
    Entry{Icon::PanelRightOutline, "remixicon/layout-right-2-line.svg"},
    Entry{Icon::UnorderedList, "remixicon/list-unordered.svg"},
    Entry{Icon::SortAscending, "remixicon/sort-asc.svg"},
    Entry{Icon::SortDescending, "remixicon/sort-desc.svg"},
    Entry{Icon::Swap, "remixicon/swap-2-line.svg"},
    Entry{Icon::ChainLink, "remixicon/link.svg"},
    Entry{Icon::FolderOpen, "remixicon/folder-open-fill.svg"},
    Entry{Icon::LetterCase, "drawn/letter-case.svg"},
    Entry{Icon::LockClosed, "drawn/lock-closed.svg"},
    Entry{Icon::PaperClip, "drawn/paper-clip-solid.svg"},
    Entry{Icon::MagnifyingGlass, "fontawesome6/magnifying-glass.svg"},
    Entry{Icon::Font, "fontawesome6/font.svg"},
    Entry{Icon::Hashtag, "fontawesome6/hashtag.svg"},
    Entry{Icon::TrashArrowUp, "fontawesome6/trash-can-arrow-up.svg"},
    Entry{Icon::OrderedList, "fontawesome6/list-ol.svg"},
    Entry{Icon::QuoteMark, "fontawesome6/quote-left.svg"},
    Entry{Icon::CodeBrackets, "fontawesome6/code.svg"},
    Entry{Icon::EllipsisVertical, "fontawesome7/ellipsis-vertical.svg"},
    Entry{Icon::CircleCheck, "fontawesome7/circle-check.svg"},
    Entry{Icon::ToggleOn, "fontawesome7/toggle-on.svg"},
    Entry{Icon::ToggleOff, "fontawesome7/toggle-off.svg"},
    Entry{Icon::HashtagWide, "fontawesome7/hashtag.svg"},
    Entry{Icon::CircleMinus, "fontawesome7/circle-minus.svg"},
    Entry{Icon::LinkSolid, "fontawesome5/link.svg"},
    Entry{Icon::Blank, "drawn/blank.svg"},
    Entry{Icon::GoogleMark, "drawn/google-mark.svg"},
    Entry{Icon::AppleMark, "tabler/brand-apple-filled.svg", Adjust::WhiteFill},
};

// Proves at compile time that indexing by enum value lands on the right row. XMark must be 0 and
// Plus 1; with those two rows swapped, row 0 would hold the value 1, the comparison would fail and
// the build would stop.
constexpr bool entries_follow_the_enum() {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (static_cast<std::size_t>(entries[i].icon) != i) return false;
  }
  // The loop alone would accept a table that stops short of the last icons, since the rows it does
  // have are still in place. Comparing the counts catches that.
  return icon_count == entries.size();
}
static_assert(entries_follow_the_enum(), "one entry per icon, in declaration order");

std::string_view embedded_text(std::string_view file) {
  for (std::size_t i = 0; i < embedded::icons_files_count; ++i) {
    const auto& f = embedded::icons_files[i];
    if (f.name == file) return {f.data, f.size};
  }
  // The build embeds every file listed above (CMakeLists.txt); a missing one is a build fault.
  assert(false && "an icon file is not embedded");
  // With assertions compiled out, a missing file becomes an empty text, and an adjustment then
  // finds nothing to rewrite in it.
  return {};
}

// Rewrites the first occurrence only, so an attribute repeated further down the file keeps its old
// value. For a thin stroke, the 16 characters of stroke-width="2" become the 18 of
// stroke-width="1.5". The closing quote is part of the search, so a width such as 2.5 does not
// match. If nothing matches and assertions are off, the text comes back unchanged.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out{text};
  const auto at = out.find(from);
  assert(at != std::string::npos && "the icon file no longer has the attribute its adjustment rewrites");
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

}  // namespace

// Names the committed file, not the adjusted text, so two icons can give the same answer. The
// index is not range-checked: icon must be one of the enum's declared values.
std::string_view icon_file(Icon icon) { return entries[static_cast<std::size_t>(icon)].file; }

std::string_view icon_svg(Icon icon) {
  // Looked up and adjusted once; the adjusted texts then live as long as the program, as the embedded bytes do, so
  // a view may build its icons every frame for the cost of an index.
  struct Texts {
    // Owns the rewritten texts only. The slot of an icon without an adjustment stays empty, and
    // its view points straight at the embedded bytes.
    std::array<std::string, entries.size()> adjusted;
    std::array<std::string_view, entries.size()> svg;
  };
  static const auto texts = [] {
    // Kept on the heap so that handing the result out of the lambda moves a pointer and not the
    // strings. The views in svg point into the strings in adjusted, and moving a string short
    // enough to be stored inside its own object would leave its view dangling.
    auto out = std::make_unique<Texts>();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto text = embedded_text(entries[i].file);
      switch (entries[i].adjust) {
        case Adjust::None:
          out->svg[i] = text;
          break;
        case Adjust::ThinStroke:
          out->adjusted[i] = replaced(text, "stroke-width=\"2\"", "stroke-width=\"1.5\"");
          // The view is taken after the string has reached its final slot; a view of the temporary
          // that replaced returns would dangle. The slot must not be written again afterwards.
          out->svg[i] = out->adjusted[i];
          break;
        case Adjust::WhiteFill:
          out->adjusted[i] = replaced(text, "fill=\"currentColor\"", "fill=\"#FFFFFF\"");
          out->svg[i] = out->adjusted[i];
          break;
      }
    }
    return out;
  }();
  return texts->svg[static_cast<std::size_t>(icon)];
}

// Lists the icons in table order, which the compile-time check makes the enum's order. The array
// is built on the first call, and the span refers to that static.
std::span<const Icon> all_icons() {
  static const auto icons = [] {
    std::array<Icon, entries.size()> out{};
    for (std::size_t i = 0; i < entries.size(); ++i) out[i] = entries[i].icon;
    return out;
  }();
  return icons;
}

}  // namespace app::resources
