/*
 * Sizes a vector image by its fit within the limits and draws it in the widget's own icon style or
 * the theme's default, which is told whether the cursor is over the widget.
 */
#include "toolkit/widgets.hpp"
#include "widget/fitted_box.hpp"

namespace toolkit {

Node Svg::layout(Tree&, Renderer&, const Limits& limits) {
  return Node{detail::fitted_box(handle_.size(), limits, width_, height_, content_fit_)};
}

void Svg::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, const Layout& layout,
               Cursor cursor, const Rectangle& viewport) const {
  const Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  // Hover is tested against the whole bounds, not the fitted image.
  const IconStatus status = cursor.is_over(bounds) ? IconStatus::Hovered : IconStatus::Idle;
  const IconStyle style = style_ ? style_(theme, status) : default_icon_style(theme, status);
  detail::draw_fitted(renderer, content_fit_, handle_.size(), bounds,
                      [&](const Rectangle& fitted) { renderer.draw_svg(handle_, fitted, style.color, opacity_); });
}

}  // namespace toolkit
