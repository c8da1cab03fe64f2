#include "toolkit/widgets.hpp"

namespace toolkit {

Node Image::layout(Tree&, Renderer&, const Limits& limits) {
  const Size image = handle_.size();
  const Size room = limits.width(width_).height(height_).resolve(width_, height_, image);
  // The box keeps the fitted image's extent on a shrinking axis, so a Contain image leaves no bands.
  const Rectangle fitted = fit(content_fit_, image, Rectangle{0, 0, room.width, room.height});
  const bool shrinks_width = width_.kind() == Length::Kind::Shrink;
  const bool shrinks_height = height_.kind() == Length::Kind::Shrink;
  return Node{Size{shrinks_width ? std::min(room.width, fitted.width) : room.width,
                   shrinks_height ? std::min(room.height, fitted.height) : room.height}};
}

void Image::draw(const Tree&, Renderer& renderer, const Theme&, const Style&, const Layout& layout, Cursor,
                 const Rectangle& viewport) const {
  const Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  const Rectangle fitted = fit(content_fit_, handle_.size(), bounds);
  const bool overflows = fitted.x < bounds.x || fitted.y < bounds.y ||
                         fitted.x + fitted.width > bounds.x + bounds.width ||
                         fitted.y + fitted.height > bounds.y + bounds.height;
  if (overflows) renderer.start_layer(bounds);
  renderer.draw_image(handle_, fitted, opacity_);
  if (overflows) renderer.end_layer();
}

}  // namespace toolkit
