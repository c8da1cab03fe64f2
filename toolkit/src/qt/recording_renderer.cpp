/*
 * Turns drawing calls into lines of text instead of pixels, appended to calls_ in the order the
 * calls arrive. The helpers at the top each format one kind of value, and the renderer's methods
 * join those pieces into a line. Geometry adds one line per primitive, so an empty geometry leaves
 * no trace, and making a paragraph adds nothing. Start and end calls are recorded as they come,
 * without checking that they pair up, so nesting has to be read from the order of the lines.
 */
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "toolkit/painter_renderer.hpp"

namespace toolkit {

namespace {

// The g format keeps six significant digits and drops trailing zeros: a rectangle at 10,20.5 of
// 100 by 50 reads "10,20.5 100x50".
std::string rect(const Rectangle& r) { return fmt::format("{:g},{:g} {:g}x{:g}", r.x, r.y, r.width, r.height); }

// A plain colour is its hex text alone. A gradient gives its angle, then its stops in stored
// order: angle 0 from opaque red to opaque blue reads "gradient(0 0:#ff0000ff 1:#0000ffff)".
std::string background_text(const Background& b) {
  if (auto* c = std::get_if<Color>(&b)) return to_hex(*c);
  const auto& g = std::get<LinearGradient>(b);
  std::string out = fmt::format("gradient({:g}", g.angle);
  for (const auto& stop : g.stops) out += fmt::format(" {:g}:{}", stop.offset, to_hex(stop.color));
  return out + ")";
}

std::string point(Point p) { return fmt::format("{:g},{:g}", p.x, p.y); }

std::string path_text(const drawing::Path& path) {
  std::string out;
  for (const auto& command : path.commands()) {
    // The separator goes in only once there is text before it, so a move, a line and a close read
    // "M 0,0 L 10,0 Z", and an empty path gives an empty string.
    if (!out.empty()) out += ' ';
    if (const auto* m = std::get_if<drawing::Path::MoveTo>(&command)) {
      out += "M " + point(m->to);
    } else if (const auto* l = std::get_if<drawing::Path::LineTo>(&command)) {
      out += "L " + point(l->to);
    } else if (const auto* a = std::get_if<drawing::Path::Arc>(&command)) {
      out += fmt::format("arc {} r={:g} {:g}..{:g}", point(a->center), a->radius, a->start, a->end);
    } else if (const auto* c = std::get_if<drawing::Path::Circle>(&command)) {
      out += fmt::format("circle {} r={:g}", point(c->center), c->radius);
    } else if (const auto* r = std::get_if<drawing::Path::Rectangle>(&command)) {
      out += fmt::format("rectangle {} {:g}x{:g} r={:g},{:g},{:g},{:g}", point(r->top_left), r->size.width,
                         r->size.height, r->radius[0], r->radius[1], r->radius[2], r->radius[3]);
    } else {
      // Whatever the tests above do not match lands here, so a new kind of command needs its own
      // branch or it is written as a Z.
      out += "Z";
    }
  }
  return out;
}

const char* cap_name(drawing::LineCap cap) {
  switch (cap) {
    case drawing::LineCap::Butt: return "butt";
    case drawing::LineCap::Square: return "square";
    case drawing::LineCap::Round: return "round";
  }
  return "";
}

const char* join_name(drawing::LineJoin join) {
  switch (join) {
    case drawing::LineJoin::Miter: return "miter";
    case drawing::LineJoin::Bevel: return "bevel";
    case drawing::LineJoin::Round: return "round";
  }
  return "";
}

}  // namespace

std::string to_hex(Color c) {
  // Clamping first keeps each channel to two hex digits: 1.5 gives ff and -0.2 gives 00. Halves
  // round up, so 0.5 * 255 = 127.5 becomes 128, written 80.
  auto byte = [](float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

RecordingRenderer::RecordingRenderer(Font default_font, float default_size)
    : default_font_(std::move(default_font)), default_size_(default_size) {}

std::shared_ptr<const Paragraph> RecordingRenderer::make_paragraph(const TextSpec& spec) {
  return shape_paragraph(spec, default_font_);
}

void RecordingRenderer::fill_quad(const Quad& quad, const Background& background) {
  // Radius, border and shadow are appended only when they are set (a non-zero corner, a positive
  // width, a shadow colour that is not fully transparent), so a plain quad is just its rectangle
  // and background.
  std::string line = fmt::format("quad {} {}", rect(quad.bounds), background_text(background));
  const auto& r = quad.border.radius;
  if (r != std::array<float, 4>{0, 0, 0, 0}) line += fmt::format(" radius={:g},{:g},{:g},{:g}", r[0], r[1], r[2], r[3]);
  if (quad.border.width > 0) line += fmt::format(" border={:g}{}", quad.border.width, to_hex(quad.border.color));
  if (quad.shadow.color.a > 0) {
    line += fmt::format(" shadow={}@{:g},{:g}/{:g}", to_hex(quad.shadow.color), quad.shadow.offset.x,
                        quad.shadow.offset.y, quad.shadow.blur_radius);
  }
  calls_.push_back(std::move(line));
}

void RecordingRenderer::fill_paragraph(const Paragraph& paragraph, Point position, Color color, const Rectangle&) {
  // The content goes in unescaped: quotes and line breaks in the text appear as they are, and one
  // entry can then span several lines. The last rectangle is not recorded.
  calls_.push_back(fmt::format("text \"{}\" at {:g},{:g} {}", paragraph.spec().content, position.x, position.y,
                               to_hex(color)));
}

void RecordingRenderer::draw_image(const RgbaImage& image, const Rectangle& bounds, float opacity) {
  calls_.push_back(fmt::format("image {}x{} in {} opacity={:g}", image.width, image.height, rect(bounds), opacity));
}

void RecordingRenderer::draw_image(const ImageHandle& image, const Rectangle& bounds, float opacity) {
  calls_.push_back(fmt::format("image #{} in {} opacity={:g}", image.id(), rect(bounds), opacity));
}

void RecordingRenderer::draw_svg(const SvgHandle& svg, const Rectangle& bounds, std::optional<Color> tint,
                                 float opacity) {
  // Only the length of the document is written, so two documents of equal length look the same
  // here.
  calls_.push_back(fmt::format("svg {} bytes in {} tint={} opacity={:g}", svg.bytes().size(), rect(bounds),
                               tint ? to_hex(*tint) : "none", opacity));
}

void RecordingRenderer::draw_geometry(const drawing::Geometry& geometry, Point origin) {
  for (const auto& primitive : geometry.primitives()) {
    std::string style;
    if (const auto* fill = std::get_if<drawing::Fill>(&primitive.style)) {
      style = fmt::format("fill {}{}", to_hex(fill->color), fill->rule == drawing::FillRule::EvenOdd ? " even-odd" : "");
    } else {
      const auto& stroke = std::get<drawing::Stroke>(primitive.style);
      style = fmt::format("stroke {} {:g} {} {}", to_hex(stroke.color), stroke.width, cap_name(stroke.cap),
                          join_name(stroke.join));
      // A solid stroke gets no suffix; a pattern of 4 and 2 adds " dash=4,2".
      if (!stroke.dash.empty()) style += fmt::format(" dash={:g}", fmt::join(stroke.dash, ","));
    }
    calls_.push_back(fmt::format("{} at {}: {}", style, point(origin), path_text(primitive.path)));
  }
}

void RecordingRenderer::start_layer(const Rectangle& bounds) { calls_.push_back("layer " + rect(bounds)); }
void RecordingRenderer::start_rounded_layer(const Rectangle& bounds, const std::array<float, 4>& r) {
  calls_.push_back(fmt::format("layer {} radius={:g},{:g},{:g},{:g}", rect(bounds), r[0], r[1], r[2], r[3]));
}
void RecordingRenderer::end_layer() { calls_.emplace_back("end layer"); }
void RecordingRenderer::start_transformation(Transformation t) {
  calls_.push_back(fmt::format("transform {:g},{:g} scale {:g}", t.translation.x, t.translation.y, t.scale));
}
void RecordingRenderer::end_transformation() { calls_.emplace_back("end transform"); }
void RecordingRenderer::start_opacity(float opacity) { calls_.push_back(fmt::format("opacity {:g}", opacity)); }
void RecordingRenderer::end_opacity() { calls_.emplace_back("end opacity"); }
void RecordingRenderer::clear(Color color) { calls_.push_back("clear " + to_hex(color)); }

}  // namespace toolkit
