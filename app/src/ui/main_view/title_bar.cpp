/*
 * Wraps the main content in a coloured frame with a bar on top and makes its square corners look
 * rounded. One container paints the bar's colour behind everything; the bar row itself has no
 * background, and the content is inset so the colour shows on three sides. Rounding clips nothing:
 * four small shapes in the same colour are laid over the content's corners, so frame and masks
 * have to share one colour. The mask shapes are the only thing kept between calls, in a per-thread
 * cache. Presses leave as the messages handed in by the caller.
 */
#include "ui/main_view/title_bar.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "toolkit/canvas.hpp"
#include "toolkit/path.hpp"
#include "toolkit/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/view_text.hpp"

namespace app::ui::main_view {

namespace {

using namespace toolkit;
using native_app::AppMessage;

constexpr float kBarHeight = 44;
constexpr float kEndSpace = 78;  // room for the window buttons at either end
constexpr float kSearchWidth = 440;
constexpr float kFrame = 6;
// Both the side of a mask's square and the radius of its disc. The text in `corner_mask_svg` has
// the same 10 written out, so the two have to change together.
constexpr float kCornerSize = 10;
constexpr float kChevronSize = 16;
// Shared by the pressable and the inert chevron, so the search entry does not shift when one turns
// into the other.
constexpr Padding kChevronPadding{6, 8};

#ifdef __APPLE__
constexpr const char* kSearchShortcut = "(⌘P)";
#else
// Text for the label only; no key is bound here.
constexpr const char* kSearchShortcut = "(Ctrl+P)";
#endif

// What differs between the light and dark bar.
struct TitleBarColors {
  Color bar;
  Color chevron_hover;
  float entry_opacity;  // of white
  Color entry_text;
  Color badge_background;
  Color badge_text;
};

// Both palettes are built once, on the first call, and last for the whole run, so the returned
// reference may be kept.
const TitleBarColors& colors_of(bool dark) {
  static const TitleBarColors light{title_bar_color(false), Color{0, 0, 0, 0.05f}, 0.55f,
                                    Color::from_rgb8(0x3C, 0x46, 0x55), Color{0, 0, 0, 0.12f},
                                    Color::from_rgb8(0x28, 0x32, 0x41)};
  static const TitleBarColors dark_colors{title_bar_color(true), Color{1, 1, 1, 0.10f}, 0.15f,
                                          Color::from_rgb8(0xC8, 0xD2, 0xDC), Color{1, 1, 1, 0.18f},
                                          Color::from_rgb8(0xDC, 0xE4, 0xEB)};
  return dark ? dark_colors : light;
}

// ---- Back and forward ----

Element nav_chevron(Icon shape, std::optional<AppMessage> message, bool dark) {
  // Read before `message` is moved into the button below, and used for both the tint and the
  // choice of inert or pressable.
  const bool is_offered = message.has_value();
  auto glyph = icon(shape, kChevronSize, chevron_color(is_offered, dark));
  if (!is_offered) {
    // Inert: the same room as the button, and nothing that reacts to the pointer.
    return Element{container(std::move(glyph)).padding(kChevronPadding)};
  }
  const Color hover = colors_of(dark).chevron_hover;
  auto centred = container(std::move(glyph)).width(fixed(kChevronSize)).height(fixed(kChevronSize)).center();
  return Element{button(std::move(centred))
                     .padding(kChevronPadding)
                     .style([hover](const Theme&, Button::Status status) {
                       Button::Appearance look;
                       // Only a hover fills the background; a chevron being pressed gets no fill
                       // from here.
                       if (status == Button::Status::Hovered) look.background = Background{hover};
                       look.text_color = Color::black();
                       look.border = Border::rounded(4);
                       return look;
                     })
                     .on_press(std::move(*message))};
}

// ---- The search entry ----

Element beta_badge(const TitleBarColors& colors) {
  // One paragraph of two spans rather than two texts in a row: a text's own trailing space takes no width, and
  // the space between the two words is what keeps them apart.
  Span name{.text = "Varlo "};
  // Only this span is bold; the size, line height and colour set on the paragraph hold for both.
  Span beta{.text = "BETA", .font = figtree(700)};
  auto words = rich_text({std::move(name), std::move(beta)})
                   .size(11)
                   .line_height(LineHeight::relative(1.3f))
                   .color(colors.badge_text)
                   .wrapping(Wrapping::None);
  BoxStyle style;
  style.background = Background{colors.badge_background};
  style.border = Border::rounded(4);
  return Element{container(std::move(words)).padding(Padding{2, 8}).style(box(style))};
}

// The whole entry is one button, so the icon, the label and the badge all send `search`. The
// flexible space between label and badge pushes the badge to the right end of the fixed width.
Element search_entry(AppMessage search, std::optional<std::string_view> workspace_name, const TitleBarColors& colors) {
  auto content = row(icon(Icon::MagnifyingGlass, 14, colors.entry_text), space(fixed(6), Shrink),
                     label(search_entry_label(workspace_name), 13, colors.entry_text), horizontal_space(),
                     beta_badge(colors))
                     .width(Fill)
                     .align_items(Alignment::Center);
  // Copied out as values so that the style callback holds no reference to `colors`. Hovering
  // multiplies the alpha by 1.5: 0.55 becomes 0.825 in light and 0.15 becomes 0.225 in dark, both
  // still below 1.
  const float opacity = colors.entry_opacity;
  const Color text_color = colors.entry_text;
  return Element{button(std::move(content))
                     .width(fixed(kSearchWidth))
                     .padding(Padding{5, 8, 5, 12})
                     .style([opacity, text_color](const Theme&, Button::Status status) {
                       // Brighter under the pointer; a press shows the plain entry again.
                       const float alpha = status == Button::Status::Hovered ? opacity * 1.5f : opacity;
                       Button::Appearance look;
                       look.background = Background{Color{1, 1, 1, alpha}};
                       look.text_color = text_color;
                       look.border = Border::rounded(6);
                       return look;
                     })
                     .on_press(std::move(search))};
}

// Equal fixed ends and equal flexible spaces centre the chevrons and the entry as one group. The
// entry alone therefore sits right of the middle, by half the width of the two chevrons and the 6
// gap.
Element bar_row(AppMessage search, std::optional<AppMessage> back, std::optional<AppMessage> forward,
            std::optional<std::string_view> workspace_name, bool dark) {
  auto items = row(space(fixed(kEndSpace), Shrink), horizontal_space(),
                   nav_chevron(Icon::ChevronLeft, std::move(back), dark),
                   nav_chevron(Icon::ChevronRight, std::move(forward), dark), space(fixed(6), Shrink),
                   search_entry(std::move(search), workspace_name, colors_of(dark)), horizontal_space(),
                   space(fixed(kEndSpace), Shrink))
                   .width(Fill)
                   .height(fixed(kBarHeight))
                   .align_items(Alignment::Center);
  return Element{container(std::move(items)).width(Fill).height(fixed(kBarHeight))};
}

// ---- Corner masks ----

// The centre of the disc a corner's mask leaves out: the square's corner that faces the middle of the content.
Point disc_centre(Corner corner) {
  // Coordinates are local to the square, with y growing downward: the top left square has the
  // content's middle to its lower right, hence (10, 10).
  switch (corner) {
    case Corner::TopLeft: return {kCornerSize, kCornerSize};
    case Corner::TopRight: return {0, kCornerSize};
    case Corner::BottomLeft: return {kCornerSize, 0};
    case Corner::BottomRight: return {0, 0};
  }
  return {0, 0};
}

// The square less the quarter disc: from the corner away from the disc's centre, along one edge to the disc, round
// the arc to the other edge, and back. Built once per corner and colour on each thread.
drawing::Geometry corner_geometry(Corner corner, Color color) {
  struct Kept {
    Corner corner;
    Color color;
    drawing::Geometry geometry;
  };
  // One cache for each thread, so no lock is needed. A linear search is enough because the list
  // never grows past 16 entries.
  thread_local std::vector<Kept> kept;
  for (const auto& each : kept) {
    if (each.corner == corner && each.color == color) return each.geometry;
  }
  constexpr float pi = std::numbers::pi_v<float>;
  constexpr float s = kCornerSize;
  // The far corner is the disc's centre mirrored; the arc runs clockwise a quarter turn from `start`.
  const Point centre = disc_centre(corner);
  // For the top left, centre (10, 10) gives far corner (0, 0); for the top right, (0, 10) gives
  // (10, 0).
  const Point far_corner{s - centre.x, s - centre.y};
  // Angles grow clockwise because y points down. Each start is picked so that the quarter turn
  // stays inside the square; a wrong one would sweep the arc outside it.
  const float start = [corner] {
    switch (corner) {
      case Corner::TopLeft: return pi;
      case Corner::TopRight: return -pi / 2;
      case Corner::BottomLeft: return pi / 2;
      case Corner::BottomRight: return 0.0f;
    }
    return 0.0f;
  }();
  drawing::Path::Builder path;
  // Traced for the top left: from (0, 0) down the left edge to (0, 10), round the arc from pi to
  // 3/2 pi, which ends at (10, 0), then closed along the top edge. What is filled is the sliver
  // between the corner and the arc.
  path.move_to(far_corner)
      .line_to({centre.x + s * std::cos(start), centre.y + s * std::sin(start)})
      .arc(centre, s, start, start + pi / 2)
      .close();
  drawing::Frame frame{{s, s}};
  frame.fill(path.build(), color);
  // Two appearances make eight entries; anything beyond that is not worth keeping.
  if (kept.size() >= 16) kept.clear();
  // Added after the possible clear, so `back()` is this entry. Callers get a copy, which a later
  // clear does not touch.
  kept.push_back(Kept{corner, color, std::move(frame).into_geometry()});
  return kept.back().geometry;
}

// Canvas program for one corner. It has no state of its own (`monostate`) and ignores pointer and
// bounds, since the shape depends on corner and colour alone.
struct CornerMask {
  Corner corner;
  Color color;
  std::vector<drawing::Geometry> draw(const std::monostate&, Renderer&, const Theme&, const Rectangle&,
                                      Cursor) const {
    return {corner_geometry(corner, color)};
  }
};

Element corner_mask(Corner corner, Color color) {
  return Element{canvas(CornerMask{corner, color}).width(fixed(kCornerSize)).height(fixed(kCornerSize))};
}

// Flexible spaces within the rows and between them push the four squares out to the corners,
// whatever size the content has.
Element corner_masks(Color color) {
  return Element{column(row(corner_mask(Corner::TopLeft, color), horizontal_space(),
                            corner_mask(Corner::TopRight, color))
                            .width(Fill),
                        vertical_space(),
                        row(corner_mask(Corner::BottomLeft, color), horizontal_space(),
                            corner_mask(Corner::BottomRight, color))
                            .width(Fill))
                     .width(Fill)
                     .height(Fill)};
}

}  // namespace

// The one source of this colour for frame, masks and the faded chevron; a mask in any other shade
// would show as a visible patch at the corner.
toolkit::Color title_bar_color(bool dark) {
  return dark ? toolkit::Color::from_rgb8(0x16, 0x1C, 0x24) : toolkit::Color::from_rgb8(0xE8, 0xE8, 0xE8);
}

std::string corner_mask_svg(Corner corner, toolkit::Color color) {
  // The cast cuts before the clamp: 0.5 gives 127.5 and is written as 127, while anything above 1
  // ends at 255 and below 0 at 0.
  auto channel = [](float value) { return std::clamp(static_cast<int>(value * 255.0f), 0, 255); };
  const Point centre = disc_centre(corner);
  const int cx = static_cast<int>(centre.x);
  const int cy = static_cast<int>(centre.y);
  return fmt::format(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" )svg"
      R"svg(shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/>)svg"
      R"svg(<circle cx="{}" cy="{}" r="10" fill="black"/></mask></defs>)svg"
      R"svg(<rect width="10" height="10" fill="rgb({},{},{})" mask="url(#corner)"/></svg>)svg",
      cx, cy, channel(color.r), channel(color.g), channel(color.b));
}

toolkit::Color chevron_color(bool is_offered, bool dark) {
  const Color offered = dark ? Color::from_rgb8(0x82, 0x96, 0xA8) : Color::from_rgb8(0x80, 0x80, 0x86);
  if (is_offered) return offered;
  // Blended into an opaque tint instead of made translucent, so it looks faded only against the
  // bar's own colour.
  return title_bar_color(dark).mix(offered, 0.35f);
}

// Only an absent name picks the general wording; an empty one still counts as a name. The result
// owns its text, so the view need not outlive the call.
std::string search_entry_label(std::optional<std::string_view> workspace_name) {
  if (!workspace_name) return fmt::format("Search your notes {}", kSearchShortcut);
  return fmt::format("Search within {} {}", *workspace_name, kSearchShortcut);
}

toolkit::Element title_bar(toolkit::Element content, native_app::AppMessage search,
                           std::optional<native_app::AppMessage> back, std::optional<native_app::AppMessage> forward,
                           std::optional<std::string_view> workspace_name, bool dark) {
  const Color frame_color = title_bar_color(dark);
  // The masks come second so that they lie over the content, and both fill the same area so that
  // the squares meet the content's corners.
  auto framed = stack(std::move(content), corner_masks(frame_color)).width(Fill).height(Fill);
  auto body = column(bar_row(std::move(search), std::move(back), std::move(forward), workspace_name, dark),
                     std::move(framed))
                  .width(Fill)
                  .height(Fill);
  BoxStyle style;
  style.background = Background{frame_color};
  // No padding on top: the bar reaches the upper edge, and its own height stands in for the frame
  // there.
  return Element{container(std::move(body))
                     .width(Fill)
                     .height(Fill)
                     .padding(Padding{0, kFrame, kFrame, kFrame})
                     .style(box(style))};
}

}  // namespace app::ui::main_view
