// Lengths, limits and the layout tree. The rules are those of README.md ("Lengths and limits"). Value types.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/geometry.hpp"

namespace toolkit {

class Length {
 public:
  enum class Kind : std::uint8_t { Shrink, Fill, Fixed };

  constexpr Length() : Length(Kind::Shrink, 0, 0) {}

  static constexpr Length shrink() { return Length{Kind::Shrink, 0, 0}; }
  static constexpr Length fill() { return Length{Kind::Fill, 0, 1}; }
  static constexpr Length fill_portion(std::uint16_t portion) { return Length{Kind::Fill, 0, portion}; }
  static constexpr Length fixed(float value) { return Length{Kind::Fixed, value, 0}; }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_fill() const { return kind_ == Kind::Fill; }
  constexpr float value() const { return value_; }
  // The share of the room left after non-filling siblings; 0 for every length that does not fill.
  constexpr std::uint16_t fill_factor() const { return kind_ == Kind::Fill ? portion_ : 0; }
  // Fill when this length fills, Shrink otherwise: what a wrapper that follows its content reports.
  constexpr Length fluid() const { return is_fill() ? fill() : shrink(); }
  // A parent with this length around a child with `child`: a shrinking parent starts filling when its child does.
  constexpr Length enclose(Length child) const { return kind_ == Kind::Shrink && child.is_fill() ? child : *this; }
  friend constexpr bool operator==(Length, Length) = default;

 private:
  constexpr Length(Kind kind, float value, std::uint16_t portion) : kind_(kind), value_(value), portion_(portion) {}
  Kind kind_;
  float value_;
  std::uint16_t portion_;
};

inline constexpr Length Fill = Length::fill();
inline constexpr Length Shrink = Length::shrink();
inline constexpr Length fixed(float v) { return Length::fixed(v); }
inline constexpr Length fill_portion(std::uint16_t n) { return Length::fill_portion(n); }

struct Lengths {
  Length width = Shrink;
  Length height = Shrink;
};

class Limits {
 public:
  constexpr Limits(Size min, Size max) : min_(min), max_(max) {}
  static constexpr Limits none() { return Limits{{0, 0}, {infinity, infinity}}; }

  constexpr Size min() const { return min_; }
  constexpr Size max() const { return max_; }
  constexpr bool is_width_compressed() const { return compress_width_; }
  constexpr bool is_height_compressed() const { return compress_height_; }

  // Narrow the limits by a widget's own length on one axis: Fixed pins both ends (clamped) and lifts the
  // compression, Shrink marks the axis compressed so that filling children take their content's size, Fill keeps
  // the room.
  Limits width(Length length) const;
  Limits height(Length length) const;
  Limits max_width(float value) const;
  Limits max_height(float value) const;
  Limits shrink(const Padding& padding) const;
  Limits shrink(Size amount) const;
  constexpr Limits loose() const {
    Limits l = *this;
    l.min_ = {0, 0};
    return l;
  }
  constexpr Limits compressed(bool width, bool height) const {
    Limits l = *this;
    l.compress_width_ = width;
    l.compress_height_ = height;
    return l;
  }
  Size clamp(Size size) const;
  // The size of a widget with these lengths whose content measures `intrinsic`.
  Size resolve(Length width, Length height, Size intrinsic) const;

 private:
  Size min_;
  Size max_;
  bool compress_width_ = false;
  bool compress_height_ = false;
};

// A laid-out widget: its bounds relative to its parent's node, and its children's nodes.
struct Node {
  Rectangle bounds;
  std::vector<Node> children;

  Node() = default;
  explicit Node(Size size) : bounds{0, 0, size.width, size.height} {}
  Node(Size size, std::vector<Node> kids) : bounds{0, 0, size.width, size.height}, children(std::move(kids)) {}
  Size size() const { return bounds.size(); }
  Node& move_to(Point p) {
    bounds.x = p.x;
    bounds.y = p.y;
    return *this;
  }
  Node& translate(Vector v) {
    bounds.x += v.x;
    bounds.y += v.y;
    return *this;
  }
  // Place this node inside `room` by the alignments.
  Node& align_in(Alignment x, Alignment y, const Rectangle& room);
};

// A node seen from the window: absolute bounds. Borrows the node; valid while the layout tree lives.
class Layout {
 public:
  explicit Layout(const Node& node, Vector offset = {}) : node_(&node), offset_(offset) {}
  Rectangle bounds() const { return node_->bounds.translated(offset_); }
  Point position() const { return bounds().position(); }
  std::size_t child_count() const { return node_->children.size(); }
  Layout child(std::size_t i) const { return Layout{node_->children[i], offset_ + Vector{node_->bounds.x, node_->bounds.y}}; }
  const Node& node() const { return *node_; }

 private:
  const Node* node_;
  Vector offset_;
};

}  // namespace toolkit
