#include "toolkit/layout.hpp"

namespace toolkit {

namespace {

// Clamp without std::clamp's precondition: a minimum above the maximum (a parent narrower than a fixed child's
// minimum) resolves to the maximum, the parent's word being final.
float clamp_to(float value, float min, float max) { return std::min(std::max(value, min), max); }

float resolve_axis(Length length, float min, float max, bool compressed, float intrinsic) {
  switch (length.kind()) {
    case Length::Kind::Fixed: return clamp_to(length.value(), min, max);
    case Length::Kind::Fill:
      if (compressed || std::isinf(max)) return clamp_to(intrinsic, min, max);
      return max;
    case Length::Kind::Shrink: return clamp_to(intrinsic, min, max);
  }
  return intrinsic;
}

}  // namespace

Limits Limits::width(Length length) const {
  Limits l = *this;
  switch (length.kind()) {
    case Length::Kind::Fixed: {
      float w = clamp_to(length.value(), min_.width, max_.width);
      l.min_.width = l.max_.width = w;
      l.compress_width_ = false;  // a box of a known size: what fills it fills it, whatever shrinks around it
      break;
    }
    case Length::Kind::Shrink: l.compress_width_ = true; break;
    case Length::Kind::Fill: break;
  }
  return l;
}

Limits Limits::height(Length length) const {
  Limits l = *this;
  switch (length.kind()) {
    case Length::Kind::Fixed: {
      float h = clamp_to(length.value(), min_.height, max_.height);
      l.min_.height = l.max_.height = h;
      l.compress_height_ = false;  // a box of a known size: what fills it fills it, whatever shrinks around it
      break;
    }
    case Length::Kind::Shrink: l.compress_height_ = true; break;
    case Length::Kind::Fill: break;
  }
  return l;
}

Limits Limits::max_width(float value) const {
  Limits l = *this;
  l.max_.width = std::max(std::min(l.max_.width, value), l.min_.width);
  return l;
}

Limits Limits::max_height(float value) const {
  Limits l = *this;
  l.max_.height = std::max(std::min(l.max_.height, value), l.min_.height);
  return l;
}

Limits Limits::shrink(const Padding& padding) const { return shrink(Size{padding.horizontal(), padding.vertical()}); }

Limits Limits::shrink(Size amount) const {
  Limits l = *this;
  l.min_ = {std::max(min_.width - amount.width, 0.0f), std::max(min_.height - amount.height, 0.0f)};
  l.max_ = {std::max(max_.width - amount.width, 0.0f), std::max(max_.height - amount.height, 0.0f)};
  return l;
}

Size Limits::clamp(Size size) const {
  return {clamp_to(size.width, min_.width, max_.width), clamp_to(size.height, min_.height, max_.height)};
}

Size Limits::resolve(Length width, Length height, Size intrinsic) const {
  return {resolve_axis(width, min_.width, max_.width, compress_width_, intrinsic.width),
          resolve_axis(height, min_.height, max_.height, compress_height_, intrinsic.height)};
}

Node& Node::align_in(Alignment x, Alignment y, const Rectangle& room) {
  bounds.x = align(x, room.x, room.width, bounds.width);
  bounds.y = align(y, room.y, room.height, bounds.height);
  return *this;
}

}  // namespace toolkit
