/*
 * Draws an image block according to how far its bytes have come. image_block reads the node's
 * attributes and the context's tables and settles on a state, then, for a picture that can be
 * shown, on a displayed size and an overlay. render_image turns that into a picture, a
 * placeholder, an empty box or an error box, and adds press handling, spacing and a tag for the
 * current search match. The lookups in picture() rely on image_block having found the key in the
 * same tables, so the two must stay in step.
 */
#include "editor_widgets/renderers/image.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "../icon.hpp"
#include "editor_widgets/editor_message.hpp"
#include "toolkit/svg.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/spinner.hpp"

namespace editor_widgets::renderers::image {

namespace {

using editor_core::model::Node;
using toolkit::Color;
using toolkit::Element;
using toolkit::fixed;
using toolkit::Padding;

// Default widths apply when neither the node nor a resize gives one. With no height either, the
// height is three quarters of the width: 400 by 300 for an SVG, 200 by 150 for a raster picture,
// before any scaling.
constexpr float kDefaultSvgWidth = 400.0f;
constexpr float kDefaultRasterWidth = 200.0f;
constexpr float kPlaceholderWidth = 200.0f;
constexpr float kPlaceholderHeight = 150.0f;
constexpr auto kSpinnerCycle = std::chrono::milliseconds{600};
constexpr toolkit::LineHeight kLineHeight = toolkit::LineHeight::relative(1.3f);

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kSelectionBlue{0.2f, 0.5f, 1, 1};

// The attribute's own text (the block is rebuilt every frame, so nothing is copied); empty when it is no text.
const std::string& text_attr(const Node& node, const char* name) {
  // Static because a reference is returned, and the fallback must outlive the call.
  static const std::string empty;
  const auto* value = node.attr(name);
  return value != nullptr && value->is_string() ? value->get_ref<const std::string&>() : empty;
}

// The key every lookup of the picture's bytes uses: "src", else "temp-src".
const std::string& image_key(const Node& node) {
  const std::string& src = text_attr(node, "src");
  // While src is empty, lookups go by temp-src, so a picture can be shown before it has a src.
  return src.empty() ? text_attr(node, "temp-src") : src;
}

// Numbers only: a numeric string is no size.
std::optional<float> number_attr(const Node& node, const char* name) {
  const auto* value = node.attr(name);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return static_cast<float>(value->get<double>());
}

// A table may be null in the context, which counts as holding nothing.
template <class Set>
bool holds(const Set* table, const std::string& key) {
  return table != nullptr && table->contains(key);
}

// A size handed to a widget: a peer's negative width lays out as nothing rather than as a negative box.
toolkit::Length length(float value) { return fixed(std::max(value, 0.0f)); }

// The callback captures by value, since it may run after the arguments are gone. Without a
// background the style's default stays.
auto box_style(std::optional<Color> background, Color border_color, float border_width, float radius) {
  return [=](const toolkit::Theme&) {
    toolkit::BoxStyle style;
    if (background) style.background = *background;
    style.border = toolkit::Border{border_color, border_width, {radius, radius, radius, radius}};
    return style;
  };
}

toolkit::Text label(std::string content, float size, std::optional<Color> color) {
  toolkit::Text text = toolkit::text(std::move(content)).size(size).line_height(kLineHeight);
  if (color) return std::move(text).color(*color);
  return text;
}

// A spinner, a gap and a label in a rounded translucent box: the badge of "Uploading…" and "Preparing…".
Element spinner_badge(ui_extensions::Spinner spinner, float gap, toolkit::Text text, Padding padding, Color background,
                      float radius) {
  return toolkit::container(toolkit::column(Element{std::move(spinner)}, toolkit::space(toolkit::Shrink, fixed(gap)),
                                            std::move(text))
                                .align_items(toolkit::Alignment::Center))
      .padding(padding)
      .style(box_style(background, Color::transparent(), 0.0f, radius));
}

// A transparent layer as large as the picture.
toolkit::Container picture_layer(Element content, toolkit::Size size) {
  return toolkit::container(std::move(content)).width(length(size.width)).height(length(size.height));
}

// The picture fixed to its displayed size, fitted with its aspect kept. It is its own box: a transparent container
// of the same size around it would change nothing but the frame's cost.
Element picture(const RenderContext& context, const ImageBlock& block) {
  const toolkit::Size size = block.size;
  if (block.state == ImageState::Svg) {
    // at() throws on a missing key, but the Svg state is set only after holds() found this key
    // here, which also proves the pointer is not null.
    const auto& bytes = context.image_tables.svg_images->at(image_key(*context.node));
    return toolkit::svg(toolkit::SvgHandle::from_bytes(bytes)).width(length(size.width)).height(length(size.height));
  }
  const auto* entries = context.image_tables.image_entries;
  const std::string& key = image_key(*context.node);
  const auto entry = entries != nullptr ? entries->find(key) : ImageEntries::const_iterator{};
  toolkit::ImageHandle handle = [&] {
    // Entries take precedence over raster_images, and their current index picks the frame. When
    // there is no entry, the Raster state implies that raster_images is set and has the key.
    if (entries != nullptr && entry != entries->end()) {
      // An entry without frames also ends here, since index 0 is already out of range.
      if (entry->second.current >= entry->second.frames.size()) {
        std::fputs("animated image frame index out of range\n", stderr);
        std::abort();
      }
      return entry->second.frames[entry->second.current].image;
    }
    return context.image_tables.raster_images->at(key);
  }();
  return toolkit::image(std::move(handle)).width(length(size.width)).height(length(size.height));
}

// The picture goes first so that the layers lie above it. Each layer has the picture's size, so
// centring and padding are measured from the picture's edges.
Element with_overlay(Element picture, const ImageBlock& block) {
  const toolkit::Size size = block.size;
  switch (block.overlay) {
    case ImageOverlay::None:
      return picture;
    case ImageOverlay::Uploading: {
      Element badge = spinner_badge(ui_extensions::Spinner{}
                                        .size(24)
                                        .bar_width(2.5f)
                                        .track_color({1, 1, 1, 0.2f})
                                        .bar_color(kWhite)
                                        .cycle_duration(kSpinnerCycle),
                                    6, label("Uploading…", 12, kWhite), Padding{12, 16, 12, 16}, {0, 0, 0, 0.5f}, 8);
      return toolkit::stack(std::move(picture), picture_layer(std::move(badge), size).center());
    }
    case ImageOverlay::UploadFailed: {
      Element frame = picture_layer(toolkit::space(toolkit::Fill, toolkit::Fill), size)
                          .style(box_style(std::nullopt, {0.8f, 0.3f, 0.3f, 1}, 1.5f, 4));
      Element badge = toolkit::container(label("Upload failed", 12, kWhite))
                          .padding(Padding{4, 8, 4, 8})
                          .style(box_style(Color{0.8f, 0.2f, 0.2f, 0.75f}, Color::transparent(), 0.0f, 4));
      // The badge sits near the bottom edge; a picture lower than the badge keeps it at the top.
      Element bottom = picture_layer(std::move(badge), size)
                           .padding(Padding{std::max(size.height - 28, 0.0f), 0, 0, 0})
                           .align_x(toolkit::Alignment::Center);
      return toolkit::stack(std::move(picture), std::move(frame), std::move(bottom));
    }
    case ImageOverlay::Selected: {
      Element outline = picture_layer(toolkit::space(toolkit::Fill, toolkit::Fill), size)
                            .style(box_style(std::nullopt, kSelectionBlue, 1, 4));
      Element handle = toolkit::container(toolkit::space(fixed(10), fixed(10)))
                           .width(fixed(10))
                           .height(fixed(10))
                           .style(box_style(kSelectionBlue, kWhite, 1, 2));
      // The square is 10 wide and stops 4 short of the right and bottom edges, hence 14. On a 200
      // by 150 picture its top left corner is at 186, 136. Below 14 on one side the padding there
      // becomes zero instead of negative.
      Element corner = picture_layer(std::move(handle), size)
                           .padding(Padding{std::max(size.height - 14, 0.0f), 0, 0, std::max(size.width - 14, 0.0f)});
      return toolkit::stack(std::move(picture), std::move(outline), std::move(corner));
    }
  }
  return picture;
}

Element preparing_placeholder(const ImageBlock& block) {
  // Each side falls back on its own: a requested width of 320 with no height gives 320 by 150.
  // Unlike a shown picture, the placeholder is not scaled to the viewport.
  const float width = block.requested_width.value_or(kPlaceholderWidth);
  const float height = block.requested_height.value_or(kPlaceholderHeight);
  // The frame fills the column's width; a block in the block list has no height to fill, so the frame is as high
  // as the badge's box.
  Element frame = toolkit::container(Element{editor::icon(app::resources::Icon::Image, 24, {0.6f, 0.6f, 0.6f, 1})})
                      .width(toolkit::Fill)
                      .height(length(height))
                      .center()
                      .style(box_style(Color{0.96f, 0.96f, 0.96f, 1}, {0.85f, 0.85f, 0.85f, 1}, 1, 4));
  Element badge = spinner_badge(ui_extensions::Spinner{}
                                    .size(20)
                                    .bar_width(2)
                                    .track_color({0, 0, 0, 0.1f})
                                    .bar_color({0.4f, 0.4f, 0.4f, 1})
                                    .cycle_duration(kSpinnerCycle),
                                4, label("Preparing…", 11, Color{0.5f, 0.5f, 0.5f, 1}), Padding{10, 14, 10, 14},
                                {1, 1, 1, 0.9f}, 6);
  return toolkit::stack(std::move(frame), toolkit::container(std::move(badge))
                                              .width(length(width))
                                              .height(length(height))
                                              .center());
}

// The requested size plays no part here: the box fills the width and its content sets the height.
Element error_box(const ImageBlock& block) {
  return toolkit::container(toolkit::column(label("\U0001F5BC\uFE0F", 32, std::nullopt),
                                            toolkit::space(toolkit::Shrink, fixed(8)),
                                            label("Failed to load: " + std::string{block.alt}, 12, Color{0.7f, 0.3f, 0.3f, 1}),
                                            label(std::string{block.key}, 10, Color{0.6f, 0.6f, 0.6f, 1}))
                                .align_items(toolkit::Alignment::Center))
      .width(toolkit::Fill)
      .padding(Padding{32})
      .style(box_style(Color{0.98f, 0.95f, 0.95f, 1}, {0.9f, 0.7f, 0.7f, 1}, 1, 4));
}

// The requested size as it is: no default and no scaling.
Element empty_box(const ImageBlock& block) {
  // A side that was not requested becomes Shrink, so a loading picture without a size reserves no
  // fixed room and what follows can move once its bytes arrive.
  const toolkit::Length width = block.requested_width ? length(*block.requested_width) : toolkit::Shrink;
  const toolkit::Length height = block.requested_height ? length(*block.requested_height) : toolkit::Shrink;
  return toolkit::container(toolkit::space(width, height)).width(width).height(height);
}

}  // namespace

ImageBlock image_block(const RenderContext& context) {
  const Node& node = *context.node;
  const ImageTables& tables = context.image_tables;
  ImageBlock block;
  const std::string& src = text_attr(node, "src");
  const std::string& temp_src = text_attr(node, "temp-src");
  const std::string& key = image_key(node);
  block.alt = text_attr(node, "alt");
  block.key = key;

  // Upload tables are looked up by temp-src even when src is set, whereas the byte lookups prefer
  // src.
  const bool is_uploading = !temp_src.empty() && holds(tables.uploading_images, temp_src);
  const bool has_upload_failed = !temp_src.empty() && holds(tables.upload_failed_images, temp_src);
  // Preparing means that there is only a temp-src, that no upload of it is running or has failed,
  // and that raster_images has no bytes for it yet.
  const bool is_preparing = src.empty() && !temp_src.empty() && !is_uploading && !has_upload_failed &&
                            !holds(tables.raster_images, temp_src);

  // A resize of this block replaces both attributes, so its size shows without the node having
  // changed.
  if (context.image_resize && context.image_resize->position == context.pos) {
    block.requested_width = context.image_resize->width;
    block.requested_height = context.image_resize->height;
  } else {
    block.requested_width = number_attr(node, "width");
    block.requested_height = number_attr(node, "height");
  }

  // The order decides when a key is in several tables: bytes that can be drawn beat loading, and
  // loading beats failure, so a key in both of those shows no error box. A key found nowhere
  // counts as loading too. Preparing is tested first, as a temp-src without bytes could otherwise
  // end as Loading.
  if (is_preparing) {
    block.state = ImageState::Preparing;
  } else if (holds(tables.svg_images, key)) {
    block.state = ImageState::Svg;
  } else if (holds(tables.image_entries, key) || holds(tables.raster_images, key)) {
    block.state = ImageState::Raster;
  } else if (holds(tables.loading_images, key)) {
    block.state = ImageState::Loading;
  } else if (holds(tables.failed_images, key)) {
    block.state = ImageState::Failed;
  } else {
    block.state = ImageState::Loading;
  }
  // The remaining states keep the default size and overlay; their boxes go by the requested size
  // or by their content.
  if (block.state != ImageState::Svg && block.state != ImageState::Raster) return block;

  const auto& padding = context.settings->padding;
  const float available = context.viewport_width - static_cast<float>(padding.right) - static_cast<float>(padding.left);
  float width = block.requested_width.value_or(block.state == ImageState::Svg ? kDefaultSvgWidth : kDefaultRasterWidth);
  float height = block.requested_height.value_or(width * 0.75f);
  // Only shrinks, and keeps the aspect. The height must be worked out before the width is
  // overwritten: 800 by 400 with 600 available gives 400 * 600 / 800 = 300, so 600 by 300. If the
  // paddings use up the viewport, available is not positive and the size stays, rather than being
  // scaled to zero or below.
  if (width > available && available > 0) {
    height = height * available / width;
    width = available;
  }
  block.size = {width, height};

  const bool is_selected = context.selected_image == context.pos;
  // Upload state hides selection: a selected picture that is uploading shows the badge and no
  // outline.
  if (is_uploading) {
    block.overlay = ImageOverlay::Uploading;
  } else if (has_upload_failed) {
    block.overlay = ImageOverlay::UploadFailed;
  } else if (is_selected) {
    block.overlay = ImageOverlay::Selected;
  }
  return block;
}

std::optional<Element> render_image(RenderContext context) {
  const ImageBlock block = image_block(context);
  const std::size_t pos = context.pos;
  Element element = [&]() -> Element {
    switch (block.state) {
      case ImageState::Preparing:
        return preparing_placeholder(block);
      case ImageState::Svg:
      case ImageState::Raster: {
        const toolkit::Size size = block.size;
        // The area is as large as the picture (the overlays' stack included), so it needs no box of its own.
        return toolkit::mouse_area(with_overlay(picture(context, block), block))
            .on_right_press(EditorMessage{EditorMessage::OpenImageMenu{pos}})
            .on_move([pos, size](toolkit::Point point) {
              return EditorMessage{EditorMessage::ImageHovered{pos, point, size}};
            });
      }
      case ImageState::Loading:
        return empty_box(block);
      case ImageState::Failed:
        return error_box(block);
    }
    return empty_box(block);
  }();
  // Presses are reported in every state, placeholder and error box included, while the right press
  // and hover exist only for a shown picture. The area sits inside the full-width container, so
  // the blank space beside a picture and the spacing below it lie outside the area.
  element = toolkit::container(toolkit::mouse_area(std::move(element))
                                   .on_press(EditorMessage{EditorMessage::ImagePressed{pos}}))
                .width(toolkit::Fill)
                .padding(Padding{0, 0, static_cast<float>(context.settings->block_spacing), 0});
  if (context.current_match) {
    const auto [from, to] = *context.current_match;
    // The end is excluded on both sides: an image at 7 of size 1 is tagged by a match from 7 to 8,
    // but not by one from 8 to 9.
    if (pos < to && from < pos + context.node->node_size()) {
      element = toolkit::container(std::move(element)).id(toolkit::Id{"current-search-match-block"});
    }
  }
  return element;
}

}  // namespace editor_widgets::renderers::image
