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

constexpr Color unread_red = Color::from_rgb8(0xEB, 0x46, 0x46);
constexpr Color loading_grey = Color::from_rgb8(0xF5, 0xF5, 0xF7);
constexpr std::size_t shown_tag_count = 3;

Color row_placeholder(bool is_dark) {
  return is_dark ? Color::from_rgb8(0x23, 0x23, 0x26) : Color::from_rgb8(0xEC, 0xED, 0xF0);
}

BoxStyle filled(Color color, float radius = 0) {
  BoxStyle style;
  style.background = Background{color};
  style.border = Border::rounded(radius);
  return style;
}

Element filled_box(Length width, Length height, BoxStyle style) {
  return Element{container(Element{space(Shrink, Shrink)}).width(width).height(height).style(box(style))};
}

bool contains(const std::set<std::string>* set, const std::string& id) { return set != nullptr && set->contains(id); }

// The menu is built only while it shows: a collapsed drop-down keeps an empty stand-in, so a list of a thousand
// documents builds no thousand hidden panels.
template <class Message, class Pair>
Element menu_overlay(const DocumentListItem& entry, bool menu_open, const ListContext& list, Pair pair) {
  if (!menu_open) return Element{space(Shrink, Shrink)};
  const bool is_owner = entry.effective_role && *entry.effective_role == "owner";
  return document_menu::view(list.in_trash, list.in_my_space && !list.in_trash, is_owner,
                             contains(list.subscribed, entry.id), contains(list.muted, entry.id))
      .map([id = entry.id, pair](DocumentAction action) -> Message { return pair(id, action); });
}

Element more_icon(Color tint) { return Element{icon(Icon::EllipsisVertical, 16, tint).width(fixed(16))}; }

// The state's element for an address: the picture, the light loading box or the failure card, at `width` ×
// `height`; none for the placeholder, which rows and tiles draw each their own way.
template <class Picture, class Failed>
std::optional<Element> thumbnail_state(const ShownThumbnail& shown, Length width, Length height, Picture picture,
                                       Failed failed) {
  if (const auto* image = std::get_if<shown::Picture>(&shown)) return picture(image->image);
  if (std::holds_alternative<shown::Loading>(shown)) return filled_box(width, height, filled(loading_grey));
  if (std::holds_alternative<shown::Failed>(shown)) return failed();
  return std::nullopt;
}

// ---- Rows ----

Element row_thumbnail(const ShownThumbnail& shown, const ViewColors& colors, bool is_dark) {
  auto state = thumbnail_state(
      shown, fixed(48), fixed(48),
      [](const ImageHandle& image) {
        auto picture = thumbnail::image({fixed(48), fixed(48), ContentFit::Cover}, image);
        return Element{container(std::move(picture))
                           .width(fixed(48))
                           .height(fixed(48))
                           .clip(true)
                           .style(box(BoxStyle{.border = Border::rounded(4)}))};
      },
      [] { return thumbnail::failed_row(); });
  if (state) return std::move(*state);
  return Element{container(label("\U0001F4C4", 20, colors.secondary_text))
                     .width(fixed(48))
                     .height(fixed(48))
                     .center()
                     .style(box(filled(row_placeholder(is_dark), 4)))};
}

Element tag_chip(const std::string& tag, const ViewColors& colors) {
  auto content = toolkit::row(icon(Icon::Hashtag, 10, colors.muted_icon).width(fixed(10)),
                     label(base::unicode::to_lower(tag), 11, colors.secondary_text, figtree()))
                     .spacing(2)
                     .align_items(Alignment::Center);
  return Element{container(std::move(content))
                     .padding(Padding{2, 8, 2, 8})
                     .max_width(120)
                     .clip(true)
                     .style(box(filled(colors.panel, 10)))};
}

Button::StyleFn row_button_style(Color selected, Color hovered, Color resting, Color text_color, bool is_selected) {
  return [=](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    appearance.background = Background{is_selected                         ? selected
                                       : status == Button::Status::Hovered ? hovered
                                                                           : resting};
    appearance.text_color = text_color;
    return appearance;
  };
}

// The row's more button: flat, raised on the hover fill with a hairline while hovered or while its menu is open.
Button::StyleFn row_more_style(Color hover, Color line, Color tint, bool is_menu_open) {
  return [=](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    appearance.text_color = tint;
    if (status == Button::Status::Hovered || is_menu_open) {
      appearance.background = Background{hover};
      appearance.border = Border{line, 1, {12, 12, 12, 12}};
    } else {
      appearance.background = Background{Color::transparent()};
    }
    return appearance;
  };
}

// ---- Tiles ----

Element tile_thumbnail(const ShownThumbnail& shown, const ViewColors& colors, const AppPalette& palette) {
  auto state = thumbnail_state(
      shown, fixed(210), fixed(245),
      [](const ImageHandle& image) { return thumbnail::image({fixed(210), fixed(245), ContentFit::Cover}, image); },
      [] { return thumbnail::failed_tile(); });
  if (!state) {
    auto sign = container(label("\U0001F4C4", 48, colors.secondary_text)).width(Fill).height(Fill).center();
    return Element{container(Element{std::move(sign)}).width(fixed(210)).height(Fill).style(box(filled(palette.base)))};
  }
  // The picture fades into the card towards the footer.
  BoxStyle fade;
  fade.background = Background{LinearGradient{std::numbers::pi_v<float>,
                                              {{0, palette.base.with_alpha(0)}, {1, palette.base.with_alpha(1)}}}};
  auto fade_box = container(Element{space(Shrink, Shrink)}).width(Fill).height(fixed(36)).style(box(fade));
  auto at_bottom = container(Element{std::move(fade_box)}).width(Fill).height(Fill).align_y(Alignment::End);
  return Element{container(Element{stack(std::move(*state), std::move(at_bottom))}).width(fixed(210)).height(Fill)};
}

}  // namespace

std::string row_time_text(WallTime modified, const base::Clock& clock) {
  return base::time_text::relative(modified, clock);
}

std::string tile_time_text(WallTime modified, const base::Clock& clock) {
  auto phrase = base::time_text::short_age(modified, clock);
  return "Modified " + (phrase ? std::move(*phrase) : base::time_text::short_date(modified, clock));
}

Element row(const DocumentListItem& entry, bool selected, bool menu_open, bool unread, const ListContext& list) {
  assert(list.thumbnails != nullptr);
  const bool is_dark = ui_extensions::is_dark_mode();
  const auto& colors = ViewColors::of(is_dark);
  const auto& palette = AppPalette::of(is_dark);

  Flex tags = toolkit::row().spacing(4);
  for (std::size_t i = 0; i < entry.tags.size() && i < shown_tag_count; ++i) tags.push(tag_chip(entry.tags[i], colors));

  auto more = button(more_icon(colors.muted_icon))
                  .padding(Padding{4})
                  .style(row_more_style(colors.hover_fill, colors.divider, colors.muted_icon, menu_open))
                  .on_press(RowMessage{RowMessage::OpenRowMenu{entry.id}});
  auto menu = drop_down(Element{std::move(more)},
                        menu_overlay<RowMessage>(entry, menu_open, list,
                                                 [](const std::string& id, DocumentAction action) {
                                                   return RowMessage{RowMessage::RowMenuAction{id, action}};
                                                 }),
                        menu_open)
                  .width(fixed(180))
                  .offset({24, 24})
                  .alignment(DropDownAlignment::RightDown)
                  .on_dismiss(RowMessage{RowMessage::CloseRowMenu{}});

  auto line = toolkit::row(row_thumbnail(shown_thumbnail(entry, is_dark, *list.thumbnails), colors, is_dark),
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
                       .style(row_button_style(palette.selection_tint, colors.hover_fill, colors.page_background,
                                               colors.text, selected))
                       .on_press(RowMessage{RowMessage::OpenRowDocument{entry.id}});
  BoxStyle outline;
  outline.border = Border{colors.divider, 1, {0, 0, 0, 0}};
  Stack layers = stack(container(Element{std::move(pressable)}).style(box(outline)));
  if (unread) {
    layers.push(Element{container(filled_box(fixed(8), fixed(8), filled(unread_red, 4))).padding(Padding{28, 0, 0, 4})});
  }
  return Element{std::move(layers)};
}

Element tile(const DocumentListItem& entry, bool selected, bool highlighted, bool menu_open, bool unread,
             const ListContext& list) {
  assert(list.thumbnails != nullptr);
  const bool is_dark = ui_extensions::is_dark_mode();
  const auto& colors = ViewColors::of(is_dark);
  const auto& palette = AppPalette::of(is_dark);

  auto title = container(label(entry.title, 14, colors.text, figtree(700)))
                   .width(fixed(210))
                   .padding(Padding{12, 14, 8, 14});
  auto divider = container(filled_box(Fill, fixed(1), filled(colors.divider))).width(fixed(210)).padding(Padding{0, 14, 8, 14});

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
                  .alignment(DropDownAlignment::Below)
                  .on_dismiss(TileMessage{TileMessage::CloseTileMenu{}});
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

  auto card = container(Element{column(std::move(title), std::move(divider),
                                       tile_thumbnail(shown_thumbnail(entry, is_dark, *list.thumbnails), colors, palette),
                                       std::move(footer))})
                  .width(fixed(210))
                  .height(fixed(232))
                  .clip(true)
                  .style(preview_style(palette));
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
    layers.push(Element{container(Element{std::move(dot)})
                            .width(Fill)
                            .height(Fill)
                            .padding(Padding{8, 8, 0, 0})
                            .align_x(Alignment::End)});
  }
  return Element{mouse_area(Element{std::move(layers)})
                     .on_enter(TileMessage{TileMessage::HoverDocument{entry.id}})
                     .on_exit(TileMessage{TileMessage::UnhoverDocument{}})};
}

}  // namespace app::ui::document_list
