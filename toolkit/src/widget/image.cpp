/*
 * Shows a picture fitted into its box; layout and drawing both start from the handle's own size,
 * so the box and the picture in it agree.
 */
#include "toolkit/widgets.hpp"
#include "widget/fitted_box.hpp"

namespace toolkit {

Node Image::layout(Tree&, Renderer&, const Limits& limits) {
  return Node{detail::fitted_box(handle_.size(), limits, width_, height_, content_fit_)};
}

void Image::draw(const Tree&, Renderer& renderer, const Theme&, const Style&, const Layout& layout, Cursor,
                 const Rectangle& viewport) const {
  const Rectangle bounds = layout.bounds();
  // Checked before fitting, so a picture scrolled out of view costs no layer.
  if (!bounds.intersects(viewport)) return;
  detail::draw_fitted(renderer, content_fit_, handle_.size(), bounds,
                      [&](const Rectangle& fitted) { renderer.draw_image(handle_, fitted, opacity_); });
}

}  // namespace toolkit
