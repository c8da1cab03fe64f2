/*
 * Builds the strip above the document: an optional row with author, last editor, age and
 * collection, a row of tags, and the placeholder for an empty title. header_view stacks the two
 * rows from what its caller passes in, and the rows are put together from small parts such as
 * icons, avatars and chips. The code changes no editor state: presses and typing become
 * EditorMessage values for the update to act on.
 */
#include "editor_widgets/editor_header.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include <base/time_text.hpp>
#include <base/unicode.hpp>
#include <base/utf8.hpp>

#include "app_resources/icons.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "icon.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/avatar_mask.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace editor_widgets::editor {

using namespace toolkit;
using app::resources::Icon;

namespace {

// Entries of the appearance's palette the header draws with.
constexpr std::size_t chip_background = 5;
constexpr std::size_t avatar_ground = 3;
constexpr std::size_t header_text = 7;
constexpr std::size_t muted = 9;
constexpr std::size_t divider = 19;
constexpr std::size_t button_hover = 21;
constexpr std::size_t header_icon = 23;

constexpr float meta_line_height = 1.3f;

// The palette is looked up at each call, not stored, so an element built after dark mode is
// switched gets the new colours.
const EditorPalette& appearance() { return EditorPalette::of(ui_extensions::is_dark_mode()); }

// The style is captured by value, so the returned function can outlive this call. Without a
// background the box still carries its rounded corners, which the clipped disc in avatar needs.
std::function<BoxStyle(const Theme&)> box(std::optional<Color> background, float radius = 0) {
  BoxStyle style;
  if (background) style.background = Background{*background};
  style.border = Border::rounded(radius);
  return [style](const Theme&) { return style; };
}

Element message_text(std::string content, float size, Color color) {
  return text(std::move(content)).size(size).line_height(LineHeight::relative(meta_line_height)).color(color);
}

// The share and history buttons: an icon with room around it, a soft ground only under the pointer.
Element header_button(Icon shape, Color tint, Color hover, EditorMessage message) {
  return button(icon(shape, 16, tint))
      .padding(Padding{5, 10})
      .style([hover](const Theme&, Button::Status status) {
        Button::Appearance look;
        if (status == Button::Status::Hovered) look.background = Background{hover};
        look.border = Border::rounded(4);
        return look;
      })
      .on_press(std::move(message));
}


Element meta_row(const Editor& editor, const HeaderMeta& meta, bool header_only) {
  const EditorPalette& palette = appearance();
  const double font_size = editor.style.font_size;
  const float text_size = scaled(font_size, 13);
  const float avatar_size = scaled(font_size, 20);
  Flex row = toolkit::row();
  row.push(avatar(meta.author_name, meta.author_picture, avatar_size));
  row.push(message_text(meta.author_name, text_size, palette[header_text]));
  row.push(meta_separator());
  row.push(avatar(meta.last_editor_name, meta.last_editor_picture, avatar_size));
  row.push(message_text(relative_time(meta.last_update, *editor.clock), text_size, palette[header_text]));
  row.push(meta_separator());
  row.push(meta.collection_name ? message_text(*meta.collection_name, text_size, palette[header_text])
                                : message_text("No collection", text_size, palette[muted]));
  // Takes up the free width, which pushes the buttons after it to the right edge.
  row.push(horizontal_space());
  row.push(header_button(Icon::UserPlus, palette[header_icon], palette[button_hover],
                         EditorMessage{EditorMessage::ShowShare{}}));
  if (!header_only) {
    row.push(header_button(Icon::HistoryClock, palette[header_icon], palette[button_hover],
                           EditorMessage{EditorMessage::ShowHistory{}}));
  }
  return container(std::move(row).spacing(8).align_items(Alignment::Center).width(Fill))
      .padding(Padding{6, 0, 6, 0})
      .width(Fill);
}

// Three states are told apart. With no tags and no open input the whole "Add tags" label can be
// pressed; otherwise the chips come first, followed by the input when it is open or by a bare plus
// when it is not.
Element tag_row(const Editor& editor, std::span<const std::string> tags, const TagInputState& tag_input,
                const TagScope& tag_scope) {
  const EditorPalette& palette = appearance();
  const double font_size = editor.style.font_size;
  const float icon_size = scaled(font_size, 12);
  if (tags.empty() && !tag_input.visible) {
    return mouse_area(toolkit::row(icon(Icon::Plus, icon_size, palette[muted]),
                                   text("Add tags").size(scaled(font_size, 14)).color(palette[muted]))
                          .spacing(4)
                          .align_items(Alignment::Center))
        .on_press(EditorMessage{EditorMessage::ShowTagInput{}});
  }
  Flex row = toolkit::row();
  for (const ScopedTag& chip : tag_chips(tags, tag_scope)) row.push(tag_chip(chip.name, chip.scope, font_size));
  if (tag_input.visible) {
    namespace input = ui_extensions::clipped_text_input;
    row.push(input::clipped_text_input("tag name…", tag_input.text)
                 .id(Id{"tag-input-field"})
                 .width(fixed(160))
                 .size(scaled(font_size, 14))
                 .style(tag_input_style(ui_extensions::AppPalette::of(ui_extensions::is_dark_mode())))
                 .on_input([](std::string text) { return EditorMessage{EditorMessage::TagInputChanged{std::move(text)}}; })
                 .on_submit(EditorMessage{EditorMessage::TagInputSubmitted{}}));
  } else {
    row.push(mouse_area(icon(Icon::Plus, icon_size, palette[header_icon]))
                 .on_press(EditorMessage{EditorMessage::ShowTagInput{}}));
  }
  return std::move(row).wrap().spacing(8).align_items(Alignment::Center).width(Fill);
}

// One handle per icon for the program's life: the icons are drawn on every frame, and a handle on static bytes is
// known by their address, so its parse and rasters are shared.
SvgHandle icon_handle(Icon icon) {
  // The table is filled once, at the first call, and indexed by the icon's numeric value, so each
  // value must lie below icon_count.
  static const auto handles = [] {
    std::array<std::optional<SvgHandle>, app::resources::icon_count> out;
    for (const Icon each : {Icon::UserPlus, Icon::Plus, Icon::XMark, Icon::HashtagWide, Icon::HistoryClock, Icon::Trash}) {
      out[static_cast<std::size_t>(each)] = SvgHandle::from_static(app::resources::icon_svg(each));
    }
    return out;
  }();
  const auto& handle = handles[static_cast<std::size_t>(icon)];
  // An icon left out of the list above still draws, but through a handle made at each call, so an
  // icon added to the header belongs in that list.
  return handle ? *handle : SvgHandle::from_static(app::resources::icon_svg(icon));
}

}  // namespace

Svg icon(Icon shape, float size, Color tint) {
  return svg(icon_handle(shape)).width(fixed(size)).height(fixed(size)).style([tint](const Theme&, IconStatus) {
    return IconStyle{tint};
  });
}

// short_age is asked first; when it gives no text, the age is counted in whole weeks of 604800
// seconds. Thirty days are 2592000 seconds and read "4w ago", the rest being dropped.
std::string relative_time(std::chrono::system_clock::time_point updated, const base::Clock& clock) {
  if (auto age = base::time_text::short_age(updated, clock)) return *std::move(age);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.system_now() - updated).count();
  return fmt::format("{}w ago", seconds / 604800);
}

// Takes the first code point of up to two words and upper-cases them: "red green blue" gives "RG".
// Words are split at white space, so leading or repeated spaces make no empty word, and a blank
// name gives an empty string.
std::string avatar_initials(std::string_view name) {
  std::string firsts;
  int words = 0;
  bool in_word = false;
  for (const char32_t code_point : base::utf8::to_code_points(base::utf8::decode_lossy(name))) {
    if (base::unicode::is_white_space(code_point)) {
      in_word = false;
      continue;
    }
    if (in_word) continue;
    in_word = true;
    base::utf8::append(firsts, code_point);
    if (++words == 2) break;
  }
  return base::unicode::to_upper(firsts);
}

// The same name gives the same index in light and dark mode. The index is bounded by the light
// list, so the dark list must be at least as long.
std::size_t avatar_color_index(std::string_view name) {
  return ui_extensions::avatar_name_hash(name) % AVATAR_COLORS.light.size();
}

}  // namespace editor_widgets::editor

namespace editor_widgets::editor {

float scaled(double font_size, float n) { return static_cast<float>(std::round(font_size / 16.0 * n)); }

// Scoped tags, when given, replace `tags` altogether; otherwise each name gets the one shared
// scope. Chips with equal names keep their incoming order.
std::vector<ScopedTag> tag_chips(std::span<const std::string> tags, const TagScope& tag_scope) {
  std::vector<ScopedTag> chips;
  if (tag_scope.scoped_tags) {
    chips = *tag_scope.scoped_tags;
  } else {
    chips.reserve(tags.size());
    for (const std::string& name : tags) chips.push_back(ScopedTag{name, tag_scope.scope});
  }
  // std::string compares its characters as unsigned bytes, so "z" sorts before "é".
  std::ranges::stable_sort(chips, {}, &ScopedTag::name);
  return chips;
}

// The scope is shown in the label, but the message carries the name alone: a tag "ideas" in scope
// "work" reads "work/ideas", and its cross sends RemoveTag with "ideas".
Element tag_chip(std::string_view name, const std::optional<std::string>& scope, double font_size) {
  const EditorPalette& palette = appearance();
  const float icon_size = scaled(font_size, 12);
  std::string label = scope ? fmt::format("{}/{}", *scope, name) : std::string{name};
  auto tag = toolkit::row(icon(Icon::HashtagWide, icon_size, palette[header_icon]),
                          message_text(std::move(label), scaled(font_size, 13), palette[header_text]))
                 .spacing(2)
                 .align_items(Alignment::Center);
  auto remove = mouse_area(icon(Icon::XMark, icon_size, palette[header_icon]))
                    .on_press(EditorMessage{EditorMessage::RemoveTag{std::string{name}}});
  return container(toolkit::row(std::move(tag), std::move(remove)).spacing(5).align_items(Alignment::Center))
      .padding(Padding{5, 10})
      .style(box(palette[chip_background], 12));
}

Element avatar(std::string_view name, const std::optional<ImageHandle>& picture, float size) {
  const bool dark = ui_extensions::is_dark_mode();
  if (picture) {
    // The disc of the mask overlay (avatar_mask_svg): centred at (size / 2, size / 2) in whole pixels.
    const float radius = static_cast<float>(static_cast<int>(size) / 2);
    // The disc is measured by its whole-pixel radius: at size 25 the radius is 12 and the disc 24
    // wide, one pixel short of the square around it. Cover fills it without distorting the
    // picture, at the cost of cropped edges.
    auto disc = container(image(*picture).width(fixed(size)).height(fixed(size)).content_fit(ContentFit::Cover))
                    .width(fixed(2 * radius))
                    .height(fixed(2 * radius))
                    .clip(true)
                    .style(box(std::nullopt, radius));
    return container(std::move(disc)).width(fixed(size)).height(fixed(size)).style(box(EditorPalette::of(dark)[avatar_ground]));
  }
  const Color ground = AVATAR_COLORS.of(dark)[avatar_color_index(name)];
  return container(text(avatar_initials(name)).size(0.45f * size).line_height(LineHeight::relative(1.3f)).color(Color::white()))
      .width(fixed(size))
      .height(fixed(size))
      .center()
      .style(box(ground, size / 2));
}

// Uses the ground colour that avatar paints around a picture, so mask and square match as long as
// both are given the same mode.
std::string avatar_mask_svg(int size, bool dark_mode) {
  return ui_extensions::avatar_mask_svg(EditorPalette::of(dark_mode)[avatar_ground], size);
}

Element meta_separator() {
  return container(space(Fill, Fill)).width(fixed(1)).height(fixed(16)).style(box(appearance()[divider]));
}

Element header_view(const Editor& editor, const HeaderMeta* meta, std::span<const std::string> tags,
                    const TagInputState& tag_input, const TagScope& tag_scope, bool header_only) {
  Flex header = column();
  if (meta != nullptr) header.push(meta_row(editor, *meta, header_only));
  header.push(tag_row(editor, tags, tag_input, tag_scope));
  return std::move(header).width(Fill);
}

// Computed from the style alone, so a tag row that wraps does not change it. With font size 16 and
// line height 1.5 a line is 24: the height is 88 with meta and 40 without.
float header_height(const EditorStyle& style, bool has_meta) {
  const auto line = static_cast<float>(style.font_size * style.line_height);
  return (has_meta ? 2 * line : 0.0f) + line + 16;
}

// True for a title without text while the selection starts outside it. For a title of size 2, a
// start at 2 hides the placeholder and a start at 1 or 3 shows it; where the selection ends plays
// no part.
bool shows_untitled_placeholder(const editor_core::model::Node& title, const editor_core::model::Selection& selection) {
  for (std::size_t i = 0; i < title.child_count(); ++i) {
    const std::string* text = title.child(i).text();
    if (text != nullptr && !text->empty()) return false;
  }
  // The title starts at 1, so its inside runs from 2 to its end.
  const std::size_t from = selection.range().first;
  return from <= 1 || from >= 1 + title.node_size();
}

// Font and line height are both twice the body's: font size 16 with line height 1.5 gives text of
// 32 on a line of 48.
Element untitled_placeholder(const Editor& editor) {
  const auto font_size = static_cast<float>(editor.style.font_size);
  const auto line = static_cast<float>(2 * editor.style.font_size * editor.style.line_height);
  auto placeholder = text("Untitled")
                         .font(Font{"Metropolis", EditorFonts::extra_bold})
                         .size(2 * font_size)
                         .line_height(LineHeight::absolute(line))
                         .color(editor.palette[muted]);
  return mouse_area(container(std::move(placeholder))
                        .padding(Padding{0, 0, static_cast<float>(editor.style.block_spacing), 0})
                        .width(Fill))
      .on_press(EditorMessage{EditorMessage::TextPressed{0.0f, 1, 0}});
}

}  // namespace editor_widgets::editor
