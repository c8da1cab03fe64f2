/*
 * Builds polyline paths, and keeps drawn geometry so that it is rebuilt only when needed.
 */
#include "toolkit/path.hpp"

namespace toolkit::drawing {

Path Path::polyline(std::initializer_list<Point> points) {
  std::vector<Command> commands;
  commands.reserve(points.size());
  for (Point p : points) {
    // The first point starts the path: three points give one MoveTo and two LineTo, and an empty
    // list gives no commands.
    if (commands.empty()) {
      commands.emplace_back(MoveTo{p});
    } else {
      commands.emplace_back(LineTo{p});
    }
  }
  return Path{std::move(commands)};
}

const std::vector<Primitive>& Geometry::primitives() const {
  // Static, so the returned reference stays valid when there is no list.
  static const std::vector<Primitive> none;
  return primitives_ ? *primitives_ : none;
}

Geometry Cache::draw(Size size, const std::function<void(Frame&)>& build) const {
  // Only the size is compared; while it stays the same, build is not called, even if it would now
  // draw something else.
  if (geometry_ && geometry_->size == size) return geometry_->geometry;
  Frame frame{size};
  build(frame);
  geometry_ = Kept{size, std::move(frame).into_geometry()};
  return geometry_->geometry;
}

}  // namespace toolkit::drawing
