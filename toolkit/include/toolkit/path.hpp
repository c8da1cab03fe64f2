// Drawings that canvas programs (canvas.hpp) and custom widgets build and the renderer fills and strokes: paths of
// lines, circular arcs, circles and rounded rectangles; a frame to build a drawing in; the geometry it yields; and
// a cache that keeps a geometry while the bounds it was built for stay. Angles are radians from +x turning towards
// +y, which is clockwise on screen (y grows downwards). Value types; a Cache belongs to one widget state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "toolkit/geometry.hpp"

namespace toolkit::drawing {

class Path {
 public:
  struct MoveTo {
    Point to;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
  };
  struct LineTo {
    Point to;
    friend bool operator==(const LineTo&, const LineTo&) = default;
  };
  // From `start` to `end` around `center`, clockwise on screen when end > start; a line joins it to the current
  // point, if there is one.
  struct Arc {
    Point center;
    float radius;
    float start;
    float end;
    friend bool operator==(const Arc&, const Arc&) = default;
  };
  struct Circle {
    Point center;
    float radius;
    friend bool operator==(const Circle&, const Circle&) = default;
  };
  // Radii per corner: top-left, top-right, bottom-right, bottom-left.
  struct Rectangle {
    Point top_left;
    Size size;
    std::array<float, 4> radius;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
  };
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
  using Command = std::variant<MoveTo, LineTo, Arc, Circle, Rectangle, Close>;

  class Builder {
   public:
    Builder& move_to(Point to) { commands_.push_back(MoveTo{to}); return *this; }
    Builder& line_to(Point to) { commands_.push_back(LineTo{to}); return *this; }
    Builder& arc(Point center, float radius, float start, float end) {
      commands_.push_back(Arc{center, radius, start, end});
      return *this;
    }
    Builder& circle(Point center, float radius) { commands_.push_back(Circle{center, radius}); return *this; }
    Builder& rounded_rectangle(Point top_left, Size size, std::array<float, 4> radius) {
      commands_.push_back(Rectangle{top_left, size, radius});
      return *this;
    }
    Builder& close() { commands_.push_back(Close{}); return *this; }
    Path build() const { return Path{commands_}; }

   private:
    std::vector<Command> commands_;
  };

  Path() = default;
  explicit Path(std::vector<Command> commands) : commands_(std::move(commands)) {}

  static Path circle(Point center, float radius) { return Path{{Circle{center, radius}}}; }
  static Path arc(Point center, float radius, float start, float end) { return Path{{Arc{center, radius, start, end}}}; }
  static Path rectangle(Point top_left, Size size) { return Path{{Rectangle{top_left, size, {0, 0, 0, 0}}}}; }
  static Path rounded_rectangle(Point top_left, Size size, float radius) {
    return Path{{Rectangle{top_left, size, {radius, radius, radius, radius}}}};
  }
  static Path line(Point from, Point to) { return Path{{MoveTo{from}, LineTo{to}}}; }
  // An open line through the points in order.
  static Path polyline(std::initializer_list<Point> points);

  const std::vector<Command>& commands() const { return commands_; }
  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<Command> commands_;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Square, Round };
enum class LineJoin : std::uint8_t { Miter, Bevel, Round };

struct Fill {
  Color color;
  FillRule rule = FillRule::NonZero;
  friend bool operator==(const Fill&, const Fill&) = default;
};

struct Stroke {
  Color color;
  float width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  std::vector<float> dash;  // lengths of dashes and gaps in turn, in pixels; empty: solid
  float dash_offset = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Primitive {
  Path path;
  std::variant<Fill, Stroke> style;
  friend bool operator==(const Primitive&, const Primitive&) = default;
};

// A finished drawing, positioned relative to the top-left of the bounds it was built for. Cheap to copy (shared).
class Geometry {
 public:
  Geometry() = default;
  explicit Geometry(std::vector<Primitive> primitives)
      : primitives_(std::make_shared<const std::vector<Primitive>>(std::move(primitives))) {}
  const std::vector<Primitive>& primitives() const;
  bool is_empty() const { return primitives_ == nullptr || primitives_->empty(); }

 private:
  std::shared_ptr<const std::vector<Primitive>> primitives_;
};

// Where a drawing is built: shapes filled and stroked in order, later ones on top.
class Frame {
 public:
  explicit Frame(Size size) : size_(size) {}
  Size size() const { return size_; }
  float width() const { return size_.width; }
  float height() const { return size_.height; }
  Point center() const { return {size_.width / 2, size_.height / 2}; }

  void fill(Path path, Fill fill) { primitives_.push_back(Primitive{std::move(path), std::move(fill)}); }
  void fill(Path path, Color color) { fill(std::move(path), Fill{color}); }
  void stroke(Path path, Stroke stroke) { primitives_.push_back(Primitive{std::move(path), std::move(stroke)}); }
  Geometry into_geometry() && { return Geometry{std::move(primitives_)}; }

 private:
  Size size_;
  std::vector<Primitive> primitives_;
};

// Keeps the geometry built for a size until the size changes or the cache is cleared, so a drawing that changes
// rarely is not built again every frame. Usable through a const widget state (drawing may refill it).
class Cache {
 public:
  Geometry draw(Size size, const std::function<void(Frame&)>& build) const;
  void clear() { geometry_.reset(); }

 private:
  struct Kept {
    Size size;
    Geometry geometry;
  };
  mutable std::optional<Kept> geometry_;
};

}  // namespace toolkit::drawing
