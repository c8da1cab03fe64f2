/*
 * Draws one document entry as a stack of layers: a pressable body, with the unread dot on top when
 * needed. row() and tile() each read the appearance once, pick the matching shared Looks, ask
 * shown_thumbnail() which picture state applies, and build the more button with its drop-down
 * menu. Nothing is remembered between frames except the two Looks; presses, dismissals and hover
 * leave as messages, and their outcome comes back as flags on a later build. The list's thumbnails
 * and clock pointers must both be valid, since both functions read through them.
 */
#include "ui/document_list/document_rows.hpp"

#include <cassert>
#include <numbers>

#include "base/time_text.hpp"
#include "base/unicode.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/card_styles.hpp"
#include "ui/document_list/thumbnail.hpp"
#include "ui/ellipsis_text.hpp"
#include "ui/icons.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/drop_down.hpp"

namespace app::ui::document_list {

using namespace toolkit;
using state::document_list::DocumentListItem;
using state::document_list::WallTime;
using ui_extensions::AppPalette;
using ui_extensions::drop_down::drop_down;
using ui_extensions::drop_down::DropDownAlignment;

namespace {

using RowMessage = DocumentRowMessage;
using TileMessage = DocumentTileMessage;

constexpr std::size_t shown_tag_count = 3;

BoxStyle filled(Color color, float radius = 0) {
  BoxStyle style;
  style.background = Background{color};
  style.border = Border::rounded(radius);
  return style;
}

// Every look a row or tile uses, made once per appearance. Style functions capture a look by address, which keeps
// each of the many function objects a list of a thousand documents builds per frame free of an allocation.
struct Looks {
  BoxStyle row_outline;
  BoxStyle row_placeholder;
  BoxStyle picture_clip;
  BoxStyle chip;
  BoxStyle loading;
  BoxStyle row_dot;
  BoxStyle divider;
  BoxStyle tile_background;
  BoxStyle fade;
  Button::Appearance row_selected;
  Button::Appearance row_hovered;
  Button::Appearance row_resting;
  Button::Appearance more_raised;
  Button::Appearance more_flat;

  // Function-local statics are built on the first call and live until the program ends, so the
  // addresses captured by the style functions below stay valid for as long as a widget may hold
  // them. Both appearances are built on that first call, whichever is asked for.
  static const Looks& of(bool is_dark) {
    static const Looks light{ViewColors::light(), AppPalette::light(), Color::from_rgb8(0xEC, 0xED, 0xF0)};
    static const Looks dark{ViewColors::dark(), AppPalette::dark(), Color::from_rgb8(0x23, 0x23, 0x26)};
    return is_dark ? dark : light;
  }

 private:
  Looks(const ViewColors& colors, const AppPalette& palette, Color placeholder)
      : row_placeholder(filled(placeholder, 4)),
        chip(filled(colors.panel, 10)),
        loading(filled(Color::from_rgb8(0xF5, 0xF5, 0xF7))),
        row_dot(filled(Color::from_rgb8(0xEB, 0x46, 0x46), 4)),
        divider(filled(colors.divider)),
        tile_background(filled(palette.base)) {
    row_outline.border = Border{colors.divider, 1, {0, 0, 0, 0}};
    picture_clip.border = Border::rounded(4);
    // Both stops are the same base colour and differ only in alpha, from 0 to 1, so the strip
    // brings no other hue into the picture and ends in the same colour that fills tile_background.
    fade.background = Background{LinearGradient{std::numbers::pi_v<float>,
                                                {{0, palette.base.with_alpha(0)}, {1, palette.base.with_alpha(1)}}}};
    row_selected.background = Background{palette.selection_tint};
    row_hovered.background = Background{colors.hover_fill};
    row_resting.background = Background{colors.page_background};
    // Looping over pointers writes to the members themselves; a braced list of the looks would
    // hold copies and leave the members unchanged.
    for (auto* look : {&row_selected, &row_hovered, &row_resting}) look->text_color = colors.text;
    more_raised.background = Background{colors.hover_fill};
    more_raised.border = Border{colors.divider, 1, {12, 12, 12, 12}};
    more_flat.background = Background{Color::transparent()};
    for (auto* look : {&more_raised, &more_flat}) look->text_color = colors.muted_icon;
  }
};

Element filled_box(Length width, Length height, const BoxStyle& style) {
  return Element{container(Element{space(Shrink, Shrink)}).width(width).height(height).style(constant_box(style))};
}

bool contains(const std::set<std::string>* set, const std::string& id) { return set != nullptr && set->contains(id); }

// The menu is built only while it shows: a collapsed drop-down keeps an empty stand-in, so a list of a thousand
// documents builds no thousand hidden panels.
template <class Message, class Pair>
Element menu_overlay(const DocumentListItem& entry, bool menu_open, const ListContext& list, Pair pair) {
  if (!menu_open) return Element{space(Shrink, Shrink)};
  // An entry without a role counts as not owned, so its menu offers neither Move to trash nor
  // Restore.
  const bool is_owner = entry.effective_role && *entry.effective_role == "owner";
  // The panel publishes a bare DocumentAction, and map() pairs it with the document's id to form
  // the row's or the tile's message. The id is captured by value, so the mapping does not depend
  // on the entry outliving this call. Sharing is offered only in My space; the second test
  // switches it off if both context flags are set.
  return document_menu::view(list.in_trash, list.in_my_space && !list.in_trash, is_owner,
                             contains(list.subscribed, entry.id), contains(list.muted, entry.id))
      .map([id = entry.id, pair](DocumentAction action) -> Message { return pair(id, action); });
}

Element more_icon(Color tint) { return Element{icon(Icon::EllipsisVertical, 16, tint).width(fixed(16))}; }

// The state's element for an address: the picture, the light loading box or the failure card, at `width` ×
// `height`; none for the placeholder, which rows and tiles draw each their own way.
template <class Picture, class Failed>
std::optional<Element> thumbnail_state(const ShownThumbnail& shown, Length width, Length height, const Looks& looks,
                                       Picture picture, Failed failed) {
  // The two callables run only in their own case, so the caller's picture or failure card is built
  // only when it will be shown. An empty result means Placeholder, the one alternative not tested
  // here.
  if (const auto* image = std::get_if<shown::Picture>(&shown)) return picture(image->image);
  if (std::holds_alternative<shown::Loading>(shown)) return filled_box(width, height, looks.loading);
  if (std::holds_alternative<shown::Failed>(shown)) return failed();
  return std::nullopt;
}

// ---- Rows ----

Element row_thumbnail(const ShownThumbnail& shown, const ViewColors& colors, const Looks& looks) {
  auto state = thumbnail_state(
      shown, fixed(48), fixed(48), looks,
      [&looks](const ImageHandle& image) {
        auto picture = thumbnail::image({fixed(48), fixed(48), ContentFit::Cover}, image);
        return Element{container(std::move(picture))
                           .width(fixed(48))
                           .height(fixed(48))
                           .clip(true)
                           .style(constant_box(looks.picture_clip))};
      },
      [] { return thumbnail::failed_row(); });
  if (state) return std::move(*state);
  return Element{container(label("\U0001F4C4", 20, colors.secondary_text))
                     .width(fixed(48))
                     .height(fixed(48))
                     .center()
                     .style(constant_box(looks.row_placeholder))};
}

Element tag_chip(const std::string& tag, const ViewColors& colors, const Looks& looks) {
  auto content = toolkit::row(icon(Icon::Hashtag, 10, colors.muted_icon).width(fixed(10)),
                     label(base::unicode::to_lower(tag), 11, colors.secondary_text, figtree()))
                     .spacing(2)
                     .align_items(Alignment::Center);
  return Element{container(std::move(content))
                     .padding(Padding{2, 8, 2, 8})
                     .max_width(120)
                     .clip(true)
                     .style(constant_box(looks.chip))};
}

// Selection is tested first, so a selected row keeps its tint under the pointer. The returned
// function keeps the address of looks, so it must be given one of the lasting objects from
// Looks::of(), never a temporary.
Button::StyleFn row_button_style(const Looks& looks, bool is_selected) {
  return [looks = &looks, is_selected](const Theme&, Button::Status status) {
    return is_selected                         ? looks->row_selected
           : status == Button::Status::Hovered ? looks->row_hovered
                                               : looks->row_resting;
  };
}

// The row's more button: flat, raised on the hover fill with a hairline while hovered or while its menu is open.
Button::StyleFn row_more_style(const Looks& looks, bool is_menu_open) {
  return [looks = &looks, is_menu_open](const Theme&, Button::Status status) {
    return status == Button::Status::Hovered || is_menu_open ? looks->more_raised : looks->more_flat;
  };
}

// ---- Tiles ----

Element tile_thumbnail(const ShownThumbnail& shown, const ViewColors& colors, const Looks& looks) {
  // The picture's 245 is more than the card's full 232, so it is never shorter than the space left
  // between divider and footer, and the card clips the rest.
  auto state = thumbnail_state(
      shown, fixed(210), fixed(245), looks,
      [](const ImageHandle& image) { return thumbnail::image({fixed(210), fixed(245), ContentFit::Cover}, image); },
      [] { return thumbnail::failed_tile(); });
  // The placeholder returns early and so gets no fade; the loading box and the failure card do get
  // it, like a picture.
  if (!state) {
    auto sign = container(label("\U0001F4C4", 48, colors.secondary_text)).width(Fill).height(Fill).center();
    return Element{container(Element{std::move(sign)}).width(fixed(210)).height(Fill).style(constant_box(looks.tile_background))};
  }
  // The picture fades into the card towards the footer.
  auto fade_box = filled_box(Fill, fixed(36), looks.fade);
  auto at_bottom = container(std::move(fade_box)).width(Fill).height(Fill).align_y(Alignment::End);
  return Element{container(Element{stack(std::move(*state), std::move(at_bottom))}).width(fixed(210)).height(Fill)};
}

}  // namespace

std::string row_time_text(WallTime modified, const base::Clock& clock) {
  return base::time_text::relative(modified, clock);
}

// An empty result from short_age() selects the dated form: the phrase "5m ago" gives "Modified 5m
// ago", and no phrase gives "Modified " followed by short_date().
std::string tile_time_text(WallTime modified, const base::Clock& clock) {
  auto phrase = base::time_text::short_age(modified, clock);
  return "Modified " + (phrase ? std::move(*phrase) : base::time_text::short_date(modified, clock));
}

Element row(const DocumentListItem& entry, bool selected, bool menu_open, bool unread, const ListContext& list) {
  assert(list.thumbnails != nullptr);
  // Read once, so that the colours, the looks and the thumbnail key of this row all follow the
  // same appearance.
  const bool is_dark = ui_extensions::is_dark_mode();
  const auto& colors = ViewColors::of(is_dark);
  const auto& looks = Looks::of(is_dark);

  // The toolkit's row needs its namespace spelled out, because this namespace's own row() would be
  // found first.
  Flex tags = toolkit::row().spacing(4);
  // Both bounds matter: two tags give two chips, five give the first three, and an entry without
  // tags gives an empty strip that still holds its share of the width.
  for (std::size_t i = 0; i < entry.tags.size() && i < shown_tag_count; ++i) {
    tags.push(tag_chip(entry.tags[i], colors, looks));
  }

  auto more = button(more_icon(colors.muted_icon))
                  .padding(Padding{4})
                  .style(row_more_style(looks, menu_open))
                  .on_press(RowMessage{RowMessage::OpenRowMenu{entry.id}});
  auto menu = drop_down(Element{std::move(more)},
                        menu_overlay<RowMessage>(entry, menu_open, list,
                                                 [](const std::string& id, DocumentAction action) {
                                                   return RowMessage{RowMessage::RowMenuAction{id, action}};
                                                 }),
                        menu_open)
                  .width(fixed(180))
                  .offset({24, 24})
                  .alignment(DropDownAlignment::RightDown);
  // Only an expanded drop-down can be dismissed.
  if (menu_open) (void)std::move(menu).on_dismiss(RowMessage{RowMessage::CloseRowMenu{}});

  // The fixed parts take 48 + 12 + 32 and the six gaps of 8 take 48; what remains is shared
  // 3:2:1:1 among title, tags, time and owner. With 840 inside, 700 remain, giving 300, 200, 100
  // and 100. The explicit 12 space adds to its two gaps, so the title starts 28 after the
  // thumbnail.
  auto line = toolkit::row(row_thumbnail(shown_thumbnail(entry, is_dark, *list.thumbnails), colors, looks),
                  space(fixed(12), Shrink),
                  container(Element{ellipsis_text::EllipsisText{figtree(500), entry.title, colors.text, 15}})
                      .width(fill_portion(3)),
                  container(Element{std::move(tags)}).width(fill_portion(2)).clip(true),
                  label(row_time_text(entry.last_update, *list.clock), 12, colors.secondary_text, figtree())
                      .width(fill_portion(1)),
                  label(entry.owner_name, 12, colors.secondary_text, figtree()).width(fill_portion(1)),
                  container(Element{std::move(menu)}).width(fixed(32)))
                  .width(Fill)
                  .height(fixed(64))
                  .spacing(8)
                  .align_items(Alignment::Center);
  auto pressable = button(Element{container(Element{std::move(line)}).padding(Padding{8, 12, 8, 12})})
                       .width(Fill)
                       .style(row_button_style(looks, selected))
                       .on_press(RowMessage{RowMessage::OpenRowDocument{entry.id}});
  Stack layers = stack(container(Element{std::move(pressable)}).style(constant_box(looks.row_outline)));
  if (unread) {
    // The dot is its own layer above the row, so turning unread on or off moves nothing in the
    // line; its padding alone sets its place.
    layers.push(Element{container(filled_box(fixed(8), fixed(8), looks.row_dot)).padding(Padding{28, 0, 0, 4})});
  }
  return Element{std::move(layers)};
}

Element tile(const DocumentListItem& entry, bool selected, bool highlighted, bool menu_open, bool unread,
             const ListContext& list) {
  assert(list.thumbnails != nullptr);
  const bool is_dark = ui_extensions::is_dark_mode();
  const auto& colors = ViewColors::of(is_dark);
  const auto& palette = AppPalette::of(is_dark);
  const auto& looks = Looks::of(is_dark);

  auto title = container(label(entry.title, 14, colors.text, figtree(700)))
                   .width(fixed(210))
                   .padding(Padding{12, 14, 8, 14});
  auto divider = container(filled_box(Fill, fixed(1), looks.divider)).width(fixed(210)).padding(Padding{0, 14, 8, 14});

  auto more = button(more_icon(palette.icon_grey))
                  .padding(Padding{4})
                  .style(more_button_style(palette, menu_open))
                  .on_press(TileMessage{TileMessage::OpenTileMenu{entry.id}});
  auto menu = drop_down(Element{std::move(more)},
                        menu_overlay<TileMessage>(entry, menu_open, list,
                                                  [](const std::string& id, DocumentAction action) {
                                                    return TileMessage{TileMessage::TileMenuAction{id, action}};
                                                  }),
                        menu_open)
                  .width(fixed(180))
                  .offset({0, 4})
                  .alignment(DropDownAlignment::Below);
  if (menu_open) (void)std::move(menu).on_dismiss(TileMessage{TileMessage::CloseTileMenu{}});
  auto kind = svg(icon_handle(entry.database_id ? Icon::TableGrid : Icon::FileText))
                  .width(fixed(13))
                  .height(fixed(13))
                  .style(kind_icon_style(palette));
  auto modified = ellipsis_text::EllipsisText{figtree(), tile_time_text(entry.last_update, *list.clock),
                                              colors.secondary_text, 11};
  auto footer = container(Element{toolkit::row(std::move(kind), space(fixed(5), Shrink),
                                      container(Element{std::move(modified)}).width(Fill), std::move(menu))
                                      .align_items(Alignment::Center)})
                    .width(fixed(210))
                    .height(fixed(28))
                    .padding(Padding{0, 8, 0, 12});

  // The card's height is fixed at 232 and the footer's at 28; the thumbnail area has fill height,
  // so it takes what title and divider leave. A title needing more height makes the picture area
  // smaller while the tile stays the same size.
  auto card = container(Element{column(std::move(title), std::move(divider),
                                       tile_thumbnail(shown_thumbnail(entry, is_dark, *list.thumbnails), colors, looks),
                                       std::move(footer))})
                  .width(fixed(210))
                  .height(fixed(232))
                  .clip(true)
                  .style(preview_style(palette));
  // The outline is an empty box stacked over the card, so its border is drawn above the picture
  // and changing it does not move the content. Selection and highlight give the same outline.
  auto outline = container(Element{space(Shrink, Shrink)})
                     .width(Fill)
                     .height(Fill)
                     .style(preview_outline_style(palette, selected || highlighted));
  auto pressable = button(Element{stack(std::move(card), std::move(outline))})
                       .width(fixed(210))
                       .style(card_button_style(palette))
                       .on_press(TileMessage{TileMessage::OpenTileDocument{entry.id}});
  Stack layers = stack(std::move(pressable));
  if (unread) {
    auto dot = container(Element{space(Shrink, Shrink)}).width(fixed(10)).height(fixed(10)).style(unread_dot_style(palette));
    // The dot sits outside the button, in a layer that fills the tile, where end alignment with a
    // padding of 8 places it near the right edge.
    layers.push(Element{container(Element{std::move(dot)})
                            .width(Fill)
                            .height(Fill)
                            .padding(Padding{8, 8, 0, 0})
                            .align_x(Alignment::End)});
  }
  // The mouse area encloses all the layers, so the dot counts as part of the tile for hovering.
  // UnhoverDocument carries no id: its handler learns that a tile was left but not which one.
  return Element{mouse_area(Element{std::move(layers)})
                     .on_enter(TileMessage{TileMessage::HoverDocument{entry.id}})
                     .on_exit(TileMessage{TileMessage::UnhoverDocument{}})};
}

}  // namespace app::ui::document_list
