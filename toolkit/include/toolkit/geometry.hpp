// Plain geometry and colour values in logical pixels, y downwards. Value types: safe on any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace toolkit {

inline constexpr float infinity = std::numeric_limits<float>::infinity();

struct Vector {
  float x = 0;
  float y = 0;
  friend constexpr Vector operator+(Vector a, Vector b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vector operator-(Vector a, Vector b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Vector, Vector) = default;
};

struct Point {
  float x = 0;
  float y = 0;
  friend constexpr Point operator+(Point p, Vector v) { return {p.x + v.x, p.y + v.y}; }
  friend constexpr Point operator-(Point p, Vector v) { return {p.x - v.x, p.y - v.y}; }
  friend constexpr Vector operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Point, Point) = default;
  float distance(Point other) const { return std::hypot(x - other.x, y - other.y); }
};

struct Size {
  float width = 0;
  float height = 0;
  friend constexpr bool operator==(Size, Size) = default;
  constexpr Size expand(float horizontal, float vertical) const { return {width + horizontal, height + vertical}; }
  constexpr Size min(Size o) const { return {std::min(width, o.width), std::min(height, o.height)}; }
  constexpr Size max(Size o) const { return {std::max(width, o.width), std::max(height, o.height)}; }
};

struct Rectangle {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  static constexpr Rectangle from(Point p, Size s) { return {p.x, p.y, s.width, s.height}; }
  constexpr Point position() const { return {x, y}; }
  constexpr Size size() const { return {width, height}; }
  constexpr Point center() const { return {x + width / 2, y + height / 2}; }
  // Inclusive at the top-left edges, exclusive at the bottom-right ones, so that adjacent rectangles never both
  // claim a point.
  constexpr bool contains(Point p) const { return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height; }
  // Only rectangles with area overlap: an empty one meets nothing (and is never drawn).
  constexpr bool intersects(const Rectangle& o) const {
    return width > 0 && height > 0 && o.width > 0 && o.height > 0 && x < o.x + o.width && o.x < x + width &&
           y < o.y + o.height && o.y < y + height;
  }
  // Empty (zero width or height) when the two do not overlap.
  constexpr Rectangle intersection(const Rectangle& o) const {
    float left = std::max(x, o.x), top = std::max(y, o.y);
    float right = std::min(x + width, o.x + o.width), bottom = std::min(y + height, o.y + o.height);
    if (right <= left || bottom <= top) return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
  }
  constexpr Rectangle translated(Vector v) const { return {x + v.x, y + v.y, width, height}; }
  constexpr Rectangle expanded(float amount) const {
    return {x - amount, y - amount, width + 2 * amount, height + 2 * amount};
  }
  friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

struct Padding {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;

  constexpr Padding() = default;
  constexpr Padding(float all) : top(all), right(all), bottom(all), left(all) {}  // NOLINT: implicit by design
  constexpr Padding(float vertical, float horizontal)
      : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
  constexpr Padding(float t, float r, float b, float l) : top(t), right(r), bottom(b), left(l) {}
  constexpr float horizontal() const { return left + right; }
  constexpr float vertical() const { return top + bottom; }
  friend constexpr bool operator==(const Padding&, const Padding&) = default;
};

// Straight (not premultiplied) RGBA, each channel 0..1.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;

  static constexpr Color from_rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a = 1) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
  }
  static constexpr Color transparent() { return {0, 0, 0, 0}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  // Linear mix: 0 gives this colour, 1 gives `other`.
  constexpr Color mix(Color other, float amount) const {
    return {r + (other.r - r) * amount, g + (other.g - g) * amount, b + (other.b - b) * amount,
            a + (other.a - a) * amount};
  }
  friend constexpr bool operator==(Color, Color) = default;
};

enum class Alignment : std::uint8_t { Start, Center, End };

// Where a child of extent `child` sits inside `room` starting at `origin`.
constexpr float align(Alignment alignment, float origin, float room, float child) {
  switch (alignment) {
    case Alignment::Start: return origin;
    case Alignment::Center: return origin + (room - child) / 2;
    case Alignment::End: return origin + room - child;
  }
  return origin;
}

}  // namespace toolkit
