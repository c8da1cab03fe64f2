/*
 * Carries out the toolkit's drawing calls on a QPainter: boxes with shadows and borders, text,
 * pictures, SVG rasters and vector paths. Layers, transformations and opacity are nested by saving
 * and restoring the painter, so each start needs its matching end, in reverse order. Two stacks
 * shadow the painter's clip: one in layout coordinates, which lets text skip hidden lines, and one
 * in device pixels, which lets a picture under a rounded clip use a cached copy with the corners
 * already cut. The offscreen canvas runs the same renderer over an image of its own and hands out
 * the pixels once painting has ended.
 */
#include "toolkit/painter_renderer.hpp"

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "qt/image_data.hpp"
#include "qt/paragraph.hpp"
#include "qt/svg_raster.hpp"

namespace toolkit {

namespace {

QColor to_qcolor(Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
QRectF to_qrect(const Rectangle& r) { return QRectF(r.x, r.y, r.width, r.height); }

QBrush to_brush(const Background& background, const QRectF& r) {
  if (auto* color = std::get_if<Color>(&background)) return QBrush(to_qcolor(*color));
  const auto& gradient = std::get<LinearGradient>(background);
  // Direction (sin θ, −cos θ) in y-down space; the stops at 0 and 1 touch the box's edges along it.
  double dx = std::sin(gradient.angle), dy = -std::cos(gradient.angle);
  // Half the box's extent along the direction. In a 100 × 40 box an angle of 0 gives 20 and runs
  // from the bottom edge to the top; an angle of π/2 gives 50 and runs from left to right.
  double half = (std::abs(dx) * r.width() + std::abs(dy) * r.height()) / 2;
  QPointF c = r.center();
  QLinearGradient q(c - QPointF(dx, dy) * half, c + QPointF(dx, dy) * half);
  // Qt ignores a stop outside 0 to 1, so clamping keeps its colour at the nearer end.
  for (const auto& stop : gradient.stops) q.setColorAt(std::clamp(stop.offset, 0.0f, 1.0f), to_qcolor(stop.color));
  return QBrush(q);
}

// Three box blurs of the alpha channel approximate a Gaussian of σ = blur / 2.
void blur_alpha(QImage& image, int radius) {
  if (radius <= 0) return;
  const int w = image.width(), h = image.height();
  std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
  auto pass = [&](bool horizontal) {
    int outer = horizontal ? h : w, inner = horizontal ? w : h;
    for (int o = 0; o < outer; ++o) {
      auto at = [&](int i) -> uchar& {
        // In ARGB32 on a little-endian machine the fourth byte of a pixel is its alpha. The colour
        // bytes stay as they are, as only the mask's alpha is used later.
        return horizontal ? image.scanLine(o)[i * 4 + 3] : image.scanLine(i)[o * 4 + 3];
      };
      // The line is copied first because the results overwrite it while the window still needs the
      // old values.
      for (int i = 0; i < inner; ++i) line[static_cast<std::size_t>(i)] = at(i);
      int sum = 0, window = 2 * radius + 1;
      for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < inner) ? line[static_cast<std::size_t>(i)] : 0;
      for (int i = 0; i < inner; ++i) {
        at(i) = static_cast<uchar>(sum / window);
        int add = i + radius + 1, drop = i - radius;
        sum += (add < inner ? line[static_cast<std::size_t>(add)] : 0) - (drop >= 0 ? line[static_cast<std::size_t>(drop)] : 0);
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
}

// Blurring is the costly part of a shadow and the same card shadows repeat every frame: blurred, tinted
// shadows are kept per thread (renderers are per thread) by what they were made from.
struct ShadowKey {
  // The size without the position, so a card that moves keeps its entry.
  int width, height;
  std::array<float, 4> radius;
  float blur;
  QRgb color;
  bool operator==(const ShadowKey&) const = default;
};

struct ShadowKeyHash {
  std::size_t operator()(const ShadowKey& k) const {
    std::size_t h = std::hash<int>{}(k.width) * 31 + std::hash<int>{}(k.height);
    for (float r : k.radius) h = h * 31 + std::hash<float>{}(r);
    return (h * 31 + std::hash<float>{}(k.blur)) * 31 + k.color;
  }
};

// The margin is not part of the key, so it must follow from the blur alone, as it does in
// draw_shadow; otherwise a hit could return an image with another margin. The reference lasts only
// until a later call clears the cache.
const QImage& blurred_shadow(const ShadowKey& key, int margin) {
  thread_local std::unordered_map<ShadowKey, QImage, ShadowKeyHash> cache;
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  if (cache.size() > 256) cache.clear();
  QImage mask(key.width + 2 * margin, key.height + 2 * margin, QImage::Format_ARGB32);
  mask.fill(Qt::transparent);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded_path(QRectF(margin, margin, key.width, key.height), key.radius), QColor(0, 0, 0, 255));
  }
  // A blur of 12 gives 3.53, rounded to a radius of 4. Three passes then spread the edge by up to
  // 12 pixels, within the margin of 18 that draw_shadow leaves.
  blur_alpha(mask, std::max(1, static_cast<int>(std::lround(key.blur / 2 / 1.7))));
  QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
  tinted.fill(QColor::fromRgba(key.color));
  {
    QPainter p(&tinted);
    // The image is filled with the shadow's colour and then keeps only as much as the mask's alpha
    // allows, so the colour's own alpha and the blur multiply.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
  }
  return cache.emplace(key, std::move(tinted)).first->second;
}

void draw_shadow(QPainter& painter, const Quad& quad) {
  const Shadow& s = quad.shadow;
  QRectF shadow_rect = to_qrect(quad.bounds.translated(s.offset));
  if (s.blur_radius <= 0) {
    painter.fillPath(rounded_path(shadow_rect, quad.border.radius), to_qcolor(s.color));
    return;
  }
  const int margin = static_cast<int>(std::ceil(s.blur_radius * 1.5f));
  ShadowKey key{static_cast<int>(std::ceil(shadow_rect.width())), static_cast<int>(std::ceil(shadow_rect.height())),
                quad.border.radius, s.blur_radius, to_qcolor(s.color).rgba()};
  painter.drawImage(QPointF(shadow_rect.x() - margin, shadow_rect.y() - margin), blurred_shadow(key, margin));
}

}  // namespace

QPainterPath rounded_path(const QRectF& r, std::array<float, 4> radius) {
  const double limit = std::min(r.width(), r.height()) / 2;
  // Radii shrink to fit: 50 on a 100 × 20 box becomes 10. The inner maximum keeps the upper bound
  // from falling below 0 for a rectangle of negative size, since std::clamp needs ordered bounds.
  auto rad = [&](float v) { return std::clamp(static_cast<double>(v), 0.0, std::max(limit, 0.0)); };
  double tl = rad(radius[0]), tr = rad(radius[1]), br = rad(radius[2]), bl = rad(radius[3]);
  QPainterPath path;
  if (tl == 0 && tr == 0 && br == 0 && bl == 0) {
    path.addRect(r);
    return path;
  }
  // The outline runs clockwise from the end of the top-left corner. Qt's angles grow
  // counter-clockwise, so each corner sweeps by −90: the top-right one starts at 90 (up) and ends
  // at 0 (right).
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

PainterRenderer::PainterRenderer(QPainter& painter, Font default_font, float default_size)
    : painter_(painter), default_font_(std::move(default_font)), default_size_(default_size) {}

PainterRenderer::~PainterRenderer() = default;

std::shared_ptr<const Paragraph> PainterRenderer::make_paragraph(const TextSpec& spec) {
  return shape_paragraph(spec, default_font_);
}

void PainterRenderer::fill_quad(const Quad& quad, const Background& background) {
  QRectF r = to_qrect(quad.bounds);
  // Edges are rounded after the world transformation and mapped back, so neighbours sharing an
  // edge still share it. At a scale of 1.5, an extent from 1 to 3 maps to 1.5 and 4.5, rounds to 2
  // and 5, and comes back as 1.33 to 3.33.
  if (quad.snap) {
    QTransform t = painter_.worldTransform();
    QRectF device = t.mapRect(r);
    device = QRectF(QPointF(std::round(device.left()), std::round(device.top())),
                    QPointF(std::round(device.right()), std::round(device.bottom())));
    r = t.inverted().mapRect(device);
  }
  if (quad.shadow.color.a > 0) draw_shadow(painter_, quad);
  const bool is_square = quad.border.radius == std::array<float, 4>{0, 0, 0, 0};
  const bool has_border = quad.border.width > 0 && quad.border.color.a > 0;
  if (is_square && !has_border) {
    // Most boxes of a frame (grid lines, row and cell grounds) are plain rectangles: filled as one, Qt keeps them
    // off the general path rasteriser, which a path fill goes through even when the path is a rectangle.
    if (const auto* color = std::get_if<Color>(&background)) {
      if (color->a > 0) painter_.fillRect(r, to_qcolor(*color));
    } else {
      painter_.fillRect(r, to_brush(background, r));
    }
    return;
  }
  QPainterPath outer = rounded_path(r, quad.border.radius);
  painter_.fillPath(outer, to_brush(background, r));
  const float bw = quad.border.width;
  if (bw > 0 && quad.border.color.a > 0) {
    // The border lies inside the bounds, over the background. Its inner radii shrink by the width
    // to stay concentric: radius 8 with width 2 leaves 6, and radius 2 with width 3 leaves a
    // square corner.
    QRectF inner_rect = r.adjusted(bw, bw, -bw, -bw);
    auto inner_radius = quad.border.radius;
    for (auto& v : inner_radius) v = std::max(v - bw, 0.0f);
    QPainterPath ring = outer;
    // A border that eats up the box, such as width 5 on a box 10 wide, leaves no hole and the
    // whole outline is filled.
    if (inner_rect.width() > 0 && inner_rect.height() > 0) ring = outer.subtracted(rounded_path(inner_rect, inner_radius));
    painter_.fillPath(ring, to_qcolor(quad.border.color));
  }
}

void PainterRenderer::fill_paragraph(const Paragraph& paragraph, Point position, Color color, const Rectangle& clip) {
  // The cast is unchecked, so the paragraph has to be a qt::QtParagraph.
  const auto& p = static_cast<const qt::QtParagraph&>(paragraph);
  Rectangle visible = clip;
  if (!clips_.empty()) visible = visible.intersection(clips_.back());
  Size size = p.min_bounds();
  Rectangle extent{position.x, position.y, size.width, size.height};
  // Clipping is set up only when the text sticks out of the visible area. The painter is then
  // given just this call's clip, because the open layers have already clipped it.
  bool needs_clip = !(visible.x <= extent.x && visible.y <= extent.y &&
                      extent.x + extent.width <= visible.x + visible.width &&
                      extent.y + extent.height <= visible.y + visible.height);
  if (needs_clip) {
    painter_.save();
    painter_.setClipRect(to_qrect(clip), Qt::IntersectClip);
  }
  const QColor pen = to_qcolor(color);
  painter_.setPen(pen);
  QPointF origin(position.x, position.y);
  const auto& lines = p.visual_lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    float top = position.y + lines[i].top;
    // Lines wholly above or below the visible area are skipped; one that merely touches its edge
    // is still drawn.
    if (top + lines[i].height < visible.y || top > visible.y + visible.height) continue;
    for (const auto& run : p.draw_runs(i)) {
      if (run.color) painter_.setPen(to_qcolor(*run.color));
      painter_.drawGlyphRun(origin, run.glyphs);
      // Puts the paragraph's colour back, so a following run without a colour of its own does not
      // inherit this one.
      if (run.color) painter_.setPen(pen);
    }
  }
  if (needs_clip) painter_.restore();
}

void PainterRenderer::draw_image(const RgbaImage& image, const Rectangle& bounds, float opacity) {
  // The QImage only borrows the pixels, which is enough because drawing finishes before this
  // method returns.
  QImage q(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
  painter_.save();
  painter_.setOpacity(painter_.opacity() * opacity);
  painter_.drawImage(to_qrect(bounds), q);
  painter_.restore();
}

namespace {

// Scale and translation only, nothing mirrored: what the toolkit's own transformations and pixel ratios give.
bool is_upright(const QTransform& t) { return t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0; }

// Whole device pixels: each edge rounded, so pictures and clips that share an edge share it on the device.
QRect snapped(const QRectF& r) {
  // An item from 0.4 to 10.6 becomes 0 to 11, and its neighbour starting at 10.6 begins at 11. One
  // from 2.6 to 3.4 comes out empty.
  const QPoint top_left(static_cast<int>(std::lround(r.left())), static_cast<int>(std::lround(r.top())));
  return QRect(top_left, QSize(static_cast<int>(std::lround(r.right())) - top_left.x(),
                               static_cast<int>(std::lround(r.bottom())) - top_left.y()));
}

bool has_corners(const std::array<float, 4>& radius) {
  return std::any_of(radius.begin(), radius.end(), [](float r) { return r > 0; });
}

}  // namespace

void PainterRenderer::draw_image(const ImageHandle& image, const Rectangle& bounds, float opacity) {
  // The first draw of an image decodes it here, on the drawing thread.
  const QImage& pixels = image.data().decoded();
  if (pixels.isNull()) return;
  painter_.save();
  painter_.setOpacity(painter_.opacity() * opacity);
  const QTransform device = painter_.deviceTransform();
  if (!is_upright(device)) {
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    painter_.drawImage(to_qrect(bounds), pixels);
    painter_.restore();
    return;
  }
  // The picture is scaled once to the whole device pixels it covers and then copied one to one. Under a rounded
  // clip (a card's corners) the copy carries the rounding and the clip becomes a rectangle, when the layers
  // say exactly what the clip is: rectangles and one rounded rectangle, all upright.
  const QRect target = snapped(device.mapRect(to_qrect(bounds)));
  if (target.isEmpty()) {  // less than half a device pixel across
    painter_.restore();
    return;
  }
  std::optional<RoundedCut> cut;
  std::optional<QRectF> clip;
  bool exact = true;
  int rounded = 0;
  for (const auto& layer : device_clips_) {
    const QRectF bounds_on_device = to_qrect(layer.bounds);
    clip = clip ? clip->intersected(bounds_on_device) : bounds_on_device;
    exact = exact && layer.upright;
    if (has_corners(layer.radius)) {
      ++rounded;
      // The cut is expressed relative to the picture's corner, as the copy has its own origin: a
      // clip at (10, 10) around a picture at (30, 5) becomes a cut at (−20, 5).
      cut = RoundedCut{snapped(bounds_on_device).translated(-target.topLeft()), layer.radius};
    }
  }
  // With one rounded layer the clip is set anew as a rectangle, the rounding carried by the copy where needed.
  const bool clip_as_rectangle = exact && rounded == 1;
  if (!clip_as_rectangle) cut.reset();
  if (cut) {
    // Only a picture reaching into a corner's square needs cutting.
    const QRect shown = target.intersected(clip->toAlignedRect()).translated(-target.topLeft());
    const QRect& r = cut->rect;
    const auto& radius = cut->radius;
    // The signs point from the corner into the rectangle, giving the square that holds its
    // rounding. A picture that misses all four squares shares the plain scaled copy, instead of
    // getting a new entry for each position it scrolls through.
    const auto corner = [](QPoint at, float size, int dx, int dy) {
      const int s = static_cast<int>(std::ceil(size));
      return QRect(dx > 0 ? at.x() : at.x() - s, dy > 0 ? at.y() : at.y() - s, s, s);
    };
    const bool reaches = shown.intersects(corner(r.topLeft(), radius[0], 1, 1)) ||
                         shown.intersects(corner(QPoint(r.x() + r.width(), r.y()), radius[1], -1, 1)) ||
                         shown.intersects(corner(QPoint(r.x() + r.width(), r.y() + r.height()), radius[2], -1, -1)) ||
                         shown.intersects(corner(QPoint(r.x(), r.y() + r.height()), radius[3], 1, -1));
    if (!reaches) cut.reset();
  }
  if (const QImage* copy = ScaledImages::of_this_thread().get(image, target.size(), cut)) {
    // The device transformation is the world one followed by a part that stays fixed. Putting its
    // inverse in front cancels both, so one unit is one device pixel.
    painter_.setWorldTransform(device.inverted() * painter_.worldTransform());  // device pixels from here
    // Has to follow the change of transformation, since the rectangle is in device pixels.
    // Replacing drops the rounded path until the restore below.
    if (clip_as_rectangle) painter_.setClipRect(*clip, Qt::ReplaceClip);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_.drawImage(target.topLeft(), *copy);
  } else {  // too large to keep a copy of
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    painter_.drawImage(to_qrect(bounds), pixels);
  }
  painter_.restore();
}

void PainterRenderer::draw_svg(const SvgHandle& svg, const Rectangle& bounds, std::optional<Color> tint,
                               float opacity) {
  // The raster has the pixels the box covers on the device (the window's pixel ratio included), so it is drawn
  // one to one and stays sharp.
  const QTransform device = painter_.deviceTransform();
  // The lengths of the mapped unit vectors give the scale even under rotation: a quarter turn at
  // scale 2 has m11 = 0 and m12 = 2, and still yields 2.
  const double scale_x = std::hypot(device.m11(), device.m12()), scale_y = std::hypot(device.m21(), device.m22());
  // The small subtraction absorbs rounding noise: 24.000001 would otherwise be raised to 25
  // pixels, and the raster would no longer match the box.
  const QSize pixels(static_cast<int>(std::ceil(bounds.width * scale_x - 0.01)),
                     static_cast<int>(std::ceil(bounds.height * scale_y - 0.01)));
  const QImage* raster = svg_raster(svg, pixels, tint);
  if (raster == nullptr) return;
  const double previous = painter_.opacity();
  painter_.setOpacity(previous * opacity);
  painter_.drawImage(to_qrect(bounds), *raster);
  painter_.setOpacity(previous);
}

namespace {

double degrees(float radians) { return static_cast<double>(radians) * 180.0 / std::numbers::pi; }

// Qt's arcs run counter-clockwise on screen in degrees; ours run from +x towards +y (clockwise) in radians.
QPainterPath to_painter_path(const drawing::Path& path, drawing::FillRule rule) {
  QPainterPath out;
  out.setFillRule(rule == drawing::FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  // Tells whether a contour is under way. Without one, a line acts as a move, so it does not start
  // from a stale point; circles and rectangles are complete contours and reset it.
  bool has_point = false;
  for (const auto& command : path.commands()) {
    if (const auto* m = std::get_if<drawing::Path::MoveTo>(&command)) {
      out.moveTo(m->to.x, m->to.y);
      has_point = true;
    } else if (const auto* l = std::get_if<drawing::Path::LineTo>(&command)) {
      if (has_point) {
        out.lineTo(l->to.x, l->to.y);
      } else {
        out.moveTo(l->to.x, l->to.y);
      }
      has_point = true;
    } else if (const auto* a = std::get_if<drawing::Path::Arc>(&command)) {
      const QRectF box(a->center.x - a->radius, a->center.y - a->radius, 2.0 * a->radius, 2.0 * a->radius);
      // arcTo first draws a line from the current point to the arc's start, so without a contour
      // the pen is moved there to avoid a stray line.
      if (!has_point) out.arcMoveTo(box, -degrees(a->start));
      // Negating turns the direction: an arc from 0 to π/2 becomes a start of 0 and a sweep of
      // −90, going from the right to the bottom.
      out.arcTo(box, -degrees(a->start), -degrees(a->end - a->start));
      has_point = true;
    } else if (const auto* c = std::get_if<drawing::Path::Circle>(&command)) {
      out.addEllipse(QPointF(c->center.x, c->center.y), c->radius, c->radius);
      has_point = false;
    } else if (const auto* r = std::get_if<drawing::Path::Rectangle>(&command)) {
      out.addPath(rounded_path(QRectF(r->top_left.x, r->top_left.y, r->size.width, r->size.height), r->radius));
      has_point = false;
    } else {
      out.closeSubpath();
    }
  }
  return out;
}

QPen to_pen(const drawing::Stroke& stroke) {
  QPen pen(to_qcolor(stroke.color), stroke.width);
  switch (stroke.cap) {
    case drawing::LineCap::Butt: pen.setCapStyle(Qt::FlatCap); break;
    case drawing::LineCap::Square: pen.setCapStyle(Qt::SquareCap); break;
    case drawing::LineCap::Round: pen.setCapStyle(Qt::RoundCap); break;
  }
  switch (stroke.join) {
    case drawing::LineJoin::Miter: pen.setJoinStyle(Qt::MiterJoin); break;
    case drawing::LineJoin::Bevel: pen.setJoinStyle(Qt::BevelJoin); break;
    case drawing::LineJoin::Round: pen.setJoinStyle(Qt::RoundJoin); break;
  }
  if (!stroke.dash.empty()) {
    // Qt measures dashes in pen widths and wants pairs; an odd list repeats, as on an HTML canvas.
    QList<qreal> pattern;
    // With width 2, the dashes 6, 3, 2 become 3, 1.5, 1, 3, 1.5, 1. The division needs a width
    // above 0, which draw_geometry ensures by skipping other strokes.
    const int repeats = stroke.dash.size() % 2 == 0 ? 1 : 2;
    for (int i = 0; i < repeats; ++i) {
      for (float length : stroke.dash) pattern.push_back(static_cast<qreal>(length) / stroke.width);
    }
    pen.setDashPattern(pattern);
    pen.setDashOffset(static_cast<qreal>(stroke.dash_offset) / stroke.width);
  }
  return pen;
}

}  // namespace

void PainterRenderer::draw_geometry(const drawing::Geometry& geometry, Point origin) {
  if (geometry.is_empty()) return;
  painter_.save();
  painter_.translate(origin.x, origin.y);
  painter_.setRenderHint(QPainter::Antialiasing);
  for (const auto& primitive : geometry.primitives()) {
    if (const auto* fill = std::get_if<drawing::Fill>(&primitive.style)) {
      painter_.fillPath(to_painter_path(primitive.path, fill->rule), to_qcolor(fill->color));
    } else {
      const auto& stroke = std::get<drawing::Stroke>(primitive.style);
      if (stroke.width <= 0) continue;  // a zero width would be Qt's one-pixel cosmetic pen
      painter_.strokePath(to_painter_path(primitive.path, drawing::FillRule::NonZero), to_pen(stroke));
    }
  }
  painter_.restore();
}

void PainterRenderer::start_layer(const Rectangle& bounds) { start_rounded_layer(bounds, {0, 0, 0, 0}); }

void PainterRenderer::start_rounded_layer(const Rectangle& bounds, const std::array<float, 4>& radius) {
  painter_.save();
  const QRectF r = to_qrect(bounds);
  if (has_corners(radius)) {
    painter_.setClipPath(rounded_path(r, radius), Qt::IntersectClip);
  } else {
    painter_.setClipRect(r, Qt::IntersectClip);
  }
  // This entry ignores the rounding, so it may be larger than the real clip. That suits culling,
  // which may keep too much but must not drop visible text.
  clips_.push_back(clips_.empty() ? bounds : bounds.intersection(clips_.back()));
  const QTransform device = painter_.deviceTransform();
  const QRectF on_device = device.mapRect(r);
  // Radii follow the scale; an uneven one would make elliptic corners, which a cut cannot copy.
  const bool upright = is_upright(device) && std::abs(device.m11() - device.m22()) < 1e-6;
  auto device_radius = radius;
  // Using m11 alone is right only for an upright, even scale, where radius 8 at scale 2 becomes
  // 16. Otherwise the layer is marked as not upright and draw_image leaves the radii unused.
  for (auto& v : device_radius) v *= static_cast<float>(device.m11());
  // Stored in device pixels as of now, so layers opened under different transformations can be
  // intersected with each other.
  device_clips_.push_back(DeviceClip{Rectangle{static_cast<float>(on_device.x()), static_cast<float>(on_device.y()),
                                               static_cast<float>(on_device.width()),
                                               static_cast<float>(on_device.height())},
                                     device_radius, upright});
}

void PainterRenderer::end_layer() {
  painter_.restore();
  clips_.pop_back();
  device_clips_.pop_back();
}

void PainterRenderer::start_transformation(Transformation t) {
  painter_.save();
  // Translation comes before scaling, so the offset itself is not scaled: with an offset of 10 and
  // a scale of 2, x = 5 lands at 20.
  painter_.translate(t.translation.x, t.translation.y);
  painter_.scale(t.scale, t.scale);
  // Clip bookkeeping is in layout coordinates; transformed content is not culled against it.
  clips_.push_back(Rectangle{-infinity / 2, -infinity / 2, infinity, infinity});
}

void PainterRenderer::end_transformation() {
  painter_.restore();
  // Only the layout stack is popped, since start_transformation adds nothing to the device one;
  // ending it with end_layer would unbalance the two.
  clips_.pop_back();
}

void PainterRenderer::start_opacity(float opacity) {
  painter_.save();
  // Nested opacities multiply, 0.5 inside 0.5 giving 0.25. They apply to each drawing call
  // separately, so overlapping shapes show through one another.
  painter_.setOpacity(painter_.opacity() * opacity);
}

void PainterRenderer::end_opacity() { painter_.restore(); }

void PainterRenderer::clear(Color color) {
  painter_.save();
  painter_.resetTransform();
  // Source mode replaces pixels, alpha included, instead of blending a translucent colour over
  // them. An active clip still limits the fill.
  painter_.setCompositionMode(QPainter::CompositionMode_Source);
  painter_.fillRect(QRect(0, 0, painter_.device()->width(), painter_.device()->height()), to_qcolor(color));
  painter_.restore();
}

// The member order matters: destruction runs backwards, so the renderer goes before the painter it
// refers to, and the painter before its image.
struct OffscreenCanvas::Impl {
  QImage image;
  QPainter painter;
  std::unique_ptr<PainterRenderer> renderer;
};

OffscreenCanvas::OffscreenCanvas(Size logical, float scale, Color background, Font default_font, float default_size)
    : impl_(std::make_unique<Impl>()) {
  // Rounded up so a partial last pixel is kept: 101 units at a scale of 1.5 need 152 pixels.
  impl_->image = QImage(static_cast<int>(std::ceil(logical.width * scale)),
                        static_cast<int>(std::ceil(logical.height * scale)), QImage::Format_ARGB32_Premultiplied);
  impl_->image.setDotsPerMeterX(3780);
  impl_->image.setDotsPerMeterY(3780);
  impl_->image.fill(to_qcolor(background));
  impl_->painter.begin(&impl_->image);
  impl_->painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                QPainter::SmoothPixmapTransform);
  impl_->painter.scale(scale, scale);
  impl_->renderer = std::make_unique<PainterRenderer>(impl_->painter, std::move(default_font), default_size);
}

OffscreenCanvas::~OffscreenCanvas() {
  if (impl_->painter.isActive()) impl_->painter.end();
}

Renderer& OffscreenCanvas::renderer() { return *impl_->renderer; }

RgbaImage OffscreenCanvas::finish() {
  // The painter must end before the image is read. Calling this again returns the same pixels, and
  // the destructor then finds nothing left to end.
  if (impl_->painter.isActive()) impl_->painter.end();
  return to_rgba_image(impl_->image);
}

}  // namespace toolkit
