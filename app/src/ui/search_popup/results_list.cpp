/*
 * Turns the search state into the body of the result list. results_list walks the results once,
 * building a row for each document hit and a plain line for each error or text piece, and then
 * decides which of the two to show. hit_row joins a hit with its entry in the document list by id,
 * because the edit time, editor and tags come from that entry and not from the hit. The queries
 * are lowered once per build and reach the rows through a shared context.
 */
#include "ui/search_popup/results_list.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/time_text.hpp"
#include "base/unicode.hpp"
#include "toolkit/widgets.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/search_popup/excerpt.hpp"
#include "ui/search_popup/highlight.hpp"
#include "ui/search_popup/popup_colors.hpp"
#include "ui/view_text.hpp"

namespace app::ui::search_popup {

using namespace toolkit;
using native_app::SearchPopupMessage;
using native_app::SearchPopupState;
using search_subscription::search_event::DocumentSource;
using state::document_list::DocumentListItem;
namespace popup_msg = native_app::search_popup_message;

namespace {

// The looks shared by all hit rows and by chips without a colour of their own. They are built on
// the first call of get() and stay constant afterwards, so references to them remain valid until
// the program ends.
struct HitLooks {
  Button::Appearance selected;
  Button::Appearance hovered;
  Button::Appearance resting;
  BoxStyle grey_chip;

  static const HitLooks& get() {
    static const HitLooks looks;
    return looks;
  }

 private:
  HitLooks() {
    selected.background = Background{colors::kSelected};
    hovered.background = Background{colors::kHover};
    resting.background = Background{Color::transparent()};
    for (auto* look : {&selected, &hovered, &resting}) look->border = Border::rounded(6);
    grey_chip.background = Background{colors::kChip};
    grey_chip.border = Border{colors::kChipBorder, 1, {4, 4, 4, 4}};
  }
};

// Selection is tested before hover, so a selected row keeps its look under the pointer. The lambda
// captures only the flag and fetches the looks when it is called.
Button::StyleFn hit_style(bool is_selected) {
  return [is_selected](const Theme&, Button::Status status) {
    const auto& looks = HitLooks::get();
    return is_selected                         ? looks.selected
           : status == Button::Status::Hovered ? looks.hovered
                                               : looks.resting;
  };
}

// Returns a pointer into `documents`, or null when the hit is not in the list; hit_row must handle
// both. The scan is linear and runs once per hit.
const DocumentListItem* listed_document(const std::vector<DocumentListItem>& documents, const std::string& id) {
  for (const auto& entry : documents) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

Element tag_chip(std::string_view name, std::string_view lowered_tag_query, const std::vector<op_schema::Tag>& tags) {
  std::optional<Color> color;
  for (const auto& tag : tags) {
    // The first tag with this name decides. If its colour does not parse, the search still ends
    // and the chip takes the grey look, as it does for a name that no tag has.
    if (tag.name == name) {
      color = parse_hex_color(tag.color);
      break;
    }
  }
  // The formatted string is a temporary that the highlighter sees as a view; this works because
  // highlighted_text copies the characters into its element. The tag query has no leading '#', so
  // the '#' added here stays in the base colour.
  auto chip_label = highlighted_text(fmt::format("#{}", name), lowered_tag_query, colors::kDark, 11);
  auto chip = container(std::move(chip_label)).padding(Padding{2, 6, 2, 6});
  if (!color) return Element{std::move(chip).style(constant_box(HitLooks::get().grey_chip))};
  BoxStyle tinted;
  tinted.background = Background{color->with_alpha(0.15f)};
  tinted.border = Border{color->with_alpha(0.4f), 1, {4, 4, 4, 4}};
  return Element{std::move(chip).style(box(tinted))};
}

SearchPopupMessage open_message(const DocumentSource& hit) {
  if (hit.row) {
    return SearchPopupMessage{
        popup_msg::OpenSearchDatabaseRow{hit.row->row_id, hit.row->datasource_id, hit.row->database_document_id}};
  }
  return SearchPopupMessage{popup_msg::OpenSearchResult{hit.id}};
}

// What the rows share during one build. The references and the span are borrowed from the
// arguments of results_list, so a context must not outlive that call. It is filled by position
// there, so the order of the fields matters.
struct HitContext {
  const SearchPopupState& popup;
  const std::vector<DocumentListItem>& documents;
  const std::vector<op_schema::Tag>& tags;
  const base::Clock& clock;
  std::span<const op_schema::UserProfile> users;
  std::string lowered_query;
  std::string lowered_tag_query;
};

// `position` counts document hits only, starting at 0. Without a list entry the row has no editor,
// an empty time text and no chips, but it can still be pressed.
Element hit_row(const DocumentSource& hit, std::size_t position, const HitContext& context) {
  const DocumentListItem* entry = listed_document(context.documents, hit.id);
  const std::string time = entry != nullptr ? edit_time_text(entry->last_update, context.clock) : std::string{};
  std::string_view editor;
  if (entry != nullptr) {
    const auto profile = std::ranges::find(context.users, entry->modified_by, &op_schema::UserProfile::id);
    // A view into the profile's name, which must last until meta_line has copied it into the label
    // text below.
    if (profile != context.users.end()) editor = profile->name;
  }

  Flex content = column().spacing(2);
  content.push(highlighted_text(hit.title, context.lowered_query, colors::kDark, 14, figtree(600)));
  content.push(Element{label(meta_line(hit_location(hit), editor, time), 11, colors::kMuted)});
  // The excerpt is cleaned with the query as typed, while the highlighter needs the trimmed and
  // lower-cased form. Highlighting runs after cleaning because the matches are offsets into the
  // text that is shown.
  content.push(highlighted_text(clean_excerpt(hit.excerpt, context.popup.query), context.lowered_query,
                                colors::kExcerpt, 12));
  if (entry != nullptr) {
    Flex chips = row().spacing(4).align_items(Alignment::Center);
    // Remembers whether a chip was added, so a hit without matching tags gets no empty chip row. A
    // query of just "#" leaves an empty tag query, which matches all of the document's tags.
    bool has_chip = false;
    for (const auto name : matching_tags(entry->tags, context.lowered_tag_query)) {
      chips.push(tag_chip(name, context.lowered_tag_query, context.tags));
      has_chip = true;
    }
    if (has_chip) content.push(Element{std::move(chips)});
  }
  const bool is_selected = context.popup.selection == position;
  return Element{button(Element{std::move(content)})
                     .padding(Padding{8, 10, 8, 10})
                     .style(hit_style(is_selected))
                     .on_press(open_message(hit))};
}

}  // namespace

std::string edit_time_text(state::document_list::WallTime modified, const base::Clock& clock) {
  // An empty result from short_age selects the date form.
  if (auto age = base::time_text::short_age(modified, clock)) return std::move(*age);
  return base::time_text::padded_date(modified);
}

std::optional<std::string> hit_location(const DocumentSource& hit) {
  if (!hit.row) return std::nullopt;
  if (hit.row->database_title.empty()) return std::string{"in database"};
  return fmt::format("in {}", hit.row->database_title);
}

std::string meta_line(const std::optional<std::string>& location, std::string_view editor, std::string_view time) {
  // An absent location is nullopt, while an absent editor is an empty string. "in Tasks" with no
  // editor and "5m ago" reads "in Tasks · Edited 5m ago".
  if (location && !editor.empty()) return fmt::format("{} · {} · Edited {}", *location, editor, time);
  if (location) return fmt::format("{} · Edited {}", *location, time);
  if (!editor.empty()) return fmt::format("{} · Edited {}", editor, time);
  return fmt::format("· Edited {}", time);
}

Element results_list(const SearchPopupState& popup, const std::vector<DocumentListItem>& documents,
                     const std::vector<op_schema::Tag>& tags, const base::Clock& clock,
                     std::span<const op_schema::UserProfile> users) {
  HitContext context{popup,
                     documents,
                     tags,
                     clock,
                     users,
                     base::unicode::to_lower(base::unicode::trim_white_space(popup.query)),
                     tag_query(popup.query)};
  Flex hits = column().spacing(2).padding(Padding{0, 12, 0, 12});
  std::size_t position = 0;
  Flex plain_lines = column().spacing(8).padding(Padding{16});
  bool has_plain = false;
  for (const auto& result : popup.results) {
    if (!result) {
      plain_lines.push(Element{label(result.error(), 13, colors::kExcerpt)});
      has_plain = true;
    } else if (const auto* hit = result->get_if<DocumentSource>()) {
      // Only a document hit advances the position, so errors and text pieces leave no holes in the
      // numbering that the selection is compared with. For an error, hit A, a text piece and hit
      // B, A gets 0, B gets 1 and `position` ends at 2.
      hits.push(hit_row(*hit, position++, context));
    } else if (const auto* piece = result->get_if<search_subscription::search_event::Text>()) {
      plain_lines.push(Element{label(piece->content, 13, colors::kExcerpt)});
      has_plain = true;
    }
  }
  // The order of these tests sets the priority: hits hide any plain lines, and a running search
  // without hits shows an empty space even if plain lines have been collected. Only a finished
  // search reaches the plain lines or the "No results found" text.
  if (position > 0) {
    if (popup.searching) hits.push(Element{label("Loading more...", 12, colors::kMuted)});
    return Element{shared_scroll_area(Element{std::move(hits)}).width(Fill).height(Fill)};
  }
  if (popup.searching) return Element{space(Shrink, Shrink)};
  if (has_plain) return Element{std::move(plain_lines)};
  return Element{container(label("No results found", 14, colors::kMuted)).padding(Padding{16})};
}

}  // namespace app::ui::search_popup
