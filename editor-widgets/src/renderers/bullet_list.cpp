/*
 * Supplies the bullet list's marker and leaves the rows to list_rows, which receives the list's
 * node name and marker_cell bundled as one ListKind. Whole-list rendering and the row builder both
 * go through that same constant, so their bullets cannot differ. Marker sizes derive from the body
 * font size.
 */
#include "editor_widgets/renderers/bullet_list.hpp"

#include <utility>

#include "list_rows.hpp"
#include "toolkit/canvas.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::bullet_list {

namespace {

constexpr toolkit::Color marker_color{0.4f, 0.4f, 0.4f, 1.0f};

// The two unnamed arguments are part of the signature ListKind expects; a bullet looks the same
// whatever they hold.
toolkit::Element marker_cell(const RenderContext& context, std::size_t, std::size_t) {
  const auto font_size = static_cast<float>(context.settings->font_size);
  return toolkit::container(toolkit::canvas(BulletMarker{font_size})
                                .width(toolkit::fixed(list_rows::marker_width))
                                .height(toolkit::fixed(list_rows::marker_width)))
      .width(toolkit::fixed(list_rows::marker_width))
      .padding(toolkit::Padding{marker_top_padding(font_size), 0.0f, 0.0f, 0.0f});
}

constexpr list_rows::ListKind bullets{"bullet_list", marker_cell};

}  // namespace

std::vector<toolkit::drawing::Geometry> BulletMarker::draw(const std::monostate&, toolkit::Renderer&,
                                                           const toolkit::Theme&, const toolkit::Rectangle& bounds,
                                                           toolkit::Cursor) const {
  // Bounds under one unit on either side produce no geometry, so no frame is created for them.
  if (bounds.width < 1 || bounds.height < 1) return {};
  toolkit::drawing::Frame frame{{bounds.width, bounds.height}};
  // The radius follows the font, not the cell: size 16 gives 1.92.
  frame.fill(toolkit::drawing::Path::circle(frame.center(), 0.12f * font_size), marker_color);
  std::vector<toolkit::drawing::Geometry> out;
  out.push_back(std::move(frame).into_geometry());
  return out;
}

// Moves the square marker cell down in proportion to the text, by 2.8 at size 16.
float marker_top_padding(float font_size) { return 0.175f * font_size; }

std::optional<toolkit::Element> render_bullet_list(RenderContext context) {
  return list_rows::render_list(bullets, context);
}

std::vector<toolkit::Element> bullet_list_rows(const editor_core::model::Node& list, std::size_t pos,
                                               const RenderContext& context, std::size_t depth,
                                               RenderBlockFn render_block) {
  std::vector<toolkit::Element> rows;
  list_rows::append_rows(bullets, list, pos, context, depth, render_block, rows);
  return rows;
}

}  // namespace editor_widgets::renderers::bullet_list
